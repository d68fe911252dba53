/*
 * Turns a list of section descriptions into Qt widgets and keeps them in step with later lists.
 * setSections stores the new list, reuses a section's widgets when its shape is unchanged, builds
 * new ones otherwise, then writes the current values into them. User input goes the other way: a
 * control's signal looks its row up in the stored list and calls that row's callback, which may
 * bring the next setSections. Updates made by the form block the controls' signals, or they would
 * come back as user edits. The width is fixed and fit sets the height from the content.
 */
#include "app/ui/panel/section_form.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::panel {

namespace {

// Width of a slider's value box in pixels. It is fixed so that the slider does not change length
// as the digits change; a row with a valueBoxWidth above 0 uses its own.
constexpr int kValueBoxWidth = 52;
// Row texts may come from servers or files (titles, failures, folder names): never rich text.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Rows inside a disclosure group stand this far in, per level.
constexpr int kIndent = 14;

// Text colours of one theme; panelPalette and the row tones both draw on them.
struct Tones {
    QColor text, secondary, orange, red;
};

Tones tones(bool dark) {
    if (dark)
        return {QColor(235, 235, 240), QColor(152, 152, 157), QColor(255, 159, 10), QColor(255, 69, 58)};
    return {QColor(29, 29, 31), QColor(110, 110, 115), QColor(255, 149, 0), QColor(255, 59, 48)};
}

// Only the Active and Inactive groups change, so a disabled widget keeps the grey of its palette
// and still looks disabled. The other roles stay as the widget has them.
void setTextColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, c);
        p.setColor(QPalette::Inactive, role, c);
    }
    w->setPalette(p);
}

// An unchanged text is not set again, which spares a new layout. An empty one hides the label, so
// titles, hints and footers can be built for rows that have none without leaving a gap.
void setText(QLabel* l, const std::string& text) {
    const QString t = modelText(text);
    if (l->text() != t) l->setText(t);
    l->setVisible(!text.empty());
}

// Maps the row's value to a position from 0 to kSliderSteps; values outside the range stick to the
// nearer end. For low 0.5, high 3 and value 1.75 the share is 1.25 / 2.5 = 0.5, the middle of the
// slider.
int sliderPosition(const Row& r) {
    const double span = r.high - r.low;
    // Written as !(span > 0) rather than span <= 0 so that a NaN bound also ends here, as do an
    // empty or reversed range and a value that is not finite.
    if (!(span > 0) || !std::isfinite(r.value)) return 0;
    const double share = std::clamp((r.value - r.low) / span, 0.0, 1.0);
    return static_cast<int>(std::lround(share * SectionForm::kSliderSteps));
}

// The inverse of sliderPosition. Positions run from 0 to kSliderSteps, so the result stays between
// low and high and moves in steps of span / kSliderSteps.
double sliderValue(const Row& r, int position) {
    return r.low + (r.high - r.low) * static_cast<double>(position) / SectionForm::kSliderSteps;
}

// Rounds to the nearest whole number, halves away from zero, so 2.5 gives 3. The limits of 1e9 fit
// an int, so the cast cannot overflow; NaN and infinity give 0.
int clampInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::round(v), -1e9, 1e9));
}

// What makes a row need new widgets: anything else is updated in place.
bool sameShape(const Row& a, const Row& b) {
    // Options are compared by their text because captions and menu items are written only when the
    // row is built. The value text counts only as empty or not, and only for buttons and check
    // grids: there its label exists only if there was a text at build time.
    return a.kind == b.kind && a.id == b.id && a.options == b.options && a.customKind == b.customKind &&
           (a.kind != RowKind::checkGrid || a.columns == b.columns) &&
           (a.kind != RowKind::menu || a.dividers == b.dividers) &&
           ((a.kind != RowKind::buttons && a.kind != RowKind::checkGrid) ||
            a.valueText.empty() == b.valueText.empty());
}

// The header's text is left out because update rewrites it, but having a switch or not decides
// between a check box and a label. Rows are compared pairwise, so a changed order also means new
// widgets.
bool sameShape(const FormSection& a, const FormSection& b) {
    if (a.id != b.id || a.headerSwitch.has_value() != b.headerSwitch.has_value() ||
        a.rows.size() != b.rows.size())
        return false;
    for (std::size_t i = 0; i < a.rows.size(); ++i)
        if (!sameShape(a.rows[i], b.rows[i])) return false;
    return true;
}

// Sliders, pickers and steppers in a scrolling form: the wheel scrolls the form unless the
// control has the focus, so scrolling past one does not change a setting.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets the control handle the event, true keeps it away from the control.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->hasFocus()) return false;
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                // The nearest scroll area above gets the event through its viewport, where scroll
                // areas take their wheel input. Delivery is immediate.
                QCoreApplication::sendEvent(area->viewport(), event);
                return true;
            }
        // With no scroll area above, the event is still kept from the control, so its value does
        // not move.
        event->ignore();
        return true;
    }
};

// StrongFocus gives the focus by Tab and by click but not by the wheel. With WheelFocus, a turn
// over the control could focus it, and the guard would then let the next turns through.
void guardWheel(QWidget* control, QObject* guard) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(guard);
}

