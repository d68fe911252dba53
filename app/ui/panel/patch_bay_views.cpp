/*
 * Builds the rows of a patch panel as Qt widgets: a divider, a strip of small buttons and a list
 * of patch lines. Each factory returns a `Row`; its `makeView` creates the widget, and for the
 * buttons and the list `updateView` fills it through `show`, so these two are blank until their
 * first update. The list gives each `PatchLine` to one line widget, which keeps a copy and sends
 * edits back through the callbacks in it. Controls are filled with their signals blocked, so an
 * update does not echo as an edit. Between updates a timer polls `levels` and moves only the
 * lamps.
 */
#include "app/ui/panel/patch_bay_views.h"

#include "app/ui/panel/section_form.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::panel {

namespace {

// QSlider counts in integers, so a range is cut into this many steps; over 0.03 to 2.0 one step is
// 0.00197.
constexpr int kSliderSteps = 1000;
// The form's caption size, and the bay's small buttons.
constexpr double kPatchBayButtonSize = 12;

// The tint is baked into the pixels, so an icon that follows the palette has to be built again
// when the palette changes.
QIcon symbolIcon(const char* name, const QColor& tint) {
    return QIcon(QPixmap::fromImage(Symbols::image(QString::fromLatin1(name), 32, tint)));
}

// Calls a copy: the call can rebuild the rows and replace the line that holds the setter.
template <class F, class... A>
void call(const F& f, A... args) {
    F copy = f;
    // An unset callback is skipped, so a line may leave setters empty.
    if (copy) copy(args...);
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kitFont(SectionForm::kCaptionSize));
    return l;
}

// A double slider over [low, high] in fixed steps.
class DoubleSlider : public QSlider {
public:
    DoubleSlider(double low, double high, QWidget* parent)
        : QSlider(Qt::Horizontal, parent), low_(low), high_(high) {
        setRange(0, kSliderSteps);
    }
    void setDouble(double v) {
        const double t = high_ > low_ ? (v - low_) / (high_ - low_) : 0;
        setValue(static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * kSliderSteps)));
    }
    // The double span is multiplied in first, so the division by the integer step count keeps its
    // fraction.
    double toDouble(int step) const { return low_ + (high_ - low_) * step / kSliderSteps; }

private:
    double low_, high_;
};

// The patch's lamp: a dot in the accent colour, as bright as the patch plays.
class Lamp : public QWidget {
public:
    explicit Lamp(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setOpacity(double o) {
        // The list's timer sets this many times a second; an unchanged value costs no repaint.
        if (o == opacity_) return;
        opacity_ = o;
        update();
    }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawEllipse(QRectF(rect()));
    }

private:
    double opacity_ = 0.15;
};

// One colour of the colour row: a dot, a ring when it is the patch's colour.
class Swatch : public QAbstractButton {
public:
    Swatch(const PatchSwatch& swatch, QWidget* parent) : QAbstractButton(parent), swatch_(swatch) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        const QString help = uiText(swatch.help);
        if (!help.isEmpty()) setToolTip(help);
        // The button has no text, so without a help string a screen reader gets the hue number.
        setAccessibleName(help.isEmpty() ? QString::number(swatch.hue) : help);
    }
    void setChosen(bool chosen) {
        if (chosen == chosen_) return;
        chosen_ = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // QRectF puts the centre of the 18-pixel square at 9, 9; the integer centre of QRect would
        // be 8, 8 and shift the dot.
        const QPointF c = QRectF(rect()).center();
        // Hue -1 paints white, and zero or more is a hue at saturation 0.75 and full value. Any
        // other negative number leaves the dot transparent, so only the symbol and the ring show.
        QColor fill = Qt::transparent;
        if (swatch_.hue == -1)
            fill = Qt::white;
        else if (swatch_.hue >= 0)
            fill = QColor::fromHsvF(static_cast<float>(swatch_.hue), 0.75f, 1.0f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(c, 7, 7);
        if (swatch_.symbol) {
            const QColor ink = palette().color(QPalette::WindowText);
            Symbols::paint(p, QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9), QString::fromLatin1(swatch_.symbol),
                           ink);
        }
        QColor ring = chosen_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
        if (!chosen_) ring.setAlphaF(0.4f);
        // At radius 8 the chosen ring's 2-pixel pen covers 7 to 9: it starts where the dot ends
        // and stops at the widget's edge. A larger radius or pen would be clipped.
        p.setPen(QPen(ring, chosen_ ? 2.0 : 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 8, 8);
    }

private:
    PatchSwatch swatch_;
    bool chosen_ = false;
};

