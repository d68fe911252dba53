#include "app/shell/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "tests/app/model/temp_folder.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

using testing::TempFolder;

// Records exits instead of ending the test process.
struct Exits {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> statuses;

    Watchdog::Exit hook() {
        return [this](int status) {
            std::lock_guard lock(mutex);
            statuses.push_back(status);
            cv.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return statuses.size();
    }
};

struct WatchdogFixture : ::testing::Test {
    FakeClock clock{100.0};
    FakeMainQueue main{clock};
    TempFolder folder;
    std::filesystem::path file = folder.path() / "data" / "Orvane" / "watchdog-exit";
    Exits exits;
};

TEST_F(WatchdogFixture, AnsweringMainThreadIsNeverStopped) {
    {
        Watchdog dog(3.0, clock, main, file, exits.hook());
        for (int i = 0; i < 40; ++i) {
            dog.check();
            clock.advance(2.5);  // slow, but each beat runs before the next check
            main.drain();
        }
    }
    // Beats still queued after the watchdog is gone are harmless.
    Watchdog dog(3.0, clock, main, file, exits.hook());
    dog.check();
    main.drain();
    EXPECT_EQ(exits.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WatchdogFixture, StallRecordsTheFileExitsAndTheNextLaunchTellsOnce) {
    Watchdog dog(Watchdog::timeoutFor(false, false), clock, main, file, exits.hook());
    dog.check();
    main.drain();
    clock.advance(8.0);  // exactly the timeout is still tolerated
    dog.check();
    EXPECT_EQ(exits.count(), 0u);
    clock.advance(0.4);
    dog.check();
    ASSERT_EQ(exits.count(), 1u);
    EXPECT_EQ(exits.statuses[0], 1);
    EXPECT_EQ(TempFolder::read(file), "8.4");

    const auto seconds = Watchdog::takeLastExit(file);
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, 8.4);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(Watchdog::takeLastExit(file));

    EXPECT_EQ(Watchdog::lastExitNotice(*seconds),
              "В прошлый раз приложение остановилось: компьютер не отвечал 8 с. Если повторится, уменьши "
              "«Максимум окон» или выключи эффект.");
    EXPECT_EQ(Watchdog::lastExitLogLine(*seconds), "watchdog ended the previous run after 8.4s");
}

// On a busy machine the main thread may stand in the run queue for most of a long stretch of
// work; only the rest counts as a stall.
TEST_F(WatchdogFixture, WaitingForAProcessorIsNoStall) {
    double waited = 0;
    Watchdog dog(3.0, clock, main, file, exits.hook(), [&] { return waited; });
    dog.check();
    main.drain();
    clock.advance(20.0);
    waited += 17.5;  // 2.5 s of its own
    dog.check();
    EXPECT_EQ(exits.count(), 0u);
    clock.advance(1.0);  // and now 3.5 s
    dog.check();
    ASSERT_EQ(exits.count(), 1u);
    EXPECT_EQ(TempFolder::read(file), "3.5");
}

// A quit in a stress run waits for the take's movie and closes many windows: the short limit
// gives way to the ordinary one, and the main thread's own beats while it waits for a movie
// that is still being written keep it alive past that too.
TEST_F(WatchdogFixture, AQuitGetsTheOrdinaryLimitAndBeatsWhileItWaits) {
    bool quitting = false;
    Watchdog dog(
        3.0, clock, main, file, exits.hook(), [] { return 0.0; }, [&] { return quitting; });
    dog.check();
    main.drain();
    quitting = true;
    clock.advance(Watchdog::quitTimeout);
    dog.check();
    EXPECT_EQ(exits.count(), 0u);
    for (int i = 0; i < 10; ++i) {
        dog.beat();
        clock.advance(Watchdog::quitTimeout - 1);
        dog.check();
    }
    EXPECT_EQ(exits.count(), 0u);
    clock.advance(1.5);
    dog.check();
    ASSERT_EQ(exits.count(), 1u) << "a quit that stops answering still ends";
    EXPECT_EQ(TempFolder::read(file), "8.5");
}

TEST_F(WatchdogFixture, TimeoutIsShortForBenchAndStress) {
    EXPECT_EQ(Watchdog::timeoutFor(false, false), 8.0);
    EXPECT_EQ(Watchdog::timeoutFor(true, false), 3.0);
    EXPECT_EQ(Watchdog::timeoutFor(false, true), 3.0);
}

TEST_F(WatchdogFixture, RecordsThatAreNoStallAreRemovedSilently) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {" 9.4\n", 9.4},       {"12", 12.0},          {"abc", std::nullopt}, {"", std::nullopt},
        {"9,4", std::nullopt}, {"nan", std::nullopt}, {"-3", std::nullopt},  {"\xff\xfe", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto path = folder.write("record", text);
        EXPECT_EQ(Watchdog::takeLastExit(path), expected) << text;
        EXPECT_FALSE(std::filesystem::exists(path)) << text;
    }
    EXPECT_FALSE(Watchdog::takeLastExit(folder.path() / "missing"));
    // A FIFO is no record and must not hold up the launch that looks for one.
    const auto fifo = folder.path() / "fifo";
    EXPECT_FALSE(testing::waitedOnFifo(fifo, [&] { EXPECT_FALSE(Watchdog::takeLastExit(fifo)); }));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fifo)));
}

TEST_F(WatchdogFixture, UnwritableRecordStillEndsTheProcess) {
    // A plain file where the folder should be: nothing can be written under it.
    folder.write("data", "");
    Watchdog dog(3.0, clock, main, file, exits.hook());
    clock.advance(5.0);
    dog.check();
    EXPECT_EQ(exits.count(), 1u);
}

TEST_F(WatchdogFixture, TimerChecksOnItsOwnOnceStarted) {
    Watchdog dog(3.0, clock, main, file, exits.hook());
    dog.start();
    dog.start();
    clock.advance(10.0);  // the main queue is never drained: a blocked main thread
    std::unique_lock lock(exits.mutex);
    // Generous: only that the timer fires at all matters, not when.
    EXPECT_TRUE(exits.cv.wait_for(lock, std::chrono::seconds(20), [&] { return !exits.statuses.empty(); }));
}

}  // namespace
}  // namespace orvane
