// The X server going away under the running program: the program says the connection broke and
// ends with status 1, never by a signal, however busy its picture and effect threads are.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

// The test's own server is killed in each run and a new one started for the next.
class LostDisplay : public testing::RunningProgramOnXTest {
protected:
    LostDisplay() : RunningProgramOnXTest(1280, 800) {}
};

TEST_F(LostDisplay, EveryRunEndsWithStatusOneAndTheBrokenConnectionLine) {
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
        if (!server_) server_ = std::make_unique<testing::XvfbServer>(1280, 800);
        ASSERT_TRUE(server_->ok()) << server_->error();
        start(run.mix ? std::vector<std::string>{"--mix"} : std::vector<std::string>{});
        ASSERT_TRUE(waitFor("launch: ready=")) << out();
        std::this_thread::sleep_for(std::chrono::milliseconds(run.afterMs));

        server_.reset();
        const std::optional<int> status = testing::waitForExit(pid_, 60);
        pid_ = -1;
        ASSERT_TRUE(status.has_value()) << "still running 60 s after the server went; output:\n" << out();
        EXPECT_EQ(*status, 1) << out();
        // Qt's event loop or its Xlib handler, whichever meets the broken connection first.
        EXPECT_NE(out().find("The X11 connection broke"), std::string::npos) << out();
    }
}

}  // namespace
}  // namespace orvane
