/*
 * Checks the chips of the control bar, from the pure look computed out of content and state to
 * shown widgets that report where they are. A shown chip writes its frame into the state under its
 * control; the state finds the control under the pointer from those frames, and the chip reads
 * back whether it is lit. The bar's step decides how much of a title remains. Further tests cover
 * the binding that opens and closes cards, the colour scheme of a card, and pictures of a row at
 * several steps.
 */
#include "app/ui/bar/bar_chip.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "app/ui/kit/offscreen_renderer.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/bar/bar_testing.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using Title = ChipLook::Title;

using testing::setStep;

// Works without widgets. A chip without a list of titles has its title cut to a width set by the
// step, while one with a list shows it whole and reports a title width of 0.
TEST(BarChipTest, TheLookFollowsTheStepTheTitlesAndTheHint) {
    struct Case {
        const char* name;
        Control control;
        int step;
        std::vector<QString> titles;
        std::optional<QString> label;
        std::optional<QString> hint;
        Title title;
        QString text;
        double titleWidth;
        double padding;
        QString tooltip;
    };
    // Padding is 14 at step 0 and 11 in the rows with a higher step. The sound card's title, which
    // has a list, is already gone at step 3; the camera's is checked as gone at step 4. The
    // tooltip is the hint, or else the title: a label changes the shown text but not the tooltip.
    const std::vector<Case> cases{
        {"no list: cut to the step's width",
         Control::camera,
         0,
         {},
         {},
         "Камера",
         Title::cut,
         "Тест",
         128,
         14,
         "Камера"},
        {"narrower at step 1", Control::camera, 1, {}, {}, {}, Title::cut, "Тест", 100, 11, "Тест"},
        {"shed: icon alone", Control::camera, 4, {}, {}, {}, Title::none, "", 0, 11, "Тест"},
        {"a list: whole",
         Control::soundCard,
         2,
         {"Тест", "Другой"},
         {},
         {},
         Title::whole,
         "Тест",
         0,
         11,
         "Тест"},
        {"a label replaces the title",
         Control::effect,
         0,
         {"Тест"},
         "Метка",
         {},
         Title::whole,
         "Метка",
         0,
         14,
         "Тест"},
        {"the list is shed too", Control::soundCard, 3, {"Тест"}, {}, {}, Title::none, "", 0, 11, "Тест"},
    };
    for (const Case& c : cases) {
        ControlBarState state;
        setStep(state, c.step);
        const ChipLook look = chipLook({c.control, "Тест", c.titles, c.label, c.hint}, state);
        EXPECT_EQ(look.title, c.title) << c.name;
        EXPECT_EQ(look.text, c.title == Title::none ? QString() : c.text) << c.name;
        EXPECT_EQ(look.titleWidth, c.titleWidth) << c.name;
        EXPECT_EQ(look.padding, c.padding) << c.name;
        EXPECT_EQ(look.height, 48) << c.name;
        EXPECT_EQ(look.tooltip, c.tooltip) << c.name;
    }
}

// Three rules in order of strength: a morph puts the light out, otherwise the active control is
// lit, otherwise the one under the pointer.
TEST(BarChipTest, AChipIsLitByTheStatesLitControl) {
    ControlBarState state;
    // Written by hand, as no widget is there to report it. The pointer at (10, 10) falls inside.
    state.frames[Control::camera] = QRectF(0, 0, 100, 48);
    const ChipContent camera{Control::camera, "Тест", {}, std::nullopt, std::nullopt};
    EXPECT_FALSE(chipLook(camera, state).lit);
    state.pointer(QPointF(10, 10));
    EXPECT_TRUE(chipLook(camera, state).lit);
    // The pointer still rests on the camera, yet the active file control takes the light from it.
    state.setActive(Control::file);
    EXPECT_FALSE(chipLook(camera, state).lit);
    state.setActive(Control::camera);
    state.setMorphing(true);
    EXPECT_FALSE(chipLook(camera, state).lit);
}