// Half the window's colour over a switched-off line: the line reads at half opacity and
// stays usable, as clicks pass through.
class Veil : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = palette().color(backgroundRole());
        c.setAlphaF(0.5f);
        p.fillRect(rect(), c);
    }
};

// Rebuilds the items only when a title or the count differs, because `clear` drops the current
// index and would disturb a popup the user has open. Callers set the index afterwards, since the
// first item added to an empty box becomes the current one.
void fill(QComboBox* box, const std::vector<std::string>& titles) {
    bool same = box->count() == static_cast<int>(titles.size());
    // `same` in the condition ends the loop at the first difference and also keeps `titles[i]` in
    // range when the counts differ.
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == QString::fromStdString(titles[i]);
    if (same) return;
    box->clear();
    for (const std::string& t : titles) box->addItem(QString::fromStdString(t));
}

// One patch: four lines of controls over one `PatchLine`.
class PatchLineView : public QWidget {
public:
    // Creates and connects the controls once. The lambdas read `line_` when a signal arrives, so
    // `show` can swap in another line and its callbacks without reconnecting anything.
    explicit PatchLineView(QWidget* parent) : QWidget(parent) {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);

        auto* one = new QHBoxLayout;
        one->setSpacing(6);
        lamp_ = new Lamp(this);
        on_ = new QCheckBox(this);
        source_ = new QComboBox(this);
        arrow_ = new QLabel(this);
        reaction_ = new QComboBox(this);
        fill(reaction_, patchReactionTitles());
        // Long titles are cut rather than widening the line past the panel.
        for (QComboBox* box : {source_, reaction_}) {
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            box->setMinimumContentsLength(6);
        }
        play_ = new QToolButton(this);
        play_->setAutoRaise(true);
        play_->setToolTip(uiText("Сыграть строку"));
        play_->setAccessibleName(play_->toolTip());
        remove_ = new QToolButton(this);
        remove_->setAutoRaise(true);
        // A fixed red rather than a palette colour, which is why `tint` leaves this icon alone.
        remove_->setIcon(symbolIcon("xmark", QColor(0xe0, 0x40, 0x40)));
        remove_->setToolTip(uiText("Убрать строку"));
        remove_->setAccessibleName(remove_->toolTip());
        one->addWidget(lamp_);
        one->addWidget(on_);
        one->addWidget(source_, 1);
        one->addWidget(arrow_);
        one->addWidget(reaction_, 1);
        one->addWidget(play_);
        one->addWidget(remove_);
        rows->addLayout(one);

        auto* two = new QHBoxLayout;
        two->setSpacing(6);
        auto* where = new QLabel(uiText("Где"), this);
        place_ = new QComboBox(this);
        fill(place_, patchPlaceTitles());
        where->setBuddy(place_);
        place_->setAccessibleName(where->text());
        two->addWidget(where);
        two->addWidget(place_);
        auto* modes = new QWidget(this);
        auto* modesRow = new QHBoxLayout(modes);
        modesRow->setContentsMargins(0, 0, 0, 0);
        modesRow->setSpacing(0);
        modes->setFixedWidth(150);
        modes->setToolTip(
            uiText("«Удары» — вспыхивает на каждом ударе и гаснет. «Громкость» — держится, пока звук "
                   "звучит, и отпускает."));
        // The group is exclusive by default, so checking one mode releases the others. A button's
        // id is its index in `patchModeTitles`; `chooseMode` receives that index and `show` looks
        // the button up by it.
        mode_ = new QButtonGroup(this);
        for (std::size_t i = 0; i < patchModeTitles().size(); ++i) {
            auto* b = new QPushButton(QString::fromStdString(patchModeTitles()[i]), modes);
            b->setCheckable(true);
            b->setFont(kitFont(kPatchBayButtonSize));
            b->setToolTip(modes->toolTip());
            modesRow->addWidget(b);
            mode_->addButton(b, static_cast<int>(i));
        }
        two->addWidget(modes);
        two->addStretch(1);
        rows->addLayout(two);

