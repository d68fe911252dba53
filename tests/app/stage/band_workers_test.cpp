#include "platform/layers/band_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// A gate helpers wait at when they wake, as helpers the machine gives no processor would.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void pass() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Items taken as they come, each counted once, by whichever run takes it.
struct Items {
    explicit Items(int n) : done(static_cast<std::size_t>(n)) {}
    std::atomic<int> next{0};
    std::vector<std::atomic<int>> done;
    void take() {
        for (int i = next++; i < static_cast<int>(done.size()); i = next++)
            ++done[static_cast<std::size_t>(i)];
    }
    bool eachOnce() const {
        for (const auto& d : done)
            if (d != 1) return false;
        return true;
    }
};

TEST(BandWorkers, HelpersThatHaveNotStartedHoldNothingUp) {
    Gate gate;
    BandWorkers workers([&] { gate.pass(); });
    Items items(64);
    const std::function<void()> job = [&] { items.take(); };
    auto ran = std::async(std::launch::async, [&] { workers.run(3, job); });
    // Every helper is held at the gate: the caller's own run does all the work and returns.
    const bool returned = ran.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    gate.release();
    ran.wait();
    EXPECT_TRUE(returned) << "the drawing waited for helpers that never started";
    EXPECT_TRUE(items.eachOnce());

    // Once let through, the helpers take their shares of the next job; none runs the old one.
    Items more(4096);
    std::atomic<int> runs{0};
    const std::function<void()> next = [&] {
        ++runs;
        more.take();
    };
    workers.run(3, next);
    EXPECT_TRUE(more.eachOnce());
    EXPECT_GE(runs.load(), 1);
    EXPECT_LE(runs.load(), 4);
}

TEST(BandWorkers, WaitsForEveryHelperThatStarted) {
    BandWorkers workers;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> active{0};
        std::atomic<bool> callerDone{false};
        const std::thread::id caller = std::this_thread::get_id();
        Items items(256);
        const std::function<void()> job = [&] {
            ++active;
            items.take();
            // A helper that started finishes only after the caller's own run has ended.
            if (std::this_thread::get_id() == caller)
                callerDone = true;
            else
                while (!callerDone) std::this_thread::yield();
            --active;
        };
        workers.run(3, job);
        ASSERT_EQ(active.load(), 0) << "a run of the job outlived run()";
        ASSERT_TRUE(items.eachOnce());
    }
}

TEST(BandWorkers, UsableThreadsFollowTheProcessorsAllowed) {
    EXPECT_EQ(BandWorkers::usableThreads(1), 1);
    const int all = BandWorkers::usableThreads(64);
    EXPECT_GE(all, 1);
    EXPECT_LE(all, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace orvane
