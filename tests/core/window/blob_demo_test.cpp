/*
 * Checks a scripted sound summary that BlobDemo::sound computes from just a time and a tempo. The
 * time becomes a beat position, and from it follow the hit counters, decaying levels, chords,
 * melody and a slow arc over sixteen bars. Because calls share no progress, the tests can jump to
 * any moment and compare whole summaries.
 */
#include "core/window/blob_demo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;
using Zone = SoundReactor::Zone;
using Role = InstrumentRole;

TEST(BlobDemo, FirstBeat) {
    const BlobSound s = BlobDemo::sound(0, 120);
    EXPECT_TRUE(s.heard);
    // Counters include the hit at the very start, so they begin at 1 and equal the number of hits
    // up to and including the current position.
    EXPECT_EQ(s.beats, 1);
    EXPECT_EQ(s.beatPhase, 0);
    EXPECT_EQ(s.accent, 0.9);
    EXPECT_EQ(s.tempo, 120);
    EXPECT_EQ(s.beatLock, 1);
    EXPECT_EQ(s.roleHits.at(Role::hit), 1);
    EXPECT_EQ(s.zoneHits.at(Zone::subBass), 1);
    EXPECT_EQ(s.zoneHits.at(Zone::mid), 0);
    EXPECT_EQ(s.zoneHits.at(Zone::highMid), 0);
    EXPECT_EQ(s.roleHits.at(Role::bass), 1);
    EXPECT_EQ(s.roleHits.at(Role::sparkle), 1);
    EXPECT_EQ(s.roleHits.at(Role::voice), 0);
    EXPECT_EQ(s.level, 0.45);
    EXPECT_EQ(s.wave, 0);
    EXPECT_EQ(s.chord, (Harmony::Chord{0, false}));
    EXPECT_EQ(s.key, (Harmony::Key{0, false}));
    EXPECT_EQ(s.chordChanges, 0);
    EXPECT_EQ(s.pitch, 0);
    EXPECT_EQ(s.brightness, 0.5);
    EXPECT_TRUE(s.rolePresent.empty());
    EXPECT_TRUE(s.tracks.empty());
    EXPECT_TRUE(s.pads.empty());
}

TEST(BlobDemo, OddBarSings) {
    // Beat position 4.5: bar 1.
    const BlobSound s = BlobDemo::sound(2.25, 120);
    EXPECT_EQ(s.beats, 5);
    EXPECT_DOUBLE_EQ(s.beatPhase, 0.5);
    EXPECT_EQ(s.accent, 0.2);
    EXPECT_EQ(s.pitch, 440);
    EXPECT_EQ(s.voiced, 0.8);
    EXPECT_EQ(s.singing, 0.8);
    EXPECT_EQ(s.roleLevels.at(Role::voice), 0.7);
    EXPECT_EQ(s.roleHits.at(Role::voice), 1);
    EXPECT_EQ(s.chord, (Harmony::Chord{9, true}));
    EXPECT_EQ(s.chordChanges, 1);
    // Up to position 4.5 the hits fall on beats 0, 2 and 4, which makes three, and the mid hits on
    // beats 1 and 3. Sparkle counts half beats: floor(4.5 * 2) + 1 = 10.
    EXPECT_EQ(s.roleHits.at(Role::hit), 3);
    EXPECT_EQ(s.zoneHits.at(Zone::mid), 2);
    EXPECT_EQ(s.roleHits.at(Role::bass), 3);
    EXPECT_EQ(s.roleHits.at(Role::sparkle), 10);
    // The level has been decaying for half a beat, 0.25 s, since the hit on beat 4.
    EXPECT_DOUBLE_EQ(s.roleLevels.at(Role::hit), std::exp(-3.0));
    // Melody by beat of the bar, silent in even bars.
    EXPECT_EQ(BlobDemo::sound(2.75, 120).pitch, 392);
    EXPECT_EQ(BlobDemo::sound(3.25, 120).pitch, 349.2);
    EXPECT_EQ(BlobDemo::sound(3.75, 120).pitch, 392);
    // 4.25 s is position 8.5, in bar 2. The melody stops there and the voice counter stays at 4
    // instead of falling back.
    EXPECT_EQ(BlobDemo::sound(4.25, 120).pitch, 0);
    EXPECT_EQ(BlobDemo::sound(3.75, 120).roleHits.at(Role::voice), 4);
    EXPECT_EQ(BlobDemo::sound(4.25, 120).roleHits.at(Role::voice), 4);
}

TEST(BlobDemo, ArcOfSixteenBars) {
    struct Case {
        int bar;
        double level;
        double wave;
    } cases[] = {{0, 0.45, 0},  {7, 0.45, 0},  {8, 0.45, 0.6}, {9, 0.55, 0.6}, {11, 0.75, 0.6},
                 {12, 0.95, 0}, {15, 0.95, 0}, {16, 0.45, 0},  {24, 0.45, 0.6}};
    for (const auto& c : cases) {
        // Mid-way through the bar's first beat at 120 bpm (2 s a bar).
        const BlobSound s = BlobDemo::sound(c.bar * 2.0 + 0.25, 120);
        EXPECT_NEAR(s.level, c.level, 1e-12) << c.bar;
        EXPECT_EQ(s.wave, c.wave) << c.bar;
    }
}

TEST(BlobDemo, TempoAndTimeAreHeld) {
    struct Case {
        double bpm;
        double tempo;
    } cases[] = {{20, 40},
                 {40, 40},
                 {239, 239},
                 {240, 240},
                 {300, 240},
                 {-5, 40},
                 {std::numeric_limits<double>::quiet_NaN(), 240}};
    for (const auto& c : cases) EXPECT_NEAR(BlobDemo::sound(1, c.bpm).tempo, c.tempo, 1e-9) << c.bpm;
    // Negative and NaN times are treated as the start.
    EXPECT_EQ(BlobDemo::sound(-3, 120), BlobDemo::sound(0, 120));
    EXPECT_EQ(BlobDemo::sound(std::numeric_limits<double>::quiet_NaN(), 120), BlobDemo::sound(0, 120));
    // Far outside any run: still a defined summary.
    const BlobSound far = BlobDemo::sound(std::numeric_limits<double>::infinity(), 120);
    EXPECT_GT(far.beats, 0);
}
