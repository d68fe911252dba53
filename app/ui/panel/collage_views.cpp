/*
 * Supplies the collage rows as custom Rows that pair a factory, makeView, with a closure,
 * updateView, which holds the row's data by value. Data goes one way on an update: the closure
 * hands its copy to the view's apply(), which writes it into child widgets made once in the
 * constructor. User input goes back through the callbacks stored by the last apply(). Those
 * callbacks are copied before they are called, because a receiver may cause another apply() that
 * replaces the stored one. The colour and symbol helpers at the top serve the status line.
 */
#include "app/ui/panel/collage_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/section_form.h"

namespace orvane::panel {

namespace collage_views {

// Lightness runs from 0 to 255, so 128 splits it in half: a window colour of (30, 30, 30) has
// lightness 30 and counts as dark.
bool darkPanel(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

QLabel* plainLabel(QWidget* owner) {
    auto* l = new QLabel(owner);
    // Titles and messages can come from a server: never rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(kitFont(SectionForm::kCaptionSize));
    return l;
}

}  // namespace collage_views

// Only the active and inactive groups change, so a disabled label keeps the disabled colour of its
// palette.
void setCollageTextColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    // A wrapping label draws with the text role, a plain one with the window text role.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (auto role : {QPalette::WindowText, QPalette::Text}) p.setColor(group, role, c);
    w->setPalette(p);
}

// The colour is worked out from the widget's palette at the moment of the call; a later change of
// theme shows only after the caller asks again and sets it anew.
QColor collageToneColour(const QWidget* widget, Tone tone) {
    const bool dark = collage_views::darkPanel(widget);
    switch (tone) {
        case Tone::secondary:
            return dark ? QColor(152, 152, 157) : QColor(110, 110, 115);
        case Tone::orange:
            return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
        case Tone::red:
            return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
        case Tone::normal:
        case Tone::headline:
            break;
    }
    return dark ? QColor(235, 235, 240) : QColor(29, 29, 31);
}

// A null symbol hides the label, so that the layout gives it no room and the text moves to the
// leading edge.
void setCollageSymbol(QLabel* label, const char* symbol, const QColor& tint) {
    if (!symbol) {
        label->clear();
        label->setVisible(false);
        return;
    }
    const int side = 14;
    // Asked for at 28 and marked with a pixel ratio of 2, the image covers 14 logical points and
    // stays sharp on high density screens.
    QImage image = Symbols::image(QString::fromLatin1(symbol), side * 2, tint);
    image.setDevicePixelRatio(2);
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(side, side);
    label->setVisible(true);
}

CollageLineView::CollageLineView() {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setClearButtonEnabled(false);
    button_ = new QPushButton(this);
    // In a dialog an auto default button would also react to Return, even where `returnRuns` is
    // false.
    button_->setAutoDefault(false);
    line->addWidget(field_, 1);
    line->addWidget(button_);
    // textEdited fires for typing but not for setText() or clear(), so apply() never echoes the
    // model's text back through `edited`. It is also why apply() and hand() must call enable()
    // themselves.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        enable();
        if (auto edited = config_.edited) edited(text.toStdString());
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (config_.returnRuns) hand();
    });
    connect(button_, &QPushButton::clicked, this, [this] { hand(); });
}

void CollageLineView::apply(Config config) {
    config_ = std::move(config);
    field_->setEchoMode(config_.password ? QLineEdit::Password : QLineEdit::Normal);
    const QString text = modelText(config_.text);
    // Setting the text again, even unchanged, would move the cursor to the end and drop the undo
    // history while the user types.
    if (field_->text() != text) field_->setText(text);
    const QString placeholder = modelText(config_.placeholder);
    if (field_->placeholderText() != placeholder) field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(modelText(config_.accessibleName));
    const QString button = modelText(config_.button);
    if (button_->text() != button) button_->setText(button);
    enable();
}

// Shared by the button and Return. The text is read before the field is cleared, and no member is
// touched once `run` has been called. The stored config keeps its own text, so a later apply()
// fills the field with whatever its config carries.
void CollageLineView::hand() {
    const std::string text = field_->text().toStdString();
    // Emptied whatever the receiver answers; the receiver may rebuild this row.
    field_->clear();
    enable();
    auto run = config_.run;
    if (run) run(text);
}

// Blanks count as text here: a field holding one space enables the button.
void CollageLineView::enable() { button_->setEnabled(!config_.needsText || !field_->text().isEmpty()); }

