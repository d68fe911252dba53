/*
 * Shows the tour's pages over the live mosaic and passes clicks, keys and drops to the
 * controller's callbacks. The state record drives it: a change signal calls refresh, which asks
 * the tour model what to show, updates the band's overlay, builds and places a new page, and
 * replaces the footer when that differs. Apart from the drop hover, the view writes nothing to the
 * record itself; it waits for the signal that follows a callback. Replaced widgets are deleted
 * later, since their own click may still be running. The mosaic is only borrowed and is released
 * on destruction.
 */
#include "app/ui/tour/onboarding_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/tour/mosaic_view.h"
#include "app/ui/tour/tour_model.h"
#include "app/ui/tour/tour_widgets.h"

namespace orvane {

using Step = OnboardingState::Step;
using tour::CapsuleButton;

namespace {

constexpr int kBandHeight = 330;
constexpr int kMinBandHeight = 180;
constexpr int kColumnMargin = 40;
constexpr int kFooterHeight = 36;
// The same grey fills the window in paintEvent and forms the band's faded edges and dimming, so
// the picture melts into the page. Changing one use alone would show a seam.
const QColor kBackground = QColor::fromRgbF(0.13, 0.13, 0.13);

// With reduced motion on, a default Motion takes the place of the timed fade. The page transition
// calls fade directly, so that one still fades, only without the shift.
Motion eased(double seconds) { return ReducedMotion::isOn() ? Motion() : Motion(fade(seconds)); }

// Ctrl+[ by the key's place, so it works whatever the layout types there.
bool isBackKey(const QKeyEvent& e) {
    constexpr quint32 kBracketLeftKeycode = 34;
    // Only Control is tested, so Shift or Alt held with it does not stop the key. On a Russian
    // layout this key types a letter, e.key() no longer matches, and the scan code decides.
    if (!(e.modifiers() & Qt::ControlModifier)) return false;
    return e.key() == Qt::Key_BracketLeft ||
           (e.nativeScanCode() != 0 && e.nativeScanCode() == kBracketLeftKeycode);
}

// The picture band's overlays: the band's fading edges and dimming, the drop zone, the camera-off
// label and the caption pill. The compact look row sits on it as a child.
class BandOverlay : public QWidget {
public:
    BandOverlay(OnboardingState& state, QWidget* parent) : QWidget(parent), state_(state) {
        // The test must name each animated value painted here: one left out would move without
        // being reported as moving. The ticker has to exist before the sync below, which kicks it.
        ticker_ = new MotionTicker(this, [this](double now) {
            return dim_.moving(now) || hover_.moving(now) || shake_.moving(now) || zone_.moving(now) ||
                   off_.moving(now);
        });
        sync(false);
    }

    // Takes the band's description from the record and sends four values towards it, or straight
    // there when not animated. The shake is left alone, since it follows the count of refusals and
    // not the present state.
    void sync(bool animated) {
        const tour::Band b = tour::band(state_);
        const double now = motionNow();
        const auto to = [&](AnimatedValue& v, double target, double seconds) {
            if (animated)
                v.set(target, now, eased(seconds));
            else
                v.reset(target);
        };
        to(dim_, b.opacity, 0.18);
        to(hover_, state_.dropHover() ? 1 : 0, 0.18);
        to(zone_, b.dropZone ? 1 : 0, 0.25);
        to(off_, b.cameraOff ? 1 : 0, 0.2);
        band_ = b;
        setAccessible(*this, b.accessibleName, QAccessible::Graphic);
        ticker_->kick();
        update();
    }

