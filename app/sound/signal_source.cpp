/*
 * Feeds a rendered test signal to a listener in 512-sample blocks, paced by a media clock, and can
 * play the same loop aloud. `begin()` fixes the start time from which both the feeding thread and
 * the playback measure, which keeps them on one time line. The thread alternates `feedDue()` with
 * a wait worked out from the count of samples fed, so late wakes do not add up. `end()` raises a
 * flag, joins the thread and then drops the playback.
 */
#include "app/sound/signal_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/sound/sound_listener.h"
#include "platform/audio/audio_system.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/thread_name.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// A wait beyond this means the rate cannot reach the next block; waking hourly costs nothing.
constexpr double kLongestWait = 3600;

// The heard signal is softer than full scale.
constexpr float kVolume = 0.7f;

}  // namespace

SignalSource::SignalSource(TestSignal signal, SoundListener& listener, bool audible)
    : SignalSource(std::move(signal), listener, audible, systemClock()) {}

// `signal_` is declared before `loop_`, so `render()` runs on the stored signal and not on the
// moved-from parameter.
SignalSource::SignalSource(TestSignal signal, SoundListener& listener, bool audible, const Clock& clock)
    : signal_(std::move(signal)),
      loop_(signal_.render()),
      listener_(listener),
      clock_(clock),
      audible_(audible) {}

SignalSource::~SignalSource() { end(); }

void SignalSource::begin() {
    {
        std::lock_guard lock(mutex_);
        // A second `begin()` must stop here: assigning to a thread that is still joinable would
        // terminate the program.
        if (begun_) return;
        begun_ = true;
    }
    // Set before the playback and the thread start, because both read it without a lock.
    start_ = clock_.mediaTime() + kLead;
    if (audible_) startPlayback();
    thread_ = std::thread(&SignalSource::run, this);
}

void SignalSource::end() {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        ending_ = true;
        wake_.notify_all();
    }
    // Joined with the mutex released, since `run()` needs it to leave its wait.
    if (thread_.joinable()) thread_.join();
    if (audible_) stopPlayback();
}

void SignalSource::run() {
    setCurrentThreadName("orvane.signal");
    std::unique_lock lock(mutex_);
    while (!ending_) {
        // Released while feeding, so that `end()` can raise the flag without waiting for the
        // listener.
        lock.unlock();
        const auto wait = std::chrono::microseconds(feedDue());
        lock.lock();
        // The flag is tested before sleeping, so an `end()` that came during the feed is not
        // missed.
        wake_.wait_for(lock, wait, [&] { return ending_.load(); });
    }
}

std::int64_t SignalSource::feedDue() {
    const double rate = signal_.sampleRate();
    const std::int64_t due = dueSamples(start_, clock_.mediaTime(), rate);
    const auto length = static_cast<std::int64_t>(loop_.size());
    std::int64_t fed = fed_.load();
    // At 48000 Hz, 0.05 s after the start, 2400 samples are due: four blocks go out, `fed` reaches
    // 2048 and the other 352 wait. The flag lets `end()` cut a long catch-up short.
    while (fed + kBlock <= due && !ending_) {
        // An empty loop leaves the chunk silent: the listener still hears time pass.
        if (length > 0)
            for (std::int64_t i = 0; i < kBlock; ++i)
                chunk_[static_cast<size_t>(i)] = loop_[static_cast<size_t>((fed + i) % length)];
        fed += kBlock;
        fed_.store(fed);
        std::lock_guard lock(listener_.lock());
        // `fed` already includes this block, so the stamp is the block's end: 512 / 48000 = 0.0107
        // s after the start for the first.
        listener_.analyze(chunk_, rate, start_ + static_cast<double>(fed) / rate);
    }
    // The clock is read again so that time spent in the listener shortens the wait.
    return waitMicros(fed, start_, clock_.mediaTime(), rate);
}

std::int64_t SignalSource::dueSamples(double start, double now, double sampleRate) {
    const double due = (now - start) * sampleRate;
    // Written as a negation so that NaN also gives 0; the cap below keeps the cast within 64 bits.
    if (!(due > 0)) return 0;
    return static_cast<std::int64_t>(std::min(due, 1e18));
}

std::int64_t SignalSource::waitMicros(std::int64_t fed, double start, double now, double sampleRate) {
    // With 2048 fed at 48000 Hz and 0.05 s gone, the next block ends at 2560 / 48000 = 0.05333 s,
    // so the wait is 3333 microseconds.
    const double wait = start + static_cast<double>(fed + kBlock) / sampleRate - now;
    if (!(wait > 0)) return 0;
    return static_cast<std::int64_t>(std::min(wait, kLongestWait) * 1e6);
}

void SignalSource::startPlayback() {
    // Streams play at one rate only; a signal at another would sound out of tune.
    if (signal_.sampleRate() != kAudioSampleRate) return;
    if (!audio_) audio_ = AudioSystem::system();
    // Silence up to the loop's start, measured when the server first asks, then the loop: the
    // heard and the analysed signal keep one time line.
    struct Position {
        std::optional<std::int64_t> silence;
        std::int64_t played = 0;
    };
    auto position = std::make_shared<Position>();
    const double rate = signal_.sampleRate();
    // The callback reads `loop_`, `start_` and `clock_` through `this`, so the playback has to be
    // dropped before the source goes.
    auto pull = [this, position, rate](float* out, std::size_t frames) {
        const auto length = static_cast<std::int64_t>(loop_.size());
        // A first request 0.04 s after `begin()` leaves 0.06 s of lead, or 2880 silent samples at
        // 48000 Hz.
        if (!position->silence)
            position->silence = std::max<std::int64_t>(0, std::llround((start_ - clock_.mediaTime()) * rate));
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int64_t n = position->played++ - *position->silence;
            out[i] = n < 0 || length == 0 ? 0.0f : kVolume * loop_[static_cast<std::size_t>(n % length)];
        }
        return frames;
    };
    auto playback = audio_->play(std::nullopt, 1, std::move(pull), [](const AudioError& error) {
        if (Log::enabled()) Log::print("test signal plays silently: " + error.message);
    });
    // Without an output the source still works: `begin()` goes on to start the feeding thread.
    if (!playback.ok()) {
        if (Log::enabled()) Log::print("test signal plays silently: " + playback.error().message);
        return;
    }
    playback_ = std::move(playback).value();
}

void SignalSource::stopPlayback() { playback_.reset(); }

}  // namespace orvane
