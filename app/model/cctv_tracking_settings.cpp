/*
 * Turns a ready-made look into concrete settings and gives the drawing colours. One constant table
 * holds a row per style, and both the look's title and the values that `apply` copies come from
 * it, so a look is edited in one place. Storing and loading pass the whole struct to the shared
 * field helpers.
 */
#include "app/model/cctv_tracking_settings.h"

#include <cstddef>

#include "app/model/settings_fields.h"

namespace orvane {

namespace {
using Palette = CCTVTrackingSettings::Palette;
using Labels = CCTVTrackingSettings::Labels;
using Font = CCTVTrackingSettings::Font;

// The palette has no column because `apply` derives it from the style's position.
struct StyleRow {
    std::string_view title;
    bool secondBlue;  // otherwise the chosen second colour is kept
    double secondShare;
    Labels labels;
    Font font;
    double tags;
};

// In the order of the Style cases, which is also the order of the palettes.
constexpr std::array<StyleRow, 8> kStyles = {{
    {"Сиреневый — поле, забор", false, 0.0, Labels::snake, Font::mono, 1.0},
    {"Жёлтый — кожаная куртка", false, 0.0, Labels::snake, Font::grotesk, 1.0},
    {"Лососевый с синими блоками — очки", true, 0.45, Labels::caps, Font::grotesk, 1.0},
    {"Розовый — телефон, растение", true, 0.2, Labels::snake, Font::grotesk, 0.0},
    {"Салатовый — рыжие волосы", false, 0.0, Labels::snake, Font::grotesk, 1.0},
    {"Голубой — видео в тени", false, 0.0, Labels::caps, Font::mono, 0.0},
    {"Синий — дом, парень с телефоном", false, 0.0, Labels::snake, Font::grotesk, 1.0},
    {"Белый — красный портрет, джинсы", false, 0.0, Labels::caps, Font::grotesk, 0.0},
}};

// Indexes by the enum's number with no range check, so `s` must be a declared case and the rows
// must keep the enum's order.
const StyleRow& row(CCTVTrackingSettings::Style s) { return kStyles[static_cast<std::size_t>(s)]; }
}  // namespace

void CCTVTrackingSettings::apply(Style style) {
    const StyleRow& r = row(style);
    // Converts by position: mint is number 4 in both enums, so it gives Palette::mint. Reordering
    // one enum alone would pair looks with wrong colours.
    palette = static_cast<Palette>(static_cast<std::size_t>(style));
    // Only the salmon and pink rows force blue. After yellow, a chosen black stays black while its
    // share drops to 0.
    if (r.secondBlue) second = Second::blue;
    secondShare = r.secondShare;
    labels = r.labels;
    font = r.font;
    tags = r.tags;
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view title(CCTVTrackingSettings::Style s) { return row(s).title; }

std::array<float, 3> rgb(CCTVTrackingSettings::Palette p) {
    switch (p) {
        case Palette::lilac:
            break;
        case Palette::yellow:
            return {0.98f, 0.96f, 0.36f};
        case Palette::salmon:
            return {0.98f, 0.62f, 0.55f};
        case Palette::pink:
            return {1.0f, 0.52f, 0.86f};
        case Palette::mint:
            return {0.67f, 0.9f, 0.66f};
        case Palette::cyan:
            return {0.66f, 0.88f, 0.96f};
        case Palette::blue:
            return {0.1f, 0.1f, 1.0f};
        case Palette::white:
            return {1.0f, 1.0f, 1.0f};
    }
    // Reached for lilac and for a value outside the enum. With no `default` label, compilers can
    // warn about an unhandled new case.
    return {0.78f, 0.72f, 1.0f};
}

std::array<float, 3> rgb(CCTVTrackingSettings::Second s) {
    switch (s) {
        case CCTVTrackingSettings::Second::blue:
            break;
        case CCTVTrackingSettings::Second::white:
            return {1.0f, 1.0f, 1.0f};
        case CCTVTrackingSettings::Second::black:
            return {0.0f, 0.0f, 0.0f};
    }
    // Blue, darker than Palette::blue, so the two differ when used together.
    return {0.04f, 0.2f, 0.66f};
}

Json CCTVTrackingSettings::encode() const { return encodeFields(*this); }

Result<CCTVTrackingSettings, JsonError> CCTVTrackingSettings::decode(const Json& j, std::string path) {
    return decodeFields<CCTVTrackingSettings>(j, std::move(path));
}

}  // namespace orvane
