#include "app/ui/picker/screen_picker.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <vector>

#include "app/stage/window_level.h"
#include "app/ui/picker/picker_panel.h"
#include "app/ui/picker/picker_screen.h"
#include "tests/app/ui/picker/picker_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using F = RecordSettings::Frame;
using S = RecordSettings::Sound;

QKeyEvent keyOf(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

class ScreenPickerTest : public testing::PickerDeskTest {
protected:
    void TearDown() override {
        picker.reset();
        testing::PickerDeskTest::TearDown();
    }

    // Opens the take setup on `on`, counting what comes back.
    void openSetup(const ScreenInfo& on) {
        picker->pick(
            on, "Щёлкни — записывать здесь", false, model.get(),
            [this](const ScreenInfo& s) { hovered.push_back(s); },
            [this](std::optional<ScreenInfo> s) {
                panelsAtDone = picker->panels().size();
                done.push_back(s);
            });
    }
    bool press(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return picker->key(keyOf(key, text, modifiers));
    }
    PickerScreen& viewOn(std::size_t index) {
        return static_cast<PickerPanel*>(picker->panels().at(index))->view();
    }

    std::unique_ptr<ScreenPicker> picker = std::make_unique<ScreenPicker>();
    std::vector<ScreenInfo> hovered;
    std::vector<std::optional<ScreenInfo>> done;
    std::size_t panelsAtDone = 99;
};

TEST_F(ScreenPickerTest, OpensOnePanelPerDisplayAtItsLevel) {
    pointAt(testing::rightScreen());
    openSetup(testing::leftScreen());
    ASSERT_EQ(picker->panels().size(), 2u);
    EXPECT_TRUE(picker->state().setup());
    // The setup starts on the display it was given, not the one under the pointer.
    EXPECT_EQ(picker->state().active(), "uuid-left");
    EXPECT_EQ(picker->activeScreen(), testing::leftScreen());
    for (QWidget* panel : picker->panels()) EXPECT_EQ(WindowStacking::levelOf(panel), 26);
    EXPECT_EQ(picker->panels()[0]->size(), QSize(1440, 900));
    EXPECT_EQ(picker->panels()[1]->size(), QSize(1920, 1080));
    EXPECT_NE(viewOn(0).editor(), nullptr);
    EXPECT_EQ(viewOn(1).editor(), nullptr);
    EXPECT_TRUE(hovered.empty());
}

TEST_F(ScreenPickerTest, SetupKeysChangeTheTakeOncePerKey) {
    openSetup(testing::leftScreen());
    int stores = 0;
    QObject::connect(model.get(), &AppModel::recordSettingsChanged, [&stores] { ++stores; });
    struct Case {
        int key;
        const char* text;
        F frame;
    };
    for (const Case& c :
         {Case{Qt::Key_1, "1", F::vertical}, Case{Qt::Key_2, "2", F::square},
          Case{Qt::Key_3, "3", F::portrait}, Case{Qt::Key_4, "4", F::wide}, Case{Qt::Key_5, "5", F::free}}) {
        EXPECT_TRUE(press(c.key, c.text)) << c.text;
        EXPECT_EQ(model->recordSettings().frame, c.frame) << c.text;
        EXPECT_EQ(model->recordSettings().areaFrame, c.frame) << c.text;
    }
    EXPECT_EQ(stores, 5);
    // F goes to the full screen and back to the preset in use before.
    EXPECT_TRUE(press(Qt::Key_1, "1"));
    EXPECT_TRUE(press(Qt::Key_F, "f"));
    EXPECT_EQ(model->recordSettings().frame, F::full);
    EXPECT_EQ(model->recordSettings().areaFrame, F::vertical);
    EXPECT_TRUE(press(Qt::Key_F, "f"));
    EXPECT_EQ(model->recordSettings().frame, F::vertical);

    // M and S take one part of the sound in or out, keeping the other.
    struct Sound {
        int key;
        const char* text;
        S from;
        S to;
    };
    for (const Sound& c :
         {Sound{Qt::Key_M, "m", S::both, S::system}, Sound{Qt::Key_M, "m", S::none, S::microphone},
          Sound{Qt::Key_S, "s", S::both, S::microphone}, Sound{Qt::Key_S, "s", S::system, S::none}}) {
        RecordSettings s = model->recordSettings();
        s.sound = c.from;
        model->setRecordSettings(s);
        EXPECT_TRUE(press(c.key, c.text));
        EXPECT_EQ(model->recordSettings().sound, c.to) << c.text;
    }
    // Other keys pass on and change nothing.
    const RecordSettings before = model->recordSettings();
    EXPECT_FALSE(press(Qt::Key_Q, "q"));
    EXPECT_FALSE(press(Qt::Key_6, "6"));
    EXPECT_EQ(model->recordSettings(), before);
    EXPECT_TRUE(done.empty());
}

TEST_F(ScreenPickerTest, ArrowsMoveTheAreaWithinTheDisplay) {
    RecordSettings s = model->recordSettings();
    s.setFrame(F::free);
    s.area = Rect(0.5, 0.5, 0.25, 0.25);
    model->setRecordSettings(s);
    openSetup(testing::leftScreen());
    const auto area = [this] { return model->recordSettings().region(Size{1440, 900}, 2).rect; };
    const Rect start = area();
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(area().minX(), start.minX() + 1);
    EXPECT_TRUE(press(Qt::Key_Down, {}, Qt::ShiftModifier));
    EXPECT_EQ(area().minY(), start.minY() + 10);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(area().minY(), start.minY() + 9);
    // Pushed against the right edge, the area stays on the display.
    for (int i = 0; i < 80; ++i) press(Qt::Key_Right, {}, Qt::ShiftModifier);
    EXPECT_EQ(area().maxX(), 1440);
    EXPECT_EQ(area().width(), start.width());
    EXPECT_EQ(model->recordSettings().frame, F::free);

    // With the full screen there is nothing to move: the key goes on.
    press(Qt::Key_F, "f");
    const RecordSettings full = model->recordSettings();
    EXPECT_FALSE(press(Qt::Key_Left));
    EXPECT_EQ(model->recordSettings(), full);
}

TEST_F(ScreenPickerTest, ReturnAndEscapeReportOnceAfterThePanelsAreGone) {
    openSetup(testing::leftScreen());
    EXPECT_TRUE(press(Qt::Key_Escape));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::nullopt);
    EXPECT_EQ(panelsAtDone, 0u);
    EXPECT_FALSE(picker->isOpen());
    // A closed picker takes no keys.
    EXPECT_FALSE(press(Qt::Key_Escape));
    EXPECT_EQ(done.size(), 1u);

    openSetup(testing::rightScreen());
    EXPECT_TRUE(press(Qt::Key_Enter));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], testing::rightScreen());
}

