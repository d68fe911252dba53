/*
 * Checks when LatestFrameWorker starts a run: at once for the first frame, for a waiting frame as
 * soon as a run ends, and from idle once 1/rate has passed since the last start. The worker reads
 * its time from a FakeClock that the test advances, but runs on a real thread, so the tests wait
 * on Runs' counters instead of guessing at timing. Closing the gate in Runs holds a run open while
 * more frames are submitted.
 */
#include "app/sources/latest_frame_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/thread_name.h"

namespace orvane {
namespace {

Frame tinyWorkerFrame() { return Frame(PixelBuffer::create(1, 1)); }

// Records runs; a closed gate holds each run until the test opens it.
class Runs {
public:
    // Called on the worker's thread. The start is recorded before the gate, so a test can see a
    // run that is still held there; finished_ grows after it.
    void run(const Frame& frame, double arrived) {
        std::unique_lock lock(mutex_);
        started_.push_back({frame, arrived});
        changed_.notify_all();
        // Waiting releases the mutex, which lets setOpen and the test's other calls in.
        changed_.wait(lock, [&] { return open_; });
        ++finished_;
        changed_.notify_all();
    }
    void setOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    bool waitStarted(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The limit turns a worker that starts nothing into a failed test and not a hanging one.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= n; });
    }
    bool waitFinished(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ >= n; });
    }
    std::vector<std::pair<Frame, double>> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<Frame, double>> started_;
    std::size_t finished_ = 0;
    bool open_ = true;
};

class LatestFrameWorkerTest : public ::testing::Test {
protected:
    FakeClock clock{100.0};
    Runs runs;
    // Runs a second: at 10 an idle worker may start one each 0.1 s. No lock guards it, so a test
    // changes it before the worker exists.
    double rate = 10;

    // The worker keeps callbacks into this fixture, so it must go first. As a local of the test
    // body it does.
    std::unique_ptr<LatestFrameWorker> makeWorker() {
        return std::make_unique<LatestFrameWorker>(
            "orvane.test-worker", [this] { return rate; },
            [this](const Frame& f, double arrived) { runs.run(f, arrived); }, clock);
    }
    // Gives the worker's queue time to show that it started nothing.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

TEST_F(LatestFrameWorkerTest, OnlyTheNewestFrameWaitsAndStartsWhenTheRunEnds) {
    auto worker = makeWorker();
    const Frame a = tinyWorkerFrame(), b = tinyWorkerFrame(), c = tinyWorkerFrame();
    runs.setOpen(false);
    worker->submit(a);  // the first frame starts at once
    ASSERT_TRUE(runs.waitStarted(1));
    clock.advance(0.01);
    worker->submit(b);
    clock.advance(0.01);
    worker->submit(c);
    runs.setOpen(true);
    // c starts right after a's run although less than 1/rate has passed since a started.
    ASSERT_TRUE(runs.waitFinished(2));
    // Gives b the chance to run after all, so that the count of two means something.
    settle();
    const auto started = runs.started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].first, a);
    EXPECT_DOUBLE_EQ(started[0].second, 100.0);
    EXPECT_EQ(started[1].first, c);
    // The time is when c was submitted, 100 + 0.01 + 0.01, not when its run started.
    EXPECT_DOUBLE_EQ(started[1].second, 100.02);
}

TEST_F(LatestFrameWorkerTest, EarlyFrameWaitsUntilTheNextDueRunEnds) {
    auto worker = makeWorker();
    const Frame a = tinyWorkerFrame(), early = tinyWorkerFrame(), due = tinyWorkerFrame();
    worker->submit(a);
    ASSERT_TRUE(runs.waitFinished(1));
    // waitFinished can return from within the run, before the worker has noted its end. Submitted
    // then, early would count as waiting behind a run and start straight away.
    settle();  // the worker is idle again

    clock.advance(0.05);  // half of 1/rate
    worker->submit(early);
    settle();
    EXPECT_EQ(runs.started().size(), 1u);

    // Now 0.11 s since a started, more than the 0.1 s of the rate.
    clock.advance(0.06);
    worker->submit(due);
    ASSERT_TRUE(runs.waitFinished(3));
    const auto started = runs.started();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[1].first, due);
    // due starts on its own submit and does not push early out, so early runs second although it
    // came first.
    EXPECT_EQ(started[2].first, early);
}

TEST_F(LatestFrameWorkerTest, RateOfZeroNeverStartsFromIdle) {
    // With no rate even the first frame is held, which otherwise starts at once.
    rate = 0;
    auto worker = makeWorker();
    worker->submit(tinyWorkerFrame());
    clock.advance(1000);
    worker->submit(tinyWorkerFrame());
    settle();
    EXPECT_TRUE(runs.started().empty());
}

TEST_F(LatestFrameWorkerTest, PerformRunsOnTheWorkersOwnThread) {
    auto worker = makeWorker();
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> thread;
    worker->perform([&] {
        std::lock_guard lock(m);
        thread = currentThreadName();
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // Also keeps m, cv and thread alive until the task, which holds them by reference, has set the
    // name.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return thread.has_value(); }));
    EXPECT_EQ(*thread, "orvane.test-wor");  // the kernel keeps 15 bytes of the label
}

TEST_F(LatestFrameWorkerTest, CloseAllWaitsForRunsAndDropsLaterFrames) {
    {
        // A released worker is skipped: with nobody alive, closing is immediate.
        auto gone = makeWorker();
    }
    EXPECT_TRUE(LatestFrameWorker::closeAll(10));

    auto worker = makeWorker();
    const Frame a = tinyWorkerFrame(), waiting = tinyWorkerFrame();
    runs.setOpen(false);
    worker->submit(a);
    ASSERT_TRUE(runs.waitStarted(1));
    worker->submit(waiting);

    // The run outlasts the timeout; it is not cancelled.
    EXPECT_FALSE(LatestFrameWorker::closeAll(0.05));
    // The end of a run normally starts the waiting frame; after closeAll it must not, even though
    // that call timed out.
    runs.setOpen(true);
    ASSERT_TRUE(runs.waitFinished(1));
    EXPECT_TRUE(LatestFrameWorker::closeAll(10));

    // Far beyond 1/rate, so the closing alone can be what holds this frame back.
    clock.advance(10);
    worker->submit(tinyWorkerFrame());
    settle();
    const auto started = runs.started();
    ASSERT_EQ(started.size(), 1u) << "the waiting frame and later frames must be dropped";
    EXPECT_EQ(started[0].first, a);
}

}  // namespace
}  // namespace orvane
