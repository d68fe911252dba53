#pragma once

#include <utility>

#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// One picture of a source: a shared reference to BGRA pixels, rows top to bottom. The
// buffer is never written once handed out, so any thread may read it and keep it; a pooled
// buffer goes back to its pool when the last holder lets go. Sizes are read from the buffer.
struct Frame {
    PixelBufferRef pixelBuffer;

    Frame() = default;
    explicit Frame(PixelBufferRef buffer) : pixelBuffer(std::move(buffer)) {}

    int width() const { return pixelBuffer ? pixelBuffer->width() : 0; }
    int height() const { return pixelBuffer ? pixelBuffer->height() : 0; }
    explicit operator bool() const { return pixelBuffer != nullptr; }

    bool operator==(const Frame&) const = default;
};

}  // namespace orvane
