/*
 * Checks the recording, frame, close and era controls of the bar, partly through pure functions
 * that return a look, a morph or a glyph path, and partly through real widgets sent synthetic key
 * and mouse events. The widget tests build a fresh AppModel and share one ControlBarState with the
 * widgets: a test changes the model or the state, calls refresh() where the state was changed by
 * plain assignment, then reads back the look, the opacity or the signals counted. Control frames
 * and the quiet area travel the other way, from the widgets into the state, once the bar is shown.
 * Fades and springs are read at chosen moments instead of being waited for. The last test also
 * saves a picture of the rows to look at.
 */
#include "app/ui/bar/bar_record.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/desk_style.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/bar/bar_testing.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using Frame = RecordSettings::Frame;
using Tint = RecordSlotLook::Tint;

using testing::setStep;

// sendEvent delivers the key before it returns and leaves the event with the caller, so the event
// can live on the stack and the effect can be checked on the next line. It goes straight to the
// widget, which therefore needs neither focus nor to be shown.
void press(QWidget& w) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// Widgets made in a test body refer to the model and the state, and being locals they are
// destroyed before these members.
class BarRecordTest : public ::testing::Test {
protected:
    BarRecordTest() {
        // Qt needs the application object before the first QWidget, and the tests build widgets
        // right after this constructor.
        testing::widgetApplication();
        AppModel::Environment env;
        // The settings live in memory and in a fresh object for each test, so what one test stores
        // can't reach the next.
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
    }

    // Sets the length of the next take's countdown, not the number now running, which is
    // model->setCountdown(). The settings are read whole and written back whole, so the frame and
    // the other fields keep their values.
    void takeCountdown(std::int64_t seconds) {
        RecordSettings s = model->recordSettings();
        s.countdown = seconds;
        model->setRecordSettings(s);
    }

    // Declared before the model and so destroyed after it: the preset folder exists for as long as
    // the model does.
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    ControlBarState state;
};

