/*
 * Pins the fixed tables that the sound code shares: names and frequency ranges of zones and bands,
 * and the edges of the spectrum. Names match by exact case, and a zone's raw value doubles as its
 * index in kAllSoundZones. The tests share no state and can run in any order.
 */
#include "core/sound/sound_bands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/sound/sound_reactor.h"

using namespace orvane;

TEST(SoundZone, RawValuesNamesAndOrder) {
    EXPECT_EQ(soundZoneFromRawValue(-1), std::nullopt);
    EXPECT_EQ(soundZoneFromRawValue(7), std::nullopt);
    const char* names[] = {"subBass", "bass", "lowMid", "mid", "highMid", "presence", "air"};
    for (int raw = 0; raw < 7; ++raw) {
        auto z = soundZoneFromRawValue(raw);
        // ASSERT ends the test here, because the lines below dereference the optional.
        ASSERT_TRUE(z);
        EXPECT_EQ(rawValue(*z), raw);
        EXPECT_EQ(toString(*z), names[raw]);
        EXPECT_EQ(parseChoice<SoundZone>(names[raw]), z);
        EXPECT_EQ(kAllSoundZones[static_cast<size_t>(raw)], *z);
    }
    EXPECT_LT(SoundReactor::Zone::subBass, SoundReactor::Zone::air);
    EXPECT_EQ(zoneRange(SoundZone::mid), (FrequencyRange{500, 2000}));
    EXPECT_EQ(zoneTitle(SoundZone::lowMid), "низ. середина");
    EXPECT_EQ(zoneShortTitle(SoundZone::presence), "прис");
}

TEST(SoundBand, ParsesExactCaseNamesOnly) {
    for (SoundBand b : kAllSoundBands) EXPECT_EQ(parseChoice<SoundBand>(toString(b)), b);
    EXPECT_EQ(parseChoice<SoundBand>("Bass"), std::nullopt);
    EXPECT_EQ(parseChoice<SoundBand>("HIGH"), std::nullopt);
    // The second argument is the answer for custom, while voice ignores it and keeps 300 to 3000.
    EXPECT_EQ(bandRange(SoundBand::custom, {2000, 5000}), (FrequencyRange{2000, 5000}));
    EXPECT_EQ(bandRange(SoundBand::voice, {}), (FrequencyRange{300, 3000}));
}

TEST(SpectrumEdges, LogarithmicFrom50To16000) {
    const auto& e = SoundReactor::spectrumEdges();
    ASSERT_EQ(e.size(), 33u);
    EXPECT_DOUBLE_EQ(e.front(), 50);
    EXPECT_NEAR(e.back(), 16000, 1e-9);
    // 33 edges enclose 32 bands and 16000 / 50 = 320, so each step multiplies by about 1.1975.
    const double ratio = std::pow(320.0, 1.0 / 32);
    for (size_t k = 1; k < e.size(); ++k) EXPECT_NEAR(e[k] / e[k - 1], ratio, 1e-12);
}
