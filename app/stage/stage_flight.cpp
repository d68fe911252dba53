/*
 * Animates picture copies of windows across click-through panels, one per screen, while the real
 * windows wait at their targets with opacity 0. `fly` builds or reuses a copy for each window,
 * places it in the panels, hides the real window and queues a timed `land`; `land` shows the
 * windows again, gives up panels and copies and runs the completion. A copy's layer list runs
 * parallel to `overlays_`, so the panels must stay as they are until the landing. `token_` tells a
 * landing timer whether its flight is still the current one.
 */
#include "app/stage/stage_flight.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <QPainter>
#include <QPainterPath>

#include "app/model/app_screen.h"
#include "app/stage/glass_blur.h"
#include "app/stage/window_level.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

constexpr WindowLevel kOverlayLevel{4};
constexpr double kStartDelay = 0.01;
constexpr double kLandingMargin = 0.04;
constexpr double kHideDelay = 0.05;
constexpr const char* kFrameKey = "frame";

Rect minus(const Rect& r, const Point& o) { return r.offsetBy(-o.x, -o.y); }

// The copy's shadow: black at 0.45, blur radius 18 (a Gaussian of half that), dropped 8 points
// down the screen. One nine-slice picture a corner radius: a body in the middle of a margin the
// blur never leaves, whose centre pixel stretches to any size.
constexpr double kShadowOpacity = 0.45;
constexpr double kShadowRadius = 18;
constexpr double kShadowDrop = 8;
constexpr double kShadowMargin = 48;
constexpr double kShadowBody = 64;

// Made on first use for each radius, then kept. The returned reference stays valid because
// std::map nodes do not move when others are added, and none is erased.
const QImage& shadowPicture(double radius) {
    static std::map<double, QImage> made;
    auto it = made.find(radius);
    if (it != made.end()) return it->second;
    // 2 * 48 + 64 gives a square of 160 pixels, with the body from x 48 to 112 and, after the
    // drop, from y 56 to 120.
    const int side = static_cast<int>(2 * kShadowMargin + kShadowBody);
    QImage caster(side, side, QImage::Format_ARGB32_Premultiplied);
    caster.fill(Qt::transparent);
    {
        QPainter p(&caster);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        // Drawn with y down: the drop moves the body down the picture.
        body.addRoundedRect(QRectF(kShadowMargin, kShadowMargin + kShadowDrop, kShadowBody, kShadowBody),
                            radius, radius);
        p.fillPath(body, QColor(0, 0, 0));
    }
    gaussianBlur(caster, kShadowRadius / 2);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setOpacity(kShadowOpacity);
        p.drawImage(0, 0, caster);
    }
    return made.emplace(radius, std::move(picture)).first->second;
}

Rect shadowFrame(double w, double h) {
    return Rect(-kShadowMargin, -kShadowMargin, w + 2 * kShadowMargin, h + 2 * kShadowMargin);
}

}  // namespace

StageFlight::Services StageFlight::Services::standard() {
    Services s;
    s.screens = [] { return ScreenArea::all(); };
    s.reduceMotion = [] { return false; };
    return s;
}

StageFlight::StageFlight() : StageFlight(Services::standard()) {}

StageFlight::StageFlight(Services services) : services_(std::move(services)) {
    // An empty std::function would throw when called, so gaps are filled here. A missing screen
    // list counts as no screens, not as the Qt ones.
    if (!services_.screens) services_.screens = [] { return std::vector<ScreenArea>{}; };
    if (!services_.reduceMotion) services_.reduceMotion = [] { return false; };
    if (services_.mainQueue == nullptr) services_.mainQueue = &MainQueue::shared();
    if (services_.clock == nullptr) services_.clock = &systemClock();
}

StageFlight::~StageFlight() {
    for (const Overlay& o : overlays_) WindowStacking::hideWindow(o.panel.get());
}

// Layers stack in the order they are added: the shadow under the clip, and in the clip the title
// over the picture. `place` recognises the shadow and the title by the names set here, so the
// names must match there. The shadow stays outside the clip, whose mask would cut it away.
LayerRef StageFlight::copy(const Look& look, Size size) {
    const double w = size.width;
    const double h = size.height;
    LayerRef outer = Layer::make();
    outer->setName("copy");
    outer->setFrame(Rect(0, 0, w, h));
    if (look.shadow) {
        const QImage& picture = shadowPicture(look.radius);
        LayerRef shadow = Layer::make();
        shadow->setName("shadow");
        shadow->setFrame(shadowFrame(w, h));
        shadow->setContents(picture);
        // Only the middle pixel stretches; it lies inside the body, so the corners and the blurred
        // edge keep their size.
        const double pixel = 1.0 / picture.width();
        shadow->setContentsCenter(Rect(0.5, 0.5, pixel, pixel));
        outer->addSublayer(shadow);
    }
    LayerRef clip = Layer::make();
    clip->setName("clip");
    clip->setFrame(Rect(0, 0, w, h));
    clip->setCornerRadius(look.radius);
    clip->setMasksToBounds(true);
    clip->setBackgroundColor(QColor(0, 0, 0));
    outer->addSublayer(clip);
    LayerRef picture = Layer::make();
    picture->setName("picture");
    // y runs up, so the picture starts at the bottom: a height of 300 with a title of 28 puts the
    // picture at 0 to 272 and the title at 272 to 300.
    picture->setFrame(Rect(0, 0, w, std::max(0.0, h - look.titleHeight)));
    // The window's own picture, shown without a copy.
    if (look.contents) picture->setContents(std::as_const(*look.contents).view());
    picture->setContentsRect(look.contentsRect);
    picture->setContentsGravity(ContentsGravity::resize);
    clip->addSublayer(picture);
    if (!look.titleBar.isNull()) {
        LayerRef title = Layer::make();
        title->setName("title");
        title->setFrame(Rect(0, h - look.titleHeight, w, look.titleHeight));
        title->setContents(look.titleBar);
        title->setContentsGravity(ContentsGravity::resize);
        clip->addSublayer(title);
    }
    return outer;
}

