#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/json.h"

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

inline constexpr std::array<EffectKind, 14> kAllEffectKinds = {
    EffectKind::nightVision, EffectKind::dither,    EffectKind::crt,    EffectKind::blob,
    EffectKind::receipt,     EffectKind::datamosh,  EffectKind::depth,  EffectKind::datamosh2,
    EffectKind::cctv,        EffectKind::slice,     EffectKind::glyphs, EffectKind::collage,
    EffectKind::specimen,    EffectKind::blobScene,
};

// The stored string, which is also the kind's identity in lists.
std::string_view toString(EffectKind k);

// Exact, whole-string match; anything else (including "none") names no kind, which every
// caller treats as "no effect".
std::optional<EffectKind> parseEffectKind(std::string_view s);

// The display title; the localisation is keyed by the text itself.
std::string_view title(EffectKind k);

// Unlike the option lists, an unknown string is a decoding error here.
Json encodeEffectKind(EffectKind k);
std::optional<EffectKind> decodeEffectKind(const Json& v);

}  // namespace orvane
