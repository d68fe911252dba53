// The export of the first-run tour's pictures in the running program on a private X screen.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/model/look_store.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class TourExportTest : public testing::RunningProgramOnXTest {
protected:
    TourExportTest() : RunningProgramOnXTest(1920, 1080) {}

    MotionSettings storedLook() const {
        JsonFileDefaults stored(defaultsFile());
        return LookStore::load(stored);
    }
};

// How many colours a picture holds, up to `enough`.
int colours(const QImage& picture, int enough) {
    std::set<QRgb> seen;
    for (int y = 0; y < picture.height() && static_cast<int>(seen.size()) < enough; y += 3)
        for (int x = 0; x < picture.width() && static_cast<int>(seen.size()) < enough; x += 3)
            seen.insert(picture.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Every page and state of the tour is written as a picture of the tour's page, the closing line
// says where, the run ends with status 0, and the look the export puts on is not stored.
TEST_F(TourExportTest, WritesEveryPictureOfTheTourAndStoresNoLook) {
    {
        JsonFileDefaults defaults(defaultsFile());
        MotionSettings look;
        look.effects.effect = "dither";
        LookStore::save(look, defaults);
        defaults.synchronize();
    }
    const double cellSize = storedLook().effects.glyphs.cellSize;
    const fs::path folder = scratch_.dir / "deep" / "tour";
    start({"--snapshot-onboarding", folder.string()});
    const std::optional<int> status = testing::waitForExit(pid_, 180);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    EXPECT_NE(out().find("onboarding snapshots in " + folder.string() + "\n"), std::string::npos) << out();

    std::map<std::string, QImage> pictures;
    for (const char* name : {"1-welcome", "2-camera-ask", "3-camera-live", "4-look", "5-controls", "6-camera-off",
                             "7-video-drop", "7b-video-hover", "8-video-set"}) {
        const QImage picture((folder / (std::string(name) + ".png")).string().c_str());
        ASSERT_FALSE(picture.isNull()) << name;
        // The page without a window frame, one pixel a point.
        EXPECT_EQ(picture.size(), QSize(720, 560)) << name;
        EXPECT_GE(colours(picture, 50), 50) << name << " is nearly blank";
        pictures[name] = picture;
    }
    // Each step shows something of its own.
    for (const auto& [before, after] : {std::pair{"1-welcome", "2-camera-ask"}, std::pair{"2-camera-ask", "3-camera-live"},
                                        std::pair{"4-look", "5-controls"}, std::pair{"5-controls", "6-camera-off"},
                                        std::pair{"7-video-drop", "7b-video-hover"}})
        EXPECT_NE(pictures[before], pictures[after]) << before << " / " << after;

    const MotionSettings stored = storedLook();
    EXPECT_EQ(stored.effects.effect, "dither");
    EXPECT_EQ(stored.effects.glyphs.cellSize, cellSize);
}

}  // namespace
}  // namespace orvane
