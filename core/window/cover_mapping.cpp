/*
 * Works out one uniform scale from the fit mode and the two sizes, and derives the rectangle
 * conversions from it. Both directions use the same drawn size and the same centring margins, so a
 * change to one must be mirrored in the other. The vertical axis flips on the way.
 */
#include "core/window/cover_mapping.h"

#include <algorithm>

namespace orvane {

namespace {
// Aspect quotients from here on show the picture whole under `auto`.
constexpr double kAutoWholeQuotient = 1.34;
}  // namespace

bool CoverMapping::fills() const {
    switch (fit) {
        case Fit::fill:
            return true;
        case Fit::whole:
            return false;
        case Fit::auto_:
            break;
    }
    if (imageSize.width <= 0 || imageSize.height <= 0 || screen.height() <= 0) return true;
    const double picture = imageSize.width / imageSize.height;
    const double display = screen.width() / screen.height();
    // Dividing the larger by the smaller treats wide and tall mismatches alike. A 4:3 picture on a
    // 16:9 display gives 1.333 and fills; a square one gives 1.778 and is shown whole.
    const double quotient = std::max(picture, display) / std::min(picture, display);
    return quotient < kAutoWholeQuotient;
}

double CoverMapping::scale() const {
    if (imageSize.width <= 0 || imageSize.height <= 0) return 1;
    const double sx = screen.width() / imageSize.width;
    const double sy = screen.height() / imageSize.height;
    // For 4000 by 3000 pixels on 1600 by 900 points the factors are 0.4 and 0.3. Filling takes 0.4
    // and draws 1600 by 1200, so 150 points are cut off at the top and at the bottom.
    return fills() ? std::max(sx, sy) : std::min(sx, sy);
}

Size CoverMapping::drawnSize() const {
    const double s = scale();
    return {imageSize.width * s, imageSize.height * s};
}

Rect CoverMapping::screenRect(const Rect& r) const {
    const Size drawn = drawnSize();
    const double w = drawn.width, h = drawn.height;
    const double x = screen.minX() + (screen.width() - w) / 2 + w * r.minX();
    const double y = screen.maxY() - (screen.height() - h) / 2 - h * r.minY() - h * r.height();
    return Rect(x, y, w * r.width(), h * r.height());
}

Rect CoverMapping::pictureRect() const { return screenRect(Rect(0, 0, 1, 1)).intersection(screen); }

Rect CoverMapping::imageRect(const Rect& r) const {
    if (imageSize.width <= 0 || imageSize.height <= 0) return Rect::zero();
    const Size drawn = drawnSize();
    const double w = drawn.width, h = drawn.height;
    // Written as negations so that NaN is rejected as well.
    if (!(w > 0) || !(h > 0)) return Rect::zero();
    const double x = (r.minX() - screen.minX() - (screen.width() - w) / 2) / w;
    const double y = (screen.maxY() - r.maxY() - (screen.height() - h) / 2) / h;
    return Rect(x, y, r.width() / w, r.height() / h);
}

}  // namespace orvane