// Lays out the buttons of a row: check grids in their columns; segments and buttons on one
// line, segments in the caption size when the text size does not fit, and on more lines when
// neither fits the form's width.
QLayout* lineOfButtons(const Row& row, const std::vector<QAbstractButton*>& buttons,
                       QWidget* lead = nullptr) {
    constexpr int kRoom = SectionForm::kWidth - 60;  // the group's margins
    const int n = static_cast<int>(buttons.size());
    if (row.kind == RowKind::checkGrid) {
        constexpr int kGap = 12;
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(kGap);
        grid->setVerticalSpacing(6);
        // A column count of 0 would divide by zero below.
        const int columns = std::max(1, row.columns);
        // A title too wide for its column breaks after the middle dot of a "name · detail"
        // title; whatever still does not fit is cut rather than widening the form past its width.
        const int column = (kRoom - kIndent * std::max(0, row.indent) - kGap * (columns - 1)) / columns;
        for (QAbstractButton* b : buttons) {
            const QString text = b->text();
            const qsizetype dot = text.indexOf(QStringLiteral(" · "));
            // For "A · B" the dot is at 1: left(3) keeps "A ·" and mid(4) starts at "B", so only
            // the space after the dot gives way to the line break. A title without the separator,
            // or starting with it, is not broken.
            if (b->sizeHint().width() > column && dot > 0)
                b->setText(text.left(dot + 2) + QLatin1Char('\n') + text.mid(dot + 3));
            // The size hint is read again because the break may have narrowed it. Capping the
            // minimum at the column's width is what allows the layout to cut a long title.
            b->setMinimumWidth(std::min(b->sizeHint().width(), column));
        }
        // A lead (the grid's warning) takes the first cell and the switches follow it.
        const int first = lead ? 1 : 0;
        if (lead) grid->addWidget(lead, 0, 0);
        // With a lead and 3 columns, button 2 lands at (2 + 1) / 3 = row 1 and (2 + 1) % 3 =
        // column 0.
        for (int i = 0; i < n; ++i)
            grid->addWidget(buttons[i], (i + first) / columns, (i + first) % columns, Qt::AlignLeft);
        // Only columns that hold something stretch: 2 items in a grid of 4 columns share the width
        // between columns 0 and 1.
        for (int c = 0; c < std::min(columns, n + first); ++c) grid->setColumnStretch(c, 1);
        return grid;
    }
    constexpr int kPadding = 16;
    // Segments touch each other so that they read as one control.
    const int spacing = row.kind == RowKind::segments ? 0 : 8;
    // What each title needs, and the widest.
    auto measure = [&](std::vector<int>& need) {
        // Cleared because measure can run twice, the second time after the font has changed.
        need.clear();
        int total = 0;
        for (QAbstractButton* b : buttons) {
            need.push_back(b->fontMetrics().horizontalAdvance(b->text()) + kPadding +
                           (b->icon().isNull() ? 0 : b->iconSize().width() + 4));
            // The spacing is added after the last button too, so the total errs on the wide side:
            // three buttons of 50 with a spacing of 8 count as 174 and take 166.
            total += need.back() + spacing;
        }
        return total;
    };
    std::vector<int> need;
    // The font changes before the second measure, so the widths used from here on belong to the
    // font that is shown.
    if (row.kind == RowKind::segments && measure(need) > kRoom)
        for (QAbstractButton* b : buttons) b->setFont(kitFont(SectionForm::kCaptionSize));
    const int total = measure(need);
    const int widest = need.empty() ? 0 : *std::max_element(need.begin(), need.end());
    // A lone button stays on a line even if it is too wide, as a grid would not help it. The n < 2
    // test also keeps n = 0 from the clamp below, whose upper bound must not fall under its lower
    // bound of 1.
    if (total <= kRoom || n < 2) {
        auto* line = new QHBoxLayout;
        line->setSpacing(spacing);
        // Equal widths when every title fits its share, as a segmented control looks; else each
        // keeps what its title needs.
        const bool equal = widest * n + spacing * (n - 1) <= kRoom;
        for (int i = 0; i < n; ++i) {
            // Capped at kRoom so that one very long title cannot push the form past its width.
            buttons[i]->setMinimumWidth(std::min(need[i], kRoom));
            line->addWidget(buttons[i], equal ? 1 : 0);
        }
        return line;
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    // As many columns as the widest title allows. If kRoom were 300 and the widest title 110,
    // there would be 2 columns, and 5 buttons would take 3 lines.
    const int columns = std::clamp(kRoom / std::max(1, widest), 1, n);
    for (int i = 0; i < n; ++i) buttons[i]->setMinimumWidth(std::min(need[i], kRoom));
    for (int i = 0; i < n; ++i) grid->addWidget(buttons[i], i / columns, i % columns);
    for (int c = 0; c < std::min(columns, n); ++c) grid->setColumnStretch(c, 1);
    return grid;
}

}  // namespace

// Draws each button's icon anew from the symbol name in its "symbol" property; a button without
// one loses its icon. The ink is fixed in the pixmap, so a change of palette or of the enabled
// state needs another call.
void tintSymbolButtons(const std::vector<QPushButton*>& buttons, const QPalette& palette) {
    for (QPushButton* b : buttons) {
        const QString symbol = b->property("symbol").toString();
        const QColor ink =
            palette.color(b->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        b->setIcon(symbol.isEmpty() ? QIcon() : QIcon(QPixmap::fromImage(Symbols::image(symbol, 32, ink))));
    }
}

// The constructor derives the remaining roles, such as the bevel shades, from the button and
// window colours. Active and Inactive then get the same values, so the panel does not change its
// look when its window loses the focus; Disabled is set apart.
QPalette panelPalette(bool dark) {
    const Tones t = tones(dark);
    const QColor window = dark ? QColor(30, 30, 32) : QColor(236, 236, 238);
    const QColor base = dark ? QColor(44, 44, 46) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(58, 58, 60) : QColor(248, 248, 250);
    const QColor highlight = dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    QPalette p(button, window);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, t.text);
        p.setColor(group, QPalette::Text, t.text);
        p.setColor(group, QPalette::ButtonText, t.text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, t.secondary);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, t.text);
    }
    const QColor off = dark ? QColor(110, 110, 115) : QColor(160, 160, 165);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, off);
    // Disabled fields and buttons take the window's colour and so recede into the background.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    return p;
}

