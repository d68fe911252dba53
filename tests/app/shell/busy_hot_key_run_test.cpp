// A hot-key press while the main thread is as busy as it gets, in the running program on a
// private X screen: a transparent take of a stress stage, stopped with Control+Alt+R. The
// press is acted on, ahead of whatever the main thread has queued.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/app/shell/movie_probe.h"
#include "tests/support/key_presses.h"
#include "tests/app/shell/take_run_on_x.h"

namespace orvane::busy_hot_key {
namespace {

namespace fs = std::filesystem;

class BusyHotKeyRun : public testing::TakeRunOnXTest {
protected:
    BusyHotKeyRun() : TakeRunOnXTest(1280, 720) {}
};

TEST_F(BusyHotKeyRun, TheStopKeyStopsATransparentTakeOfAStressStage) {
    start({"--mode", "stress", "--count", "60", "--record", "120", "--record-stage", "alpha",
           "--record-quality", "native"});
    ASSERT_TRUE(waitFor("record: alpha full ", 120)) << out();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(testing::pressKeys({testing::kControlL, testing::kAltL, 'r'}));
    ASSERT_TRUE(waitFor("record: toggle (recording true", 30)) << "the press was lost\n" << out();
    // A timed take is the whole run: it ends once the file is finished.
    const auto status = testing::waitForExit(pid_, 120);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    std::vector<fs::path> movies;
    for (const auto& entry : fs::directory_iterator(scratch_.dir / "videos" / "Orvane"))
        movies.push_back(entry.path());
    ASSERT_EQ(movies.size(), 1u) << out();
    const auto played = testing::playMovie(movies[0]);
    ASSERT_TRUE(played.has_value()) << movies[0];
    EXPECT_GT(played->frames, 0);
    EXPECT_LT(played->seconds, 60) << "the take ran on\n" << out();
}

}  // namespace
}  // namespace orvane::busy_hot_key