    // A refused file: one more shake, linear over 0.35 s.
    void shake(double times, bool animated) {
        // The target is the running total of refusals, not an offset: going from 2 to 3 sweeps the
        // value across one whole unit, which shakeOffset turns into sideways movement. Without
        // animation the value lands on the total at once and nothing plays.
        if (animated && !ReducedMotion::isOn())
            shake_.set(times, motionNow(), Ease{0.35, Ease::Curve::linear});
        else
            shake_.reset(times);
        ticker_->kick();
        update();
    }
    double shakes() const { return shake_.target(); }
    double shakeAt(double now) const { return tour::shakeOffset(shake_.value(now)); }
    // Where the compact look row may sit: its bottom edge.
    double captionBottom() const { return height() - 14; }
    void setCompactHeight(double h) { compact_ = h; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double now = motionNow();
        const QRectF r = rect();
        // The band fades out over its top 40 and bottom 70 points, and dims while the video page
        // waits for a file: drawn as the window's grey over the mosaic.
        const double h = std::max(height(), 111);
        // Gradient stops are fractions of the height: at 330 the clear part runs from 40/330 =
        // 0.12 to 260/330 = 0.79. The floor of 111 keeps the two middle stops in order, at 40 and
        // 111 - 70 = 41; in a lower band they would meet and cross.
        QLinearGradient edge(0, 0, 0, h);
        edge.setColorAt(0, kBackground);
        edge.setColorAt(40 / h, withOpacity(kBackground, 0));
        edge.setColorAt((h - 70) / h, withOpacity(kBackground, 0));
        edge.setColorAt(1, kBackground);
        p.fillRect(r, edge);
        const double dim = dim_.value(now);
        if (dim < 1) p.fillRect(r, withOpacity(kBackground, 1 - dim));

        paintCaption(p);
        const double zone = zone_.value(now);
        if (zone > 0) paintDropZone(p, now, zone);
        const double off = off_.value(now);
        if (off > 0) paintCameraOff(p, off);
    }

private:
    void paintCaption(QPainter& p) {
        if (!band_.pill) return;
        const QFont font = kitFont(12, KitWeight::medium);
        const double symbol = 13;
        // The text gets what is left of a pill 520 wide: 520 - 20 - 13 - 6 = 481. Longer text
        // loses its middle, so its start and end stay readable.
        const double maxText = 520 - 20 - symbol - 6;
        const QString text = elidedText(font, band_.pill->text, Qt::ElideMiddle, maxText);
        const double w = 10 + symbol + 6 + textWidth(font, text) + 10;
        const double h = 5 + lineHeight(font) + 5;
        // The pill ends 14 above the band's bottom, or 8 above the compact row when there is one.
        // In a band of 330 with a row 40 high that is 316 - 48 = 268.
        const double bottom = captionBottom() - (compact_ > 0 ? compact_ + 8 : 0);
        const QRectF pill((width() - w) / 2, bottom - h, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0.2, 0.35));
        p.drawPath(capsulePath(pill));
        p.setBrush(grey(0, 0.6));
        p.drawPath(capsulePath(pill));
        const QColor ink = grey(1, 0.9);
        Symbols::paint(p, QRectF(pill.left() + 10, pill.center().y() - symbol / 2, symbol, symbol),
                       band_.pill->symbol, ink);
        p.setFont(font);
        p.setPen(ink);
        drawTextLine(p, QRectF(pill.left() + 10 + symbol + 6, pill.top(), w, h),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    void paintDropZone(QPainter& p, double now, double shown) {
        const double hover = hover_.value(now);
        // Blends the resting look with the hovered one: at hover 0.5 the scale is 1.02 and the
        // border's ink 0.65. Scale, fill, border and ink follow this one value, so they change in
        // step.
        const auto mix = [hover](double a, double b) { return a + (b - a) * hover; };
        p.save();
        p.setOpacity(shown);
        QRectF zone((width() - 360) / 2.0, (height() - 190) / 2.0, 360, 190);
        zone.translate(tour::shakeOffset(shake_.value(now)), 0);
        scaleAbout(p, zone, mix(1, 1.04));
        const QPainterPath shape = roundedPath(zone, 18);
        // The busy mosaic behind is dimmed further under the zone, so its words read on any picture.
        p.fillPath(shape, withOpacity(kBackground, 0.75));
        p.fillPath(shape, grey(1, mix(0.03, 0.08)));
        const double line = mix(1.5, 2);
        QPen dash(grey(1, mix(0.4, 0.9)), line);
        // Qt measures dashes in pen widths. Dividing by the width keeps them 7 long and 6 apart
        // while the line grows: 7 / 1.5 = 4.67 widths at rest, 7 / 2 = 3.5 when hovered.
        dash.setDashPattern({7 / line, 6 / line});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(zone.adjusted(line / 2, line / 2, -line / 2, -line / 2), 18 - line / 2));
        const tour::DropZoneTexts texts = tour::dropZoneTexts(hover > 0.5);
        const QColor ink = grey(1, mix(0.8, 1));
        const QFont title = kitFont(15, KitWeight::medium);
        const QFont hint = kitFont(12);
        // The symbol, the gaps and two lines of text are summed first so that the block can be
        // centred. With lines of 18 and 15 the sum is 87, and drawing starts 43.5 above the
        // middle. A line added below must be added here too.
        const double total = 34 + 10 + lineHeight(title) + 10 + lineHeight(hint);
        double y = zone.center().y() - total / 2;
        Symbols::paint(p, QRectF(zone.center().x() - 17, y, 34, 34), texts.symbol, ink,
                       Symbols::Weight::light);
        y += 34 + 10;
        p.setFont(title);
        p.setPen(ink);
        drawTextLine(p, QRectF(zone.left(), y, zone.width(), lineHeight(title)), Qt::AlignCenter,
                     texts.title);
        y += lineHeight(title) + 10;
        p.setFont(hint);
        p.setPen(grey(1, 0.55 * mix(0.8, 1)));
        drawTextLine(p, QRectF(zone.left(), y, zone.width(), lineHeight(hint)), Qt::AlignCenter,
                     uiText("MP4, MOV, с телефона — любое"));
        p.restore();
    }

