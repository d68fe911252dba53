// The windows a user opens from the bar's settings menu, in the running program on a private X
// screen with openbox or none: each closes with Escape and with Control+W, and without a window
// manager also with a close control of its own.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::window_close_run {
namespace {

using testing::poll;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kUp = 0xff52;
constexpr std::uint32_t kW = 0x77;

class WindowCloseRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    WindowCloseRun() : RunningProgramUnderWindowManagerTest(kWidth, kHeight) {}

    void SetUp() override {
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        RunningProgramUnderWindowManagerTest::SetUp();
    }
    void TearDown() override {
        RunningProgramUnderWindowManagerTest::TearDown();
        session_.reset();
    }

    static std::set<std::string> viewable() { return testing::viewableProgramWindows(); }
    static std::optional<testing::XWindow> windowOf(const std::string& id) {
        for (const testing::XWindow& w : testing::windowTree())
            if (w.id == id) return w;
        return std::nullopt;
    }

    // The program's viewable window that is not among `known`, when there is one.
    static std::optional<std::string> newWindow(const std::set<std::string>& known) {
        for (const std::string& id : viewable())
            if (!known.count(id)) return id;
        return std::nullopt;
    }

    // Opens the row `ups` rows up from the end of the bar's settings menu, worked as a user
    // would: the bar's "Настройки" pressed through the accessibility bus, then the arrow keys.
    // The window that came up, once it stayed up for a second.
    std::optional<std::string> openFromMenu(int ups) {
        testing::AccessibilityBus bus;
        if (!bus.ok()) return std::nullopt;
        std::optional<testing::AccessibilityBus::Node> chip;
        if (!poll([&] { return (chip = bus.find("Настройки")).has_value(); }, 30)) return std::nullopt;
        const std::set<std::string> before = viewable();
        if (!bus.act(*chip, "Press")) return std::nullopt;
        // The menu is up. It takes the keyboard as it is shown, before its loop answers anything:
        // once the program has answered a question on the bus, keys reach the menu.
        std::optional<std::string> menu;
        if (!poll([&] { return (menu = newWindow(before)).has_value(); }, 30)) return std::nullopt;
        bus.name(*chip);
        EXPECT_TRUE(testing::keyboardHeldElsewhere()) << "the menu did not take the keyboard";
        std::vector<std::uint32_t> keys(static_cast<std::size_t>(ups), kUp);
        for (const std::uint32_t key : keys) testing::pressKeys({key});
        testing::pressKeys({kReturn});
        // The menu closes and the window of its row comes up; the menu itself, as tall as a
        // window, may still be up at the first look.
        std::set<std::string> known = before;
        known.insert(*menu);
        std::optional<std::string> opened;
        poll(
            [&] {
                opened = newWindow(known);
                return opened && windowOf(*opened) && windowOf(*opened)->height > 100;
            },
            30);
        testing::linger(1);
        if (opened && !viewable().count(*opened)) opened.reset();
        return opened;
    }

    std::unique_ptr<testing::AccessibleSession> session_;
};

TEST_P(WindowCloseRun, EscapeAndControlWCloseTheWindowsOfTheSettingsMenu) {
    struct Case {
        const char* window;
        int ups;
    };
    const Case cases[] = {{"О Orvane", 1}, {"Настройки…", 2}, {"Тонкая настройка…", 3}};
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(poll([] { return testing::controlBarAtHome(kWidth, kHeight).has_value(); }, 30));
    for (const Case& c : cases) {
        for (const bool escape : {true, false}) {
            const std::string named = std::string(c.window) + (escape ? ", Escape" : ", Control+W");
            const auto opened = openFromMenu(c.ups);
            ASSERT_TRUE(opened.has_value()) << named << "\n" << testing::run("xwininfo -root -tree") << out();
            testing::screenshot("window-close-" + std::to_string(c.ups) +
                                (GetParam() ? "-openbox" : "-bare"));
            ASSERT_TRUE(escape ? testing::pressKeys({kEscape})
                               : testing::pressKeys({testing::kControlL, kW}));
            EXPECT_TRUE(poll([&] { return !viewable().count(*opened); }, 10))
                << named << "\n"
                << testing::run("xwininfo -root -tree");
            // The program runs on, with its bar.
            EXPECT_TRUE(testing::controlBarAtHome(kWidth, kHeight).has_value()) << named;
        }
    }
    EXPECT_EQ(stop(), 0) << out();
}

// Without a window manager there is no frame to close the About window with: its own control,
// "Закрыть" on the accessibility bus, closes it.
TEST_P(WindowCloseRun, OnABareServerTheAboutWindowHasACloseControl) {
    if (GetParam()) GTEST_SKIP() << "the window manager's frame closes it";
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const auto opened = openFromMenu(1);
    ASSERT_TRUE(opened.has_value()) << testing::run("xwininfo -root -tree") << out();
    const auto about = windowOf(*opened);
    ASSERT_TRUE(about.has_value());
    testing::AccessibilityBus bus;
    std::optional<testing::AccessibilityBus::Node> close;
    std::optional<testing::AccessibilityBus::Extents> at;
    ASSERT_TRUE(poll(
        [&] {
            close = bus.find("Закрыть");
            if (close) at = bus.extents(*close);
            return at && at->width > 0;
        },
        30));
    EXPECT_EQ(bus.role(*close), "push button");
    // In the About window's top right corner.
    EXPECT_GE(at->x, about->x + about->width / 2);
    EXPECT_LE(at->x + at->width, about->x + about->width);
    EXPECT_GE(at->y, about->y);
    EXPECT_LE(at->y + at->height, about->y + 60);
    ASSERT_TRUE(bus.act(*close, "Press"));
    EXPECT_TRUE(poll([&] { return !viewable().count(*opened); }, 10)) << testing::run("xwininfo -root -tree");
    EXPECT_EQ(stop(), 0) << out();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowCloseRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "none";
                         });

}  // namespace
}  // namespace orvane::window_close_run
