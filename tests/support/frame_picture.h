#pragma once

#include <array>
#include <cstdint>

#include "platform/pixels/pixel_buffer.h"

namespace orvane::testing {

// A frame whose pixel (x, y) (rows top down) is `colour(x, y)` = {r, g, b}, opaque.
template <class F>
PixelBufferRef picture(int width, int height, F colour) {
    PixelBufferRef b = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> c = colour(x, y);
            std::uint8_t* p = b->row(y) + 4 * x;
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = 255;
        }
    }
    return b;
}

}  // namespace orvane::testing
