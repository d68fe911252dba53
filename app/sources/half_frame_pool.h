#pragma once

#include <memory>

#include "app/sources/frame.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

// Half-size copies of frames for the part finder, from reused buffers.
class HalfFramePool {
public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    // Half of each side, integer division; a side below 4 pixels gives 2.
    static Size halfSize(int width, int height);

    // A buffer of the half size of `width` × `height`, tagged with `colorSpace`; null when
    // none can be had. Buffers come back to the pool when their last holder lets go.
    PixelBufferRef take(int width, int height, ColorSpace colorSpace);

    // A bilinear half-size copy of `frame` made on the CPU; an empty frame when the frame is
    // empty, no buffer can be had, or the vision module is not open yet (or cannot be).
    Frame halve(const Frame& frame);

private:
    std::unique_ptr<PixelBufferPool> pool_;
};

}  // namespace orvane
