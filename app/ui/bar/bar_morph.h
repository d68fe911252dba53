#pragma once

#include <optional>

#include "app/ui/kit/motion.h"

class QPainter;
class QPixmap;
class QRectF;

namespace orvane {

struct TakeMorph;

// How bar controls come and go when the bar changes between its normal, setup and era faces.
namespace Morph {

// A control's look on its way in or out: opacity, scale about its centre, blur radius and a
// horizontal offset. The identity look is opacity 1, scale 1, blur 0, x 0.
struct Look {
    double opacity = 1;
    double scale = 1;
    double blur = 0;
    double x = 0;
    bool operator==(const Look&) const = default;
};

// The spring a control enters on.
inline constexpr Spring enter{0.34, 0.84};
// Leaving controls ease out over this long.
inline constexpr double exitSeconds = 0.12;
// With reduce motion every control fades: in after 0.08 s over 0.18 s, out over 0.12 s.
inline constexpr double fadeInDelay = 0.08;
inline constexpr double fadeIn = 0.18;
inline constexpr double fadeOut = 0.12;

// The look a control starts from (entering) or goes to (leaving), and when each begins.
struct Transition {
    Look look;
    double insertDelay = 0;
    double removeDelay = 0;
    bool operator==(const Transition&) const = default;
};

// The setup controls' own motions, in these terms.
Transition fromTake(const TakeMorph& morph);

// A control's look `t` seconds after the morph began: entering from its transition's look to the
// identity after the insertion delay on the entry spring, or leaving to it after the removal
// delay, easing out; with reduce motion plain fades.
Look at(const Transition& transition, bool entering, bool reduceMotion, double t);
// Whether that look has arrived where it goes.
bool done(const Transition& transition, bool entering, bool reduceMotion, double t);

// A control without a transition of its own fades with the face change: the face's animation
// (the layout spring, or ease-in-out over 0.2 s with reduce motion) takes its opacity to 1 or 0.
double fadeAt(bool entering, bool reduceMotion, double t);
bool fadeDone(bool entering, bool reduceMotion, double t);

// The face change of the plate (its size and every control's place): the layout spring, or
// ease-in-out over 0.2 s with reduce motion.
Motion faceMotion(bool reduceMotion);
// How long after it began a morph ends: 0.45 s, 0.25 s with reduce motion.
double endSeconds(bool reduceMotion);

// Draws a picture of a control (`picture`, of the control's size) into `rect` with `look`. The
// blur is approximated by drawing the picture at a lower resolution.
void paint(QPainter& painter, const QPixmap& picture, const QRectF& rect, const Look& look);

}  // namespace Morph

}  // namespace orvane
