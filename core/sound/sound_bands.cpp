/*
 * Holds the fixed frequency tables of the sound path and answers lookups by band, zone or spectrum
 * edge. Zone lookups go through one table indexed by the enum's value without a bounds check, so
 * an integer from outside has to pass soundZoneFromRawValue() first.
 */
#include "core/sound/sound_bands.h"

#include <cmath>

namespace orvane {

namespace {

struct ZoneInfo {
    FrequencyRange range;
    std::string_view title;
    std::string_view shortTitle;
};

// Rows must stay in the order of SoundZone's raw values, because info() uses the value as the
// index.
constexpr std::array<ZoneInfo, 7> kZones = {{
    {{20, 60}, "суб-бас", "суб"},
    {{60, 250}, "бас", "бас"},
    {{250, 500}, "низ. середина", "н.ср"},
    {{500, 2000}, "середина", "ср"},
    {{2000, 4000}, "верх. середина", "в.ср"},
    {{4000, 6000}, "присутствие", "прис"},
    {{6000, 20000}, "воздух", "возд"},
}};

const ZoneInfo& info(SoundZone z) { return kZones[static_cast<size_t>(z)]; }

}  // namespace

FrequencyRange bandRange(SoundBand b, FrequencyRange custom) {
    switch (b) {
        case SoundBand::bass:
            return {30, 150};
        case SoundBand::voice:
            return {300, 3000};
        case SoundBand::high:
            return {4000, 12000};
        case SoundBand::custom:
            return custom;
    }
    // Reached only by a value outside the enum, which then reads as custom.
    return custom;
}

std::optional<SoundZone> soundZoneFromRawValue(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kZones.size())) return std::nullopt;
    return static_cast<SoundZone>(raw);
}

FrequencyRange zoneRange(SoundZone z) { return info(z).range; }
std::string_view zoneTitle(SoundZone z) { return info(z).title; }
std::string_view zoneShortTitle(SoundZone z) { return info(z).shortTitle; }

const std::array<double, kSpectrumBandCount + 1>& spectrumEdges() {
    static const std::array<double, kSpectrumBandCount + 1> edges = [] {
        std::array<double, kSpectrumBandCount + 1> e{};
        for (int k = 0; k <= kSpectrumBandCount; ++k)
            e[static_cast<size_t>(k)] = 50.0 * std::pow(320.0, k / static_cast<double>(kSpectrumBandCount));
        return e;
    }();
    return edges;
}

}  // namespace orvane
