/*
 * Keeps one light window per screen and animates it from the clock. ScreenLight::apply picks the
 * screens, fades out panels no longer wanted, and draws a changed look at once or stores the call
 * when the last drawing is too recent. The panels hold their animations as start time and curve,
 * and work out the present value when asked or painted. ScreenLight::tick ends what is over, runs
 * the stored call when it is due and stops the timer once nothing moves, so whatever starts a
 * motion must also call keepTicking.
 */
#include "app/light/screen_light.h"

#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <cmath>
#include <set>

#include "app/light/light_view.h"
#include "app/model/app_screen.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

constexpr double kRest = 0.94;
constexpr double kCrossFadeAfter = 0.3;

}  // namespace

LightPanel::LightPanel(const Clock& clock) : clock_(clock) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

LightPanel::~LightPanel() = default;

void LightPanel::setLook(const LightSettings& drawn, Size size, double crossFade) {
    const double now = clock_.mediaTime();
    if (crossFade > 0 && !image_.isNull()) {
        // The latest picture becomes the old side of the cross-fade; a cross-fade still running is
        // cut short, since only one earlier picture is kept.
        previous_ = image_;
        crossFade_ = Fade{0, 1, now, crossFade, TimingCurve::linear()};
    } else {
        previous_ = QImage();
        crossFade_.reset();
    }
    drawn_ = drawn;
    size_ = size;
    const double scale = devicePixelRatioF();
    image_ = LightView::render(drawn, size, scale);
    image_.setDevicePixelRatio(scale);
    recut();
    update();
}

void LightPanel::recut() {
    if (!cutToPicture_ || image_.isNull() || !drawn_ || drawn_->shape == LightSettings::Shape::fill) {
        clearMask();
        return;
    }
    // The clear middle of a ring: from each edge inwards along the middle lines, up to the first
    // pixel that shows (next to) nothing.
    const int w = image_.width(), h = image_.height();
    const auto clear = [&](int x, int y) { return qAlpha(image_.pixel(x, y)) <= 2; };
    int left = 0, right = w - 1, top = 0, bottom = h - 1;
    while (left < w / 2 && !clear(left, h / 2)) ++left;
    while (right > w / 2 && !clear(right, h / 2)) --right;
    while (top < h / 2 && !clear(w / 2, top)) ++top;
    while (bottom > h / 2 && !clear(w / 2, bottom)) --bottom;
    const double k = image_.devicePixelRatio();
    // Pixels become points here. Both corners belong to the hole, as a QRect made from two points
    // includes the second one.
    const QRect inner(QPoint(int(std::ceil(left / k)), int(std::ceil(top / k))),
                      QPoint(int(std::floor(right / k)), int(std::floor(bottom / k))));
    QRegion shown(0, 0, int(std::lround(size_.width)), int(std::lround(size_.height)));
    if (inner.isValid()) shown -= QRegion(inner);
    setMask(shown);
}

void LightPanel::setContentOpacity(double v) {
    if (v == contentOpacity_) return;
    contentOpacity_ = v;
    update();
}

double LightPanel::alpha() const { return fade_ ? fade_->valueAt(clock_.mediaTime()) : alpha_; }

void LightPanel::setAlpha(double v) {
    fade_.reset();
    fadeThen_ = nullptr;
    alpha_ = v;
    applyAlpha();
}

void LightPanel::fade(double to, double seconds, std::function<void()> then) {
    // Read before fade_ is replaced: an overtaking fade starts from the alpha reached at this
    // moment and does not jump.
    const double from = alpha();
    fade_ = Fade{from, to, clock_.mediaTime(), seconds, TimingCurve::easeInOut()};
    alpha_ = to;
    // A fade that overtakes another drops the other's completion: a fade-out overtaken by a
    // fade-in never orders the panel out.
    fadeThen_ = std::move(then);
    applyAlpha();
}

void LightPanel::applyAlpha() { setWindowOpacity(alpha()); }

double LightPanel::layerOpacity() const {
    return breath_ ? breath_->valueAt(clock_.mediaTime()) : layerRest_;
}

void LightPanel::breathe(Keyframes breath) {
    // The rest value is lowered along with the start, so that layerOpacity stays at the 0.94 the
    // keyframes end on when the breath is over, until settle raises it.
    layerRest_ = kRest;
    breath_ = std::move(breath);
    update();
}

void LightPanel::settle() {
    breath_.reset();
    layerRest_ = 1;
    update();
}