void StageFlight::makeOverlays() {
    for (const ScreenArea& screen : services_.screens()) {
        auto panel = std::make_shared<LayerWidget>();
        panel->setAttribute(Qt::WA_TranslucentBackground);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        panel->setAttribute(Qt::WA_QuitOnClose, false);
        panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                              Qt::NoDropShadowWindowHint);
        const Rect qt = AppScreen::toQt(screen.frame);
        panel->setGeometry(int(qt.minX()), int(qt.minY()), int(qt.width()), int(qt.height()));
        // Asking for the id makes Qt create the native window before `prepare` gets the panel.
        panel->winId();
        WindowStacking::prepare(panel.get());
        overlays_.push_back(Overlay{std::move(panel), screen.frame});
    }
}

// Reads where the first panel's copy is drawn now, not where it is headed, and adds that panel's
// origin to return to screen coordinates. Without panels there is none, and `fly` starts from the
// window's old frame.
std::optional<Rect> StageFlight::visibleFrame(const Copy& copy) const {
    if (copy.layers.empty() || overlays_.empty()) return std::nullopt;
    const Rect f = copy.layers.front()->presentation(services_.clock->mediaTime()).frame;
    return f.offsetBy(overlays_.front().screenFrame.minX(), overlays_.front().screenFrame.minY());
}

// Moves one copy tree from `from` to `to` (overlay coordinates): every layer waits at its
// start until `begin`, moves with the timing and then stays at the end.
void StageFlight::place(const Copy& copy, const LayerRef& outer, const Rect& from, const Rect& to,
                        double begin, const TimingCurve& timing) const {
    const double t = copy.titleHeight;
    auto animate = [&](const LayerRef& layer, const Rect& a, const Rect& b) {
        // A turn drops the animation under way. The layer's own frame is the start, and the
        // forward fill holds the end until the landing.
        layer->removeAllAnimations();
        layer->setFrame(a);
        LayerAnimation move;
        move.property = AnimatedProperty::frame;
        move.from = a;
        move.to = b;
        move.beginTime = begin;
        move.duration = kDuration;
        move.timing = timing;
        move.fillsForward = true;
        layer->addAnimation(kFrameKey, move);
    };
    animate(outer, from, to);
    // Inner layers use their parent's coordinates, so the clip only changes size. Sharing begin,
    // duration and curve keeps them in step with the outer layer.
    auto bounds = [](const Rect& r) { return Rect(0, 0, r.width(), r.height()); };
    for (const LayerRef& clip : outer->sublayers()) {
        if (clip->name() == "shadow") {
            animate(clip, shadowFrame(from.width(), from.height()), shadowFrame(to.width(), to.height()));
            continue;
        }
        animate(clip, bounds(from), bounds(to));
        for (const LayerRef& part : clip->sublayers()) {
            if (part->name() == "title")
                animate(part, Rect(0, from.height() - t, from.width(), t),
                        Rect(0, to.height() - t, to.width(), t));
            else
                animate(part, Rect(0, 0, from.width(), std::max(0.0, from.height() - t)),
                        Rect(0, 0, to.width(), std::max(0.0, to.height() - t)));
        }
    }
}

