// The control bar dragged by its plate with the pointer in the running program, with no window
// manager (the program moves the bar itself): the remembered place is where the bar was left.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/base/json.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

constexpr int kDragWidth = 1920;
constexpr int kDragHeight = 1080;

// Presses the left button at `from`, moves by `dx` in steps of `step` pixels and releases.
bool dragBarBy(int x, int y, int dx, int step) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto sync = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    auto moveTo = [&](int px) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(px),
                            static_cast<int16_t>(y), 0);
        sync();
    };
    moveTo(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int direction = dx < 0 ? -1 : 1;
    for (int moved = step; moved <= std::abs(dx); moved += step) {
        moveTo(x + direction * moved);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    sync();
    xcb_disconnect(c);
    return true;
}

class ControlBarDragRun : public testing::RunningProgramOnXTest {
protected:
    ControlBarDragRun() : RunningProgramOnXTest(kDragWidth, kDragHeight) {}

    std::optional<Json> storedPlace() const {
        JsonFileDefaults stored(defaultsFile());
        const auto data = stored.getData("controlBarPlace");
        if (!data) return std::nullopt;
        auto parsed = parseJson(std::string(data->begin(), data->end()));
        if (!parsed.ok()) return std::nullopt;
        return parsed.value();
    }
};

// Dragged 300 pixels to the left by the strip of plate above its controls, the bar moves 300
// pixels and remembers its centre 300 points left of the screen's.
TEST_F(ControlBarDragRun, ABarDraggedByItsPlateRemembersWhereItWasLeft) {
    start({});
    std::optional<testing::XWindow> bar;
    ASSERT_TRUE(testing::poll(
        [&] { return (bar = testing::controlBarAtHome(kDragWidth, kDragHeight)).has_value(); }, 90))
        << out();
    testing::linger(2);
    for (const int step : {10, 60}) {
        SCOPED_TRACE(step);
        bar = testing::controlBarAtHome(kDragWidth, kDragHeight);
        ASSERT_TRUE(bar);
        // The plate's top strip, over no control, in the middle of the bar.
        ASSERT_TRUE(dragBarBy(bar->x + bar->width / 2 + 40, bar->y + 19, -300, step));
        // The settings file is written a moment after the move.
        std::optional<Json> place;
        EXPECT_TRUE(testing::poll(
            [&] {
                place = storedPlace();
                return place && place->contains("dx") && std::abs(place->at("dx").get<double>() + 300) <= 1;
            },
            10))
            << testing::readAll(defaultsFile());
        ASSERT_TRUE(place && place->contains("dx"));
        EXPECT_NEAR(place->at("dx").get<double>(), -300, 1) << testing::readAll(defaultsFile());
        std::optional<testing::XWindow> moved;
        for (const testing::XWindow& w : testing::shownWindows())
            if (w.width == bar->width && w.height == bar->height && w.y == bar->y) moved = w;
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->x, bar->x - 300);
        // Back home for the next way of driving.
        ASSERT_TRUE(dragBarBy(moved->x + moved->width / 2 + 40, moved->y + 19, 300, step));
        ASSERT_TRUE(testing::poll(
            [&] { return testing::controlBarAtHome(kDragWidth, kDragHeight).has_value(); }, 10));
    }
}

}  // namespace
}  // namespace orvane