bool LightPanel::tick() {
    const double now = clock_.mediaTime();
    bool moving = false;
    if (fade_) {
        if (fade_->finished(now)) {
            fade_.reset();
            // Taken out and cleared before the call, so that a fade the completion starts on this
            // panel keeps its own completion.
            auto then = std::move(fadeThen_);
            fadeThen_ = nullptr;
            applyAlpha();
            if (then) then();
        } else {
            applyAlpha();
            moving = true;
        }
    }
    if (crossFade_) {
        if (crossFade_->finished(now)) {
            crossFade_.reset();
            previous_ = QImage();
        } else {
            moving = true;
        }
        update();
    }
    if (breath_) {
        if (breath_->finished(now)) breath_.reset();
        else moving = true;
        update();
    }
    return moving;
}

void LightPanel::paintInto(QPainter& p) const {
    // Source mode overwrites instead of blending, which picture() needs because its new image
    // starts with undefined pixels.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRectF(0, 0, width(), height()), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (image_.isNull()) return;
    const QRectF target(0, 0, size_.width, size_.height);
    const double opacity = contentOpacity_ * layerOpacity();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (crossFade_ && !previous_.isNull()) {
        const double q = crossFade_->valueAt(clock_.mediaTime());
        p.setOpacity(opacity * (1 - q));
        p.drawImage(target, previous_);
        p.setOpacity(opacity * q);
    } else {
        p.setOpacity(opacity);
    }
    p.drawImage(target, image_);
}

QImage LightPanel::picture() const {
    QImage out(std::max(1, int(std::lround(size_.width))), std::max(1, int(std::lround(size_.height))),
               QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    paintInto(p);
    return out;
}

void LightPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintInto(p);
}

// A drawnAt_ of minus infinity means that the first look is never too soon after the last one.
ScreenLight::ScreenLight(const Clock& clock, Hooks hooks)
    : clock_(clock), hooks_(std::move(hooks)), drawnAt_(-INFINITY), context_(std::make_unique<QObject>()) {
    timer_ = new QTimer(context_.get());
    timer_->setInterval(16);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { tick(); });
}

ScreenLight::~ScreenLight() {
    // The timers die with the context, before the panels.
    context_.reset();
    for (auto& [id, panel] : panels_)
        if (panel->isVisible()) orderOut(panel.get());
}

void ScreenLight::orderFront(LightPanel* panel) {
    if (hooks_.show) hooks_.show(panel);
    else panel->show();
}

void ScreenLight::orderOut(LightPanel* panel) {
    if (hooks_.hide) hooks_.hide(panel);
    else panel->hide();
}

void ScreenLight::fadeOut(LightPanel* panel) {
    // The bare pointer holds because panels_ drops no panel while this object lives.
    panel->fade(0, fadeSeconds(), [this, panel] { orderOut(panel); });
    keepTicking();
}

