#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

// A closed range of frequencies in hertz; an inverted range holds nothing.
struct FrequencyRange {
    double lower = 0;
    double upper = 0;
    bool contains(double hz) const { return hz >= lower && hz <= upper; }
    bool operator==(const FrequencyRange&) const = default;
};

// The four level bands the analyzer measures every block over. Known to the reactor as
// `SoundReactor::Band`.
enum class SoundBand { bass, voice, high, custom };

// Parsed by exact case names only ("Bass" is no band).
template <>
struct Choice<SoundBand> {
    static constexpr std::array<ChoiceCase<SoundBand>, 4> cases{{{SoundBand::bass, "bass"},
                                                                 {SoundBand::voice, "voice"},
                                                                 {SoundBand::high, "high"},
                                                                 {SoundBand::custom, "custom"}}};
};

inline constexpr auto kAllSoundBands = allCases<SoundBand>();

// The fixed range of a band; `custom` has none of its own (the settings hold it), so the
// caller passes it.
FrequencyRange bandRange(SoundBand b, FrequencyRange custom);

// The seven spectrum zones, ordered by their integer raw value 0…6. Known to the reactor as
// `SoundReactor::Zone`. The case names are part of stored data ("zone:lowMid").
enum class SoundZone { subBass = 0, bass = 1, lowMid = 2, mid = 3, highMid = 4, presence = 5, air = 6 };

template <>
struct Choice<SoundZone> {
    using Z = SoundZone;
    static constexpr std::array<ChoiceCase<Z>, 7> cases{{{Z::subBass, "subBass"},
                                                         {Z::bass, "bass"},
                                                         {Z::lowMid, "lowMid"},
                                                         {Z::mid, "mid"},
                                                         {Z::highMid, "highMid"},
                                                         {Z::presence, "presence"},
                                                         {Z::air, "air"}}};
};

inline constexpr auto kAllSoundZones = allCases<SoundZone>();

constexpr int rawValue(SoundZone z) { return static_cast<int>(z); }
// 0…6; any other integer gives none.
std::optional<SoundZone> soundZoneFromRawValue(int raw);

FrequencyRange zoneRange(SoundZone z);
// Russian display texts; they are also the keys of the application's string table.
std::string_view zoneTitle(SoundZone z);
std::string_view zoneShortTitle(SoundZone z);

// 33 edges of the 32 logarithmic spectrum bands: 50 × 320^(k/32) Hz for k = 0…32.
inline constexpr int kSpectrumBandCount = 32;
const std::array<double, kSpectrumBandCount + 1>& spectrumEdges();

}  // namespace orvane
