/*
 * Runs several copies of the program on one X display to check that a second lasting run is
 * refused, that a run which ends on its own is let in beside the first, and that a killed run does
 * not block the next. Each copy has its own scratch folder and output file; what they share is the
 * display, which also names the lock file. The steps build on each other: the first must be up
 * before the second starts, and dead before the third.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/paths/instance_lock.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::readAll;
using orvane::testing::waitForExit;
using Clock = std::chrono::steady_clock;

const fs::path kSecondInstanceBinary = orvane::testing::orvaneBinary();

// A run of the program that stays until it is quit, with its own settings.
struct Launched {
    // Declared before the output path, which is built from its folder as the members are
    // initialised in order.
    orvane::testing::ScratchFolder scratch;
    fs::path output = scratch.dir / "out.log";
    pid_t pid = -1;

    // Starting does not wait for the launch, and ending the process is left to the test.
    explicit Launched(std::vector<std::string> arguments) {
        pid = orvane::testing::spawnOrvane(scratch, std::move(arguments), output);
    }
    // True once the launch has finished (the hot keys are grabbed by then).
    bool launched() {
        // False means either that the process ended or that 90 seconds passed; asking for the exit
        // status each turn keeps a failed start from using up the whole time.
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        while (Clock::now() < deadline && !orvane::testing::exitStatus(pid)) {
            if (readAll(output).find("launch: ready=") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string out() const { return readAll(output); }
};

class SecondInstance : public orvane::testing::ProgramOnXTest {};

TEST_F(SecondInstance, ASecondLaunchOnTheDisplaySaysSoAndAKilledOnesLockDoesNotBlock) {

    Launched first({"--source", "test", "--log"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(first.launched()) << first.out();

    Launched second({"--source", "test", "--log"});
    ASSERT_GT(second.pid, 0);
    const auto refused = waitForExit(second.pid, 60);
    ASSERT_TRUE(refused.has_value()) << second.out() << "\nthe first:\n"
                                     << first.out() << "\nfirst ended: "
                                     << orvane::testing::exitStatus(first.pid).value_or(-1);
    EXPECT_EQ(*refused, 1) << second.out();
    // The sentence for the user and the log line must both name the first process.
    const std::string pid = std::to_string(first.pid);
    EXPECT_NE(second.out().find("Orvane уже запущен на этом экране (процесс " + pid + ").\n"),
              std::string::npos)
        << second.out();
    EXPECT_NE(
        second.out().find("instance: already running on display " + server_->display() + " as process " + pid),
        std::string::npos)
        << second.out();
    EXPECT_EQ(second.out().find("launch:"), std::string::npos) << "nothing of the launch ran";

    // A developer run that ends on its own may run beside it.
    Launched sheet({"--icon-sheet", (first.scratch.dir / "sheet").string(), "--log"});
    const auto sheetStatus = waitForExit(sheet.pid, 90);
    ASSERT_TRUE(sheetStatus.has_value()) << sheet.out();
    EXPECT_EQ(*sheetStatus, 0) << sheet.out();

    // Killed, the first leaves its lock file naming it; the next launch takes over.
    ::kill(first.pid, SIGKILL);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. Waiting for the exit
    // makes sure the process is gone before the third launch meets its lock.
    ASSERT_TRUE(waitForExit(first.pid, 30).has_value());
    Launched third({"--source", "test", "--log"});
    ASSERT_GT(third.pid, 0);
    EXPECT_TRUE(third.launched()) << third.out();
    // The variable comes as a name and value joined by "=", and the folder needs only the value:
    // "NAME=/some/dir" gives "/some/dir".
    const std::string runtime = orvane::testing::privateRuntimeVariable();
    const fs::path lock = orvane::InstanceLock::folder(runtime.substr(runtime.find('=') + 1), ::getuid()) /
                          orvane::InstanceLock::fileName(server_->display());
    // Seeing the file while the third runs gives its absence after the quit a meaning: the path is
    // the right one.
    EXPECT_TRUE(fs::exists(lock)) << lock;
    ::kill(third.pid, SIGTERM);
    const auto status = waitForExit(third.pid, 30);
    ASSERT_TRUE(status.has_value()) << third.out();
    EXPECT_EQ(*status, 0) << third.out();
    // The signal's quit says so and takes the lock's file with it.
    EXPECT_NE(third.out().find("quit: signal SIGTERM\n"), std::string::npos) << third.out();
    EXPECT_FALSE(fs::exists(lock)) << lock;
}

}  // namespace
