/*
 * Runs the serial queue, timer source, wait group, main queue and core count against real threads.
 * Work pushed to a queue or timer records what it saw in captured locals, and the assertions read
 * those once a join, a stop, a sync, a cancel or a polled atomic shows that the work is over. A
 * gate parks a queue's thread at a known point so that stopping, dropping and refusing can be
 * watched from outside. The main queue is tested on a real Qt event loop and also through a fake
 * that runs work only when drained, with time moved by hand.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/dispatch/machine.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/thread_name.h"
#include "platform/dispatch/timer_source.h"
#include "platform/dispatch/wait_group.h"
#include "tests/support/eventually.h"
#include "tests/support/thread_names.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

using orvane::testing::eventually;
using orvane::testing::threadNamed;

// A piece of work that holds the queue until released.
struct Gate {
    std::promise<void> opened;
    // Initialised from `opened`, so it has to stay declared after it.
    std::shared_future<void> wait = opened.get_future().share();
    std::atomic<bool> entered{false};

    // The work holds a pointer to this gate, so the gate must outlive it. `entered` is set before
    // the wait: once a test sees it true, the queue's thread is occupied and whatever was queued
    // later is still waiting.
    SerialQueue::Work blocker() {
        return [this] {
            entered = true;
            wait.wait();
        };
    }
    // A promise can be set only once, so a gate opens once and then stays open; a second call
    // would throw std::future_error.
    void open() { opened.set_value(); }
};

TEST(SerialQueueTest, RunsWorkInOrderOneAtATimeOnItsNamedThread) {
    SerialQueue queue("orvane.frame-processing");
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    // One list per producer, because order is checked only within a producer; pieces from
    // different producers may interleave freely.
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::string threadName;
    std::thread::id worker;
    std::atomic<bool> otherThread{false};

    // Queued before the producers start, so in a serial queue `worker` is set before any of their
    // pieces compares against it.
    queue.async([&] {
        threadName = currentThreadName();
        worker = std::this_thread::get_id();
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue.async([&, p, i] {
                    // fetch_add returns the count from before: 0 when this piece is alone, 1 or
                    // more when another piece has not yet left.
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    if (std::this_thread::get_id() != worker) otherThread = true;
                    seen[p].push_back(i);  // only ever touched on the queue
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : producers) t.join();
    // Comes after the joins, so all 4 * 500 = 2000 pieces were offered before the queue closes.
    // The plain vectors and strings are read only after it returns.
    queue.stop();

    EXPECT_EQ(threadName, "orvane.frame-pr");  // the kernel keeps 15 bytes
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(otherThread);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kPerProducer));
        for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(SerialQueueTest, SyncWaitsForEarlierWorkAndRunsInlineOnItsOwnThread) {
    SerialQueue queue("orvane.sync");
    std::vector<std::string> order;
    // The sleep keeps this piece unfinished while sync is called, so a sync that did not wait
    // would put its entry ahead of "first".
    queue.async([&] {
        std::this_thread::sleep_for(5ms);
        order.push_back("first");
    });
    EXPECT_TRUE(queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        order.push_back("sync");
        queue.async([&] { order.push_back("queued from sync"); });
        // From inside the queue: runs at once, ahead of the piece queued just above.
        EXPECT_TRUE(queue.sync([&] { order.push_back("inline"); }));
    }));
    EXPECT_FALSE(queue.isCurrent());
    // Lets the piece queued from inside the sync finish before `order` is read here.
    queue.stop();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "sync", "inline", "queued from sync"}));
}

TEST(SerialQueueTest, DrainingStopRunsQueuedWorkThenRefusesMore) {
    SerialQueue queue("orvane.drain");
    Gate gate;
    std::atomic<int> ran{0};
    // Serves as a probe: its use count shows how many copies of the captures are still alive, and
    // its value shows whether refused work ran.
    auto captured = std::make_shared<int>(0);

    queue.async(gate.blocker());
    for (int i = 0; i < 50; ++i) queue.async([&ran] { ++ran; });
    // A chain that queues itself again ends when the queue stops.
    std::function<void()> chain;
    std::atomic<int> links{0};
    // Captures itself by reference, so the `chain` variable must live until the queue has stopped.
    chain = [&] {
        ++links;
        queue.async(chain);
    };
    queue.async(chain);

    std::thread stopper([&] { queue.stop(SerialQueue::StopMode::drain); });
    // A refused empty piece is the sign that stop has begun on the other thread. Probes accepted
    // before that are harmless, and the gate is still closed, so none of the counted work has run
    // yet.
    ASSERT_TRUE(eventually([&] { return !queue.async([] {}); }));
    gate.open();
    stopper.join();

    EXPECT_EQ(ran, 50);
    // The first link waits behind the gate and so runs after the stop has begun. Its attempt to
    // queue a second one is refused, which leaves the count at 1.
    EXPECT_EQ(links, 1);
    EXPECT_FALSE(queue.async([captured] { *captured = 1; }));
    EXPECT_FALSE(queue.sync([captured] { *captured = 1; }));
    EXPECT_EQ(*captured, 0);
    EXPECT_EQ(captured.use_count(), 1) << "refused work must be destroyed, not kept";
    queue.stop();  // a second stop is harmless
}

TEST(SerialQueueTest, DroppingStopDiscardsWaitingWorkAndReleasesSyncCallers) {
    SerialQueue queue("orvane.drop");
    Gate gate;
    std::atomic<int> ran{0};
    auto captured = std::make_shared<int>(0);

    queue.async(gate.blocker());
    // The blocker must already be running; if it were still waiting, the drop could discard it
    // along with the rest.
    ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
    for (int i = 0; i < 20; ++i) queue.async([&ran, captured] { ++ran; });
    auto syncResult = std::async(std::launch::async, [&] { return queue.sync([&ran, captured] { ++ran; }); });
    // The count is the local pointer, 20 async pieces and one sync piece: 1 + 20 + 1 = 22.
    ASSERT_TRUE(eventually([&] { return captured.use_count() == 22; }));  // all of it queued

    std::thread stopper([&] { queue.stop(SerialQueue::StopMode::drop); });
    // Checked while the gate is still closed, so the sync caller has to be released by the drop
    // itself and not by the running piece coming to its end.
    ASSERT_EQ(syncResult.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(syncResult.get());
    EXPECT_EQ(captured.use_count(), 1) << "dropped work is destroyed at once";
    gate.open();  // the running piece still finishes
    stopper.join();
    EXPECT_EQ(ran, 0);
}

TEST(SerialQueueTest, DestroyedFromItsOwnWorkFinishesWithoutTouchingFreedMemory) {
    auto queue = std::make_shared<SerialQueue>("orvane.self");
    std::atomic<int> ran{0};
    std::atomic<bool> lastRan{false};
    auto* raw = queue.get();
    Gate gate;
    raw->async(gate.blocker());
    // The queue's only owner moves into its own work, so from here `raw` is valid only because the
    // closed gate keeps this piece from running. The lambda is mutable because it resets its
    // capture.
    raw->async([&, owner = std::move(queue)]() mutable {
        owner.reset();  // the destructor runs here, on the queue's own thread
        ++ran;
    });
    // Must be queued before the gate opens, while the queue object still exists. It then runs
    // after the destructor was entered, showing that waiting work is still carried out.
    raw->async([&] { lastRan = true; });
    gate.open();
    // No queue object is left to stop or join, so the end is seen by polling. `ran` was raised by
    // the earlier piece and is settled by then.
    EXPECT_TRUE(eventually([&] { return lastRan.load(); }));
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueueTest, DestructorDrainsQueuedWork) {
    std::atomic<int> ran{0};
    auto captured = std::make_shared<int>(0);
    {
        SerialQueue queue("orvane.scope");
        // Leaving the scope right after this loop gives the destructor a backlog, and all 100
        // pieces must have run by the time it returns.
        for (int i = 0; i < 100; ++i) queue.async([&ran, captured] { ++ran; });
    }
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(captured.use_count(), 1);
}

TEST(SerialQueueTest, QuittingClosesTheMarkedQueuesAndWaitsOnlyAsLongAsAllowed) {
    // These names differ within the 15 bytes a Linux thread name can hold ("orvane.quit-stu" and
    // "orvane.quit-pol"), so the thread checks below can tell them apart.
    SerialQueue stuck("orvane.quit-stuck", SerialQueue::AtQuit::close);
    SerialQueue polite("orvane.quit-polite", SerialQueue::AtQuit::close);
    SerialQueue kept("orvane.quit-kept");
    { SerialQueue gone("orvane.quit-gone", SerialQueue::AtQuit::close); }  // a queue already gone is skipped

    Gate gate;
    std::atomic<int> ran{0};
    auto captured = std::make_shared<int>(0);
    stuck.async(gate.blocker());
    ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
    for (int i = 0; i < 5; ++i) stuck.async([&ran, captured] { ++ran; });
    // Long work that looks at `stopping` between its steps ends as soon as the quit asks.
    std::atomic<bool> pollingStarted{false};
    polite.async([&] {
        pollingStarted = true;
        while (!polite.stopping()) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(eventually([&] { return pollingStarted.load(); }));

    const auto start = std::chrono::steady_clock::now();
    // The limit is in seconds. The polite queue can end within it, but the gated one cannot, so
    // the overall answer is false.
    EXPECT_FALSE(SerialQueue::closeAllAtQuit(0.2)) << "the stuck piece is still running";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(captured.use_count(), 1) << "queued work is destroyed unrun";
    EXPECT_FALSE(stuck.async([&ran] { ++ran; }));
    EXPECT_FALSE(threadNamed("orvane.quit-polite")) << "an ended queue's thread is joined";
    EXPECT_TRUE(threadNamed("orvane.quit-stuck"));

    // Queues not marked for the quit go on as before.
    EXPECT_TRUE(kept.sync([&ran] { ran += 100; }));

    gate.open();
    // With the gate open the stuck piece can end, so a second call finishes what the first had to
    // leave behind.
    EXPECT_TRUE(SerialQueue::closeAllAtQuit(10));
    EXPECT_FALSE(threadNamed("orvane.quit-stuck"));
    EXPECT_EQ(ran, 100) << "nothing queued on a closed queue ever ran";
}

TEST(TimerSourceTest, RepeatsOnItsOwnThreadUntilCancelled) {
    std::atomic<int> fires{0};
    std::string name;
    TimerSource timer("orvane.watchdog", [&] {
        // Only the first firing writes the name, before it raises the count. The test reads it
        // after the cancel, when the handler is no longer running.
        if (fires == 0) name = currentThreadName();
        ++fires;
    });
    EXPECT_TRUE(timer.start(0.001, 0.002));
    // A timer starts once: a second start is refused while it runs, and so is one after the
    // cancel.
    EXPECT_FALSE(timer.start(0.001, 0.002));
    ASSERT_TRUE(eventually([&] { return fires >= 5; }));
    timer.cancel();
    const int afterCancel = fires;
    // 30 ms is 15 intervals of 2 ms, long enough for a timer that was still alive to show itself.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fires, afterCancel);
    EXPECT_EQ(name, "orvane.watchdog");
    EXPECT_TRUE(timer.isCancelled());
    EXPECT_FALSE(timer.start(0, 0.01));
}

TEST(TimerSourceTest, WithoutAPositiveIntervalFiresOnce) {
    // Zero, negative, infinite and not-a-number intervals are all treated as "no repeat" and not
    // as errors.
    for (double interval : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        std::atomic<int> fires{0};
        // Declared after `fires`, so the timer is destroyed first and its handler cannot outlive
        // the counter.
        TimerSource timer("orvane.once", [&] { ++fires; });
        timer.start(0, interval);
        ASSERT_TRUE(eventually([&] { return fires == 1; })) << interval;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(fires, 1) << interval;
    }
}

TEST(TimerSourceTest, FiresOnItsQueueAndCanCancelItselfFromTheHandler) {
    SerialQueue queue("orvane.test-pattern");
    std::atomic<int> fires{0};
    std::atomic<bool> offQueue{false};
    // Declared before it is filled because the handler captures this pointer by reference. The
    // timer is started only after the assignment, so the handler does not meet an empty pointer.
    std::unique_ptr<TimerSource> timer;
    timer = std::make_unique<TimerSource>(queue, [&] {
        if (!queue.isCurrent()) offQueue = true;
        // Cancelling from inside the handler must not wait for that same handler, or the queue
        // would block on itself.
        if (++fires == 3) timer->cancel();
    });
    timer->start(0, 0.001);
    ASSERT_TRUE(eventually([&] { return timer->isCancelled(); }));
    std::this_thread::sleep_for(20ms);
    // An empty sync passes through the queue, so a firing that was already queued has finished
    // before the count is read.
    queue.sync([] {});
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(offQueue);
}

TEST(TimerSourceTest, CancelWaitsForARunningHandler) {
    std::atomic<bool> inHandler{false};
    std::atomic<bool> handlerDone{false};
    TimerSource timer("orvane.slow", [&] {
        inHandler = true;
        std::this_thread::sleep_for(30ms);
        handlerDone = true;
    });
    // The 10 second interval leaves room for just one firing during the test, so the handler seen
    // below is the one the cancel waits for.
    timer.start(0, 10);
    ASSERT_TRUE(eventually([&] { return inHandler.load(); }));
    timer.cancel();
    EXPECT_TRUE(handlerDone);
}

TEST(WaitGroupTest, TimesOutWhileWorkIsOutstandingAndWakesWhenItLeaves) {
    WaitGroup group;
    EXPECT_TRUE(group.wait(0));  // nothing entered
    EXPECT_FALSE(group.leave()) << "a leave without an enter is refused";

    group.enter();
    group.enter();
    EXPECT_FALSE(group.wait(0.02));
    // A timeout that is not a number, or is negative, reports the work as outstanding; it does not
    // wait for ever or claim success.
    EXPECT_FALSE(group.wait(std::nan("")));
    EXPECT_FALSE(group.wait(-1));

    // Declared after the group, so the queue is destroyed first and its work cannot touch a group
    // that is gone.
    SerialQueue queue("orvane.group");
    queue.async([&] { group.leave(); });
    queue.async([&] {
        std::this_thread::sleep_for(10ms);
        group.leave();
    });
    EXPECT_TRUE(group.wait(5.0));
    // The count is already back to zero, so even an endless timeout returns at once.
    EXPECT_TRUE(group.wait(std::numeric_limits<double>::infinity()));
}

TEST(MainQueueTest, QtQueueRunsPostedWorkOnTheEventLoopThreadInOrder) {
    // Without an application object there is no loop to take the work.
    if (!QCoreApplication::instance()) {
        EXPECT_FALSE(QtMainQueue().async([] {}));
    }

    // QCoreApplication keeps references to argc and argv, so they are declared before it and
    // outlive it.
    int argc = 1;
    char arg0[] = "orvane_platform_tests";
    char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    // Qt allows one application object per process, so one that already exists is reused.
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, argv);

    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;  // touched only on the main thread
    std::atomic<bool> offMain{false};
    bool delayedRan = false;

    std::thread poster([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(MainQueue::post([&, i] {
                if (std::this_thread::get_id() != mainThread || !MainQueue::isMainThread()) offMain = true;
                order.push_back(i);
            }));
        }
        // Queued last and due 10 ms later, so the 100 ordinary pieces come first and this one ends
        // the loop.
        EXPECT_TRUE(MainQueue::postAfter(0.01, [&] {
            delayedRan = true;
            QCoreApplication::quit();
        }));
    });
    // A fallback: if the delayed piece never came, the loop would still end after 5 seconds and
    // the checks below would fail instead of hanging.
    QTimer::singleShot(5000, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    poster.join();
    QCoreApplication::exec();

    EXPECT_TRUE(delayedRan);
    EXPECT_FALSE(offMain);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

// A backlog of ordinary work does not hold up what a person asked for: urgent work from
// another thread runs ahead of everything still queued.
TEST(MainQueueTest, QtQueueRunsUrgentWorkAheadOfTheBacklog) {
    int argc = 1;
    char arg0[] = "orvane_platform_tests";
    char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, argv);

    std::vector<std::string> order;  // touched only on the main thread
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(MainQueue::post([&] { order.push_back("ordinary"); }));
        EXPECT_TRUE(MainQueue::postUrgent([&] {
            EXPECT_TRUE(MainQueue::isMainThread());
            order.push_back("urgent");
        }));
        // Ordinary work goes in order, so a quit posted last lets the 50 pieces ahead of it run
        // before the loop ends.
        EXPECT_TRUE(MainQueue::post([&] { QCoreApplication::quit(); }));
    });
    // Joined before the loop starts, so the whole backlog and the urgent piece are waiting
    // together and their order does not depend on timing.
    poster.join();
    QTimer::singleShot(5000, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    // 50 ordinary entries and one urgent.
    ASSERT_EQ(order.size(), 51u);
    EXPECT_EQ(order.front(), "urgent");
}

TEST(MainQueueTest, FakeRunsPostedWorkWhenDrainedAndDelayedWorkWhenDue) {
    FakeClock clock(100.0);
    FakeMainQueue fake(clock);
    // Replaces the process-wide queue, so the static post calls below reach the fake; the previous
    // one is put back at the end.
    MainQueue* previous = MainQueue::setShared(&fake);

    std::vector<std::string> order;
    std::thread poster([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::post([&] {
            EXPECT_TRUE(MainQueue::isMainThread());
            order.push_back("a");
            MainQueue::post([&] { order.push_back("posted while draining"); });
        });
        // Posted out of due order on purpose: with the clock at 100.0 this is due at 100.5 and the
        // next at 100.2.
        MainQueue::postAfter(0.5, [&] { order.push_back("late"); });
        MainQueue::postAfter(0.2, [&] { order.push_back("early"); });
        MainQueue::post([&] { order.push_back("b"); });
    });
    poster.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the drain";

    // Counts "a", "b" and the piece that "a" posts during the drain, which goes behind "b". The
    // two delayed pieces stay pending.
    EXPECT_EQ(fake.drain(), 3);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "posted while draining"}));
    EXPECT_EQ(fake.pending(), 2u);

    // Moves the clock to 100.6, past both due times. They run by due time and not by posting
    // order, so "early" takes index 3 and "late" comes last.
    clock.advance(0.6);
    EXPECT_EQ(fake.drain(), 2);
    EXPECT_EQ(order.back(), "late");
    EXPECT_EQ(order[3], "early");

    EXPECT_EQ(MainQueue::setShared(previous), &fake);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A program pinned to some processors (taskset, a container's share) counts only those: the
// take's encoders are sized by it, and more of them than cores only take turns.
TEST(UsableCoresTest, FollowTheProcessorsTheProgramMayRunOn) {
    cpu_set_t all;
    // A pid of 0 means the calling thread, both here and when the mask is set below.
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const int allowed = CPU_COUNT(&all);
    EXPECT_EQ(usableCores(), allowed);
    if (allowed < 2) GTEST_SKIP() << "one processor only";
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest processor in the current mask, since processor 0 may not be allowed: from
    // {2, 3} it picks 2.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableCores(), 1);
    // Puts the first mask back so that later tests in this process are not held to one processor.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace orvane
