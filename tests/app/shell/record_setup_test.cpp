#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>

#include "app/model/app_screen.h"
#include "app/recording/take_props.h"
#include "app/recording/window_map.h"
#include "app/shell/frame_loop.h"
#include "app/stage/stage_map.h"
#include "app/ui/picker/screen_picker.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace {

// The controller's take setup and stage choice on two fake displays side by side, the stage on
// the first, with the screen picker made as the launch makes it.
class RecordSetup : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        screens.screens[0].identity = "stage-display";
        side = screens.screens[0];
        side.frame = Rect(1440, 0, 1280, 800);
        side.visibleFrame = side.frame;
        side.identity = "side-display";
        side.name = "side";
        screens.screens.push_back(side);
        stage = screens.screens[0];
        controller->recordProps();
        controller->makeScreenPicker();
    }
    void TearDown() override {
        AppScreen::reset();
        LabShellFixture::TearDown();
    }

    ScreenPicker& picker() { return *controller->screenPicker(); }

    // A click on the panel of the display at `index`, as the user gives it.
    void clickPanel(std::size_t index) {
        const auto panels = picker().panels();
        ASSERT_LT(index, panels.size());
        QWidget* panel = panels[index];
        const QPoint at = panel->rect().center();
        QWidget* target = panel->childAt(at);
        if (!target) target = panel;
        const QPointF local = target->mapFrom(panel, at);
        QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    void setArea(std::optional<Rect> area, std::map<std::string, Rect> screenAreas) {
        RecordSettings s = model().recordSettings();
        s.setFrame(RecordSettings::Frame::free);
        s.area = area;
        s.screenAreas = std::move(screenAreas);
        model().setRecordSettings(s);
    }

    ScreenInfo side;
};

const Rect kStageArea(0.1, 0.1, 0.5, 0.5);
const Rect kSideArea(0.3, 0.2, 0.4, 0.6);
const Rect kEdited(0.2, 0.25, 0.3, 0.3);

// The setup gives each display its own area: the stored one on opening, the edited one kept
// when the pointer takes the setup to another display, which gets its own back.
TEST_F(RecordSetup, EachDisplayKeepsItsArea) {
    setArea(kEdited, {{"stage-display", kStageArea}, {"side-display", kSideArea}});
    controller->openRecordSetup();
    ASSERT_TRUE(picker().isOpen());
    EXPECT_TRUE(model().recordSetup());
    ASSERT_TRUE(model().recordSetupScreen().has_value());
    EXPECT_EQ(model().recordSetupScreen()->size, stage.frame.size);
    EXPECT_EQ(model().recordSettings().area, kStageArea);

    setArea(kEdited, model().recordSettings().screenAreas);
    clickPanel(1);
    EXPECT_EQ(picker().activeScreen(), side);
    EXPECT_EQ(model().recordSetupScreen()->size, side.frame.size);
    EXPECT_EQ(model().recordSettings().area, kSideArea);
    EXPECT_EQ(model().recordSettings().screenAreas.at("stage-display"), kEdited);

    emit model().onSetupCancel();
    EXPECT_FALSE(picker().isOpen());
    EXPECT_FALSE(model().recordSetup());
    EXPECT_FALSE(model().recordSetupScreen().has_value());
    EXPECT_FALSE(controller->takeCounting());
    EXPECT_EQ(model().recordSettings().screenAreas.at("side-display"), kSideArea);
}

// A display without an id neither gives nor takes an area.
TEST_F(RecordSetup, ADisplayWithoutAnIdGetsNoArea) {
    screens.screens[0].identity.reset();
    setArea(kEdited, {{"stage-display", kStageArea}});
    controller->openRecordSetup();
    EXPECT_EQ(model().recordSettings().area, kEdited);
    emit model().onSetupCancel();
    EXPECT_EQ(model().recordSettings().screenAreas.size(), 1u);
    EXPECT_EQ(model().recordSettings().screenAreas.at("stage-display"), kStageArea);
}

// The setup's start, and the record command while the setup is open, count down on the display
// the picker highlights; the setup ends with it.
TEST_F(RecordSetup, StartAndTheRecordCommandCountDownOnTheHighlightedDisplay) {
    for (const bool byCommand : {false, true}) {
        controller->openRecordSetup();
        clickPanel(1);
        if (byCommand)
            controller->barActions().toggleRecord();
        else
            emit model().onSetupStart();
        EXPECT_FALSE(picker().isOpen()) << byCommand;
        EXPECT_TRUE(controller->takeCounting()) << byCommand;
        EXPECT_FALSE(model().recordSetup()) << byCommand;
        // The pick is remembered as the stage display.
        EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "side-display") << byCommand;
        // The record command cancels the countdown.
        controller->barActions().toggleRecord();
        EXPECT_FALSE(controller->takeCounting()) << byCommand;
        defaults->remove(AppScreen::kStageDisplayKey);
        AppScreen::reset();
    }
}

// The countdown on the stage never enters the window map a take reads.
TEST_F(RecordSetup, TheWindowMapLeavesTheTakePropsOut) {
    controller->openRecordSetup();
    emit model().onSetupStart();
    ASSERT_TRUE(controller->takeCounting());
    clock.advance(0.01);
    queue.drain();
    QWidget* disc = controller->recordProps().countdown();
    ASSERT_TRUE(disc && disc->isVisible());
    // As once its fade-in has run.
    disc->setWindowOpacity(1);
    const std::size_t all = stageMapEntries(std::vector<const QWidget*>{}).size();
    WindowMap::shared().setActive(true);
    controller->frameLoop().publishMap();
    const std::size_t published = WindowMap::shared().latest().size();
    WindowMap::shared().setActive(false);
    WindowMap::shared().clear();
    EXPECT_EQ(published, stageMapEntries(controller->takePropWindows()).size());
    EXPECT_LT(published, all);
    controller->barActions().toggleRecord();
}

// The record command opens the setup when the settings ask for a screen, else counts down at once.
TEST_F(RecordSetup, TheRecordCommandAsksForTheScreenWhenTheSettingsSaySo) {
    controller->barActions().toggleRecord();
    EXPECT_TRUE(picker().isOpen());
    EXPECT_TRUE(model().recordSetup());
    EXPECT_FALSE(controller->takeCounting());
    emit model().onSetupCancel();

    RecordSettings s = model().recordSettings();
    s.asksScreen = false;
    model().setRecordSettings(s);
    controller->barActions().toggleRecord();
    EXPECT_FALSE(picker().isOpen());
    EXPECT_TRUE(controller->takeCounting());
    controller->barActions().toggleRecord();
}

// The stage choice remembers the display chosen; cancelled, it remembers nothing.
TEST_F(RecordSetup, TheStageChoiceRemembersOnlyAChoice) {
    controller->pickStageScreen();
    ASSERT_TRUE(picker().isOpen());
    EXPECT_FALSE(picker().state().setup());
    picker().finish(std::nullopt);
    EXPECT_FALSE(defaults->getString(AppScreen::kStageDisplayKey).has_value());

    controller->pickStageScreen();
    clickPanel(1);
    EXPECT_FALSE(picker().isOpen());
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "side-display");

    // Not while a take is set up: the setup keeps the picker.
    AppScreen::reset();
    controller->openRecordSetup();
    controller->pickStageScreen();
    EXPECT_TRUE(picker().state().setup());
    emit model().onSetupCancel();
}

}  // namespace
}  // namespace orvane
