/*
 * Reads the standard library's steady and system clocks through one shared constant instance,
 * built on first use, which the free mediaTime() reads too.
 */
#include "platform/clock/clock.h"

namespace orvane {

double SystemClock::mediaTime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::wallTime() const {
    return std::chrono::system_clock::now();
}

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

double mediaTime() { return systemClock().mediaTime(); }

}  // namespace orvane