TEST(BarChipTest, TitlesAreCutInTheMiddleOrShownWholeOrShed) {
    testing::widgetApplication();
    ControlBarState state;
    const QString longTitle = "Очень длинное имя камеры на столе у окна";
    std::unique_ptr<ControlChip> cut(
        chip(state, Control::camera, "web.camera", longTitle, std::nullopt, [] {}));
    // Passing the title as its own list of choices is what makes this chip show it whole.
    std::unique_ptr<ControlChip> whole(chip(
        state, Control::camera, longTitle, {longTitle}, std::nullopt, std::nullopt, [] {},
        ChipIcon::symbol("web.camera", 18)));

    const QString shown = cut->shownTitle();
    EXPECT_NE(shown, longTitle);
    // Checks just the two ends, because where the middle is cut depends on the font.
    EXPECT_TRUE(shown.startsWith("Очень")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("окна")) << shown.toStdString();
    // Padding, icon, gap, cut title, padding: 181 wide, however long the title is.
    EXPECT_EQ(cut->sizeHint(), QSize(14 + 18 + 7 + 128 + 14, 48));
    EXPECT_EQ(whole->shownTitle(), longTitle);
    EXPECT_GT(whole->sizeHint().width(), cut->sizeHint().width());
    EXPECT_EQ(cut->toolTip(), longTitle);

    // Shed at step 4: the icon alone, with the narrower padding and the same height.
    setStep(state, 4);
    // The chips were built before the step changed, so they must follow the state. The gap goes
    // with the title, leaving 11 + 18 + 11 = 40 for both kinds.
    EXPECT_EQ(cut->shownTitle(), QString());
    EXPECT_EQ(cut->sizeHint(), QSize(11 + 18 + 11, 48));
    EXPECT_EQ(whole->sizeHint(), QSize(11 + 18 + 11, 48));
}

TEST(BarChipTest, AClickRunsTheOpenAction) {
    testing::widgetApplication();
    ControlBarState state;
    int opened = 0;
    std::unique_ptr<ControlChip> c(
        chip(state, Control::preset, "slider.horizontal.3", "Пресет", "Подсказка", [&] { ++opened; }));
    // No layout sizes the chip here, so it takes the size it asks for before it is clicked.
    c->resize(c->sizeHint());
    testing::click(*c);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(c->toolTip(), "Подсказка");
    EXPECT_EQ(c->accessibleName(), "Пресет");
}

// A bar with two chips in a row, its space named, shown off-screen.
struct ShownBar {
    // Comes first so that it is destroyed last: chips take their frames out of it when they are
    // deleted.
    ControlBarState state;
    QWidget window;
    // A member as well as a child of the window. Being declared after the window, it is destroyed
    // first and leaves its parent, so the window does not delete it again.
    QWidget bar{&window};
    // Both chips belong to the bar. A test may delete one early, but must not use the pointer
    // after that.
    ControlChip* camera;
    ControlChip* preset;

    ShownBar() {
        testing::widgetApplication();
        // An offset from the window's corner makes bar and window coordinates differ, so a frame
        // reported in the wrong space fails the checks.
        bar.move(20, 30);
        markBarSpace(bar);
        camera = chip(
            state, Control::camera, "web.camera", "Камера", std::nullopt, [] {}, &bar);
        preset = chip(
            state, Control::preset, "slider.horizontal.3", "Пресет", std::nullopt, [] {}, &bar);
        // Placed by hand with no layout, so a later move or resize in a test stays as set.
        camera->setGeometry(8, 8, 120, 48);
        preset->setGeometry(128, 8, 150, 48);
        bar.resize(300, 64);
        window.resize(400, 200);
    }
};

TEST(BarChipTest, FramesAreReportedInTheBarSpaceWhileShown) {
    ShownBar b;
    EXPECT_TRUE(b.state.frames.empty());  // not on screen yet

    // Showing the window shows its children too, and that is when the chips add their frames.
    b.window.show();
    EXPECT_EQ(b.state.frames.at(Control::camera), QRectF(8, 8, 120, 48));
    EXPECT_EQ(b.state.frames.at(Control::preset), QRectF(128, 8, 150, 48));

    // Moving the bar in its window moves nothing in its own space; moving a chip does.
    b.bar.move(40, 40);
    b.preset->move(140, 8);
    b.preset->resize(100, 48);
    EXPECT_EQ(b.state.frames.at(Control::camera), QRectF(8, 8, 120, 48));
    EXPECT_EQ(b.state.frames.at(Control::preset), QRectF(140, 8, 100, 48));

    // Hover now finds the chip through its frame and lights it.
    b.state.pointer(QPointF(150, 20));
    // The point (150, 20) lies in the preset's new frame, which starts at 140, and outside the
    // camera's, which ends at 128.
    EXPECT_TRUE(b.preset->look().lit);

    b.preset->hide();
    EXPECT_EQ(b.state.frames.count(Control::preset), 0u);
    b.preset->show();
    EXPECT_EQ(b.state.frames.count(Control::preset), 1u);

    // Deleting the chip also takes it off the bar, so the bar will not delete it again.
    delete b.camera;
    EXPECT_EQ(b.state.frames.count(Control::camera), 0u);
    // The preset was not hidden itself; losing its window is enough to drop its frame.
    b.window.hide();
    EXPECT_TRUE(b.state.frames.empty());
}

