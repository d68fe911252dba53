#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/sources/frame.h"
#include "core/base/geometry.h"

namespace orvane {

// Still copies of a rectangle of a frame that outlive the frame's buffer, which its source
// reuses. Rectangles are unit rectangles of the picture, origin top-left. Every failure gives
// nothing, never a partial copy. No state; safe on any thread while the caller holds the frame.
struct Snapshot {
    struct PixelRect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const PixelRect&) const = default;
    };

    // The unit rectangle scaled to the frame's pixels, rounded outward to whole pixels and
    // clipped to the frame; nothing when less than a pixel is left on either side.
    static std::optional<PixelRect> pixelRect(const Frame& frame, const Rect& rect);

    // Copies the pixels of `rect` (inside the frame) row by row to `destination`, rows
    // `rowBytes` apart. False without pixels, for a rectangle outside the frame or rows too short.
    static bool copy(const Frame& frame, const PixelRect& rect, std::uint8_t* destination,
                     std::size_t rowBytes);

    // A premultiplied ARGB32 image of the rectangle carrying the frame's colour space; a null
    // image for nothing.
    static QImage crop(const Frame& frame, const Rect& rect);

    // A new buffer holding the rectangle, with the frame's colour space; null for nothing.
    static PixelBufferRef surface(const Frame& frame, const Rect& rect);
};

}  // namespace orvane
