/*
 * Keeps a count under one mutex; waiters sleep on a condition variable until it is zero.
 */
#include "platform/dispatch/wait_group.h"

#include <chrono>
#include <cmath>

namespace orvane {

void WaitGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

bool WaitGroup::leave() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    // Only the step from one to zero wakes the waiters, and it wakes all of them.
    if (--count_ == 0) idle_.notify_all();
    return true;
}

bool WaitGroup::wait(double timeoutSeconds) {
    // Past about 31 years a wait counts as unlimited; keeps the deadline from overflowing.
    constexpr double kUnlimited = 1e9;
    if (timeoutSeconds >= kUnlimited) {
        wait();
        return true;
    }
    // NaN fails the comparison above and becomes zero here. Zero seconds still tests the count, so
    // an idle group gives true.
    const double seconds = (std::isnan(timeoutSeconds) || timeoutSeconds < 0) ? 0.0 : timeoutSeconds;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [&] { return count_ == 0; });
}

void WaitGroup::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
}

}  // namespace orvane
