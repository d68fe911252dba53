/*
 * Computes window rectangles without keeping state: faceFrame() pads a face box and limits its
 * height, while contentRect() grows the result of focusRect() to a minimum size. pictureRect()
 * then derives the part to show from content, focus and stretch.
 */
#include "core/window/window_geometry.h"

#include <algorithm>

namespace orvane {

namespace {

// The stretch amount clamped to 0...1; NaN is no stretch.
double clampedStretch(double stretch) { return stretch > 0 ? std::min(stretch, 1.0) : 0; }

}  // namespace

Rect WindowGeometry::faceFrame(const Rect& face, double maximumHeight) {
    const double fw = face.width(), fh = face.height();
    // Adds 0.15 of the width on both sides, 0.35 of the height before minY and the remaining 0.1
    // after maxY.
    Rect frame(face.minX() - 0.15 * fw, face.minY() - 0.35 * fh, 1.3 * fw, 1.45 * fh);
    const double limit = std::max(maximumHeight, 0.0);
    if (limit < frame.size.height && frame.size.height > 0) {
        // Scales the width by the same ratio to keep the proportions, so 130 by 145 limited to
        // 72.5 becomes 65 wide. The result is centred on the face, not on the padded frame.
        const double width = frame.size.width * limit / frame.size.height;
        frame = Rect(face.midX() - width / 2, face.midY() - limit / 2, width, limit);
    }
    return frame;
}

Rect WindowGeometry::focusRect(const Rect& imageRect, const CoverMapping& mapping) {
    return mapping.screenRect(imageRect).insetBy(-padding, -padding);
}

Rect WindowGeometry::contentRect(const Rect& imageRect, const CoverMapping& mapping, Size minimumSize) {
    Rect r = focusRect(imageRect, mapping);
    // Growing a null rectangle to the minimum would turn it into a real one.
    if (r.isNull()) return r;
    if (r.size.width < minimumSize.width) {
        // The origin is set first because midX() still needs the old width.
        r.origin.x = r.midX() - minimumSize.width / 2;
        r.size.width = minimumSize.width;
    }
    if (r.size.height < minimumSize.height) {
        r.origin.y = r.midY() - minimumSize.height / 2;
        r.size.height = minimumSize.height;
    }
    return r.integral();
}

Rect WindowGeometry::pictureRect(const Rect& content, const Rect& focus, double stretch) {
    const double t = clampedStretch(stretch);
    const auto mix = [t](double a, double b) { return a + t * (b - a); };
    return Rect(mix(content.minX(), focus.minX()), mix(content.minY(), focus.minY()),
                mix(content.width(), focus.width()), mix(content.height(), focus.height()));
}

Rect WindowGeometry::pictureRect(const Rect& content, const Rect& focus, double stretch, StretchStyle style) {
    if (style == StretchStyle::zoom) return pictureRect(content, focus, stretch);
    const double t = clampedStretch(stretch);
    // Full stretch leaves the middle third: a content width of 300 becomes 100.
    const double width = content.width() / (1 + 2 * t);
    return Rect(content.midX() - width / 2, content.minY(), width, content.height());
}

}  // namespace orvane
