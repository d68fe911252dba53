/*
 * Shows one display's view in the picker, in one of two modes: with a model in inputs_.record it
 * sets up the recorded area, without one it shows the card of the stage choice. Changes of state,
 * settings or light and the first showing all lead to sync(), which sets the targets of the
 * animated values, wakes the ticker and reports that the open region may have changed. In the
 * recording mode, syncSetup() builds the editor and the key pill, showSetup() fades them and
 * dropSetup() removes them. openRegion() has to match what the paint methods draw, as a window
 * without translucency is cut by it.
 */
#include "app/ui/picker/picker_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/light_settings.h"
#include "app/model/record_settings.h"
#include "app/recording/recorder.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/decorations.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/picker/area_editor.h"
#include "app/ui/picker/picker_state.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

// The system's accent: its blue.

constexpr double kPickerPillHeight = 32;
// Both the margin from the display's left edge and the gap left after a rectangle the pill has to
// avoid.
constexpr double kPillX = 16;
// The accent frame with a little of its glow, kept where nothing shows translucency.
constexpr int kFrameBand = 10;

const Spring kCardSpring{0.35, 0.8};

QRectF qrect(const Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, opacity); }

// One line of a card: its text, font and colour; a symbol line has a symbol name instead.
struct CardLine {
    QString text;
    QFont font;
    QColor colour;
    QString symbol;
    double symbolSize = 0;
    bool chip = false;

    // A chip is 24 wider and 10 higher than its text, which is the 12 and 5 on each side that
    // paintColumn() takes off again. The local `text` hides the member, hence `this->text`.
    QSizeF size() const {
        if (!symbol.isEmpty()) return {symbolSize * 1.2, symbolSize * 1.2};
        const QSizeF text(textWidth(font, this->text), lineHeight(font));
        return chip ? QSizeF(text.width() + 24, text.height() + 10) : text;
    }
};

CardLine textLine(const QString& text, const QFont& font, const QColor& colour, bool chip = false) {
    CardLine l;
    l.text = text;
    l.font = font;
    l.colour = colour;
    l.chip = chip;
    return l;
}

CardLine symbolLine(double size, const QColor& colour) {
    CardLine l;
    l.colour = colour;
    l.symbol = QStringLiteral("display");
    l.symbolSize = size;
    return l;
}

QSizeF columnSize(const std::vector<CardLine>& lines, double spacing) {
    double w = 0, h = 0;
    for (const CardLine& l : lines) {
        const QSizeF s = l.size();
        w = std::max(w, s.width());
        h += s.height();
    }
    // Spacing falls between lines only: three lines of 20 with a spacing of 10 make 80. An empty
    // column is 0 by 0.
    if (!lines.empty()) h += spacing * double(lines.size() - 1);
    return {w, h};
}

// Centres each line on its own and advances by the same heights and spacing as columnSize(), so
// the column fills a box made from that size.
void paintColumn(QPainter& p, const std::vector<CardLine>& lines, const QRectF& box, double spacing) {
    double y = box.top();
    for (const CardLine& l : lines) {
        const QSizeF s = l.size();
        const QRectF r(box.center().x() - s.width() / 2, y, s.width(), s.height());
        if (!l.symbol.isEmpty()) {
            Symbols::paint(p, r, l.symbol, l.colour, Symbols::Weight::light);
        } else {
            QRectF textBox = r;
            if (l.chip) {
                const QPainterPath chip = capsulePath(r);
                p.setPen(Qt::NoPen);
                p.setBrush(white(0.18));
                p.drawPath(chip);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(white(0.25), 0.5));
                // Inset by half the pen's width, so the hairline stays inside the capsule.
                p.drawPath(capsulePath(r.adjusted(0.25, 0.25, -0.25, -0.25)));
                textBox = r.adjusted(12, 5, -12, -5);
            }
            p.setFont(l.font);
            p.setPen(l.colour);
            p.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, l.text);
        }
        y += s.height() + spacing;
    }
}

}  // namespace

