#pragma once

#include <string_view>

namespace orvane {

// The GLSL that starts every effect program: version, 16 × 16 work groups, the uniform block
// `u` (binding 0), the list `list[]` (binding 1), and the shared functions (sRGB, luma, the
// PCG hash and `rand`, `gradientMap`, `outside`, `levelled`).
std::string_view effectPrelude();

}  // namespace orvane
