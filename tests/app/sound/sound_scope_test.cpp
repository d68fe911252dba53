/*
 * Checks what a SoundScope keeps for display: recorded plans with their birth rates, the
 * listener's samples, and a score of how well a known test signal was heard. Plans enter through
 * record, stamped with the clock's time. refresh then pulls new samples from the listener, drops
 * what is too old, scores the running signal and calls `changed`. The fixture shares one fake
 * clock between listener and scope, so the clock must be moved before either is used.
 */
#include "app/sound/sound_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "app/sound/signal_source.h"
#include "platform/clock/fake_clock.h"

namespace orvane {
namespace {

using Kind = TestSignal::Kind;

SoundConductor::Plan planOf(int budget) {
    SoundConductor::Plan p;
    p.motionBudget = budget;
    return p;
}

struct ScopeTest : ::testing::Test {
    FakeClock clock{0};
    SoundListener listener{clock};
    SoundScope scope{clock};

    // record takes no time of its own, so the clock has to be set first. The births serve as the
    // plan's budget too.
    void recordAt(double time, int births) {
        clock.setMediaTime(time);
        scope.record(planOf(births), births);
    }
    void refreshAt(double time) {
        clock.setMediaTime(time);
        scope.refresh(listener);
    }
};

TEST_F(ScopeTest, RatesCountBirthsOfTheTrailingSecond) {
    recordAt(0.0, 2);
    recordAt(0.5, 3);
    recordAt(1.2, 1);
    refreshAt(1.2);
    std::vector<double> rates;
    for (const SoundScope::Plan& p : scope.plans()) rates.push_back(p.rate);
    // At 0.5 both plans count, 2 + 3 = 5. At 1.2 the births from 0.0 are more than a second old,
    // leaving 3 + 1 = 4.
    EXPECT_EQ(rates, (std::vector<double>{2, 5, 4}));
    EXPECT_EQ(scope.plans()[1].budget, 3);
    EXPECT_DOUBLE_EQ(scope.now(), 1.2);
}

TEST_F(ScopeTest, PlansLeaveTheViewAtTenSecondsAndTheRatesAtEleven) {
    recordAt(0.0, 2);
    recordAt(0.8, 1);

    refreshAt(10.5);
    ASSERT_EQ(scope.recorded().size(), 2u);
    // The plan from 0.0 is 10.5 s old and out of view, but stays recorded because the one from 0.8
    // still needs its births for the rate, 2 + 1 = 3.
    ASSERT_EQ(scope.plans().size(), 1u);
    EXPECT_DOUBLE_EQ(scope.plans()[0].time, 0.8);
    EXPECT_EQ(scope.plans()[0].rate, 3);  // the hidden plan still counts

    refreshAt(11.5);
    ASSERT_EQ(scope.recorded().size(), 1u);
    EXPECT_DOUBLE_EQ(scope.recorded()[0].time, 0.8);
    // With the older plan gone, the rate is worked out again from what is left.
    EXPECT_EQ(scope.recorded()[0].rate, 1);
    EXPECT_TRUE(scope.plans().empty());
}

TEST_F(ScopeTest, KeepsTheNewest2000Plans) {
    // The clock stands still, so the count alone drops a plan: the oldest, with budget 0.
    for (int i = 0; i < 2001; ++i) scope.record(planOf(i), 0);
    ASSERT_EQ(scope.recorded().size(), 2000u);
    EXPECT_EQ(scope.recorded().front().budget, 1);
    EXPECT_EQ(scope.recorded().back().budget, 2000);
}

TEST_F(ScopeTest, NotifiesOnEveryRefreshAndOnChangedFields) {
    int calls = 0;
    scope.changed = [&] { ++calls; };
    EXPECT_EQ(scope.sourceName(), "—");
    EXPECT_EQ(scope.bands(), std::vector<double>(32, -120.0));
    // These three values equal the starting ones, so no notice may be sent.
    scope.setSourceName("—");
    scope.setThreshold(0.05);
    scope.setCustomRange(std::nullopt);
    EXPECT_EQ(calls, 0);
    scope.setSourceName("Микрофон");
    scope.setThreshold(0.1);
    scope.setCustomRange(FrequencyRange{100, 200});
    EXPECT_EQ(calls, 3);
    refreshAt(1);
    // A second refresh at the same time still notifies, even with nothing new to show.
    refreshAt(1);
    EXPECT_EQ(calls, 5);
}

TEST_F(ScopeTest, ScoresOnlyWhileASignalRuns) {
    refreshAt(3);
    EXPECT_FALSE(scope.accuracy());

    auto source = std::make_shared<SignalSource>(TestSignal(Kind::sweep, 120, 48000), listener, false, clock);
    scope.setSignal(source);
    refreshAt(3);  // the loop began 3 s ago
    ASSERT_TRUE(scope.accuracy());
    EXPECT_EQ(scope.accuracy()->kind, Kind::sweep);
    // Scoring stops 0.25 s before now, so 3 s of signal give 2.75.
    EXPECT_DOUBLE_EQ(scope.accuracy()->seconds, 2.75);

    refreshAt(15);
    // The loop has run for 15 s, but only the last ten are looked at, less the same 0.25 s.
    EXPECT_DOUBLE_EQ(scope.accuracy()->seconds, 9.75);

    // Dropping the test's pointer must be enough to end the scoring, so the scope may not keep the
    // source alive.
    source.reset();
    refreshAt(15);
    EXPECT_FALSE(scope.accuracy());
}

// The metronome played through the listener: its kicks are found, in the bass band only.
TEST_F(ScopeTest, ScoresTheMetronomeHeardByTheListener) {
    auto source =
        std::make_shared<SignalSource>(TestSignal(Kind::metronome, 120, 48000), listener, false, clock);
    scope.setSignal(source);
    const double hop = 512 / 48000.0;
    for (int block = 1; block <= 380; ++block) {  // 4.05 s
        clock.setMediaTime(block * hop);
        source->feedDue();
    }
    scope.refresh(listener);

    const SoundScope::Accuracy& a = *scope.accuracy();
    EXPECT_EQ(a.played, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4}));
    // The clock is at 4.05 s and scoring ends 0.25 s earlier, at 3.80, which takes in the kicks
    // from 0 to 3.5.
    EXPECT_EQ(a.hits.played, 8);  // the last kick is not scored yet
    EXPECT_GE(a.hits.found, 7);
    EXPECT_LE(a.hits.extra, 1);
    ASSERT_TRUE(a.bands.contains(SoundReactor::Band::bass));
    EXPECT_EQ(a.bands.at(SoundReactor::Band::bass).played, 8);
    EXPECT_FALSE(a.bands.contains(SoundReactor::Band::voice));
    EXPECT_FALSE(a.bands.contains(SoundReactor::Band::high));
    EXPECT_FALSE(a.pitch);
    EXPECT_FALSE(a.trend);
    EXPECT_FALSE(scope.samples().empty());
}

