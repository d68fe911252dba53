/*
 * Computes the single-precision field behind a patch's block pattern. The hash feeds the value
 * noise, two layers of noise faded towards the border make the field, and the cell tests compare
 * the field or a hash with a threshold. No state is kept, so an answer depends on the arguments
 * alone; the offsets 5, 9 and 17 on the seed keep the draws apart.
 */
#include "core/window/cctv_field.h"

#include <algorithm>
#include <cmath>

namespace orvane::CCTV {

namespace {

float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

float smooth(float f) { return f * f * (3.0f - 2.0f * f); }

std::int32_t floorToInt(float v) { return static_cast<std::int32_t>(std::floor(v)); }

}  // namespace

float Field::hash(std::int32_t x, std::int32_t y, std::uint32_t s) {
    std::uint32_t vx = static_cast<std::uint32_t>(x) + 4096u;
    std::uint32_t vy = static_cast<std::uint32_t>(y) + 4096u;
    std::uint32_t vz = s;
    vx = vx * 1664525u + 1013904223u;
    vy = vy * 1664525u + 1013904223u;
    vz = vz * 1664525u + 1013904223u;
    vx += vy * vz;
    vy += vz * vx;
    vz += vx * vy;
    vx ^= vx >> 16;
    vy ^= vy >> 16;
    vz ^= vz >> 16;
    vx += vy * vz;
    // The top 128 values of vx round up to 2^32 as a float, so the result can be exactly 1.
    return static_cast<float>(vx) / 4294967296.0f;
}

float Field::noise(float px, float py, std::uint32_t s) {
    const float fx = std::floor(px), fy = std::floor(py);
    const std::int32_t ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    const float wx = smooth(px - fx), wy = smooth(py - fy);
    const float a = hash(ix, iy, s), b = hash(ix + 1, iy, s);
    const float c = hash(ix, iy + 1, s), d = hash(ix + 1, iy + 1, s);
    return mix(mix(a, b, wx), mix(c, d, wx), wy);
}

float Field::value(float px, float py, float cellsX, float cellsY, std::uint32_t s) {
    const float d = std::min(std::min(px, py), std::min(cellsX - px, cellsY - py));
    // In an 8 by 8 patch the fade ends 2 cells in: at d = 1, e is 0.5 and the edge factor 0.75.
    // Outside the patch d is negative and the factor stays 0.5.
    const float e = std::clamp(2.0f * d / std::max(1.0f, 0.5f * std::min(cellsX, cellsY)), 0.0f, 1.0f);
    const float edge = 0.5f + 0.5f * smooth(e);
    return edge * (0.7f * noise(px / 5.0f, py / 5.0f, s) + 0.3f * noise(px / 1.8f, py / 1.8f, s + 17u));
}

bool Field::filled(std::int32_t x, std::int32_t y, float cellsX, float cellsY, std::uint32_t seed,
                   float density) {
    const float px = (static_cast<float>(x) + 0.5f) / 3.0f;
    const float py = (static_cast<float>(y) + 0.5f) / 3.0f;
    const float f = value(px, py, cellsX, cellsY, seed);
    const float r = hash(x, y, seed + 5u);
    if (f > 1.0f - density) return r > 0.012f;
    return r > 0.99f && f > 1.0f - density - 0.15f;
}

bool Field::misplaced(std::int32_t x, std::int32_t y, std::uint32_t seed, float share) {
    // Rounding down keeps blocks the same size across zero: cells 0 to 5 give block 0, cells -6 to
    // -1 give block -1.
    const std::int32_t bx = floorToInt(static_cast<float>(x) / 3.0f * 0.5f);
    const std::int32_t by = floorToInt(static_cast<float>(y) / 3.0f * 0.5f);
    return share > hash(bx, by, seed + 9u);
}

}  // namespace orvane::CCTV
