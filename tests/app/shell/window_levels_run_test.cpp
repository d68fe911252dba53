// The stacking levels of the running program on a private X screen, with openbox, with openbox
// and the picom compositor, and with no window manager: the control bar stays above the settings
// window and both above the stage's windows, whatever was opened or clicked last.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

using testing::poll;
using testing::XWindow;

constexpr int kLevelsScreenWidth = 1920;
constexpr int kLevelsScreenHeight = 1080;

using testing::Desk;

// Where each of the root's children stands, top first as xwininfo lists them.
struct Stack {
    std::vector<XWindow> tree;
    std::optional<int> levelOf(const XWindow& inner) const { return testing::stackPlace(tree, inner.id); }
};

class WindowLevelsRun : public testing::RunningProgramOnDeskTest {
protected:
    WindowLevelsRun() : RunningProgramOnDeskTest(kLevelsScreenWidth, kLevelsScreenHeight) {}

    // The program's top-level windows by what they are.
    static std::optional<XWindow> settingsWindow() {
        for (const XWindow& w : testing::windowTree())
            if (w.line.find("\"orvane\"") != std::string::npos && w.width >= 600 && w.height >= 400 &&
                w.width < kLevelsScreenWidth && w.line.find("\"Общие\"") != std::string::npos)
                return w;
        return std::nullopt;
    }
    static std::optional<XWindow> stageOverlay() {
        for (const XWindow& w : testing::shownWindows())
            if (w.width == kLevelsScreenWidth && w.height == kLevelsScreenHeight) return w;
        return std::nullopt;
    }

    // Bar above settings above stage, by the root's order.
    static std::string orderBroken() {
        const Stack stack{testing::windowTree()};
        const auto bar = testing::controlBarAtHome(kLevelsScreenWidth, kLevelsScreenHeight);
        const auto settings = settingsWindow();
        const auto overlay = stageOverlay();
        if (!bar || !settings) return "not shown";
        const auto b = stack.levelOf(*bar);
        const auto s = stack.levelOf(*settings);
        if (!b || !s || *b >= *s)
            return "the settings window over the bar: " + std::to_string(b.value_or(-1)) + " " +
                   std::to_string(s.value_or(-1)) + " " + bar->id + " " + settings->id;
        if (overlay) {
            const auto o = stack.levelOf(*overlay);
            if (!o || *o <= *s) return "the stage over the settings window";
        }
        return {};
    }
};

TEST_P(WindowLevelsRun, TheBarStaysAboveTheSettingsWindowAndBothAboveTheStage) {
    start({"--settings"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(poll(
        [] {
            return settingsWindow().has_value() &&
                   testing::controlBarAtHome(kLevelsScreenWidth, kLevelsScreenHeight);
        },
        60))
        << testing::run("xwininfo -root -tree");
    // Stage windows come and go meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(poll([] { return orderBroken().empty(); }, 10))
        << orderBroken() << "\n"
        << testing::run("xwininfo -root -children");

    // A click on the settings window brings it forward among its peers only.
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(testing::clickAt(settings->x + settings->width - 40, settings->y + settings->height - 20));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(poll([] { return orderBroken().empty(); }, 10))
        << orderBroken() << "\n"
        << testing::run("xwininfo -root -children");
    testing::screenshot("window-levels-" + testing::deskName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Desks, WindowLevelsRun, ::testing::Values(Desk::bare, Desk::openbox, Desk::picom),
                         [](const auto& info) { return testing::deskName(info.param); });

}  // namespace
}  // namespace orvane
