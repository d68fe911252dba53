#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sound/instrument.h"
#include "core/base/split_mix64.h"

namespace orvane {

// Deals an effect to each new window: the stage's base effect, or with the mix on an effect
// from a table of chances, drawn at random or dealt evenly; trails keep their parent's effect
// and sound-driven births take their role's effect.
class EffectMix {
public:
    struct Settings {
        bool enabled = false;
        // Weight per effect name; weights of 0 or less take no part.
        std::map<std::string, double> chances;
        // Deal evenly by credit instead of drawing at random.
        bool regular = false;
        // A window continuing a trail keeps its parent's effect.
        bool perTrail = true;
        bool operator==(const Settings&) const = default;
    };

    // The effect of the window a new one continues; an absent effect means the parent shows none.
    struct Parent {
        std::optional<std::string> effect;
        bool operator==(const Parent&) const = default;
    };

    // An effect name and its share of the deal, 0 to 1.
    struct Option {
        std::string name;
        double share = 0;
        bool operator==(const Option&) const = default;
    };

    // The option that keeps the base effect; its leading NUL keeps it apart from every effect name.
    static const std::string& restName();

    explicit EffectMix(std::uint64_t seed) : random_(seed) {}

    // The effect name for a new window, or none.
    std::optional<std::string> effect(const std::optional<std::string>& base,
                                      const std::optional<Parent>& parent, const Settings& settings,
                                      std::optional<InstrumentRole> role, const RoleMap& roles);

    // The options of a table of chances, by name, with shares adding up to 1 (a rest option
    // takes what the weights leave).
    static std::vector<Option> options(const std::map<std::string, double>& chances);

    const SplitMix64& random() const { return random_; }
    const std::map<std::string, double>& credit() const { return credit_; }

private:
    const std::string& draw(const std::vector<Option>& options);
    const std::string& dealEvenly(const std::vector<Option>& options);

    SplitMix64 random_;
    // Kept per name, so changed weights carry the old credit over.
    std::map<std::string, double> credit_;
};

}  // namespace orvane
