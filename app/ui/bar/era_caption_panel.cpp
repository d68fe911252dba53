/*
 * Places, fades and closes the window that carries the era caption beside the bar. EraCaptionHost
 * makes a new panel for each show, positions it from the bar's stand and shows it at opacity 0; a
 * delayed call positions it again and starts the fade in. Hiding detaches the panel from the
 * host's current caption at once, and the panel's own timer then takes it through the fade to its
 * deletion. An old panel can thus still be fading while a new one is up.
 */
#include "app/ui/bar/era_caption_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/bar/era_caption.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/motion.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

// The bar's plate lines, measured inside its panel.
constexpr double kBarTopInset = 16;
constexpr double kBarBottomInset = 32;
constexpr double kScreenMargin = 8;
constexpr double kSideMargin = 8;

constexpr int kFadeInAfterMs = 120;
constexpr double kFadeIn = 0.25;
constexpr double kFadeOut = 0.1;

}  // namespace

// On a screen 900 high, a bar from y = 20 to 120 puts the caption's bottom edge at 120 - 16 + 8 =
// 112. A bar from 780 to 880 puts a caption 48 high at 780 + 32 - 8 - 48 = 756.
Point eraCaptionOrigin(Size caption, const Rect& bar, const Rect& screen) {
    double x = bar.midX() - caption.width / 2;
    x = std::max(x, screen.minX() + kSideMargin);
    x = std::min(x, screen.maxX() - caption.width - kSideMargin);
    const double y = bar.midY() < screen.midY() ? bar.maxY() - kBarTopInset + kScreenMargin
                                                : bar.minY() + kBarBottomInset - kScreenMargin - caption.height;
    return {x, y};
}

EraCaptionPanel::EraCaptionPanel(AppModel& model)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Orvane era caption"));
    // The caption's glass is dark whatever the desktop's theme.
    forceScheme(*this, Scheme::dark);
    caption_ = new EraCaption(model);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_);
    layout->activate();
    setFixedSize(caption_->sizeHint());
    PlateWindow::fit(*this, rect(), height() / 2.0);
    setWindowOpacity(0);
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &EraCaptionPanel::tick);
}

void EraCaptionPanel::paintEvent(QPaintEvent*) {
    // Without a compositing manager the window shows no translucency: the capsule's glass goes
    // over an opaque plate instead of over whatever was left in the window.
    if (!PlateWindow::opaque(this)) return;
    QPainter p(this);
    paintPlate(p, rect(), height() / 2.0, PlateKind::card, true);
}

Size EraCaptionPanel::points() const { return {double(width()), double(height())}; }

void EraCaptionPanel::fade(double to, double duration, bool easeIn, std::function<void()> then) {
    const double now = motionNow();
    // Read before the fields below are overwritten, so that a fade interrupting another goes on
    // from the opacity reached. A callback still waiting from the earlier fade is dropped.
    from_ = alphaAt(now);
    to_ = to;
    start_ = now;
    duration_ = duration;
    easeIn_ = easeIn;
    then_ = std::move(then);
    tick();
}

double EraCaptionPanel::alphaAt(double now) const {
    const double t = now - start_;
    if (duration_ <= 0 || t >= duration_) return to_;
    const double u = std::max(0.0, t / duration_);
    // Halfway in time, easing in has covered 0.25 of the way and easing out 0.75.
    const double share = easeIn_ ? u * u : 1 - (1 - u) * (1 - u);
    return from_ + (to_ - from_) * share;
}

void EraCaptionPanel::tick() {
    const double now = motionNow();
    setWindowOpacity(alphaAt(now));
    if (now - start_ < duration_) {
        if (!timer_.isActive()) timer_.start();
        return;
    }
    timer_.stop();
    // The callback is taken out before it runs, so that it can start a new fade with a callback of
    // its own.
    if (auto then = std::exchange(then_, {})) then();
}

EraCaptionHost::EraCaptionHost(AppModel& model, Bar bar) : model_(model), bar_(std::move(bar)) {}

EraCaptionHost::~EraCaptionHost() {
    for (const QPointer<EraCaptionPanel>& panel : panels_) {
        if (!panel) continue;
        WindowStacking::forget(panel);
        delete panel;
    }
}

void EraCaptionHost::showEraCaption(bool show) {
    // A second show without a hide would leave the first caption behind for good.
    if (caption_) {
        EraCaptionPanel* old = caption_;
        // Cleared at once so that the delayed call of a caption hidden within 0.12 s finds a
        // mismatch and does not fade it back in.
        caption_ = nullptr;
        old->fade(0, kFadeOut, true, [old] {
            WindowStacking::hideWindow(old);
            old->deleteLater();
        });
    }
    std::erase_if(panels_, [](const QPointer<EraCaptionPanel>& p) { return p.isNull(); });
    if (!show) return;

    auto* panel = new EraCaptionPanel(model_);
    panels_.emplace_back(panel);
    caption_ = panel;
    placeCaption();
    WindowStacking::showAtLevel(panel, bar_.level ? bar_.level() : WindowLevel::normal);
    // With the panel as context, the call is dropped once the panel is deleted. The host's
    // destructor deletes its panels, so the captured host still exists when this runs.
    QTimer::singleShot(kFadeInAfterMs, panel, [this, panel] {
        if (caption_ != panel) return;
        placeCaption();
        panel->fade(1, kFadeIn, false);
    });
}

void EraCaptionHost::placeCaption() {
    if (!caption_ || !bar_.stand) return;
    const std::optional<BarStand> stand = bar_.stand();
    if (!stand) return;
    const Size size = caption_->points();
    const Point origin = eraCaptionOrigin(size, stand->panel, stand->screen);
    // The whole rect is converted because the origin is the bottom left corner with y up, while
    // move() takes the top left one.
    const Rect qt = Screens::shared().space().toQt(Rect(origin, size));
    caption_->move(static_cast<int>(std::lround(qt.minX())), static_cast<int>(std::lround(qt.minY())));
}

}  // namespace orvane
