/*
 * Checks that the system clock follows the standard steady and wall clocks, and that FakeClock
 * moves only on request.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock/fake_clock.h"

namespace orvane {
namespace {

TEST(ClockTest, SystemClockIsSteadySecondsAndWallTime) {
    const double steadyBefore =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto wallBefore = std::chrono::system_clock::now();
    // Taken between two direct steady readings, so the bounds below need no tolerance.
    const double media = mediaTime();
    const auto wall = systemClock().wallTime();
    const double steadyAfter =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();

    EXPECT_GE(media, steadyBefore);
    EXPECT_LE(media, steadyAfter);
    EXPECT_GE(wall, wallBefore);
    EXPECT_LE(media, mediaTime());
}

TEST(ClockTest, FakeClockMovesOnlyWhenToldAndKeepsBothClocksTogether) {
    const auto start = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    FakeClock clock(10.0, start);
    const Clock& asClock = clock;
    EXPECT_EQ(asClock.mediaTime(), 10.0);

    // Advancing moves both clocks: media time goes from 10.0 to 11.5 and wall time by 1500 ms.
    clock.advance(1.5);
    EXPECT_EQ(asClock.mediaTime(), 11.5);
    EXPECT_EQ(asClock.wallTime() - start, std::chrono::milliseconds(1500));

    // Setting media time, even backwards, leaves wall time at its earlier 1500 ms offset.
    clock.setMediaTime(3.0);
    EXPECT_EQ(asClock.mediaTime(), 3.0);
    EXPECT_EQ(asClock.wallTime() - start, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace orvane
