/*
 * Checks how a SignalSource turns clock time into blocks of 512 samples for a SoundListener. The
 * static step functions are tested with plain numbers first. Most later tests then move a fake
 * clock and call feedDue by hand, without begin, so the loop start stays at 0 and nothing runs in
 * the background; one test uses begin and end with the real clock and the source's own thread.
 * Results are read back through the listener's history, its last fed time or a recording.
 */
#include "app/sound/signal_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/sound/sound_listener.h"
#include "platform/clock/clock.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sound/wav_fixture.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Kind = TestSignal::Kind;
using testing::readWav;

TEST(SignalKind, TitlesAndTempo) {
    EXPECT_EQ(signalTitle(Kind::sweep), "Тон 80 Гц → 1 кГц");
    EXPECT_EQ(signalTitle(Kind::quiet), "Тихий ровный звук");
    std::set<Kind> withTempo;
    for (const Kind k : kAllTestSignalKinds) {
        EXPECT_FALSE(signalTitle(k).empty());
        if (hasTempo(k)) withTempo.insert(k);
    }
    // Comparing the whole set catches a kind that wrongly gains a tempo as well as one that loses
    // it.
    EXPECT_EQ(withTempo, (std::set<Kind>{Kind::metronome, Kind::drums, Kind::song}));
}

TEST(SignalSource, FeedStepArithmetic) {
    constexpr double rate = 48000;
    // Right after begin the loop starts 0.1 s ahead: nothing is due and the next wake is at
    // the end of the first block.
    EXPECT_EQ(SignalSource::dueSamples(20.1, 20.0, rate), 0);
    // The first block ends at 20.1 + 512 / 48000 = 20.110667 s, which is 110666.67 µs after 20.0,
    // cut to whole microseconds.
    EXPECT_EQ(SignalSource::waitMicros(0, 20.1, 20.0, rate), 110666);
    // Due samples are truncated; a block that is already complete needs no wait.
    EXPECT_EQ(SignalSource::dueSamples(0, 0.5, rate), 24000);
    // One nanosecond short of sample 1000 is 999.99995 samples; rounding would feed a sample that
    // is not due yet.
    EXPECT_EQ(SignalSource::dueSamples(0, 1000.0 / rate - 1e-9, rate), 999);
    EXPECT_EQ(SignalSource::waitMicros(1024, 0, 0.5, rate), 0);
    EXPECT_EQ(SignalSource::waitMicros(0, 0, 0.01, rate), 666);
}

TEST(SignalSource, LateRunFeedsEveryDueBlockWithItsOwnEndTime) {
    FakeClock clock(0);
    SoundListener listener(clock);
    SignalSource source(TestSignal(Kind::metronome, 120, 48000), listener, false, clock);
    const double hop = 512 / 48000.0;

    EXPECT_EQ(source.feedDue(), 10666);
    EXPECT_EQ(source.fed(), 0);

    // The first block became due, but the run came 50 ms late.
    clock.setMediaTime(hop + 0.05);
    const std::int64_t wait = source.feedDue();
    // hop + 0.05 s is 2912 samples: five whole blocks take 2560, and the other 352 wait for the
    // sixth block to complete at 0.064 s.
    EXPECT_EQ(source.fed(), 5 * 512);
    EXPECT_NEAR(wait, (6 * hop - clock.mediaTime()) * 1e6, 1.0);

    const SoundListener::Snapshot snap = listener.snapshot(0);
    ASSERT_EQ(snap.samples.size(), 5u);
    // Each time comes from the block's place in the loop; stamping with the late clock would put
    // all five near 0.0607 s.
    for (size_t i = 0; i < snap.samples.size(); ++i) EXPECT_DOUBLE_EQ(snap.samples[i].time, (i + 1) * hop);
    std::lock_guard lock(listener.lock());
    EXPECT_DOUBLE_EQ(listener.lastFed().value_or(0), 5 * hop);
}

TEST(SignalSource, WrapsPastTheLoopEnd) {
    // A one-second loop at 8 kHz is 15.6 blocks long.
    const TestSignal signal(Kind::metronome, 240, 8000);
    const std::vector<float> loop = signal.render();
    ASSERT_EQ(loop.size(), 8000u);

    FakeClock clock(0);
    SoundListener listener(clock);
    SignalSource source(signal, listener, false, clock);
    const auto file = std::filesystem::temp_directory_path() / "orvane-signal-wrap.wav";
    // The recording must start before feeding, as it is what lets the wrap be checked sample by
    // sample.
    listener.startRecording(file);
    clock.setMediaTime(20 * 512 / 8000.0);
    source.feedDue();
    // The 10240 samples pass the loop end at 8000 inside the sixteenth block, which covers 7680 to
    // 8191, so one block must join the end to the start.
    ASSERT_EQ(source.fed(), 20 * 512);
    ASSERT_EQ(listener.stopRecording(), file);

    const std::vector<float> heard = readWav(file);
    std::filesystem::remove(file);
    ASSERT_EQ(heard.size(), 20u * 512);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], loop[i % loop.size()]) << "sample " << i;
}

TEST(SignalSource, FeedsOnItsOwnThreadUntilEnded) {
    SoundListener listener;
    const double before = mediaTime();
    auto source = std::make_unique<SignalSource>(TestSignal(Kind::noise, 120, 48000), listener, false);
    source->begin();
    // begin reads the clock between the two readings taken here, so they bracket the start.
    EXPECT_GE(source->start(), before + SignalSource::kLead);
    EXPECT_LE(source->start(), mediaTime() + SignalSource::kLead);

    ASSERT_TRUE(testing::eventually([&] { return source->fed() >= 4 * 512; }));
    source->end();
    // Read after end, when the count must no longer move; an earlier reading could miss a last
    // block.
    const std::int64_t fed = source->fed();
    {
        std::lock_guard lock(listener.lock());
        // Every block ends where the samples fed so far end.
        EXPECT_DOUBLE_EQ(listener.lastFed().value_or(0), source->start() + fed / 48000.0);
    }
    // A block lasts 10.7 ms, so a thread still feeding would have at least two more due within
    // this sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(source->fed(), fed);
    source.reset();
}

// The metronome fed through a real listener gives its kicks to the reactor as onsets, one
// every half second.
TEST(SignalSource, MetronomeBeatsReachTheReactor) {
    FakeClock clock(0);
    SoundListener listener(clock);
    SignalSource source(TestSignal(Kind::metronome, 120, 48000), listener, false, clock);
    const double hop = 512 / 48000.0;
    for (int block = 1; block <= 450; ++block) {  // 4.8 s
        clock.setMediaTime(block * hop);
        source.feedDue();
    }
    std::vector<double> onsets;
    for (const SoundListener::Sample& s : listener.snapshot(0).samples)
        if (s.onset) onsets.push_back(s.time);

    // Beats fall at 0, 0.5 and so on to 4.5 s, ten in all, so one may be missed.
    ASSERT_GE(onsets.size(), 9u);
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double beat = std::round(onsets[i] / 0.5) * 0.5;
        // Allows an onset from 0.02 s before its nearest beat to 0.06 s after it.
        EXPECT_NEAR(onsets[i] - beat, 0.02, 0.04) << "onset at " << onsets[i];
        if (i > 0) { EXPECT_NEAR(onsets[i] - onsets[i - 1], 0.5, 0.03); }
    }
}

}  // namespace
}  // namespace orvane
