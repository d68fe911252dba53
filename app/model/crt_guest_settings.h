/*
 * Describes a tube's picture as plain values with their stored keys and enum strings. It borrows
 * the palette from CRTSettings, together with that enum's Choice table, but has its own Mask enum
 * with a different set of cases. `fields` pairs each member with its key, and `encode` and
 * `decode` hand the object to helpers that work from such a list.
 */
#pragma once

#include <string>

#include "app/model/crt_settings.h"
#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// A second, more detailed set of tube settings. No effect renders with it yet; it only has
// to survive storing and loading with the look.
struct CRTGuestSettings {
    enum class Beam { gaussian, smooth, sharp };
    // Separate from CRTSettings::Mask: grille and stretched appear in both, but the types do not
    // convert into each other and their numbers differ.
    enum class Mask { off, cgwg, shadow, grille, stretched, trinitron, trinitronWide, rgbx };

    // A new palette case in CRTSettings becomes available here too, with the same stored string.
    CRTSettings::Palette palette = CRTSettings::Palette::cyan;
    // The same starting value as `lines` in CRTSettings, but the two are stored and changed
    // independently.
    double lines = 240.0;
    double exposure = 1.0;
    Beam beam = Beam::gaussian;
    double beamCenter = 6.0;
    double beamEdges = 8.0;
    double beamDark = 1.3;
    double beamBright = 1.0;
    double beamSize = 0.6;
    double sharpness = 5.2;
    Mask mask = Mask::cgwg;
    double maskStrength = 0.3;
    double maskSize = 1.0;
    double boostDark = 1.4;
    double boostBright = 1.1;
    double glow = 0.08;
    double bloom = 0.0;
    double curvature = 0.035;
    double corners = 0.02;
    double afterglow = 0.3;
    double noise = 0.0;
    double deconvergence = 0.0;

    // Compares all members, with the doubles matched exactly.
    bool operator==(const CRTGuestSettings&) const = default;

    Json encode() const;
    static Result<CRTGuestSettings, JsonError> decode(const Json& j, std::string path = "$");

    // Visits each member with its key; Self is const for reading and mutable for writing. Keep it
    // complete, since a member left out would not be carried through storage by this list.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("palette", s.palette);
        f("lines", s.lines);
        f("exposure", s.exposure);
        f("beam", s.beam);
        f("beamCenter", s.beamCenter);
        f("beamEdges", s.beamEdges);
        f("beamDark", s.beamDark);
        f("beamBright", s.beamBright);
        f("beamSize", s.beamSize);
        f("sharpness", s.sharpness);
        // The key is also used by CRTSettings with other strings behind it, so the two objects
        // must be stored apart.
        f("mask", s.mask);
        f("maskStrength", s.maskStrength);
        f("maskSize", s.maskSize);
        f("boostDark", s.boostDark);
        f("boostBright", s.boostBright);
        f("glow", s.glow);
        f("bloom", s.bloom);
        f("curvature", s.curvature);
        f("corners", s.corners);
        f("afterglow", s.afterglow);
        f("noise", s.noise);
        f("deconvergence", s.deconvergence);
    }
};

template <>
struct Choice<CRTGuestSettings::Beam> {
    using E = CRTGuestSettings::Beam;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::gaussian, "gaussian"}, {E::smooth, "smooth"}, {E::sharp, "sharp"}}};
    // The same case that `beam` starts with.
    static constexpr E fallback = E::gaussian;
};

template <>
struct Choice<CRTGuestSettings::Mask> {
    using E = CRTGuestSettings::Mask;
    // The case `off` goes by the string "none", so the text "off" matches no entry here.
    static constexpr std::array<ChoiceCase<E>, 8> cases = {{{E::off, "none"},
                                                            {E::cgwg, "cgwg"},
                                                            {E::shadow, "shadow"},
                                                            {E::grille, "grille"},
                                                            {E::stretched, "stretched"},
                                                            {E::trinitron, "trinitron"},
                                                            {E::trinitronWide, "trinitronWide"},
                                                            {E::rgbx, "rgbx"}}};
    // Not `off`, but the mask a new object starts with; a fallback is therefore a visible mask,
    // not its absence.
    static constexpr E fallback = E::cgwg;
};

}  // namespace orvane