    void paintCameraOff(QPainter& p, double shown) {
        const QFont font = kitFont(13, KitWeight::medium);
        const QString text = band_.cameraMissing ? uiText("Камер не найдено") : uiText("Камера выключена");
        const double symbol = 14;
        const double w = 12 + symbol + 6 + textWidth(font, text) + 12;
        const double h = 7 + lineHeight(font) + 7;
        const QRectF label((width() - w) / 2, (height() - h) / 2, w, h);
        p.save();
        p.setOpacity(shown);
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0, 0.65));
        p.drawPath(capsulePath(label));
        const QColor ink = grey(1, 0.8);
        Symbols::paint(p, QRectF(label.left() + 12, label.center().y() - symbol / 2, symbol, symbol),
                       QStringLiteral("video.slash.fill"), ink);
        p.setFont(font);
        p.setPen(ink);
        drawTextLine(p, QRectF(label.left() + 12 + symbol + 6, label.top(), w, h),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
        p.restore();
    }

    OnboardingState& state_;
    tour::Band band_;
    AnimatedValue dim_{1}, hover_, shake_, zone_, off_;
    double compact_ = 0;
    MotionTicker* ticker_;
};

// The compact look row over the picture: chips on a dark capsule.
class CompactLooks : public QWidget {
public:
    explicit CompactLooks(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0.2, 0.35));
        p.drawPath(capsulePath(rect()));
        p.setBrush(grey(0, 0.55));
        p.drawPath(capsulePath(rect()));
    }
};

// The label and switch of the camera in the upper right corner.
class CameraSwitch : public QWidget {
public:
    CameraSwitch(std::function<void()> flip, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(tour::tourText(uiText("Камера"), 12, KitWeight::medium, grey(1, 0.7), 200, this), 0,
                       Qt::AlignVCenter);
        switch_ = new CapsuleSwitch(true, this);
        setAccessible(*switch_, uiText("Камера"), QAccessible::CheckBox);
        QObject::connect(switch_, &KitControl::clicked, this, std::move(flip));
        row->addWidget(switch_, 0, Qt::AlignVCenter);
    }
    // Hides QWidget::show, so visibility has to go through setVisible.
    void show(bool on, bool enabled) {
        switch_->setState(on, false);
        switch_->setEnabled(enabled);
    }

private:
    CapsuleSwitch* switch_;
};

}  // namespace