// The rectangle of a running edit comes before the stored one, and the full screen has none, even
// if a live rectangle is still set.
std::optional<Rect> pickerLiveArea(const RecordSettings& settings, const std::optional<Rect>& live, Size size,
                                   double scale) {
    if (settings.frame == RecordSettings::Frame::full) return std::nullopt;
    if (live) return live;
    return settings.region(size, scale).rect;
}

// Only an area whose top lies from 72 to 96 moves the pill, to 40 above that top. A top at 90 puts
// the pill at 50, and with its height of 32 it ends at 82, 8 above the area; a top at 97 leaves it
// at 40.
double pickerPillTop(const std::optional<Rect>& area) {
    if (!area || area->minY() < 72) return 40;
    return std::abs(area->minY() - 80) <= 16 ? area->minY() - 40 : 40;
}

// Moves the pill right past each rectangle it would come within 8 points of. Going by left edge
// lets one pass do: a pill 200 wide at 16 meets a rectangle from 0 to 100 and moves to 116, then
// meets one from 250 to 300 and moves to 316.
double pickerPillX(const std::vector<Rect>& keepClear, double pillTop, double pillWidth) {
    std::vector<Rect> byX = keepClear;
    std::sort(byX.begin(), byX.end(), [](const Rect& a, const Rect& b) { return a.minX() < b.minX(); });
    double x = kPillX;
    for (const Rect& r : byX)
        if (QRectF(x, pillTop, pillWidth, kPickerPillHeight).adjusted(-8, -8, 8, 8).intersects(qrect(r)))
            x = r.maxX() + kPillX;
    return x;
}

// The pill's 8 points and the area's own margins add up to 32 sideways and 56 up or down. With the
// pill from 40 to 72 above an area, a top at 120 crowds it and a top at 130 does not.
bool pickerHintCrowded(const std::optional<Rect>& area, double pillX, double pillTop, double pillWidth) {
    if (!area) return false;
    const QRectF pill = QRectF(pillX, pillTop, pillWidth, kPickerPillHeight).adjusted(-8, -8, 8, 8);
    const QRectF grown = qrect(*area).adjusted(-24, -48, 24, 48);
    return pill.intersects(grown);
}

// The plate is darkened only when the light is on and either an area is recorded or the alpha
// stage is chosen. A level of 0.8 at luminance 0.5 gives 0.3 + 0.25 × 0.4 = 0.4; the result stays
// between 0.3 and 0.55.
double pickerPillDarkness(const LightSettings& light, const RecordSettings& settings) {
    if (!light.on) return 0;
    if (settings.frame == RecordSettings::Frame::full && settings.stage != RecordSettings::Stage::alpha)
        return 0;
    const double level = light.colour ? light.colourLevel : light.whiteLevel;
    return std::clamp(0.3 + 0.25 * level * LightSettings::luminance(light.rgb()), 0.3, 0.55);
}

// The accent frame and the card of the stage choice, above the ghost windows.
class PickerScreen::Overlay : public QWidget {
public:
    // Lies over the whole view, so the mouse must pass through it for a click to reach the view
    // and choose the display.
    explicit Overlay(PickerScreen& screen) : QWidget(&screen), screen_(screen) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing stays with the view, which holds the animated values and the card's
        // geometry.
        screen_.paintStageCard(p, motionNow());
    }

private:
    PickerScreen& screen_;
};

