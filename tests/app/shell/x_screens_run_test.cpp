// The running program on a display of two separate X screens, both starting at 0,0: the take
// setup opens a panel on each screen, a click on the second moves the setup there, and a desktop
// take chosen there records the second screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/movie_probe.h"
#include "tests/app/shell/take_run_on_x.h"
#include "tests/support/colour_patch.h"
#include "tests/support/key_presses.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The mapped picker panels among each X screen's top-level windows, screen by screen.
std::vector<int> pickerPanelsByScreen() {
    std::vector<int> out;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem; xcb_screen_next(&roots)) {
        int panels = 0;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, roots.data->root), nullptr);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            auto* name = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                nullptr);
            const std::string title =
                name ? std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                   static_cast<std::size_t>(xcb_get_property_value_length(name)))
                     : std::string();
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && title == "Orvane picker")
                ++panels;
            std::free(attributes);
            std::free(name);
        }
        std::free(tree);
        out.push_back(panels);
    }
    xcb_disconnect(c);
    return out;
}

class TwoXScreensRun : public testing::TakeRunOnXTest {
protected:
    TwoXScreensRun() : TakeRunOnXTest(kWidth, kHeight, 2) {}
};

// One panel on each X screen; the second screen's panel is a display of its own, so a click
// there moves the setup to it, and Escape leaves the setup.
TEST_F(TwoXScreensRun, TakeSetupOpensAPanelOnEachScreen) {
    start({"--open-setup"});
    ASSERT_TRUE(waitFor("record setup: open on Экран 1\n")) << out();
    std::vector<int> panels;
    EXPECT_TRUE(testing::poll(
        [&] {
            panels = pickerPanelsByScreen();
            return panels == std::vector<int>{1, 1};
        },
        30))
        << "panels on the screens: " << ::testing::PrintToString(panels);
    ASSERT_TRUE(testing::clickAt(kWidth / 2, kHeight / 2, 1));
    EXPECT_TRUE(waitFor("record setup: moved to Экран 2\n", 30)) << out();
    ASSERT_TRUE(testing::pressKeys({testing::kEscape}));
    EXPECT_TRUE(waitFor("record setup: cancelled\n", 30)) << out();
    EXPECT_TRUE(testing::poll([] { return pickerPanelsByScreen() == std::vector<int>{0, 0}; }, 30));
}

// The setup moved to the second screen and started there with Return: the file shows that
// screen's picture, not the first one's.
TEST_F(TwoXScreensRun, ADesktopTakeRecordsTheChosenScreen) {
    start({"--open-setup", "--record-stage", "desktop"});
    ASSERT_TRUE(waitFor("record setup: open on Экран 1\n")) << out();
    ASSERT_TRUE(testing::poll([] { return pickerPanelsByScreen() == std::vector<int>{1, 1}; }, 30));
    ASSERT_TRUE(testing::clickAt(kWidth / 2, kHeight / 2, 1));
    ASSERT_TRUE(waitFor("record setup: moved to Экран 2\n", 30)) << out();
    // Put up only now, so that the click above reached the panel.
    // Green of unequal channels, far from the first screen's desktop, in the middle of the second.
    testing::ColourPatch patch({0x2020, 0xe0e0, 0x4040}, 1, 200, 200);
    ASSERT_TRUE(patch.ok());
    testing::poll(testing::keyboardHeldElsewhere, 10);
    testing::linger(1);
    ASSERT_TRUE(testing::pressKeys({testing::kReturn}));
    ASSERT_TRUE(waitFor("record: starting desktop", 60)) << out();
    testing::linger(3);
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const auto status = testing::waitForExit(pid_, 90);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    const std::vector<std::filesystem::path> found = movies();
    ASSERT_EQ(found.size(), 1u) << out();
    const auto played = testing::playMovie(found[0]);
    ASSERT_TRUE(played.has_value()) << found[0];
    ASSERT_TRUE(played->lastCentre.has_value()) << out();
    const std::array<int, 3> expected{0x20, 0xe0, 0x40};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*played->lastCentre)[i], expected[i], 14) << "channel " << i << "\n" << out();
}

}  // namespace
}  // namespace orvane