// One table covers the slot's look as a function of the model and the state. A running countdown
// takes the label first, then the time of the take, then the plain word.
TEST_F(BarRecordTest, TheRecordSlotFollowsTheTakeTheStepAndTheSetup) {
    struct Case {
        const char* name;
        bool setup;
        bool recording;
        std::int64_t countdown;
        std::int64_t seconds;
        std::int64_t next;  // the countdown of the next take
        // The step takes away text as it rises: in these cases the label shows at 0 and 2 and is
        // gone at 4.
        int step;
        bool lit;
        QString symbol;
        QString label;
        bool showsLabel;
        bool showsStart;
        // Empty means that no badge is drawn. In setup it shows the next countdown, and it stays
        // empty when that countdown is 0 or the step is 4.
        std::optional<QString> badge;
        Tint tint;
        // The strength of the tint behind the slot: 0 at rest, 0.22 while recording, 1 for the
        // filled start button in setup.
        double fill;
        QString tooltip;
    };
    // Minutes run on past an hour: 3725 s is 62 * 60 + 5 and reads 62:05. In the case with a
    // countdown of 2 and 70 s recorded the label is 2, while the symbol and tint still come from
    // the recording.
    const std::vector<Case> cases{
        {"idle",
         false,
         false,
         0,
         0,
         3,
         0,
         false,
         "record.circle",
         "Запись",
         true,
         true,
         {},
         Tint::dim,
         0,
         "Записать (Ctrl+Alt+R)"},
        {"idle, lit",
         false,
         false,
         0,
         0,
         3,
         2,
         true,
         "record.circle",
         "Запись",
         true,
         true,
         {},
         Tint::ink,
         0,
         "Записать (Ctrl+Alt+R)"},
        {"countdown",
         false,
         false,
         3,
         0,
         3,
         0,
         false,
         "circle.dotted",
         "3",
         true,
         true,
         {},
         Tint::dim,
         0,
         "Записать (Ctrl+Alt+R)"},
        {"the number wins over the take time",
         false,
         true,
         2,
         70,
         3,
         0,
         false,
         "stop.circle.fill",
         "2",
         true,
         true,
         {},
         Tint::red,
         0.22,
         "Остановить запись (Ctrl+Alt+R)"},
        {"minutes past two digits",
         false,
         true,
         0,
         3725,
         3,
         0,
         false,
         "stop.circle.fill",
         "62:05",
         true,
         true,
         {},
         Tint::red,
         0.22,
         "Остановить запись (Ctrl+Alt+R)"},
        {"symbol alone at step 4",
         false,
         false,
         0,
         0,
         3,
         4,
         false,
         "record.circle",
         "Запись",
         false,
         false,
         {},
         Tint::dim,
         0,
         "Записать (Ctrl+Alt+R)"},
        {"setup with a countdown", true, false, 0, 0, 3, 0, false, "record.circle.fill", "Запись", true, true,
         QString("3 с"), Tint::white, 1, "Начать запись (Enter) · отсчёт 3 с"},
        {"setup without a countdown",
         true,
         false,
         0,
         0,
         0,
         0,
         false,
         "record.circle.fill",
         "Запись",
         true,
         true,
         {},
         Tint::white,
         1,
         "Начать запись (Enter)"},
        {"setup at step 4: no badge",
         true,
         false,
         0,
         0,
         5,
         4,
         false,
         "record.circle.fill",
         "Запись",
         false,
         true,
         {},
         Tint::white,
         1,
         "Начать запись (Enter) · отсчёт 5 с"},
    };
    // The cases share one model and one state, so each input is set again in every pass, even when
    // it is zero; otherwise a case would inherit from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setupShown = c.setup;
        model->setRecording(c.recording);
        model->setCountdown(c.countdown);
        model->setRecordSeconds(c.seconds);
        takeCountdown(c.next);
        setStep(state, c.step);
        // The explicit optional is needed: a bare Control and nullopt have no common type for the
        // conditional operator.
        state.setActive(c.lit ? std::optional(Control::record) : std::nullopt);
        const RecordSlotLook look = recordSlotLook(*model, state);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.showsLabel, c.showsLabel);
        EXPECT_EQ(look.showsStart, c.showsStart);
        EXPECT_EQ(look.badge, c.badge);
        EXPECT_EQ(look.tint, c.tint);
        EXPECT_DOUBLE_EQ(look.fill, c.fill);
        EXPECT_EQ(look.tooltip, c.tooltip);
        // In setup the slot stops reporting its frame, whatever the other inputs are.
        EXPECT_EQ(look.reportsFrame, !c.setup);
        // The wide padding belongs to step 0 alone among the steps tried here; 2 and 4 both give
        // 11.
        EXPECT_DOUBLE_EQ(look.padding, c.step == 0 ? 14 : 11);
    }
}

// The press that opens the setup may be followed at once by another on the same spot, so the start
// button is deaf for a short time after setupAt. The limit lies between 0.2 s, which is ignored,
// and 0.4 s, which starts.
TEST_F(BarRecordTest, TheStartButtonIgnoresThePressThatOpenedTheSetup) {
    int toggles = 0;
    ControlBarActions actions;
    actions.toggleRecord = [&] { ++toggles; };
    int starts = 0;
    QObject::connect(model.get(), &AppModel::onSetupStart, [&] { ++starts; });
    RecordSlot slot(*model, state, actions);
    double now = 100;
    // The clock reads the local by reference, so assigning to now moves the slot's time without
    // any waiting.
    slot.clock = [&] { return now; };

    press(slot);
    EXPECT_EQ(toggles, 1) << "outside setup the slot starts or stops a take";

    state.setupShown = true;
    state.setupAt = 100;
    slot.refresh();
    now = 100.2;
    press(slot);
    EXPECT_EQ(starts, 0);
    now = 100.4;
    press(slot);
    EXPECT_EQ(starts, 1);
    // Neither press in setup went to toggleRecord, the ignored one included.
    EXPECT_EQ(toggles, 1);
}

