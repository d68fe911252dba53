/*
 * Lays a prepared backdrop strip over the top rows of each frame. `paint` copies the frame if
 * needed, asks `strip` for the backdrop at that size, and blends it in; `strip` redraws only when
 * the size changes.
 */
#include "app/recording/strip_painter.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/pixels/pixel_buffer.h"

namespace orvane {

StripPainter::StripPainter(QColor color, QImage picture, MaskKey::Geometry geometry)
    : color_(color), picture_(std::move(picture)), geometry_(geometry) {
    if (!picture_.isNull()) picture_ = picture_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage& StripPainter::strip(int width, int height, int rows) {
    // The strip's own size does not tell the frame height, yet the picture's place depends on it,
    // so that is compared too.
    if (strip_.width() == width && strip_.height() == rows && stripHeight_ == height) return strip_;
    strip_ = QImage(width, rows, QImage::Format_ARGB32_Premultiplied);
    stripHeight_ = height;
    strip_.fill(color_.isValid() ? color_ : QColor(Qt::black));
    if (picture_.isNull() || picture_.width() < 1 || picture_.height() < 1) return strip_;
    const Rect screen = geometry_.screen.standardized();
    const Rect region = geometry_.region.standardized();
    const double s = region.width() > 0 ? geometry_.width / region.width() : 1.0;
    const double pw = picture_.width();
    const double ph = picture_.height();
    // Fill the whole screen keeping the picture's proportions, centred on it.
    const double k = std::max(s * screen.width() / pw, s * screen.height() / ph);
    // Example: screen 1000 × 500 points, region the whole of it, frame 2000 wide, picture 1000 ×
    // 1000. Then s = 2, k = max(2, 1) = 2, dx = 0, dy = -500 and top = 1000 - 1500 = -500.
    const double dx = (s * screen.width() - pw * k) / 2 - s * region.minX();
    const double dy = (s * screen.height() - ph * k) / 2 - s * (screen.height() - region.maxY());
    // dy places the picture's bottom edge from the frame's bottom; the strip is the frame's top.
    const double top = height - (dy + ph * k);
    QPainter painter(&strip_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(dx, top, pw * k, ph * k), picture_);
    return strip_;
}

bool StripPainter::paint(const PixelBuffer& frame, PixelBuffer& out, int rows) {
    const int W = frame.width();
    const int H = frame.height();
    if (out.width() != W || out.height() != H) return false;
    rows = std::clamp(rows, 0, H);
    // Passing the same buffer as both paints in place, with no copy.
    if (&out != &frame) {
        for (int y = 0; y < H; ++y) std::memcpy(out.row(y), frame.row(y), static_cast<std::size_t>(W) * 4);
    }
    if (rows == 0) return true;
    const QImage& s = strip(W, H, rows);
    // The strip over the frame, premultiplied source-over (both are BGRA words).
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = s.constScanLine(y);
        std::uint8_t* dst = out.row(y);
        for (int i = 0; i < W * 4; i += 4) {
            // Adding 127 rounds the division to nearest: alpha 128, source 64 over 200 gives 64 +
            // 100 = 164.
            const int keep = 255 - src[i + 3];
            for (int c = 0; c < 4; ++c)
                dst[i + c] = static_cast<std::uint8_t>(src[i + c] + (dst[i + c] * keep + 127) / 255);
        }
    }
    return true;
}

}  // namespace orvane
