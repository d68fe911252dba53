/*
 * Supplies the glyph effect with its character ramps, tint colours and ink titles, and converts
 * its settings to JSON and back through the shared field helpers. Each lookup is a switch whose
 * `break` cases lead to a default return, which also covers a value outside the enum.
 */
#include "app/model/glyph_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

namespace {
// The ramps are plain ASCII, one byte per character, so a byte position is also a step in the
// ramp.
constexpr std::string_view kClassic = " .:-=+*#%@";
constexpr std::string_view kLetters = " .,:;rcxsuaSPARmW";
constexpr std::string_view kSymbols = " .,_-:;!?+=cba0123456789$#@W";
// A raw string, so the double quote inside needs no escape; the leading blank belongs to the ramp.
constexpr std::string_view kFine =
    R"ramp( .'`^",:;Il!i><~+_-?][}{1)(|/tfjrxnuvczXYUJCLQ0OZmwqpdbkhao*#MW&8%B@$)ramp";
}  // namespace

// The view points at a constant with static storage, so the caller may keep it.
std::string_view ramp(GlyphSettings::Characters c) {
    switch (c) {
        case GlyphSettings::Characters::letters:
            return kLetters;
        case GlyphSettings::Characters::symbols:
            return kSymbols;
        case GlyphSettings::Characters::fine:
            return kFine;
        case GlyphSettings::Characters::classic:
        case GlyphSettings::Characters::phrase:
            break;
    }
    return kClassic;
}

std::array<float, 3> rgb(GlyphSettings::Tint t) {
    switch (t) {
        case GlyphSettings::Tint::white:
            return {1.0f, 1.0f, 1.0f};
        case GlyphSettings::Tint::amber:
            return {1.0f, 0.68f, 0.2f};
        case GlyphSettings::Tint::cyan:
            return {0.45f, 0.85f, 1.0f};
        case GlyphSettings::Tint::green:
            break;
    }
    return {0.1f, 0.9f, 0.55f};
}

std::string_view title(GlyphSettings::Ink ink) {
    switch (ink) {
        case GlyphSettings::Ink::light:
            return "Светлые";
        case GlyphSettings::Ink::dark:
            return "Тёмные";
        case GlyphSettings::Ink::automatic:
            break;
    }
    return "Авто";
}

Json GlyphSettings::encode() const { return encodeFields(*this); }

Result<GlyphSettings, JsonError> GlyphSettings::decode(const Json& j, std::string path) {
    return decodeFields<GlyphSettings>(j, std::move(path));
}

}  // namespace orvane
