#include "app/ui/bar/bar_panel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "app/recording/take.h"
#include "app/ui/control_bar_actions.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/log/log.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/app/ui/bar/bar_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using testing::runEventsUntil;

// A laptop below a dock, and a wide display to its right.

class BarPanelTest : public testing::BarDeskTest {
protected:
    // A bar 600 wide in its normal face (20 narrower a step), 500 in its setup face.
    std::unique_ptr<ControlBar> makeBar() {
        ControlBar::Actions actions;
        actions.followBar = [this](const ScreenInfo& s) { followed.push_back(s.name); };
        actions.closed = [this] { ++closed; };
        auto bar = std::make_unique<ControlBar>(*model, actions);
        bar->setInput({[this] { return buttonDownChecks-- > 0; }, [this] { return alt; }});
        bar->setContent(new QWidget, [](int step, bool setup) { return setup ? 500.0 : 600.0 - 20 * step; });
        return bar;
    }

    // Moves the panel as a user's drag would, to `origin` in model points.
    static void dragTo(ControlBar& bar, Point origin) {
        const Rect qt = AppScreen::toQt(Rect(origin, Size{648, 112}));
        bar.panel()->move(int(qt.minX()), int(qt.minY()));
    }

    std::optional<BarPlace> stored() const {
        const auto data = defaults->getData(ControlBar::kPlaceKey);
        if (!data) return std::nullopt;
        return BarPlace::decode(std::string(data->begin(), data->end()));
    }

    std::vector<std::string> followed;
    int closed = 0;
    int buttonDownChecks = 0;
    bool alt = false;
};

TEST_F(BarPanelTest, FirstLaunchGoesHomeAndADragIsBackOnTheNextLaunch) {
    ::testing::internal::CaptureStdout();
    auto bar = makeBar();
    bar->show();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->panelFrame(), Rect(720 - 324, 25 + 72 - 32, 648, 112));
    EXPECT_FALSE(stored()) << "placing the bar is not a drag";

    // Dragged to the wide display and let go after the button was still down at the first look.
    buttonDownChecks = 1;
    dragTo(*bar, {2000, 700});
    ASSERT_TRUE(runEventsUntil([&] { return stored().has_value(); }));
    EXPECT_EQ(*stored(), (BarPlace{"uuid-wide", 2000 + 324 - 2720, 700 + 32}));
    ASSERT_TRUE(runEventsUntil([&] { return !followed.empty(); }));
    EXPECT_EQ(followed, std::vector<std::string>{"Wide"});
    EXPECT_LT(buttonDownChecks, 0) << "the drop waited for the button";
    bar.reset();

    auto again = makeBar();
    again->show();
    EXPECT_EQ(again->panelFrame(), Rect(2000, 700, 648, 112));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bar: home, low in the middle of Built-in\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bar: back where it was left, on Wide at {{2000, 700}, {648, 112}}\n"),
              std::string::npos)
        << out;
}

TEST_F(BarPanelTest, OnlyPlainDropsOfTheUsersDragsCount) {
    auto bar = makeBar();
    bar->show();
    // Alt held during the drag: the bar moves alone.
    alt = true;
    dragTo(*bar, {2000, 700});
    ASSERT_TRUE(runEventsUntil([&] { return stored().has_value(); }));
    alt = false;
    runEventsUntil([] { return false; }, 1200);
    EXPECT_TRUE(followed.empty());

    // Moves while parked, while faded or while in setup are not remembered.
    defaults->remove(ControlBar::kPlaceKey);
    bar->setParked(true);
    dragTo(*bar, {2100, 700});
    bar->setParked(false);
    bar->panel()->setWindowOpacity(0.5);
    dragTo(*bar, {2200, 700});
    bar->panel()->setWindowOpacity(1);
    bar->state().setupShown = true;
    dragTo(*bar, {2300, 700});
    bar->state().setupShown = false;
    // Nor off every screen.
    dragTo(*bar, {-9000, -9000});
    runEventsUntil([] { return false; }, 600);
    EXPECT_FALSE(stored());
    EXPECT_TRUE(followed.empty());

    // With "stageFollowsBar" off the stage stays.
    defaults->set(ControlBar::kStageFollowsKey, DefaultsValue(false));
    dragTo(*bar, {2400, 700});
    runEventsUntil([] { return false; }, 1200);
    EXPECT_TRUE(stored());
    EXPECT_TRUE(followed.empty());
}

TEST_F(BarPanelTest, LegacyRectangleIsUsedButNotWrittenBack) {
    defaults->set(ControlBar::kLegacyRectKey, DefaultsValue("{{1500, 300}, {600, 48}}"));
    auto bar = makeBar();
    bar->show();
    // Centred on the rectangle's middle and set on its bottom edge, on the wide display it meets.
    EXPECT_EQ(bar->panelFrame(), Rect(1800 - 324, 300 - 32, 648, 112));
    EXPECT_FALSE(stored());

    defaults->set(ControlBar::kLegacyOriginKey, DefaultsValue("{1, 2}"));
    bar->resetPlace();
    EXPECT_FALSE(defaults->get(ControlBar::kLegacyRectKey));
    EXPECT_FALSE(defaults->get(ControlBar::kLegacyOriginKey));
    EXPECT_EQ(bar->panelFrame(), Rect(396, 65, 648, 112));
}

