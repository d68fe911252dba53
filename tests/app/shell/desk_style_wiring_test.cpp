/*
 * Checks how a desk style and the launch options reach the emulated desk's skin and the record
 * settings. The first test switches styles on one model; the second builds a new controller for
 * each case, applies the launch style, and compares the settings and the log with what the case
 * expects. Both swap the static picture source of the skin scenes for one that yields no image,
 * and put the old one back at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/built_in_wallpaper.h"
#include "app/model/desk_style.h"
#include "app/model/record_settings.h"
#include "app/stage/emulated_desk.h"
#include "lab_shell_fixture.h"
#include "platform/log/log.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using DeskStyleWiring = testing::LabShellFixture;

TEST_F(DeskStyleWiring, LayerWindowsWearTheChosenErasSkin) {
    // The era scenes draw no wallpaper files.
    const SkinScene::Pictures pictures = SkinScene::pictures();
    SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) { return std::optional<QImage>(); };
    // Starts with no skin, so the glass skin below can only come from the style change.
    EmulatedDesk::shared()->setSkin(std::nullopt);
    model().setStyle(DeskStyle::ID::glass2007);
    EXPECT_EQ(EmulatedDesk::shared()->skin(), WindowSkin::glass());
    model().setStyle(DeskStyle::ID::office98);
    EXPECT_EQ(EmulatedDesk::shared()->skin(), WindowSkin::ninetyEight());
    model().setStyle(DeskStyle::ID::today);
    EXPECT_FALSE(EmulatedDesk::shared()->skin()) << "today's desk keeps the system look";
    SkinScene::pictures() = pictures;
}

// `--wallpaper` on today's desk, or with a skin or scene, makes a built-in picture the take's
// background for this run; an era's desk keeps its own; an unknown name is logged with the list.
TEST_F(DeskStyleWiring, CommandLineWallpaperBecomesTheTakesBackgroundPicture) {
    const SkinScene::Pictures pictures = SkinScene::pictures();
    SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) { return std::optional<QImage>(); };
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("orvane-wallpapers-" + std::to_string(::getpid()));
    const std::string teal = (folder / "98-teal-16x9.jpg").string();
    // Holds the whole list in order, so a built-in wallpaper added, renamed or moved has to be
    // changed here too.
    const std::string unknown =
        "unknown wallpaper 98-tea; one of: macos-dawn, macos-depth, macos-sand, macos-graphite, "
        "neutral-mist, "
        "neutral-night, 98-teal, 98-sky, 2001-hill, 2001-azure, glass2007-water, glass2007-aurora\n";
    struct Case {
        DeskStyle::ID stored;
        std::optional<std::string> skin, scene, style;
        std::string wallpaper;
        // Without a value, the case expects the background settings to stay as they were.
        std::optional<std::string> imagePath;
        std::string log;
    };
    // The stored office98 desk shows the rule: alone it keeps its own background, but with skin
    // "98", or even a scene name that matches nothing, it takes 98-teal.
    const Case cases[] = {
        {DeskStyle::ID::today, {}, {}, {}, "98-teal", teal, ""},
        {DeskStyle::ID::office98, "98", {}, {}, "98-teal", teal, ""},
        {DeskStyle::ID::office98, {}, "no-such-skin", {}, "98-teal", teal, ""},
        {DeskStyle::ID::today, {}, {}, {}, "98-tea", std::nullopt, unknown},
        {DeskStyle::ID::office98, {}, {}, {}, "98-teal", std::nullopt, ""},
        {DeskStyle::ID::today, {}, {}, "noughties", "98-teal", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        Options options;
        options.skin = c.skin;
        options.scene = c.scene;
        options.style = c.style;
        options.wallpaper = c.wallpaper;
        AppController::Environment environment;
        environment.model = testing::modelEnvironment(defaults, queue, clock);
        environment.cameras = std::make_shared<FakeCameraLayer>();
        environment.wallpaperFolder = folder;
        // The new controller is built before the assignment destroys the previous one, so the two
        // overlap briefly.
        controller = std::make_unique<AppController>(options, std::move(environment));
        controller->wireModel();
        controller->makeLabWindows(stage);
        DeskStyle::persists = false;
        model().setStyle(c.stored);
        // Set again for each case, because a case that applies a picture leaves it false and the
        // later ones expect true.
        RecordSettings::persists = true;
        // A copy, unlike the reference taken after the launch style; two references would compare
        // the settings with themselves.
        const RecordSettings before = model().recordSettings();

        Log::enable();
        ::testing::internal::CaptureStdout();
        controller->applyLaunchStyle();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string label = c.wallpaper + " " + c.skin.value_or("-") + " " + c.scene.value_or("-") +
                                  " " + std::string(toString(c.stored));
        const RecordSettings& after = model().recordSettings();
        if (c.imagePath) {
            EXPECT_EQ(after.imagePath, c.imagePath) << label;
            EXPECT_EQ(after.background, RecordSettings::Background::image) << label;
            EXPECT_FALSE(RecordSettings::persists) << label << ": the stored background stays";
            EXPECT_TRUE(fs::is_regular_file(*c.imagePath)) << label;
        } else {
            EXPECT_EQ(after.imagePath, before.imagePath) << label;
            EXPECT_EQ(after.background, before.background) << label;
            EXPECT_TRUE(RecordSettings::persists) << label;
        }
        // An empty expected log is found in any output, so the quiet cases need the separate check
        // below.
        EXPECT_NE(out.find(c.log), std::string::npos) << label << "\n" << out;
        if (c.log.empty()) {
            EXPECT_EQ(out.find("unknown wallpaper"), std::string::npos) << label << "\n" << out;
        }
    }
    RecordSettings::persists = true;
    DeskStyle::persists = true;
    SkinScene::pictures() = pictures;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace orvane
