/*
 * Checks a looping synthetic sound together with the answers that go with it: its events, pitch
 * and trend over time. The kind and the limited tempo fix the loop's length and its event list.
 * The range query events(from, to), pitch and trend map a running time onto that loop, while
 * render turns the loop into samples. Rendering also depends on the mutable room level, which adds
 * noise under the signal and can be switched off by resetting it.
 */
#include "core/sound/test_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvane {
namespace {

using Kind = TestSignal::Kind;

TEST(TestSignal, KindsAreStoredAsCaseNames) {
    // The names are stored text, so renaming a case breaks saved values. The order must match
    // kAllTestSignalKinds, since both are walked with one index.
    const char* names[] = {"metronome", "drums", "sweep", "swell", "speech",
                           "bursts",    "noise", "song",  "quiet"};
    for (size_t k = 0; k < kAllTestSignalKinds.size(); ++k) {
        EXPECT_EQ(toString(kAllTestSignalKinds[k]), names[k]);
        EXPECT_EQ(parseChoice<Kind>(names[k]), kAllTestSignalKinds[k]);
    }
    EXPECT_EQ(parseChoice<Kind>("Drums"), std::nullopt);
    EXPECT_EQ(parseChoice<Kind>(""), std::nullopt);
}

TEST(TestSignal, LoopsAndEventCountsPerKind) {
    struct Case {
        Kind kind;
        double duration;
        size_t events;
    };
    // At 120 bpm a beat lasts 0.5 s, so the metronome's 2 s hold four beats and the song's 4 s
    // eight. Sweep, swell, noise and quiet have lengths not derived from a beat here.
    for (const Case c : {Case{Kind::metronome, 2, 4}, Case{Kind::drums, 2, 12}, Case{Kind::sweep, 10, 1},
                         Case{Kind::swell, 10, 0}, Case{Kind::speech, 3.75, 9}, Case{Kind::bursts, 3, 1},
                         Case{Kind::noise, 10, 0}, Case{Kind::song, 4, 24}, Case{Kind::quiet, 10, 0}}) {
        const TestSignal s(c.kind, 120, 48000);
        EXPECT_DOUBLE_EQ(s.duration(), c.duration) << toString(c.kind);
        EXPECT_EQ(s.events().size(), c.events) << toString(c.kind);
        // The comparison is strict, so events at the same time, such as a hat and a kick, still
        // count as sorted.
        EXPECT_TRUE(std::is_sorted(s.events().begin(), s.events().end(),
                                   [](const auto& a, const auto& b) { return a.time < b.time; }));
        EXPECT_EQ(s.room, -65.0);
    }
}

TEST(TestSignal, TempoIsLimited) {
    EXPECT_EQ(TestSignal(Kind::metronome, 300, 48000).bpm(), 240);
    EXPECT_EQ(TestSignal(Kind::metronome, 20, 48000).bpm(), 40);
    // NaN cannot be clamped to either limit and takes 120 instead.
    EXPECT_EQ(TestSignal(Kind::metronome, std::numeric_limits<double>::quiet_NaN(), 48000).bpm(), 120);
    const TestSignal m(Kind::metronome, 120, 48000);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(m.events()[k].time, 0.5 * k);
        EXPECT_EQ(m.events()[k].band, SoundBand::bass);
        EXPECT_EQ(m.events()[k].name, "kick");
    }
}

TEST(TestSignal, DrumHatsComeFirstWhereTheyMeetAKick) {
    const TestSignal d(Kind::drums, 120, 48000);
    // Sorting by time alone would leave the order of simultaneous events open, so the exact
    // positions are pinned here. The snare carries no band, while the hat and the kick do.
    EXPECT_EQ(d.events()[0], (TestSignal::Event{0, SoundBand::high, "hat"}));
    EXPECT_EQ(d.events()[1], (TestSignal::Event{0, SoundBand::bass, "kick"}));
    EXPECT_EQ(d.events()[3], (TestSignal::Event{0.5, SoundBand::high, "hat"}));
    EXPECT_EQ(d.events()[4], (TestSignal::Event{0.5, std::nullopt, "snare"}));
}