// The record is held by reference and must outlive the view. The mosaic is behind a QPointer
// because it has another owner and may be gone first. The pointers to the page, the footer and its
// buttons are good only until a refresh replaces them.
struct OnboardingView::Impl {
    OnboardingState& state;
    QPointer<MosaicView> mosaic;
    OnboardingActions actions;
    BandOverlay* band = nullptr;
    CompactLooks* compact = nullptr;
    tour::CameraNotch* notch = nullptr;
    CameraSwitch* cameraSwitch = nullptr;
    QWidget* pageArea = nullptr;
    QWidget* page = nullptr;
    QWidget* footer = nullptr;
    CapsuleButton* primary = nullptr;
    CapsuleButton* back = nullptr;
    std::int64_t rejectedSeen = 0;
    // The page transition: the new page's opacity and vertical offset, the old one fading out.
    AnimatedValue pageIn{1}, pageShift{0};
    // The page being faded out. deleteLater takes effect in the event loop, and the QPointer then
    // clears itself, so the timer cannot touch a deleted page.
    QPointer<QWidget> leaving;
    QTimer pageTimer;
    std::optional<tour::Footer> shownFooter;
    std::optional<OnboardingState::Look> compactLook;
    bool compactShown = false;

    Impl(OnboardingState& s, MosaicView& m, OnboardingActions a)
        : state(s), mosaic(&m), actions(std::move(a)) {}
};

OnboardingView::OnboardingView(OnboardingState& state, MosaicView& mosaic, OnboardingActions actions,
                               QWidget* parent)
    : QWidget(parent), impl_(std::make_unique<Impl>(state, mosaic, std::move(actions))) {
    Impl& m = *impl_;
    setFixedSize(720, 560);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // Refusals from before this view count as seen; together with the unanimated shake below, a
    // reopened tour does not replay them.
    m.rejectedSeen = state.rejected();

    mosaic.setParent(this);
    mosaic.setGeometry(0, 0, 720, kBandHeight);
    // MosaicView::show(Frame) hides the inherited one, which therefore needs its full name.
    mosaic.QWidget::show();
    m.band = new BandOverlay(state, this);
    m.band->setGeometry(0, 0, 720, kBandHeight);
    m.band->shake(static_cast<double>(state.rejected()), false);
    m.notch = new tour::CameraNotch(this);
    m.notch->move((720 - m.notch->width()) / 2, 0);
    m.cameraSwitch = new CameraSwitch(
        [this] {
            if (impl_->actions.setCamera) impl_->actions.setCamera(!impl_->state.cameraOn());
        },
        this);
    m.pageArea = new QWidget(this);
    m.pageArea->setGeometry(kColumnMargin, kBandHeight + 4, 720 - 2 * kColumnMargin,
                            560 - 28 - kFooterHeight - 10 - kBandHeight - 4);
    m.pageTimer.setInterval(16);
    // Steps the page transition about every 16 ms. One value drives both pages: at pageIn 0.25 the
    // new one has opacity 0.25 and the old one 0.75. The casts may find no effect, since a refresh
    // without a step change swaps in a page that has none.
    connect(&m.pageTimer, &QTimer::timeout, this, [this] {
        Impl& i = *impl_;
        const double now = motionNow();
        if (i.page) {
            i.page->move(0, static_cast<int>(std::lround(i.pageShift.value(now))));
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(i.page->graphicsEffect()))
                e->setOpacity(i.pageIn.value(now));
        }
        if (i.leaving) {
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(i.leaving->graphicsEffect()))
                e->setOpacity(1 - i.pageIn.value(now));
        }
        if (!i.pageIn.moving(now) && !i.pageShift.moving(now)) {
            i.pageTimer.stop();
            if (i.page) i.page->setGraphicsEffect(nullptr);
            if (i.leaving) i.leaving->deleteLater();
        }
    });

    // Any of these rebuilds the page without a transition. lookChosen and backwards are not
    // connected: changing them alone redraws nothing. refresh reads backwards while stepChanged is
    // being handled, so it has to be set before the step for the new page to enter from the proper
    // end.
    for (auto signal :
         {&OnboardingState::cameraChanged, &OnboardingState::lookChanged, &OnboardingState::triedPauseChanged,
          &OnboardingState::lessonPausedChanged, &OnboardingState::reshowChanged,
          &OnboardingState::demoChanged, &OnboardingState::cameraOnChanged, &OnboardingState::cameraFoundChanged,
          &OnboardingState::videoNameChanged, &OnboardingState::dropHoverChanged})
        connect(&state, signal, this, [this] { refresh(false); });
    connect(&state, &OnboardingState::stepChanged, this, [this] { refresh(true); });
    connect(&state, &OnboardingState::rejectedChanged, this, [this] {
        Impl& i = *impl_;
        // Every refused file shakes the zone once.
        if (i.state.rejected() > i.rejectedSeen) i.band->shake(static_cast<double>(i.state.rejected()), true);
        i.rejectedSeen = i.state.rejected();
    });
    new WindowDrag(this);
    // Comes last, as it uses the band, notch, switch and page area made above. The view is not
    // visible yet, so nothing animates.
    refresh(false);
}

