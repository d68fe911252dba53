/*
 * Chooses the starting mask by the computer's strength, applies ready-made looks and translates
 * the panel's single quality choice to and from two stored members. Looks are rows of a constant
 * table, copied field by field into a new object. Quality has no storage of its own, so it is
 * worked out from the mask and the depth trim each time.
 */
#include "app/model/collage_settings.h"

#include <cstddef>

#include "app/model/settings_fields.h"
#include "platform/log/machine.h"

namespace orvane {

namespace {
// The doubles are filled by position, so their order here must match the numbers in each row.
struct CollageStyleRow {
    std::string_view title;
    double clearance, appear, disappear, hold, largest, scatter, dust, dustShare, size;
};

// In the order of the Style cases; the first row equals the defaults.
constexpr std::array<CollageStyleRow, 4> kCollageStyles = {{
    {"Как в ролике", 0.3, 0.12, 0.3, 0.35, 0.28, 0.5, 0.04, 0.06, 0.09},
    {"Спокойный", 0.45, 0.2, 0.6, 1.0, 0.28, 0.5, 0.04, 0.03, 0.09},
    {"Плотный", 0.12, 0.12, 0.3, 0.5, 0.28, 0.5, 0.03, 0.1, 0.08},
    {"Конфетти", 0.2, 0.05, 0.15, 0.15, 0.14, 0.5, 0.03, 0.45, 0.05},
}};

// In the order of the Quality cases.
constexpr std::array<std::string_view, 3> kQualityTitles = {"Точно", "Быстро", "Экономно"};
}  // namespace

CollageSettings::CollageSettings() : CollageSettings(Machine::shared().isWeak) {}

// The initialiser replaces the member's own default for `mask` only; every other member keeps the
// value given in the header.
CollageSettings::CollageSettings(bool weakMachine) : mask(weakMachine ? Mask::background : Mask::frame) {}

CollageSettings CollageSettings::styled(Style style) const {
    // No range check: the style must be a declared case, with its row at the same position.
    const CollageStyleRow& r = kCollageStyles[static_cast<std::size_t>(style)];
    CollageSettings out = *this;
    out.clearance = r.clearance;
    out.appear = r.appear;
    out.disappear = r.disappear;
    out.hold = r.hold;
    out.largest = r.largest;
    out.scatter = r.scatter;
    out.dust = r.dust;
    out.dustShare = r.dustShare;
    out.size = r.size;
    return out;
}

CollageSettings::Quality CollageSettings::quality() const {
    switch (mask) {
        case Mask::fast:
            return Quality::fast;
        case Mask::background:
            return Quality::light;
        case Mask::frame:
            break;
    }
    // A frame mask without depth trim has no quality of its own and reads as fast. Setting fast
    // again would then change the mask from frame to fast, so reading and writing back can alter
    // the settings.
    return depthTrim ? Quality::exact : Quality::fast;
}

// Writes both members in every case, so that `quality` afterwards returns exactly `q`. Leaving
// depthTrim out of the exact case would make a former fast setting read as fast still.
void CollageSettings::setQuality(Quality q) {
    switch (q) {
        case Quality::exact:
            mask = Mask::frame;
            depthTrim = true;
            break;
        case Quality::fast:
            mask = Mask::fast;
            depthTrim = false;
            break;
        case Quality::light:
            mask = Mask::background;
            depthTrim = false;
            break;
    }
}

// Both titles view string literals, so the result never dangles.
std::string_view title(CollageSettings::Style s) { return kCollageStyles[static_cast<std::size_t>(s)].title; }

std::string_view title(CollageSettings::Quality q) { return kQualityTitles[static_cast<std::size_t>(q)]; }

Json CollageSettings::encode() const { return encodeFields(*this); }

Result<CollageSettings, JsonError> CollageSettings::decode(const Json& j, std::string path) {
    return decodeFields<CollageSettings>(j, std::move(path));
}

}  // namespace orvane
