#include "app/sound/signal_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/sound/sound_listener.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/thread_name.h"

namespace orvane {

namespace {

// A wait beyond this means the rate cannot reach the next block; waking hourly costs nothing.
constexpr double kLongestWait = 3600;

}  // namespace

SignalSource::SignalSource(TestSignal signal, SoundListener& listener, bool audible)
    : SignalSource(std::move(signal), listener, audible, systemClock()) {}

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
        if (begun_) return;
        begun_ = true;
    }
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
    if (thread_.joinable()) thread_.join();
    if (audible_) stopPlayback();
}

void SignalSource::run() {
    setCurrentThreadName("orvane.signal");
    std::unique_lock lock(mutex_);
    while (!ending_) {
        lock.unlock();
        const auto wait = std::chrono::microseconds(feedDue());
        lock.lock();
        wake_.wait_for(lock, wait, [&] { return ending_.load(); });
    }
}

std::int64_t SignalSource::feedDue() {
    const double rate = signal_.sampleRate();
    const std::int64_t due = dueSamples(start_, clock_.mediaTime(), rate);
    const auto length = static_cast<std::int64_t>(loop_.size());
    std::int64_t fed = fed_.load();
    while (fed + kBlock <= due && !ending_) {
        // An empty loop leaves the chunk silent: the listener still hears time pass.
        if (length > 0)
            for (std::int64_t i = 0; i < kBlock; ++i)
                chunk_[static_cast<size_t>(i)] = loop_[static_cast<size_t>((fed + i) % length)];
        fed += kBlock;
        fed_.store(fed);
        std::lock_guard lock(listener_.lock());
        listener_.analyze(chunk_, rate, start_ + static_cast<double>(fed) / rate);
    }
    return waitMicros(fed, start_, clock_.mediaTime(), rate);
}

std::int64_t SignalSource::dueSamples(double start, double now, double sampleRate) {
    const double due = (now - start) * sampleRate;
    if (!(due > 0)) return 0;
    return static_cast<std::int64_t>(std::min(due, 1e18));
}

std::int64_t SignalSource::waitMicros(std::int64_t fed, double start, double now, double sampleRate) {
    const double wait = start + static_cast<double>(fed + kBlock) / sampleRate - now;
    if (!(wait > 0)) return 0;
    return static_cast<std::int64_t>(std::min(wait, kLongestWait) * 1e6);
}

void SignalSource::startPlayback() {}

void SignalSource::stopPlayback() {}

}  // namespace orvane
