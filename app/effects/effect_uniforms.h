#pragma once

#include <array>

namespace orvane {

using Vec4 = std::array<float, 4>;

// Four colour stops of a gradient, as a kernel reads them from `u.c0` … `u.c3`.
struct ColourStops {
    Vec4 c0, c1, c2, c3;
};

// The uniform block of every kernel: nine vec4s, 144 bytes, laid out as std140 at binding 0
// (the shader side is `u.p` … `u.t`). `p`…`s` carry parameters, `c0`…`c3` colours, `t.x` the
// seconds and `t.y` the frame index where an effect fills them.
struct EffectUniforms {
    Vec4 p{};
    Vec4 q{};
    Vec4 r{};
    Vec4 s{};
    Vec4 c0{};
    Vec4 c1{};
    Vec4 c2{};
    Vec4 c3{1, 1, 1, 1};
    Vec4 t{};

    void setColours(const ColourStops& stops) {
        c0 = stops.c0;
        c1 = stops.c1;
        c2 = stops.c2;
        c3 = stops.c3;
    }

    bool operator==(const EffectUniforms&) const = default;
};

static_assert(sizeof(EffectUniforms) == 144, "the uniform block is nine packed vec4s");

// Settings hold doubles; the uniform block holds floats.
inline float uniformFloat(double v) { return static_cast<float>(v); }

}  // namespace orvane
