/*
 * Drives the display picker through its two modes: a take setup, opened with a model, and a stage
 * choice, opened without one. Most tests use fake displays and call the picker's key handler or a
 * view's choose callback directly, then compare the picker's state, the model and the displays
 * reported through the hover and done callbacks. The last part runs the same picker against a real
 * X server, where window positions, shapes, pixels, grabs and stacking can be checked. That part
 * is a pair of tests: one starts the server and launches this binary again, the other is the
 * scenario which that child process runs.
 */
#include "app/ui/picker/screen_picker.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <vector>

#include "app/stage/window_level.h"
#include "app/ui/kit/motion.h"
#include "app/ui/picker/picker_panel.h"
#include "app/ui/picker/picker_screen.h"
#include "platform/log/log.h"
#include "tests/app/ui/picker/picker_testing.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/key_presses.h"
#include "tests/support/offscreen_gui.h"
#include "tests/support/qt_x_server.h"
#include "tests/support/x_application.h"

namespace orvane {
namespace {

using F = RecordSettings::Frame;
using S = RecordSettings::Sound;

QKeyEvent keyOf(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// Holds one picker over the left and right fake displays and records what its callbacks report.
// Panel 0 belongs to the left display and panel 1 to the right one, and the tests index them that
// way.
class ScreenPickerTest : public testing::PickerDeskTest {
protected:
    // The picker goes first because the setup hands it a bare pointer to the model, which the base
    // class destroys in its own TearDown.
    void TearDown() override {
        picker.reset();
        testing::PickerDeskTest::TearDown();
    }

    // Opens the take setup on `on`, counting what comes back.
    void openSetup(const ScreenInfo& on) {
        // Passing the model is what makes this a take setup; the stage choice tests pass nullptr
        // in its place.
        picker->pick(
            on, "Щёлкни — записывать здесь", false, model.get(),
            [this](const ScreenInfo& s) { hovered.push_back(s); },
            [this](std::optional<ScreenInfo> s) {
                // The panels are counted inside the callback, since a count taken after it returns
                // could not tell whether they were gone before the report or only after it.
                panelsAtDone = picker->panels().size();
                done.push_back(s);
            });
    }
    bool press(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The result tells whether the picker took the key: true means it was used up, false means
        // it goes on to others.
        return picker->key(keyOf(key, text, modifiers));
    }
    PickerScreen& viewOn(std::size_t index) {
        // The cast is unchecked, so it relies on the picker putting nothing but PickerPanel
        // widgets in its list.
        return static_cast<PickerPanel*>(picker->panels().at(index))->view();
    }

    std::unique_ptr<ScreenPicker> picker = std::make_unique<ScreenPicker>();
    std::vector<ScreenInfo> hovered;
    std::vector<std::optional<ScreenInfo>> done;
    // Starts at a count that two displays cannot give, so a later 0 proves that the callback ran
    // and saw no panels.
    std::size_t panelsAtDone = 99;
};

// The pointer is put on the right display and the setup is given the left one, so the two possible
// starting displays can be told apart.
TEST_F(ScreenPickerTest, OpensOnePanelPerDisplayAtItsLevel) {
    pointAt(testing::rightScreen());
    openSetup(testing::leftScreen());
    ASSERT_EQ(picker->panels().size(), 2u);
    EXPECT_TRUE(picker->state().setup());
    // The setup starts on the display it was given, not the one under the pointer.
    EXPECT_EQ(picker->state().active(), "uuid-left");
    EXPECT_EQ(picker->activeScreen(), testing::leftScreen());
    // The X scenario below relies on this level: it shows its ground at 2, under the panels, and
    // another window at 27, just over them.
    for (QWidget* panel : picker->panels()) EXPECT_EQ(WindowStacking::levelOf(panel), 26);
    EXPECT_EQ(picker->panels()[0]->size(), QSize(1440, 900));
    EXPECT_EQ(picker->panels()[1]->size(), QSize(1920, 1080));
    EXPECT_NE(viewOn(0).editor(), nullptr);
    EXPECT_EQ(viewOn(1).editor(), nullptr);
    // Opening the setup reports no hover; in this mode the first report comes when a click moves
    // it to another display.
    EXPECT_TRUE(hovered.empty());
}

// Counts the model's change signals along with the resulting settings, so a key that stored its
// change twice would show up even though the final values were right.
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
        // A preset key sets both fields. They part only when the full screen is chosen, where
        // areaFrame keeps the preset to return to.
        EXPECT_EQ(model->recordSettings().areaFrame, c.frame) << c.text;
    }
    // Five presses, five signals. The count is checked here because the presses and direct
    // settings further down raise it again.
    EXPECT_EQ(stores, 5);
    // F goes to the full screen and back to the preset in use before.
    EXPECT_TRUE(press(Qt::Key_1, "1"));
    EXPECT_TRUE(press(Qt::Key_F, "f"));
    EXPECT_EQ(model->recordSettings().frame, F::full);
    // The loop ended on the free frame and the 1 key then chose vertical, so vertical here shows
    // that the latest preset is remembered while the frame itself is full.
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
    // Each case toggles one part: both without the microphone is system, none with it is
    // microphone, both without the system sound is microphone, and system without it is none.
    for (const Sound& c :
         {Sound{Qt::Key_M, "m", S::both, S::system}, Sound{Qt::Key_M, "m", S::none, S::microphone},
          Sound{Qt::Key_S, "s", S::both, S::microphone}, Sound{Qt::Key_S, "s", S::system, S::none}}) {
        // The starting sound is set directly for each case, so no case depends on the result of
        // the one before.
        RecordSettings s = model->recordSettings();
        s.sound = c.from;
        model->setRecordSettings(s);
        EXPECT_TRUE(press(c.key, c.text));
        EXPECT_EQ(model->recordSettings().sound, c.to) << c.text;
    }
    // Other keys pass on and change nothing.
    const RecordSettings before = model->recordSettings();
    EXPECT_FALSE(press(Qt::Key_Q, "q"));
    // 6 is the first digit past the five presets, so it checks the end of that range.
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
    // The model stores the area as fractions of the display; this turns them into points. On 1440
    // by 900 the area starts at x 720, y 450 and is 360 wide and 225 high.
    const auto area = [this] { return model->recordSettings().region(Size{1440, 900}, 2).rect; };
    const Rect start = area();
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(area().minX(), start.minX() + 1);
    EXPECT_TRUE(press(Qt::Key_Down, {}, Qt::ShiftModifier));
    // Shift makes the step 10 points instead of 1. Down raises y, so y grows downwards here,
    // unlike in the display frames, and the Up that follows brings the offset from 10 back to 9.
    EXPECT_EQ(area().minY(), start.minY() + 10);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(area().minY(), start.minY() + 9);
    // Pushed against the right edge, the area stays on the display.
    for (int i = 0; i < 80; ++i) press(Qt::Key_Right, {}, Qt::ShiftModifier);
    // After the first step the right edge is at 1081, which leaves 359 points. Eighty steps of 10
    // ask for 800, so the area must stop at 1440, and the width check shows that it stops without
    // shrinking.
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
    // The second Escape reached a closed picker, so the count stays at one: an opening reports its
    // end once.
    EXPECT_EQ(done.size(), 1u);

