// A desktop program that replaces the root window's background 100 times a second for eight
// seconds, under the running program's layer windows on a private X screen: the program takes a
// burst in once it settles, reads the picture away from the main thread, and its title bars end
// up tinted by the background set last. The watchdog never ends the run (each change read on the
// main thread held it past its 8 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::root_background_run {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// How the light title bars on screen lean: the pixels of a light grey tinted towards blue less
// those tinted towards red.
struct Lean {
    int blue = 0;
    int red = 0;
};
Lean titleBarLean() {
    Lean lean;
    for (const std::uint32_t p : testing::pixelsIn(0, 0, kWidth, kHeight)) {
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (std::min({r, g, b}) < 150 || std::max({r, g, b}) > 250) continue;
        if (b - r >= 8 && b - g >= 8) ++lean.blue;
        if (r - b >= 8 && r - g >= 8) ++lean.red;
    }
    return lean;
}

class RootBackgroundRun : public testing::RunningProgramOnXTest {
protected:
    RootBackgroundRun() : RunningProgramOnXTest(kWidth, kHeight) {}
};

TEST_F(RootBackgroundRun, ABurstOfBackgroundsLeavesTheMainThreadFreeAndTheLastOneShows) {
    ASSERT_TRUE(testing::setRootBackgrounds({0xe02020}));
    start({"--layers"});
    ASSERT_TRUE(waitFor("mode=")) << out();
    ASSERT_TRUE(testing::poll([] { return titleBarLean().red > 200; }, 60)) << "the first background tints";

    // Red and green by turns, blue last.
    std::vector<std::uint32_t> burst;
    for (int i = 0; i < 799; ++i) burst.push_back(i % 2 ? 0xe02020 : 0x20e020);
    burst.push_back(0x2030e0);
    ASSERT_TRUE(testing::setRootBackgrounds(burst, 100));

    Lean last;
    EXPECT_TRUE(testing::poll(
        [&] {
            last = titleBarLean();
            return last.blue > 200 && last.red == 0;
        },
        60))
        << "blue " << last.blue << ", red " << last.red;
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    const auto status = stop();
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
}

}  // namespace
}  // namespace orvane::root_background_run