// The widgets of one row. Which pointers are set depends on the row's kind and the rest stay null,
// which control and updateRow rely on. The widgets belong to `box` through Qt's parent chain; the
// struct itself deletes nothing.
struct SectionForm::RowView {
    std::string id;
    QWidget* box = nullptr;
    QLabel* title = nullptr;
    QLabel* value = nullptr;
    QLabel* hint = nullptr;
    QSlider* slider = nullptr;
    QCheckBox* check = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* action = nullptr;
    QSpinBox* spin = nullptr;
    QLineEdit* edit = nullptr;
    QButtonGroup* group = nullptr;
    std::vector<QAbstractButton*> buttons;
    QWidget* custom = nullptr;
    QToolButton* disclosure = nullptr;
    QGraphicsOpacityEffect* fade = nullptr;
    Tone tone = Tone::normal;
    // False until the colours are first applied, and again after a theme change, so that updateRow
    // paints them even when the tone is the same.
    bool toned = false;
};

struct SectionForm::SectionView {
    FormSection shape;  // the section as built, for comparing shapes
    QWidget* box = nullptr;
    QLabel* header = nullptr;
    QCheckBox* headerSwitch = nullptr;
    QFrame* group = nullptr;
    QLabel* footer = nullptr;
    std::vector<RowView> rows;

    // Runs when setSections drops a section that no longer matches. Deletion waits for the event
    // loop, and hiding takes the section off the screen until then. With a null box nothing
    // happens, which the form's destructor uses.
    ~SectionView() {
        if (box) {
            // Its controls may be the sender of the signal that led here.
            box->hide();
            box->deleteLater();
        }
    }
};

// The wheel guard is a child of the form: one filter serves all the guarded controls and goes with
// them.
SectionForm::SectionForm(QWidget* parent) : QWidget(parent), wheelGuard_(new WheelGuard(this)) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    // The layout puts no size limits of its own on the form, whose height is set by fit.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(18);
    // This stretch stays the last item, because setSections inserts the sections from index 0.
    // Spare height collects below them.
    column->addStretch(1);
    setFont(kitFont(SectionForm::kTextSize));
}

SectionForm::~SectionForm() {
    // The section widgets are children: they go with the form, not later.
    for (auto& v : views_) v->box = nullptr;
}

// Finds the row a control stands for in the latest list, or null when the section is gone or
// another row now holds the index. The id check matters because a dropped control lives on for a
// while and may still send a signal. The pointer goes into sections_ and is good only until the
// next setSections.
const Row* SectionForm::current(const std::string& sectionId, int index, const std::string& rowId) const {
    for (const FormSection& s : sections_) {
        if (s.id != sectionId) continue;
        if (index < 0 || index >= static_cast<int>(s.rows.size())) return nullptr;
        const Row& r = s.rows[static_cast<std::size_t>(index)];
        return r.id == rowId ? &r : nullptr;
    }
    return nullptr;
}

void SectionForm::setSections(std::vector<FormSection> sections) {
    // Stored before any widget is touched, so that a callback running during the update finds the
    // new rows. The loop below also reads this list, not the emptied argument.
    sections_ = std::move(sections);
    std::vector<std::unique_ptr<SectionView>> next;
    next.reserve(sections_.size());
    for (const FormSection& s : sections_) {
        // A view is taken at most once: moving it out leaves a null pointer in views_, which the
        // `v &&` test skips. The section's id is part of the shape, so a section that only changed
        // its place keeps its widgets.
        auto old = std::find_if(views_.begin(), views_.end(),
                                [&](const auto& v) { return v && sameShape(v->shape, s); });
        if (old != views_.end()) {
            next.push_back(std::move(*old));
        } else {
            next.push_back(build(s));
        }
        // Needed for a new view as well, since build leaves values and colours to this call.
        update(*next.back(), s);
    }
    views_ = std::move(next);  // what is left of the old ones goes now

    // The cast holds because the constructor installs a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Reused boxes may have changed places and new ones are not in the layout yet, so all are
    // taken out and inserted again in list order. Removing a widget the layout does not hold does
    // nothing.
    for (auto& v : views_) column->removeWidget(v->box);
    int at = 0;
    for (auto& v : views_) column->insertWidget(at++, v->box);
    // A section with neither header nor rows is hidden whole, footer included, so that the
    // column's spacing leaves no gap for it.
    for (auto& v : views_) v->box->setVisible(!v->shape.header.empty() || !v->shape.rows.empty());
}