// The scope copies only what the listener heard since its last refresh: it must still show just
// what the listener holds for the last ten seconds, each sample under the index it came with,
// and after a new source nothing of the old one, under indices not used before.
TEST_F(ScopeTest, MirrorsTheListenerFromRefreshToRefresh) {
    std::vector<float> chunk(2048);
    double time = 0;
    const auto hear = [&](double seconds) {
        // Feeds whole chunks of 2048 samples, 42.7 ms or four hops, until the target is reached:
        // 0.03 s gives one chunk and 0.0 none, so that refresh finds nothing new.
        for (const double end = time + seconds; time < end;) {
            time += 2048 / 48000.0;
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = float(0.3 * std::sin(double(i) * 0.07 + time * 5));
            clock.setMediaTime(time);
            listener.feed(chunk, 1, 48000);
        }
    };
    const auto mirrors = [&] {
        const auto expected = listener.snapshot(time - SoundScope::kWindow).samples;
        const auto shown = scope.samples();
        return std::equal(shown.begin(), shown.end(), expected.begin(), expected.end());
    };
    std::map<std::int64_t, double> timeOf;  // of every index shown
    // emplace leaves an existing entry alone, so an index seen before is compared with the time it
    // first had. The map outlives the reset below, which also exposes any index used again for a
    // new source.
    const auto indicesHold = [&] {
        bool held = true;
        for (std::size_t i = 0; i < scope.samples().size(); ++i) {
            const auto [at, fresh] =
                timeOf.emplace(scope.firstIndex() + std::int64_t(i), scope.samples()[i].time);
            held = held && (fresh || at->second == scope.samples()[i].time);
        }
        return held;
    };
    // The steps add up to more than 11.7 s, so samples must leave the front while the rest keep
    // their indices.
    for (const double seconds : {0.5, 0.03, 0.0, 4.0, 7.0, 0.2}) {  // past the ten seconds shown
        hear(seconds);
        refreshAt(time);
        EXPECT_TRUE(mirrors()) << seconds;
        EXPECT_TRUE(indicesHold()) << seconds;
    }
    EXPECT_GE(scope.samples().front().time, time - SoundScope::kWindow);

    // One past the last index shown, the lowest that the new source may use.
    const std::int64_t used = scope.firstIndex() + std::int64_t(scope.samples().size());
    listener.reset();
    hear(1);
    refreshAt(time);
    EXPECT_TRUE(mirrors());
    EXPECT_GE(scope.firstIndex(), used);
    hear(0.5);
    refreshAt(time);
    EXPECT_TRUE(mirrors());
    EXPECT_TRUE(indicesHold());
}

}  // namespace
}  // namespace orvane