TEST(TestSignal, EventsOfTheRepeatedLoop) {
    const TestSignal m(Kind::metronome, 120, 48000);
    // The loop lasts 2 s, so beats recur at 2.0 and 2.5 s. The returned time is the running time,
    // not the position within the loop.
    const auto got = m.events(1.9, 2.6);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got[0].time, 2.0);
    EXPECT_DOUBLE_EQ(got[1].time, 2.5);
    EXPECT_EQ(got[0].event.name, "kick");
    EXPECT_TRUE(m.events(5, 5).empty());
    EXPECT_TRUE(m.events(6, 5).empty());
    // The range includes its start and excludes its end: -1.0 and -0.5 count, while the beat at 0
    // belongs to the next range. Adjacent ranges therefore neither repeat nor miss an event.
    EXPECT_EQ(m.events(-1, 0).size(), 2u);  // 1.0 and 1.5 of the loop before
    EXPECT_TRUE(TestSignal(Kind::swell, 120, 48000).events(0, 100).empty());
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(m.events(0, inf).empty());
    EXPECT_TRUE(m.events(-inf, 1).empty());
    // Near 1e300 adding 2 s to a double changes nothing, so a loop that steps from one repetition
    // to the next by addition would never reach the end.
    EXPECT_TRUE(m.events(1e300, 2e300).size() < 10);  // ends
}

TEST(TestSignal, PitchWhereItIsMeantToBeMeasured) {
    const TestSignal speech(Kind::speech, 120, 48000);
    // Reading an empty optional is undefined, so the test stops here if there is no pitch. At 0.35
    // s the expected value is about 135.6.
    ASSERT_TRUE(speech.pitch(0.35));
    EXPECT_DOUBLE_EQ(*speech.pitch(0.35), 130 + 20 * std::sin(2 * std::numbers::pi * 1.3 * 0.35));
    for (double t : {0.32, 0.5, 0.2}) EXPECT_EQ(speech.pitch(t), std::nullopt) << t;

    const TestSignal sweep(Kind::sweep, 120, 48000);
    // 10.5 s is 0.5 s into the second pass of the 10 s loop. Like 8.5 s, it gives no pitch
    // although the sweep is the current kind.
    EXPECT_EQ(sweep.pitch(10.5), std::nullopt);
    EXPECT_EQ(sweep.pitch(8.5), std::nullopt);
    ASSERT_TRUE(sweep.pitch(4.5));
    EXPECT_NEAR(*sweep.pitch(4.5), 282.84, 0.01);
    EXPECT_EQ(sweep.pitch(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(TestSignal(Kind::drums, 120, 48000).pitch(1), std::nullopt);
}

TEST(TestSignal, TrendOfTheSwellOnly) {
    const TestSignal swell(Kind::swell, 120, 48000);
    // 13 s folds to 3 s, where the swell rises. At 5.2 s, near the turn, neither direction is
    // claimed.
    EXPECT_EQ(swell.trend(13), 1.0);
    EXPECT_EQ(swell.trend(-3), -1.0);  // folded to 7 s
    EXPECT_EQ(swell.trend(5.2), std::nullopt);
    EXPECT_EQ(TestSignal(Kind::noise, 120, 48000).trend(3), std::nullopt);
}

TEST(TestSignalNoise, IsSplitMix64OfTheIndex) {
    // SplitMix64's output mix of 0 is 0, and of the golden increment its first output.
    EXPECT_EQ(TestSignal::noise(0, 0), -1.0);
    // The top 53 bits, as many as a double holds exactly, are divided by 2^53 to give a value in
    // [0, 1), which is then stretched to [-1, 1). Here that is about 0.883, giving 0.767.
    EXPECT_DOUBLE_EQ(TestSignal::noise(0, 1),
                     2 * static_cast<double>(0xE220A8397B1DCDAFull >> 11) / 0x1p53 - 1);
    // Negative indices occur too, down to the smallest 64-bit value, whose negation would
    // overflow.
    for (std::int64_t i : {std::int64_t{-1}, std::int64_t{1}, std::int64_t{123456789},
                           std::numeric_limits<std::int64_t>::min()})
        for (std::uint64_t salt : {1u, 4u, 13u}) {
            const double n = TestSignal::noise(i, salt);
            EXPECT_GE(n, -1.0);
            EXPECT_LT(n, 1.0);
        }
}

TEST(TestSignalRender, IsDeterministicAndPeaksAtMost098) {
    for (const Kind kind : kAllTestSignalKinds) {
        // 137 bpm makes beat-based loops end between samples: the metronome's four beats last
        // 1.7518 s, or 28029.2 samples, which round to 28029.
        TestSignal s(kind, 137, 16000);
        const auto a = s.render();
        EXPECT_EQ(a.size(), static_cast<size_t>(std::lround(s.duration() * 16000))) << toString(kind);
        EXPECT_EQ(a, s.render()) << toString(kind);
        float peak = 0;
        for (float x : a) peak = std::max(peak, std::abs(x));
        EXPECT_LE(peak, 0.98) << toString(kind);
        EXPECT_GT(peak, 0.0) << toString(kind);
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float x) { return std::isfinite(x); }));
    }
    // Loud room noise is scaled down with the rest.
    TestSignal loud(Kind::quiet, 120, 8000);
    loud.room = 20;
    float peak = 0;
    for (float x : loud.render()) peak = std::max(peak, std::abs(x));
    EXPECT_LE(peak, 0.98);
    // Together with the upper bound this shows that the peak was brought to the limit, not just
    // somewhere below it.
    EXPECT_GT(peak, 0.97);
}