// Sets the height the content needs at kWidth. Sending the posted requests can reach this form's
// own event handler, which calls fit again; fitting_ makes that inner call return.
void SectionForm::fit() {
    if (fitting_) return;
    fitting_ = true;
    // Nested layouts settle on their posted requests; until then a section keeps a stale height.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Works the layout out now, so that the height read below is the current one.
    if (layout()) layout()->activate();
    // A child's own size hint takes wrapping texts at a width of their liking, not the form's;
    // the minimum size hint takes every wrapping text at its narrowest: far too tall.
    const int height = hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height();
    // Resizing only on a difference lets the chain of layout request, fit and resize come to an
    // end.
    if (size() != QSize(kWidth, height)) resize(kWidth, height);
    // The resize may post further requests. They are sent while fitting_ is still set, so nested
    // layouts settle without starting another fit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fitting_ = false;
}

// A LayoutRequest arrives when the size needs of the content change, such as a hint that appears
// or wraps differently, and leads to a new height.
bool SectionForm::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) fit();
    return handled;
}

void SectionForm::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    for (std::size_t i = 0; i < views_.size() && i < sections_.size(); ++i) {
        // The tones themselves have not changed, so without this updateRow would keep the old
        // theme's colours.
        for (auto& r : views_[i]->rows) r.toned = false;
        update(*views_[i], sections_[i]);
    }
}