OnboardingView::~OnboardingView() {
    // The mosaic belongs to the tour window for the life of the process.
    if (impl_->mosaic && impl_->mosaic->parentWidget() == this) {
        // A parent deletes its children, so the mosaic has to be detached before QWidget's
        // destructor runs. If another parent has taken it already, it is left alone.
        impl_->mosaic->hide();
        impl_->mosaic->setParent(nullptr);
    }
}

double OnboardingView::shakes() const { return impl_->band->shakes(); }
double OnboardingView::shakeAt(double now) const { return impl_->band->shakeAt(now); }

namespace {

// Drops a widget that may be running the click that got us here.
void discard(QWidget* w) {
    if (!w) return;
    // Hiding and detaching take the widget off the screen at once, while the object lives on until
    // control is back in the event loop. A look chip needs this: its click can change the look,
    // and the resulting refresh discards the chip inside its own handler.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

QWidget* paragraph(const QString& text, QWidget* parent) {
    return tour::tourText(text, 14, KitWeight::regular, grey(1, 0.72), 520, parent, 3);
}

QWidget* hintRow(const tour::Hint& hint, QWidget* parent) {
    return tour::symbolRow(hint.symbol, 16, 20, paragraph(hint.text, nullptr), grey(1, 0.85), 12, parent);
}

}  // namespace

// Rebuilds the view from the record; stepChanged only decides whether the page swap may be
// animated. The order matters: the compact row is sized before placePage positions it, and the new
// page's height must be known by then too. The old page stays in m.page until the new one has its
// place.
void OnboardingView::refresh(bool stepChanged) {
    Impl& m = *impl_;
    OnboardingState& s = m.state;
    const tour::Band band = tour::band(s);

    // Overlays of the picture.
    m.band->sync(isVisible());
    m.notch->setLit(tour::lit(s));
    m.cameraSwitch->setVisible(tour::cameraSwitchShown(s));
    m.cameraSwitch->show(s.cameraOn(), tour::cameraSwitchEnabled(s));
    placeCameraSwitch();

    // The compact look row, rebuilt when the selection changes.
    if (band.compactLooks != m.compactShown || (band.compactLooks && m.compactLook != s.look())) {
        discard(m.compact);
        m.compact = nullptr;
        if (band.compactLooks) {
            m.compact = new CompactLooks(m.band);
            for (const auto& look : OnboardingState::looks()) {
                m.compact->layout()->addWidget(new tour::LookChip(look, true, look == s.look(), [this, look] {
                    if (impl_->actions.choose) impl_->actions.choose(look);
                }));
            }
            m.compact->adjustSize();
            // A child created after its parent became visible stays hidden until shown.
            m.compact->show();
        }
        m.compactShown = band.compactLooks;
        m.compactLook = s.look();
        m.band->setCompactHeight(m.compact ? m.compact->height() : 0);
        m.band->update();
    }

    // The page.
    auto* page = new QWidget(m.pageArea);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    const tour::Page content = tour::page(s);
    column->addWidget(tour::tourText(content.title, 28, KitWeight::semibold, Qt::white, 640));
    for (const auto& text : content.paragraphs) column->addWidget(paragraph(text, nullptr));
    if (s.step() == Step::controls) {
        auto* hints = new QWidget;
        auto* stack = new QVBoxLayout(hints);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        for (const auto& hint : content.hints) stack->addWidget(hintRow(hint, nullptr));
        column->addWidget(hints);
    } else {
        for (const auto& hint : content.hints) column->addWidget(hintRow(hint, nullptr));
    }
    if (content.cameraStatus) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 4, 0, 0);
        stack->setSpacing(8);
        auto* status = tour::symbolRow(
            QStringLiteral("exclamationmark.triangle.fill"), 14, 16,
            tour::tourText(
                uiText("Камера выключена для Orvane. Включи её в настройках системы, потом перезапусти "
                       "приложение."),
                13, KitWeight::medium, tour::orange(), 600),
            tour::orange(), 8);
        status->setContentsMargins(0, 4, 0, 0);
        stack->addWidget(status);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        // The system's privacy pane has no counterpart here: its button is left out.
        buttons->addWidget(new CapsuleButton(uiText("Перезапустить Orvane"), false, true, [this] {
            if (impl_->actions.restart) impl_->actions.restart();
        }));
        buttons->addWidget(new CapsuleButton(uiText("Открыть своё видео"), false, true, [this] {
            if (impl_->actions.pickVideo) impl_->actions.pickVideo();
        }));
        buttons->addStretch(1);
        stack->addLayout(buttons);
        stack->addWidget(tour::tourText(
            uiText("Без камеры окна покажут пример или твоё видео. Камеру можно включить позже в меню."), 12,
            KitWeight::regular, grey(1, 0.55), 600));
        column->addWidget(block);
    }
    if (content.noCamera) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 4, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(tour::symbolRow(
            QStringLiteral("video.slash.fill"), 14, 16,
            tour::tourText(uiText("Камер не найдено. Подключи камеру — переключатель справа её включит."), 13,
                           KitWeight::medium, grey(1, 0.85), 600),
            grey(1, 0.85), 8));
        stack->addWidget(tour::tourText(
            uiText("Без камеры окна покажут пример или твоё видео. Камеру можно включить позже в меню."), 12,
            KitWeight::regular, grey(1, 0.55), 600));
        column->addWidget(block);
    }
    if (content.lookRow) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(8);
        for (const auto& look : OnboardingState::looks()) {
            row->addWidget(new tour::LookChip(look, false, look == s.look(), [this, look] {
                if (impl_->actions.choose) impl_->actions.choose(look);
            }));
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    if (content.lesson) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 0);
        row->setSpacing(12);
        row->addWidget(new tour::Keycaps(s.lessonPaused(), s.triedPause()), 0, Qt::AlignVCenter);
        row->addWidget(tour::tourText(tour::lessonText(s), 14, KitWeight::regular,
                                      s.triedPause() ? tour::green() : grey(1, 0.72), 520),
                       1, Qt::AlignVCenter);
        column->addLayout(row);
    }
    column->addStretch(1);
    // Wrapped text takes its height from the width, so the width is fixed first; only then does
    // adjustSize give the height that placePage needs.
    page->setFixedWidth(m.pageArea->width());
    page->adjustSize();

    placePage(page->height());

    const double now = motionNow();
    if (stepChanged && isVisible()) {
        // The new page fades in from 8 points below, or above when going back; the old one only
        // fades out. Reduced motion: a plain fade.
        if (m.leaving) m.leaving->deleteLater();
        m.leaving = m.page;
        if (m.leaving) {
            // The old page only fades: nothing on it answers any more.
            m.leaving->setObjectName(QStringLiteral("leaving"));
            m.leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (m.leaving && !m.leaving->graphicsEffect())
            m.leaving->setGraphicsEffect(new QGraphicsOpacityEffect);
        page->setGraphicsEffect(new QGraphicsOpacityEffect);
        // Transparent before it is shown, so the page does not flash at full strength before the
        // timer's first tick.
        static_cast<QGraphicsOpacityEffect*>(page->graphicsEffect())->setOpacity(0);
        m.pageIn.reset(0);
        m.pageIn.set(1, now, fade(0.25));
        m.pageShift.reset(ReducedMotion::isOn() ? 0 : (s.backwards() ? -8 : 8));
        m.pageShift.set(0, now, fade(0.25));
        page->move(0, static_cast<int>(m.pageShift.value(now)));
        m.pageTimer.start();
    } else {
        discard(m.page);
    }
    m.page = page;
    page->show();

    // The footer, rebuilt when what it shows changes.
    const tour::Footer f = tour::footer(s);
    // Only these three fields are compared, so other refreshes leave the buttons and any keyboard
    // focus in place. A footer field that can change by itself must join them to reach the screen.
    const bool footerChanged = !m.shownFooter || m.shownFooter->position != f.position ||
                               m.shownFooter->close != f.close || m.shownFooter->primary != f.primary;
    if (footerChanged) {
        discard(m.footer);
        m.footer = new QWidget(this);
        m.footer->setGeometry(kColumnMargin, 560 - 28 - kFooterHeight, 720 - 2 * kColumnMargin,
                              kFooterHeight);
        auto* row = new QHBoxLayout(m.footer);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* indicator = new tour::StepIndicator(f.position);
        setAccessible(*indicator, f.indicatorName, QAccessible::StaticText);
        row->addWidget(indicator, 0, Qt::AlignVCenter);
        if (f.close) {
            row->addWidget(new tour::PlainButton(uiText("Закрыть"), [this] {
                if (impl_->actions.escape) impl_->actions.escape();
            }));
        }
        row->addStretch(1);
        if (f.note) {
            auto* note = tour::tourText(uiText("Окна появятся поверх всего экрана"), 12, KitWeight::regular,
                                        grey(1, 0.55), 400);
            note->setContentsMargins(0, 0, 6, 0);
            row->addWidget(note, 0, Qt::AlignVCenter);
            row->addSpacing(6);
        }
        if (f.pickVideo) {
            row->addWidget(new CapsuleButton(uiText("Выбрать видео…"), false, false, [this] {
                if (impl_->actions.pickVideo) impl_->actions.pickVideo();
            }));
        }
        // The old button went with its footer. Null tells keyPressEvent that this step has no way
        // back.
        m.back = nullptr;
        if (f.back) {
            m.back = new CapsuleButton(uiText("Назад"), false, false, [this] {
                if (impl_->actions.back) impl_->actions.back();
            });
            row->addWidget(m.back);
        }
        const tour::Act act = f.primaryAct;
        m.primary = new CapsuleButton(f.primary, true, false, [this, act] {
            const OnboardingActions& a = impl_->actions;
            const auto& call = act == tour::Act::askCamera ? a.askCamera
                               : act == tour::Act::finish  ? a.finish
                                                           : a.next;
            if (call) call();
        });
        row->addWidget(m.primary);
        m.footer->show();
        m.shownFooter = f;
    }
    // Over the picture, under the page: a page risen into the band's faded edge reads over it,
    // and the page still comes before the footer for a screen reader.
    m.band->stackUnder(m.pageArea);
    if (m.compact) m.compact->raise();
    m.notch->raise();
    m.cameraSwitch->raise();
}

