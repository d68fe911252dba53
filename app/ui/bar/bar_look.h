#pragma once

#include "app/ui/kit/motion.h"

namespace orvane::barLook {

// Between a bar button's icon and its caption (and an era stop's name and mark).
inline constexpr double stackSpacing = 4;
// A selected button's or stop's fill comes and goes with a short ease-out.
inline const Motion selectMotion = Ease{0.15, Ease::Curve::easeOut};

}  // namespace orvane::barLook
