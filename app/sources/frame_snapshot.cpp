/*
 * Turns a unit rectangle of a frame into whole pixels and copies them out, either as an image or
 * as a new pixel buffer. Both routes first settle the pixel rectangle, which also proves the frame
 * is not empty, and only then touch its buffer.
 */
#include "app/sources/frame_snapshot.h"

#include <QRect>
#include <cmath>
#include <cstring>

#include "core/base/numeric.h"

namespace orvane {

std::optional<Snapshot::PixelRect> Snapshot::pixelRect(const Frame& frame, const Rect& rect) {
    if (!frame || rect.isNull()) return std::nullopt;
    const double width = frame.width();
    const double height = frame.height();
    const Rect scaled(rect.minX() * width, rect.minY() * height, rect.width() * width,
                      rect.height() * height);
    // Scaling can overflow a huge rectangle to infinity, and NaN would slip through the
    // comparisons that follow the clipping.
    if (!std::isfinite(scaled.minX()) || !std::isfinite(scaled.minY()) || !std::isfinite(scaled.maxX()) ||
        !std::isfinite(scaled.maxY()))
        return std::nullopt;
    // With a frame 1000 pixels wide, edges at 123.4 and 133.4 become 123 and 134, so 11 columns
    // are kept.
    const Rect clipped = scaled.integral().intersection(Rect(0, 0, width, height));
    if (clipped.isNull() || clipped.width() < 1 || clipped.height() < 1) return std::nullopt;
    return PixelRect{saturatingCast<int>(clipped.minX()), saturatingCast<int>(clipped.minY()),
                     saturatingCast<int>(clipped.width()), saturatingCast<int>(clipped.height())};
}

bool Snapshot::copy(const Frame& frame, const PixelRect& rect, std::uint8_t* destination,
                    std::size_t rowBytes) {
    if (!frame || !destination) return false;
    const PixelBuffer& source = *frame.pixelBuffer;
    // Subtracting the size instead of adding it to the origin avoids integer overflow: in a width
    // of 100, a rectangle 30 wide may start at 70 at most.
    if (rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1 ||
        rect.x > source.width() - rect.width || rect.y > source.height() - rect.height)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(rect.width) * 4;
    if (rowBytes < bytes) return false;
    for (int i = 0; i < rect.height; ++i)
        std::memcpy(destination + rowBytes * static_cast<std::size_t>(i),
                    source.row(rect.y + i) + static_cast<std::size_t>(rect.x) * 4, bytes);
    return true;
}

QImage Snapshot::crop(const Frame& frame, const Rect& rect) {
    const auto pixels = pixelRect(frame, rect);
    if (!pixels) return {};
    // A deep copy that keeps the colour space the view carries.
    const PixelBuffer& source = *frame.pixelBuffer;
    return source.view().copy(QRect(pixels->x, pixels->y, pixels->width, pixels->height));
}

PixelBufferRef Snapshot::surface(const Frame& frame, const Rect& rect) {
    const auto pixels = pixelRect(frame, rect);
    if (!pixels) return nullptr;
    PixelBufferRef copied =
        PixelBuffer::create(pixels->width, pixels->height, frame.pixelBuffer->colorSpace());
    // The new buffer's own row stride is passed on, since it need not equal width × 4.
    if (!copied || !copy(frame, *pixels, copied->data(), copied->bytesPerRow())) return nullptr;
    return copied;
}

}  // namespace orvane