    openSetup(testing::rightScreen());
    // This is the keypad's Enter; other tests send Return. Both confirm the active display, and
    // the same picker object can be opened again after it has closed.
    EXPECT_TRUE(press(Qt::Key_Enter));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], testing::rightScreen());
}

// A key that reaches another window of the program (the bar, a card, before the keyboard grab
// holds) is the picker's first.
TEST_F(ScreenPickerTest, KeysAtAnotherWindowReachThePicker) {
    QWidget other;
    // Asking for the id creates the native window. The widget is never shown, so without this call
    // windowHandle() would be null.
    other.winId();
    openSetup(testing::rightScreen());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers before it returns, so the result can be checked at once, without running
    // the event loop.
    QApplication::sendEvent(other.windowHandle(), &enter);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], testing::rightScreen());
}

TEST_F(ScreenPickerTest, OpeningAgainReplacesTheEarlierOpeningSilently) {
    openSetup(testing::leftScreen());
    int earlier = 0;
    // This opening differs from its neighbours in mode and has its own counter. It replaces a
    // setup and is then replaced by one, and neither of the replaced openings may call its done
    // callback.
    picker->pick(testing::leftScreen(), "", false, nullptr, {},
                 [&earlier](std::optional<ScreenInfo>) { ++earlier; });
    openSetup(testing::leftScreen());
    EXPECT_EQ(earlier, 0);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(picker->panels().size(), 2u);
    // Closing from the program is silent too: unlike Escape, it does not report an empty choice.
    picker->close();
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(picker->panels().empty());
}

