#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/effects/effect_engine.h"
#include "platform/pixels/pixel_buffer.h"
#include "tests/support/frame_picture.h"

namespace orvane::testing {

// One engine for the recording tests (no effect kinds), its context current on the test
// thread; null without OpenGL 4.3, and the GPU tests then skip.
EffectEngine* recordEngine();

// The first channel of an r8 texture as bytes, rows top down (context current).
std::vector<std::uint8_t> readMask(const Texture& texture);

// {r, g, b, a} of a pixel.
std::array<std::uint8_t, 4> rgbaAt(const PixelBuffer& buffer, int x, int y);

}  // namespace orvane::testing
