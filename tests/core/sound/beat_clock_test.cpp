#include "core/sound/beat_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

// Hits that never move the clock, so a test can place the phase with `advance` alone.
BeatClock::Settings still() {
    BeatClock::Settings s;
    s.pullUnsure = 0;
    s.pullLocked = 0;
    s.rateGain = 0;
    return s;
}

// Moves a clock at 120 bpm and rate 1 to `target` within the current beat (or the next).
void moveTo(BeatClock& clock, double target) {
    double d = target - clock.phase();
    if (d < 0) d += 1;
    clock.advance(d * 0.5, 120);
}

TEST(BeatClock, AdvanceCountsBeatsAtTheToldTempo) {
    BeatClock clock;
    clock.advance(0.25, 120);
    EXPECT_DOUBLE_EQ(clock.phase(), 0.5);
    EXPECT_EQ(clock.beats(), 0);

    BeatClock other;
    other.advance(1.2, 120);
    EXPECT_EQ(other.beats(), 2);
    EXPECT_NEAR(other.phase(), 0.4, 1e-12);

    // Spans or tempos that are no finite number move nothing.
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        other.advance(seconds, 120);
    other.advance(0.1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(other.beats(), 2);
    EXPECT_NEAR(other.phase(), 0.4, 1e-12);
}

TEST(BeatClock, TempoChangeIsAbsorbedByTheRateWithinItsRange) {
    BeatClock clock;
    clock.advance(0.1, 120);
    clock.advance(0.1, 130);
    EXPECT_DOUBLE_EQ(clock.rate(), 0.95);
    clock.advance(0.1, 125);
    EXPECT_NEAR(clock.rate(), 0.95 * 130 / 125, 1e-12);
}

TEST(BeatClock, NoTempoForgetsLockAndRateButKeepsPhaseAndBeats) {
    for (double none : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        BeatClock clock;
        clock.advance(0.01, 120);
        for (int i = 0; i < 5; ++i) {
            clock.hit(1, 1);
            clock.advance(0.5, 130);
        }
        clock.hit(1, 1);
        ASSERT_GT(clock.lock(), 0.3);
        ASSERT_NE(clock.rate(), 1.0);
        const double phase = clock.phase();
        const int beats = clock.beats();
        clock.advance(0.3, none);
        EXPECT_EQ(clock.lock(), 0);
        EXPECT_EQ(clock.rate(), 1.0);
        EXPECT_EQ(clock.phase(), phase);
        EXPECT_EQ(clock.beats(), beats);
    }
}

TEST(BeatClock, FirstHitsPullFreelyWithTheUnsureShare) {
    BeatClock clock;
    clock.advance(0.05, 120);  // phase 0.1
    clock.hit(1, 1);
    EXPECT_EQ(clock.lock(), 0);
    EXPECT_NEAR(clock.phase(), 0.1 - 0.1 * 0.5, 1e-12);
    EXPECT_NEAR(clock.rate(), 1 - 0.1 * 0.03, 1e-12);

    // Weak, barely trusted hits still pull: (0.7 x 0 + 0.3) x max(0.1, 0.3) of the error.
    BeatClock weak;
    weak.advance(0.05, 120);
    weak.hit(0.1, 0);
    EXPECT_NEAR(weak.phase(), 0.1 - 0.3 * 0.3 * 0.1 * 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(weak.rate(), 1.0);
}

TEST(BeatClock, HalfWayHitHasNoErrorAndOnlyFeedsTheLock) {
    BeatClock clock;
    clock.advance(0.25, 120);
    clock.hit(1, 1);
    EXPECT_DOUBLE_EQ(clock.phase(), 0.5);
    EXPECT_DOUBLE_EQ(clock.rate(), 1.0);
}

TEST(BeatClock, FarHitCorrectsOnlyWhileUnlocked) {
    BeatClock unlocked;
    unlocked.advance(0.15, 120);  // phase 0.3, error -0.2
    unlocked.hit(1, 1);
    EXPECT_NEAR(unlocked.phase(), 0.4, 1e-12);

    BeatClock locked;
    locked.advance(0.01, 120);
    for (int i = 0; i < 4; ++i) {
        moveTo(locked, 0);
        locked.hit(1, 1);
    }
    ASSERT_DOUBLE_EQ(locked.lock(), 1.0);
    moveTo(locked, 0.3);
    const double before = locked.phase();
    locked.hit(1, 1);
    EXPECT_GE(locked.lock(), 0.3);
    EXPECT_EQ(locked.phase(), before);
    EXPECT_DOUBLE_EQ(locked.rate(), 1.0);
}

TEST(BeatClock, CorrectionBelowZeroWrapsAndTakesABeat) {
    BeatClock::Settings s;
    s.pullUnsure = 3;
    BeatClock clock(s);
    clock.advance(0.05, 120);  // phase 0.1
    clock.hit(1, 1);
    EXPECT_NEAR(clock.phase(), 0.8, 1e-12);
    EXPECT_EQ(clock.beats(), -1);
}

TEST(BeatClock, RecentHitsAreBoundedByMemory) {
    // Four hits a quarter beat off (lock -1 each), then four on the beat: with a memory of
    // four only the last four count and the lock is 1; with more they would cancel to 0.
    BeatClock::Settings s = still();
    s.memory = 4;
    BeatClock clock(s);
    clock.advance(0.01, 120);
    for (int i = 0; i < 4; ++i) {
        moveTo(clock, 0.25);
        clock.hit(1, 1);
    }
    EXPECT_EQ(clock.lock(), 0);
    for (int i = 0; i < 4; ++i) {
        moveTo(clock, 0);
        clock.hit(1, 1);
    }
    EXPECT_DOUBLE_EQ(clock.lock(), 1.0);

    BeatClock::Settings none = still();
    none.memory = -3;  // must not hang or keep anything
    BeatClock empty(none);
    empty.advance(0.01, 120);
    for (int i = 0; i < 5; ++i) empty.hit(1, 1);
    EXPECT_EQ(empty.lock(), 0);
}

TEST(BeatClock, BassHalfWayBetweenBeatsTurnsTheClock) {
    struct Case {
        double onBeat;
        bool turns;
    };
    for (const Case c : {Case{2.0, true}, Case{2.4, false}}) {
        BeatClock clock(still());
        clock.advance(0, 120);
        for (int i = 0; i < 4; ++i) clock.hit(1, 1);  // all at phase 0: lock 1
        ASSERT_DOUBLE_EQ(clock.lock(), 1.0);
        clock.listen(c.onBeat, 0);
        moveTo(clock, 0.5);
        clock.listen(3.5, 0);
        if (c.turns) {
            EXPECT_DOUBLE_EQ(clock.phase(), 0);
            EXPECT_EQ(clock.beats(), 1);
            // The accumulators swapped: the same bass half-way now needs to beat 3.5 x 1.5.
            clock.listen(0, 0);
            moveTo(clock, 0.5);
            clock.listen(1.0, 0);
            EXPECT_DOUBLE_EQ(clock.phase(), 0.5);
        } else {
            EXPECT_DOUBLE_EQ(clock.phase(), 0.5);
            EXPECT_EQ(clock.beats(), 0);
        }
    }
}

TEST(BeatClock, ListenWithoutTempoDoesNothing) {
    BeatClock clock(still());
    clock.advance(0, 120);
    for (int i = 0; i < 4; ++i) clock.hit(1, 1);
    moveTo(clock, 0.5);
    clock.advance(0.25, 0);
    clock.listen(100, 0);
    EXPECT_DOUBLE_EQ(clock.phase(), 0.5);
}

}  // namespace
}  // namespace orvane
