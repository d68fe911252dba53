/*
 * Tests the form that turns described sections of rows into Qt widgets. Most tests build rows with
 * everyKind, pass them to the fixture's form through setSections, then read the widgets back by
 * row id or drive them and compare the setter log in `calls`. Each logged entry starts with the
 * tag of the rows it came from, so the log shows which generation of rows a widget is wired to.
 * builtSections counts section builds, which tells an update in place from a rebuild. The two
 * layout tests show the form off screen and call fit before they measure.
 */
#include "app/ui/panel/section_form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::SectionForm;

// One row of every kind, each setter writing what it got under `tag` into `calls`.
std::vector<FormSection> everyKind(const std::string& tag, std::vector<std::string>& calls,
                                   double value = 0.5) {
    // The tag is copied because the setters outlive this function, while the log is held by
    // reference and has to exist whenever a setter runs.
    auto note = [&calls, tag](std::string what) { calls.push_back(tag + " " + what); };
    FormSection s;
    s.id = "all";
    s.header = "Все";
    s.headerSwitch = true;
    s.setHeaderSwitch = [note](bool on) { note(on ? "header on" : "header off"); };
    s.rows.push_back(panel::slider("all.slider", "Ползунок", "подсказка", value, 0, 1, "%.2f",
                                   [note](double v) { note("slider " + panel::cFormat("%.2f", v)); }));
    Row toggle;
    toggle.kind = RowKind::toggle;
    toggle.id = "all.toggle";
    toggle.title = "Флажок";
    toggle.setOn = [note](bool on) { note(on ? "toggle on" : "toggle off"); };
    s.rows.push_back(toggle);
    Row menu;
    menu.kind = RowKind::menu;
    menu.id = "all.menu";
    menu.title = "Меню";
    menu.options = {"a", "b", "c"};
    menu.selected = 0;
    menu.choose = [note](int i) { note("menu " + std::to_string(i)); };
    s.rows.push_back(menu);
    // Copying the menu row carries over its title, options and selection, so kind, id and callback
    // are what must be replaced. A callback left as it was would log this row's choices as "menu".
    Row segments = menu;
    segments.kind = RowKind::segments;
    segments.id = "all.segments";
    segments.choose = [note](int i) { note("segments " + std::to_string(i)); };
    s.rows.push_back(segments);
    Row buttons = menu;
    buttons.kind = RowKind::buttons;
    buttons.id = "all.buttons";
    // One flag per option, index for index: the middle button is off, the outer two can be
    // pressed.
    buttons.optionEnabled = {true, false, true};
    buttons.choose = [note](int i) { note("buttons " + std::to_string(i)); };
    s.rows.push_back(buttons);
    // It starts at 6, so a single step up has to log "stepper 7".
    s.rows.push_back(panel::trailPicker("all.stepper", "Окон", 6, "",
                                        [note](int v) { note("stepper " + std::to_string(v)); }));
    Row field;
    field.kind = RowKind::textField;
    field.id = "all.field";
    field.placeholder = "Название";
    field.setText = [note](const std::string& t) { note("field " + t); };
    s.rows.push_back(field);
    Row grid;
    grid.kind = RowKind::checkGrid;
    grid.id = "all.grid";
    grid.options = {"x", "y", "z"};
    // Only the middle box starts ticked, which shows a shifted or reversed index at once.
    grid.checked = {false, true, false};
    grid.setChecked = [note](int i, bool on) { note("grid " + std::to_string(i) + (on ? " on" : " off")); };
    s.rows.push_back(grid);
    s.rows.push_back(panel::disclosureRow("all.group", "Группа", false,
                                          [note](bool open) { note(open ? "group open" : "group closed"); }));
    // The hint is appended to the same flat list as the group's label. It is therefore the
    // section's last row, which a test below reaches through rows.back().
    panel::appendIndented(s.rows, {panel::hintRow("all.hint", "пояснение")});
    return {s};
}

