// The performance display in the running program on a private X screen: where it stands, its
// hot key, and the export of its pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ui/kit/glass.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::poll;
using testing::shownWindows;
using testing::XWindow;

constexpr int kHudScreenWidth = 1280;
constexpr int kHudScreenHeight = 720;

class HUDRunTest : public testing::RunningProgramOnXTest {
protected:
    HUDRunTest() : RunningProgramOnXTest(kHudScreenWidth, kHudScreenHeight) {}

    void store(const std::string& level, const std::string& corner) {
        JsonFileDefaults defaults(defaultsFile());
        defaults.set("hudLevel", level);
        defaults.set("hudCorner", corner);
        defaults.synchronize();
    }
    std::optional<std::string> stored(const char* key) const {
        return JsonFileDefaults(defaultsFile()).getString(key);
    }
    static std::optional<XWindow> hud() {
        for (const XWindow& w : shownWindows())
            if (w.line.find("Orvane HUD") != std::string::npos) return w;
        return std::nullopt;
    }
};

// With the compact level stored, the display stands 12 points inside the top-right corner of
// the stage screen; the hot key puts it away, storing "off", and brings it back.
TEST_F(HUDRunTest, StandsInItsCornerAndFollowsTheHotKey) {
    store("compact", "topRight");
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    std::optional<XWindow> shown;
    ASSERT_TRUE(poll([&] { return (shown = hud()).has_value(); }, 30))
        << testing::run("xwininfo -root -tree");
    EXPECT_EQ(shown->width, 240);
    EXPECT_EQ(shown->x, kHudScreenWidth - 12 - 240);
    EXPECT_EQ(shown->y, 12);
    testing::screenshot("hud-compact");

    ASSERT_TRUE(testing::pressKeys({testing::kControlL, testing::kAltL, 'f'}));
    EXPECT_TRUE(poll([&] { return !hud() && stored("hudLevel") == "off"; }, 30))
        << stored("hudLevel").value_or("-");
    ASSERT_TRUE(testing::pressKeys({testing::kControlL, testing::kAltL, 'f'}));
    EXPECT_TRUE(poll([&] { return hud() && stored("hudLevel") == "compact"; }, 30));
    EXPECT_EQ(stop(), 0);
}

// The export writes the HUD at each shown level as a compositing manager shows it (translucent
// glass, a soft shadow in clear margins round it, whatever this display has), says where, ends
// with status 0 and leaves the stored level and corner as they were.
TEST_F(HUDRunTest, SnapshotsWriteEachLevelAndStoreNothing) {
    store("minimal", "bottomLeft");
    const fs::path folder = scratch_.dir / "deep" / "hud";
    start({"--snapshot-hud", folder.string()});
    const std::optional<int> status = testing::waitForExit(pid_, 180);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    EXPECT_NE(out().find("hud snapshots in " + folder.string() + "\n"), std::string::npos) << out();
    const std::pair<const char*, int> pictures[] = {{"minimal", 0}, {"compact", 240}, {"detailed", 260}};
    for (const auto& [name, width] : pictures) {
        const QImage picture((folder / (std::string(name) + ".png")).string().c_str());
        ASSERT_FALSE(picture.isNull()) << name;
        const int reach = kWindowShadowReach;
        if (width > 0) { EXPECT_EQ(picture.width(), width + 2 * reach) << name; }
        EXPECT_GT(picture.height(), 20 + 2 * reach) << name;
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << name;
        // Under the glass's bottom edge the shadow, darker than the clear corner.
        EXPECT_GT(qAlpha(picture.pixel(picture.width() / 2, picture.height() - reach + 3)), 8) << name;
        const int glass = qAlpha(picture.pixel(reach + 20, picture.height() / 2));
        EXPECT_GT(glass, 180) << name;
        EXPECT_LT(glass, 255) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "off.png"));
    EXPECT_EQ(stored("hudLevel"), "minimal");
    EXPECT_EQ(stored("hudCorner"), "bottomLeft");
}

}  // namespace
}  // namespace orvane
