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

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/key_presses.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::readAll;
using orvane::testing::waitForExit;
using Clock = std::chrono::steady_clock;

const fs::path kMixBinary = orvane::testing::orvaneBinary();

// Every effect runs at once in the mix, the collage draws its built-in pictures on its loader,
// and the quit comes while all of that is at work: early in the run, when the pictures are
// being drawn, and later. Signals and the hot key take different paths to the end.
class QuitDuringMix : public orvane::testing::ProgramOnXTest {};

TEST_F(QuitDuringMix, EveryQuitBySignalOrHotKeyEndsWithStatusZero) {

    struct Quit {
        bool hotKey;
        int afterMs;  // after the launch line
    };
    const Quit quits[] = {{false, 0}, {true, 300}, {false, 1500}, {true, 3000}, {false, 4500}};
    for (const Quit& quit : quits) {
        SCOPED_TRACE(std::string(quit.hotKey ? "hot key" : "signal") + " after " +
                     std::to_string(quit.afterMs) + " ms");
        orvane::testing::ScratchFolder scratch;
        const fs::path output = scratch.dir / "out.log";
        const pid_t pid =
            orvane::testing::spawnOrvane(scratch, {"--source", "test", "--mix", "--log"}, output);
        ASSERT_GT(pid, 0);

        // The hot key is grabbed before the launch line; a loaded machine launches slowly.
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        bool launched = false;
        std::optional<int> early;
        while (!launched && !early && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            launched = readAll(output).find("launch: ready=") != std::string::npos;
            early = orvane::testing::exitStatus(pid);
        }
        if (!launched) {
            if (!early) waitForExit(pid, 0);
            FAIL() << "no launch line; output:\n" << readAll(output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(quit.afterMs));

        if (quit.hotKey) {
            ASSERT_TRUE(orvane::testing::pressKeys({orvane::testing::kControlL, orvane::testing::kAltL, 'q'}));
        } else {
            ::kill(pid, SIGTERM);
        }
        const std::optional<int> status = waitForExit(pid, 30);
        const std::string out = readAll(output);
        ASSERT_TRUE(status.has_value()) << "still running 30 s after the quit; output:\n" << out;
        EXPECT_EQ(*status, 0) << out;
        EXPECT_EQ(out.find("watchdog:"), std::string::npos) << out;
    }
}

}  // namespace
