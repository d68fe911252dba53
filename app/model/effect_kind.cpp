/*
 * Gives each effect kind its display title and its stored word in JSON, the two being independent
 * of each other.
 */
#include "app/model/effect_kind.h"

#include <cstddef>
#include <string>

#include "core/base/json.h"

namespace orvane {

namespace {
// In the order of the kinds.
constexpr std::array<std::string_view, 14> kTitles = {
    "Night Vision",  "1-bit Dither",         "CRT v2 · Lottes", "Blob Tracking",   "Receipt Paper",
    "Datamosh",      "Depth Map",            "Datamosh v2 · кодек", "CCTV Tracking", "Slice Glitch",
    "Символы (ASCII)", "Collage Trail",      "Specimen Scan",   "Blob · сцена",
};
}  // namespace

// The enumerator is the array index, so a new kind needs its title at the same position.
std::string_view title(EffectKind k) { return kTitles[static_cast<std::size_t>(k)]; }

Json encodeEffectKind(EffectKind k) { return Json(std::string(toString(k))); }

std::optional<EffectKind> decodeEffectKind(const Json& v) {
    // Checked first because `get_ref` throws when the value holds another type.
    if (!v.is_string()) return std::nullopt;
    return parseChoice<EffectKind>(v.get_ref<const std::string&>());
}

}  // namespace orvane
