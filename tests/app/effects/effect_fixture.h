#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "platform/pixels/pixel_buffer.h"
#include "tests/support/frame_picture.h"

namespace orvane::testing {

// One engine per test process with every built-in effect, its context current on the test
// thread (llvmpipe). Null when the machine has no OpenGL 4.3; tests then skip.
EffectEngine* sharedEngine();

// Renders `kind` alone (as the chosen effect, previewing) over `picture` with the effect's
// clock at `time` seconds, and returns the kind's output; null when the kind was left out of
// the frame. Effect state carries over between calls of the same kind unless
// `sharedEngine()->resetEffects()` is called.
PixelBufferRef renderEffect(EffectKind kind, const PixelBufferRef& picture, EffectSettings settings,
                            double time = 0, std::vector<Rect> regions = {});

// What the motion pipeline hands the engine with a frame (unit rectangles, origin top left).
struct EffectInputs {
    std::vector<Rect> regions;
    std::vector<Rect> points;
    std::vector<Rect> faces;
    std::map<WindowLifecycle::Kind, std::vector<Rect>> parts;
    std::vector<Rect> motion;
};
// As above with every input given; the settings' scope is kept as it is.
PixelBufferRef renderEffect(EffectKind kind, const PixelBufferRef& picture, EffectSettings settings,
                            double time, const EffectInputs& inputs);

// Test pictures (opaque, sRGB bytes).
PixelBufferRef solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Grey from 0 at the left to 255 at the right.
PixelBufferRef rampPicture(int width, int height);

// Text needs fonts, and fonts a GUI application: one on the offscreen platform, kept for the
// whole process.
void ensureGuiApplication();

// Every channel of a texture as floats, rows top down; and the reverse. Need the shared
// engine's context current.
std::vector<float> readTexture(const Texture& texture);
// An effect's output (stored blue first) as red, green, blue, alpha floats.
std::vector<float> readOutput(const Texture& destination);
void writeTexture(const Texture& texture, const std::vector<float>& rgba);

// {r, g, b, a} of a pixel.
std::array<std::uint8_t, 4> pixelAt(const PixelBuffer& buffer, int x, int y);

// The kernels' sRGB curves and GLSL's smoothstep, for expected values.
inline double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double toSrgb(double c) { return c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 0.41666) - 0.055; }
// For a sum that may dip below zero.
inline double toSrgbFromZero(double c) { return toSrgb(std::max(c, 0.0)); }
inline double smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace orvane::testing
