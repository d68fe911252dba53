/*
 * Shrinks a screen's wallpaper to a small canvas and turns it into running colour sums, from which
 * average reads the mean under a rectangle. of reads the picture and passes its layout to
 * fromPicture, which paints the canvas and fills the table. average then maps model points, whose
 * y grows upwards, to table rows counted from the top.
 */
#include "app/desktop/wallpaper_map.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double cell = 0.125;

// Where a picture goes in a box of `box` pixels.
QRectF placed(QSizeF picture, QSizeF box, Wallpaper::Gravity gravity) {
    switch (gravity) {
        case Wallpaper::Gravity::resize:
            return {QPointF(0, 0), box};
        case Wallpaper::Gravity::center:
            break;
        case Wallpaper::Gravity::resizeAspect:
            picture = picture.scaled(box, Qt::KeepAspectRatio);
            break;
        case Wallpaper::Gravity::resizeAspectFill:
            picture = picture.scaled(box, Qt::KeepAspectRatioByExpanding);
            break;
    }
    // A picture larger than the box gets a negative offset, so it is cropped evenly on both sides:
    // 400×200 filling 100×100 becomes 200×100 at x = -50.
    return {QPointF((box.width() - picture.width()) / 2, (box.height() - picture.height()) / 2), picture};
}

int clampedCount(double points) {
    const double n = std::trunc(points * cell);
    // Written as a negated test so that NaN also gives 1. A width of 1445 points gives 180.625,
    // hence 180 cells.
    if (!(n >= 1)) return 1;
    return static_cast<int>(std::min(n, 1e6));
}

// Rounded with halves away from zero and clamped to 0…limit; NaN and infinities stay defined.
int cellIndex(double v, int limit) {
    if (!(v > 0)) return 0;
    if (v >= limit) return limit;
    return static_cast<int>(std::round(v));
}

}  // namespace

std::optional<WallpaperMap> WallpaperMap::of(const ScreenInfo& screen, const Wallpaper::Sources& sources) {
    const auto picture = Wallpaper::read(screen, sources);
    if (!picture) return std::nullopt;
    return fromPicture(picture->image, screen.frame, picture->layout.gravity, picture->layout.fill);
}

std::optional<WallpaperMap> WallpaperMap::fromPicture(const QImage& picture, const Rect& screen,
                                                      Wallpaper::Gravity gravity, const QColor& fill) {
    WallpaperMap map;
    map.screen = screen;
    map.width = clampedCount(screen.width());
    map.height = clampedCount(screen.height());
    // This format stores bytes as red, green, blue, alpha on every platform, which the 4 * x + c
    // indexing below relies on.
    QImage canvas(map.width, map.height, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.fillRect(canvas.rect(), fill);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(canvas.rect());
        if (!picture.isNull()) painter.drawImage(placed(picture.size(), canvas.size(), gravity), picture);
    }
    const int w = map.width, h = map.height;
    // The extra zero row and column let a rectangle touching the top or left edge use the same
    // four reads as any other.
    map.sums.assign(static_cast<std::size_t>(w + 1) * (h + 1) * 3, 0.0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = canvas.constScanLine(y);
        double running[3] = {0, 0, 0};
        for (int x = 0; x < w; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y + 1) * (w + 1) + x + 1) * 3;
            const std::size_t above = (static_cast<std::size_t>(y) * (w + 1) + x + 1) * 3;
            for (int c = 0; c < 3; ++c) {
                running[c] += line[4 * x + c];
                // Each entry is this row's sum so far plus the entry above it, so rows must be
                // filled from the top down.
                map.sums[at + c] = running[c] + map.sums[above + c];
            }
        }
    }
    return map;
}

std::array<double, 3> WallpaperMap::average(const Rect& rect) const {
    const int x0 = cellIndex((rect.minX() - screen.minX()) * cell, width);
    const int x1 = cellIndex((rect.maxX() - screen.minX()) * cell, width);
    // The rectangle's upper edge gives the smaller row. On a screen 900 points high, a bar
    // covering the top 28 points runs from row 0 to 28 / 8 = 3.5, rounded to 4.
    const int y0 = cellIndex((screen.maxY() - rect.maxY()) * cell, height);
    const int y1 = cellIndex((screen.maxY() - rect.minY()) * cell, height);
    if (x0 >= x1 || y0 >= y1) return {0, 0, 0};
    const double area = static_cast<double>(x1 - x0) * (y1 - y0);
    std::array<double, 3> mean{};
    // Takes the sum up to the bottom right corner, removes the parts above and to the left, and
    // adds back the corner that was removed twice.
    for (int c = 0; c < 3; ++c)
        mean[c] = (sum(y1, x1, c) - sum(y1, x0, c) - sum(y0, x1, c) + sum(y0, x0, c)) / area;
    return mean;
}

}  // namespace orvane
