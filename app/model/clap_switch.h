#pragma once

#include <string>
#include <vector>

#include "core/base/json_fwd.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// Stepping through effects by clapping: the settings, stored under "clapSwitch", and the
// round of effect values they make.
struct ClapSwitch {
    bool enabled = false;
    // Share from 0 to 1; higher hears quieter and farther claps, and more knocks.
    double sensitivity = 0.5;
    // Raw names of effect kinds taking part; empty means all of them.
    std::vector<std::string> effects;
    // The picture without an effect ("none") is a stop too.
    bool includesOriginal = false;

    bool operator==(const ClapSwitch&) const = default;

    // The round, always in the fixed kind order, with "none" first when it takes part.
    std::vector<std::string> stops() const;
    // The stop after `current` (wrapping), the first stop when `current` is none, and
    // `current` itself when the round is empty.
    std::string next(const std::string& current) const;

    Json encode() const;
    // Forgiving field by field: a key that is missing or of the wrong type keeps its default,
    // and anything but an object gives the defaults.
    static ClapSwitch decode(const Json& j);

    // An encoding failure writes nothing.
    void save(UserDefaults& defaults) const;
    void save() const;
    static ClapSwitch load(const UserDefaults& defaults);
    static ClapSwitch load();
};

}  // namespace orvane
