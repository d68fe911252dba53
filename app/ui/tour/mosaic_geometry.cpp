/*
 * Computes where the mosaic's tiles lie, which part of the picture each shows and how far they
 * move. The functions are pure and share no state: a frame from `tileFrame` goes into
 * `sourcePixels`, which scales the unit result of `sourceRect` by the image size. The two offset
 * functions work from a tile's centre, and `cornerBand` shapes its ends.
 */
#include "app/ui/tour/mosaic_geometry.h"

#include <algorithm>
#include <cmath>

namespace orvane::mosaic {

QRectF tileFrame(QSizeF view, double theta, double u, double width, double aspect) {
    const double rho = std::sqrt(std::clamp(u, 0.0, 1.0));
    const double cx = view.width() / 2 + kSpreadX * view.width() * rho * std::cos(theta);
    const double cy = view.height() / 2 + kSpreadY * view.height() * rho * std::sin(theta);
    const double height = width * aspect;
    return {cx - width / 2, cy - height / 2, width, height};
}

QRectF sourceRect(QSizeF image, QSizeF view, const QRectF& tile) {
    const auto side = [](double v) { return v <= 1 ? 1.0 : v; };
    const double a = image.width() / side(image.height());
    const double v = view.width() / side(view.height());
    double sx = 1, sy = 1;
    // The crop shrinks one axis only. A 1920×1080 picture in a square view has a = 1.78 and v = 1,
    // so sx = 0.5625 and 0.21875 of the width is cut from each side.
    if (v < a) {
        sx = v / a;
    } else if (v > 0) {
        sy = a / v;
    }
    const double vw = side(view.width());
    const double vh = side(view.height());
    return {(1 - sx) * 0.5 + sx * tile.x() / vw, (1 - sy) * 0.5 + sy * tile.y() / vh, sx * tile.width() / vw,
            sy * tile.height() / vh};
}

QRectF sourcePixels(QSizeF image, QSizeF view, const QRectF& tile) {
    const QRectF unit = sourceRect(image, view, tile);
    return {unit.x() * image.width(), unit.y() * image.height(), unit.width() * image.width(),
            unit.height() * image.height()};
}

QPointF spreadOffset(QPointF centre, QPointF at) {
    const QPointF d = at - centre;
    const double distance = std::max(std::hypot(d.x(), d.y()), 1.0);
    return {40 * d.x() / distance, 28 * d.y() / distance};
}

// A tile 100 points from the centre flies 160 further, ending 260 away.
QPointF scatterTarget(QPointF centre, QPointF at) { return at + 1.6 * (at - centre); }

QPainterPath cornerBand(const QRectF& tile, double k, bool top) {
    const double tall = std::min(2 * k, tile.height());
    QPainterPath band;
    band.addRoundedRect(QRectF(tile.left(), top ? tile.top() : tile.bottom() - tall, tile.width(), tall), kCorner,
                        kCorner);
    return band;
}

}  // namespace orvane::mosaic
