/*
 * Holds the settings of two picture effects, night vision and the depth map, as plain values with
 * defaults. Each struct pairs its members with JSON keys in one fields template, and the Choice
 * specialization supplies the words for the phosphor enum. Equality is defaulted and does not use
 * that template, so a new member is compared at once but has no key until it is listed there.
 */
#pragma once

#include <string>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The night-vision effect's settings. Nothing is clamped: the panel keeps the numbers in
// range, stored ones are taken as they are.
struct NightVisionSettings {
    enum class Phosphor { green, white };

    Phosphor phosphor = Phosphor::green;
    bool autoGain = true;
    double gain = 1.0;
    double softness = 0.5;
    double grain = 0.6;
    double bloom = 0.6;
    double lag = 0.55;
    double illuminator = 0.4;
    double lens = 0.4;
    double motionLight = 0.8;
    double lightFade = 0.5;
    bool eyepiece = false;
    double eyepieceSize = 1.1;
    double contrast = 0.5;

    bool operator==(const NightVisionSettings&) const = default;

    Json encode() const;
    static Result<NightVisionSettings, JsonError> decode(const Json& j, std::string path = "$");

    // Self is deduced, so the same list serves a const object and a mutable one. The strings are
    // the stored format: a renamed key no longer matches data saved earlier.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("phosphor", s.phosphor);
        f("autoGain", s.autoGain);
        f("gain", s.gain);
        f("softness", s.softness);
        f("grain", s.grain);
        f("bloom", s.bloom);
        f("lag", s.lag);
        f("illuminator", s.illuminator);
        f("lens", s.lens);
        f("motionLight", s.motionLight);
        f("lightFade", s.lightFade);
        f("eyepiece", s.eyepiece);
        f("eyepieceSize", s.eyepieceSize);
        f("contrast", s.contrast);
    }
};

// The specialization must be declared before anything instantiates Choice for this enum, so it
// follows the struct directly.
template <>
struct Choice<NightVisionSettings::Phosphor> {
    using E = NightVisionSettings::Phosphor;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::green, "green"}, {E::white, "white"}}};
    static constexpr E fallback = E::green;
};

// The depth-map effect's settings.
struct DepthSettings {
    double contrast = 1.2;
    double smoothing = 0.5;
    double detail = 0.0;
    bool invert = false;
    double edges = 0.6;

    bool operator==(const DepthSettings&) const = default;

    Json encode() const;
    static Result<DepthSettings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("contrast", s.contrast);
        f("smoothing", s.smoothing);
        f("detail", s.detail);
        f("invert", s.invert);
        f("edges", s.edges);
    }
};

}  // namespace orvane
