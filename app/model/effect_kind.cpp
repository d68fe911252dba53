#include "app/model/effect_kind.h"

#include <cstddef>
#include <string>

namespace orvane {

namespace {
struct KindRow {
    std::string_view stored;
    std::string_view title;
};

constexpr std::array<KindRow, 14> kKinds = {{
    {"nightVision", "Night Vision"},
    {"dither", "1-bit Dither"},
    {"crt", "CRT v2 · Lottes"},
    {"blob", "Blob Tracking"},
    {"receipt", "Receipt Paper"},
    {"datamosh", "Datamosh"},
    {"depth", "Depth Map"},
    {"datamosh2", "Datamosh v2 · кодек"},
    {"cctv", "CCTV Tracking"},
    {"slice", "Slice Glitch"},
    {"glyphs", "Символы (ASCII)"},
    {"collage", "Collage Trail"},
    {"specimen", "Specimen Scan"},
    {"blobScene", "Blob · сцена"},
}};
}  // namespace

std::string_view toString(EffectKind k) { return kKinds[static_cast<std::size_t>(k)].stored; }

std::optional<EffectKind> parseEffectKind(std::string_view s) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].stored == s) return static_cast<EffectKind>(i);
    return std::nullopt;
}

std::string_view title(EffectKind k) { return kKinds[static_cast<std::size_t>(k)].title; }

Json encodeEffectKind(EffectKind k) { return Json(std::string(toString(k))); }

std::optional<EffectKind> decodeEffectKind(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return parseEffectKind(v.get_ref<const std::string&>());
}

}  // namespace orvane
