#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"

namespace orvane {

// The fourteen GPU effects in their fixed order; lists of kinds, the default mix pool and
// the effect panels all follow it. The settings store kinds as plain strings and convert
// them only where the application acts on them.
enum class EffectKind {
    nightVision,
    dither,
    crt,
    blob,
    receipt,
    datamosh,
    depth,
    datamosh2,
    cctv,
    slice,
    glyphs,
    collage,
    specimen,
    blobScene,
};

// The stored string is also the kind's identity in lists. A parse is an exact, whole-string
// match; anything else (including "none") names no kind, which every caller treats as
// "no effect", so there is no fallback.
template <>
struct Choice<EffectKind> {
    using K = EffectKind;
    static constexpr std::array<ChoiceCase<K>, 14> cases{{
        {K::nightVision, "nightVision"},
        {K::dither, "dither"},
        {K::crt, "crt"},
        {K::blob, "blob"},
        {K::receipt, "receipt"},
        {K::datamosh, "datamosh"},
        {K::depth, "depth"},
        {K::datamosh2, "datamosh2"},
        {K::cctv, "cctv"},
        {K::slice, "slice"},
        {K::glyphs, "glyphs"},
        {K::collage, "collage"},
        {K::specimen, "specimen"},
        {K::blobScene, "blobScene"},
    }};
};

inline constexpr auto kAllEffectKinds = allCases<EffectKind>();

// The display title; the localisation is keyed by the text itself.
std::string_view title(EffectKind k);

// Unlike the option lists, an unknown string is a decoding error here.
Json encodeEffectKind(EffectKind k);
std::optional<EffectKind> decodeEffectKind(const Json& v);

}  // namespace orvane