        auto* three = new QHBoxLayout;
        three->setSpacing(6);
        auto* strength = captionLabel(uiText("Сила"), this);
        amount_ = new DoubleSlider(0, 1, this);
        amount_->setAccessibleName(strength->text());
        auto* fall = captionLabel(uiText("Спад"), this);
        decay_ = new DoubleSlider(0.03, 2.0, this);
        decay_->setToolTip(uiText("Сколько секунд гаснет (удары) или отпускает (громкость)."));
        decay_->setAccessibleName(fall->text());
        decayText_ = captionLabel({}, this);
        // The width is fixed so that a longer or shorter text does not resize the sliders during a
        // drag.
        decayText_->setFixedWidth(40);
        three->addWidget(strength);
        three->addWidget(amount_, 1);
        three->addWidget(fall);
        three->addWidget(decay_, 1);
        three->addWidget(decayText_);
        rows->addLayout(three);

        auto* four = new QHBoxLayout;
        four->setSpacing(4);
        four->addWidget(captionLabel(uiText("Цвет"), this));
        for (std::size_t i = 0; i < patchSwatches().size(); ++i) {
            auto* s = new Swatch(patchSwatches()[i], this);
            swatches_.push_back(s);
            four->addWidget(s);
            connect(s, &QAbstractButton::clicked, this,
                    [this, i] { call(line_.chooseSwatch, static_cast<int>(i)); });
        }
        four->addStretch(1);
        rows->addLayout(four);

        // Belongs to no layout; `resizeEvent` stretches it over the whole line and uses the
        // pointer unchecked, so it has to exist before the first resize. `tint` likewise needs
        // `arrow_` and `play_` to be made already.
        dim_ = new Veil(this);
        tint();

        // `toggled` and the sliders' `valueChanged` also fire for changes made by code, which is
        // why `show` blocks signals. The combo boxes use `activated`, which only the user
        // triggers.
        connect(on_, &QCheckBox::toggled, this, [this](bool v) { call(line_.setOn, v); });
        connect(source_, &QComboBox::activated, this, [this](int i) { call(line_.chooseSource, i); });
        connect(reaction_, &QComboBox::activated, this, [this](int i) { call(line_.chooseReaction, i); });
        connect(place_, &QComboBox::activated, this, [this](int i) { call(line_.choosePlace, i); });
        connect(mode_, &QButtonGroup::idClicked, this, [this](int i) { call(line_.chooseMode, i); });
        connect(amount_, &QSlider::valueChanged, this,
                [this](int v) { call(line_.setAmount, amount_->toDouble(v)); });
        connect(decay_, &QSlider::valueChanged, this,
                [this](int v) { call(line_.setDecay, decay_->toDouble(v)); });
        connect(play_, &QToolButton::clicked, this, [this] { call(line_.play); });
        connect(remove_, &QToolButton::clicked, this, [this] { call(line_.remove); });
    }

    // Taken from the last line shown, so it has no meaning before the first `show`.
    // `PatchListView` compares it to decide whether the widgets can stay.
    std::int64_t id() const { return line_.id; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        dim_->setGeometry(rect());
    }
    // The symbols take the form's colours once it is in the form, and again when they change.
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::PaletteChange) tint();
    }

