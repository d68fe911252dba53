/*
 * Keeps a tree of layers whose geometry has y pointing up, and turns it into pixels for a given
 * time. A change to a layer climbs to the root and tells its host, at once or when the outermost
 * transaction ends. Drawing works out each visited layer's animated values, culls what lies
 * outside the target, and sends the rest to a canvas. For premultiplied targets the tree is
 * recorded once and the bands replay the operations; for other formats each band walks the tree
 * itself. The widget at the end is a host: it paints the tree into a buffer, shows it and
 * schedules the next tick while animations run. Layers must not change while a drawing is under
 * way, because worker threads read them without locks.
 */
#include "platform/layers/layer_tree.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/base/numeric.h"
#include "platform/clock/clock.h"
#include "platform/layers/band_workers.h"
#include "platform/layers/layer_canvas.h"

namespace orvane {

// ---------------------------------------------------------------------------------------
// Timing

namespace {

double bezierCoord(double a, double b, double u) {
    // Cubic Bézier coordinate with end points 0 and 1 and control values a and b.
    const double v = 1 - u;
    return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
}

// The derivative of bezierCoord with respect to `u`, which the Newton steps divide by. At u = 0 it
// is 3a, so a first control value of 0 makes the curve flat there.
double bezierSlope(double a, double b, double u) {
    const double v = 1 - u;
    return 3 * v * v * a + 6 * v * u * (b - a) + 3 * u * u * (1 - b);
}

}  // namespace

// Finds the curve parameter whose x equals `t`, then returns y at that parameter. The ends are
// exact, and a NaN fails the first comparison and gives 0.
double TimingCurve::value(double t) const {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // Solve x(u) = t: Newton steps, then bisection when the slope is flat.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double dx = bezierCoord(x1, x2, u) - t;
        if (std::abs(dx) < 1e-7) return bezierCoord(y1, y2, u);
        const double slope = bezierSlope(x1, x2, u);
        if (std::abs(slope) < 1e-6) break;
        u -= dx / slope;
    }
    // Reached when the slope is too flat to divide by, or when eight steps did not converge. The
    // search starts again from the full range, since a Newton step may have left it, and relies on
    // x rising with `u`, as it does for x1 and x2 within 0 to 1.
    double lo = 0, hi = 1;
    u = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezierCoord(x1, x2, u);
        if (std::abs(x - t) < 1e-7) break;
        if (x < t)
            lo = u;
        else
            hi = u;
        u = (lo + hi) / 2;
    }
    return bezierCoord(y1, y2, u);
}

// The closed solution of a damped spring released one unit short of its target, so the result runs
// from 0 towards 1 and may overshoot. Without a positive mass and stiffness it is a plain step: 0
// at the start and 1 after it.
double SpringTiming::value(double t) const {
    if (!(mass > 0) || !(stiffness > 0) || !(t > 0)) return t > 0 ? 1 : 0;
    const double w0 = std::sqrt(stiffness / mass);
    // The damping ratio picks the formula below. With mass 1, stiffness 100 and damping 20, `w0`
    // is 10 and the ratio is 20 / (2 × 10) = 1, the critical case. Negative damping counts as
    // none.
    const double zeta = std::max(0.0, damping) / (2 * std::sqrt(stiffness * mass));
    const double x0 = -1;  // displacement from the target at the start
    const double v0 = initialVelocity;
    double x;
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        x = std::exp(-zeta * w0 * t) *
            (x0 * std::cos(wd * t) + (v0 + zeta * w0 * x0) / wd * std::sin(wd * t));
    } else if (zeta == 1) {
        // Needs its own branch: both other formulas divide by `wd`, which is 0 at this ratio.
        x = std::exp(-w0 * t) * (x0 + (v0 + w0 * x0) * t);
    } else {
        const double wd = w0 * std::sqrt(zeta * zeta - 1);
        // cosh/sinh written with the decay folded in, so large times do not overflow.
        const double a = 0.5 * (x0 + (v0 + zeta * w0 * x0) / wd);
        // `a` and `b` add up to `x0`, so the curve starts at the same displacement as in the other
        // two cases.
        const double b = 0.5 * (x0 - (v0 + zeta * w0 * x0) / wd);
        x = a * std::exp((-zeta * w0 + wd) * t) + b * std::exp((-zeta * w0 - wd) * t);
    }
    return 1 + x;
}

// Samples the spring and remembers where its latest stretch within 0.001 of the target began. A
// swinging spring crosses the target and leaves it again, so the first hit is not enough. If it is
// still outside at the last sample, the limit of 10 seconds is returned. The whole range is walked
// on each call.
double SpringTiming::settlingDuration() const {
    constexpr double step = 1.0 / 120;
    constexpr double limit = 10;
    double settled = 0;
    bool inside = false;
    for (double t = 0; t <= limit; t += step) {
        const bool near = std::abs(1 - value(t)) < 0.001;
        if (near && !inside) settled = t;
        inside = near;
    }
    return inside ? settled : limit;
}

// A spring without a positive duration takes its settling time. A curve without one ends the
// moment it begins, and a negative duration never puts the end before the start.
double LayerAnimation::endTime() const {
    double d = duration;
    if (const auto* s = std::get_if<SpringTiming>(&timing); s && !(d > 0)) d = s->settlingDuration();
    return beginTime + std::max(0.0, d);
}

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// `t` may exceed 1 when a spring overshoots, and numbers and rectangles then go past `b`. Values
// of different types cannot be mixed, so `a` holds until `t` reaches 1.
LayerValue interpolate(const LayerValue& a, const LayerValue& b, double t) {
    if (a.index() != b.index()) return t < 1 ? a : b;
    if (const auto* x = std::get_if<double>(&a)) return lerp(*x, std::get<double>(b), t);
    if (const auto* r = std::get_if<Rect>(&a)) {
        const Rect& s = std::get<Rect>(b);
        return Rect(lerp(r->origin.x, s.origin.x, t), lerp(r->origin.y, s.origin.y, t),
                    lerp(r->size.width, s.size.width, t), lerp(r->size.height, s.size.height, t));
    }
    if (const auto* c = std::get_if<QColor>(&a)) {
        const QColor& d = std::get<QColor>(b);
        return QColor::fromRgbF(static_cast<float>(lerp(c->redF(), d.redF(), t)),
                                static_cast<float>(lerp(c->greenF(), d.greenF(), t)),
                                static_cast<float>(lerp(c->blueF(), d.blueF(), t)),
                                static_cast<float>(lerp(c->alphaF(), d.alphaF(), t)));
    }
    // Matrices are mixed entry by entry, not as angles. From the identity to a half turn, m11 goes
    // from 1 to -1 and is 0 midway, so the layer shrinks to nothing and grows again instead of
    // turning.
    const QTransform& m = std::get<QTransform>(a);
    const QTransform& n = std::get<QTransform>(b);
    return QTransform(lerp(m.m11(), n.m11(), t), lerp(m.m12(), n.m12(), t), lerp(m.m13(), n.m13(), t),
                      lerp(m.m21(), n.m21(), t), lerp(m.m22(), n.m22(), t), lerp(m.m23(), n.m23(), t),
                      lerp(m.m31(), n.m31(), t), lerp(m.m32(), n.m32(), t), lerp(m.m33(), n.m33(), t));
}

}  // namespace

// No value means that the layer's own property applies: before the start, and after the end unless
// the animation fills forward. The end itself already counts as over, so `to` is returned exactly
// and not as the last step of a curve.
std::optional<LayerValue> LayerAnimation::valueAt(double now) const {
    if (now < beginTime) return std::nullopt;
    const double end = endTime();
    if (now >= end) {
        if (fillsForward) return to;
        return std::nullopt;
    }
    const double elapsed = now - beginTime;
    double progress;
    if (const auto* s = std::get_if<SpringTiming>(&timing)) {
        // A spring with a set duration is time-scaled onto it.
        const double natural = s->settlingDuration();
        // With a natural settling time of 1.2 s and a set duration of 0.6 s, 0.3 s after the start
        // the spring is evaluated at 0.6 s.
        const double d = end - beginTime;
        progress = s->value(d > 0 && natural > 0 ? elapsed * natural / d : elapsed);
    } else {
        const double d = end - beginTime;
        progress = std::get<TimingCurve>(timing).value(d > 0 ? elapsed / d : 1);
    }
    return interpolate(from, to, progress);
}

// ---------------------------------------------------------------------------------------
// Transactions

namespace {

// Shared by all transactions and layers of the process and not locked, so layers have to be
// changed from one thread. `depth` counts nested transactions; `pending` holds the hosts to tell,
// as borrowed pointers.
struct TransactionState {
    int depth = 0;
    std::vector<LayerHost*> pending;
};

TransactionState& transactionState() {
    static TransactionState state;
    return state;
}

// Called when a host leaves a layer, so that the end of a transaction does not call an object that
// may be gone.
void forgetHost(LayerHost* host) {
    auto& p = transactionState().pending;
    p.erase(std::remove(p.begin(), p.end(), host), p.end());
}

}  // namespace

LayerTransaction::LayerTransaction() { ++transactionState().depth; }

// Only the outermost transaction tells the hosts.
LayerTransaction::~LayerTransaction() {
    TransactionState& s = transactionState();
    if (--s.depth > 0) return;
    std::vector<LayerHost*> hosts;
    // The list is swapped out before the calls, because a host may change layers in response and
    // so add to `pending` while it is being walked.
    hosts.swap(s.pending);
    for (LayerHost* h : hosts) h->layerTreeChanged();
}

bool LayerTransaction::active() { return transactionState().depth > 0; }

// ---------------------------------------------------------------------------------------
// Layer

LayerRef Layer::make() { return LayerRef(new Layer()); }

// Sublayers and mask can outlive this layer through references held elsewhere, so their raw
// pointers back to it are cleared.
Layer::~Layer() {
    for (const LayerRef& s : sublayers_) s->superlayer_ = nullptr;
    if (mask_) mask_->maskOwner_ = nullptr;
    if (host_) forgetHost(host_);
}

// Climbs through superlayers and mask owners to the root, whose host alone is told; a host set
// further down is not asked. A tree without a host changes silently.
void Layer::changed() {
    const Layer* l = this;
    for (;;) {
        if (l->superlayer_)
            l = l->superlayer_;
        else if (l->maskOwner_)
            l = l->maskOwner_;
        else
            break;
    }
    LayerHost* host = l->host_;
    if (!host) return;
    TransactionState& s = transactionState();
    if (s.depth > 0) {
        // A host is listed once however many layers change, so a transaction ends with one call
        // for each host.
        if (std::find(s.pending.begin(), s.pending.end(), host) == s.pending.end()) s.pending.push_back(host);
    } else {
        host->layerTreeChanged();
    }
}

