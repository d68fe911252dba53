// The main menu's keys in the running program on a private X screen, with openbox or none:
// Control+, opens the settings and Control+Q quits from whichever of the program's windows
// holds the keyboard, an open menu included.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tests/support/app_process.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::menu_keys_run {
namespace {

using testing::kControlL;
using testing::poll;

constexpr std::uint32_t kComma = 0x2c;
constexpr std::uint32_t kQ = 0x71;

class MenuKeysRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    MenuKeysRun() : RunningProgramUnderWindowManagerTest(1280, 720) {}

    // Control+Q ends the program as a quit does: with status 0.
    void quitWithKeys() {
        ASSERT_TRUE(testing::pressKeys({kControlL, kQ}));
        std::optional<int> status;
        EXPECT_TRUE(poll([&] { return (status = testing::exitStatus(pid_)).has_value(); }, 30))
            << "Control+Q did not quit\n"
            << out();
        if (!status) return;
        pid_ = -1;
        EXPECT_EQ(*status, 0) << out();
    }
};

// The style card, open under the bar, holds the keyboard: Control+, brings up the settings.
TEST_P(MenuKeysRun, ControlCommaOpensTheSettingsFromACardAndControlQQuits) {
    start({"--open-card", "style"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(testing::openCardHoldsTheKeyboard()) << "the card never took the keyboard\n" << out();
    testing::linger(0.5);
    const std::set<std::string> before = testing::viewableProgramWindows(300);
    ASSERT_TRUE(testing::pressKeys({kControlL, kComma}));
    EXPECT_TRUE(poll(
        [&] {
            for (const std::string& id : testing::viewableProgramWindows(300))
                if (!before.count(id)) return true;
            return false;
        },
        30))
        << "Control+, opened no window\n"
        << testing::run("xwininfo -root -tree") << out();
    testing::linger(1);
    quitWithKeys();
}

// The settings window, given the keyboard by the window manager: Control+Q quits from it.
TEST_P(MenuKeysRun, ControlQQuitsFromTheSettingsWindow) {
    if (!GetParam()) GTEST_SKIP() << "without a window manager no window is given the keyboard";
    start({"--settings"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(poll([] { return !testing::viewableProgramWindows(300).empty(); }, 30)) << out();
    testing::linger(1.5);
    quitWithKeys();
}

// The settings window, by its first page's title.
bool settingsShown() {
    for (const testing::XWindow& w : testing::windowTree())
        if (w.line.find("\"Общие\"") != std::string::npos && w.height >= 300) return true;
    return false;
}

// The gear menu of the bar and the tray's menu each hold the keyboard while open, and show
// Control+, beside "Настройки…": the key opens the settings from them.
TEST_P(MenuKeysRun, ControlCommaOpensTheSettingsFromTheGearAndTrayMenus) {
    const auto trayer = testing::onPath("trayer");
    if (!trayer) GTEST_SKIP() << "no trayer (Debian package trayer)";
    testing::AccessibleSession session;
    if (!session.ok()) GTEST_SKIP() << session.error();
    testing::ChildProcess tray(*trayer,
                               {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                "--SetDockType", "false"},
                               scratch_.dir / "trayer.log");
    ASSERT_TRUE(tray.ok());
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "the tray's menu" : "the gear menu");
        start({});
        ASSERT_TRUE(waitFor("launch: ready=")) << out();
        if (fromTray) {
            std::optional<testing::XWindow> item;
            ASSERT_TRUE(poll([&] { return (item = testing::trayItem()).has_value(); }, 30))
                << testing::run("xwininfo -root -tree");
            ASSERT_TRUE(testing::clickAt(item->x + item->width / 2, item->y + item->height / 2));
        } else {
            ASSERT_TRUE(testing::clickNamed("Настройки")) << out();
        }
        ASSERT_TRUE(poll(testing::keyboardHeldElsewhere, 30)) << "the menu never took the keyboard\n" << out();
        testing::linger(0.5);
        ASSERT_FALSE(settingsShown());
        ASSERT_TRUE(testing::pressKeys({kControlL, kComma}));
        EXPECT_TRUE(poll(settingsShown, 30)) << "Control+, opened no settings\n"
                                             << testing::run("xwininfo -root -tree") << out();
        EXPECT_TRUE(poll([] { return !testing::keyboardHeldElsewhere(); }, 10)) << "the menu stayed open";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, MenuKeysRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "bare";
                         });

}  // namespace
}  // namespace orvane::menu_keys_run
