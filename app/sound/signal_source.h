#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sound/test_signal.h"

namespace orvane {

class AudioPlayback;
class AudioSystem;
class Clock;
class SoundListener;

// Plays a test signal in an endless loop and feeds the listener exactly the samples that are
// sounding, one 512-sample block at a time, on its own thread named "orvane.signal". The
// thread wakes when the next block is complete rather than on a fixed period; a late wake
// feeds every block that fell due, each stamped with its own end time.
//
// Made anew for every start: `begin()` once, `end()` once (the destructor ends too). Both run
// on the main thread.
class SignalSource {
public:
    static constexpr int kBlock = 512;
    // The loop's first sample sounds this long after `begin()`.
    static constexpr double kLead = 0.1;

    // `listener` and `clock` must outlive the source.
    SignalSource(TestSignal signal, SoundListener& listener, bool audible);
    SignalSource(TestSignal signal, SoundListener& listener, bool audible, const Clock& clock);
    ~SignalSource();
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;

    // The sound server an audible signal plays on; the user's when none is given. Before
    // `begin()`.
    void playOn(std::shared_ptr<AudioSystem> audio) { audio_ = std::move(audio); }

    void begin();
    // Stops feeding and sound; after it returns no block is fed any more.
    void end();

    const TestSignal& signal() const { return signal_; }
    bool audible() const { return audible_; }
    // Media time at which sample 0 of the loop sounds; 0 until `begin()`.
    double start() const { return start_; }
    // Samples fed since `begin()`.
    std::int64_t fed() const { return fed_.load(); }

    // One run of the feeding thread: feeds every block complete by now on the clock and
    // returns the wait until the next one is, in whole microseconds. The thread calls it after
    // `begin()`; a source that was not begun can be stepped by hand from one thread.
    std::int64_t feedDue();

    // Samples due at `now` for a loop whose sample 0 sounds at `start`: truncated, none
    // before `start`.
    static std::int64_t dueSamples(double start, double now, double sampleRate);
    // Whole microseconds from `now` until the block after `fed` samples is complete; 0 when
    // it already is.
    static std::int64_t waitMicros(std::int64_t fed, double start, double now, double sampleRate);

private:
    void run();
    // The sound output joins here: playing the loop aloud from `start_` on the same media
    // clock, and stopping it.
    void startPlayback();
    void stopPlayback();

    TestSignal signal_;
    std::vector<float> loop_;
    SoundListener& listener_;
    const Clock& clock_;
    bool audible_;
    std::array<float, kBlock> chunk_{};
    std::atomic<std::int64_t> fed_ = 0;
    double start_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool begun_ = false;
    std::atomic<bool> ending_ = false;
    std::thread thread_;

    std::shared_ptr<AudioSystem> audio_;
    std::unique_ptr<AudioPlayback> playback_;
};

}  // namespace orvane
