/*
 * Drives TempoFinder with synthetic pulse blocks and TempoTracker with onset times, then reads
 * back the tempo and confidence they settle on. The finder tests go through feedSpikes, so time
 * advances by the sum of block lengths and no clock is involved. The tracker tests pass absolute
 * times to hit, and update then drops onsets that have become too old. In both classes a tempo of
 * 0 stands for "no estimate".
 */
#include "core/sound/tempo_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

// Feeds `seconds` of a pulse with one spike every `period` seconds, in blocks of `block`.
void feedSpikes(TempoFinder& finder, double seconds, double period, double block = 0.01) {
    // Lengths are rounded to whole blocks, because 0.6 / 0.01 may land just beside 60 in floating
    // point and truncation could lose a block. The first spike falls in block 0, and i restarts at
    // 0 with every call.
    const int blocks = static_cast<int>(std::lround(seconds / block));
    const int every = static_cast<int>(std::lround(period / block));
    for (int i = 0; i < blocks; ++i) finder.feed(i % every == 0 ? 1.0 : 0.0, block);
}

TEST(TempoFinder, FindsTheTempoOfASpikeTrain) {
    TempoFinder finder;
    feedSpikes(finder, 6, 0.5);
    EXPECT_NEAR(finder.bpm(), 120, 0.01);
    EXPECT_DOUBLE_EQ(finder.confidence(), 1.0);

    // 100 bpm lies inside the searched octave and is found there.
    TempoFinder slower;
    feedSpikes(slower, 8, 0.6);
    EXPECT_NEAR(slower.bpm(), 100, 0.5);
}

TEST(TempoFinder, NeedsHalfItsMemoryOfPulse) {
    TempoFinder finder;
    // 3.99 s is 399 blocks, one block short of 4 s, which is half of an 8 s memory.
    feedSpikes(finder, 3.99, 0.5);
    EXPECT_EQ(finder.bpm(), 0);
    EXPECT_EQ(finder.confidence(), 0);
}

TEST(TempoFinder, ConstantPulseHasNoTempo) {
    TempoFinder finder;
    // 800 blocks make 8 s, so lack of data cannot be the reason for the missing tempo; the pulse
    // simply has no variation to compare.
    for (int i = 0; i < 800; ++i) finder.feed(0.7, 0.01);
    EXPECT_EQ(finder.bpm(), 0);
    EXPECT_EQ(finder.confidence(), 0);
}

TEST(TempoFinder, EstimatesOnlyEveryHalfSecond) {
    TempoFinder finder;
    // 4.5 s is a whole number of half seconds, so the loop below starts on a mark and its marks
    // fall at i = 50, 100 and so on.
    feedSpikes(finder, 4.5, 0.5);
    ASSERT_GT(finder.bpm(), 0);
    // A new pattern moves the estimate only at the next half-second mark.
    double last = finder.bpm();
    int changes = 0;
    for (int i = 1; i <= 300; ++i) {
        // A spike every 40 blocks is 0.4 s, or 150 bpm, which differs from the 120 bpm fed before.
        // The 3 s of it cross six marks.
        finder.feed(i % 40 == 0 ? 1.0 : 0.0, 0.01);
        if (finder.bpm() != last) {
            EXPECT_EQ(i % 50, 0) << "changed at block " << i;
            last = finder.bpm();
            ++changes;
        }
    }
    // Without this check the test would also pass if the estimate had frozen.
    EXPECT_GT(changes, 0);
}

TEST(TempoFinder, ResetForgetsEstimateAndPulse) {
    TempoFinder finder;
    feedSpikes(finder, 6, 0.5);
    finder.reset();
    EXPECT_EQ(finder.bpm(), 0);
    // 3 s is less than the finder needs to start. If reset kept any of the earlier 6 s of pulse, a
    // tempo would show up here.
    feedSpikes(finder, 3, 0.5);
    EXPECT_EQ(finder.bpm(), 0);
}

