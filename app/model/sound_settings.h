#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/sound/instrument.h"
#include "core/sound/sound_bands.h"
#include "core/sound/sound_conductor.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

// How windows react to sound; a field of the look, stored with it.
struct SoundSettings {
    // What stays on stage while it is silent.
    enum class Rest { nothing, eyesMouth, face };

    Rest rest = Rest::eyesMouth;
    std::int64_t analysis = 2;
    std::set<std::string> triggers = {"loudness"};
    double customLow = 2000;
    double customHigh = 5000;
    double threshold = 0.05;
    std::set<std::string> instruments = {"drums"};
    std::set<std::int64_t> zones = {0, 1};
    double sensitivity = 60;
    double rate = 90;
    double burst = 10;
    double size = 0.6;
    double swell = 0.6;
    bool voiceToMouth = true;
    bool onBeat = false;
    RoleMap roles = RoleMap::standard();

    bool operator==(const SoundSettings&) const = default;

    // The custom band, at least 10 Hz wide and starting at 20 Hz or above; the shell gives
    // the analyzer the same range.
    FrequencyRange customBand() const;

    SoundReactor::Settings reactor() const;
    // Names that are no trigger or instrument, and zones outside 0 to 6, are dropped; with two
    // or more triggers left, loudness gives way to the others.
    SoundConductor::Settings conductor() const;

    Json encode() const;
    static Result<SoundSettings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("rest", s.rest);
        f("analysis", s.analysis);
        f("triggers", s.triggers);
        f("customLow", s.customLow);
        f("customHigh", s.customHigh);
        f("threshold", s.threshold);
        f("instruments", s.instruments);
        f("zones", s.zones);
        f("sensitivity", s.sensitivity);
        f("rate", s.rate);
        f("burst", s.burst);
        f("size", s.size);
        f("swell", s.swell);
        f("voiceToMouth", s.voiceToMouth);
        f("onBeat", s.onBeat);
        f("roles", s.roles);
    }
};

std::string_view title(SoundSettings::Rest r);

template <>
struct Choice<SoundSettings::Rest> {
    using E = SoundSettings::Rest;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::nothing, "nothing"}, {E::eyesMouth, "eyesMouth"}, {E::face, "face"}}};
    static constexpr E fallback = E::eyesMouth;
};

}  // namespace orvane
