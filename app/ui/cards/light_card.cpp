/*
 * Shows and edits the light settings in a card that keeps no copy of them. The controls read
 * through a binding and write through light_, which passes the new value to the host and then runs
 * refresh(), so one edit brings the whole card into line with what the host now holds. refresh()
 * reaches into the parts by pointer and therefore has to wait until they are built. The own-colour
 * panel is made on first need and sits in a SlideIn, which moves it in and out. Hiding the card
 * runs LightCardRules::leave() on the light.
 */
#include "app/ui/cards/light_card.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/ui/cards/light_own_colour.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/sliders.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

// --- LightSwatch ---

LightSwatch::LightSwatch(std::function<void()> choose, QWidget* parent)
    : KitControl(parent), choose_(std::move(choose)) {
    // Hands both animated values to the base control. stateChanged() gives them new targets, and
    // paintEvent() reads where they are at the current time.
    track(scale_);
    track(hover_);
    // The height is fixed while the width stretches: the cells of a row share its width equally,
    // and the face is drawn centred in whatever its cell gets.
    setFixedHeight(30);
    setMinimumWidth(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LightSwatch::setFace(const LightCardRules::Swatch& face, bool lit) {
    // The card calls this for its cells on each refresh, so an unchanged face returns before it
    // touches the tooltip, the accessibility data or the screen. lit is compared too, as it can
    // change alone when the light is switched.
    if (face == face_ && lit == lit_) return;
    face_ = face;
    lit_ = lit;
    setToolTip(face.help);
    // An empty cell only keeps the white row in step with the colour row.
    const bool empty = face.kind == LightCardRules::Swatch::Kind::empty;
    // Qt sends no mouse or key input to a disabled widget, so an empty cell does not get as far as
    // choose_.
    setEnabled(!empty);
    setAccessible(*this, face.help, empty ? QAccessible::Client : QAccessible::RadioButton);
    setAccessibleChecked(*this, empty ? std::nullopt : std::optional<bool>(face.on));
    update();
}

void LightSwatch::stateChanged() {
    animate(scale_, pressed() ? 0.9 : 1, Chrome::spring);
    animate(hover_, hovered() ? 1 : 0, Chrome::spring);
}

void LightSwatch::activate() {
    if (choose_) choose_();
}

void LightSwatch::paintEvent(QPaintEvent*) {
    if (face_.kind == LightCardRules::Swatch::Kind::empty) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = scheme();
    const double t = now();
    // In a 30 wide cell the ring's box runs from 0 to 30 and the disc from 4 to 26. The scale is
    // set on the painter before the first shape, so that disc, badge and ring shrink together.
    const QPointF c = QRectF(rect()).center();
    const QRectF ring(c.x() - 15, c.y() - 15, 30, 30);
    scaleAbout(p, ring, scale_.value(t));
    const QRectF disc(c.x() - 11, c.y() - 11, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(lightBrush(face_.paint, disc));
    p.drawEllipse(disc);
    if (face_.badge) {
        // The badge hangs 3 beyond the disc's box at the lower right: with the disc ending at 26
        // it spans 15 to 29. Half of its 1.5 wide outline takes that to 29.75, which still fits a
        // 30 high widget.
        const QRectF badge(disc.right() - 14 + 3, disc.bottom() - 14 + 3, 14, 14);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
        p.setPen(QPen(QColor::fromRgbF(0.2f, 0.2f, 0.2f), 1.5));
        p.drawEllipse(badge);
        Symbols::paint(p, badge.adjusted(3, 3, -3, -3), QStringLiteral("slider.horizontal.3"),
                       QColor::fromRgbF(1, 1, 1, 0.95f), Symbols::Weight::bold);
    }
    // The chosen face has the wider ring, dimmed to 0.45 while the light is off so that the choice
    // can still be seen. The others go from 0.15 at rest to 0.35 under the pointer.
    const double width = face_.on ? 2 : 1;
    const double opacity = face_.on ? (lit_ ? 1 : 0.45) : 0.15 + 0.2 * hover_.value(t);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Chrome::inkAt(s, opacity), width));
    // A pen is centred on its path, so the path is pulled in by half the width; otherwise the
    // widget's edge would cut the outer half of the ring.
    p.drawEllipse(ring.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

// --- LightCard ---

// Holds a part that comes in fading and moving down from the top edge, and leaves the same way
// back before it hides.
class SlideIn : public QWidget {
public:
    static constexpr double kDuration = 0.3;

    explicit SlideIn(QWidget* content) : content_(content) {
        setAttribute(Qt::WA_TranslucentBackground);
        // As a child the content is clipped to this widget, and that is what hides the part of it
        // above the top edge during a slide. The content owns the effect from setGraphicsEffect()
        // on, so nothing here deletes it.
        content->setParent(this);
        opacity_ = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(opacity_);
        ticker_ = new MotionTicker(this, [this](double now) { return shown_.moving(now); });
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Clamped because place() and ownShown() count on a fraction from 0 to 1.
    double shown(double now) const { return std::clamp(shown_.value(now), 0.0, 1.0); }

    void setShown(bool on) {
        const double target = on ? 1 : 0;
        const double now = motionNow();
        // The card calls this on each refresh once the panel exists, mostly with the same answer.
        // Only a changed target starts a slide, so a repeated call does not restart one in
        // progress.
        if (shown_.target() != target) {
            // Seen only in a card on screen; elsewhere it is at once where it ends.
            if (window()->isVisible() && !ReducedMotion::isOn())
                shown_.set(target, now, Ease{kDuration, Ease::Curve::easeInOut});
            else
                shown_.reset(target);
        }
        // On the way in the widget has to be visible before it can be painted at all. On the way
        // out it stays visible while the value moves and paintEvent() hides it at the end; a jump
        // straight to 0 hides it here.
        if (on)
            setVisible(true);
        else if (!shown_.moving(now))
            setVisible(false);
        place(now);
        ticker_->kick();
    }

    // The full height is claimed for as long as the widget is visible. Only the content inside
    // moves, so the rows below do not creep along with the slide.
    QSize sizeHint() const override { return content_->sizeHint(); }
    // A minimum width of 0 keeps the content from pushing the card wider.
    QSize minimumSizeHint() const override { return QSize(0, content_->sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double now = motionNow();
        place(now);
        // The end of the way out is noticed here. Hiding waits for the event loop so that it does
        // not happen in the middle of a paint, and the target is checked again because
        // setShown(true) may come in between.
        if (shown_.target() == 0 && !shown_.moving(now))
            QTimer::singleShot(0, this, [this] {
                if (shown_.target() == 0) setVisible(false);
            });
    }
    void resizeEvent(QResizeEvent*) override { place(motionNow()); }

private:
    void place(double now) {
        const double t = shown(now);
        const int h = content_->sizeHint().height();
        // The content keeps its height and is moved up by the share not yet shown: with h = 200, t
        // = 0 puts it at -200, t = 0.25 at -150 and t = 1 at 0.
        content_->setGeometry(0, static_cast<int>(std::lround(-h * (1 - t))), width(), h);
        // The effect only while moving: drawn off screen through an effect a part lands wrong.
        opacity_->setEnabled(t < 0.999);
        opacity_->setOpacity(t);
    }

    QWidget* content_;
    QGraphicsOpacityEffect* opacity_;
    MotionTicker* ticker_;
    AnimatedValue shown_{0};
};

namespace {

QWidget* hairline() { return new CardDivider; }

bool severalScreens() { return QGuiApplication::screens().size() >= 2; }

}  // namespace

LightCard::LightCard(LightBinding light, std::optional<QString> note, QWidget* parent)
    : QWidget(parent), host_(std::move(light)) {
    // refresh() reads the light back from the host, so the card shows what the host kept, even if
    // that is not what was written. Both functions hold this; the controls with copies of the
    // binding are children of the card and go with it.
    light_ = {[this] { return host_(); },
              [this](LightSettings v) {
                  host_(std::move(v));
                  refresh();
              }};
    // The stop under edit is no part of the light, so changing it writes nothing to the host and
    // needs only a refresh.
    editingBinding_ = {[this] { return editing_; },
                       [this](int i) {
                           editing_ = i;
                           refresh();
                       }};

    auto* outer = new QVBoxLayout(this);
    // The switch row's hover plate reaches 8 beyond its texts, so it stands 8 further out.
    outer->setContentsMargins(14 - 8, 14 - 8, 14 - 8, 14);
    outer->setSpacing(0);
    switchRow_ =
        new SwitchRow(uiText("Свет"), LightCardRules::summary(light_()),
                      {[this] { return light_().on; },
                       [this](bool on) { writeLight(light_, [on](LightSettings& l) { l.on = on; }); }});
    // The row's second line is its second text.
    summary_ = switchRow_->findChildren<KitLabel*>().value(1);
    outer->addWidget(switchRow_);
    // Together with the 8 that the row's plate reaches beyond its texts this makes 12, the spacing
    // used in the column. The column's side margins of 8 likewise bring its content back to 14
    // from the card's edge.
    outer->addSpacing(12 - 8);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(12);
    outer->addLayout(column);

    mode_ = new CapsuleSegment({{uiText("Белый"), {}, uiText("Тёплый или холодный белый")},
                                {uiText("Цвет"), {}, uiText("Два цвета на экране")}},
                               {[this] { return light_().colour ? 1 : 0; },
                                [this](int i) { LightCardRules::setColour(light_, i == 1); }},
                               {28, 144, std::nullopt});
    column->addWidget(mode_, 0, Qt::AlignLeft);
    column->addWidget(buildPalette());
    column->addWidget(hairline());
    column->addWidget(buildSettings());
    noteLine_ = hairline();
    noteText_ = new KitLabel({}, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::wrap);
    noteText_->setMaxLines(2);
    column->addWidget(noteLine_);
    column->addWidget(noteText_);
    // Comes after noteLine_ and noteText_ are made, as it uses both.
    setNote(std::move(note));
    setFixedWidth(320);
    chromeScheme(*this);
    refresh();
}

LightCard::~LightCard() = default;

QString LightCard::note(const AppModel& model) { return LightCardRules::note(model); }

void LightCard::setNote(std::optional<QString> note) {
    // The divider goes with the text, so a card without a note does not end in a stray line.
    noteLine_->setVisible(note.has_value());
    noteText_->setVisible(note.has_value());
    noteText_->setText(note.value_or(QString()));
}

std::unique_ptr<LightCard> LightCard::forModel(AppModel& model, NoteWhen when) {
    // The model is held by reference here and in the binding below, so it has to outlive the card.
    auto noteOf = [&model, when]() -> std::optional<QString> {
        if (when == NoteWhen::duringSetup && !model.recordSetup()) return std::nullopt;
        return LightCardRules::note(model);
    };
    auto card =
        std::make_unique<LightCard>(LightBinding{[&model] { return model.light(); },
                                                 [&model](LightSettings v) { model.setLight(std::move(v)); }},
                                    noteOf());
    // The unique_ptr is handed to the caller, so the slots need a plain pointer. The card is the
    // context object of the connections, and Qt drops them when it is destroyed, so follow does
    // not run on a dead card.
    LightCard* raw = card.get();
    // The card follows every change of what it shows, wherever it was made.
    auto follow = [raw, noteOf] {
        // The note is worked out anew at each signal, since it can change while the light stays
        // the same, for example when the setup begins or ends.
        raw->setNote(noteOf());
        raw->refresh();
    };
    QObject::connect(&model, &AppModel::lightChanged, raw, follow);
    QObject::connect(&model, &AppModel::recordSettingsChanged, raw, follow);
    QObject::connect(&model, &AppModel::modeChanged, raw, follow);
    QObject::connect(&model, &AppModel::recordSetupChanged, raw, follow);
    return card;
}

QWidget* LightCard::buildPalette() {
    auto* palette = new QWidget;
    auto* column = new QVBoxLayout(palette);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Kept so that refresh() can later insert the own-colour panel just below the warmth track.
    palette_ = column;

    // Both modes have as many cells (the white row ends in empty ones), so one row of cells
    // shows either.
    auto* row = new QWidget;
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    // A copy switched to colour, used to count the cells; the host's light is not touched.
    LightSettings colour = light_();
    colour.colour = true;
    const std::size_t count = LightCardRules::swatches(colour).size();
    for (std::size_t i = 0; i < count; ++i) {
        // A cell knows only its place. The faces are worked out again at the click, so the same
        // cell serves both modes, and an index past the end of the list does nothing.
        auto* swatch = new LightSwatch([this, i] {
            const auto faces = LightCardRules::swatches(light_());
            if (i < faces.size()) LightCardRules::choose(light_, editingBinding_, faces[i]);
        });
        swatches_.push_back(swatch);
        cells->addWidget(swatch, 1);
    }
    column->addWidget(row);

    caption_ = new ChangingLabel(11, KitWeight::medium, KitLabel::Tone::sub(), ChangingLabel::Change::fade);
    column->addWidget(caption_);

    warmth_ = new ColourTrack({[this] { return LightCardRules::warmthValue(light_()); },
                               [this](double v) { LightCardRules::setWarmth(light_, v); }},
                              {LightCardRules::warmthColours(),
                               {},
                               {},
                               LightCardRules::warmthSnaps(),
                               LightCardRules::warmthSnapRange,
                               {},
                               LightCardRules::warmthStep,
                               28});
    warmth_->setToolTip(uiText("Теплота: от свечи до холодного дня"));
    setAccessible(*warmth_, uiText("Теплота: от свечи до холодного дня"), QAccessible::Slider);
    column->addWidget(warmth_);

    warning_ = new QWidget;
    auto* line = new QHBoxLayout(warning_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    const QColor orange = withOpacity(warningOrange(), 0.85);
    warningIcon_ =
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10, KitLabel::Tone::fixed(orange));
    // A caution is regular and orange; the dim note medium in the second-line style. Both keep to
    // one line: a text too long for it ends in an ellipsis and shows whole in the tooltip.
    cautionText_ =
        new KitLabel({}, 11, KitWeight::regular, KitLabel::Tone::fixed(orange), KitLabel::Lines::oneElided);
    dimText_ = new KitLabel({}, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::oneElided);
    line->addWidget(warningIcon_, 0, Qt::AlignVCenter);
    line->addWidget(cautionText_, 1);
    line->addWidget(dimText_, 1);
    // Fixed, so that the line keeps its height whichever of the two labels is showing.
    warning_->setFixedHeight(14);
    column->addWidget(warning_);
    return palette;
}

QWidget* LightCard::buildSettings() {
    auto* settings = new QWidget;
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* level = new QWidget;
    auto* levelRow = new QHBoxLayout(level);
    levelRow->setContentsMargins(0, 0, 0, 0);
    levelRow->setSpacing(6);
    brightness_ = new CapsuleSlider({[this] { return LightCardRules::brightnessValue(light_()); },
                                     [this](double v) { LightCardRules::setBrightness(light_, v); }},
                                    QStringLiteral("sun.max.fill"), 28);
    brightness_->setFixedWidth(170);
    setAccessible(*brightness_, uiText("Яркость"), QAccessible::Slider);
    percent_ = new ChangingLabel(11, KitWeight::medium, KitLabel::Tone::sub(), ChangingLabel::Change::count);
    // The fixed width and the right alignment keep the slider still while the number gains or
    // loses a digit.
    percent_->setFixedWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    levelRow->addWidget(brightness_, 0, Qt::AlignVCenter);
    levelRow->addWidget(percent_, 0, Qt::AlignVCenter);
    column->addWidget(new SettingRow(uiText("Яркость"), level));

    // The order has to match the items of the segment: a shape's index in this list is the index
    // of its item, 0 for ring and 1 for fill.
    const std::vector<LightSettings::Shape> shapes{LightSettings::Shape::ring, LightSettings::Shape::fill};
    shape_ = new CapsuleSegment(
        {{uiText("кольцо"), {}, uiText("Мягкая рамка по краю экрана")},
         {uiText("заливка"), {}, uiText("Светится весь экран — больше всего света")}},
        CapsuleSegment::indexOf<LightSettings::Shape>(
            shapes, {[this] { return light_().shape; },
                     [this](LightSettings::Shape s) { LightCardRules::setShape(light_, s); }}),
        {28, 64, std::nullopt});
    column->addWidget(new SettingRow(uiText("Форма"), shape_));

    // Every screen is a choice of where, not an edit of the light: it leaves the light as it is.
    screens_ = new CapsuleSegment(
        {{uiText("нет"), {}, {}}, {uiText("да"), {}, {}}},
        {[this] { return light_().allScreens ? 1 : 0; },
         [this](int i) { writeLight(light_, [i](LightSettings& l) { l.allScreens = i == 1; }); }},
        {28, 44, std::nullopt});
    screensRow_ = new SettingRow(uiText("На всех экранах"), screens_);
    column->addWidget(screensRow_);
    return settings;
}

// Two labels take turns because their weight and colour differ by kind. The tooltip repeats the
// text without outer blanks.
void LightCard::updateWarning(const LightSettings& light) {
    const LightCardRules::Warning w = LightCardRules::warning(light);
    const bool caution = w.kind == LightCardRules::Warning::Kind::caution;
    warningIcon_->setVisible(caution);
    cautionText_->setVisible(caution);
    dimText_->setVisible(!caution);
    (caution ? cautionText_ : dimText_)->setText(w.text);
    warning_->setToolTip(w.text.trimmed());
}

// Must not write through light_ or editingBinding_: both end in refresh(), so a write from here
// would call it again without end. One edit can run it twice, from light_ and from a model that
// signals the change, so a second call with the same light has to leave the card as it is.
void LightCard::refresh() {
    const LightSettings light = light_();
    switchRow_->refresh();
    if (summary_) summary_->setText(LightCardRules::summary(light));
    mode_->refresh();
    const auto faces = LightCardRules::swatches(light);
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        swatches_[i]->setFace(i < faces.size() ? faces[i] : LightCardRules::Swatch{}, light.on);
    caption_->setText(LightCardRules::caption(light));
    // The warmth track belongs to white mode and the warning line below it to colour mode, so one
    // of the two is visible at a time.
    warmth_->setVisible(!light.colour);
    warmth_->setKnob(srgbColour(LightSettings::rgb(light.kelvin)), LightCardRules::kelvinText(light.kelvin));
    warmth_->update();
    const bool own = LightCardRules::ownShowing(light);
    // The slide has to be in the palette's layout before setShown() is called. Without a parent it
    // would be its own window, not yet visible, and setShown() would jump to the end instead of
    // sliding in.
    if (own && !own_) {
        own_ = new OwnColourPanel(light_, editingBinding_);
        ownSlide_ = new SlideIn(own_);
        palette_->insertWidget(palette_->indexOf(warmth_) + 1, ownSlide_);
    }
    // Once made the panel is kept, and it goes on being refreshed while it slides out or is
    // hidden.
    if (own_) {
        ownSlide_->setShown(own);
        own_->refresh();
    }
    warning_->setVisible(light.colour);
    updateWarning(light);
    brightness_->update();
    percent_->setText(LightCardRules::percent(light.level()));
    shape_->refresh();
    screens_->refresh();
    screensRow_->setVisible(severalScreens());
}

// A hidden slide counts as 0 whatever its value says. isVisible() takes the parents into account
// too, so a card that is off screen also gives 0.
std::optional<double> LightCard::ownShown(double now) const {
    if (!ownSlide_) return std::nullopt;
    return ownSlide_->isVisible() ? ownSlide_->shown(now) : 0.0;
}

void LightCard::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Goes through light_ rather than host_, so a write made on leaving refreshes the card as
    // well, and it shows the right state when it comes back.
    LightCardRules::leave(light_);
}

}  // namespace orvane