TEST_F(ScreenPickerTest, AClickInTheSetupOnlyMovesIt) {
    openSetup(testing::rightScreen());
    // Runs the callback that a click on the left view would run. In the setup it makes that
    // display active and reports a hover, while in the stage choice the same callback ends the
    // picker.
    viewOn(0).inputs().choose();
    EXPECT_EQ(picker->state().active(), "uuid-left");
    EXPECT_FALSE(picker->state().fromLeft());
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0], testing::leftScreen());
    EXPECT_TRUE(done.empty());
    // The editor went along: the one left behind fades out and takes no clicks.
    EXPECT_NE(viewOn(0).editor(), nullptr);
    // The old editor exists only until its fade ends, so either outcome is accepted here. If it is
    // still there, a time one second ahead lies past the fade and must give zero opacity.
    if (AreaEditor* old = viewOn(1).editor()) {
        EXPECT_TRUE(old->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_DOUBLE_EQ(viewOn(1).setupOpacity(motionNow() + 1), 0);
    }
    EXPECT_TRUE(press(Qt::Key_Return));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], testing::leftScreen());
}

TEST_F(ScreenPickerTest, TheStageChoiceFollowsThePointer) {
    pointAt(testing::leftScreen());
    // The display passed in is the right one while the pointer is on the left, so an active left
    // display can only come from the pointer.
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
    // pointAt only changes the fake's stored position and sends no event, so the picker has to
    // notice the move by itself while events run.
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

// With no pointer position no display becomes active, and Return falls back to the display that
// was passed to pick.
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
    picker->preview(testing::rightScreen(), false);
    ASSERT_EQ(picker->panels().size(), 1u);
    EXPECT_EQ(picker->panels()[0]->size(), QSize(1920, 1080));
    EXPECT_EQ(picker->state().active(), "uuid-right");
    EXPECT_TRUE(viewOn(0).alive());
    // A preview does not take Escape, so whoever opened it has to close it, as the next line does.
    EXPECT_FALSE(press(Qt::Key_Escape));
    picker->close();
    EXPECT_TRUE(picker->panels().empty());
}

// The picker on a private X server two displays wide, bare and under a window manager. Qt picks
// its platform once per process and the other tests of this binary run offscreen, so the
// scenario runs in a child process of this same binary.
constexpr const char* kPickerChildVariable = "ORVANE_PICKER_X_CHILD";