std::unique_ptr<SectionForm::SectionView> SectionForm::build(const FormSection& section) {
    // Counts sections built, not updated, so it stands still while widgets are reused.
    ++built_;
    auto view = std::make_unique<SectionView>();
    // Copied before the rows are made, as buildRow takes the section's id from it.
    view->shape = section;
    view->box = new QWidget(this);
    // Assistive tools find a section's rows under its header's name.
    setAccessible(*view->box, modelText(section.header), QAccessible::Grouping);
    auto* column = new QVBoxLayout(view->box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const QFont headline = kitFont(SectionForm::kTextSize, KitWeight::semibold);
    if (section.headerSwitch) {
        view->headerSwitch = new QCheckBox(view->box);
        view->headerSwitch->setFont(headline);
        column->addWidget(view->headerSwitch);
        // `toggled`, not `clicked`: an assistive tool's "Toggle" flips the box without a click.
        // The form's own updates of the box are silenced.
        connect(view->headerSwitch, &QCheckBox::toggled, this, [this, id = section.id](bool on) {
            for (const FormSection& s : sections_) {
                if (s.id != id) continue;
                // Copied because the call may replace sections_, which would destroy the function
                // while it runs.
                auto set = s.setHeaderSwitch;
                if (set) set(on);
                // Leaves the loop at once: after the call the list it walks may be gone.
                return;
            }
        });
    } else {
        view->header = plainLabel(view->box);
        view->header->setFont(headline);
        column->addWidget(view->header);
    }

    view->group = new QFrame(view->box);
    view->group->setFrameShape(QFrame::StyledPanel);
    view->group->setBackgroundRole(QPalette::Base);
    // A plain child frame does not paint its background by itself; this fills the group with the
    // Base colour set above.
    view->group->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(view->group);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    view->rows.reserve(section.rows.size());
    for (std::size_t i = 0; i < section.rows.size(); ++i)
        buildRow(*view, section.rows[i], static_cast<int>(i), view->group);
    view->group->setVisible(!section.rows.empty());
    column->addWidget(view->group);

    view->footer = plainLabel(view->box);
    view->footer->setWordWrap(true);
    view->footer->setFont(kitFont(SectionForm::kCaptionSize));
    column->addWidget(view->footer);
    return view;
}

// Makes the widgets of one row and connects their signals; values and most texts follow in
// updateRow. `index` must be the row's place in its section, since the callbacks look the row up
// by it.
void SectionForm::buildRow(SectionView& section, const Row& row, int index, QWidget* parent) {
    RowView v;
    v.id = row.id;
    v.box = new QWidget(parent);
    parent->layout()->addWidget(v.box);
    auto* column = new QVBoxLayout(v.box);
    // A row at level 2 starts 28 pixels in; a negative indent counts as 0.
    column->setContentsMargins(kIndent * std::max(0, row.indent), 0, 0, 0);
    column->setSpacing(4);

    // Taken by value for the lambdas, which outlive the references `section` and `row`.
    const std::string sid = section.shape.id;
    const std::string rid = row.id;
    // Every control reaches its row through the form's current sections, so the setter it calls
    // is the one of the latest evaluation; the function is copied before the call, since the call
    // may lead to the next evaluation.
    auto now = [this, sid, index, rid]() { return current(sid, index, rid); };

    auto titleLabel = [&](QWidget* owner) {
        auto* l = plainLabel(owner);
        l->setWordWrap(true);
        return l;
    };

    switch (row.kind) {
        case RowKind::text: {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            v.title = titleLabel(v.box);
            v.value = plainLabel(v.box);
            v.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(v.title, 1);
            line->addWidget(v.value);
            column->addLayout(line);
            break;
        }
        case RowKind::hint: {
            v.title = titleLabel(v.box);
            v.title->setFont(kitFont(SectionForm::kCaptionSize));
            column->addWidget(v.title);
            break;
        }
        case RowKind::slider: {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            v.title = plainLabel(v.box);
            v.slider = new QSlider(Qt::Horizontal, v.box);
            v.slider->setRange(0, kSliderSteps);
            // A page step covers a twentieth of the range.
            v.slider->setPageStep(kSliderSteps / 20);
            guardWheel(v.slider, wheelGuard_);
            v.value = plainLabel(v.box);
            v.value->setFixedWidth(kValueBoxWidth);
            v.value->setAlignment(Qt::AlignCenter);
            v.title->setBuddy(v.slider);
            line->addWidget(v.title);
            line->addWidget(v.slider, 1);
            line->addWidget(v.value);
            column->addLayout(line);
            // updateRow blocks this signal when it moves the handle, so what arrives here is the
            // user's move.
            connect(v.slider, &QSlider::valueChanged, this, [now](int position) {
                const Row* r = now();
                if (!r || !r->setValue) return;
                auto set = r->setValue;
                set(sliderValue(*r, position));
            });
            break;
        }
        case RowKind::toggle: {
            v.check = new QCheckBox(v.box);
            column->addWidget(v.check);
            // As with the header's switch, `toggled` also covers a box flipped without a click.
            connect(v.check, &QCheckBox::toggled, this, [now](bool on) {
                const Row* r = now();
                if (!r || !r->setOn) return;
                auto set = r->setOn;
                set(on);
            });
            break;
        }
        case RowKind::segments:
        case RowKind::buttons:
        case RowKind::checkGrid: {
            v.title = titleLabel(v.box);
            column->addWidget(v.title);
            if (row.kind == RowKind::segments) {
                // Only segments get a group, and updateRow takes a set group as the sign to apply
                // row.selected.
                v.group = new QButtonGroup(v.box);
                v.group->setExclusive(true);
            }
            for (std::size_t i = 0; i < row.options.size(); ++i) {
                const int at = static_cast<int>(i);
                QAbstractButton* b = nullptr;
                if (row.kind == RowKind::checkGrid) {
                    b = new QCheckBox(modelText(row.options[i]), v.box);
                    connect(b, &QAbstractButton::toggled, this, [now, at](bool on) {
                        const Row* r = now();
                        if (!r || !r->setChecked) return;
                        auto set = r->setChecked;
                        set(at, on);
                    });
                } else {
                    auto* p = new QPushButton(modelText(row.options[i]), v.box);
                    p->setCheckable(row.kind == RowKind::segments);
                    // In a dialog, push buttons are auto-default, and Return could then press one
                    // of them.
                    p->setAutoDefault(false);
                    b = p;
                    if (v.group) v.group->addButton(p, at);
                    const auto choose = [now, at] {
                        const Row* r = now();
                        if (!r || !r->choose) return;
                        auto chosen = r->choose;
                        chosen(at);
                    };
                    // A segment turned on by an assistive tool's "Toggle" is chosen as by a click.
                    if (row.kind == RowKind::segments)
                        connect(p, &QAbstractButton::toggled, this, [choose](bool on) {
                            // The segment being let go also sends `toggled`, with false. Skipping
                            // it makes one change call `choose` once.
                            if (on) choose();
                        });
                    else
                        connect(p, &QAbstractButton::clicked, this, choose);
                }
                // Set from the option itself, because lineOfButtons may put a line break into a
                // grid's title.
                b->setAccessibleName(modelText(row.options[i]));
                v.buttons.push_back(b);
            }
            if (row.kind == RowKind::buttons && !row.valueText.empty()) {
                // A status at the line's trailing end: the buttons keep their own widths.
                auto* line = new QHBoxLayout;
                line->setSpacing(8);
                for (QAbstractButton* b : v.buttons) line->addWidget(b);
                line->addStretch(1);
                v.value = plainLabel(v.box);
                v.value->setFont(kitFont(kCaptionSize));
                v.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                line->addWidget(v.value);
                column->addLayout(line);
            } else if (row.kind == RowKind::checkGrid && !row.valueText.empty()) {
                v.value = plainLabel(v.box);
                v.value->setWordWrap(true);
                v.value->setFont(kitFont(kCaptionSize));
                column->addLayout(lineOfButtons(row, v.buttons, v.value));
            } else {
                column->addLayout(lineOfButtons(row, v.buttons));
            }
            break;
        }
        case RowKind::menu: {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            v.title = plainLabel(v.box);
            v.combo = new QComboBox(v.box);
            guardWheel(v.combo, wheelGuard_);
            // Items carry their option's index: a divider takes a place in the box but is no option.
            for (std::size_t i = 0; i < row.options.size(); ++i) {
                // The count test keeps a divider from opening the menu. With options A, B, C and a
                // divider at 1 the box holds A, divider, B, C: B sits at box index 2 but carries
                // option 1.
                if (std::find(row.dividers.begin(), row.dividers.end(), static_cast<int>(i)) !=
                        row.dividers.end() &&
                    v.combo->count() > 0)
                    v.combo->insertSeparator(v.combo->count());
                v.combo->addItem(modelText(row.options[i]), static_cast<int>(i));
            }
            // Sizes the box by a minimum length instead of its longest item, so a long option
            // cannot widen the form.
            v.combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            v.title->setBuddy(v.combo);
            v.action = new QPushButton(v.box);
            v.action->setAutoDefault(false);
            // Stays hidden until updateRow finds an action title.
            v.action->hide();
            connect(v.action, &QPushButton::clicked, this, [now] {
                const Row* r = now();
                if (!r || !r->act) return;
                auto act = r->act;
                act();
            });
            line->addWidget(v.title);
            line->addWidget(v.action);
            line->addWidget(v.combo, 1);
            column->addLayout(line);
            // `activated` is sent only for the user's choice, also when the current item is picked
            // again, and not for setCurrentIndex.
            connect(v.combo, &QComboBox::activated, this, [now, combo = v.combo](int index) {
                const Row* r = now();
                // The box index becomes the option's index here. An item without data gives an
                // invalid variant and is passed over.
                const QVariant option = combo->itemData(index);
                if (!r || !r->choose || !option.isValid()) return;
                auto choose = r->choose;
                choose(option.toInt());
            });
            break;
        }
        case RowKind::stepper: {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            v.title = plainLabel(v.box);
            v.value = plainLabel(v.box);
            v.spin = new QSpinBox(v.box);
            // Without tracking, a typed number is reported once it is finished: typing 120 does
            // not set 1 and 12 on the way.
            v.spin->setKeyboardTracking(false);
            v.spin->setAlignment(Qt::AlignRight);
            guardWheel(v.spin, wheelGuard_);
            v.title->setBuddy(v.spin);
            line->addWidget(v.title, 1);
            line->addWidget(v.value);
            line->addWidget(v.spin);
            column->addLayout(line);
            connect(v.spin, &QSpinBox::valueChanged, this, [now](int value) {
                const Row* r = now();
                if (!r || !r->setValue) return;
                auto set = r->setValue;
                set(value);
            });
            break;
        }
        case RowKind::textField: {
            v.title = titleLabel(v.box);
            column->addWidget(v.title);
            v.edit = new QLineEdit(v.box);
            v.title->setBuddy(v.edit);
            column->addWidget(v.edit);
            // `textEdited` is sent for the user's edits only, so the text that updateRow writes
            // does not come back through the setter.
            connect(v.edit, &QLineEdit::textEdited, this, [now](const QString& text) {
                const Row* r = now();
                if (!r || !r->setText) return;
                auto set = r->setText;
                set(text.toStdString());
            });
            break;
        }
        case RowKind::custom: {
            v.title = titleLabel(v.box);
            column->addWidget(v.title);
            // Called once per build; later changes reach the view through updateView. With no
            // maker, or a null view, the row shows only its title and hint.
            if (row.makeView) v.custom = row.makeView();
            if (v.custom) {
                // From here on the row's box owns the view and deletes it.
                v.custom->setParent(v.box);
                column->addWidget(v.custom);
            }
            break;
        }
        case RowKind::disclosure: {
            v.disclosure = new QToolButton(v.box);
            v.disclosure->setAutoRaise(true);
            v.disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            v.disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            v.disclosure->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 2px 0; }"));
            column->addWidget(v.disclosure);
            // The setter gets the opposite of the latest row's state, not of the button, which
            // holds none. The arrow turns only when updateRow sees the new state.
            connect(v.disclosure, &QToolButton::clicked, this, [now]() {
                const Row* r = now();
                if (!r || !r->setOn) return;
                auto set = r->setOn;
                set(!r->on);
            });
            break;
        }
    }
    // A hint row carries its text in the title and a disclosure row shows no hint, so for both
    // v.hint stays null.
    if (row.kind != RowKind::hint && row.kind != RowKind::disclosure) {
        v.hint = plainLabel(v.box);
        v.hint->setWordWrap(true);
        v.hint->setFont(kitFont(SectionForm::kCaptionSize));
        column->addWidget(v.hint);
    }
    section.rows.push_back(std::move(v));
}

