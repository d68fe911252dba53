/*
 * Drives the control bar through the two sets of callbacks the app controller hands out, one for
 * the status menu and one for the bar itself, then reads the results back from the bar, its panel
 * and the defaults. SetUp adds a second screen before the bar is made, so a test can remember a
 * place on it or move the stage there.
 */
#include <gtest/gtest.h>

#include "app/model/app_screen.h"
#include "app/recording/take.h"
#include "app/stage/window_level.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/status_menu.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/status_menu_actions.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace {

class ControlBarWiring : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        AppScreen::reset();
        side.frame = Rect(1440, 0, 1280, 800);
        side.visibleFrame = side.frame;
        side.identity = "side-display";
        side.name = "side";
        screens.screens.push_back(side);
        controller->makeControlBar();
        bar = controller->controlBar();
    }
    void TearDown() override {
        // The flag is static, so a value left behind by the first test would reach whatever runs
        // next in the process.
        Take::hidesChrome = false;
        AppScreen::reset();
        LabShellFixture::TearDown();
    }

    ScreenInfo side;
    // Borrowed from the controller, and null until SetUp has made the bar.
    ControlBar* bar = nullptr;
};

TEST_F(ControlBarWiring, TheStatusMenuShowsHidesAndResetsTheBar) {
    ASSERT_NE(bar, nullptr);
    StatusMenuActions menu = controller->statusMenuActions();
    EXPECT_FALSE(menu.isBarVisible());
    menu.setBarVisible(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(menu.isBarVisible());
    menu.setBarVisible(false);
    // Without a tray host nothing could bring a hidden bar back, so it stays.
    EXPECT_EQ(bar->isVisible(), !trayHostRuns());
    // The next check needs a hidden bar to start from; one left up here would fail it whatever the
    // menu did.
    if (bar->isVisible()) WindowStacking::hideWindow(bar->panel());

    // A take that hides the chrome keeps it off the screen.
    Take::hidesChrome = true;
    menu.setBarVisible(true);
    EXPECT_FALSE(bar->isVisible());
    Take::hidesChrome = false;

    // Back home on the stage screen, the remembered place forgotten.
    menu.setBarVisible(true);
    // Written straight into the defaults, so that the reset has a remembered place, 10, 10 on the
    // side screen, to forget.
    const std::string saved = *BarPlace{"side-display", 10, 10}.encode();
    defaults->set(ControlBar::kPlaceKey, DefaultsValue(DefaultsValue::Bytes(saved.begin(), saved.end())));
    menu.resetBarPlace();
    EXPECT_FALSE(defaults->getData(ControlBar::kPlaceKey));
    EXPECT_EQ(bar->panelFrame().origin, barHome(stage.visibleFrame, bar->panel()->width()));
}

TEST_F(ControlBarWiring, ChoosingTheStageScreenTakesTheBarAlong) {
    bar->show();
    const ControlBarActions actions = controller->barActions();
    actions.chooseStageScreen(side);
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "side-display");
    const auto place = bar->savedPlace();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->display, AppScreen::id(side));

    // Every field the bar may call is there; the windows of later parts are missing on purpose.
    EXPECT_TRUE(actions.isPaused && actions.setPaused && actions.openSettings && actions.closed &&
                actions.hudChanged && actions.isSoundPanelVisible && actions.toggleSoundPanel &&
                actions.toggleRecord && actions.openRecordings && actions.chooseRecordingsFolder &&
                actions.chooseBackgroundColor && actions.followBar && actions.isRecording &&
                actions.chooseBackgroundImage && actions.showAbout && actions.style.choose &&
                actions.style.setWallpaper && actions.style.addWallpapers && actions.style.chooseWallpapers &&
                actions.style.removeWallpaper && actions.style.chooseIcons && actions.style.resetIcons);
    // Called, not just tested for being set: nothing has been recorded, so the answer is false.
    EXPECT_FALSE(actions.isRecording());
}

}  // namespace
}  // namespace orvane