PickerScreen::PickerScreen(PickerState& state, Inputs inputs, QWidget* parent)
    : QWidget(parent), state_(state), inputs_(std::move(inputs)) {
    const QSize size(static_cast<int>(std::lround(inputs_.size.width)),
                     static_cast<int>(std::lround(inputs_.size.height)));
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    forceScheme(*this, Scheme::dark);
    // A click anywhere chooses this display: to a screen reader the view is one button.
    setAccessible(*this, inputs_.name, QAccessible::Button);
    ticker_ = new MotionTicker(this, [this](double now) { return moving(now); });
    if (!inputs_.record) {
        if (inputs_.sketch) {
            // Made before the overlay: siblings stack in the order they are created, so the frame
            // and the card come out on top of the ghosts.
            ghosts_ = new GhostWindows(QSizeF(size), this);
            ghosts_->setGeometry(rect());
        }
        overlay_ = new Overlay(*this);
        overlay_->setGeometry(rect());
    }
    connect(&state_, &PickerState::changed, this, &PickerScreen::sync);
    if (AppModel* model = inputs_.record) {
        connect(model, &AppModel::recordSettingsChanged, this, &PickerScreen::sync);
        connect(model, &AppModel::lightChanged, this, &PickerScreen::sync);
    }
    // synced_ is still false here, so this first pass sets the end states without animating.
    sync();
}

PickerScreen::~PickerScreen() {
    // The editor may end its drag as it goes, which reaches the state through this view.
    delete editor_.data();
}

// With no active display at all, no view is alive.
bool PickerScreen::alive() const { return state_.active() && *state_.active() == inputs_.id; }

std::optional<Rect> PickerScreen::liveArea() const {
    if (!inputs_.record) return std::nullopt;
    return pickerLiveArea(inputs_.record->recordSettings(), state_.live(), inputs_.size, inputs_.scale);
}

double PickerScreen::pillTop() const { return pickerPillTop(liveArea()); }

// Depends on hintWidth_, which syncSetup() measures when it builds the pill; the vertical place
// comes first, as it decides which rectangles are in the way.
double PickerScreen::pillX() const { return pickerPillX(inputs_.keepClear, pillTop(), hintWidth_); }

bool PickerScreen::hintCrowded() const {
    return pickerHintCrowded(liveArea(), pillX(), pillTop(), hintWidth_);
}

double PickerScreen::pillDarkness() const {
    if (!inputs_.record) return 0;
    return pickerPillDarkness(inputs_.record->light(), inputs_.record->recordSettings());
}

bool PickerScreen::pillNamesDisplay() const { return Screens::shared().list().size() >= 2; }

bool PickerScreen::moving(double now) const {
    // Names each animated value of both modes: one left out here would stop midway once the others
    // came to rest.
    return veil_.moving(now) || frame_.moving(now) || cardScale_.moving(now) || pillShown_.moving(now) ||
           lightFill_.moving(now) || setupShown_.moving(now);
}

void PickerScreen::showEvent(QShowEvent*) { sync(); }

// Brings the view in line with the current state and can be called at any time, as it only sets
// targets and creates what is absent. A fade under way goes on from its present value when its
// target changes.
void PickerScreen::sync() {
    const double now = motionNow();
    // Off screen (a snapshot) a view shows its end state at once; on screen it animates changes
    // after the first look.
    const bool animate = synced_ && isVisible();
    const bool alive = this->alive();
    const auto go = [&](AnimatedValue& v, double target, const Motion& motion) {
        if (animate)
            v.set(target, now, motion);
        else
            v.reset(target);
    };
    if (inputs_.record) {
        go(veil_, alive ? 0.001 : 0.5, fade(0.3));
        syncSetup(animate, now);
    } else {
        go(veil_, alive ? (inputs_.sketch ? 0.35 : 0.001) : 0.6, fade(0.3));
        go(frame_, alive ? 1 : 0, fade(0.25));
        go(cardScale_, alive ? 1 : 0.94, kCardSpring);
        // Without animation the ghosts get a time ten seconds back, so to them the change happened
        // long ago, as reset() does for the values above.
        if (ghosts_) ghosts_->setAlive(alive, state_.fromLeft(), animate ? now : now - 10);
    }
    synced_ = true;
    ticker_->kick();
    update();
    if (overlay_) overlay_->update();
    emit openChanged();
}