// The old host also leaves the pending list, so a transaction still open no longer reaches it.
// Setting a host does not itself ask for a drawing.
void Layer::setHost(LayerHost* host) {
    if (host_ && host_ != host) forgetHost(host_);
    host_ = host;
}

// An equal value returns from the whole setter, so assigning the same frame over and over asks for
// no drawing. The arguments are evaluated more than once and must have no side effects.
#define ORVANE_LAYER_SET(field, value) \
    do {                               \
        if (field == (value)) return;  \
        field = (value);               \
        changed();                     \
    } while (false)

void Layer::setFrame(const Rect& frame) { ORVANE_LAYER_SET(frame_, frame); }
void Layer::setTransform(const QTransform& t) { ORVANE_LAYER_SET(transform_, t); }

// Pictures are compared by cache key, which costs nothing however large they are. Equal pixels in
// a separately made picture therefore count as a change.
void Layer::setContents(const QImage& image) {
    if (contents_.isNull() && image.isNull()) return;
    if (!contents_.isNull() && !image.isNull() && contents_.cacheKey() == image.cacheKey()) return;
    contents_ = image;
    changed();
}

void Layer::setContentsRect(const Rect& r) { ORVANE_LAYER_SET(contentsRect_, r); }
void Layer::setContentsCenter(const Rect& r) { ORVANE_LAYER_SET(contentsCenter_, r); }
void Layer::setContentsScale(double s) { ORVANE_LAYER_SET(contentsScale_, s); }
void Layer::setContentsGravity(ContentsGravity g) { ORVANE_LAYER_SET(gravity_, g); }
void Layer::setMagnificationFilter(ContentsFilter f) { ORVANE_LAYER_SET(magnification_, f); }
void Layer::setContentsOpaque(bool on) { ORVANE_LAYER_SET(contentsOpaque_, on); }

void Layer::setBackgroundColor(const QColor& c) {
    // The second test treats invalid colours as one value: going from no background to no
    // background is no change.
    if (background_ == c || (!background_.isValid() && !c.isValid())) return;
    background_ = c;
    changed();
}

void Layer::setCornerRadius(double r) { ORVANE_LAYER_SET(cornerRadius_, r); }
void Layer::setMaskedCorners(std::uint8_t corners) { ORVANE_LAYER_SET(maskedCorners_, corners); }
void Layer::setMasksToBounds(bool on) { ORVANE_LAYER_SET(masksToBounds_, on); }
void Layer::setBorderWidth(double w) { ORVANE_LAYER_SET(borderWidth_, w); }
void Layer::setBorderColor(const QColor& c) { ORVANE_LAYER_SET(borderColor_, c); }
void Layer::setOpacity(double o) { ORVANE_LAYER_SET(opacity_, o); }
void Layer::setHidden(bool h) { ORVANE_LAYER_SET(hidden_, h); }
void Layer::setAllowsGroupOpacity(bool on) { ORVANE_LAYER_SET(groupOpacity_, on); }
void Layer::setGradient(std::optional<LayerGradient> g) { ORVANE_LAYER_SET(gradient_, g); }

#undef ORVANE_LAYER_SET

// The parameter is a reference of its own, so the mask stays alive while its former parent or
// owner lets go of it.
void Layer::setMask(LayerRef mask) {
    if (mask_ == mask) return;
    if (mask_) mask_->maskOwner_ = nullptr;
    if (mask) {
        mask->removeFromSuperlayer();
        // Has to run before the new owner is stored, because the former owner's setMask clears
        // `maskOwner_` on the mask it gives up.
        if (mask->maskOwner_) mask->maskOwner_->setMask(nullptr);
        mask->maskOwner_ = this;
    }
    mask_ = std::move(mask);
    changed();
}

// Tells no host, so the caller decides when the change is announced and on which layer.
void Layer::detachChild(Layer* child) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [child](const LayerRef& l) { return l.get() == child; });
    if (it == sublayers_.end()) return;
    LayerRef keep = *it;  // the caller may hold the last other reference
    sublayers_.erase(it);
    child->superlayer_ = nullptr;
}

// The largest index is cut to the number of sublayers, which puts the layer on top.
void Layer::addSublayer(const LayerRef& layer) { insertSublayer(layer, std::size_t(-1)); }

// A null layer or the layer itself is ignored.
void Layer::insertSublayer(const LayerRef& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    LayerRef keep = layer;
    if (layer->superlayer_) layer->superlayer_->detachChild(layer.get());
    // The index applies after the layer has left its old place. Moving A in A, B, C to index 2
    // leaves B, C first and then gives B, C, A.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
    changed();
}

void Layer::removeFromSuperlayer() {
    // Remembered first, since detaching clears `superlayer_` and the change has to be announced
    // from the former parent.
    Layer* parent = superlayer_;
    if (!parent) return;
    parent->detachChild(this);
    parent->changed();
}

// A second animation under the same key replaces the first, even while that is running.
void Layer::addAnimation(const std::string& key, LayerAnimation animation) {
    animations_[key] = std::move(animation);
    changed();
}

void Layer::removeAnimation(const std::string& key) {
    if (animations_.erase(key) > 0) changed();
}

void Layer::removeAllAnimations() {
    if (animations_.empty()) return;
    animations_.clear();
    changed();
}

const LayerAnimation* Layer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second;
}

// Removes finished animations and returns whether a further drawing is needed. One that has not
// begun yet counts as running; one that fills forward stays in place but asks for no more drawings
// once it is over. No host is told, because at `now` a removed animation no longer gave a value.
bool Layer::settleAnimations(double now) {
    bool running = false;
    for (auto it = animations_.begin(); it != animations_.end();) {
        const bool over = now >= it->second.endTime();
        if (over && !it->second.fillsForward) {
            it = animations_.erase(it);
            continue;
        }
        if (!over) running = true;
        ++it;
    }
    // The recursive call stands before `|| running`. The other way round, the first running
    // animation would stop the rest of the tree from being settled.
    for (const LayerRef& s : sublayers_) running = s->settleAnimations(now) || running;
    if (mask_) running = mask_->settleAnimations(now) || running;
    return running;
}

