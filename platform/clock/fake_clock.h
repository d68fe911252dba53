/*
 * Holds a media time and a wall time as plain values that, once constructed, change only through
 * the setters or advance(), so time-dependent code can be driven step by step. One mutex guards
 * both values, but two separate reads can still fall on either side of another thread's change.
 */
#pragma once

#include <chrono>
#include <mutex>

#include "platform/clock/clock.h"

namespace orvane {

// A clock that moves only when told; safe to read from any thread.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double media = 0.0,
                       std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{})
        : media_(media), wall_(wall) {}

    double mediaTime() const override {
        std::lock_guard lock(mutex_);
        return media_;
    }
    std::chrono::system_clock::time_point wallTime() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }

    void setMediaTime(double seconds) {
        std::lock_guard lock(mutex_);
        media_ = seconds;
    }
    void setWallTime(std::chrono::system_clock::time_point wall) {
        std::lock_guard lock(mutex_);
        wall_ = wall;
    }
    // Moves both clocks together, as real time would.
    void advance(double seconds) {
        std::lock_guard lock(mutex_);
        media_ += seconds;
        // The cast drops any part smaller than the system clock's tick, so such a fraction moves
        // only the media time.
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }

private:
    mutable std::mutex mutex_;
    double media_;
    std::chrono::system_clock::time_point wall_;
};

}  // namespace orvane
