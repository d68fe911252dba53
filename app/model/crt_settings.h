/*
 * Keeps the values of the CRT effect and the strings under which its enums are stored. `fields` is
 * the one list that links members to keys, used through `encode` and `decode`. The enums' Choice
 * tables follow the struct because they specialise a template for types nested in it.
 * CRTGuestSettings reuses the palette and its table, so a change there reaches both sets of
 * settings.
 */
#pragma once

#include <string>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The CRT effect's settings: a picture tube's screen, or lines bent by brightness.
struct CRTSettings {
    enum class Mode { screen, rutt };
    // Shared with CRTGuestSettings; removing or renaming a case affects that struct as well.
    enum class Palette { cyan, blue, green, amber, color };
    // The names here differ from the stored strings in one place, `off`, so text must be matched
    // through the Choice table rather than the case name.
    enum class Mask { off, slot, grille, stretched, dots };

    Mode mode = Mode::screen;
    double exposure = 1.0;
    Palette palette = Palette::cyan;
    // A double although it is a count, so fractional values survive in the settings.
    double lines = 240.0;
    double brightness = 1.1;
    double contrast = 1.9;
    double scanlines = 0.7;
    double sharpness = 0.4;
    Mask mask = Mask::slot;
    double maskStrength = 0.8;
    double maskScale = 1.5;
    double glow = 0.6;
    double curvature = 0.6;
    double edge = 0.5;
    double persistence = 0.35;
    double jitter = 0.35;
    double ghost = 0.3;
    double snow = 0.15;
    double roll = 0.3;
    double ruttLift = 1.0;

    // Exact comparison of every member, including those that matter to only one mode.
    bool operator==(const CRTSettings&) const = default;

    Json encode() const;
    // `path` begins at "$", the usual JSON root; pass another when the object sits inside a larger
    // one.
    static Result<CRTSettings, JsonError> decode(const Json& j, std::string path = "$");

    // Passes every member with its stored key to `f`. The same list works for a const object and
    // for one being filled in, so reading and writing cannot drift apart. Add new members here as
    // well as above.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        // Members for both modes are listed whatever `mode` is, so switching modes does not drop
        // the other mode's values.
        f("mode", s.mode);
        f("exposure", s.exposure);
        f("palette", s.palette);
        f("lines", s.lines);
        f("brightness", s.brightness);
        f("contrast", s.contrast);
        f("scanlines", s.scanlines);
        f("sharpness", s.sharpness);
        f("mask", s.mask);
        f("maskStrength", s.maskStrength);
        f("maskScale", s.maskScale);
        f("glow", s.glow);
        f("curvature", s.curvature);
        f("edge", s.edge);
        f("persistence", s.persistence);
        f("jitter", s.jitter);
        f("ghost", s.ghost);
        f("snow", s.snow);
        f("roll", s.roll);
        f("ruttLift", s.ruttLift);
    }
};

template <>
struct Choice<CRTSettings::Mode> {
    using E = CRTSettings::Mode;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::screen, "screen"}, {E::rutt, "rutt"}}};
    // The same case that `mode` starts with.
    static constexpr E fallback = E::screen;
};

template <>
struct Choice<CRTSettings::Palette> {
    using E = CRTSettings::Palette;
    static constexpr std::array<ChoiceCase<E>, 5> cases = {{{E::cyan, "cyan"},
                                                            {E::blue, "blue"},
                                                            {E::green, "green"},
                                                            {E::amber, "amber"},
                                                            {E::color, "color"}}};
    // Matches the initial palette here and in CRTGuestSettings, so changing it concerns both.
    static constexpr E fallback = E::cyan;
};

// `off` is stored as "none"; a stored "off" names no case.
template <>
struct Choice<CRTSettings::Mask> {
    using E = CRTSettings::Mask;
    static constexpr std::array<ChoiceCase<E>, 5> cases = {{{E::off, "none"},
                                                            {E::slot, "slot"},
                                                            {E::grille, "grille"},
                                                            {E::stretched, "stretched"},
                                                            {E::dots, "dots"}}};
    // The mask a new object starts with, rather than `off`.
    static constexpr E fallback = E::slot;
};

}  // namespace orvane
