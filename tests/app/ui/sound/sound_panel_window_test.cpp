/*
 * Drives SoundPanelWindow through show, hide and a user's close without a real screen. The panel
 * widget is created on the first show and reused afterwards, and the refresh timer runs while the
 * panel is shown. Visibility is stored in the defaults before onVisibilityChange is called.
 */
#include "app/ui/sound/sound_panel_window.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "app/sound/sound_listener.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

// googletest builds the members before it calls SetUp, so window is constructed before this
// fixture asks for the application; its constructor must therefore not create a widget. listener
// and defaults come first because window is initialised from them.
struct PanelFixture : ::testing::Test {
    void SetUp() override { testing::widgetApplication(); }

    SoundListener listener;
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    SoundPanelWindow window{listener, defaults};
    std::vector<std::string> calls;

    // The visibility entry logs what the defaults hold at the moment of the callback, not what the
    // window reports, so a callback fired before the store would log the old value. On a key never
    // stored, value() would throw.
    void watch() {
        window.onClose = [this] { calls.push_back("close"); };
        window.onVisibilityChange = [this] {
            calls.push_back(std::string("visibility ") +
                            (defaults->getBool(SoundPanelWindow::kVisibleKey).value() ? "true" : "false"));
        };
    }
};

TEST_F(PanelFixture, hideBeforeShowMakesNoPanel) {
    watch();
    window.hide();
    EXPECT_EQ(window.panel(), nullptr);
    EXPECT_EQ(defaults->getBool(SoundPanelWindow::kVisibleKey), false);
    EXPECT_EQ(calls, std::vector<std::string>{"visibility false"});
}

TEST_F(PanelFixture, showTwiceKeepsOneTimerAndOnePanel) {
    watch();
    window.show();
    QWidget* first = window.panel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Звук");
    EXPECT_TRUE(window.visible());
    EXPECT_TRUE(window.refreshing());
    window.show();
    EXPECT_EQ(window.panel(), first);
    EXPECT_EQ(calls, (std::vector<std::string>{"visibility true", "visibility true"}));
    window.hide();
    EXPECT_FALSE(window.visible());
    EXPECT_FALSE(window.refreshing());
    EXPECT_EQ(defaults->getBool(SoundPanelWindow::kVisibleKey), false);
}

TEST_F(PanelFixture, userCloseStoresFalseBeforeTellingAndReusesThePanel) {
    watch();
    window.show();
    QWidget* panel = window.panel();
    calls.clear();
    // Closing by hand reports in two steps: onClose runs within close(), while the visibility
    // change arrives only once events are processed.
    panel->close();
    EXPECT_FALSE(window.refreshing());
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    ASSERT_TRUE(testing::runEventsUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1], "visibility false");
    EXPECT_FALSE(window.visible());
    window.show();
    EXPECT_EQ(window.panel(), panel);
    EXPECT_TRUE(window.visible());
}

TEST_F(PanelFixture, firstFrameSitsSixteenPointsInFromTheTopRight) {
    // The y axis points up here, so the top edge is maxY: the frame starts at x 1504 and ends at
    // 1034.
    const Rect frame = SoundPanelWindow::firstFrame(Rect(0, 0, 1920, 1050), Size{400, 900});
    EXPECT_EQ(frame.origin.x, 1920 - 400 - 16);
    EXPECT_EQ(frame.maxY(), 1050 - 16);
}

TEST_F(PanelFixture, snapshotNeedsNoPanel) {
    const QImage picture = window.snapshot();
    EXPECT_EQ(picture.width(), 400);
    EXPECT_GT(picture.height(), 600);
    EXPECT_EQ(window.panel(), nullptr);
}

}  // namespace
}  // namespace orvane
