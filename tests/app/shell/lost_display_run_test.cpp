// The X server going away under the running program: the program says the connection broke and
// ends with status 1, never by a signal, however busy its picture and effect threads are.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::readAll;

TEST(LostDisplay, EveryRunEndsWithStatusOneAndTheBrokenConnectionLine) {
    if (!fs::exists(orvane::testing::orvaneBinary()))
        GTEST_SKIP() << "build the orvane target first: " << orvane::testing::orvaneBinary();
    // It was intermittent: several runs, with the test picture alone or with every effect, the
    // server killed at once after the launch or a while later.
    struct Run {
        bool mix;
        int afterMs;
    };
    const Run runs[] = {{false, 0}, {true, 0}, {false, 1500}, {true, 700}, {true, 2500}};
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.mix ? "mix" : "test picture") + ", server killed after " +
                     std::to_string(run.afterMs) + " ms");
        auto server = std::make_unique<orvane::testing::XvfbServer>(1280, 800);
        if (!server->ok()) GTEST_SKIP() << "no Xvfb: " << server->error();
        orvane::testing::ScratchFolder scratch;
        const fs::path defaults = scratch.dir / "config" / "Orvane" / "defaults.json";
        fs::create_directories(defaults.parent_path());
        orvane::JsonFileDefaults settings(defaults);
        settings.set("onboardingDone", true);
        settings.synchronize();

        std::vector<std::string> arguments{"--source", "test", "--log"};
        if (run.mix) arguments.push_back("--mix");
        const fs::path output = scratch.dir / "out.log";
        const pid_t pid = orvane::testing::spawnOrvane(scratch, arguments, output);
        ASSERT_GT(pid, 0);
        const bool launched = orvane::testing::poll(
            [&] {
                return readAll(output).find("launch: ready=") != std::string::npos ||
                       orvane::testing::exitStatus(pid);
            },
            90);
        ASSERT_TRUE(launched && readAll(output).find("launch: ready=") != std::string::npos)
            << readAll(output);
        std::this_thread::sleep_for(std::chrono::milliseconds(run.afterMs));

        server.reset();
        const std::optional<int> status = orvane::testing::waitForExit(pid, 60);
        const std::string out = readAll(output);
        ASSERT_TRUE(status.has_value()) << "still running 60 s after the server went; output:\n" << out;
        EXPECT_EQ(*status, 1) << out;
        // Qt's event loop or its Xlib handler, whichever meets the broken connection first.
        EXPECT_NE(out.find("The X11 connection broke"), std::string::npos) << out;
    }
}

}  // namespace