TEST(BarChipTest, TheConditionAddsAndRemovesTheFrame) {
    ShownBar b;
    b.window.show();
    QWidget slot(&b.bar);
    slot.setGeometry(200, 10, 60, 40);
    slot.show();
    // Starts with the condition off: the slot is visible, yet nothing is reported until the
    // condition holds as well.
    FrameReport* r = report(slot, Control::record, b.state, false);
    EXPECT_EQ(b.state.frames.count(Control::record), 0u);
    r->setCondition(true);
    EXPECT_EQ(b.state.frames.at(Control::record), QRectF(200, 10, 60, 40));
    r->setCondition(false);
    EXPECT_EQ(b.state.frames.count(Control::record), 0u);

    // A frame moved while unreported comes back where it now is.
    slot.move(210, 10);
    EXPECT_EQ(b.state.frames.count(Control::record), 0u);
    r->setCondition(true);
    EXPECT_EQ(b.state.frames.at(Control::record), QRectF(210, 10, 60, 40));
}

// Frames are stored by control, so both slots write to the same entry. When a slot hides, it may
// remove the entry only if it is still its own.
TEST(BarChipTest, AViewLeavingDoesNotRemoveTheFrameOfTheViewThatTookItsPlace) {
    ShownBar b;
    b.window.show();
    // Two faces of the record slot during a morph: the new one shows before the old one goes.
    QWidget oldSlot(&b.bar), newSlot(&b.bar);
    oldSlot.setGeometry(200, 8, 60, 48);
    newSlot.setGeometry(180, 8, 90, 48);
    oldSlot.show();
    report(oldSlot, Control::record, b.state, true);
    newSlot.show();
    report(newSlot, Control::record, b.state, true);
    // The entry already holds the new slot's frame. Removing it by control alone would leave
    // nothing, and the lookup below would throw.
    oldSlot.hide();
    EXPECT_EQ(b.state.frames.at(Control::record), QRectF(180, 8, 90, 48));
}

// A card binding reads when called without an argument and writes when called with one. It keeps
// no flag of its own: open means that its control is the active one, so two cards cannot be open
// together.
TEST(BarChipTest, TheCardBindingFollowsTheActiveControl) {
    ControlBarState state;
    Binding<bool> stage = card(state, Control::stage);
    Binding<bool> file = card(state, Control::file);
    EXPECT_FALSE(stage());

    stage(true);
    EXPECT_TRUE(stage());
    EXPECT_EQ(state.active(), Control::stage);

    // Opening another card closes this one.
    file(true);
    EXPECT_FALSE(stage());
    EXPECT_TRUE(file());

    // A late close of the stage card leaves the file card open.
    stage(false);
    EXPECT_EQ(state.active(), Control::file);
    file(false);
    EXPECT_EQ(state.active(), std::nullopt);
}

// Under the plate look the call leaves the scheme alone: the widget stays dark although the dark
// flag passed is false. Under the system look the flag decides, and a second call replaces the
// first result.
TEST(BarChipTest, TheCardSchemeIsSettledOnlyUnderTheSystemLook) {
    testing::widgetApplication();
    QWidget plate, system;
    forceScheme(plate, Scheme::dark);
    cardScheme(plate, false, GlassLook::plate);
    EXPECT_EQ(schemeOf(&plate), Scheme::dark);

    cardScheme(system, false, GlassLook::system);
    EXPECT_EQ(schemeOf(&system), Scheme::light);
    cardScheme(system, true, GlassLook::system);
    EXPECT_EQ(schemeOf(&system), Scheme::dark);
}

TEST(BarChipTest, ChipsLookRightAtEachStep) {
    testing::widgetApplication();
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    std::filesystem::create_directories(out.toStdString());
    for (const int step : {0, 2, 4}) {
        ControlBarState state;
        // Set before the chips are asked for their size, because the size depends on the step.
        setStep(state, step);
        QWidget row;
        forceScheme(row, Scheme::dark);
        // The row owns the chips and is declared after the state, so they are gone before the
        // state they report to.
        auto* camera = chip(
            state, Control::camera, "web.camera", "FaceTime HD Камера со стола", std::nullopt, [] {}, &row);
        auto* sound = chip(
            state, Control::soundCard, "Звук + микрофон", {"Без звука", "Звук + микрофон"}, std::nullopt,
            std::nullopt, [] {}, ChipIcon::symbol("mic", 18), &row);
        auto* effect = chip(
            state, Control::effect, "sparkles", "Эффект", std::nullopt, [] {}, &row);
        state.setActive(Control::effect);
        int x = 0;
        // Lays the chips edge to edge at the size each one asks for; the sum of the widths becomes
        // the row's width.
        for (ControlChip* c : {camera, sound, effect}) {
            c->setGeometry(x, 0, c->sizeHint().width(), c->sizeHint().height());
            x += c->width();
        }
        row.setFixedSize(x, 48);
        const QImage image = renderOffscreen(row);
        // The height stays 48 at each step tried. The saved picture is there to be looked at and
        // is not compared with anything.
        EXPECT_EQ(image.height(), 48);
        image.save(out + QString("/bar-chips-step%1.png").arg(step));
    }
}

}  // namespace
}  // namespace orvane