// Order matters here: the pill must exist and be measured before its crowding is judged, and the
// old target of setupShown_ must be read before it is replaced.
void PickerScreen::syncSetup(bool animate, double now) {
    AppModel& model = *inputs_.record;
    const bool alive = this->alive();
    const bool fill =
        alive && model.light().on && model.recordSettings().stage == RecordSettings::Stage::alpha;
    if (animate)
        lightFill_.set(fill ? 1 : 0, now, fade(0.25));
    else
        lightFill_.reset(fill ? 1 : 0);
    // A display that becomes active again during its fade-out still has its editor, which is then
    // faded back in rather than rebuilt.
    if (alive && !editor_) {
        editor_ = new AreaEditor(
            model, inputs_.size, inputs_.scale,
            [this](std::optional<Rect> live) {
                // One fading out speaks no more for the display.
                if (this->alive()) state_.setLive(live);
            },
            this);
        editor_->setGeometry(rect());
        editorOpacity_ = new QGraphicsOpacityEffect(editor_);
        editor_->setGraphicsEffect(editorOpacity_);
        editor_->show();
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(12);
        // With a single display its name would tell nothing apart, so the pill then holds the key
        // hints only.
        if (pillNamesDisplay()) {
            auto* label = new QWidget;
            auto* labelRow = new QHBoxLayout(label);
            labelRow->setContentsMargins(0, 0, 0, 0);
            labelRow->setSpacing(5);
            labelRow->addWidget(new SymbolView(QStringLiteral("display"), 13));
            labelRow->addWidget(new KitLabel(inputs_.name, 13, KitWeight::medium));
            layout->addWidget(label);
        }
        for (const auto& [key, word] : {std::pair{"⏎", "начать"}, std::pair{"esc", "отмена"}}) {
            auto* hint = new QWidget;
            auto* hintRow = new QHBoxLayout(hint);
            hintRow->setContentsMargins(0, 0, 0, 0);
            hintRow->setSpacing(5);
            hintRow->addWidget(new KeyCap(QString::fromUtf8(key)));
            hintRow->addWidget(new KitLabel(uiText(word), 11, KitWeight::medium, KitLabel::Tone::ink(0.62)));
            layout->addWidget(hint);
        }
        row->setFixedHeight(static_cast<int>(kPickerPillHeight));
        pill_ = new GlassCapsule(row, pillDarkness(), this);
        pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
        pillOpacity_ = new QGraphicsOpacityEffect(pill_);
        pill_->setGraphicsEffect(pillOpacity_);
        pill_->adjustSize();
        // Measured once per pill, since its contents do not change afterwards; the place and the
        // crowding test both use it.
        hintWidth_ = pill_->sizeHint().width();
        pill_->show();
    } else if (!alive && editor_ && setupShown_.target() > 0) {
        // The target is still above 0 only on the first pass after this display lost its activity.
        // Later passes skip this, so they cannot wipe a live rectangle that the newly active
        // display has reported.
        state_.setLive(std::nullopt);
    }
    // The editor and the pill fade with the display's activity; one fading out takes no clicks,
    // which reach the view and choose the display again.
    if (editor_) editor_->setAttribute(Qt::WA_TransparentForMouseEvents, !alive);
    if (animate)
        setupShown_.set(alive ? 1 : 0, now, fade(0.25));
    else
        setupShown_.reset(alive ? 1 : 0);
    // With no fade to wait for, the editor and the pill go at once; this leaves pill_ null for the
    // block below.
    if (!alive && editor_ && !animate) dropSetup();
    if (pill_) {
        pill_->setDark(pillDarkness());
        // A crowded pill fades out rather than moving away, and comes back when the area leaves
        // its surroundings.
        const double shown = hintCrowded() ? 0 : 1;
        if (animate)
            pillShown_.set(shown, now, fade(0.2));
        else
            pillShown_.reset(shown);
        placePill();
    }
    showSetup(now);
}