void StageFlight::fly(const std::vector<WindowStage::Flight>& flights, const Rect& from, const Rect& to,
                      const std::shared_ptr<WindowStage>& stage, std::function<void()> done) {
    const bool wasFlying = !copies_.empty();
    // Replaces the completion of a flight under way, which then never runs.
    finished_ = std::move(done);
    stage_ = stage;
    if (flights.empty()) {
        land();
        return;
    }
    if (services_.reduceMotion()) {
        land();
        for (const WindowStage::Flight& f : flights) f.window->setFrame(f.to, false);
        return;
    }
    if (overlays_.empty()) makeOverlays();

    // The window farthest along the move starts first, the rearmost one a stagger later.
    const double dx = to.midX() - from.midX();
    const double dy = to.midY() - from.midY();
    // Progress is a window's old centre projected on the direction of the move; for a move of 300
    // to the right it is simply midX. The minimum of 1 keeps a move of no distance from dividing
    // by zero.
    const double length = std::max(std::hypot(dx, dy), 1.0);
    std::vector<double> progress;
    for (const WindowStage::Flight& f : flights)
        progress.push_back((dx * f.from.midX() + dy * f.from.midY()) / length);
    const double lo = *std::min_element(progress.begin(), progress.end());
    const double span = std::max(*std::max_element(progress.begin(), progress.end()) - lo, 0.0001);
    const double start = services_.clock->mediaTime() + kStartDelay;

    std::set<const StageWindow*> seen;
    {
        LayerTransaction transaction;
        for (std::size_t i = 0; i < flights.size(); ++i) {
            const WindowStage::Flight& f = flights[i];
            const StageWindow* key = f.window.get();
            seen.insert(key);
            auto existing = copies_.find(key);
            Rect startFrame = f.from;
            if (existing != copies_.end())
                if (auto visible = visibleFrame(existing->second)) startFrame = *visible;
            // Progress 100, 200 and 300 gives a span of 200 and delays of 0.12, 0.06 and 0 s. With
            // equal progress each window waits the full 0.12 s. A turn has no stagger, so all
            // copies change course together.
            const double delay = wasFlying ? 0 : (1 - (progress[i] - lo) / span) * kStagger;
            // A window already flying keeps the picture it took off with; only a new one is asked
            // for its look.
            if (existing == copies_.end()) {
                const Look look = StageFlight::look(*f.window);
                Copy c{f.window, {}, look.titleHeight};
                for (const Overlay& o : overlays_) {
                    LayerRef layer = copy(look, f.from.size);
                    o.panel->rootLayer()->addSublayer(layer);
                    c.layers.push_back(std::move(layer));
                }
                existing = copies_.insert_or_assign(key, std::move(c)).first;
            }
            const Copy& c = existing->second;
            for (std::size_t k = 0; k < c.layers.size() && k < overlays_.size(); ++k) {
                // Each panel holds the whole copy at its own offset, so a window crossing two
                // screens shows a part on both.
                const Point o = overlays_[k].screenFrame.origin;
                place(c, c.layers[k], minus(startFrame, o), minus(f.to, o), start + delay,
                      wasFlying ? turn() : curve());
            }
        }
        const std::shared_ptr<WindowStage> held = stage_.lock();
        // Windows of the running flight that the new one leaves out lose their copies. `erase`
        // returns the next iterator, so the loop steps on by itself only for those kept.
        for (auto it = copies_.begin(); it != copies_.end();) {
            if (seen.contains(it->first)) {
                ++it;
                continue;
            }
            for (const LayerRef& layer : it->second.layers) layer->removeFromSuperlayer();
            if (held) held->clearFlightAlpha(it->first);
            it = copies_.erase(it);
        }
    }
    // The panels go up before the real windows turn transparent, so the copies are there to take
    // their place.
    for (const Overlay& o : overlays_) WindowStacking::showAtLevel(o.panel.get(), kOverlayLevel);

    const std::shared_ptr<WindowStage> held = stage_.lock();
    for (const WindowStage::Flight& f : flights) {
        if (held) held->setFlightAlpha(f.window.get(), 0);
        f.window->setOpacity(0);
        f.window->setFrame(f.to, false);
    }

    const int token = ++token_;
    // A fresh flight lands after 0.6 + 0.12 + 0.04 = 0.76 s, a turn after 0.64 s. The last copy of
    // a fresh flight stops at 0.01 + 0.12 + 0.6 = 0.73 s, so the margin has to cover the start
    // delay too.
    const double after = kDuration + (wasFlying ? 0 : kStagger) + kLandingMargin;
    std::weak_ptr<bool> alive = alive_;
    services_.mainQueue->asyncAfter(after, [this, alive, token] {
        // `alive` is asked first: once the object is gone, `token_` must not be read.
        if (alive.expired() || token_ != token) return;
        land();
    });
}

void StageFlight::land() {
    if (!copies_.empty() || !overlays_.empty()) {
        // Makes the timer still queued for this flight return without landing anything.
        ++token_;
        const std::shared_ptr<WindowStage> held = stage_.lock();
        for (const auto& [key, c] : copies_) {
            if (held) held->clearFlightAlpha(key);
            // The next refresh sets the quantised alpha.
            if (c.window->isVisible()) c.window->setOpacity(1);
        }
        // The copies vanish with their panels, a moment after the windows are back.
        auto panels = std::make_shared<std::vector<Overlay>>(std::move(overlays_));
        // A moved-from vector has no promised content, and `fly` takes an empty `overlays_` as the
        // sign to build panels.
        overlays_.clear();
        copies_.clear();
        // The callback owns the panels and does not use this object, so it can run after the
        // flight is destroyed.
        services_.mainQueue->asyncAfter(kHideDelay, [panels] {
            for (const Overlay& o : *panels) WindowStacking::hideWindow(o.panel.get());
        });
    }
    // Emptied before the call, so a completion that starts another flight can set its own without
    // this one running twice.
    if (std::function<void()> done = std::exchange(finished_, {})) done();
}

}  // namespace orvane
