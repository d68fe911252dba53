#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/effects/effect_engine.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane::testing {

// One engine for the recording tests (no effect kinds), its context current on the test
// thread; null without OpenGL 4.3, and the GPU tests then skip.
EffectEngine* recordEngine();

// The first channel of an r8 texture as bytes, rows top down (context current).
std::vector<std::uint8_t> readMask(const Texture& texture);

// A frame whose pixel (x, y) (rows top down) is `colour(x, y)` = {r, g, b}, opaque.
template <class F>
PixelBufferRef frameOf(int width, int height, F colour) {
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

// {r, g, b, a} of a pixel.
std::array<std::uint8_t, 4> rgbaAt(const PixelBuffer& buffer, int x, int y);

}  // namespace orvane::testing