void SectionForm::update(SectionView& view, const FormSection& section) {
    const Tones t = tones(dark_);
    view.box->setAccessibleName(modelText(section.header));
    if (view.headerSwitch) {
        const QString h = modelText(section.header);
        if (view.headerSwitch->text() != h) view.headerSwitch->setText(h);
        view.headerSwitch->setAccessibleName(h);
        // Without the blocker, setChecked would send `toggled` and call the section's setter as if
        // the user had switched it.
        const QSignalBlocker quiet(view.headerSwitch);
        view.headerSwitch->setChecked(section.headerSwitch.value_or(false));
    } else {
        setText(view.header, section.header);
    }
    setText(view.footer, section.footer);
    setTextColour(view.footer, t.secondary);
    // The shape comparison ignores the header, so this copy has to be kept current: setSections
    // reads it to decide whether the section is shown.
    view.shape.header = section.header;
    // The shapes match, so the widgets at i belong to the row at i.
    for (std::size_t i = 0; i < view.rows.size() && i < section.rows.size(); ++i)
        updateRow(view.rows[i], section.rows[i]);
}

// Brings a row's widgets in line with its data. The order counts: the checked states are set in
// the switch, before the segment colours read them, and the enabled states come last, over all of
// the row's widgets.
void SectionForm::updateRow(RowView& v, const Row& row) {
    const Tones t = tones(dark_);
    const QString title = modelText(row.title);
    switch (row.kind) {
        case RowKind::text:
        case RowKind::hint:
            setText(v.title, row.title);
            if (v.value) setText(v.value, row.valueText);  // a buttons line's status, a grid's warning
            break;
        case RowKind::slider: {
            setText(v.title, row.title);
            v.slider->setAccessibleName(title);
            const int position = sliderPosition(row);
            // Compared as positions, not values. A dragged value that is stored as given maps back
            // to the step it came from, so the update that follows leaves the handle alone.
            if (v.slider->value() != position) {
                const QSignalBlocker quiet(v.slider);
                v.slider->setValue(position);
            }
            v.value->setText(modelText(row.valueText));
            if (const int w = row.valueBoxWidth > 0 ? row.valueBoxWidth : kValueBoxWidth;
                v.value->width() != w)
                v.value->setFixedWidth(w);
            break;
        }
        case RowKind::toggle: {
            if (v.check->text() != title) v.check->setText(title);
            v.check->setAccessibleName(title);
            const QSignalBlocker quiet(v.check);
            v.check->setChecked(row.on);
            break;
        }
        case RowKind::segments:
        case RowKind::buttons:
        case RowKind::checkGrid: {
            setText(v.title, row.title);
            for (std::size_t i = 0; i < v.buttons.size(); ++i) {
                QAbstractButton* b = v.buttons[i];
                // Otherwise each setChecked below would run the row's callback for that option.
                const QSignalBlocker quiet(b);
                // optionEnabled may be shorter than the options: a missing entry counts as
                // enabled, while a missing entry of `checked` counts as off.
                if (row.kind == RowKind::buttons)
                    b->setEnabled(i >= row.optionEnabled.size() || row.optionEnabled[i]);
                if (row.kind == RowKind::checkGrid) b->setChecked(i < row.checked.size() && row.checked[i]);
            }
            if (v.value) setText(v.value, row.valueText);  // a buttons line's status, a grid's warning
            if (v.group) {
                // An exclusive group keeps one button checked: none selected needs it let go.
                v.group->setExclusive(false);
                for (std::size_t i = 0; i < v.buttons.size(); ++i) {
                    const QSignalBlocker quiet(v.buttons[i]);
                    // A `selected` that is no option's index, such as -1, leaves all the segments
                    // off.
                    v.buttons[i]->setChecked(static_cast<int>(i) == row.selected);
                }
                v.group->setExclusive(true);
            }
            break;
        }
        case RowKind::menu: {
            setText(v.title, row.title);
            v.combo->setAccessibleName(title);
            if (const QString action = modelText(row.actionTitle); v.action->text() != action) {
                v.action->setText(action);
                v.action->setAccessibleName(action);
            }
            v.action->setVisible(!row.actionTitle.empty());
            // findData turns the option's index into the box's index, which differ once there are
            // dividers. An unknown option gives -1, and the box then shows no choice.
            const int index = row.selected < 0 ? -1 : v.combo->findData(row.selected);
            if (v.combo->currentIndex() != index) {
                const QSignalBlocker quiet(v.combo);
                v.combo->setCurrentIndex(index);
            }
            break;
        }
        case RowKind::stepper: {
            setText(v.title, row.title);
            v.spin->setAccessibleName(title);
            const int value = clampInt(row.value);
            // A stored value outside the range is shown as it is until the stepper is used;
            // the setter brings it back into the range.
            const QSignalBlocker quiet(v.spin);
            // The range goes first because setValue cuts to the range in force. With 0 to 10 and a
            // stored 15 the box gets 0 to 15 and shows 15.
            v.spin->setRange(std::min(clampInt(row.low), value), std::max(clampInt(row.high), value));
            // A step that rounds to 0 or is not finite becomes 1, since the arrows would do
            // nothing with a step of 0.
            v.spin->setSingleStep(std::max(1, clampInt(row.step)));
            if (v.spin->value() != value) v.spin->setValue(value);
            // The value text shows only when it says more than the number.
            const bool plain = row.valueText.empty() || row.valueText == std::to_string(value);
            // A value of 5 with the text "5" leaves the label hidden, while "5 px" would be shown.
            setText(v.value, plain ? std::string() : row.valueText);
            break;
        }
        case RowKind::textField: {
            setText(v.title, row.title);
            // A field without a title is announced by its placeholder.
            v.edit->setAccessibleName(row.title.empty() ? modelText(row.placeholder) : title);
            const QString text = modelText(row.text);
            // setText moves the cursor to the end, so writing an equal text would throw the user
            // out of the middle of a word at each update.
            if (v.edit->text() != text) {
                const QSignalBlocker quiet(v.edit);
                v.edit->setText(text);
            }
            const QString placeholder = modelText(row.placeholder);
            if (v.edit->placeholderText() != placeholder) v.edit->setPlaceholderText(placeholder);
            break;
        }
        case RowKind::custom:
            setText(v.title, row.title);
            if (v.custom) {
                // A row without a title leaves the view the name it may have given itself.
                if (!row.title.empty()) v.custom->setAccessibleName(title);
                if (row.updateView) row.updateView(v.custom);
            }
            break;
        case RowKind::disclosure:
            if (v.disclosure->text() != title) v.disclosure->setText(title);
            v.disclosure->setAccessibleName(title);
            v.disclosure->setArrowType(row.on ? Qt::DownArrow : Qt::RightArrow);
            break;
    }
    if (v.hint) {
        setText(v.hint, row.hint);
        // The hint's colour depends on the theme alone, so once per theme is enough. This has to
        // stand before the block below, which sets `toned`.
        if (!v.toned) setTextColour(v.hint, t.secondary);
    }

    // Tones: the title and value of text rows, hints in the secondary colour, red buttons.
    if (!v.toned || v.tone != row.tone) {
        v.tone = row.tone;
        v.toned = true;
        QColor c = t.text;
        if (row.tone == Tone::secondary) c = t.secondary;
        if (row.tone == Tone::orange) c = t.orange;
        if (row.tone == Tone::red) c = t.red;
        // Headline changes only the font. Like normal, it gives the title and value an empty
        // palette, which drops an earlier colour and lets them inherit again; hint rows take the
        // secondary colour instead.
        const bool toneSet = row.tone != Tone::normal && row.tone != Tone::headline;
        for (QWidget* w : std::initializer_list<QWidget*>{v.title, v.value}) {
            if (!w) continue;
            if (toneSet || row.kind == RowKind::hint)
                setTextColour(w, row.kind == RowKind::hint && !toneSet ? t.secondary : c);
            else
                w->setPalette(QPalette());
        }
        for (QAbstractButton* b : v.buttons) {
            if (toneSet && row.kind == RowKind::buttons)
                setTextColour(b, c);
            else
                b->setPalette(QPalette());
        }
        if (v.title)
            v.title->setFont(row.tone == Tone::headline
                                 ? kitFont(SectionForm::kTextSize, KitWeight::semibold)
                                 : kitFont(row.kind == RowKind::hint ? SectionForm::kCaptionSize
                                                                     : SectionForm::kTextSize));
        // A buttons line's status is a caption, secondary whatever the buttons' tone.
        if (row.kind == RowKind::buttons && v.value) setTextColour(v.value, t.secondary);
    }

    // The chosen segment stands out in the accent colour; the style alone barely marks it.
    if (row.kind == RowKind::segments)
        for (QAbstractButton* b : v.buttons) {
            // Done on every update and outside the tone block, because the selection changes
            // without the tone.
            if (b->isChecked()) {
                QPalette accent = palette();
                // The Disabled group is left alone, so the chosen segment of a disabled row does
                // not light up.
                for (auto group : {QPalette::Active, QPalette::Inactive}) {
                    accent.setColor(group, QPalette::Button, accent.color(group, QPalette::Highlight));
                    accent.setColor(group, QPalette::ButtonText,
                                    accent.color(group, QPalette::HighlightedText));
                }
                b->setPalette(accent);
            } else {
                b->setPalette(QPalette());
            }
        }

    // A disabled row keeps its hint readable: the hint often says why the control is off.
    for (QWidget* w : v.box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only direct children are visited. What lies inside a custom view follows its parent, and
        // the view's own enabled states stay as it set them.
        if (w == v.hint) continue;
        bool on = row.enabled;
        const auto b = std::find(v.buttons.begin(), v.buttons.end(), w);
        // A button needs both the row's flag and its own. Without this the setEnabled below would
        // switch on a button that its option had switched off.
        if (b != v.buttons.end() && row.kind == RowKind::buttons) {
            const std::size_t i = static_cast<std::size_t>(b - v.buttons.begin());
            on = on && (i >= row.optionEnabled.size() || row.optionEnabled[i]);
        }
        if (w->isEnabled() != on) w->setEnabled(on);
    }
    // Drawing through an effect takes an extra offscreen pass, so only rows that are dimmed get
    // one.
    if (row.dimmed && !v.fade) {
        v.fade = new QGraphicsOpacityEffect(v.box);
        v.box->setGraphicsEffect(v.fade);
    }
    if (row.dimmed) {
        // If kDimmed were 0.5, a row dimmed twice would be drawn at 0.25.
        const double opacity = row.dimmedTwice ? kDimmed * kDimmed : kDimmed;
        if (v.fade->opacity() != opacity) v.fade->setOpacity(opacity);
    } else if (!row.dimmed && v.fade) {
        v.box->setGraphicsEffect(nullptr);  // deletes the effect
        v.fade = nullptr;
    }
}