// Outside setup the slot has an entry in state.frames and quiet is empty; in setup it is the
// reverse. Each switch must clear the one as it fills the other.
TEST_F(BarRecordTest, TheSlotReportsItsFrameOutsideSetupAndGoesQuietInSetup) {
    QWidget bar;
    markBarSpace(bar);
    bar.resize(400, 60);
    // The bar owns the slot as its parent, so there is no delete. The slot is a direct child,
    // which makes its geometry the frame expected in the bar's coordinates.
    RecordSlot* slot = new RecordSlot(*model, state, {}, &bar);
    slot->setGeometry(50, 6, slot->sizeHint().width(), 48);
    bar.show();
    EXPECT_EQ(state.frames.at(Control::record), QRectF(50, 6, slot->width(), 48));
    EXPECT_FALSE(state.quiet);

    state.setupShown = true;
    slot->refresh();
    EXPECT_FALSE(state.frames.contains(Control::record));
    ASSERT_TRUE(state.quiet);
    // A move alone updates the quiet area; no refresh() is called here.
    slot->move(80, 6);
    EXPECT_EQ(*state.quiet, QRectF(80, 6, slot->width(), 48));

    state.setupShown = false;
    slot->refresh();
    EXPECT_FALSE(state.quiet);
    EXPECT_TRUE(state.frames.contains(Control::record));
}

// frame is the shape in use and areaFrame the last part of the screen chosen. Going to the whole
// screen changes the first and leaves the second, so the other button can bring the part back.
TEST_F(BarRecordTest, TheFrameButtonsRememberThePartOfTheScreen) {
    RecordSettings s = model->recordSettings();
    s.setFrame(Frame::vertical);
    model->setRecordSettings(s);
    FrameButton full(true, *model, state);
    FrameButton part(false, *model, state);
    EXPECT_FALSE(full.look().selected);
    EXPECT_TRUE(part.look().selected);

    press(full);
    EXPECT_EQ(model->recordSettings().frame, Frame::full);
    EXPECT_EQ(model->recordSettings().areaFrame, Frame::vertical);
    EXPECT_TRUE(full.look().selected);

    // Read again because the press changed the model's settings; writing back the older copy would
    // undo it.
    s = model->recordSettings();
    // Only the remembered part changes here while frame stays full, so the square after the next
    // press can only have come from areaFrame.
    s.areaFrame = Frame::square;
    model->setRecordSettings(s);
    press(part);
    EXPECT_EQ(model->recordSettings().frame, Frame::square);
    EXPECT_EQ(model->recordSettings().areaFrame, Frame::square);

    // A stored `areaFrame` of the whole screen still gives a part of it.
    s.frame = Frame::full;
    s.areaFrame = Frame::full;
    // With nothing usable remembered, vertical is the part chosen.
    EXPECT_EQ(chooseFrame(s, false).frame, Frame::vertical);

    EXPECT_EQ(full.look().control, Control::screen);
    EXPECT_EQ(part.look().control, Control::area);
    // The copy with the whole screen was not stored, so the model still holds square and the full
    // button is unselected. Its full ink comes from the active control alone.
    state.setActive(Control::screen);
    EXPECT_TRUE(frameButtonLook(true, *model, state).fullInk) << "lit though not selected";
}

// F goes back and forth between the whole screen and the remembered part: wide, then full with
// areaFrame wide, then wide again.
TEST(BarRecordKeysTest, TheFrameKeysSwitchAndChooseShapes) {
    RecordSettings s;
    s.setFrame(Frame::wide);
    const auto full = frameKey(s, Qt::Key_F);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->frame, Frame::full);
    EXPECT_EQ(full->areaFrame, Frame::wide);
    EXPECT_EQ(frameKey(*full, Qt::Key_F)->frame, Frame::wide) << "F brings the remembered part back";

    const std::vector<std::pair<int, Frame>> digits{{Qt::Key_1, Frame::vertical},
                                                    {Qt::Key_2, Frame::square},
                                                    {Qt::Key_3, Frame::portrait},
                                                    {Qt::Key_4, Frame::wide},
                                                    {Qt::Key_5, Frame::free}};
    // Each digit starts from the whole screen and must set both fields, so the new shape is in use
    // and is also the one F returns to.
    for (const auto& [key, frame] : digits) {
        const auto out = frameKey(*full, key);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->frame, frame);
        EXPECT_EQ(out->areaFrame, frame);
    }
    // A key without a shape gives an empty result, not a copy of the settings, so the two outcomes
    // can be told apart.
    EXPECT_FALSE(frameKey(s, Qt::Key_6));
    EXPECT_FALSE(frameKey(s, Qt::Key_G));
}

