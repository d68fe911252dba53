/*
 * Starts the program on an X screen, waits for its launch line in the output file, presses
 * Control+Alt+Q and checks that the process ends with status 0. Each loop polls the exit status,
 * and the first also reads the file to learn when the keys may be sent. One optional status runs
 * through both loops; while it is empty the process still counts as running. A run that outlasts
 * either deadline is killed and reaped before the assertion that reports it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/instance_lock.h"
#include "tests/support/app_process.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"

namespace {

namespace fs = std::filesystem;

const fs::path kQuitKeyBinary = orvane::testing::orvaneBinary();
using orvane::testing::exitStatus;
using orvane::testing::pressKeys;
using orvane::testing::ScratchFolder;

using orvane::testing::kAltL;
using orvane::testing::kControlL;
constexpr std::uint32_t kLetterQ = 'q';

// A file that cannot be opened gives an empty string, so polling before the program has written
// anything just finds no launch line.
std::string readQuitFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class QuitHotKey : public orvane::testing::ProgramOnXTest {};

TEST_F(QuitHotKey, ControlAltQEndsTheRunningProgramWithStatusZero) {
    ScratchFolder scratch;
    const fs::path output = scratch.dir / "out.log";
    const pid_t pid = orvane::testing::spawnOrvane(scratch, {"--source", "test", "--log"}, output);
    ASSERT_GT(pid, 0);

    // The hot key is grabbed before the launch line is printed. Deadlines are generous for a
    // loaded machine; the loops end as soon as the line or the exit is seen.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    bool launched = false;
    std::optional<int> status;
    while (!launched && !status && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        launched = readQuitFile(output).find("launch: ready=") != std::string::npos;
        status = exitStatus(pid);
    }
    // An exit fails the test even if the launch line was seen, because the keys would then have no
    // process to end.
    if (!launched || status) {
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        FAIL() << "no launch line; output:\n" << readQuitFile(output);
    }

    ASSERT_TRUE(pressKeys({kControlL, kAltL, kLetterQ}));
    // A fresh deadline, so a slow launch does not eat into the time allowed for quitting.
    deadline = Clock::now() + std::chrono::seconds(30);
    while (!status && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = exitStatus(pid);
    }
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const std::string out = readQuitFile(output);
    // The kill above leaves the status empty, so a forced end still fails here.
    ASSERT_TRUE(status.has_value()) << "still running after Control+Alt+Q; output:\n" << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_NE(out.find("quit hotkey pressed\n"), std::string::npos) << out;
    // The orderly quit takes the single-instance lock's file with it.
    const fs::path lock = orvane::InstanceLock::folder(std::nullopt, ::getuid()) /
                          orvane::InstanceLock::fileName(server_->display());
    EXPECT_FALSE(fs::exists(lock)) << lock;
}

}  // namespace