// The footer starts at 496. A page 100 high gets top 334; one of 160 starts at 326, leaving 10
// above the footer; one of 172 gives up that gap and starts at 324. At 250 the top is 246 and the
// band shrinks to 258. The band stops shrinking at 180, so the page area is at most 496 - 168 =
// 328 high.
void OnboardingView::placePage(int pageHeight) {
    Impl& m = *impl_;
    // The picture band keeps its height. A page taller than its room rises into the band's faded
    // lower edge, short of the caption there, and takes the gap above the footer. Only a page
    // that still does not fit (the refused camera's, with its buttons) takes the rest from the
    // band, so that nothing of it is cut.
    const int footerTop = 560 - 28 - kFooterHeight;
    constexpr int kRise = 12;
    int band = kBandHeight;
    int top = std::min(kBandHeight + 4, footerTop - 10 - pageHeight);
    if (top < kBandHeight - kRise) top = footerTop - pageHeight;
    if (top < kBandHeight - kRise) band = std::max(kMinBandHeight, top + kRise);
    // The page may overlap the band's lower edge by 12 at most. This changes the result only once
    // the band has hit its minimum: a top of 96 becomes 180 - 12 = 168.
    top = std::max(top, band - kRise);
    if (m.mosaic && m.mosaic->parentWidget() == this) m.mosaic->setGeometry(0, 0, 720, band);
    m.band->setGeometry(0, 0, 720, band);
    m.pageArea->setGeometry(kColumnMargin, top, 720 - 2 * kColumnMargin, footerTop - top);
    // refresh calls this before it stores the new page, so m.page is still the outgoing one, or
    // null the first time. The new page has its width fixed already.
    if (m.page) m.page->resize(m.pageArea->width(), m.page->height());
    if (m.compact)
        m.compact->move((720 - m.compact->width()) / 2,
                        static_cast<int>(m.band->captionBottom()) - m.compact->height());
}