// Places the pill from the current area, so each sync() during a drag moves it along. It is raised
// because the editor covers the whole view.
void PickerScreen::placePill() {
    if (!pill_) return;
    const QSize s = pill_->sizeHint();
    pill_->setGeometry(static_cast<int>(std::lround(pillX())), static_cast<int>(std::lround(pillTop())),
                       s.width(), static_cast<int>(kPickerPillHeight));
    pill_->raise();
    showPill(std::clamp(pillShown_.value(motionNow()), 0.0, 1.0));
}

void PickerScreen::showPill(double opacity) {
    // The pill's own fade and that of the whole setup multiply: 0.5 of each shows it at 0.25.
    opacity *= std::clamp(setupShown_.value(motionNow()), 0.0, 1.0);
    // The effect only while fading: a widget drawn off screen through an effect lands in the
    // wrong place.
    pillOpacity_->setEnabled(opacity < 0.999);
    pillOpacity_->setOpacity(opacity);
    pill_->setVisible(opacity > 0.01);
}

// Applies the fade at the time `now`, both from syncSetup() and from each paint, and is also where
// a finished fade-out is noticed.
void PickerScreen::showSetup(double now) {
    if (!editor_) return;
    const double shown = std::clamp(setupShown_.value(now), 0.0, 1.0);
    if (!alive() && !setupShown_.moving(now) && shown <= 0) {
        // Not from inside a paint: the editor goes on the next turn.
        QTimer::singleShot(0, this, [this] {
            // Asked again because the display may have become active between the post and this
            // turn; its editor is then kept.
            if (!alive()) dropSetup();
        });
        return;
    }
    editorOpacity_->setEnabled(shown < 0.999);
    editorOpacity_->setOpacity(shown);
    if (pill_) showPill(std::clamp(pillShown_.value(now), 0.0, 1.0));
}

void PickerScreen::dropSetup() {
    // The editor goes with the display's activity; its drag, if any, ends with it.
    delete editor_.data();
    // Each effect belongs to the widget it was set on and went with it, so these pointers are only
    // cleared.
    editorOpacity_ = nullptr;
    delete pill_;
    pill_ = nullptr;
    pillOpacity_ = nullptr;
}

// Measures the same lines as paintStageCard() with colours left empty, since they do not affect
// the size. A line added to one must be added to the other, or the text no longer fits the card.
// `alive` is a parameter because the active card has larger type and no chip.
QRectF PickerScreen::stageCardRect(bool alive) const {
    const double w = inputs_.size.width, h = inputs_.size.height;
    const QSizeF col = [&] {
        std::vector<CardLine> l;
        l.push_back(symbolLine(alive ? 30 : 24, {}));
        l.push_back(textLine(inputs_.name, kitFont(alive ? 38 : 28, KitWeight::bold), {}));
        l.push_back(
            textLine(alive ? inputs_.hint : uiText("Наведи сюда, чтобы посмотреть"), kitFont(16), {}));
        if (inputs_.isCurrent && !alive)
            l.push_back(textLine(uiText("Сейчас здесь"), kitFont(13, KitWeight::medium), {}, true));
        l.push_back(textLine(uiText("Щелчок или Enter — выбрать · Esc — вернуть"), kitFont(13), {}));
        return columnSize(l, 10);
    }();
    // 56 points on the left and right and 36 above and below, which paintStageCard() takes off
    // again to find the column.
    const QSizeF card(col.width() + 112, col.height() + 72);
    return {(w - card.width()) / 2, (h - card.height()) / 2, card.width(), card.height()};
}