TEST(TempoFinder, BrokenBlocksAndSettingsNeitherCrashNorPoison) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TempoFinder finder;
    feedSpikes(finder, 6, 0.5);
    // Blocks of zero, negative or non-finite length come first, then non-finite pulse values in
    // blocks of valid length. One NaN kept in a running sum would spoil every later result, so a
    // further second of good spikes must still give about 120.
    for (double seconds : {0.0, -0.01, nan, inf}) finder.feed(1.0, seconds);
    finder.feed(nan, 0.01);
    finder.feed(inf, 0.01);
    feedSpikes(finder, 1, 0.5);
    EXPECT_NEAR(finder.bpm(), 120, 0.5);

    struct Case {
        double slowest;
        double fastest;
        double memory;
    };
    // The cases cover a reversed range, zero and negative bounds, non-finite values and an empty
    // memory. A slowest tempo of 1e-300 means a period of 6e301 s, far beyond what an integer
    // block count can hold.
    for (const Case c : {Case{172, 86, 8}, Case{0, 172, 8}, Case{-10, -5, 8}, Case{86, inf, 8},
                         Case{nan, nan, 8}, Case{86, 172, 0}, Case{86, 172, nan}, Case{1e-300, 172, 8}}) {
        TempoFinder::Settings s;
        s.slowest = c.slowest;
        s.fastest = c.fastest;
        s.memory = c.memory;
        TempoFinder odd(s);
        feedSpikes(odd, 10, 0.5);
        EXPECT_TRUE(std::isfinite(odd.bpm()));
        // No particular tempo is demanded for odd settings. A NaN confidence fails here too, since
        // comparisons with NaN are false.
        EXPECT_GE(odd.confidence(), 0);
        EXPECT_LE(odd.confidence(), 1);
    }
}

// The tracker is taken by value, so hits never reach the caller's object and each call starts from
// the settings passed in.
double trackerTempo(double interval, int count, TempoTracker tracker = {}) {
    for (int i = 0; i < count; ++i) tracker.hit(10 + i * interval);
    return tracker.bpm();
}

TEST(TempoTracker, FoldsIntervalsIntoOneOctave) {
    struct Case {
        double interval;
        double bpm;
    };
    // Intervals exact in binary: 150 bpm itself sits on the fold's edge, where rounding of
    // the times decides between the two ends.
    for (const Case c : {Case{0.5, 120}, Case{1.0, 120}, Case{0.25, 120}, Case{0.375, 80}})
        EXPECT_EQ(trackerTempo(c.interval, 6, {}), c.bpm) << c.interval;
}

TEST(TempoTracker, NeedsEnoughUsableOnsets) {
    EXPECT_EQ(trackerTempo(0.5, 3), 0);
    EXPECT_EQ(trackerTempo(0.05, 4), 0);  // every pair closer than 0.2 s
    EXPECT_EQ(trackerTempo(2.5, 6), 0);

    TempoTracker tracker;
    // Four onsets but no usable pair: the first two are 0.1 s apart and the other pairs at least
    // 2.1 s.
    for (double t : {0.0, 0.1, 2.2, 4.5}) tracker.hit(t);
    EXPECT_EQ(tracker.bpm(), 0);
    EXPECT_EQ(tracker.confidence(), 0);
}

TEST(TempoTracker, TiesGoToTheSlowerTempo) {
    // 0.5 s (120 bpm) and 0.7 s (85.7 bpm, bin 11) weigh 1 each; the 1.2 s pair adds 0.5
    // at 100 bpm.
    TempoTracker tracker;
    tracker.minimumHits = 3;
    for (double t : {0.0, 0.5, 1.2}) tracker.hit(t);
    // The result is the bin's tempo, 75 + 11 = 86, not the exact 85.7. The confidence is the
    // winner's share of the total weight, 1 / (1 + 1 + 0.5) = 0.4.
    EXPECT_EQ(tracker.bpm(), 86);
    EXPECT_DOUBLE_EQ(tracker.confidence(), 1.0 / 2.5);
}

TEST(TempoTracker, UpdateForgetsOldOnsets) {
    TempoTracker tracker;
    for (int i = 0; i < 6; ++i) tracker.hit(i * 0.5);
    ASSERT_EQ(tracker.bpm(), 120);
    tracker.update(8.0);  // nothing is older than 0 s
    EXPECT_EQ(tracker.bpm(), 120);
    tracker.update(9.6);  // keeps 1.6 ... 2.5: two onsets
    EXPECT_EQ(tracker.bpm(), 0);
}

TEST(TempoTracker, OddOctaveGivesNoTempoAndNeverHangs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halving never takes a positive tempo below 2 * 0, so folding by a plain loop would not end
    // for a slowest tempo of 0.
    for (double slowest : {0.0, -20.0, nan, 1e12}) {
        TempoTracker tracker;
        tracker.slowest = slowest;
        EXPECT_EQ(trackerTempo(0.5, 6, tracker), 0) << slowest;
    }
    TempoTracker fractional;
    // The octave now runs from 75.6 to 151.2, so the 150 bpm of 0.4 s lies close to its upper end.
    fractional.slowest = 75.6;
    EXPECT_GT(trackerTempo(0.4, 6, fractional), 0);
}

}  // namespace
}  // namespace orvane