TEST(TestSignalRender, OnlyKicksLeavesExactSilenceBetweenThem) {
    const TestSignal d(Kind::drums, 120, 48000);
    // Naming an event renders that sound alone. The room level is still at its default of -65, yet
    // the gaps must be exactly zero, so room noise is left out as well.
    const auto kicks = d.render("kick");
    ASSERT_EQ(kicks.size(), 96000u);
    // Kicks at 0 and 1 s last 0.5 s each.
    EXPECT_TRUE(std::all_of(kicks.begin() + 24000, kicks.begin() + 48000, [](float x) { return x == 0; }));
    EXPECT_TRUE(std::all_of(kicks.begin() + 72000, kicks.end(), [](float x) { return x == 0; }));
    EXPECT_NE(kicks[100], 0);
    EXPECT_NE(kicks[48000 + 100], 0);
    // An unknown name gives a silent loop of full length, not an empty one.
    EXPECT_TRUE(d.render("cowbell") == std::vector<float>(96000, 0.0f));
}

TEST(TestSignalRender, FastMetronomeTailsWrapToTheStart) {
    const TestSignal m(Kind::metronome, 240, 48000);
    TestSignal single = m;
    // Room noise would fill any gap and make the check below pass for the wrong reason.
    single.room.reset();
    const auto all = single.render();
    ASSERT_EQ(all.size(), 48000u);
    // Each kick lasts 0.5 s but they are 0.25 s apart, so the last one (at 0.75 s) runs on
    // into the loop's start, and no sample of the loop is silent.
    EXPECT_TRUE(std::none_of(all.begin() + 1, all.end(), [](float x) { return x == 0; }));
}

TEST(TestSignalRender, SwellIsSilentOutsideItsSwellWithoutRoom) {
    TestSignal swell(Kind::swell, 120, 8000);
    swell.room.reset();
    const auto s = swell.render();
    // The loop is 10 s at 8000 samples per second, so the first and last 8000 samples are the
    // seconds outside the swell, which runs from 1 s to 9 s.
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 8000, [](float x) { return x == 0; }));
    EXPECT_TRUE(std::all_of(s.begin() + 72000, s.end(), [](float x) { return x == 0; }));
    EXPECT_NE(s[8000], 0);
    // With room noise no sample is exactly zero.
    swell.room = -65;
    EXPECT_NE(swell.render()[10], 0);
    // A NaN room level acts like no room level, so sample 10 is exactly zero again and no NaN
    // enters the signal.
    swell.room = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(swell.render()[10], 0);
}

TEST(TestSignalRender, NoSamplesForNoRate) {
    for (double sr : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(TestSignal(Kind::drums, 120, sr).render().empty());
}

}  // namespace
}  // namespace orvane