public:
    void show(const PatchLine& line) {
        // Stored first, because `setLevel` below reads `line_.on`.
        line_ = line;
        // Held until the function returns. Without them `setChecked` and `setDouble` would send
        // the model's own values back through `setOn`, `setAmount` and `setDecay`, the last two
        // rounded to a slider step.
        const QSignalBlocker b1(on_), b2(source_), b3(reaction_), b4(place_), b5(mode_), b6(amount_),
            b7(decay_);
        on_->setChecked(line.on);
        // The titles go in before the index, which refers to the new list.
        fill(source_, line.sourceTitles);
        source_->setCurrentIndex(line.source);
        source_->setAccessibleName(source_->currentText());
        reaction_->setCurrentIndex(line.reaction);
        reaction_->setAccessibleName(reaction_->currentText());
        place_->setCurrentIndex(line.place);
        // A mode that has no button leaves the earlier choice checked.
        if (auto* m = mode_->button(line.mode)) m->setChecked(true);
        // While the user holds a handle its position wins; writing the evaluated value would pull
        // it away from the pointer.
        if (!amount_->isSliderDown()) amount_->setDouble(line.amount);
        if (!decay_->isSliderDown()) decay_->setDouble(line.decay);
        decayText_->setText(QString::fromStdString(line.decayText));
        // An index outside the list leaves no swatch chosen.
        for (std::size_t i = 0; i < swatches_.size(); ++i)
            swatches_[i]->setChosen(static_cast<int>(i) == line.swatch);
        dim_->setVisible(!line.on);
        // The veil has to lie above its siblings to dim them.
        dim_->raise();
        setLevel(line.level);
    }

    // Runs from `show` and, between updates, from the list's timer; whether the line is on comes
    // from the last `show`.
    void setLevel(double level) { lamp_->setOpacity(lampOpacity(line_.on, level)); }

private:
    void tint() {
        QColor secondary = palette().color(QPalette::Text);
        secondary.setAlphaF(0.55f);
        arrow_->setPixmap(QPixmap::fromImage(Symbols::image("arrow.right", 14, secondary)));
        play_->setIcon(symbolIcon("play.fill", palette().color(QPalette::ButtonText)));
    }

    // A copy of the last line shown, which supplies the id, the on state and the callbacks.
    PatchLine line_;
    Lamp* lamp_;
    QCheckBox* on_;
    QComboBox* source_;
    QComboBox* reaction_;
    QLabel* arrow_;
    QToolButton* play_;
    QToolButton* remove_;
    QComboBox* place_;
    QButtonGroup* mode_;
    DoubleSlider* amount_;
    DoubleSlider* decay_;
    QLabel* decayText_;
    // In the order of `patchSwatches`, so a position here is the number that `chooseSwatch` gets
    // and `line.swatch` holds.
    std::vector<Swatch*> swatches_;
    Veil* dim_;
};

// The lines, kept while the patch ids stay the same, and their lamps' timeline.
class PatchListView : public QWidget {
public:
    explicit PatchListView(QWidget* parent = nullptr) : QWidget(parent) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(10);
        // Integer division makes this 66 ms.
        timer_.setInterval(1000 / 15);
        connect(&timer_, &QTimer::timeout, this, [this] { refreshLamps(); });
        timer_.start();
    }

    void show(std::vector<PatchLine> lines, std::function<std::map<std::int64_t, double>()> levels) {
        levels_ = std::move(levels);
        // Lines match by position and id. Ids 3, 5 followed by 3, 5 keep their widgets, and with
        // them focus and a drag in progress; 5, 3 or 3, 5, 8 rebuild every line.
        bool same = lines.size() == views_.size();
        for (std::size_t i = 0; same && i < lines.size(); ++i) same = views_[i]->id() == lines[i].id;
        if (!same) {
            // Later: a press in a line that goes is still being delivered.
            for (PatchLineView* v : views_) {
                // Deletion waits for the event loop, so the old line is hidden and taken out of
                // the layout now; otherwise it would still show among the new ones.
                v->hide();
                layout_->removeWidget(v);
                v->deleteLater();
            }
            views_.clear();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                auto* v = new PatchLineView(this);
                layout_->addWidget(v);
                views_.push_back(v);
            }
        }
        for (std::size_t i = 0; i < lines.size(); ++i) views_[i]->show(lines[i]);
    }

private:
    void refreshLamps() {
        // The timer keeps running while the list is hidden, so this test spares the call to
        // `levels_` then.
        if (!levels_ || !isVisible() || views_.empty()) return;
        const std::map<std::int64_t, double> levels = levels_();
        for (PatchLineView* v : views_) {
            auto it = levels.find(v->id());
            // A patch that is missing from the map counts as silent.
            v->setLevel(it == levels.end() ? 0.0 : it->second);
        }
    }

    QVBoxLayout* layout_;
    std::vector<PatchLineView*> views_;
    std::function<std::map<std::int64_t, double>()> levels_;
    QTimer timer_;
};

