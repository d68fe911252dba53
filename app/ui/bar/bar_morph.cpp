/*
 * Works out how a part of the bar looks while it enters or leaves, and paints a picture of it in
 * that look. No state is kept here: each look follows from the seconds since the start, so a
 * caller asks for the look at `t`, paints it, and stops once the matching done check holds. `at`
 * pairs with `done`, `fadeAt` with `fadeDone`.
 */
#include "app/ui/bar/bar_morph.h"

#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <algorithm>
#include <cmath>

#include "app/ui/bar/bar_record.h"
#include "app/ui/kit/chrome.h"

namespace orvane::Morph {

namespace {

// A spring counts as arrived once it is this close to its end.
constexpr double kNear = 0.002;

// The amount isn't clamped, so a spring that overshoots carries the look past its end. `paint`
// caps the opacity for that reason.
Look mix(const Look& a, const Look& b, double amount) {
    const auto lerp = [amount](double x, double y) { return x + (y - x) * amount; };
    return {lerp(a.opacity, b.opacity), lerp(a.scale, b.scale), lerp(a.blur, b.blur), lerp(a.x, b.x)};
}

// Halfway through the duration it gives 0.25. The two early returns also keep a zero duration from
// being divided by.
double easeIn(double duration, double t) {
    if (t <= 0) return 0;
    if (t >= duration) return 1;
    const double u = t / duration;
    return u * u;
}

// Share of the entry done `t` seconds after the spring was let go.
double entered(double t) {
    if (t <= 0) return 0;
    // The spring runs from 1 at rest towards 0, so the share done is what it has already covered.
    return 1 - springAt(enter, 1, 0, t).x;
}

}  // namespace

Transition fromTake(const TakeMorph& morph) {
    return {{morph.opacity, morph.scale, morph.blur, morph.x}, morph.enterDelay, 0};
}

// Entering goes from the transition's look to the resting one, leaving goes back. With reduced
// motion only the opacity changes, and the transition's look and delays are ignored.
Look at(const Transition& transition, bool entering, bool reduceMotion, double t) {
    if (reduceMotion) {
        Look look;
        look.opacity = entering ? easeAt(fade(fadeIn), t - fadeInDelay) : 1 - easeIn(fadeOut, t);
        return look;
    }
    if (entering) return mix(transition.look, Look{}, entered(t - transition.insertDelay));
    return mix(Look{}, transition.look, easeAt(fade(exitSeconds), t - transition.removeDelay));
}

// Must use the same delays and durations as `at`, or a motion would be cut short or run on.
bool done(const Transition& transition, bool entering, bool reduceMotion, double t) {
    if (reduceMotion) return entering ? t >= fadeInDelay + fadeIn : t >= fadeOut;
    if (!entering) return t >= transition.removeDelay + exitSeconds;
    const double since = t - transition.insertDelay;
    if (since <= 0) return false;
    const SpringState s = springAt(enter, 1, 0, since);
    // Speed counts too: a spring can pass through its end while still moving fast.
    return std::abs(s.x) < kNear && std::abs(s.v) < 10 * kNear;
}

Motion faceMotion(bool reduceMotion) {
    if (reduceMotion) return Ease{0.2, Ease::Curve::easeInOut};
    return Chrome::morph;
}

double fadeAt(bool entering, bool reduceMotion, double t) {
    double amount = 0;
    if (reduceMotion) {
        amount = easeAt(Ease{0.2, Ease::Curve::easeInOut}, t);
    } else {
        amount = t <= 0 ? 0 : std::clamp(1 - springAt(Chrome::morph, 1, 0, t).x, 0.0, 1.0);
    }
    // Leaving is the exact complement, so two faces swapped at the same `t` have opacities that
    // add up to 1.
    return entering ? amount : 1 - amount;
}

bool fadeDone(bool entering, bool reduceMotion, double t) {
    const double opacity = fadeAt(entering, reduceMotion, t);
    return entering ? opacity > 1 - kNear : opacity < kNear;
}

double endSeconds(bool reduceMotion) { return reduceMotion ? 0.25 : 0.45; }

void paint(QPainter& painter, const QPixmap& picture, const QRectF& rect, const Look& look) {
    if (picture.isNull() || look.opacity <= 0.001 || look.scale <= 0) return;
    painter.save();
    // Multiplied into the painter's own opacity, so a fade around this one still applies.
    painter.setOpacity(painter.opacity() * std::min(1.0, look.opacity));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = rect.center() + QPointF(look.x, 0);
    // Moves the origin to the centre, so the scale grows or shrinks the picture about its middle.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    const QRectF target(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height());
    if (look.blur > 0.25) {
        // No live blur: a picture drawn from fewer pixels and smoothed back up reads as blurred.
        const double shrink = 1 + look.blur / 1.5;
        // A blur of 3 gives a shrink of 3, so 300 by 60 pixels become 100 by 20. The floor of 1
        // keeps thin pictures from vanishing.
        const QSize small(std::max(1, int(std::lround(picture.width() / shrink))),
                          std::max(1, int(std::lround(picture.height() / shrink))));
        painter.drawPixmap(target, picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                           QRectF(QPointF(), QSizeF(small)));
    } else {
        painter.drawPixmap(target, picture, QRectF(picture.rect()));
    }
    painter.restore();
}

}  // namespace orvane::Morph
