// The era browser as the shell opens it: the bar's setup face and the era caption while it is
// open, eras shown but not stored while browsing, the choice stored; and the running program on
// a private X screen, with and without a window manager, driven by keys from outside.
#include <gtest/gtest.h>
#include <signal.h>

#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/model/desk_style.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/status_menu.h"
#include "app/ui/picker/key_panel.h"
#include "app/ui/picker/time_machine.h"
#include "lab_shell_fixture.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ID = DeskStyle::ID;

// The controller on a fake screen with a fake clock, its bar made (not shown).
class TimeMachineShell : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        DeskStyle::persists = true;
        controller->makeControlBar();
    }
    void TearDown() override {
        LabShellFixture::TearDown();
        DeskStyle::persists = true;
    }
    // Frames of 1/60 s for `seconds`.
    void run(double seconds) {
        const double end = clock.mediaTime() + seconds;
        while (clock.mediaTime() < end) {
            clock.advance(KeyPanel::kFrame);
            queue.drain();
        }
    }
    TimeMachine& browser() { return controller->timeMachine(); }
    void press(Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        browser().key(event);
    }
};

TEST_F(TimeMachineShell, BrowsingShowsErasWithoutStoringThemAndTheChoiceIsStored) {
    controller->openTimeMachine(false);
    ASSERT_TRUE(browser().isOpen());
    EXPECT_TRUE(model().eraLine());
    // The bar in its setup face floats above the black panel.
    EXPECT_EQ(WindowStacking::levelOf(controller->controlBar()->panel()), ControlBar::kSetupLevel);
    EXPECT_EQ(WindowStacking::levelOf(browser().panel()), KeyPanel::kLevel);

    // Opening again while open changes nothing.
    KeyPanel* panel = browser().panel();
    controller->openTimeMachine(true);
    EXPECT_EQ(browser().panel(), panel);
    EXPECT_FALSE(model().eraFirst());

    press(Qt::Key_Home);
    run(1);
    EXPECT_EQ(model().style(), ID::office98) << "the stage wears the browsed era";
    EXPECT_NE(controller->eraScene(), nullptr);
    EXPECT_FALSE(defaults->getString("vibe")) << "browsing stores nothing";
    EXPECT_TRUE(DeskStyle::persists);

    press(Qt::Key_Right);
    run(1);
    press(Qt::Key_Return);
    run(1);
    EXPECT_FALSE(browser().isOpen());
    EXPECT_FALSE(model().eraLine());
    EXPECT_EQ(WindowStacking::levelOf(controller->controlBar()->panel()), ControlBar::kLevel);
    EXPECT_EQ(model().style(), ID::noughties);
    EXPECT_EQ(defaults->getString("vibe"), "noughties");
}

TEST_F(TimeMachineShell, CancellingGoesBackAndStoresNothing) {
    // Styles not stored at opening (a command line's style): the choice is not stored either.
    for (const bool persists : {true, false}) {
        DeskStyle::persists = persists;
        controller->openTimeMachine(false);
        press(Qt::Key_End);
        press(Qt::Key_Left);
        run(1);
        EXPECT_EQ(model().style(), ID::glass2007);
        press(Qt::Key_Escape);
        run(1);
        EXPECT_FALSE(browser().isOpen());
        EXPECT_EQ(model().style(), ID::today);
        EXPECT_EQ(DeskStyle::persists, persists);
        EXPECT_FALSE(defaults->getString("vibe"));
    }
    DeskStyle::persists = false;
    controller->openTimeMachine(false);
    press(Qt::Key_Left);
    run(1);
    press(Qt::Key_Return);
    run(1);
    EXPECT_EQ(model().style(), ID::glass2007);
    EXPECT_FALSE(defaults->getString("vibe"));
}

TEST_F(TimeMachineShell, OpensFromTheMenusAndTheTourButNotDuringATakeSetup) {
    model().setRecordSetup(true);
    controller->openTimeMachine(false);
    EXPECT_FALSE(browser().isOpen());
    model().setRecordSetup(false);

    controller->statusMenuActions().openTimeMachine();
    ASSERT_TRUE(browser().isOpen());
    emit model().onEraCancel();
    EXPECT_FALSE(browser().isOpen());

    controller->barActions().style.openTimeMachine();
    ASSERT_TRUE(browser().isOpen());
    EXPECT_FALSE(model().eraFirst());
    emit model().onEraCancel();

    // The first-run offer, 1.5 s after the tour.
    controller->firstRunTourEnded();
    run(1.4);
    EXPECT_FALSE(browser().isOpen());
    run(0.2);
    ASSERT_TRUE(browser().isOpen());
    EXPECT_TRUE(model().eraFirst());
}