// The offsets mirror each other. Two buttons whose centres stand 35 apart start at the same point:
// the left one moved 17.5 to the right, the right one 17.5 to the left.
TEST(BarRecordMorphTest, TheFrameButtonsGatherFromTheMiddleOfTheirPair) {
    EXPECT_DOUBLE_EQ(frameButtonMorph(true).x, 17.5);
    EXPECT_DOUBLE_EQ(frameButtonMorph(false).x, -17.5);
    EXPECT_DOUBLE_EQ(frameButtonMorph(true).scale, 0.7);
    EXPECT_DOUBLE_EQ(frameButtonMorph(true).enterDelay, 0.07);
    EXPECT_DOUBLE_EQ(chooseSlotMorph().x, 10);
    EXPECT_DOUBLE_EQ(chooseSlotMorph().scale, 0.92);
}

// One button has three exits: hide the bar, cancel the setup, cancel the era. It is pressed once
// in each state, so a count of 1 for each exit shows that no press took two of them.
TEST_F(BarRecordTest, TheCloseButtonLeavesEachStateItsOwnWay) {
    int closes = 0, setupCancels = 0, eraCancels = 0;
    QObject::connect(model.get(), &AppModel::onSetupCancel, [&] { ++setupCancels; });
    QObject::connect(model.get(), &AppModel::onEraCancel, [&] { ++eraCancels; });
    // Committed and browsed come from opposite ends of the list, so a tooltip that named the
    // browsed era would not match the title expected below.
    model->setEraCommitted(DeskStyle::eras().front().id);
    model->setEraBrowsed(DeskStyle::eras().back().id);
    CloseButton close(*model, state, [&] { ++closes; });

    EXPECT_EQ(close.toolTip(), "Скрыть панель (вернуть — из значка в трее)");
    EXPECT_EQ(close.arrow(), 0);
    press(close);

    state.setupShown = true;
    close.refresh();
    EXPECT_EQ(close.toolTip(), "Назад, без записи (Esc)");
    EXPECT_EQ(close.arrow(), 1);
    press(close);

    state.setupShown = false;
    state.erasShown = true;
    close.refresh();
    const QString committed = QString::fromStdString(DeskStyle::eras().front().title);
    EXPECT_EQ(close.toolTip(), "Вернуть «" + committed + "» (Esc)") << "the era on screen before browsing";
    press(close);

    EXPECT_EQ(closes, 1);
    EXPECT_EQ(setupCancels, 1);
    EXPECT_EQ(eraCancels, 1);
}

// In the era row the choose slot takes the quiet area, as the record slot does in setup, and the
// skip button reports its frame under Control::close.
TEST_F(BarRecordTest, TheEraControlsChooseSkipAndGoQuiet) {
    int chooses = 0, cancels = 0;
    QObject::connect(model.get(), &AppModel::onEraChoose, [&] { ++chooses; });
    QObject::connect(model.get(), &AppModel::onEraCancel, [&] { ++cancels; });
    QWidget bar;
    markBarSpace(bar);
    bar.resize(400, 60);
    auto* choose = new ChooseSlot(*model, state, &bar);
    auto* skip = new SkipButton(*model, state, &bar);
    choose->setGeometry(200, 6, choose->sizeHint().width(), 48);
    skip->setGeometry(8, 6, skip->sizeHint().width(), 48);
    bar.show();
    EXPECT_EQ(state.quiet, QRectF(200, 6, choose->width(), 48));
    EXPECT_FALSE(state.frames.contains(Control::record));
    EXPECT_EQ(state.frames.at(Control::close), QRectF(8, 6, skip->width(), 48));

    double now = 10;
    choose->clock = [&] { return now; };
    // The first press comes 0.1 s after setupAt and is ignored; the second, at 10.5, comes 0.6 s
    // after and counts.
    state.setupAt = 9.9;
    press(*choose);
    EXPECT_EQ(chooses, 0);
    now = 10.5;
    press(*choose);
    press(*skip);
    EXPECT_EQ(chooses, 1);
    EXPECT_EQ(cancels, 1);

    // Hiding the slot must give up the quiet area, or it would stay behind with nothing there.
    choose->hide();
    EXPECT_FALSE(state.quiet);
}

