/*
 * Draws the overlay that frames the recorded region while a take counts down and runs. The look is
 * fixed at construction; restLine and onAir only set resting values such as colours, widths and
 * offsets, while beat and go store keyframes stamped with the clock's current time. A timer ticks
 * while keyframes are running, drops those that are over and asks for a repaint. Painting changes
 * no state: it reads each opacity at the clock's time, so the window and picture share one
 * routine.
 */
#include "app/recording/frame_guide.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "app/light/light_view.h"

namespace orvane {

namespace {

// kA shapes each rise of a beat and kB the falls, except that a single lit beat falls along kC.
constexpr TimingCurve kA{0.2, 0, 0, 1};
constexpr TimingCurve kB{0.25, 0.1, 0.25, 1};
constexpr TimingCurve kC{0.4, 0, 0.6, 1};

QColor white(double alpha) { return QColor(255, 255, 255, int(std::lround(alpha * 255))); }
QColor black(double alpha) { return QColor(0, 0, 0, int(std::lround(alpha * 255))); }

}  // namespace

FrameGuide::FrameGuide(const Clock& clock, Look look) : clock_(clock), look_(std::move(look)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(std::max(1, int(std::lround(look_.size.width))), std::max(1, int(std::lround(look_.size.height))));
    timer_ = new QTimer(this);
    timer_->setInterval(16);
    // The timer stops itself once nothing moves; keepTicking starts it again for the next
    // animation.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!tick()) timer_->stop();
    });

    const auto& light = look_.light;
    lit_ = light && light->shape == LightSettings::Shape::fill;
    ring_ = light && light->shape == LightSettings::Shape::ring;
    // A lit surround rests slightly below full so that a beat has room to brighten it; with
    // reduced motion no beat runs, so it rests at 1.
    dimRest_ = lit_ && !look_.reduceMotion ? 0.94 : 1;
    if (ring_) {
        // The light's own ring at full strength; its level is applied when drawn.
        LightSettings full = *light;
        full.setLevel(1);
        full.shape = LightSettings::Shape::ring;
        ringPicture_ = LightView::render(full, look_.size);
    }
    zones_ = look_.vertical;
    restLine();
}

FrameGuide::~FrameGuide() = default;

QColor FrameGuide::red() { return QColor(255, 69, 58); }

QRectF FrameGuide::grown(double d) const {
    const Rect& r = look_.region;
    return QRectF(r.minX() - d, r.minY() - d, r.width() + 2 * d, r.height() + 2 * d);
}

void FrameGuide::restLine() {
    // A pen straddles its path, so growing by half the width keeps the line's inner edge on the
    // region's border: width 1 at 0.5 covers 0 to 1 outside.
    lineGrow_ = 0.5;
    lineWidth_ = 1;
    lineColour_ = lit_ ? black(0.45) : white(0.9);
    // One device pixel wide, starting where the line ends: at scale 2 the centre is 1.25 and the
    // stroke covers 1 to 1.5.
    separatorGrow_ = 0.5 / look_.scale + 1;
    separatorColour_ = black(sharp() ? 0.35 : 0.25);
    update();
}

void FrameGuide::onAir() {
    zones_ = false;
    lineGrow_ = 1;
    lineWidth_ = 2;
    lineColour_ = red();
    separatorGrow_ = 0.5 / look_.scale + 2;
    separatorColour_ = black(sharp() ? 0.35 : 0.25);
    // Shows once no dim beat is running, since a running beat overrides the resting value.
    dimRest_ = 1;
    update();
}

void FrameGuide::beat(bool last) {
    if (look_.reduceMotion) return;
    // A lit guide pulses the surround itself from its resting 0.94; otherwise a separate white
    // band pulses up from nothing.
    const double base = lit_ ? 0.94 : 0;
    Keyframes k;
    if (!last) {
        k.values = {base, 1, base};
        // Key times are fractions of the duration: the peak comes about 0.12 s into a lit beat and
        // 0.08 s into a plain one.
        k.keyTimes = {0, lit_ ? 0.146 : 0.133, 1};
        k.curves = {kA, lit_ ? kC : kB};
        k.duration = lit_ ? 0.82 : 0.6;
    } else {
        // Two peaks, at 0.06 s and about 0.26 s; between them the plain band dips to 0.12 rather
        // than going out.
        k.values = {base, 1, lit_ ? 0.94 : 0.12, 1, base};
        k.keyTimes = {0, 0.08, 0.24, 0.347, 1};
        k.curves = {kA, kB, kA, kB};
        k.duration = 0.75;
    }
    k.begin = clock_.mediaTime();
    (lit_ ? dimBeat_ : groupBeat_) = k;
    keepTicking();
    update();
}

void FrameGuide::go() {
    // A countdown beat still running would otherwise hold the surround below the full on-air
    // level.
    dimBeat_.reset();
    groupBeat_.reset();
    onAir();
    if (look_.reduceMotion) return;
    Keyframes k;
    k.values = {0, 1, 1, 0};
    // Rises for 0.04 s, holds until 0.08 s and fades out by 0.2 s.
    k.keyTimes = {0, 0.2, 0.4, 1};
    k.curves = {TimingCurve::linear(), TimingCurve::linear(), TimingCurve{0.3, 0, 0.2, 1}};
    k.duration = 0.2;
    k.begin = clock_.mediaTime();
    flash_ = k;
    keepTicking();
}