// The program on a private 1920 × 1080 X screen, with openbox or none.
class TimeMachineRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    std::optional<std::string> storedStyle() const {
        JsonFileDefaults stored(defaultsFile());
        return stored.getString("vibe");
    }

    // The eras each logged switch went to, in order.
    std::vector<std::string> switches() const {
        static const std::regex line(R"(timemachine: switch (\w+)→(\w+) dip \d+\.\d\d swap \d+\.\d\d\n)");
        const std::string log = out();
        std::vector<std::string> out;
        for (auto m = std::sregex_iterator(log.begin(), log.end(), line); m != std::sregex_iterator(); ++m)
            out.push_back((*m)[2]);
        return out;
    }
    // The black panel, shown over the whole screen.
    static bool panelShown() {
        for (const testing::XWindow& w : testing::shownWindows())
            if (w.line.find("\"Orvane era browser\"") != std::string::npos && w.x == 0 && w.y == 0 &&
                w.width == 1920 && w.height == 1080)
                return true;
        return false;
    }
    std::string shot(const std::string& name) const { return name + (GetParam() ? "-openbox" : "-bare"); }

};

// The pointer to a corner where no window of the program takes keys: they reach the browser
// only through its grab.
void pointerToCorner() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 1, 1, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

using testing::kAltL;
using testing::kControlL;
constexpr std::uint32_t kLeft = 0xff51;
using testing::kEscape;
using testing::kReturn;

TEST_P(TimeMachineRun, TheTourStepsThroughTheErasAndStoresNone) {
    start({"--time-machine-tour"});
    ASSERT_TRUE(waitFor("timemachine: open at today\n")) << out();
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::poll([&] { return switches().size() >= 5; }, 120)) << out();
    // Counted with the time, before the screenshot: on a busy machine taking it lasts a step or more.
    const std::vector<std::string> logged = switches();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    testing::screenshot(shot("time-machine-tour"));
    const std::vector<std::string> line{"glass2007", "noughties", "office98",
                                        "noughties", "glass2007", "today"};
    EXPECT_TRUE(std::equal(logged.begin(), logged.begin() + 5, line.begin())) << out();
    // A step each 1.6 s at most, however slow the machine.
    EXPECT_LE(static_cast<double>(logged.size()), seconds / 1.6 + 1) << out();
    EXPECT_TRUE(panelShown());
    // The browser holds the keyboard: the quit hot key comes through it.
    ASSERT_TRUE(testing::pressKeys({kControlL, kAltL, 'q'}));
    EXPECT_EQ(testing::waitForExit(pid_, 60), 0) << out();
    pid_ = -1;
    EXPECT_NE(out().find("quit hotkey pressed\n"), std::string::npos) << out();
    EXPECT_FALSE(storedStyle()) << testing::readAll(defaultsFile());
}

TEST_P(TimeMachineRun, LeftThenReturnChoosesTheEarlierEraAndStoresIt) {
    start({"--time-machine"});
    ASSERT_TRUE(waitFor("timemachine: open at today\n")) << out();
    ASSERT_TRUE(testing::poll([] { return panelShown(); }, 30)) << testing::run("xwininfo -root -tree");
    pointerToCorner();
    ASSERT_TRUE(testing::pressKeys({kLeft}));
    ASSERT_TRUE(waitFor("timemachine: switch today→glass2007 dip ")) << out();
    // The caption above the bar names the era the stage now wears.
    testing::linger(1);
    testing::screenshot(shot("time-machine-caption"));
    ASSERT_TRUE(testing::pressKeys({kReturn}));
    ASSERT_TRUE(waitFor("timemachine: choose glass2007\n")) << out();
    EXPECT_TRUE(testing::poll([] { return !panelShown(); }, 30)) << testing::run("xwininfo -root -tree");
    ASSERT_EQ(stop(), 0) << out();
    EXPECT_EQ(storedStyle(), "glass2007") << testing::readAll(defaultsFile());
}

TEST_P(TimeMachineRun, EscapeSkipsTheFirstRunOffer) {
    start({"--time-machine-first"});
    ASSERT_TRUE(waitFor("timemachine: open at today (first launch)\n")) << out();
    ASSERT_TRUE(testing::poll([] { return panelShown(); }, 30)) << testing::run("xwininfo -root -tree");
    pointerToCorner();
    ASSERT_TRUE(testing::pressKeys({kEscape}));
    ASSERT_TRUE(waitFor("timemachine: skip → today\n")) << out();
    EXPECT_TRUE(testing::poll([] { return !panelShown(); }, 30)) << testing::run("xwininfo -root -tree");
    EXPECT_EQ(out().find("timemachine: switch"), std::string::npos) << out();
    ASSERT_EQ(stop(), 0) << out();
    EXPECT_FALSE(storedStyle());
}

INSTANTIATE_TEST_SUITE_P(WindowManager, TimeMachineRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "bare";
                         });

}  // namespace
}  // namespace orvane
