#pragma once

#include <chrono>

namespace orvane {

// The two clocks of the program behind one interface, so that logic and tests can hand
// in their own. The media clock is monotonic seconds with an arbitrary origin (the clock
// of the frame loop, sound time stamps and launch timing); the wall clock is calendar
// time for file names and dates.
class Clock {
public:
    virtual ~Clock() = default;

    virtual double mediaTime() const = 0;
    virtual std::chrono::system_clock::time_point wallTime() const = 0;
};

// The real clocks: `std::chrono::steady_clock` in seconds and `std::chrono::system_clock`.
class SystemClock final : public Clock {
public:
    double mediaTime() const override;
    std::chrono::system_clock::time_point wallTime() const override;
};

// The process's real clock; lives for the whole process.
const Clock& systemClock();

// Shorthand for `systemClock().mediaTime()`.
double mediaTime();

}  // namespace orvane
