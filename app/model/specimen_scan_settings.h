/*
 * Holds one effect's settings as plain values with defaults, next to the names used to store them.
 * `fields` pairs each member with a key, and the `Choice` tables below pair each enumerator with a
 * word. `encode` and `decode` are the two ways in and out of JSON. The keys and words are the
 * stored format, so renaming one changes what earlier saved data means, while renaming a member or
 * enumerator alone does not.
 */
#pragma once

#include <string>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The specimen-scan effect's settings: the person printed like a specimen plate under a
// layer of tracking marks.
struct SpecimenScanSettings {
    enum class Look { stipple, rings, relief };
    // `auto` is a keyword here; the stored strings stay "auto" (and "none" for `off`).
    enum class Palette { automatic, paper, red, white, night };
    enum class Height { brightness, depth };
    enum class Outline { automatic, hull, brackets, off };
    enum class Labels { automatic, number, share, off };

    Look look = Look::stipple;
    Palette palette = Palette::automatic;
    double exposure = 1.0;
    double contrast = 1.5;
    double density = 1.3;
    double background = 0.2;
    double dotSize = 3.0;
    double trail = 0.75;
    double boil = 12.0;
    double corner = 0.5;
    double ringSpacing = 9.0;
    double ringMinimum = 0.15;
    double shadow = 0.75;
    double ringDetail = 0.35;
    double moire = 0.85;
    double moireShape = 0.97;
    double lineSpacing = 9.0;
    double lift = 5.0;
    Height height = Height::brightness;
    double shading = 0.5;
    bool hud = true;
    Outline outline = Outline::automatic;
    Labels labels = Labels::automatic;
    bool path = true;
    bool ghosts = true;
    double lineWidth = 1.0;
    double textSize = 1.0;

    // Compares every member, the doubles exactly, so two values that differ only by rounding count
    // as different.
    bool operator==(const SpecimenScanSettings&) const = default;

    Json encode() const;
    // `path` starts at "$", the usual JSONPath name for the root; a caller decoding a nested value
    // can pass its own position.
    static Result<SpecimenScanSettings, JsonError> decode(const Json& j, std::string path = "$");

    // `Self` is deduced, so the same list serves a const struct, as in `encode`, and one being
    // filled in. `f` is called once for each member, in declaration order, and must accept
    // doubles, bools and the enums. A new member needs a line here as well: equality would pick it
    // up by itself, this list would not.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("look", s.look);
        f("palette", s.palette);
        f("exposure", s.exposure);
        f("contrast", s.contrast);
        f("density", s.density);
        f("background", s.background);
        f("dotSize", s.dotSize);
        f("trail", s.trail);
        f("boil", s.boil);
        f("corner", s.corner);
        f("ringSpacing", s.ringSpacing);
        f("ringMinimum", s.ringMinimum);
        f("shadow", s.shadow);
        f("ringDetail", s.ringDetail);
        f("moire", s.moire);
        f("moireShape", s.moireShape);
        f("lineSpacing", s.lineSpacing);
        f("lift", s.lift);
        f("height", s.height);
        f("shading", s.shading);
        f("hud", s.hud);
        f("outline", s.outline);
        f("labels", s.labels);
        f("path", s.path);
        f("ghosts", s.ghosts);
        f("lineWidth", s.lineWidth);
        f("textSize", s.textSize);
    }
};

// The fallback equals the default of `look` above; keep the two in step. The row count is written
// out, so a new enumerator needs both a row and a larger count: too many rows do not compile.
template <>
struct Choice<SpecimenScanSettings::Look> {
    using E = SpecimenScanSettings::Look;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::stipple, "stipple"}, {E::rings, "rings"}, {E::relief, "relief"}}};
    static constexpr E fallback = E::stipple;
};

// The fallback is the member's default here too, `automatic`, whose stored word is "auto".
template <>
struct Choice<SpecimenScanSettings::Palette> {
    using E = SpecimenScanSettings::Palette;
    static constexpr std::array<ChoiceCase<E>, 5> cases = {{{E::automatic, "auto"},
                                                            {E::paper, "paper"},
                                                            {E::red, "red"},
                                                            {E::white, "white"},
                                                            {E::night, "night"}}};
    static constexpr E fallback = E::automatic;
};

template <>
struct Choice<SpecimenScanSettings::Height> {
    using E = SpecimenScanSettings::Height;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {
        {{E::brightness, "brightness"}, {E::depth, "depth"}}};
    static constexpr E fallback = E::brightness;
};

// `off` is stored as "none", so the word "off" matches no row in this table.
template <>
struct Choice<SpecimenScanSettings::Outline> {
    using E = SpecimenScanSettings::Outline;
    static constexpr std::array<ChoiceCase<E>, 4> cases = {
        {{E::automatic, "auto"}, {E::hull, "hull"}, {E::brackets, "brackets"}, {E::off, "none"}}};
    static constexpr E fallback = E::automatic;
};

// Shares the words "auto" and "none" with the outline table, but the types are separate, so a
// change to one leaves the other alone.
template <>
struct Choice<SpecimenScanSettings::Labels> {
    using E = SpecimenScanSettings::Labels;
    static constexpr std::array<ChoiceCase<E>, 4> cases = {
        {{E::automatic, "auto"}, {E::number, "number"}, {E::share, "share"}, {E::off, "none"}}};
    static constexpr E fallback = E::automatic;
};

}  // namespace orvane
