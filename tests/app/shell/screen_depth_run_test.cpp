// Desktop takes of the running program on X screens of other depths than 24 bits and of 4K:
// 16- and 30-bit screens record their pictures in their true colours, and so does a 4K screen
// taken into a smaller file; an 8-bit screen of colour maps cannot be read, and its take is
// refused as it starts, with the reason in the log.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/movie_probe.h"
#include "tests/app/shell/take_run_on_x.h"
#include "tests/support/colour_patch.h"

namespace orvane::screen_depth_run {
namespace {

namespace fs = std::filesystem;

using testing::ColourPatch;

// A screen's size and depth, and the take's quality switch ("" for the default, whose file is
// 1920 × 1080).
struct Screen {
    int width, height, depth;
    std::string quality;
    std::string name;
};

class ScreenDepthTake : public testing::TakeRunOnXTest, public ::testing::WithParamInterface<Screen> {
protected:
    ScreenDepthTake() : TakeRunOnXTest(GetParam().width, GetParam().height, 1, GetParam().depth) {}
};

// An orange of unequal channels, so that colours swapped or shifted show.
constexpr std::array<std::uint16_t, 3> kOrange{0xffff, 0x8080, 0x2020};

TEST_P(ScreenDepthTake, RecordsThePictureInItsColours) {
    ColourPatch patch(kOrange);
    ASSERT_TRUE(patch.ok());
    std::vector<std::string> arguments{"--record", "4"};
    if (!GetParam().quality.empty())
        arguments.insert(arguments.end(), {"--record-quality", GetParam().quality});
    start(arguments);
    ASSERT_TRUE(waitFor("record: desktop full ", 120)) << out();
    const auto status = testing::waitForExit(pid_, 90);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    const std::vector<fs::path> found = movies();
    ASSERT_EQ(found.size(), 1u) << out();
    const auto played = testing::playMovie(found[0]);
    ASSERT_TRUE(played.has_value()) << found[0];
    EXPECT_GE(played->frames, 10) << out();
    ASSERT_TRUE(played->lastCentre.has_value());
    const std::array<int, 3> expected{255, 128, 32};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*played->lastCentre)[i], expected[i], 14) << "channel " << i;
}

// The 4K screen's grab is halved into the default 1920 × 1080 file as it is copied.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenDepthTake,
                         ::testing::Values(Screen{1280, 720, 16, "native", "16Bits"},
                                           Screen{1280, 720, 30, "native", "30Bits"},
                                           Screen{3840, 2160, 24, "", "4KInto1080p"}),
                         [](const auto& info) { return info.param.name; });

class ColourMapScreenTake : public testing::TakeRunOnXTest {
protected:
    ColourMapScreenTake() : TakeRunOnXTest(1280, 720, 1, 8) {}
};

TEST_F(ColourMapScreenTake, IsRefusedAtItsStartWithTheReason) {
    start({"--record", "30", "--record-quality", "native"});
    const auto status = testing::waitForExit(pid_, 120);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 1) << out();
    const std::string reason = "Экран не записать: глубина цвета 8 бит с палитрой не поддерживается";
    EXPECT_NE(out().find("record: start failed: " + reason), std::string::npos) << out();
    EXPECT_NE(out().find("record error: " + reason), std::string::npos) << out();
    EXPECT_EQ(out().find("record: desktop full "), std::string::npos) << out();
    EXPECT_TRUE(movies().empty()) << out();
}

}  // namespace
}  // namespace orvane::screen_depth_run
