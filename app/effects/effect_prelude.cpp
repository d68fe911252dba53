/*
 * Holds as one string the GLSL that the kernels are built on. Colour work goes through `toLinear`
 * and back through `toSrgb`, which clamps negatives to 0 before `pow` but leaves values above 1
 * alone. `gradientMap` spreads its input over three spans: 0.5 becomes 1.5, so it returns the
 * midpoint of `c1` and `c2`. `outside` is needed because groups are 16 wide: an output 100 pixels
 * wide takes 7 groups, or 112 threads, and the last 12 must write nothing.
 */
#include "app/effects/effect_prelude.h"

namespace orvane {

namespace {

// Pixel (0, 0) is the top left of every texture: frames are uploaded top row first, so
// `gl_GlobalInvocationID.xy` and texture coordinates both grow right and down.
constexpr std::string_view kPrelude = R"(#version 430
layout(local_size_x = 16, local_size_y = 16) in;

layout(std140, binding = 0) uniform Uniforms {
    vec4 p, q, r, s, c0, c1, c2, c3;
    vec4 t;  // x: seconds, y: frame index
} u;

layout(std430, binding = 1) readonly buffer List { vec4 list[]; };

float toLinear1(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
vec3 toLinear(vec3 c) { return vec3(toLinear1(c.r), toLinear1(c.g), toLinear1(c.b)); }
float toSrgb1(float c) {
    c = max(c, 0.0);
    return c < 0.0031308 ? c * 12.92 : 1.055 * pow(c, 0.41666) - 0.055;
}
vec3 toSrgb(vec3 c) { return vec3(toSrgb1(c.r), toSrgb1(c.g), toSrgb1(c.b)); }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

uvec3 pcg3d(uvec3 v) {
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}
// A stable value in [0, 1] per position and salt.
float rand(uvec2 p, uint salt) { return float(pcg3d(uvec3(p, salt)).x) / 4294967295.0; }

vec3 gradientMap(float x) {
    x = clamp(x, 0.0, 1.0) * 3.0;
    if (x < 1.0) return mix(u.c0.rgb, u.c1.rgb, x);
    if (x < 2.0) return mix(u.c1.rgb, u.c2.rgb, x - 1.0);
    return mix(u.c2.rgb, u.c3.rgb, x - 2.0);
}

// Whole work groups are dispatched; threads past the output do nothing.
bool outside(ivec2 gid, ivec2 size) { return gid.x >= size.x || gid.y >= size.y; }

// The exposure gain of `autoLevel` applied in linear light.
vec3 levelled(vec3 srgb, float gain) { return toSrgb(toLinear(srgb) * gain); }
)";

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run. `#version` has to stay
// first, so kernel text goes after it.
std::string_view effectPrelude() { return kPrelude; }

}  // namespace orvane
