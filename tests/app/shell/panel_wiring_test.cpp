#include <gtest/gtest.h>

#include <QStyle>
#include <QWidget>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/panel_window.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace {

using panel::PanelWindow;

TEST(PanelWindowPlacement, TopLeftOfTheVisibleFrameAtMostAThousandHigh) {
    ScreenInfo tall;
    tall.visibleFrame = Rect(100, 0, 1920, 1400);
    ScreenInfo small;
    small.visibleFrame = Rect(0, 25, 1280, 775);
    struct Case {
        std::optional<ScreenInfo> screen;
        Rect frame;
    } cases[] = {
        {tall, Rect(140, 1400 - 20 - 1000, 420, 1000)},
        {small, Rect(40, 800 - 20 - 715, 420, 715)},
        // No screen for controls: a 1200 x 800 frame at the origin.
        {std::nullopt, Rect(40, 800 - 20 - 740, 420, 740)},
    };
    for (const Case& c : cases) EXPECT_EQ(PanelWindow::placement(c.screen, 420), c.frame);
}

class PanelWiring : public testing::LabShellFixture {
protected:
    void TearDown() override {
        AppScreen::reset();
        LabShellFixture::TearDown();
    }
};

TEST_F(PanelWiring, TheBarsEntryOpensOnePanelWindowAndReusesIt) {
    const ControlBarActions actions = controller->barActions();
    ASSERT_TRUE(actions.openFineTuning);
    EXPECT_EQ(controller->panelWindow(), nullptr);
    actions.openFineTuning();
    PanelWindow* first = controller->panelWindow();
    ASSERT_NE(first, nullptr);
    QWidget* w = first->window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QString("Тонкая настройка (старая панель)"));
    EXPECT_EQ(WindowStacking::levelOf(w), PanelWindow::kLevel);
    // 900 points of visible frame: 840 high, 20 below its top and 40 right of its left edge; the
    // form keeps its 420 points beside the scroll bar.
    const int scrollBar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(w->size(), QSize(panel::ControlPanel::kWidth + scrollBar, 840));
    EXPECT_EQ(w->pos(), QPoint(40, 20));

    // Closed and chosen again: the same window comes back where it was.
    w->move(300, 100);
    w->close();
    EXPECT_FALSE(w->isVisible());
    actions.openFineTuning();
    EXPECT_EQ(controller->panelWindow(), first);
    EXPECT_EQ(first->window(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(300, 100));
}

}  // namespace
}  // namespace orvane