class SectionFormTest : public testing::PanelTest {
protected:
    // Finds a row's widget as the class the caller expects. A missing row or a widget of another
    // class gives null and a failure naming the id, but the test goes on, so a caller that keeps
    // the pointer should assert it before use.
    template <class T>
    T* control(const char* id) {
        auto* w = qobject_cast<T*>(form.control(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    SectionForm form;
    std::vector<std::string> calls;
};

// The build count tells the story: two new sections make 2, the same rows with other values leave
// 2, an added row makes 3 and changed options make 4.
TEST_F(SectionFormTest, SameShapeUpdatesInPlaceAndANewRowRebuildsOnlyItsSection) {
    auto sections = everyKind("first", calls, 0.25);
    // This section is passed along unchanged each time, so its widget's address shows whether a
    // rebuild spread beyond the section that changed.
    FormSection other{"other", "Другое", {}, {}, {}, {panel::hintRow("other.hint", "текст")}};
    sections.push_back(other);
    form.setSections(sections);
    EXPECT_EQ(form.builtSections(), 2);
    QSlider* slider = control<QSlider>("all.slider");
    QWidget* otherBox = form.sectionWidget("other");
    ASSERT_TRUE(slider && otherBox);
    // 0.25 on a track from 0 to 1 is a quarter of the steps; the later 0.75 has to land on three
    // quarters.
    EXPECT_EQ(slider->value(), SectionForm::kSliderSteps / 4);
    // A group's rows stand in from its label.
    EXPECT_GT(form.rowWidget("all.hint")->layout()->contentsMargins().left(),
              form.rowWidget("all.group")->layout()->contentsMargins().left());

    // New values, same rows: the same widgets show them.
    auto again = everyKind("second", calls, 0.75);
    again[0].rows[0].title = "Другой ползунок";
    again.push_back(other);
    form.setSections(again);
    EXPECT_EQ(form.builtSections(), 2);
    EXPECT_EQ(form.control("all.slider"), slider);
    EXPECT_EQ(slider->value(), SectionForm::kSliderSteps * 3 / 4);
    EXPECT_EQ(slider->accessibleName(), QString("Другой ползунок"));
    // The value box is found by position, as the second label under the slider's parent. A label
    // placed before it would make this line read the wrong text.
    auto* valueBox = slider->parentWidget()->findChildren<QLabel*>().at(1);
    EXPECT_EQ(valueBox->text(), "0.75");

    // A row more in the first section: it is built anew, the other keeps its widgets.
    auto grown = everyKind("third", calls, 0.75);
    grown[0].rows.push_back(panel::hintRow("all.more", "ещё"));
    grown.push_back(other);
    form.setSections(grown);
    EXPECT_EQ(form.builtSections(), 3);
    // From here the old slider's address is only compared and never followed, because the section
    // it belonged to has been built anew.
    EXPECT_NE(form.control("all.slider"), slider);
    EXPECT_EQ(form.sectionWidget("other"), otherBox);

    // Changed options are a new shape too.
    grown[0].rows[2].options = {"a", "b"};
    // Row 2 is the menu. Losing one option raises the count from 3 to 4, so again just one of the
    // two sections is rebuilt.
    form.setSections(grown);
    EXPECT_EQ(form.builtSections(), 4);
    EXPECT_EQ(control<QComboBox>("all.menu")->count(), 2);
}

TEST_F(SectionFormTest, EveryControlCallsTheSetterOfTheLatestRows) {
    form.setSections(everyKind("old", calls));
    // The second set has the same shape, so the widgets stay and only the setters behind them
    // change. A widget still bound to the first set would log "old".
    form.setSections(everyKind("new", calls));
    ASSERT_EQ(form.builtSections(), 1);

    control<QSlider>("all.slider")->setValue(SectionForm::kSliderSteps / 10);
    control<QCheckBox>("all.toggle")->click();
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so emitting it by
    // hand stands in for a pick from the list.
    emit control<QComboBox>("all.menu")->activated(2);
    auto segments = form.buttons("all.segments");
    ASSERT_EQ(segments.size(), 3u);
    // Segment 0 is selected at the start, so this click moves the selection. The log expects one
    // entry for it: the segment that goes off reports nothing.
    static_cast<QPushButton*>(segments[1])->click();
    auto buttons = form.buttons("all.buttons");
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_FALSE(buttons[1]->isEnabled());
    static_cast<QPushButton*>(buttons[2])->click();
    control<QSpinBox>("all.stepper")->stepUp();
    auto* field = control<QLineEdit>("all.field");
    // QLineEdit emits textEdited for typing but not for setText, so this stands in for the user's
    // input.
    emit field->textEdited("Тест");
    auto grid = form.buttons("all.grid");
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_TRUE(static_cast<QCheckBox*>(grid[1])->isChecked());
    static_cast<QCheckBox*>(grid[0])->click();
    static_cast<QAbstractButton*>(form.control("all.group"))->click();
    static_cast<QCheckBox*>(form.headerSwitch("all"))->click();

    // Comparing the whole log in order also catches a setter that runs twice, not just one that
    // never runs.
    const std::vector<std::string> expected{
        "new slider 0.10", "new toggle on",  "new menu 2",    "new segments 1", "new buttons 2",
        "new stepper 7",   "new field Тест", "new grid 0 on", "new group open", "new header off",
    };
    EXPECT_EQ(calls, expected);
}

// An assistive tool's "Toggle" flips a box or a segment without a click: the setters are called
// all the same, and the section is found under its header's name.
TEST_F(SectionFormTest, AToggleWithoutAClickCallsTheSetterToo) {
    form.setSections(everyKind("new", calls));
    // QAbstractButton::toggle changes the state and emits toggled but not clicked, so a form that
    // listened to clicks alone would leave the log empty.
    control<QCheckBox>("all.toggle")->toggle();
    static_cast<QPushButton*>(form.buttons("all.segments")[2])->toggle();
    static_cast<QCheckBox*>(form.buttons("all.grid")[0])->toggle();
    static_cast<QCheckBox*>(form.headerSwitch("all"))->toggle();
    const std::vector<std::string> expected{"new toggle on", "new segments 2", "new grid 0 on", "new header off"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(form.sectionWidget("all")->accessibleName(), static_cast<QCheckBox*>(form.headerSwitch("all"))->text());
}

// Qt widgets emit their change signals for changes made by the program too. If the form let these
// through while showing new rows, merely displaying a value would write it back, and entries
// tagged "b" would turn up here.
TEST_F(SectionFormTest, UpdatingControlsCallsNoSetter) {
    form.setSections(everyKind("a", calls, 0.1));
    auto rows = everyKind("b", calls, 0.9);
    rows[0].rows[1].on = true;
    rows[0].rows[2].selected = 2;
    // -1 stands for no selection, so every segment has to end up unchecked, including segment 0,
    // which the first rows had selected.
    rows[0].rows[3].selected = -1;
    rows[0].rows[5] = panel::trailPicker("all.stepper", "Окон", 25, "", {});
    form.setSections(rows);
    // The message is evaluated only when the check fails, and then the log has at least one entry,
    // so front() is never called on an empty vector.
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_TRUE(control<QCheckBox>("all.toggle")->isChecked());
    EXPECT_EQ(control<QComboBox>("all.menu")->currentIndex(), 2);
    for (QWidget* b : form.buttons("all.segments")) EXPECT_FALSE(static_cast<QPushButton*>(b)->isChecked());
    // A stored count above the stepper's range is shown as it is.
    EXPECT_EQ(control<QSpinBox>("all.stepper")->value(), 25);
}

TEST_F(SectionFormTest, DisabledAndDimmedRowsAndHints) {
    auto rows = everyKind("a", calls);
    // The two flags act in different places: `enabled` reaches the control, while `dimmed` puts an
    // opacity effect on the whole row's widget.
    rows[0].rows[0].enabled = false;
    rows[0].rows[0].dimmed = true;
    form.setSections(rows);
    QWidget* box = form.rowWidget("all.slider");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(form.control("all.slider")->isEnabled());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(box->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), SectionForm::kDimmed);
    // The hint stays readable: only the control is off.
    bool hintShown = false;
    // In Qt a child of a disabled widget counts as disabled as well. The label can pass isEnabled
    // only if the form disabled the control and not the row around it.
    for (QLabel* l : box->findChildren<QLabel*>()) hintShown |= l->text() == "подсказка" && l->isEnabled();
    EXPECT_TRUE(hintShown);

    form.setSections(everyKind("a", calls));
    EXPECT_TRUE(form.control("all.slider")->isEnabled());
    // `box` is still valid because rows of the same shape keep their widgets. The effect has to be
    // removed altogether, not merely set to full opacity.
    EXPECT_EQ(box->graphicsEffect(), nullptr);
}

// A text that shares a control's line: the menu's button before the picker, a status at the end of
// a buttons line, a warning in a grid's first cell. Each comes and goes with its text.
TEST_F(SectionFormTest, TextsOnAControlsLine) {
    auto rows = everyKind("a", calls);
    for (Row& r : rows[0].rows) {
        if (r.id == "all.menu") {
            r.actionTitle = "Перезапустить";
            r.act = [this] { calls.push_back("act"); };
        }
        if (r.id == "all.buttons") r.valueText = "Последний хлопок: 12:00:00";
        if (r.id == "all.grid") r.valueText = "Выбери хотя бы одну";
    }
    form.setSections(rows);
    // Looks for a label by its exact text and skips hidden ones. isHidden reads the widget's own
    // state, whereas isVisible would be false for every label here, since this test never shows
    // the form.
    auto label = [&](const char* row, const QString& text) -> QLabel* {
        for (QLabel* l : form.rowWidget(row)->findChildren<QLabel*>())
            if (l->text() == text && !l->isHidden()) return l;
        return nullptr;
    };
    QPushButton* restart = nullptr;
    for (QPushButton* b : form.rowWidget("all.menu")->findChildren<QPushButton*>())
        if (b->text() == "Перезапустить" && !b->isHidden()) restart = b;
    ASSERT_NE(restart, nullptr);
    restart->click();
    // The button's action is the only entry, so pressing it does not choose a menu option as well.
    EXPECT_EQ(calls, std::vector<std::string>{"act"});
    EXPECT_NE(label("all.buttons", "Последний хлопок: 12:00:00"), nullptr);
    QLabel* warning = label("all.grid", "Выбери хотя бы одну");
    ASSERT_NE(warning, nullptr);
    auto* grid = form.rowWidget("all.grid")->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    // The warning takes the first cell and pushes the options along by one, so "x" moves to column
    // 1.
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), warning);
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget()->property("text").toString(), "x");

