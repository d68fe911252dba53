#include "core/sound/sound_bands.h"

#include <cmath>

namespace orvane {

namespace {

constexpr std::array<std::string_view, 4> kBandNames = {"bass", "voice", "high", "custom"};

struct ZoneInfo {
    std::string_view name;
    FrequencyRange range;
    std::string_view title;
    std::string_view shortTitle;
};

constexpr std::array<ZoneInfo, 7> kZones = {{
    {"subBass", {20, 60}, "суб-бас", "суб"},
    {"bass", {60, 250}, "бас", "бас"},
    {"lowMid", {250, 500}, "низ. середина", "н.ср"},
    {"mid", {500, 2000}, "середина", "ср"},
    {"highMid", {2000, 4000}, "верх. середина", "в.ср"},
    {"presence", {4000, 6000}, "присутствие", "прис"},
    {"air", {6000, 20000}, "воздух", "возд"},
}};

const ZoneInfo& info(SoundZone z) { return kZones[static_cast<size_t>(z)]; }

}  // namespace

std::string_view toString(SoundBand b) { return kBandNames[static_cast<size_t>(b)]; }

std::optional<SoundBand> parseSoundBand(std::string_view s) {
    for (size_t k = 0; k < kBandNames.size(); ++k)
        if (kBandNames[k] == s) return static_cast<SoundBand>(k);
    return std::nullopt;
}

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
    return custom;
}

std::optional<SoundZone> soundZoneFromRawValue(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kZones.size())) return std::nullopt;
    return static_cast<SoundZone>(raw);
}

std::string_view toString(SoundZone z) { return info(z).name; }

std::optional<SoundZone> parseSoundZone(std::string_view s) {
    for (size_t k = 0; k < kZones.size(); ++k)
        if (kZones[k].name == s) return static_cast<SoundZone>(k);
    return std::nullopt;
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