void ScreenLight::apply(const LightSettings& settings, const std::optional<ScreenInfo>& stage,
                        std::optional<LightSettings::Shape> shape) {
    if (!settings.on) {
        hide();
        return;
    }
    LightSettings drawn = settings;
    if (shape) drawn.shape = *shape;
    // The copy that is drawn and compared has its level fixed at 1, so a change of brightness
    // alone is no new look and needs no redraw; brightness goes to the panels as content opacity.
    drawn.setLevel(1);
    const double brightness = settings.level();

    std::vector<ScreenInfo> targets;
    if (settings.allScreens) targets = Screens::shared().list();
    else if (stage) targets = {*stage};
    else if (auto main = Screens::shared().mainScreen()) targets = {*main};
    std::set<std::string> ids;
    for (const ScreenInfo& s : targets)
        if (s.identity) ids.insert(*s.identity);

    // A panel already fading out has target 0 and is left alone, so its fade does not start over.
    for (auto& [id, panel] : panels_)
        if (!ids.count(id) && panel->isVisible() && panel->alphaTarget() > 0) fadeOut(panel.get());

    const double now = clock_.mediaTime();
    const bool newLook = !shownLook_ || drawn != *shownLook_;
    if (newLook && now - drawnAt_ < kRedrawInterval) {
        // A later call replaces the stored one but keeps the due time. With a look drawn at 10.00
        // s, one at 10.02 is stored and due at about 10.087; another at 10.05 takes its place and
        // is the one drawn then.
        pending_ = Call{settings, stage, shape};
        if (!waiting_) {
            waiting_ = true;
            dueAt_ = now + kRedrawInterval;
            const int ms = std::max(1, int(std::ceil((dueAt_ - now) * 1000)));
            // Either this shot or tick runs the call, whichever first sees the clock reach dueAt_;
            // the other then finds the wait over.
            QTimer::singleShot(ms, context_.get(), [this] {
                if (waiting_ && clock_.mediaTime() >= dueAt_) runPending();
            });
            keepTicking();
        }
        // Brightness shows at once, without a redraw.
        for (auto& [id, panel] : panels_) panel->setContentOpacity(brightness);
        return;
    }

    pending_.reset();
    const double previous = drawnAt_;
    if (newLook) drawnAt_ = now;
    for (const ScreenInfo& screen : targets) {
        if (!screen.identity) continue;
        auto& slot = panels_[*screen.identity];
        if (!slot) {
            slot = std::make_unique<LightPanel>(clock_);
            // Must come before setLook, whose recut reads it. The compositing state is asked once,
            // when the panel is made.
            slot->setCutToPicture(hooks_.compositing && !hooks_.compositing());
        }
        LightPanel* panel = slot.get();
        const Rect q = AppScreen::toQt(screen.frame);
        panel->setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                           std::max(1, saturatingRound<int>(q.width())), std::max(1, saturatingRound<int>(q.height())));
        const Size size{screen.frame.width(), screen.frame.height()};
        // Compared with what this panel drew, not only with the last look shown anywhere: a panel
        // that was away while the look changed must not come back with its old look.
        if (!panel->drawn() || panel->drawnSize() != size) {
            panel->setLook(drawn, size, 0);
        } else if (*panel->drawn() != drawn) {
            const bool crossFade = panel->isVisible() && now - previous >= kCrossFadeAfter;
            panel->setLook(drawn, size, crossFade ? (reduceMotion() ? 0.12 : 0.25) : 0);
        }
        panel->setContentOpacity(brightness);
        // Also catches a panel on its way out: the new fade takes over from its present alpha and
        // drops the orderOut that was to follow.
        if (!panel->isVisible() || panel->alpha() < 1 || panel->alphaTarget() < 1) {
            // A new panel has alpha 1, which would leave the fade-in nothing to do.
            if (!panel->isVisible()) panel->setAlpha(0);
            orderFront(panel);
            panel->fade(1, fadeSeconds(), nullptr);
        }
    }
    shownLook_ = drawn;
    keepTicking();
}

void ScreenLight::runPending() {
    // Cleared before apply runs, so that apply can start a new wait if another look was drawn in
    // the meantime and this one is still too soon.
    waiting_ = false;
    if (!pending_) return;
    const Call call = *pending_;
    pending_.reset();
    apply(call.settings, call.stage, call.shape);
}

void ScreenLight::hide() {
    for (auto& [id, panel] : panels_)
        if (panel->isVisible() && panel->alphaTarget() > 0) fadeOut(panel.get());
    // The wait itself goes on; runPending then finds nothing stored and only ends it.
    pending_.reset();
}

void ScreenLight::settle() {
    for (auto& [id, panel] : panels_) panel->settle();
}

void ScreenLight::breathe(bool last) {
    if (reduceMotion()) return;
    const double t = clock_.mediaTime();
    Keyframes breath;
    if (!last) {
        breath.values = {kRest, 1, kRest};
        // The rise takes 0.146 of 0.82 s, about 0.12 s, and the fall the other 0.70 s.
        breath.keyTimes = {0, 0.146, 1};
        breath.curves = {TimingCurve{0.2, 0, 0, 1}, TimingCurve{0.4, 0, 0.6, 1}};
        breath.duration = 0.82;
    } else {
        breath.values = {kRest, 1, kRest, 1, kRest};
        // Over 0.75 s the peaks fall at 0.06 s and 0.26 s with a dip at 0.18 s; without curves the
        // spans are linear.
        breath.keyTimes = {0, 0.08, 0.24, 0.347, 1};
        breath.duration = 0.75;
    }
    breath.begin = t;
    for (auto& [id, panel] : panels_)
        if (panel->isVisible()) panel->breathe(breath);
    keepTicking();
}

std::vector<QWidget*> ScreenLight::windows() const {
    std::vector<QWidget*> out;
    for (const auto& [id, panel] : panels_)
        if (panel->isVisible()) out.push_back(panel.get());
    return out;
}

void ScreenLight::tick() {
    // Comes first, because the apply it runs may start a new wait or new fades, which the lines
    // below must count as moving.
    if (waiting_ && clock_.mediaTime() >= dueAt_) runPending();
    bool moving = waiting_;
    // The panel's tick stands left of the ||, so it runs even when an earlier panel has already
    // set moving.
    for (auto& [id, panel] : panels_) moving = panel->tick() || moving;
    if (!moving) timer_->stop();
}

void ScreenLight::keepTicking() {
    if (!timer_->isActive()) timer_->start();
}

LightPanel* ScreenLight::panel(const std::string& id) const {
    const auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : it->second.get();
}

}  // namespace orvane