// Starts from the stored properties and lays the animated values over them; the layer is not
// changed. If two animations drive the same property, the one that comes later in the container
// wins.
Layer::Presentation Layer::presentation(double now) const {
    Presentation p{frame_, opacity_, cornerRadius_, borderWidth_, contentsRect_, background_, transform_};
    for (const auto& [key, a] : animations_) {
        auto v = a.valueAt(now);
        if (!v) continue;
        switch (a.property) {
            case AnimatedProperty::frame:
                // A value whose type does not suit the property is ignored, so the stored one
                // stays.
                if (auto* r = std::get_if<Rect>(&*v)) p.frame = *r;
                break;
            case AnimatedProperty::opacity:
                if (auto* d = std::get_if<double>(&*v)) p.opacity = *d;
                break;
            case AnimatedProperty::cornerRadius:
                if (auto* d = std::get_if<double>(&*v)) p.cornerRadius = *d;
                break;
            case AnimatedProperty::borderWidth:
                if (auto* d = std::get_if<double>(&*v)) p.borderWidth = *d;
                break;
            case AnimatedProperty::contentsRect:
                if (auto* r = std::get_if<Rect>(&*v)) p.contentsRect = *r;
                break;
            case AnimatedProperty::backgroundColor:
                if (auto* c = std::get_if<QColor>(&*v)) p.backgroundColor = *c;
                break;
            case AnimatedProperty::transform:
                if (auto* t = std::get_if<QTransform>(&*v)) p.transform = *t;
                break;
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// Rendering

namespace {

// Runs from the bottom left corner to the right, up, back to the left and down, with y pointing
// up, so the min-y corners are the lower ones. A square corner has radius 0 and gets a plain
// vertex.
QPainterPath roundedPath(double w, double h, double radius, std::uint8_t corners) {
    // Half the shorter side is the limit, or opposite arcs would cross: a 100 × 40 layer with
    // radius 30 is drawn with 20.
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    auto rc = [&](LayerCorner c) { return (corners & c) ? r : 0.0; };
    const double bl = rc(kMinXMinYCorner), br = rc(kMaxXMinYCorner), tl = rc(kMinXMaxYCorner),
                 tr = rc(kMaxXMaxYCorner);
    constexpr double k = 0.5522847498;  // cubic approximation of a quarter circle
    QPainterPath path;
    path.moveTo(bl, 0);
    path.lineTo(w - br, 0);
    if (br > 0) path.cubicTo(w - br + k * br, 0, w, br - k * br, w, br);
    path.lineTo(w, h - tr);
    if (tr > 0) path.cubicTo(w, h - tr + k * tr, w - tr + k * tr, h, w - tr, h);
    path.lineTo(tl, h);
    if (tl > 0) path.cubicTo(tl - k * tl, h, 0, h - tl + k * tl, 0, h - tl);
    path.lineTo(0, bl);
    if (bl > 0) path.cubicTo(0, bl - k * bl, bl - k * bl, 0, bl, 0);
    path.closeSubpath();
    return path;
}

// Scratch pictures for group opacity and masks, reused across layers of one draw.
struct Scratch {
    std::vector<QImage> images;
    // Returns a view into the picture at `depth`, not a picture of its own. It must not outlive
    // this object, and the next take at the same depth clears or replaces its pixels, so pictures
    // in use at the same time need different depths.
    QImage take(std::size_t depth, int w, int h) {
        if (images.size() <= depth) images.resize(depth + 1);
        QImage& img = images[depth];
        if (img.width() < w || img.height() < h) {
            img = QImage(std::max(w, img.width()), std::max(h, img.height()),
                         QImage::Format_ARGB32_Premultiplied);
        }
        // A view of the top-left part, cleared.
        QImage view(img.bits(), w, h, img.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        // Clears the view alone, so a small layer does not pay for the largest picture the slot
        // has held.
        for (int y = 0; y < h; ++y) std::memset(view.scanLine(y), 0, static_cast<std::size_t>(w) * 4);
        return view;
    }
};

struct Recorder;

// What stays the same down one walk of the tree. `depth` is the first free scratch slot, and
// `recorder` stays null where sublayers must not be spread over threads.
struct Context {
    double now;
    QRect deviceClip;  // the part of the target that is drawn, in device pixels
    Scratch* scratch;
    std::size_t depth = 0;
    Recorder* recorder = nullptr;  // recording on several threads
};

// The lists a recording fills, in drawing order; long runs of sublayers are recorded by
// several threads at once, each into lists of its own. The lists are kept from one tick to
// the next for their storage.
struct Recorder {
    // Sublayers in one piece of work. It must be large enough to be worth a list and a hand-over
    // between threads.
    static constexpr std::size_t kChunk = 16;

    std::vector<std::unique_ptr<DrawList>>& pool;
    int threads = 1;
    std::vector<DrawList*> order;

    // The position in `order` is both the drawing order and the index into the pool, so a later
    // tick gets the same lists back. They are held by pointer, which keeps references valid while
    // the pool grows. It is not locked and belongs to the thread that runs the recording.
    DrawList& take() {
        if (order.size() == pool.size()) pool.push_back(std::make_unique<DrawList>());
        DrawList* list = pool[order.size()].get();
        list->clear();
        order.push_back(list);
        return *list;
    }
};

void drawLayer(Canvas& p, const Layer& layer, const QTransform& parentWorld, double inherited, Context& ctx);

// Gives the same result in both ways: in place on this thread, or in chunks on several threads.
void drawSublayers(Canvas& p, const Layer& layer, const QTransform& world, double alpha, Context& ctx) {
    const std::vector<LayerRef>& subs = layer.sublayers();
    Recorder* rec = ctx.recorder;
    // Splitting needs a recording canvas, a second thread and at least two full chunks, that is 32
    // sublayers. A painter can be used by one thread only.
    if (!rec || !p.recording() || rec->threads < 2 || subs.size() < 2 * Recorder::kChunk) {
        for (const LayerRef& s : subs) drawLayer(p, *s, world, alpha, ctx);
        return;
    }
    const std::size_t chunks = (subs.size() + Recorder::kChunk - 1) / Recorder::kChunk;
    std::vector<DrawList*> lists;
    // The lists are taken here, in order, before any thread starts. Whichever chunk is finished
    // first, its operations then keep their place. 40 sublayers make three lists, of 16, 16 and 8.
    for (std::size_t c = 0; c < chunks; ++c) lists.push_back(&rec->take());
    std::atomic<std::size_t> next{0};
    const std::function<void()> job = [&] {
        for (std::size_t c = next++; c < chunks; c = next++) {
            Canvas part(*lists[c], p);
            Scratch scratch;
            // Without a recorder, a long run further down is recorded in place by the same thread,
            // so a job never starts a run of its own. The scratch pictures are the chunk's own for
            // the same reason: nothing is shared between threads.
            Context inner{ctx.now, ctx.deviceClip, &scratch, ctx.depth};
            const std::size_t end = std::min(subs.size(), (c + 1) * Recorder::kChunk);
            for (std::size_t i = c * Recorder::kChunk; i < end; ++i)
                drawLayer(part, *subs[i], world, alpha, inner);
        }
    };
    // The calling thread takes chunks too, hence one helper fewer than threads. The call returns
    // when all chunks are recorded, which keeps the captured references valid.
    BandWorkers::shared().run(std::min<int>(rec->threads, static_cast<int>(chunks)) - 1, job);
    // What follows must land above the sublayers. Continuing in the old list would place it below
    // them, since that list comes earlier in the order.
    p.recordInto(rec->take());
}

bool isIdentityCenter(const Rect& r) { return r == Rect(0, 0, 1, 1); }

// Local (y-up) rectangle → a transform under which (0, 0, w, h) in y-down drawing space
// lands on that rectangle, upright.
QTransform uprightIn(const QRectF& local, const QTransform& world) {
    // For a rectangle at (10, 20) of size 30 × 40, the drawing point (0, 0) goes to (10, 60), its
    // upper left, and (30, 40) goes to (40, 20). The flip here cancels the one at the root, so
    // pictures are not upside down.
    return QTransform(1, 0, 0, -1, local.x(), local.y() + local.height()) * world;
}

// True when the source patch is a few fully transparent pixels (the cut-out centre of a
// shadow), which would only cost time to stretch.
bool transparentPatch(const QImage& img, const QRect& src) {
    // The limit of four pixels keeps the test cheaper than the drawing it may save; larger patches
    // are drawn without looking.
    if (!img.hasAlphaChannel() || src.width() * src.height() > 4) return false;
    for (int y = src.top(); y <= src.bottom(); ++y)
        for (int x = src.left(); x <= src.right(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return false;
    return true;
}

// Where a layer's picture lands: `dest` in local y-up coordinates shows `src` (picture
// pixels, y down), both clamped to the picture.
struct Placement {
    // Both rectangles have been trimmed together, so their ratio is still the scale at which the
    // picture is drawn. `scale` is picture pixels per point and serves to size the nine-slice
    // caps.
    QRectF dest;
    QRectF src;
    double scale = 1;
};

// Returns nothing when no part of the picture shows. The conditions are written as negated
// comparisons so that a NaN also ends here.
std::optional<Placement> placeContents(const Layer& layer, const Layer::Presentation& pres) {
    const QImage& img = layer.contents();
    const double iw = img.width(), ih = img.height();
    const double w = pres.frame.width(), h = pres.frame.height();
    const Rect cr = pres.contentsRect.standardized();
    // Source in pixels (y down), clamped to the picture; the destination shrinks with it.
    const double sx0 = cr.minX() * iw, sx1 = cr.maxX() * iw;
    // The contents rectangle has y pointing up and the picture has y pointing down. With a height
    // of 100, a range of 0.25 to 1 covers pixel rows 0 to 75, the upper three quarters.
    const double syTop = (1 - cr.maxY()) * ih, syBottom = (1 - cr.minY()) * ih;
    const double csx0 = std::clamp(sx0, 0.0, iw), csx1 = std::clamp(sx1, 0.0, iw);
    const double csy0 = std::clamp(syTop, 0.0, ih), csy1 = std::clamp(syBottom, 0.0, ih);
    if (!(csx1 > csx0) || !(csy1 > csy0) || !(sx1 > sx0) || !(syBottom > syTop)) return std::nullopt;
    const double scale = layer.contentsScale() > 0 ? layer.contentsScale() : 1;
    // The size in points at which the picture would show unscaled: 200 pixels at a scale of 2 are
    // 100 points.
    const double naturalW = (sx1 - sx0) / scale, naturalH = (syBottom - syTop) / scale;

    // The destination of the whole contents rectangle in local y-up coordinates.
    double dx = 0, dy = 0, dw = w, dh = h;
    switch (layer.contentsGravity()) {
        case ContentsGravity::resize:
            break;
        case ContentsGravity::resizeAspect:
        case ContentsGravity::resizeAspectFill: {
            // A natural size of 100 × 50 in a 60 × 60 layer has the ratios 0.6 and 1.2. Fitting
            // takes 0.6 and gives 60 × 30 with 15 above and below; filling takes 1.2 and gives 120
            // × 60 with 30 hanging over on each side.
            const double f = layer.contentsGravity() == ContentsGravity::resizeAspect
                                 ? std::min(w / naturalW, h / naturalH)
                                 : std::max(w / naturalW, h / naturalH);
            dw = naturalW * f;
            dh = naturalH * f;
            dx = (w - dw) / 2;
            dy = (h - dh) / 2;
            break;
        }
        // The remaining gravities keep the natural size and differ only in where they anchor it. A
        // side that is not named is centred, and since y points up, bottom is offset 0.
        default: {
            dw = naturalW;
            dh = naturalH;
            const ContentsGravity g = layer.contentsGravity();
            const bool left = g == ContentsGravity::left || g == ContentsGravity::topLeft ||
                              g == ContentsGravity::bottomLeft;
            const bool right = g == ContentsGravity::right || g == ContentsGravity::topRight ||
                               g == ContentsGravity::bottomRight;
            const bool top =
                g == ContentsGravity::top || g == ContentsGravity::topLeft || g == ContentsGravity::topRight;
            const bool bottom = g == ContentsGravity::bottom || g == ContentsGravity::bottomLeft ||
                                g == ContentsGravity::bottomRight;
            dx = left ? 0 : right ? w - dw : (w - dw) / 2;
            dy = bottom ? 0 : top ? h - dh : (h - dh) / 2;
            break;
        }
    }
    if (!(dw > 0) || !(dh > 0)) return std::nullopt;
    // Clamp the part of the source outside the picture.
    const double fx = dw / (sx1 - sx0), fy = dh / (syBottom - syTop);
    // A contents range of -0.5 to 0.5 on a picture 100 pixels wide, shown over 200 points, has a
    // factor of 2. The part left of the picture takes 50 × 2 = 100 points, so the picture starts
    // at 100.
    const double ddx = dx + (csx0 - sx0) * fx;
    const double ddw = (csx1 - csx0) * fx;
    const double ddTop = (csy0 - syTop) * fy;  // from the top of the destination
    const double ddh = (csy1 - csy0) * fy;
    // The vertical offset was measured from the top, as picture rows are, and is turned here into
    // the lower edge that y-up coordinates need.
    const QRectF dest(ddx, dy + dh - ddTop - ddh, ddw, ddh);  // y-up local
    const QRectF src(csx0, csy0, csx1 - csx0, csy1 - csy0);
    return Placement{dest, src, scale};
}

// The part of a picture that is not fully transparent, cached per picture. Only small
// pictures with an alpha channel are scanned (shadows, chrome); large ones count as whole.
QRect alphaBounds(const QImage& img) {
    // An upper bound on what shows, never too small: a picture that is not scanned counts as
    // whole.
    const QRect whole = img.rect();
    if (!img.hasAlphaChannel() || img.format() != QImage::Format_ARGB32_Premultiplied ||
        qint64(img.width()) * img.height() > 1 << 20)
        return whole;
    // Per drawing thread: no lock on the way of every piece.
    thread_local std::unordered_map<qint64, QRect> cache;
    // The key changes when a picture is written to, so an entry cannot describe older pixels.
    const qint64 key = img.cacheKey();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Scanned inwards from the edges: a mostly solid picture (a video frame) costs a few
    // pixels a row rather than all of them.
    const int w = img.width(), h = img.height();
    const auto row = [&img](int y) { return reinterpret_cast<const quint32*>(img.constScanLine(y)); };
    const auto seen = [](const quint32* r, int from, int to) {
        for (int x = from; x < to; ++x)
            if ((r[x] >> 24) != 0) return true;
        return false;
    };
    // The first visible row is found first. If there is none, `bounds` stays empty, which callers
    // take as nothing to draw.
    int y0 = 0;
    while (y0 < h && !seen(row(y0), 0, w)) ++y0;
    QRect bounds;
    if (y0 < h) {
        int y1 = h - 1;
        while (y1 > y0 && !seen(row(y1), 0, w)) --y1;
        // The bounds start inside out and widen with each row. A row is searched only outside the
        // columns already found, and row y0 is known to have a visible pixel, so both ends get
        // set.
        int x0 = w, x1 = -1;
        for (int y = y0; y <= y1; ++y) {
            const quint32* r = row(y);
            for (int x = 0; x < x0; ++x)
                if ((r[x] >> 24) != 0) {
                    x0 = x;
                    break;
                }
            for (int x = w - 1; x > x1; --x)
                if ((r[x] >> 24) != 0) {
                    x1 = x;
                    break;
                }
        }
        bounds = QRect(QPoint(x0, y0), QPoint(x1, y1));
    }
    // Dropping everything is a simple limit on the size; a lost entry costs one more scan.
    if (cache.size() > 512) cache.clear();
    cache[key] = bounds;
    return bounds;
}

// A one-pixel row (alongY) or column of a picture repeated to at least `length` pixels, cached
// per picture and slice.
QImage repeatedStrip(const QImage& img, const QRect& source, bool alongY, int length) {
    // The length is not part of the key: a strip that is long enough serves shorter requests too,
    // and a longer one takes its place under the same key.
    thread_local std::map<std::tuple<qint64, int, int, int, int, bool>, QImage> cache;
    const auto key =
        std::make_tuple(img.cacheKey(), source.x(), source.y(), source.width(), source.height(), alongY);
    if (auto it = cache.find(key); it != cache.end()) {
        const QImage& have = it->second;
        if ((alongY ? have.height() : have.width()) >= length) return have;
    }
    // Lengths grow by doubling, so an edge that grows a little with each tick seldom needs a new
    // strip: a request for 300 makes one of 512.
    int n = 64;
    while (n < length) n *= 2;
    // The format is the one for which the canvas has a fast copy, and it lets the loop below treat
    // pixels as plain 32-bit values.
    const QImage slice = img.copy(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage strip(alongY ? slice.width() : n, alongY ? n : slice.height(),
                 QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull() || slice.isNull()) return QImage();
    for (int y = 0; y < strip.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(strip.scanLine(y));
        // Repeating downwards reads the slice's single row again and again; repeating sideways
        // reads the first pixel of each row.
        const auto* in = reinterpret_cast<const quint32*>(slice.constScanLine(alongY ? 0 : y));
        for (int x = 0; x < strip.width(); ++x) out[x] = in[alongY ? x : 0];
    }
    if (cache.size() > 1024) cache.clear();
    cache[key] = strip;
    return strip;
}

// Draws source `s` of `img` into `d`, a rectangle of the upright drawing space `upright`.
// Fully transparent margins of the source are skipped, and a piece that lands pixel for
// pixel is copied at whole device pixels, which the raster engine does far faster than a
// filtered draw at a fractional place.
void drawPiece(Canvas& p, const QTransform& upright, QRectF d, const QImage& img, QRectF s, bool opaque) {
    // Tries the cheapest way first: nothing at all, a copy of whole pixels, a repeated strip, an
    // unfiltered scaled draw, and at last a general draw through the transform.
    const QRect visible = alphaBounds(img);
    if (visible.isEmpty()) return;
    const QRectF keep = s.intersected(QRectF(visible));
    if (keep.isEmpty()) return;
    // Trimming the source must move the destination in proportion. If 10 source pixels cover 20
    // units and the first 2 are transparent, the destination starts 4 units later.
    if (keep != s) {
        const double fx = d.width() / s.width(), fy = d.height() / s.height();
        d = QRectF(d.x() + (keep.x() - s.x()) * fx, d.y() + (keep.y() - s.y()) * fy, keep.width() * fx,
                   keep.height() * fy);
        s = keep;
    }
    // A copy ignores what lies below, so it is right only for a picture promised to be opaque, at
    // full opacity and in the normal mode.
    const bool replace =
        opaque && p.opacity() >= 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    // Mirrored or turned pieces cannot be copied row by row and take the general way at the end.
    if (upright.type() <= QTransform::TxScale && upright.m11() > 0 && upright.m22() > 0) {
        const QRectF dev = upright.mapRect(d);
        if (std::abs(dev.width() - s.width()) < 0.01 && std::abs(dev.height() - s.height()) < 0.01) {
            // Pixel for pixel: the device pixels whose centres the piece holds, each showing
            // the picture pixel nearest to it.
            const int x0 = qRound(dev.left()), x1 = qRound(dev.right());
            const int y0 = qRound(dev.top()), y1 = qRound(dev.bottom());
            // Picture pixel = device pixel + offset. A piece at device x = 100.3 that shows
            // picture x = 5 gets round(-95.3) = -95, so device pixel 100 shows picture pixel 5.
            const QPoint offset(qRound(s.x() - dev.x()), qRound(s.y() - dev.y()));
            // Rounding can reach one pixel past the piece. The cut to the source and the picture
            // prevents neighbouring parts of the picture from showing at the rim.
            const QRect source =
                QRect(x0 + offset.x(), y0 + offset.y(), x1 - x0, y1 - y0) & s.toAlignedRect() & img.rect();
            if (!source.isEmpty()) p.blit(source.topLeft() - offset, img, source, replace);
            return;
        }
        const double sx = std::round(s.x()), sy = std::round(s.y());
        const bool alignedX =
            std::abs(s.x() - sx) < 0.01 && std::abs(s.width() - std::round(s.width())) < 0.01;
        const bool alignedY =
            std::abs(s.y() - sy) < 0.01 && std::abs(s.height() - std::round(s.height())) < 0.01;
        // From here each axis is judged alone: copied one to one, or stretched from a single
        // pixel.
        const bool oneToOneX = alignedX && std::abs(dev.width() - s.width()) < 0.01;
        const bool oneToOneY = alignedY && std::abs(dev.height() - s.height()) < 0.01;
        // A one-pixel slice stretched along one side and copied along the other (the edges
        // of a nine-slice): filtering cannot change it, so the plain scaled copy is exact.
        const bool singleX = alignedX && std::round(s.width()) == 1;
        const bool singleY = alignedY && std::round(s.height()) == 1;
        if ((oneToOneX || singleX) && (oneToOneY || singleY)) {
            // The corners of a QRect are inclusive, hence the -1. A piece that rounds to no pixels
            // is dropped.
            const QRect target(QPoint(qRound(dev.left()), qRound(dev.top())),
                               QPoint(qRound(dev.right()) - 1, qRound(dev.bottom()) - 1));
            if (target.isEmpty()) return;
            const QRect source(int(sx), int(sy), qRound(s.width()), qRound(s.height()));
            // Stretching one row or column is repeating it: copy from a strip made once.
            const bool alongY = oneToOneX && singleY && !oneToOneY,
                       alongX = oneToOneY && singleX && !oneToOneX;
            // One axis must be a true copy and the other a stretched single pixel. The size limit
            // bounds the memory of a strip; longer edges are scaled by the canvas instead.
            if ((alongX || alongY) && target.width() <= 4096 && target.height() <= 4096) {
                const QImage strip =
                    repeatedStrip(img, source, alongY, alongY ? target.height() : target.width());
                if (!strip.isNull()) {
                    p.blit(target.topLeft(), strip, QRect(0, 0, target.width(), target.height()));
                    return;
                }
            }
            // Smoothing is switched off for this draw and put back, since the caller sets it once
            // for all its pieces.
            const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.setWorldTransform(QTransform());
            p.drawImage(target, img, source);
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            return;
        }
    }
    p.setWorldTransform(upright);
    p.drawImage(d, img, s);
}

// Draws the picture whole or as nine slices. It sets opacity and smoothing for the pieces, which
// choose their own transforms.
void drawContents(Canvas& p, const Layer& layer, const Placement& place, const QTransform& world,
                  double opacity) {
    const QImage& img = layer.contents();
    const QRectF& dest = place.dest;
    const QRectF& src = place.src;
    const double scale = place.scale;
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform, layer.magnificationFilter() == ContentsFilter::linear);
    const QTransform upright = uprightIn(dest, world);
    const bool opaque = layer.contentsOpaque();

    const Rect cc = layer.contentsCenter();
    if (isIdentityCenter(cc) || layer.contentsGravity() != ContentsGravity::resize) {
        drawPiece(p, upright, QRectF(0, 0, dest.width(), dest.height()), img, src, opaque);
        return;
    }
    // Nine-slice: caps keep their size in points, shrunk together when the layer is smaller.
    const double sw = src.width(), sh = src.height();
    const Rect c = cc.standardized();
    // Cap sizes start out in picture pixels. With a 50 pixel source and a centre from 0.4 to 0.6,
    // both side caps are 20 pixels, or 10 points at a scale of 2.
    const double capL = std::clamp(c.minX(), 0.0, 1.0) * sw;
    const double capR = std::clamp(1 - c.maxX(), 0.0, 1.0) * sw;
    const double capB = std::clamp(c.minY(), 0.0, 1.0) * sh;
    const double capT = std::clamp(1 - c.maxY(), 0.0, 1.0) * sh;
    double pl = capL / scale, pr = capR / scale, pb = capB / scale, pt = capT / scale;
    const double W = dest.width(), H = dest.height();
    // Two caps of 10 points in a width of 12 are each shrunk by 0.6 to 6. The middle column is
    // then 0 wide and the loop skips it.
    if (pl + pr > W && pl + pr > 0) {
        const double f = W / (pl + pr);
        pl *= f;
        pr *= f;
    }
    if (pt + pb > H && pt + pb > 0) {
        const double f = H / (pt + pb);
        pt *= f;
        pb *= f;
    }
    // Rows run from the top in both lists, since the picture and the upright drawing space both
    // have y pointing down; so the top cap comes before the bottom one.
    const double sxs[4] = {src.x(), src.x() + capL, src.x() + sw - capR, src.x() + sw};
    const double sys[4] = {src.y(), src.y() + capT, src.y() + sh - capB, src.y() + sh};
    const double dxs[4] = {0, pl, W - pr, W};
    const double dys[4] = {0, pt, H - pb, H};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const QRectF s(sxs[i], sys[j], sxs[i + 1] - sxs[i], sys[j + 1] - sys[j]);
            const QRectF d(dxs[i], dys[j], dxs[i + 1] - dxs[i], dys[j + 1] - dys[j]);
            if (!(s.width() > 0) || !(s.height() > 0) || !(d.width() > 0) || !(d.height() > 0)) continue;
            // Only the centre can be a cut-out that is stretched over a large area for nothing, so
            // only that slice is tested.
            if (i == 1 && j == 1 && transparentPatch(img, s.toAlignedRect())) continue;
            drawPiece(p, upright, d, img, s, opaque);
        }
    }
}

void drawGradient(Canvas& p, const LayerGradient& g, double w, double h, const QTransform& world,
                  double opacity) {
    if (g.colors.empty()) return;
    QGradientStops stops;
    const std::size_t n = g.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Colours without a location are spaced evenly over the whole range: three of them go to
        // 0, 0.5 and 1. A single colour goes to 0.
        double at = i < g.locations.size() ? g.locations[i] : (n > 1 ? double(i) / double(n - 1) : 0);
        if (!std::isfinite(at)) at = 0;
        stops.push_back({std::clamp(at, 0.0, 1.0), g.colors[i]});
    }
    // Stable, so two colours at the same place keep their given order and the hard edge between
    // them keeps its direction.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QBrush brush;
    if (g.type == LayerGradient::Type::radial) {
        // Start and end span the two radii as fractions of the layer's size. The gradient is a
        // unit circle that the brush transform stretches into an ellipse and then moves; a zero
        // radius could not be inverted, so nothing is drawn.
        const double rx = std::abs(g.end.x - g.start.x) * w, ry = std::abs(g.end.y - g.start.y) * h;
        if (!(rx > 0) || !(ry > 0)) return;
        QRadialGradient rg(QPointF(0, 0), 1);
        rg.setStops(stops);
        brush = QBrush(rg);
        brush.setTransform(QTransform::fromScale(rx, ry) *
                           QTransform::fromTranslate(g.start.x * w, g.start.y * h));
    } else {
        QLinearGradient lg(QPointF(g.start.x * w, g.start.y * h), QPointF(g.end.x * w, g.end.y * h));
        lg.setStops(stops);
        brush = QBrush(lg);
    }
    p.setOpacity(opacity);
    p.setWorldTransform(world);
    p.fillRect(QRectF(0, 0, w, h), brush);
}

// Transforms apply from left to right here: first the layer's own, then the move to its frame,
// then the parent's.
QTransform localToWorld(const Layer::Presentation& pres, const QTransform& parent) {
    const Rect& f = pres.frame;
    QTransform t = QTransform::fromTranslate(f.minX(), f.minY()) * parent;
    if (!pres.transform.isIdentity()) {
        // The layer's transform works about its centre, so the centre is brought to the origin and
        // back. A quarter turn therefore leaves the middle of the layer where it was.
        const double cx = f.width() / 2, cy = f.height() / 2;
        t = QTransform::fromTranslate(-cx, -cy) * pres.transform * QTransform::fromTranslate(cx, cy) * t;
    }
    return t;
}

// Device pixels the layer and its sublayers may touch (clipped sublayers stay inside).
QRectF subtreeExtent(const Layer& layer, const QTransform& world, double now) {
    const Layer::Presentation pres =
        layer.hasAnimations()
            ? layer.presentation(now)
            : Layer::Presentation{layer.frame(),       layer.opacity(),      layer.cornerRadius(),
                                  layer.borderWidth(), layer.contentsRect(), layer.backgroundColor(),
                                  layer.transform()};
    const QTransform w = localToWorld(pres, world);
    QRectF r = w.mapRect(QRectF(0, 0, pres.frame.width(), pres.frame.height()));
    // Clipping or a mask limits everything below to the layer's own rectangle, so the sublayers
    // need no visit.
    if (layer.masksToBounds() || layer.mask()) return r;
    // Contents drawn by gravity can reach outside the bounds.
    if (!layer.contents().isNull() && layer.contentsGravity() != ContentsGravity::resize)
        r = r.adjusted(-r.width() - layer.contents().width(), -r.height() - layer.contents().height(),
                       r.width() + layer.contents().width(), r.height() + layer.contents().height());
    for (const LayerRef& s : layer.sublayers())
        if (!s->isHidden()) r = r.united(subtreeExtent(*s, w, now));
    return r;
}

// Draws what a clip applies to, in its fixed order: gradient, picture, then sublayers. Background
// and border are drawn by the caller, outside the clip.
void drawInside(Canvas& p, const Layer& layer, const Layer::Presentation& pres, const QTransform& world,
                double alpha, double childAlpha, Context& ctx, bool clips, bool rounded,
                const QPainterPath& shape, const std::optional<Placement>& place) {
    const double w = pres.frame.width(), h = pres.frame.height();
    // The state is saved only when a clip is set, since the clip is the one change that has to be
    // undone.
    if (clips) {
        p.save();
        p.setWorldTransform(world);
        if (rounded)
            p.clipPath(shape);
        else
            p.clipRect(QRectF(0, 0, w, h));
    }
    if (layer.gradient()) drawGradient(p, *layer.gradient(), w, h, world, alpha);
    if (place) drawContents(p, layer, *place, world, alpha);
    drawSublayers(p, layer, world, childAlpha, ctx);
    if (clips) p.restore();
}

// A rounded rectangle cut into axis-aligned rectangles, drawn without antialiasing, and the
// quarter discs of its rounded corners, drawn with it. Large antialiased paths cost many
// coverage spans, which the raster engine hands out to its thread pool piece by piece.
struct Corner {
    double ox, oy;  // centre of the arc
    double cx, cy;  // the rectangle's corner the arc rounds
    double r;
    double ring;  // band width for a border; 0 for a filled quarter disc
};

// A shape as plain rectangles and corners. Filling the rectangles needs no antialiasing, which
// keeps the slow work to the corners.
struct RoundedParts {
    std::vector<QRectF> rects;
    std::vector<Corner> cornerList;
};

constexpr double kKappa = 0.5522847498;  // cubic approximation of a quarter circle

// A quarter disc of radius r at corner (cx, cy) of the rectangle, bulging away from (ox, oy),
// the centre of its circle.
void addQuarter(QPainterPath& path, double ox, double oy, double cx, double cy, double r) {
    // The signs pick one of the four quadrants from where the corner lies relative to the centre,
    // so one piece of code draws all four.
    const double sx = cx > ox ? 1 : -1, sy = cy > oy ? 1 : -1;
    path.moveTo(ox, oy);
    path.lineTo(ox + sx * r, oy);
    path.cubicTo(ox + sx * r, oy + sy * r * kKappa, ox + sx * r * kKappa, oy + sy * r, ox, oy + sy * r);
    path.closeSubpath();
}

// The band between a quarter circle of radius r and one of radius r - b, same centre.
void addQuarterRing(QPainterPath& path, double ox, double oy, double cx, double cy, double r, double b) {
    const double sx = cx > ox ? 1 : -1, sy = cy > oy ? 1 : -1;
    // With the inner radius at 0 the band becomes a full quarter disc, and the inner arc is left
    // out.
    const double ri = std::max(0.0, r - b);
    path.moveTo(ox + sx * r, oy);
    path.cubicTo(ox + sx * r, oy + sy * r * kKappa, ox + sx * r * kKappa, oy + sy * r, ox, oy + sy * r);
    // The inner arc runs back the other way, so both arcs form one closed outline and need no
    // hole.
    path.lineTo(ox, oy + sy * ri);
    if (ri > 0)
        path.cubicTo(ox + sx * ri * kKappa, oy + sy * ri, ox + sx * ri, oy + sy * ri * kKappa, ox + sx * ri,
                     oy);
    path.closeSubpath();
}

void addCorner(RoundedParts& parts, const Corner& c) { parts.cornerList.push_back(c); }

// Bottom and top are meant with y pointing up; a radius of 0 is a square corner.
struct CornerRadii {
    double bl = 0, br = 0, tl = 0, tr = 0;
};

// Limits the radius just as roundedPath does, so the parts and the clip path describe the same
// shape.
CornerRadii radiiOf(double w, double h, double radius, std::uint8_t corners) {
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    auto rc = [&](LayerCorner c) { return (corners & c) ? r : 0.0; };
    return {rc(kMinXMinYCorner), rc(kMaxXMinYCorner), rc(kMinXMaxYCorner), rc(kMaxXMaxYCorner)};
}

RoundedParts fillParts(double w, double h, const CornerRadii& c) {
    RoundedParts parts;
    const double rb = std::max(c.bl, c.br), rt = std::max(c.tl, c.tr);
    // The full-width part between the lower and the upper corners. It is missing when the radii
    // use up the whole height, as in a pill shape.
    if (h - rb - rt > 0) parts.rects.emplace_back(0, rb, w, h - rb - rt);
    if (rb > 0) {
        parts.rects.emplace_back(c.bl, 0, w - c.bl - c.br, rb);
        if (c.bl < rb) parts.rects.emplace_back(0, c.bl, c.bl > 0 ? c.bl : rb, rb - c.bl);
        if (c.br < rb) parts.rects.emplace_back(w - rb, c.br, rb - c.br, rb - c.br);
    }
    if (rt > 0) {
        parts.rects.emplace_back(c.tl, h - rt, w - c.tl - c.tr, rt);
        if (c.tl < rt) parts.rects.emplace_back(0, h - rt, rt, rt - c.tl);
        if (c.tr < rt) parts.rects.emplace_back(w - rt, h - rt, rt, rt - c.tr);
    }
    // Each entry names the arc's centre, then the rectangle's corner that it rounds. The final 0
    // asks for a filled quarter disc instead of a band.
    if (c.bl > 0) addCorner(parts, {c.bl, c.bl, 0, 0, c.bl, 0});
    if (c.br > 0) addCorner(parts, {w - c.br, c.br, w, 0, c.br, 0});
    if (c.tl > 0) addCorner(parts, {c.tl, h - c.tl, 0, h, c.tl, 0});
    if (c.tr > 0) addCorner(parts, {w - c.tr, h - c.tr, w, h, c.tr, 0});
    std::erase_if(parts.rects, [](const QRectF& r) { return !(r.width() > 0) || !(r.height() > 0); });
    return parts;
}

// The sides run between the corners, and the lower and upper edges start past the sides, so a
// translucent colour is not laid twice on the same place.
RoundedParts borderParts(double w, double h, const CornerRadii& c, double b) {
    RoundedParts parts;
    // Corners with a radius below the border width are drawn square.
    const CornerRadii k{c.bl >= b ? c.bl : 0, c.br >= b ? c.br : 0, c.tl >= b ? c.tl : 0,
                        c.tr >= b ? c.tr : 0};
    parts.rects.emplace_back(0, k.bl, b, h - k.bl - k.tl);
    parts.rects.emplace_back(w - b, k.br, b, h - k.br - k.tr);
    // An edge starts after the corner's radius, or after the border's width where the corner is
    // square. With width 2, a corner of radius 12 makes the edge start at 12 and a square one at
    // 2.
    const double bl = std::max(k.bl, b), br = std::max(k.br, b), tl = std::max(k.tl, b),
                 tr = std::max(k.tr, b);
    parts.rects.emplace_back(bl, 0, w - bl - br, b);
    parts.rects.emplace_back(tl, h - b, w - tl - tr, b);
    if (k.bl > 0) addCorner(parts, {k.bl, k.bl, 0, 0, k.bl, b});
    if (k.br > 0) addCorner(parts, {w - k.br, k.br, w, 0, k.br, b});
    if (k.tl > 0) addCorner(parts, {k.tl, h - k.tl, 0, h, k.tl, b});
    if (k.tr > 0) addCorner(parts, {w - k.tr, h - k.tr, w, h, k.tr, b});
    std::erase_if(parts.rects, [](const QRectF& r) { return !(r.width() > 0) || !(r.height() > 0); });
    return parts;
}

// Coverage of a quarter disc (or of its outer band) of n device pixels, the arc's centre at
// the square's corner opposite (sx, sy); premultiplied white, cached for the process.
QImage cornerMask(int n, int ringQuarters, int sx, int sy) {
    thread_local std::map<std::tuple<int, int, int, int>, QImage> cache;
    // The band width is counted in quarter pixels, so nearly equal widths share a mask: 1.3 pixels
    // rounds to 5 quarters and is drawn as 1.25.
    const auto key = std::make_tuple(n, ringQuarters, sx, sy);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QImage mask(n, n, QImage::Format_ARGB32_Premultiplied);
    const double ring = ringQuarters / 4.0;
    for (int j = 0; j < n; ++j) {
        auto* row = reinterpret_cast<quint32*>(mask.scanLine(j));
        for (int i = 0; i < n; ++i) {
            int inside = 0;
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b) {
                    // Each pixel is tested at 16 points, a 4 × 4 grid at 0.125, 0.375, 0.625 and
                    // 0.875. With 8 of them inside, the coverage is 127.5, rounded to 128.
                    const double px = i + (a + 0.5) / 4, py = j + (b + 0.5) / 4;
                    // Measures from the arc's centre, which lies at the left of the square when
                    // `sx` is positive and at its right otherwise; `sy` does the same for top and
                    // bottom.
                    const double dx = sx > 0 ? px : n - px, dy = sy > 0 ? py : n - py;
                    const double d = std::hypot(dx, dy);
                    if (d <= n && (ring <= 0 || d >= n - ring)) ++inside;
                }
            }
            const quint32 v = static_cast<quint32>(std::lround(inside * 255.0 / 16));
            // The same value in all four channels is white at that coverage, so the mask can serve
            // as a picture as well as a set of weights.
            row[i] = (v << 24) | (v << 16) | (v << 8) | v;
        }
    }
    if (cache.size() > 256) cache.clear();
    cache[key] = mask;
    return mask;
}

// Rasterising a small antialiased path costs far more than blending a few cached coverage
// pixels: a corner that lands on whole device pixels is painted through its mask.
bool drawCornerMasked(Canvas& p, const QTransform& world, const Corner& c, const QBrush& brush,
                      const QRect& clip) {
    if (world.type() > QTransform::TxScale) return false;
    const QRectF square(std::min(c.ox, c.cx), std::min(c.oy, c.cy), c.r, c.r);
    const QRectF dev = world.mapRect(square);
    if (!dev.intersects(QRectF(clip))) return true;
    // The masks are circular and whole pixels in size, so a corner stretched unequally cannot use
    // one. The upper limit bounds the memory of the cached masks.
    if (std::abs(dev.width() - dev.height()) > 0.01 || dev.width() > 256) return false;
    const int n = qRound(dev.width());
    if (n <= 0) return true;
    // The direction is taken after mapping, because the flip at the root turns a lower corner in
    // layer space into one further down in device rows.
    const QPointF centre = world.map(QPointF(c.ox, c.oy)), far = world.map(QPointF(c.cx, c.cy));
    const int sx = far.x() > centre.x() ? 1 : -1, sy = far.y() > centre.y() ? 1 : -1;
    const double scale = dev.width() / c.r;
    const QImage mask = cornerMask(n, qRound(c.ring * scale * 4), sx, sy);
    const int x0 = qRound(dev.x()), y0 = qRound(dev.y());

    // Leads from device pixels back to brush pixels. If it is a mere shift, the picture lies
    // upright and unscaled, and its pixels can be read directly.
    const QTransform toImage = (brush.transform() * world).inverted();
    if (brush.style() == Qt::TexturePattern && toImage.type() <= QTransform::TxTranslate &&
        (brush.textureImage().format() == QImage::Format_ARGB32_Premultiplied ||
         brush.textureImage().format() == QImage::Format_RGB32)) {
        // The picture lands pixel for pixel: its pixels weighed by the mask.
        const QPointF origin = toImage.map(QPointF(x0 + 0.5, y0 + 0.5));
        p.blitWeighed(QPoint(x0, y0), brush.textureImage(),
                      QPoint(int(std::floor(origin.x())), int(std::floor(origin.y()))), mask);
        return true;
    }
    if (brush.style() == Qt::SolidPattern) {
        // Solid corners repeat (the same rim and title-bar colours on every window).
        const QRgb colour = qPremultiply(brush.color().rgba());
        thread_local std::map<std::tuple<int, int, int, int, QRgb>, QImage> painted;
        // The key holds everything the finished corner depends on apart from opacity, which the
        // canvas applies when the corner is drawn.
        const auto key = std::make_tuple(n, qRound(c.ring * scale * 4), sx, sy, colour);
        QImage corner;
        if (auto it = painted.find(key); it != painted.end()) corner = it->second;
        if (corner.isNull()) {
            corner = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
            // The colour as a one-pixel row, weighed like a picture's pixels.
            const std::uint32_t row[1] = {colour};
            for (int j = 0; j < n; ++j)
                pixelRows::weigh(reinterpret_cast<std::uint32_t*>(corner.scanLine(j)), row, 1, 0,
                                 reinterpret_cast<const std::uint32_t*>(mask.constScanLine(j)), n);
            if (painted.size() > 2048) painted.clear();
            painted[key] = corner;
        }
        p.blit(QPoint(x0, y0), corner, corner.rect());
        return true;
    }
    {
        // One scratch picture per size and thread, so its paint engine is made once; a
        // recorded piece is kept until the bands have drawn it.
        thread_local std::map<int, QImage> scratch;
        QImage fresh;
        QImage& piece = p.recording() ? fresh : scratch[n];
        if (piece.isNull()) piece = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
        piece.fill(Qt::transparent);
        QPainter q(&piece);
        q.setRenderHint(QPainter::SmoothPixmapTransform, p.testRenderHint(QPainter::SmoothPixmapTransform));
        // Moves the corner's device position to the origin of the piece, so the brush keeps the
        // alignment it has in the rest of the layer.
        q.setWorldTransform(world * QTransform::fromTranslate(-x0, -y0));
        q.fillRect(square, brush);
        q.setWorldTransform(QTransform());
        // Keeps what has been painted in proportion to the mask's alpha and ignores the mask's
        // colour.
        q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        q.drawImage(0, 0, mask);
        // The painter has to let go of the piece before it is read or handed to the draw list.
        q.end();
        p.blit(QPoint(x0, y0), piece, piece.rect());
    }
    return true;
}

// Corners that no mask can serve are gathered into one path, so there is at most one antialiased
// fill. `rectsToo` is false when the caller has already painted the rectangles in another way.
void fillParts(Canvas& p, const QTransform& world, const RoundedParts& parts, const QBrush& brush,
               const QRect& clip, bool rectsToo = true) {
    p.setWorldTransform(world);
    if (rectsToo)
        for (const QRectF& r : parts.rects) p.fillRect(r, brush);
    QPainterPath rest;
    for (const Corner& c : parts.cornerList) {
        if (drawCornerMasked(p, world, c, brush, clip)) continue;
        if (c.ring > 0)
            addQuarterRing(rest, c.ox, c.oy, c.cx, c.cy, c.r, c.ring);
        else
            addQuarter(rest, c.ox, c.oy, c.cx, c.cy, c.r);
    }
    if (!rest.isEmpty()) {
        // Drawing a corner through a painter leaves the identity transform behind, so the layer's
        // transform is set again.
        p.setWorldTransform(world);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(rest, brush);
        // Antialiasing goes back to off, which is what the plain rectangles rely on for whole
        // device pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
    }
}

// Draws one layer from back to front: background, inner content, border. `alpha` applies to the
// layer's own parts and `childAlpha` is handed down. A layer without area draws nothing, its
// sublayers included.
void drawBody(Canvas& p, const Layer& layer, const Layer::Presentation& pres, const QTransform& world,
              double alpha, double childAlpha, Context& ctx) {
    const double w = pres.frame.width(), h = pres.frame.height();
    if (!(w > 0) || !(h > 0)) return;
    // Outside the part being drawn only the sublayers may still show.
    if (!layer.masksToBounds() && !world.mapRect(QRectF(0, 0, w, h)).intersects(QRectF(ctx.deviceClip)) &&
        (layer.contents().isNull() || layer.contentsGravity() == ContentsGravity::resize)) {
        drawSublayers(p, layer, world, childAlpha, ctx);
        return;
    }
    const bool rounded = pres.cornerRadius > 0 && (layer.maskedCorners() & kAllCorners) != 0;
    const CornerRadii radii = radiiOf(w, h, rounded ? pres.cornerRadius : 0, layer.maskedCorners());
    std::optional<RoundedParts> shapeParts;
    // Built when first needed and then shared by the background and the picture, so a layer with
    // square corners never builds it.
    auto parts = [&]() -> const RoundedParts& {
        if (!shapeParts) shapeParts = fillParts(w, h, radii);
        return *shapeParts;
    };

    // An opaque picture stretched over the whole layer hides the background.
    const bool hidden = layer.contentsOpaque() && !layer.contents().isNull() &&
                        layer.contentsGravity() == ContentsGravity::resize &&
                        isIdentityCenter(layer.contentsCenter()) &&
                        Rect(0, 0, 1, 1).contains(pres.contentsRect.standardized());
    // Skipping the background matters for more than speed: at full opacity an opaque picture would
    // cover it, but the blended rim of a rounded corner would let it show through.
    if (!hidden && pres.backgroundColor.isValid() && pres.backgroundColor.alpha() > 0) {
        p.setOpacity(alpha);
        p.setWorldTransform(world);
        if (rounded)
            fillParts(p, world, parts(), QBrush(pres.backgroundColor), ctx.deviceClip);
        else
            p.fillRect(QRectF(0, 0, w, h), pres.backgroundColor);
    }

    const bool clips = layer.masksToBounds();
    std::optional<Placement> place;
    if (!layer.contents().isNull()) place = placeContents(layer, pres);
    // Hidden sublayers draw nothing, so they do not prevent the shortcut below.
    const bool noVisibleSublayers = std::none_of(layer.sublayers().begin(), layer.sublayers().end(),
                                                 [](const LayerRef& l) { return !l->isHidden(); });

    // A rounded clip would cost a rasterised clip region: a picture that covers the layer,
    // with nothing else inside, is painted into the rounded shape instead.
    if (clips && rounded && place && !layer.gradient() && isIdentityCenter(layer.contentsCenter()) &&
        place->dest.contains(QRectF(0, 0, w, h)) && noVisibleSublayers) {
        const QRectF& d = place->dest;
        const QRectF& sr = place->src;
        // Layer units per picture pixel, used to find the part of the picture that belongs under
        // each rectangle.
        const double fx = d.width() / sr.width(), fy = d.height() / sr.height();
        p.setOpacity(alpha);
        p.setRenderHint(QPainter::SmoothPixmapTransform,
                        layer.magnificationFilter() == ContentsFilter::linear);
        for (const QRectF& r : parts().rects) {
            // The part of the picture under r, drawn upright.
            const QRectF sub((r.x() - d.x()) / fx + sr.x(),
                             sr.y() + (d.y() + d.height() - r.y() - r.height()) / fy, r.width() / fx,
                             r.height() / fy);
            drawPiece(p, uprightIn(r, world), QRectF(0, 0, r.width(), r.height()), layer.contents(), sub,
                      layer.contentsOpaque());
        }
        if (!parts().cornerList.empty()) {
            QBrush brush(layer.contents());
            // Maps picture pixels into the layer: picture row `sr.y()` lands on the upper edge of
            // the destination and later rows go down from there, hence the negative factor.
            brush.setTransform(
                QTransform(fx, 0, 0, -fy, d.x() - sr.x() * fx, d.y() + d.height() + sr.y() * fy));
            // The rectangles have been painted above as picture pieces, so only the corners take
            // the brush.
            fillParts(p, world, parts(), brush, ctx.deviceClip, false);
        }
    } else {
        QPainterPath shape;
        // The path is built only when it will serve as a clip.
        if (clips && rounded) shape = roundedPath(w, h, pres.cornerRadius, layer.maskedCorners());
        drawInside(p, layer, pres, world, alpha, childAlpha, ctx, clips, rounded, shape, place);
    }

    // Comes last, so the border lies over the sublayers and is not cut by the clip.
    if (pres.borderWidth > 0 && layer.borderColor().isValid() && layer.borderColor().alpha() > 0) {
        // A border cannot be thicker than half the shorter side: on a 100 × 6 layer a width of 5
        // becomes 3, and the two long sides meet in the middle.
        const double bw = std::min(pres.borderWidth, std::min(w, h) / 2);
        if (bw > 0) {
            p.setOpacity(alpha);
            p.setWorldTransform(world);
            fillParts(p, world, borderParts(w, h, radii, bw), QBrush(layer.borderColor()), ctx.deviceClip);
        }
    }
}

// A single part looks the same whether it is faded directly or as a group, so the scratch picture
// can be saved. A visible sublayer counts as two, since it may itself consist of several parts
// that overlap.
bool drawsSeveralParts(const Layer& layer, const Layer::Presentation& pres) {
    int parts = 0;
    if (pres.backgroundColor.isValid() && pres.backgroundColor.alpha() > 0) ++parts;
    if (!layer.contents().isNull()) ++parts;
    if (pres.borderWidth > 0) ++parts;
    if (layer.gradient()) ++parts;
    for (const LayerRef& s : layer.sublayers())
        if (!s->isHidden()) parts += 2;
    return parts > 1;
}

// Whether nothing of a layer's drawing, its sublayers' included, leaves its bounds.
bool staysInside(const Layer& layer) {
    if (layer.masksToBounds()) return true;
    if (!layer.contents().isNull() && layer.contentsGravity() != ContentsGravity::resize) return false;
    // Containers of many layers are not worth the walk: their sublayers are culled one by one.
    if (layer.sublayers().size() > 16) return false;
    const Rect bounds = layer.bounds();
    for (const LayerRef& s : layer.sublayers()) {
        if (s->isHidden()) continue;
        if (s->hasAnimations() || !s->transform().isIdentity() || s->mask()) return false;
        // A sublayer's frame is in this layer's coordinates and can be compared with its bounds
        // directly. What lies deeper is checked against the sublayer's own bounds by the
        // recursion.
        const Rect& f = s->frame();
        if (f.minX() < bounds.minX() || f.minY() < bounds.minY() || f.maxX() > bounds.maxX() ||
            f.maxY() > bounds.maxY())
            return false;
        if (!staysInside(*s)) return false;
    }
    return true;
}

QRect deviceRectOf(const QPainter& p) {
    const QPaintDevice* d = p.device();
    if (!d) return QRect();
    // The size is multiplied by the device's pixel ratio to match transforms that lead to device
    // pixels.
    return QRect(0, 0, d->width() * d->devicePixelRatio(), d->height() * d->devicePixelRatio());
}

// Draws the layer at full opacity into a scratch picture, masks it, then fades it as one
// picture (drawing at once).
void drawOffscreen(Canvas& p, const Layer& layer, const Layer::Presentation& pres,
                   const QTransform& parentWorld, const QTransform& world, double opacity, Context& ctx) {
    // The scratch picture covers only what shows, so a large layer that is mostly outside the
    // target stays cheap.
    const QRect area = subtreeExtent(layer, parentWorld, ctx.now).toAlignedRect().intersected(ctx.deviceClip);
    if (area.isEmpty()) return;
    QImage buffer = ctx.scratch->take(ctx.depth, area.width(), area.height());
    const QTransform shift = QTransform::fromTranslate(-area.x(), -area.y());
    {
        QPainter q(&buffer);
        Canvas inside(q);
        // The layer takes the slot at `depth` and its mask the next one. Drawing below them starts
        // two further on, so a nested group cannot overwrite either.
        Context inner{ctx.now, QRect(0, 0, area.width(), area.height()), ctx.scratch, ctx.depth + 2};
        // Drawn at opacity 1, because the fade is applied once to the finished picture; applying
        // it here too would count it twice.
        drawBody(inside, layer, pres, world * shift, 1, 1, inner);
        if (const LayerRef& mask = layer.mask()) {
            QImage maskImage = ctx.scratch->take(ctx.depth + 1, area.width(), area.height());
            {
                QPainter m(&maskImage);
                Canvas masking(m);
                // The mask is drawn like any layer, in the coordinates of the layer it belongs to.
                // Only its alpha counts afterwards.
                drawLayer(masking, *mask, world * shift, 1, inner);
            }
            q.setWorldTransform(QTransform());
            q.setOpacity(1);
            q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            q.drawImage(0, 0, maskImage);
        }
    }
    // The blit changes the painter's transform and the fade changes its opacity; the saved state
    // spares the next layer both.
    p.save();
    p.setOpacity(opacity);
    p.blit(area.topLeft(), buffer, buffer.rect());
    p.restore();
}

// Decides whether a layer is drawn at all and whether it may go straight to the canvas or needs a
// picture of its own. Sublayers come back here through drawSublayers.
void drawLayer(Canvas& p, const Layer& layer, const QTransform& parentWorld, double inherited, Context& ctx) {
    if (layer.isHidden()) return;
    const Layer::Presentation pres =
        layer.hasAnimations()
            ? layer.presentation(ctx.now)
            : Layer::Presentation{layer.frame(),       layer.opacity(),      layer.cornerRadius(),
                                  layer.borderWidth(), layer.contentsRect(), layer.backgroundColor(),
                                  layer.transform()};
    // The layer's own opacity is limited first, because a spring can carry it past 1. A layer at
    // 0.5 inside one at 0.5 is drawn at 0.25.
    const double opacity = std::clamp(pres.opacity, 0.0, 1.0) * inherited;
    if (!(opacity > 0)) return;
    const QTransform world = localToWorld(pres, parentWorld);

    // Layers wholly outside the part being drawn cost nothing (bands draw the tree once each).
    const bool confined = layer.mask() || staysInside(layer);
    if (confined && !world.mapRect(QRectF(0, 0, pres.frame.width(), pres.frame.height()))
                         .intersects(QRectF(ctx.deviceClip)))
        return;

    // Without group opacity the factor is passed down and overlapping parts show through one
    // another. At full opacity both ways look the same, so no group is needed.
    const bool group = layer.allowsGroupOpacity() && opacity < 1 && drawsSeveralParts(layer, pres);
    if (!layer.mask() && !group) {
        drawBody(p, layer, pres, world, opacity, opacity, ctx);
        return;
    }

    if (!p.recording()) {
        drawOffscreen(p, layer, pres, parentWorld, world, opacity, ctx);
        return;
    }
    // Recorded: every band draws it as a whole with a painter.
    const QRect area = subtreeExtent(layer, parentWorld, ctx.now).toAlignedRect();
    // The layer is captured by reference, so it has to live unchanged until the bands are done.
    // The animated values are copied, so the bands agree on them.
    p.paint(area, [&layer, pres, parentWorld, world, opacity, now = ctx.now](
                      QPainter& painter, const QTransform& toBand, const QRect& inside) {
        Scratch scratch;
        // The clip is the band's own area, so each band's scratch picture is no larger than the
        // band. The scratch is local because bands run at the same time.
        Context band{now, inside, &scratch};
        Canvas canvas(painter);
        drawOffscreen(canvas, layer, pres, parentWorld * toBand, world * toBand, opacity, band);
    });
}

}  // namespace

// The painter may already be scaled or moved; its transform is kept as the base under the flip.
void LayerRenderer::render(QPainter& painter, const Layer& root, double heightPoints, double now) {
    Scratch scratch;
    const QTransform base = painter.worldTransform();
    // Turns y-up points into y-down ones: with a height of 100, a layer point at y = 0 goes to
    // 100, the lower edge.
    const QTransform flip = QTransform(1, 0, 0, -1, 0, heightPoints) * base;
    QRect clip = deviceRectOf(painter);
    // The painter reports its clip in its own coordinates, so the clip is mapped to device pixels
    // before it limits the culling.
    if (painter.hasClipping())
        clip = clip.intersected(base.mapRect(painter.clipBoundingRect()).toAlignedRect());
    Context ctx{now, clip, &scratch};
    painter.save();
    Canvas canvas(painter);
    drawLayer(canvas, root, flip, 1, ctx);
    painter.restore();
}

// Sizes below 1 become 1, so the result is a valid picture to paint on. The tree sees the height
// in points: 200 pixels at a scale of 2 are 100.
QImage LayerRenderer::renderImage(const Layer& root, int pixelWidth, int pixelHeight, double scale,
                                  double now) {
    QImage image(std::max(1, pixelWidth), std::max(1, pixelHeight), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double s = scale > 0 ? scale : 1;
    QPainter p(&image);
    p.scale(s, s);
    render(p, root, pixelHeight / s, now);
    return image;
}

LayerBands::LayerBands() = default;
LayerBands::~LayerBands() = default;

// The pictures wrap the target's memory without owning it. If its address or layout has changed
// they are all made anew, since the old ones would point at other memory.
void LayerBands::prepare(uchar* bits, const QImage& target, int bandRows) {
    if (bits == bits_ && target.width() == width_ && target.height() == height_ &&
        target.bytesPerLine() == bytesPerLine_ && target.format() == format_ && bandRows == bandRows_)
        return;
    pictures_.clear();
    bits_ = bits;
    width_ = target.width();
    height_ = target.height();
    bytesPerLine_ = target.bytesPerLine();
    format_ = target.format();
    bandRows_ = bandRows;
    // The last band takes what is left: 100 rows in bands of 32 make 32, 32, 32 and 4.
    for (int y0 = 0; y0 < height_; y0 += bandRows) {
        const int rows = std::min(bandRows, height_ - y0);
        pictures_.emplace_back(bits + static_cast<std::ptrdiff_t>(y0) * bytesPerLine_, width_, rows,
                               bytesPerLine_, format_);
    }
}

// Both ways below hand out bands through a shared counter, so a slow thread takes fewer of them.
// Bands do not overlap, so the threads write without locks.
void LayerRenderer::renderBanded(QImage& target, const Layer& root, double scale, double now, int threads,
                                 bool clear, LayerBands* kept) {
    const double s = scale > 0 ? scale : 1;
    const int h = target.height(), w = target.width();
    if (h <= 0 || w <= 0) return;
    // Taken once here: asking for writable pixels may copy a shared picture.
    uchar* bits = target.bits();
    std::atomic<int> next{0};
    std::optional<LayerBands> own;
    LayerBands& pictures = kept ? *kept : own.emplace();

    if (target.format() != QImage::Format_ARGB32_Premultiplied) {
        // Bands lower than 96 rows: the raster engine then keeps each fill on the drawing thread
        // instead of handing tiny pieces to its own thread pool, which costs more than it saves.
        constexpr int kBand = 64;
        // Rounded up, so the remaining rows get a band of their own.
        const int bands = (h + kBand - 1) / kBand;
        // Made here, before the band threads start: they only take their own band's picture.
        pictures.prepare(bits, target, kBand);
        const std::function<void()> work = [&] {
            for (int i = next++; i < bands; i = next++) {
                const int y0 = i * kBand;
                QImage& part = pictures.band(i);
                if (clear) {
                    // The row's bytes in this format, which need not be four a pixel.
                    const auto bytes =
                        static_cast<std::size_t>((qsizetype(part.width()) * part.depth() + 7) / 8);
                    for (int y = 0; y < part.height(); ++y) std::memset(part.scanLine(y), 0, bytes);
                }
                QPainter p(&part);
                // The shift comes before the scale so that it counts in device pixels. The tree is
                // still given the full height, or each band would place its origin at its own
                // lower edge.
                p.translate(0, -y0);
                p.scale(s, s);
                render(p, root, h / s, now);
            }
        };
        BandWorkers::shared().run(std::clamp(threads, 1, bands) - 1, work);
        return;
    }

    // The tree is walked once into device-pixel operations, which the bands then replay. Kept
    // per calling thread so their storage is reused; the other threads reach them through
    // these references (a thread-local name would mean each thread's own).
    thread_local std::vector<std::unique_ptr<DrawList>> keptLists;
    thread_local std::vector<std::vector<const DrawOp*>> keptBandOps;
    std::vector<std::vector<const DrawOp*>>& bandOps = keptBandOps;
    // One thread is the least, since the calling thread records in any case.
    Recorder rec{keptLists, std::max(1, threads), {}};
    {
        Scratch scratch;
        // The first list is taken before the walk begins, so whatever comes before the first split
        // of sublayers is drawn lowest.
        Canvas canvas(rec.take(), QRect(0, 0, w, h));
        Context ctx{now, QRect(0, 0, w, h), &scratch, 0, &rec};
        drawLayer(canvas, root, QTransform(1, 0, 0, -1, 0, h / s) * QTransform::fromScale(s, s), 1, ctx);
    }
    // Replaying costs little per band, so short bands share the work out evenly.
    constexpr int kBand = 32;
    const int bands = (h + kBand - 1) / kBand;
    pictures.prepare(bits, target, kBand);
    // The outer vector only grows, and the band lists in use are cleared without losing their
    // storage. Their old pointers refer to operations of an earlier drawing and must not be read.
    if (static_cast<int>(bandOps.size()) < bands) bandOps.resize(static_cast<std::size_t>(bands));
    for (int i = 0; i < bands; ++i) bandOps[static_cast<std::size_t>(i)].clear();
    for (const DrawList* list : rec.order) {
        for (const DrawOp& op : list->ops) {
            // An operation goes into each band it touches: rows 20 to 70 belong to bands 0, 1 and
            // 2. Walking the lists in order keeps the drawing order within each band.
            const int first = std::max(0, op.rect.top()) / kBand,
                      last = std::min(h - 1, op.rect.bottom()) / kBand;
            // Pointers into the lists are good from here on, because recording has ended and the
            // vectors no longer grow.
            for (int b = first; b <= last; ++b) bandOps[static_cast<std::size_t>(b)].push_back(&op);
        }
    }
    const std::function<void()> work = [&] {
        for (int i = next++; i < bands; i = next++) {
            const int y0 = i * kBand, y1 = std::min(h, y0 + kBand);
            replayBand(bandOps[static_cast<std::size_t>(i)], bits, target.bytesPerLine(), w, y0, y1, clear,
                       pictures.band(i));
        }
    };
    const int helpers = std::clamp(threads, 1, bands) - 1;
    // Returns when the last band is drawn; only then may the operations and their pictures be let
    // go.
    BandWorkers::shared().run(helpers, work);

    // The pictures the operations hold go back to their owners now.
    std::atomic<std::size_t> nextList{0};
    // The lists outlive this call, so without this step they would hold the pictures until the
    // next drawing. Letting go may free large pictures, which is why the threads share it.
    const std::function<void()> release = [&] {
        for (std::size_t i = nextList++; i < rec.order.size(); i = nextList++) rec.order[i]->clear();
    };
    BandWorkers::shared().run(std::min(helpers, static_cast<int>(rec.order.size()) - 1), release);
}

// ---------------------------------------------------------------------------------------
// Solid pixels

std::vector<QRect> keepSolid(QImage& picture, const QRect& area, int minAlpha) {
    // Does two things at once: makes each pixel in the area with enough alpha fully opaque, and
    // returns rectangles that together cover exactly those pixels. Other pixels keep their values.
    // A picture in another format is left alone and gives no rectangles.
    std::vector<QRect> out;
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return out;
    const QRect r = area.intersected(picture.rect());
    if (r.isEmpty()) return out;
    // At least 1, so fully transparent pixels are never made solid, whatever the caller asks for.
    const int threshold = std::clamp(minAlpha, 1, 255);
    // Runs of the previous row, each with the rectangle it extends.
    struct Run {
        // x1 is one past the last column. `rect` is an index and not a pointer, because the result
        // vector may move as it grows.
        int x0, x1;
        std::size_t rect;
    };
    std::vector<Run> previous, current;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        current.clear();
        std::size_t p = 0;
        int x = r.left();
        while (x <= r.right()) {
            if (qAlpha(row[x]) < threshold) {
                ++x;
                continue;
            }
            const int x0 = x;
            for (; x <= r.right() && qAlpha(row[x]) >= threshold; ++x) {
                const QRgb v = row[x];
                // The colour is brought back to full strength before the alpha is set; keeping the
                // premultiplied value would darken a half transparent pixel.
                if (qAlpha(v) < 255) row[x] = qUnpremultiply(v) | 0xFF000000u;
            }
            while (p < previous.size() && previous[p].x0 < x0) ++p;
            // A rectangle grows only if the run has the same start and end as the one above. Two
            // rows of columns 5 to 9 followed by one of 5 to 11 give two rectangles, one of two
            // rows and one of a single row.
            if (p < previous.size() && previous[p].x0 == x0 && previous[p].x1 == x) {
                out[previous[p].rect].setBottom(y);
                current.push_back({x0, x, previous[p].rect});
            } else {
                out.emplace_back(x0, y, x - x0, 1);
                current.push_back({x0, x, out.size() - 1});
            }
        }
        // Both lists are sorted by column, so one index moving forward through `previous` is
        // enough for the whole row.
        std::swap(previous, current);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// LayerWidget

LayerWidget::LayerWidget(QWidget* parent) : QWidget(parent), root_(Layer::make()) {
    // The host is set before the frame, so the first size already asks for a drawing.
    root_->setHost(this);
    root_->setFrame(Rect(0, 0, width(), height()));
}

// Others may still hold the root, so its plain pointer to this widget is removed, also from any
// open transaction.
LayerWidget::~LayerWidget() { root_->setHost(nullptr); }

// Qt merges repeated update requests, so several changes outside a transaction still end in one
// paint event.
void LayerWidget::layerTreeChanged() { update(); }

void LayerWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The root is kept in points; the pixel ratio comes in when the tree is drawn.
    root_->setFrame(Rect(0, 0, width(), height()));
}

void LayerWidget::paintEvent(QPaintEvent* event) {
    // Read once and used for drawing as well as for settling, so an animation is not removed
    // before its end has been drawn.
    const double now = mediaTime();
    const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
    // Never below one pixel, since a picture without size could not be painted on.
    const QSize size(std::max(1, qRound(width() * dpr)), std::max(1, qRound(height() * dpr)));
    // Pictures of the old size cannot be reused, so the spares go too. The bands need no reset:
    // they notice the new memory when they are prepared.
    if (buffer_.size() != size) {
        buffer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        spares_.clear();
    } else if (!buffer_.isDetached()) {
        // A take still holds the last drawing: draw the new one into a picture nobody holds
        // rather than have the first write copy the held one. Every drawing covers the whole
        // picture. A take holds a few drawings at once; reusing theirs once it lets them go
        // spares a new picture (and new bands) each drawing.
        const auto free = std::find_if(spares_.begin(), spares_.end(), [&](const auto& spare) {
            return spare.first.size() == size && spare.first.isDetached();
        });
        std::pair<QImage, std::unique_ptr<LayerBands>> next;
        if (free != spares_.end()) {
            next = std::move(*free);
            spares_.erase(free);
        } else {
            next = {QImage(size, QImage::Format_ARGB32_Premultiplied), std::make_unique<LayerBands>()};
        }
        // The picture goes aside together with its bands, because those point into its pixels and
        // would have to be made again for any other picture.
        spares_.emplace_back(std::move(buffer_), std::move(bands_));
        constexpr std::size_t kSpares = 3;
        // The oldest spare is let go first. If someone still holds that picture, its pixels live
        // on with them.
        if (spares_.size() > kSpares) spares_.erase(spares_.begin());
        buffer_ = std::move(next.first);
        bands_ = std::move(next.second);
    }
    // Asked once for the process, and never more than eight.
    static const int threads = BandWorkers::usableThreads(8);
    LayerRenderer::renderBanded(buffer_, *root_, dpr, now, threads, true, bands_.get());
    drawn(buffer_);
    QPainter p(this);
    // Replaces the pixels below instead of blending, so transparent parts of the tree stay
    // transparent in the window.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRect(event->rect());
    buffer_.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(0, 0), buffer_);
    // The next tick is asked for from within the paint event, so ticks end by themselves once
    // nothing is animated or the widget is no longer painted.
    if (root_->settleAnimations(now)) {
        if (!animationTimer_) {
            animationTimer_ = new QTimer(this);
            animationTimer_->setSingleShot(true);
            animationTimer_->setTimerType(Qt::PreciseTimer);
            connect(animationTimer_, &QTimer::timeout, this, [this] { update(); });
        }
        // A timer that is already running is left alone; starting it again with each extra paint
        // event would keep pushing the tick back.
        if (!animationTimer_->isActive()) animationTimer_->start(16);
    }
}

}  // namespace orvane
