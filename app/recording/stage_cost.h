#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace orvane {

// What one step of a take's pipeline cost, summed over the take: how often it ran, its mean
// and its worst time. Any thread may add; the take's log line reads it at the end.
class StageCost {
public:
    using Clock = std::chrono::steady_clock;

    void add(Clock::duration spent) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(spent).count();
        count_.fetch_add(1, std::memory_order_relaxed);
        total_.fetch_add(us, std::memory_order_relaxed);
        std::int64_t worst = worst_.load(std::memory_order_relaxed);
        while (us > worst && !worst_.compare_exchange_weak(worst, us, std::memory_order_relaxed)) {
        }
    }
    // Adds the time since `from`.
    void since(Clock::time_point from) { add(Clock::now() - from); }

    std::int64_t count() const { return count_.load(std::memory_order_relaxed); }
    double meanMs() const {
        const auto n = count();
        return n ? static_cast<double>(total_.load(std::memory_order_relaxed)) / 1000.0 /
                       static_cast<double>(n)
                 : 0.0;
    }
    double worstMs() const { return static_cast<double>(worst_.load(std::memory_order_relaxed)) / 1000.0; }
    // "name 4.2/17.0 ms ×300": mean and worst milliseconds, and how often.
    std::string text(const char* name) const;

private:
    std::atomic<std::int64_t> count_{0};
    std::atomic<std::int64_t> total_{0};  // microseconds
    std::atomic<std::int64_t> worst_{0};  // microseconds
};

}  // namespace orvane