TEST_F(BarRecordTest, TheSlotsShrinkAndDarkenTheSameWayWhilePressed) {
    QWidget bar;
    markBarSpace(bar);
    bar.resize(400, 60);
    auto* record = new RecordSlot(*model, state, {}, &bar);
    auto* choose = new ChooseSlot(*model, state, &bar);
    bar.show();
    for (PressControl* slot : std::vector<PressControl*>{record, choose}) {
        // Ten seconds ahead the spring has settled, so its resting value can be read at once.
        const double later = motionNow() + 10;
        EXPECT_DOUBLE_EQ(slot->pressScale(later), 1);
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(4, 4), slot->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slot, &down);
        EXPECT_LT(slot->pressAmount(motionNow()), 0.9) << "the press springs in";
        EXPECT_NEAR(slot->pressScale(later), 0.95, 1e-6);
        // The pressed tint takes 0.06 off each colour channel and leaves alpha alone: 0.5 becomes
        // 0.44, 0.25 becomes 0.19, 1 becomes 0.94. The tolerance covers the rounding of QColor's
        // stored channels.
        const QColor dark = slot->pressTint(QColor::fromRgbF(0.5, 0.25, 1, 0.8), later);
        EXPECT_NEAR(dark.redF(), 0.44, 1e-3);
        EXPECT_NEAR(dark.greenF(), 0.19, 1e-3);
        EXPECT_NEAR(dark.blueF(), 0.94, 1e-3);
        EXPECT_NEAR(dark.alphaF(), 0.8, 1e-3);
        // The button is let go outside the slot, and the slot must still return to full size.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(-50, -50), slot->mapToGlobal(QPointF(-50, -50)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slot, &up);
        // The time is taken anew because the way back starts at the release, which came after the
        // reading kept in later.
        EXPECT_NEAR(slot->pressScale(motionNow() + 10), 1, 1e-6);
    }
}

TEST_F(BarRecordTest, OpeningTheSetupFadesTheLabelOutBeforeStartFadesIn) {
    QWidget bar;
    markBarSpace(bar);
    bar.resize(400, 60);
    auto* slot = new RecordSlot(*model, state, {}, &bar);
    bar.show();
    // Taken before refresh(), so the fade starts at this time or slightly later. The tolerance of
    // 0.15 on a fade of 0.06 s leaves about 9 ms for that delay.
    const double t0 = motionNow();
    state.setupShown = true;
    slot->refresh();
    // The label goes out linearly over 0.06 s; "Начать" waits for it, then eases in over 0.14 s.
    EXPECT_NEAR(slot->labelOpacity(t0 + 0.03), 0.5, 0.15);
    EXPECT_DOUBLE_EQ(slot->startOpacity(t0 + 0.05), 0);
    EXPECT_DOUBLE_EQ(slot->labelOpacity(t0 + 0.1), 0);
    // 0.13 s is 0.07 s into the second fade, half of its 0.14 s, so the value must lie clearly
    // between the ends.
    EXPECT_GT(slot->startOpacity(t0 + 0.13), 0.3);
    EXPECT_LT(slot->startOpacity(t0 + 0.13), 0.95);
    EXPECT_DOUBLE_EQ(slot->startOpacity(t0 + 0.3), 1);

    // Back: the same order the other way, from the setup at rest (set up out of sight).
    bar.hide();
    // Changes made while the bar is hidden take effect without a fade. Leaving and entering the
    // setup here puts the start text at exactly 1, with nothing left over from the first half.
    slot->refresh();
    state.setupShown = false;
    slot->refresh();
    state.setupShown = true;
    slot->refresh();
    bar.show();
    EXPECT_DOUBLE_EQ(slot->startOpacity(motionNow()), 1);
    const double t1 = motionNow();
    state.setupShown = false;
    slot->refresh();
    EXPECT_NEAR(slot->startOpacity(t1 + 0.03), 0.5, 0.15);
    // Two readings are compared: the label must not have moved before the start text is gone at
    // 0.06 s.
    EXPECT_DOUBLE_EQ(slot->labelOpacity(t1 + 0.05), slot->labelOpacity(t1));
    EXPECT_DOUBLE_EQ(slot->labelOpacity(t1 + 0.3), 1);
}