void PickerScreen::paintStageCard(QPainter& p, double now) const {
    const bool alive = this->alive();
    const double w = inputs_.size.width, h = inputs_.size.height;
    const double frame = frame_.value(now);
    if (frame > 0.001) {
        p.save();
        p.setOpacity(std::clamp(frame, 0.0, 1.0));
        // The ring's middle line runs 5 points inside the display's edge, so its pen of 4 covers 3
        // to 7, within the band of 10 that openRegion() keeps.
        const QRectF edge(3, 3, w - 6, h - 6);
        const QPainterPath ring = roundedPath(edge.adjusted(2, 2, -2, -2), 12);
        QPainterPathStroker stroker;
        stroker.setWidth(4);
        // The shadow is cast by the outline of the stroke; cast by the path itself it would fill
        // the whole display.
        paintShadow(p, stroker.createStroke(ring), withOpacity(Chrome::accent, 0.8), 12, {0, 0});
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Chrome::accent, 4));
        p.drawPath(ring);
        p.restore();
    }

    std::vector<CardLine> lines;
    lines.push_back(symbolLine(alive ? 30 : 24, white(0.85)));
    lines.push_back(textLine(inputs_.name, kitFont(alive ? 38 : 28, KitWeight::bold), white(1)));
    lines.push_back(
        textLine(alive ? inputs_.hint : uiText("Наведи сюда, чтобы посмотреть"), kitFont(16), white(0.85)));
    if (inputs_.isCurrent && !alive)
        lines.push_back(textLine(uiText("Сейчас здесь"), kitFont(13, KitWeight::medium), white(1), true));
    lines.push_back(textLine(uiText("Щелчок или Enter — выбрать · Esc — вернуть"), kitFont(13), white(0.6)));

    const QRectF card = stageCardRect(alive);
    p.save();
    // Scales the drawing only. stageCardRect() stays at full size, and that is the size
    // openRegion() cuts around.
    scaleAbout(p, card, cardScale_.value(now));
    const QPainterPath shape = roundedPath(card, 30);
    paintShadow(p, shape, black(0.35), 30, {0, 12});
    paintPlate(p, card, 30, PlateKind::card, PlateWindow::opaque(this));
    p.setPen(Qt::NoPen);
    p.setBrush(black(0.42));
    p.drawPath(shape);
    QLinearGradient edge(card.topLeft(), card.bottomLeft());
    edge.setColorAt(0, white(alive ? 0.7 : 0.3));
    edge.setColorAt(1, white(0.05));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), 1));
    // Half a point in, with the radius reduced to match, so the line of 1 lies wholly inside the
    // card.
    p.drawPath(roundedPath(card.adjusted(0.5, 0.5, -0.5, -0.5), 29.5));
    // The column casts one shadow as a whole: its symbol, its lines and the capsule.
    const QRectF column = card.adjusted(56, 36, -56, -36);
    paintWithShadow(p, column, black(0.35), 6, {0, 1},
                    [&](QPainter& inner) { paintColumn(inner, lines, column, 10); });
    p.restore();
}

// Lists the same lines, fonts and spacing as paintInvitation(), which takes the 72 and 48 off
// again as 36 and 24 on each side.
QRectF PickerScreen::invitationRect() const {
    std::vector<CardLine> lines;
    lines.push_back(symbolLine(24, {}));
    lines.push_back(textLine(inputs_.name, kitFont(22, KitWeight::semibold), {}));
    lines.push_back(textLine(uiText("Щёлкни — записывать здесь"), kitFont(13), {}));
    const QSizeF col = columnSize(lines, 6);
    const QSizeF card(col.width() + 72, col.height() + 48);
    return {(inputs_.size.width - card.width()) / 2, (inputs_.size.height - card.height()) / 2, card.width(),
            card.height()};
}

void PickerScreen::paintInvitation(QPainter& p) const {
    std::vector<CardLine> lines;
    lines.push_back(symbolLine(24, white(1)));
    lines.push_back(textLine(inputs_.name, kitFont(22, KitWeight::semibold), white(1)));
    lines.push_back(textLine(uiText("Щёлкни — записывать здесь"), kitFont(13), white(0.7)));
    const QRectF card = invitationRect();
    paintPlate(p, card, 24, PlateKind::card, PlateWindow::opaque(this));
    paintColumn(p, lines, card.adjusted(36, 24, -36, -24), 6);
}

void PickerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double now = motionNow();
    // A window that cannot show translucency has nothing under its veil: it goes over black.
    if (PlateWindow::opaque(this)) p.fillRect(rect(), Qt::black);
    // Layers go from the bottom up: the veil, the fill of the light, then the invitation. The
    // ghosts, overlay, editor and pill are child widgets, so they appear above all of these.
    p.fillRect(rect(), black(std::clamp(veil_.value(now), 0.0, 1.0)));
    if (!inputs_.record) return;
    AppModel& model = *inputs_.record;
    const double fill = lightFill_.value(now);
    if (fill > 0.001) {
        QColor c = Recorder::color(model.light().hex());
        c.setAlphaF(std::clamp(fill, 0.0, 1.0));
        p.fillRect(rect(), c);
    }
    if (!alive()) paintInvitation(p);
    // Each repaint moves the fade of the editor and the pill one step on, which keeps them in time
    // with the veil and the fill.
    showSetup(now);
}

void PickerScreen::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void PickerScreen::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the view before letting go cancels the click, and so does releasing another
    // button.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click && inputs_.choose) inputs_.choose();
}

// Tells the panel which parts of its window to leave out when it cannot show translucency. An
// empty region keeps the window whole, which is the answer for a display that is not active.
QRegion PickerScreen::openRegion() const {
    const QRect all = rect();
    if (inputs_.record) {
        if (!alive()) return {};
        // The area's rectangle is first widened to whole points and then drawn in by 3, so a thin
        // rim along its edge stays in the window.
        const std::optional<Rect> area = liveArea();
        // The full screen is recorded: everything but the pill stays open.
        QRegion open = area ? QRegion(qrect(*area).toAlignedRect().adjusted(3, 3, -3, -3)) : QRegion(all);
        // The editor's own controls (its preset bar and readout) may sit inside the area.
        if (editor_) {
            // Only direct children that would show with the editor count, each with 2 points
            // around it; they are mapped to the view's coordinates, as the region is in those.
            for (QWidget* part : editor_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (part->isVisibleTo(editor_))
                    open -= QRect(editor_->mapTo(this, part->pos()), part->size()).adjusted(-2, -2, 2, 2);
        }
        // The pill as it ends up: a fading one is gone by the time anyone looks.
        if (pill_ && pillShown_.target() > 0.5) open -= pill_->geometry().adjusted(-2, -2, 2, 2);
        // An area or control reaching past the display is clipped to the window.
        return open & all;
    }
    // Only the active display's veil is nearly clear; its frame, card and ghosts stay, cut to
    // their rounded shapes (their shadows go).
    if (!alive()) return {};
    // Builds the rounded shape out of rows of rectangles, since a region has no curves of its own.
    const auto rounded = [](const QRect& r, double radius) {
        QRegion region;
        for (const QRect& row : PlateWindow::plateRows(r, radius)) region += row;
        return region;
    };
    QRegion open(all.adjusted(kFrameBand, kFrameBand, -kFrameBand, -kFrameBand));
    // Always the active card's size, because the inactive case has returned above; the radius of
    // 30 is the one the card is painted with.
    open -= rounded(stageCardRect(true).toAlignedRect(), 30);
    if (inputs_.sketch) {
        for (const QRectF& u : ghostLayout()) {
            // The ghosts' places are fractions of the display: an x of 0.25 on a view 1920 wide is
            // 480.
            const QRectF r(u.x() * all.width(), u.y() * all.height(), u.width() * all.width(),
                           u.height() * all.height());
            open -= rounded(r.toAlignedRect(), 18);
        }
    }
    return open;
}

}  // namespace orvane
