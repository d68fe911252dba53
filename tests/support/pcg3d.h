#pragma once

#include <array>
#include <cstdint>

namespace orvane::testing {

// The shaders' pcg3d hash on the CPU, to foresee which picks a kernel makes.
inline std::array<std::uint32_t, 3> pcg3d(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    std::uint32_t v[3] = {x, y, z};
    for (auto& c : v) c = c * 1664525u + 1013904223u;
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    for (auto& c : v) c ^= c >> 16u;
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    return {v[0], v[1], v[2]};
}

}  // namespace orvane::testing