TEST_F(BarRecordTest, TheCountdownBadgeFadesOutWhenTheSetupEnds) {
    takeCountdown(3);
    QWidget bar;
    markBarSpace(bar);
    bar.resize(400, 60);
    auto* slot = new RecordSlot(*model, state, {}, &bar);
    bar.show();
    // In at once under less motion, so the way out can be read from its start.
    ReducedMotion::setForTesting(true);
    state.setupShown = true;
    slot->refresh();
    // False, not empty, so the way out is animated even where the system asks for less motion.
    ReducedMotion::setForTesting(false);
    EXPECT_DOUBLE_EQ(slot->badgeOpacity(motionNow()), 1);

    const double t = motionNow();
    state.setupShown = false;
    slot->refresh();
    // The look drops the badge at once, while the slot goes on drawing the old one until its fade
    // ends. Halfway through the fade a linear one would stand at 0.5; easing in keeps it near
    // 0.75.
    EXPECT_FALSE(slot->look().badge);
    // Eased in: slow at first, gone after 0.08 s.
    EXPECT_NEAR(slot->badgeOpacity(t + 0.04), 0.75, 0.1);
    EXPECT_DOUBLE_EQ(slot->badgeOpacity(t + 0.1), 0);
    // The override is set on the class, not on an object, so it has to be cleared or it would
    // reach later tests.
    ReducedMotion::setForTesting(std::nullopt);
}

TEST(BarRecordGlyphTest, TheCloseGlyphTurnsFromACrossIntoABackArrow) {
    const QRectF box(0, 0, 20, 20);  // one unit a point, centre (10, 10)
    const QPainterPath cross = closeGlyphPath(box, 0);
    const QPainterPath arrow = closeGlyphPath(box, 1);
    // Two strokes, each a move and a line: elements 0 and 1, then 2 and 3. This is asserted first
    // because the checks below index into the path.
    ASSERT_EQ(cross.elementCount(), 4);
    const auto point = [](const QPainterPath& p, int i) {
        return QPointF(p.elementAt(i).x, p.elementAt(i).y);
    };
    // The cross reaches 3.6 from the centre on both axes: 10 - 3.6 = 6.4 and 10 + 3.6 = 13.6.
    EXPECT_EQ(point(cross, 0), QPointF(6.4, 6.4));
    EXPECT_EQ(point(cross, 1), QPointF(13.6, 13.6));
    EXPECT_EQ(point(cross, 2), QPointF(6.4, 13.6));
    EXPECT_EQ(point(cross, 3), QPointF(13.6, 6.4));
    // Both strokes begin at the same point in the arrow, its tip at (7.6, 10). Their ends lie to
    // the right, 4.8 below and 4.8 above the centre line, so the arrow points left.
    for (int i : {0, 2}) {
        EXPECT_NEAR(point(arrow, i).x(), 7.6, 1e-9);
        EXPECT_NEAR(point(arrow, i).y(), 10, 1e-9);
    }
    EXPECT_NEAR(point(arrow, 1).x(), 12.2, 1e-9);
    EXPECT_NEAR(point(arrow, 1).y(), 14.8, 1e-9);
    EXPECT_NEAR(point(arrow, 3).y(), 5.2, 1e-9);
}

