#pragma once

#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

struct CaptureFrame;

// A grab of the screen in a buffer of `pool`, opaque. A grab of twice the buffer's size each
// way (a 4K screen into a 1080p file) is averaged over each 2 × 2 block as it is copied, so the
// file's conversion costs no more than at the file's own size; any other grab is copied as it
// is. Parts of the area off the screen are black. The rows are shared among the cores the
// process may use. Null when the pool has no buffer to give.
PixelBufferRef copyGrab(const CaptureFrame& frame, PixelBufferPool& pool);

// The grab is halved into the file: `area` is twice `width` × `height` each way.
inline bool halvesGrab(int areaWidth, int areaHeight, int width, int height) {
    return width > 0 && height > 0 && areaWidth == 2 * width && areaHeight == 2 * height;
}

}  // namespace orvane
