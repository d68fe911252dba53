/*
 * Checks that a guard runs its armed action once at the first stop, at once when armed too late,
 * and outside its own lock.
 */
#include "app/sources/stop_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(StopGuardTest, ActionRunsOnceHoweverOftenAndFromWhereverStopped) {
    StopGuard guard;
    // Atomic because the action may run on any of the eight threads. Their 800 calls and the one
    // after the joins must leave it at 1.
    std::atomic<int> runs{0};
    guard.arm([&] { ++runs; });
    EXPECT_FALSE(guard.isStopped());

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) guard.stop();
        });
    }
    for (auto& t : threads) t.join();
    guard.stop();

    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(guard.isStopped());
}

TEST(StopGuardTest, ArmAfterStopRunsAtOnceAndKeepsNothing) {
    StopGuard guard;
    guard.stop();
    int runs = 0;
    guard.arm([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    // A guard that had stored the late action would run it again here.
    guard.stop();
    EXPECT_EQ(runs, 1);
}

TEST(StopGuardTest, SecondArmReplacesTheFirst) {
    StopGuard guard;
    int first = 0;
    int second = 0;
    guard.arm([&] { ++first; });
    guard.arm([&] { ++second; });
    guard.stop();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(StopGuardTest, ActionRunsOutsideTheLock) {
    StopGuard guard;
    bool sawStopped = false;
    // Reading the guard from its own action would deadlock if the lock were held.
    guard.arm([&] { sawStopped = guard.isStopped(); });
    guard.stop();
    EXPECT_TRUE(sawStopped);
}

}  // namespace
}  // namespace orvane