void FrameGuide::stopAnimations() {
    dimBeat_.reset();
    groupBeat_.reset();
    flash_.reset();
    timer_->stop();
    update();
}

std::vector<Rect> FrameGuide::surround() const {
    const Rect& r = look_.region;
    const double w = look_.size.width, h = look_.size.height;
    // The top and bottom strips take the full width and the side strips only the region's height,
    // so the translucent fills never overlap and darken a corner twice.
    const std::vector<Rect> all = {Rect(0, 0, w, r.minY()), Rect(0, r.maxY(), w, h - r.maxY()),
                                   Rect(0, r.minY(), r.minX(), r.height()),
                                   Rect(r.maxX(), r.minY(), w - r.maxX(), r.height())};
    std::vector<Rect> out;
    for (const Rect& s : all)
        if (s.width() > 0 && s.height() > 0) out.push_back(s);
    return out;
}

double FrameGuide::dimOpacity() const { return dimBeat_ ? dimBeat_->valueAt(clock_.mediaTime()) : dimRest_; }
double FrameGuide::beatOpacity() const { return groupBeat_ ? groupBeat_->valueAt(clock_.mediaTime()) : 0; }
double FrameGuide::flashOpacity() const { return flash_ ? flash_->valueAt(clock_.mediaTime()) : 0; }

bool FrameGuide::tick() {
    const double now = clock_.mediaTime();
    bool moving = false;
    for (auto* k : {&dimBeat_, &groupBeat_, &flash_}) {
        if (*k && (*k)->finished(now)) k->reset();
        if (*k) moving = true;
    }
    // Repaints even when the last animation has just ended, so the resting state reaches the
    // screen.
    update();
    return moving;
}

void FrameGuide::keepTicking() {
    if (!timer_->isActive()) timer_->start();
}

void FrameGuide::paintInto(QPainter& p) const {
    const QRectF bounds(0, 0, look_.size.width, look_.size.height);
    // Source mode replaces old pixels with transparency; blending transparent over them would
    // change nothing, and picture starts from an uninitialised image.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(bounds, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);

    // Everything but the region.
    QPainterPath outside;
    // The region lies in both rectangles, so the odd-even rule leaves it out of the clip.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(bounds);
    outside.addRect(grown(0));

    p.save();
    p.setClipPath(outside);
    p.setOpacity(dimOpacity());
    if (lit_) {
        const LightSettings& light = *look_.light;
        LightView::fillGradient(p, LightView::colours(light), LightView::angle(light), look_.size, light.level());
    } else {
        for (const Rect& s : surround())
            p.fillRect(QRectF(s.minX(), s.minY(), s.width(), s.height()), black(sharp() ? 0.45 : 0.5));
    }
    p.restore();

    if (ring_) {
        p.save();
        p.setClipPath(outside);
        p.setOpacity(look_.light->level());
        p.drawImage(bounds, ringPicture_);
        p.restore();
    }

    const auto stroke = [&](const QRectF& r, double width, const QColor& colour) {
        QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    };
    stroke(grown(separatorGrow_), 1 / look_.scale, separatorColour_);
    stroke(grown(lineGrow_), lineWidth_, lineColour_);
    if (zones_) {
        const Rect& r = look_.region;
        QPen dashed(white(0.7), 1);
        dashed.setDashPattern({6, 6});
        p.setPen(dashed);
        // With y down, a region from 0 to 1920 gets lines at 269 and 1248.
        for (const double y : {std::round(r.minY() + 0.14 * r.height()), std::round(r.maxY() - 0.35 * r.height())})
            p.drawLine(QPointF(r.minX(), y), QPointF(r.maxX(), y));
    }

    p.save();
    // The wide glows reach past the region's border, so the clip is what keeps them out of it.
    p.setClipPath(outside);
    const double group = beatOpacity();
    if (group > 0) {
        p.setOpacity(group);
        if (!sharp()) stroke(grown(1 / look_.scale + 7), 12, white(0.25));
        const double w = sharp() ? 3 : 4;
        // The band's inner edge sits just past the resting line and separator: at scale 1 it
        // covers 2 to 6.
        const QRectF band = grown(1 / look_.scale + 1 + w / 2);
        // A soft glow stands in for the band's shadow.
        stroke(band, w + (sharp() ? 8 : 6), white(sharp() ? 0.45 * 0.3 : 0.8 * 0.3));
        stroke(band, w, white(sharp() ? 0.85 : 0.95));
    }
    const double flash = flashOpacity();
    if (flash > 0) {
        p.setOpacity(flash);
        // Starts beyond the on-air separator, which ends at 2 plus one device pixel.
        const QRectF line = grown(1 / look_.scale + 4);
        QColor glow = red();
        glow.setAlphaF(sharp() ? 0.6 * 0.3 : 0.85 * 0.3);
        stroke(line, 4 + (sharp() ? 14 : 10), glow);
        stroke(line, 4, red());
    }
    p.restore();
}

QImage FrameGuide::picture() const {
    QImage out(std::max(1, int(std::lround(look_.size.width))), std::max(1, int(std::lround(look_.size.height))),
               QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    paintInto(p);
    return out;
}

void FrameGuide::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintInto(p);
}

}  // namespace orvane
