#pragma once

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/motion.h"

class QPainter;
class QPainterPath;

namespace orvane::barLook {

// Between a bar button's icon and its caption (and an era stop's name and mark).
inline constexpr double stackSpacing = 4;
// A selected button's or stop's fill comes and goes with a short ease-out.
inline const Motion selectMotion = Ease{0.15, Ease::Curve::easeOut};

// A selected button's plate: the selected fill over its shadow (radius 2, one point down), both
// at `amount` of their strength.
void paintSelected(QPainter& painter, const QPainterPath& shape, Scheme scheme, double amount);

}  // namespace orvane::barLook