void OnboardingView::placeCameraSwitch() {
    CameraSwitch* cameraSwitch = impl_->cameraSwitch;
    // Sized first, because its right edge is what gets aligned. A close button 24 wide makes the
    // margin 16 + 24 + 6 = 46, so the switch ends at x = 674.
    cameraSwitch->adjustSize();
    // A window without a frame carries its own close button in that corner: the switch stands
    // beside it.
    const auto* close = findChild<QWidget*>(QStringLiteral("ownCloseButton"), Qt::FindDirectChildrenOnly);
    const int trailing = 16 + (close ? close->width() + 6 : 0);
    cameraSwitch->move(720 - trailing - cameraSwitch->width(), 9);
}

void OnboardingView::showEvent(QShowEvent* e) {
    // A close button added between construction and showing is counted now.
    placeCameraSwitch();
    QWidget::showEvent(e);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
}

void OnboardingView::keyPressEvent(QKeyEvent* e) {
    Impl& m = *impl_;
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (m.actions.escape) m.actions.escape();
        return;
    }
    // Only these three modifiers are ruled out, since Enter on the keypad arrives with the keypad
    // modifier set and has to work too.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        if (m.primary) m.primary->press();
        return;
    }
    if (isBackKey(*e)) {
        // Steps without a Back button still swallow the key. Pressing the button itself keeps key
        // and click on one path.
        if (m.back) m.back->press();
        return;
    }
    QWidget::keyPressEvent(e);
}

