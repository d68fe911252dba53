/*
 * Works out picture geometry for stage windows as plain values, without touching a window: the
 * gradient that frames a picture, and the flip of a picture rectangle into layer coordinates.
 */
#include "app/stage/stage_window.h"

#include <algorithm>
#include <cmath>

namespace orvane {

FramingLayout layOutFraming(const WindowFraming& framing, const Rect& rect) {
    FramingLayout out;
    switch (framing.style) {
        case WindowFraming::Style::vignette:
            if (!(framing.strength > 0)) return out;
            out.hidden = false;
            out.frame = rect;
            out.alphas = {0, 0, std::min(framing.strength, 1.0)};
            out.locations = {0, 0.45, 1};
            return out;
        case WindowFraming::Style::eyepiece: {
            const double d = 1.05 * std::hypot(rect.width(), rect.height());
            out.hidden = false;
            // The square's half side exceeds half the picture's diagonal, so black reaches the
            // corners. A 400 by 300 picture at strength 0.8 gives d = 525 and r = 240 / 525, about
            // 0.46.
            out.frame = Rect(rect.midX() - d / 2, rect.midY() - d / 2, d, d);
            // A zero-sized picture has no disc to show.
            const double r = d > 0 ? std::min(rect.width(), rect.height()) * framing.strength / d : 0;
            out.alphas = {0, 0, 1, 1};
            out.locations = {0, 0.9 * r, r, 1};
            return out;
        }
        case WindowFraming::Style::none:
            return out;
    }
    return out;
}

Rect layerContentsRect(const Rect& imageRect) {
    return Rect(imageRect.minX(), 1 - imageRect.maxY(), imageRect.width(), imageRect.height());
}

}  // namespace orvane