TEST_F(BarRecordTest, TheCloseGlyphIsCutOutOfTheDisc) {
    EXPECT_EQ(closeDiscColour(Scheme::dark, GlassLook::plate), Chrome::ink(Scheme::dark));
    EXPECT_EQ(closeDiscColour(Scheme::dark, GlassLook::dark), Chrome::ink(Scheme::dark));
    EXPECT_EQ(closeDiscColour(Scheme::light, GlassLook::system),
              Chrome::dim(Scheme::light, 0.55, GlassLook::system));

    QWidget row;
    // The scheme is forced so that the colours don't depend on the system's setting.
    forceScheme(row, Scheme::dark);
    auto* close = new CloseButton(*model, state, {}, &row);
    // At 44 by 48 the centre falls on pixel (22, 24), the first one read below.
    close->setGeometry(0, 0, 44, 48);
    row.setFixedSize(44, 48);
    const QImage image = renderOffscreen(row);
    // The centre of the cross is cut through to the grey behind; a point on the disc off the
    // strokes is ink.
    EXPECT_EQ(image.pixelColor(22, 24).rgb(), snapshotBackground().rgb());
    EXPECT_NE(image.pixelColor(22, 17).rgb(), snapshotBackground().rgb());
}

TEST_F(BarRecordTest, TheSlotLooksRightInEachState) {
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    std::filesystem::create_directories(out.toStdString());
    struct Shot {
        const char* name;
        bool setup;
        bool recording;
        std::int64_t countdown;
        std::int64_t seconds;
    };
    const std::vector<Shot> shots{
        {"idle", false, false, 0, 0},
        {"setup", true, false, 0, 0},
        {"countdown", false, false, 3, 0},
        {"recording", false, true, 0, 3725},
    };
    std::vector<QImage> rows;
    for (const Shot& shot : shots) {
        // A state of its own, hiding the fixture's, and declared before the row so that it
        // outlives the widgets that refer to it. The model is shared, which is why each shot sets
        // all three of its values.
        ControlBarState s;
        s.setupShown = shot.setup;
        s.erasShown = false;
        model->setRecording(shot.recording);
        model->setCountdown(shot.countdown);
        model->setRecordSeconds(shot.seconds);
        QWidget row;
        forceScheme(row, Scheme::dark);
        std::vector<QWidget*> items{new CloseButton(*model, s, {}, &row)};
        if (shot.setup) {
            items.push_back(new FrameButton(true, *model, s, &row));
            items.push_back(new FrameButton(false, *model, s, &row));
        }
        items.push_back(new RecordSlot(*model, s, {}, &row));
        int x = 8;
        for (QWidget* w : items) {
            w->setGeometry(x, 6, w->sizeHint().width(), 48);
            x += w->width() + 4;
        }
        // x already includes the gap of 4 after the last item, so 4 more makes a right margin of
        // 8, the same as on the left.
        row.setFixedSize(x + 4, 60);
        rows.push_back(renderOffscreen(row));
    }
    {
        // The era row: skip, then choose.
        ControlBarState s;
        s.erasShown = true;
        QWidget row;
        forceScheme(row, Scheme::dark);
        auto* skip = new SkipButton(*model, s, &row);
        auto* choose = new ChooseSlot(*model, s, &row);
        skip->setGeometry(8, 6, skip->sizeHint().width(), 48);
        // 12 is the left margin of 8 plus the gap of 4 between the two controls.
        choose->setGeometry(12 + skip->width(), 6, choose->sizeHint().width(), 48);
        row.setFixedSize(choose->geometry().right() + 8, 60);
        rows.push_back(renderOffscreen(row));
    }
    int w = 0, h = 0;
    for (const QImage& r : rows) {
        // The sheet is as wide as its widest row and as high as all the rows together, with 4
        // under each; the drawing loop below steps by the same amount.
        w = std::max(w, r.width());
        h += r.height() + 4;
    }
    QImage sheet(w, h, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(40, 40, 44));
    QPainter p(&sheet);
    int y = 0;
    for (const QImage& r : rows) {
        p.drawImage(0, y, r);
        y += r.height() + 4;
    }
    // The painter has to finish with the sheet before it is saved.
    p.end();
    EXPECT_TRUE(sheet.save(out + "/bar-record.png"));
}

}  // namespace
}  // namespace orvane