TEST(ScreenPickerX, OnePanelPerDisplayTakesTheKeysWithAndWithoutAWindowManager) {
    if (std::getenv(kPickerChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    // The width is that of the scenario's two displays side by side, 1440 + 1280 = 2720, and the
    // height is that of the taller one.
    testing::XvfbServer x(2720, 900);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto run = [](const char* where) {
        const auto [status, output] =
            testing::runTestChild("ScreenPickerXChild.Scenario", kPickerChildVariable);
        EXPECT_EQ(status, 0) << where << "\n" << output;
        // A run that skips its test or matches none also exits with 0, so the status alone would
        // not prove that the scenario ran.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << where << "\n" << output;
        // Without a compositing manager the veils are opaque, said once.
        const std::string said = "picker: no compositing manager";
        EXPECT_NE(output.find(said), std::string::npos) << where << "\n" << output;
        // The first and last places found are the same only if the message occurs once, although
        // the scenario opens the picker three times.
        EXPECT_EQ(output.find(said), output.rfind(said)) << where << "\n" << output;
    };
    ::unsetenv("ORVANE_PICKER_X_WM");
    // The bare run has to come before the window manager is started, as both runs use the same
    // server. The variable set for the second run only names the images that the child saves.
    run("bare");
    testing::WindowManagerProcess openbox;
    ASSERT_TRUE(openbox.ok()) << openbox.error();
    ::setenv("ORVANE_PICKER_X_WM", "openbox", 1);
    run("openbox");
    ::unsetenv("ORVANE_PICKER_X_WM");
}

using Ground = testing::ClickGround;

QRect frameOf(const testing::QtXServer& x, const QWidget& w) { return QRect(x.origin(w), w.size()); }

// Joins the window's bounding rectangles into one region. Its points count from the window's own
// corner, not from the screen's.
QRegion boundingOf(const testing::QtXServer& x, const QWidget& w) {
    QRegion out;
    for (const QRect& r : x.shape(w, XCB_SHAPE_SK_BOUNDING)) out += r;
    return out;
}

TEST(ScreenPickerXChild, Scenario) {
    if (!std::getenv(kPickerChildVariable)) GTEST_SKIP() << "started by ScreenPickerX";
    testing::xApplication();
    Log::enable();
    testing::QtXServer x;
    ASSERT_TRUE(x.ok());
    ModelConfig::install({});
    auto defaults = std::make_shared<InMemoryDefaults>();
    UserDefaults::setStandard(defaults);
    QTemporaryDir folder;
    const auto model = testing::scratchModel(folder, defaults);
    // Two displays side by side over the one X screen, their tops in line (model points, y up).
    FakeScreens screens;
    // With y up, the right display's top is at 100 + 800 = 900, level with the left one's. In X
    // coordinates, where y runs down, its panel therefore starts at y 0.
    screens.screens = {
        ScreenInfo{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 900), 1, "uuid-left", "Built-in", "A"},
        ScreenInfo{Rect(1440, 100, 1280, 800), Rect(1440, 100, 1280, 800), 1, "uuid-right", "Wide", "B"}};
    screens.layout.primary = Rect(0, 0, 1440, 900);
    screens.pointerAt = Point{300, 300};
    Screens::setShared(&screens);
    AppScreen::reset();

    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    const char* wm = std::getenv("ORVANE_PICKER_X_WM");
    const QString name = out + QStringLiteral("/screen_picker_x11_") + QString::fromUtf8(wm ? wm : "bare");

    // Lies under both panels with a known colour and counts its presses, so a test can tell where
    // a veil is open and whether a click fell through.
    Ground ground;
    ground.setGeometry(0, 0, 2720, 900);
    WindowStacking::showAtLevel(&ground, WindowLevel{2});
    const auto pixel = [](QPoint at) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    };

    ScreenPicker picker;
    std::vector<std::optional<ScreenInfo>> done;
    const auto track = [&done](std::optional<ScreenInfo> s) { done.push_back(s); };

    // The stage choice: one panel on each display, the one under the pointer active.
    picker.pick(screens.screens[1], "Щёлкни — эффекты будут здесь", true, nullptr, {}, track);
    ASSERT_EQ(picker.panels().size(), 2u);
    ASSERT_TRUE(testing::eventually(
        [&] {
            // Events have to be handled inside the wait, because this process also runs the Qt
            // windows whose placement is awaited.
            testing::settle();
            return frameOf(x, *picker.panels()[0]) == QRect(0, 0, 1440, 900) &&
                   frameOf(x, *picker.panels()[1]) == QRect(1440, 0, 1280, 800);
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(picker.state().active(), "uuid-left");
    // Being in place does not mean being fully drawn, so more events are handled before the pixels
    // are read.
    for (int i = 0; i < 40; ++i) testing::settle();
    QGuiApplication::primaryScreen()->grabWindow(0).save(name + QStringLiteral("_stage.png"));
    // The active display's veil is all but clear; the other one is dark.
    EXPECT_EQ(pixel(QPoint(700, 120)), Ground::colour());
    EXPECT_NE(pixel(QPoint(1440 + 100, 100)), Ground::colour());
    // Keys come through the grab, with or without a window manager.
    ASSERT_TRUE(testing::pressKeys({XK_Escape}));
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return !done.empty();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::nullopt);
    EXPECT_TRUE(picker.panels().empty());

    // A click where the active display's veil is left open still chooses that display.
    picker.pick(screens.screens[1], "Щёлкни — эффекты будут здесь", false, nullptr, {}, track);
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return picker.panels().size() == 2 && frameOf(x, *picker.panels()[0]) == QRect(0, 0, 1440, 900);
        },
        std::chrono::seconds(20)));
    for (int i = 0; i < 20; ++i) testing::settle();
    // Reading the plain ground colour shows that the veil is open here, at the very point that is
    // clicked further down.
    EXPECT_EQ(pixel(QPoint(200, 200)), Ground::colour());
    // A window above the picker, as the bar is, keeps its clicks.
    Ground above;
    above.setGeometry(600, 800, 200, 50);
    WindowStacking::showAtLevel(&above, WindowLevel{27});
    for (int i = 0; i < 20; ++i) testing::settle();
    // The middle of the window above, which spans x 600 to 800 and y 800 to 850. The point is also
    // on the left display, so a click taken by the picker would have added a choice.
    x.clickAt(QPoint(700, 825));
    EXPECT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return above.presses == 1;
        },
        std::chrono::seconds(20)));
    // Still just the Escape from the first opening.
    EXPECT_EQ(done.size(), 1u);
    x.clickAt(QPoint(200, 200));
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return done.size() == 2;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(done[1], screens.screens[0]);
    // The veil is open at the clicked point, yet the click went to the picker and not to the
    // window seen through it.
    EXPECT_EQ(ground.presses, 0);
    // Emptied so that the wait after Return can look for exactly one report.
    done.clear();

    // The take setup on the right display: a digit key picks the preset; the area stays open.
    picker.pick(screens.screens[1], "Щёлкни — записывать здесь", false, model.get(), {}, track);
    ASSERT_EQ(picker.panels().size(), 2u);
    // Refers to a panel that the picker owns, so it may be used only until Return closes the
    // panels.
    QWidget& right = *picker.panels()[1];
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return frameOf(x, right) == QRect(1440, 0, 1280, 800);
        },
        std::chrono::seconds(20)));
    for (int i = 0; i < 20; ++i) testing::settle();
    ASSERT_TRUE(testing::pressKeys({XK_1}));
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return model->recordSettings().frame == RecordSettings::Frame::vertical;
        },
        std::chrono::seconds(20)));
    for (int i = 0; i < 20; ++i) testing::settle();
    // Read from the model after the key, since the new preset changes the area. The size and scale
    // must be those of the right display.
    const Rect area = model->recordSettings().region(Size{1280, 800}, 1).rect;
    const QPoint middle(int(area.midX()), int(area.midY()));
    EXPECT_FALSE(boundingOf(x, right).contains(middle));
    EXPECT_TRUE(boundingOf(x, right).contains(QPoint(4, 4)));
    // The shape check takes the point within the panel, while the pixel is read from the whole
    // screen, so the panel's offset of 1440 is added here.
    EXPECT_EQ(pixel(QPoint(1440, 0) + middle), Ground::colour());
    EXPECT_NE(pixel(QPoint(1440 + 4, 4)), Ground::colour());
    // The other display is covered whole.
    EXPECT_TRUE(boundingOf(x, *picker.panels()[0]).contains(QPoint(720, 450)));
    EXPECT_NE(pixel(QPoint(100, 100)), Ground::colour());
    QGuiApplication::primaryScreen()->grabWindow(0).save(name + QStringLiteral("_setup.png"));
    ASSERT_TRUE(testing::pressKeys({XK_Return}));
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return done.size() == 1;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(done[0], screens.screens[1]);

    // The fake displays are a local object, so the shared pointer to them has to be cleared before
    // this function ends.
    Screens::setShared(nullptr);
    AppScreen::reset();
    UserDefaults::setStandard(nullptr);
}

}  // namespace
}  // namespace orvane