// Keeps its buttons while their number stays the same and rewrites text, state and action on each
// `show`. A click looks up `press_` at that moment, so a new action needs no new connection.
class BayButtonsView : public QWidget {
public:
    explicit BayButtonsView(QWidget* parent = nullptr) : QWidget(parent) {
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }

    void show(const std::vector<BayButton>& buttons, const std::vector<bool>& enabled,
              std::function<void(int)> press) {
        press_ = std::move(press);
        if (buttons_.size() != buttons.size()) {
            for (QPushButton* b : buttons_) b->deleteLater();
            buttons_.clear();
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                auto* b = new QPushButton(this);
                b->setFont(kitFont(kPatchBayButtonSize));
                layout_->addWidget(b, 0, Qt::AlignVCenter);
                connect(b, &QPushButton::clicked, this, [this, i] { call(press_, static_cast<int>(i)); });
                buttons_.push_back(b);
            }
            layout_->addStretch(1);
        }
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QPushButton* b = buttons_[i];
            b->setText(QString::fromStdString(buttons[i].title));
            b->setAccessibleName(b->text());
            // Kept on the button itself, because `tint` hands over only the buttons and the
            // palette.
            b->setProperty("symbol", QString::fromStdString(buttons[i].symbol));
            b->setToolTip(QString::fromStdString(buttons[i].help));
            // Buttons beyond the end of `enabled` are on: with three buttons and a single `false`,
            // the first is off and the other two are on.
            b->setEnabled(i >= enabled.size() || enabled[i]);
        }
        // An optional without a value differs from every vector, so the first `show` tints even if
        // `enabled` is empty.
        if (enabled != tinted_) {
            tinted_ = enabled;
            tint();
        }
    }

protected:
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::PaletteChange) tint();
    }

private:
    void tint() { tintSymbolButtons(buttons_, palette()); }

    QHBoxLayout* layout_;
    std::vector<QPushButton*> buttons_;
    std::function<void(int)> press_;
    // The enabled states the icons were tinted for.
    std::optional<std::vector<bool>> tinted_;
};

}  // namespace

Row dividerRow(std::string id) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "divider";
    r.makeView = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return static_cast<QWidget*>(line);
    };
    // The line has no content to refresh.
    r.updateView = [](QWidget*) {};
    return r;
}

Row patchBayButtons(std::string id, std::vector<BayButton> buttons, std::vector<bool> enabled,
                    std::function<void(int)> press) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "patchBayButtons";
    // The row's own copies are taken here, before `updateView` moves the parameters away; reading
    // them after that would find them moved from.
    for (const BayButton& b : buttons) r.options.push_back(b.title);
    r.optionEnabled = enabled;
    r.choose = press;
    r.makeView = [] { return static_cast<QWidget*>(new BayButtonsView); };
    // The cast is unchecked: `w` has to be the `BayButtonsView` that `makeView` creates. The
    // captures are const inside the lambda, so `show` gets a fresh copy of `press` and the update
    // can run repeatedly.
    r.updateView = [buttons = std::move(buttons), enabled = std::move(enabled), press = std::move(press)](
                       QWidget* w) { static_cast<BayButtonsView*>(w)->show(buttons, enabled, press); };
    return r;
}

Row patchListRow(std::string id, std::vector<PatchLine> lines,
                 std::function<std::map<std::int64_t, double>()> levels) {
    Row r;
    r.kind = RowKind::custom;
    r.id = std::move(id);
    r.customKind = "patchList";
    r.makeView = [] { return static_cast<QWidget*>(new PatchListView); };
    // `show` takes its arguments by value, so each run copies the captured lines and leaves them
    // whole for the next.
    r.updateView = [lines = std::move(lines), levels = std::move(levels)](QWidget* w) {
        static_cast<PatchListView*>(w)->show(lines, levels);
    };
    return r;
}

}  // namespace orvane::panel