// Searches the sections in their order and returns the first match, so row ids should be unique
// across the form. The pointer is good until setSections drops the view.
const SectionForm::RowView* SectionForm::findRowView(std::string_view rowId) const {
    for (const auto& s : views_)
        for (const RowView& r : s->rows)
            if (r.id == rowId) return &r;
    return nullptr;
}

// Gives the widget the user works the row with; for segments, buttons and grids that is the first
// button. Rows without a control, such as text and hint rows, give their title, and an unknown id
// gives null.
QWidget* SectionForm::control(std::string_view rowId) const {
    const RowView* r = findRowView(rowId);
    if (!r) return nullptr;
    if (r->slider) return r->slider;
    if (r->check) return r->check;
    if (r->combo) return r->combo;
    if (r->spin) return r->spin;
    if (r->edit) return r->edit;
    if (!r->buttons.empty()) return r->buttons.front();
    if (r->custom) return r->custom;
    if (r->disclosure) return r->disclosure;
    return r->title;
}

// In the order of the options; empty for an unknown id or a row without buttons.
std::vector<QWidget*> SectionForm::buttons(std::string_view rowId) const {
    std::vector<QWidget*> out;
    if (const RowView* r = findRowView(rowId))
        for (QAbstractButton* b : r->buttons) out.push_back(b);
    return out;
}

// The whole row, with its title and hint, not just its control.
QWidget* SectionForm::rowWidget(std::string_view rowId) const {
    const RowView* r = findRowView(rowId);
    return r ? r->box : nullptr;
}

// Null both for an unknown section and for one whose header is a plain label.
QWidget* SectionForm::headerSwitch(std::string_view sectionId) const {
    for (const auto& s : views_)
        if (s->shape.id == sectionId) return s->headerSwitch;
    return nullptr;
}

// The box around header, rows and footer, or null for an unknown id. A change of shape replaces
// it, so ask again after setSections rather than keep the pointer.
QWidget* SectionForm::sectionWidget(std::string_view sectionId) const {
    for (const auto& s : views_)
        if (s->shape.id == sectionId) return s->box;
    return nullptr;
}

}  // namespace orvane::panel