CollageStatusView::CollageStatusView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    symbol_ = new QLabel(this);
    text_ = collage_views::plainLabel(this);
    // Aligned to the top so that the symbol stays beside the first line when the text wraps.
    line->addWidget(symbol_, 0, Qt::AlignTop);
    line->addWidget(text_, 1);
    column->addLayout(line);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    bar_->setVisible(false);
    column->addWidget(bar_);
}

void CollageStatusView::apply(const Line& line) {
    const QColor colour = collageToneColour(this, line.tone);
    setCollageSymbol(symbol_, line.symbol, colour);
    setCollageTextColour(text_, colour);
    const QString text = modelText(line.text);
    if (text_->text() != text) text_->setText(text);
    bar_->setVisible(line.progress.has_value());
    // QProgressBar takes a range of 0 to 0 as a busy animation, hence a maximum of at least 1: (0,
    // 0) gives range 0 to 1 and value 0. It also ignores values outside its range, hence the
    // clamp: (7, 5) shows 5 of 5.
    if (line.progress) {
        // A pack of unknown size shows an empty bar.
        bar_->setRange(0, std::max(line.progress->second, 1));
        bar_->setValue(std::clamp(line.progress->first, 0, std::max(line.progress->second, 1)));
    }
}

namespace collage_views {

// Keeps a pool of buttons that only grows. An update relabels and shows the first ones and hides
// the rest, so going from five options to three hides buttons 3 and 4 and keeps them for later.
class ButtonsView final : public QWidget {
public:
    ButtonsView() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        title_ = new QLabel(this);
        column->addWidget(title_);
        line_ = new QHBoxLayout;
        line_->setSpacing(6);
        line_->addStretch(1);
        column->addLayout(line_);
    }

    void apply(const std::string& title, const std::vector<std::string>& options,
               std::function<void(int)> choose) {
        choose_ = std::move(choose);
        title_->setText(modelText(title));
        title_->setVisible(!title.empty());
        while (buttons_.size() < options.size()) {
            auto* b = new QPushButton(this);
            b->setAutoDefault(false);
            b->setFont(kitFont(SectionForm::kCaptionSize));
            // Captured by value; it stays the right option index because buttons are never removed
            // or reordered.
            const int at = static_cast<int>(buttons_.size());
            connect(b, &QPushButton::clicked, this, [this, at] {
                if (auto choose = choose_) choose(at);
            });
            // Inserting at this index keeps the stretch last, which holds the buttons at the
            // leading edge.
            line_->insertWidget(at, b);
            buttons_.push_back(b);
        }
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            buttons_[i]->setVisible(i < options.size());
            if (i < options.size()) buttons_[i]->setText(modelText(options[i]));
        }
    }

private:
    QLabel* title_ = nullptr;
    QHBoxLayout* line_ = nullptr;
    std::vector<QPushButton*> buttons_;
    std::function<void(int)> choose_;
};

}  // namespace collage_views

Row collageButtonsRow(Row row) {
    row.kind = RowKind::custom;
    row.customKind = "collageButtons";
    // The title stands in the view, above its buttons.
    std::string title = std::move(row.title);
    row.title.clear();
    row.makeView = [] { return static_cast<QWidget*>(new collage_views::ButtonsView); };
    // Options and callback are copied, so the returned row still carries both. The cast is
    // unchecked: only a widget from this row kind's makeView may be passed in.
    row.updateView = [title, options = row.options, choose = row.choose](QWidget* w) {
        static_cast<collage_views::ButtonsView*>(w)->apply(title, options, choose);
    };
    return row;
}

// The closure keeps `line.symbol` as a bare pointer, so the characters must outlive the row, as a
// string literal does.
Row collageStatusRow(std::string id, CollageStatusView::Line line) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "collageStatus";
    r.makeView = [] { return static_cast<QWidget*>(new CollageStatusView); };
    r.updateView = [line = std::move(line)](QWidget* w) { static_cast<CollageStatusView*>(w)->apply(line); };
    return r;
}

Row collageLineRow(std::string id, CollageLineView::Config config) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "collageLine";
    r.makeView = [] { return static_cast<QWidget*>(new CollageLineView); };
    // apply() takes its config by value, so each update moves from a fresh copy and the captured
    // one stays whole for the next.
    r.updateView = [config = std::move(config)](QWidget* w) {
        static_cast<CollageLineView*>(w)->apply(config);
    };
    return r;
}

}  // namespace orvane::panel