    form.setSections(everyKind("b", calls));
    EXPECT_EQ(label("all.buttons", "Последний хлопок: 12:00:00"), nullptr);
    EXPECT_EQ(label("all.grid", "Выбери хотя бы одну"), nullptr);
    // The loop holds whether the button was hidden or removed; what matters is that none can be
    // seen once the row has no action title.
    for (QPushButton* b : form.rowWidget("all.menu")->findChildren<QPushButton*>()) EXPECT_TRUE(b->isHidden());
}

TEST_F(SectionFormTest, TextsFromOutsideShowAsTheyAre) {
    auto rows = everyKind("a", calls);
    rows[0].header = "<b>Заголовок</b>";
    rows[0].footer = "<i>сноска</i>";
    rows[0].rows.back().title = "<a href='x'>пакет</a>";
    form.setSections(rows);
    const auto labels = form.findChildren<QLabel*>();
    ASSERT_FALSE(labels.empty());
    // A QLabel guesses the format by default and would render such markup. Each label therefore
    // needs PlainText set on it, and the assertion above keeps an empty list from passing
    // unnoticed.
    for (QLabel* l : labels) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST_F(SectionFormTest, AMenuDividerIsNoOptionAndTwiceDimmedRowsAreFainter) {
    auto rows = everyKind("a", calls);
    Row& menu = rows[0].rows[2];
    // The divider goes in front of option 2 and takes an index of its own in the box. Option c is
    // thus 2 in the row but 3 in the widget, and the form has to translate both ways: selected 2
    // shows "c", and activated(3) calls choose(2).
    menu.dividers = {2};
    menu.selected = 2;
    rows[0].rows[0].dimmed = true;
    rows[0].rows[0].dimmedTwice = true;
    form.setSections(rows);
    auto* box = control<QComboBox>("all.menu");
    ASSERT_EQ(box->count(), 4);  // a, b, divider, c
    EXPECT_EQ(box->currentText(), "c");
    emit box->activated(3);
    emit box->activated(2);  // the divider chooses nothing
    EXPECT_EQ(calls, (std::vector<std::string>{"a menu 2"}));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(form.rowWidget("all.slider")->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // The two dimmings multiply, so the opacity is kDimmed squared.
    EXPECT_DOUBLE_EQ(fade->opacity(), SectionForm::kDimmed * SectionForm::kDimmed);
}

TEST_F(SectionFormTest, LongSegmentTitlesStayWithinTheFormsWidth) {
    FormSection s{"seg", "Сегменты", {}, {}, {}, {}};
    Row r;
    r.kind = RowKind::segments;
    r.id = "seg.long";
    r.options = {"Очень длинное название первого", "Очень длинное название второго",
                 "Очень длинное название третьего"};
    r.selected = 0;
    s.rows.push_back(r);
    // With this attribute the form counts as shown, so its layouts run, yet no window appears on
    // the screen.
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    form.setSections({s});
    form.fit();
    QCoreApplication::processEvents();
    for (QWidget* b : form.buttons("seg.long")) {
        auto* p = static_cast<QPushButton*>(b);
        // Each title has to fit inside its own button, and the button's right edge, mapped into
        // the form's coordinates, has to stay within the form's fixed width.
        EXPECT_GT(b->width(), b->fontMetrics().horizontalAdvance(p->text())) << qPrintable(p->text());
        EXPECT_LE(b->mapTo(&form, QPoint(b->width(), 0)).x(), SectionForm::kWidth);
    }
}

TEST_F(SectionFormTest, TheFormTakesTheHeightItsRowsNeedWhenARowGrows) {
    // Both calls give the same id and customKind, so the second set reaches the existing widget
    // through updateView, and only its height changes.
    auto sections = [](int height) {
        Row meter;
        meter.kind = RowKind::custom;
        meter.id = "m.meter";
        meter.customKind = "meter";
        meter.makeView = [] { return new QWidget; };
        meter.updateView = [height](QWidget* w) { w->setFixedHeight(height); };
        return std::vector<FormSection>{{"m", "Уровень", {}, {}, {}, {meter}}};
    };
    // Shown, as in the panel's window: hidden widgets ask their layouts for nothing.
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    form.setSections(sections(20));
    form.fit();
    const int before = form.height();
    form.setSections(sections(220));
    // fit is not called again: the form has to follow the taller row by itself while the events
    // are processed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(form.height(), form.layout()->minimumSize().height());
    // The meter grows by 200 pixels, from 20 to 220; asking for 180 leaves some slack for the
    // layout.
    EXPECT_GE(form.height(), before + 180);
    EXPECT_EQ(form.width(), SectionForm::kWidth);
}

}  // namespace
}  // namespace orvane