TEST_F(BarPanelTest, AScreenFromTheCommandLineLeavesTheSavedPlaceAlone) {
    const std::string saved = *BarPlace{"uuid-laptop", 100, 300}.encode();
    defaults->set(ControlBar::kPlaceKey, DefaultsValue(DefaultsValue::Bytes(saved.begin(), saved.end())));
    defaults->set(ControlBar::kLegacyRectKey, DefaultsValue("{{100, 300}, {600, 48}}"));
    AppScreen::setChoice("2");
    auto bar = makeBar();
    bar->show();
    EXPECT_EQ(bar->panelFrame(), Rect(2720 - 324, 72 - 32, 648, 112)) << "home on the chosen screen";
    dragTo(*bar, {2000, 500});
    runEventsUntil([] { return false; }, 300);
    bar->resetPlace();
    EXPECT_EQ(stored(), (BarPlace{"uuid-laptop", 100, 300}));
    EXPECT_FALSE(defaults->get(ControlBar::kLegacyRectKey));
}

TEST_F(BarPanelTest, TheBarFollowsTheStageKeepingItsOffsets) {
    const std::string saved = *BarPlace{"uuid-laptop", -200, 300}.encode();
    defaults->set(ControlBar::kPlaceKey, DefaultsValue(DefaultsValue::Bytes(saved.begin(), saved.end())));
    auto bar = makeBar();
    bar->show();
    bar->follow(testing::wideScreen());
    EXPECT_EQ(stored(), (BarPlace{"uuid-wide", -200, 300}));
    const Point to =
        barOrigin(BarPlace{"uuid-wide", -200, 300}, testing::wideScreen().visibleFrame, 648, 600);
    ASSERT_TRUE(runEventsUntil([&] { return bar->panelFrame().origin == to; }));
    ASSERT_TRUE(runEventsUntil([&] { return bar->panel()->windowOpacity() == 1; }));
    EXPECT_TRUE(followed.empty()) << "the controller's own move is no drop";

    // Not while it is switched off, nor onto the screen it is on.
    defaults->set(ControlBar::kStageFollowsKey, DefaultsValue(false));
    bar->follow(testing::laptopScreen());
    EXPECT_EQ(stored()->display, "uuid-wide");
}

TEST_F(BarPanelTest, TitlesAreFittedToTheScreenOrToTheDevelopersWidth) {
    auto bar = makeBar();
    bar->fit(false);
    EXPECT_EQ(bar->state().size().step, 0);  // 600 <= 0.55 x 1440
    // 0.55 x 1000 = 550: 600, 580 and 560 are too wide, 540 fits.
    bar->setScreenWidth(1000);
    bar->fit(false);
    EXPECT_EQ(bar->state().size().step, 3);
    bar->setScreenWidth(700);
    bar->fit(false);
    EXPECT_EQ(bar->state().size().step, 4);
    EXPECT_EQ(bar->panel()->width(), 2 * 260 + 48) << "the panel fits the bar at that step";
    for (double nonsense : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        bar->setScreenWidth(nonsense);
        EXPECT_FALSE(bar->screenWidth());
    }
}

// A wake puts a bar that the sleep left on no screen back where the user left it, 0.3 s later.
TEST_F(BarPanelTest, AWakeBringsTheBarBackToItsPlace) {
    const std::string saved = *BarPlace{"uuid-wide", 0, 300}.encode();
    defaults->set(ControlBar::kPlaceKey, DefaultsValue(DefaultsValue::Bytes(saved.begin(), saved.end())));
    auto bar = makeBar();
    bar->show();
    const Rect left = bar->panelFrame();
    ASSERT_EQ(left.minX(), 1440 + 1280 - 324);
    // Off every screen, as a resume with another arrangement leaves it.
    dragTo(*bar, {-9000, -9000});
    runEventsUntil([] { return false; }, 400);
    ASSERT_NE(bar->panelFrame(), left);
    emit bar->sleepWatch().woke();
    EXPECT_TRUE(runEventsUntil([&] { return bar->panelFrame() == left; }));
}

// A hidden bar fits its titles to the screen it sits on, not to the stage's.
TEST_F(BarPanelTest, AHiddenBarFitsItsTitlesToItsOwnScreen) {
    auto bar = makeBar();
    // 1000 wide, 100 narrower a step: 700 fits 0.55 x 1440, 1000 fits 0.55 x 2560.
    bar->setContent(new QWidget, [](int step, bool) { return 1000.0 - 100 * step; });
    bar->show();
    EXPECT_EQ(bar->state().size().step, 3);
    dragTo(*bar, {2000, 700});
    runEventsUntil([] { return false; }, 100);
    bar->fit(false);
    EXPECT_EQ(bar->state().size().step, 0);
    bar->close();
    bar->fit(false);
    EXPECT_EQ(bar->state().size().step, 0) << "hidden on the wide screen";
}

TEST_F(BarPanelTest, ATakeThatHidesTheChromeKeepsTheBarHidden) {
    auto bar = makeBar();
    Take::hidesChrome = true;
    bar->show();
    EXPECT_FALSE(bar->isVisible());
    Take::hidesChrome = false;
    bar->show();
    EXPECT_TRUE(bar->isVisible());
    bar->close();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace orvane