namespace {

// The first local file of a drag, if any.
std::optional<QString> firstFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return std::nullopt;
}

}  // namespace

// Only the video step takes a hover, so elsewhere the value becomes false. The controller is told
// what the record holds afterwards, not what the drag event said.
void OnboardingView::hover(bool over) {
    Impl& m = *impl_;
    const bool value = over && m.state.step() == Step::video;
    m.state.setDropHover(value);
    if (m.actions.dragging) m.actions.dragging(m.state.dropHover());
}

void OnboardingView::dragEnterEvent(QDragEnterEvent* e) {
    if (!firstFile(e->mimeData())) return e->ignore();
    e->acceptProposedAction();
    hover(true);
}

void OnboardingView::dragMoveEvent(QDragMoveEvent* e) {
    if (firstFile(e->mimeData())) e->acceptProposedAction();
}

void OnboardingView::dragLeaveEvent(QDragLeaveEvent*) { hover(false); }

void OnboardingView::dropEvent(QDropEvent* e) {
    Impl& m = *impl_;
    const std::optional<QString> file = firstFile(e->mimeData());
    // A file is offered only on the video step. The callback runs before the hover ends, and its
    // answer decides whether the drag's source sees the drop as accepted.
    bool taken = false;
    if (file && m.state.step() == Step::video && m.actions.useVideo)
        taken = m.actions.useVideo(file->toStdString());
    // Qt sends no leave event after a drop, so the hover is cleared here, whether the file was
    // taken or not.
    hover(false);
    if (taken)
        e->acceptProposedAction();
    else
        e->ignore();
}

}  // namespace orvane
