#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "app/effects/texture_set.h"
#include "app/model/optimization_settings.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane::testing {

// The kernels' `rand(p, salt)`, bit for bit.
inline float gpuRand(std::uint32_t px, std::uint32_t py, std::uint32_t salt) {
    std::uint32_t v[3] = {px, py, salt};
    for (std::uint32_t& c : v) c = c * 1664525u + 1013904223u;
    auto mix = [&] {
        v[0] += v[1] * v[2];
        v[1] += v[2] * v[0];
        v[2] += v[0] * v[1];
    };
    mix();
    for (std::uint32_t& c : v) c ^= c >> 16u;
    mix();
    return static_cast<float>(v[0]) / 4294967296.0f;
}

// Colour noise, different at every pixel, so that a block matches only where it came from.
inline std::array<std::uint8_t, 3> noiseAt(int x, int y) {
    const std::uint32_t h = static_cast<std::uint32_t>(
        gpuRand(static_cast<std::uint32_t>(x + 1000), static_cast<std::uint32_t>(y + 1000), 77u) *
        16777215.0f);
    return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h >> 16)};
}

// The noise moved `shift` pixels to the right where x < `until`, unmoved from there on.
inline PixelBufferRef movedNoise(int width, int height, int shift, int until = 1 << 20) {
    return picture(width, height, [&](int x, int y) { return noiseAt(x < until ? x - shift : x, y); });
}

inline std::array<std::uint8_t, 3> noiseClamped(int width, int height, int x, int y) {
    return noiseAt(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

inline int colourDistance(const std::array<std::uint8_t, 4>& a, const std::array<std::uint8_t, 3>& b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

// Texture bytes of every set but the engine's scratch, which follows the frame size.
inline std::int64_t texturesBesideScratch() { return TextureSet::total() - sharedEngine()->scratchBytes(); }

// Renders each size once and drops the effect, so that what follows counts only the effect's own
// textures against the bytes returned.
inline std::int64_t texturesBeforeEffect(EffectKind kind, std::initializer_list<std::array<int, 2>> sizes) {
    for (const auto& [w, h] : sizes) renderEffect(kind, solidPicture(w, h, 0, 0, 0), EffectSettings(), 0);
    sharedEngine()->resetEffects();
    return texturesBesideScratch();
}

// Switches the 8-bit history saving for one scope of a test.
class History8 {
public:
    explicit History8(bool on) : saved_(OptimizationSettings::processShared().read()) {
        OptimizationSettings::processShared().write({on, {OptimizationSettings::Item::history8}});
    }
    ~History8() { OptimizationSettings::processShared().write(saved_); }
    History8(const History8&) = delete;
    History8& operator=(const History8&) = delete;

private:
    OptimizationSettings::Snapshot saved_;
};

}  // namespace orvane::testing