TEST_F(ScreenPickerTest, OpeningAgainReplacesTheEarlierOpeningSilently) {
    openSetup(testing::leftScreen());
    int earlier = 0;
    picker->pick(testing::leftScreen(), "", false, nullptr, {},
                 [&earlier](std::optional<ScreenInfo>) { ++earlier; });
    openSetup(testing::leftScreen());
    EXPECT_EQ(earlier, 0);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(picker->panels().size(), 2u);
    picker->close();
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(picker->panels().empty());
}

TEST_F(ScreenPickerTest, AClickInTheSetupOnlyMovesIt) {
    openSetup(testing::rightScreen());
    viewOn(0).inputs().choose();
    EXPECT_EQ(picker->state().active(), "uuid-left");
    EXPECT_FALSE(picker->state().fromLeft());
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0], testing::leftScreen());
    EXPECT_TRUE(done.empty());
    // The editor went along.
    EXPECT_NE(viewOn(0).editor(), nullptr);
    EXPECT_EQ(viewOn(1).editor(), nullptr);
    EXPECT_TRUE(press(Qt::Key_Return));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], testing::leftScreen());
}

TEST_F(ScreenPickerTest, TheStageChoiceFollowsThePointer) {
    pointAt(testing::leftScreen());
    picker->pick(
        testing::rightScreen(), "Щёлкни — эффекты будут здесь", true, nullptr,
        [this](const ScreenInfo& s) { hovered.push_back(s); },
        [this](std::optional<ScreenInfo> s) { done.push_back(s); });
    // The display under the pointer is active at once and hovered.
    EXPECT_FALSE(picker->state().setup());
    EXPECT_EQ(picker->state().active(), "uuid-left");
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0], testing::leftScreen());

    pointAt(testing::rightScreen());
    ASSERT_TRUE(testing::runEventsUntil([this] { return hovered.size() == 2; }));
    EXPECT_EQ(picker->state().active(), "uuid-right");
    EXPECT_TRUE(picker->state().fromLeft());
    pointAt(testing::leftScreen());
    ASSERT_TRUE(testing::runEventsUntil([this] { return hovered.size() == 3; }));
    EXPECT_FALSE(picker->state().fromLeft());

    // A click chooses its display at once.
    viewOn(1).inputs().choose();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], testing::rightScreen());
}

TEST_F(ScreenPickerTest, ReturnInTheStageChoiceWithoutAPointerGivesTheCurrentDisplay) {
    screens.pointerAt.reset();
    picker->pick(
        testing::rightScreen(), "", false, nullptr, [this](const ScreenInfo& s) { hovered.push_back(s); },
        [this](std::optional<ScreenInfo> s) { done.push_back(s); });
    EXPECT_EQ(picker->state().active(), std::nullopt);
    EXPECT_TRUE(hovered.empty());
    EXPECT_TRUE(press(Qt::Key_Return));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], testing::rightScreen());
}

TEST_F(ScreenPickerTest, ThePreviewShowsOneDisplayWithoutKeys) {
    picker->preview(testing::rightScreen());
    ASSERT_EQ(picker->panels().size(), 1u);
    EXPECT_EQ(picker->panels()[0]->size(), QSize(1920, 1080));
    EXPECT_EQ(picker->state().active(), "uuid-right");
    EXPECT_TRUE(viewOn(0).alive());
    EXPECT_FALSE(press(Qt::Key_Escape));
    picker->close();
    EXPECT_TRUE(picker->panels().empty());
}

}  // namespace
}  // namespace orvane
