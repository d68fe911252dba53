/*
 * Holds the GLSL of the collage effect as strings. kNoiseBake fills a noise texture, kTrail keeps
 * a fading trace of the person, and kGrid multiplies trace and noise into one signed size per
 * cell. kSelect decides which cells show a square and ages them, kShownCells lists those cells for
 * the tile shaders, and kCompose joins the drawn squares with the camera image. kTrail and kSelect
 * carry state: each reads `before` and writes `after`, so one frame's `after` has to come back as
 * the next one's `before`. A size keeps its sign up to the vertices, where a negative side turns
 * the square over.
 */
#pragma once

namespace orvane::collage_kernels {

// Shared by the compute kernels: the layered simplex noise and the person after the depth cut.
inline constexpr const char* kShader = R"(
vec4 collagePermute(vec4 x) { return mod(((x * 34.0) + 1.0) * x, 289.0); }
vec4 collageInverseRoot(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

// Three-dimensional simplex noise: gradients on a 7 × 7 lattice, radius 0.6, scale 42.
float collageSimplex(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;
    i = mod(i, 289.0);
    vec4 p = collagePermute(collagePermute(collagePermute(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y +
                                           vec4(0.0, i1.y, i2.y, 1.0)) + i.x + vec4(0.0, i1.x, i2.x, 1.0));
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);
    vec4 norm = collageInverseRoot(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Layers of simplex noise; not normalised, so it can leave 0…1 (a negative scale turns a
// square over). `uv` has its origin at the bottom left. Layer k lies at depth depths[k / 4][k % 4]
// (worked out on the processor, where the flowing time is kept in double).
float collageNoise(vec2 uv, float aspect, vec4 depths[4], vec4 n, float c) {
    vec2 p = vec2(uv.x * aspect, uv.y) / max(n.x, 0.001) + vec2(17.31 * c, 5.77 * c);
    int layers = 1 + int(floor(n.y + 0.5));
    float amplitude = 1.0;
    float frequency = 1.0;
    float sum = 0.0;
    for (int k = 0; k < layers && k < 16; ++k) {
        vec3 at = vec3(p * frequency + vec2(3.1, 7.3) * float(k), depths[k / 4][k % 4]);
        sum += amplitude * collageSimplex(at);
        amplitude *= n.w;
        frequency *= n.z;
    }
    return sum * 0.5 + 0.5;
}

// The normalised depth (0 far … 1 near) of the nearest point around uv, with a depth cut
// d = (ready, near, far, cut); the nearest keeps the outline the depth map blurs. 1 without a
// cut. A loop, not a branch, so that a software rasteriser skips it when the cut is off.
float collageNearest(sampler2D depth, vec2 uv, vec4 d) {
    int taps = d.x > 0.5 ? 9 : 0;
    float nearest = -1e30;
    for (int k = 0; k < taps; ++k) {
        float a = float(k - 1) * 0.78539816;
        vec2 at = k == 0 ? uv : uv + vec2(cos(a), sin(a)) * 0.012;
        nearest = max(nearest, texture(depth, at).r);
    }
    return taps == 0 ? 1.0 : (nearest - d.z) / max(d.y - d.z, 0.0001);
}

// The person mask value `raw` after the depth cut raised by `raise`.
float collageCut(float raw, float nearest, vec4 d, float raise) {
    if (d.x <= 0.5) return raw;
    float cut = d.w + raise;
    return raw * smoothstep(cut - 0.04, cut + 0.04, nearest);
}
)";

// Both channels hold the same layered noise over the same depths; the last argument, 0 or 1, moves
// the plane by (17.31, 5.77), which makes them two different fields. kTrail uses the pair as a
// shift, kGrid the first channel as a size factor. Image rows run top down while collageNoise
// counts from the bottom, hence 1 - uv.y. The depths travel as four vectors: layer 6 reads
// depths[1][2], that is u.c1.z. u.q.y is the number of extra layers, so 3 gives four, and with
// u.q.w at 0.5 they weigh 1, 0.5, 0.25 and 0.125.
inline constexpr const char* kNoiseBake = R"(
layout(rg16f, binding = 0) writeonly uniform image2D noise;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(noise);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    vec2 at = vec2(uv.x, 1.0 - uv.y);
    vec4 depths[4] = vec4[4](u.c0, u.c1, u.c2, u.c3);
    imageStore(noise, gid, vec4(collageNoise(at, u.r.x, depths, u.q, 0.0),
                                collageNoise(at, u.r.x, depths, u.q, 1.0), 0.0, 0.0));
}
)";

// The trail and compose kernels come in variants: each is compiled after a line that sets
// kDepth (a depth cut may be on), kMotion (only motion sheds a trail) and, for compose, kViews
// (the trail and mask views) and kSameSize (the source has the output's size). A software
// rasteriser runs both sides of every branch, so what a variant leaves out costs nothing.
inline constexpr const char* kTrail = R"(
layout(binding = 0) uniform sampler2D before;
layout(rgba32f, binding = 1) writeonly uniform image2D after;
layout(binding = 2) uniform sampler2D person;
layout(binding = 3) uniform sampler2D depth;
layout(binding = 4) uniform sampler2D noise;
layout(binding = 5) uniform sampler2D noiseMean;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(after);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    // Less the frame's average, so a slow noise does not drift the whole trail one way.
    vec2 shift = texelFetch(noise, gid, 0).rg - texelFetch(noiseMean, ivec2(0), 0).rg;
    vec2 from = uv + vec2(shift.x, -shift.y) * u.p.y;
    float last = texture(before, from).r;
    bool ready = u.p.w > 0.5;
    float raw = texture(person, uv).r;
    vec4 cut = kDepth ? u.c1 : vec4(0.0);
    float nearest = kDepth ? collageNearest(depth, uv, cut) : 1.0;
    float mask = ready && collageCut(raw, nearest, cut, 0.0) >= u.p.z ? 1.0 : 0.0;
    float present = texelFetch(before, gid, 0).b;
    float presence = present + (mask - present) * 0.054;
    float trail;
    if (kMotion) {
        bool near = mask > 0.5;
        for (int k = 0; k < 8 && ready && !near; ++k) {
            float a = float(k) * 0.78539816;
            vec2 o = vec2(cos(a) / max(u.r.x, 0.0001), sin(a)) * 0.02;
            near = texture(person, uv + o).r > u.p.z;
        }
        float ceiling = 1.0 / max(1.0 - u.p.x, 0.001);
        // A still person sheds nothing; a place just left gets at once what a long stay builds.
        trail = near ? 0.0 : max(u.p.x * last, present > 0.6 ? present * ceiling : 0.0);
    } else {
        float seed = ready && collageCut(raw, nearest, cut, 0.1) >= u.p.z ? 1.0 : 0.0;
        trail = seed + u.p.x * last;
    }
    imageStore(after, gid, vec4(trail, trail * (1.0 - mask), presence, 0.0));
}
)";

// Reads the trail's second channel, which kTrail zeroes under the person mask, so cells well
// inside the person get size 0. The noise can be negative, and then the size is too: r keeps the
// sign, and kSelect compares by abs() and takes the turn from it. g is the trail value before the
// noise. With u.s.x at 2 the ceiling turns 0.1 into about 0.098 and 2 into about 1.26, and nothing
// passes 2; 0 switches it off. Uniform slots change meaning between kernels: u.s.x is a hold time
// in kSelect.
inline constexpr const char* kGrid = R"(
layout(binding = 0) uniform sampler2D trail;
layout(rgba32f, binding = 1) writeonly uniform image2D grid;
layout(binding = 2) uniform sampler2D noise;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(grid);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    float value = texture(trail, uv).g;
    float scale = value * texture(noise, uv).r;
    // A soft ceiling: large squares approach it, small ones stay as they are.
    if (u.s.x > 0.0) scale = sign(scale) * u.s.x * (1.0 - exp(-abs(scale) / u.s.x));
    imageStore(grid, gid, vec4(scale, value, 0.0, 0.0));
}
)";

// Each cell keeps (shown side, hold left, turn, peak side) from frame to frame. Sides from 0.35 up
// to dust are specks, let through by a draw against u.q.x; with u.p.z set, larger ones must beat
// their neighbours, and the higher cell index settles a tie, so two equals do not knock each other
// out. A new picture needs 1.25 × dust but is kept from dust on: with dust 8 it starts at 10 and
// holds at 8, which stops flicker at the limit. With peak 40 and u.q.z 0.5, a 0.1 s step grows it
// by 8. Its turn is set at birth, so noise changing sign does not flip it.
inline constexpr const char* kSelect = R"(
layout(binding = 0) uniform sampler2D grid;
layout(rgba32f, binding = 1) writeonly uniform image2D chosen;
layout(binding = 2) uniform sampler2D before;
layout(rgba32f, binding = 3) writeonly uniform image2D after;

vec4 grow(vec4 c, float elapsed) {
    c.x = u.q.z > 0.0 ? min(c.w, c.x + c.w * elapsed / u.q.z) : c.w;
    return c;
}

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(after);
    if (outside(gid, size)) return;
    float scale = texelFetch(grid, gid, 0).r;
    float side = abs(scale) * u.p.y;
    float dust = u.p.w;
    bool wins = side >= 0.35;
    if (wins && side < dust) {
        wins = rand(uvec2(gid), 4241u) < u.q.x;
    } else if (wins && u.p.z > 0.0) {
        // Each peak of the trail shows one picture; a picture on show keeps others off.
        int reach = int(u.s.y);
        int self = gid.y * size.x + gid.x;
        for (int dy = -reach; dy <= reach && wins; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                ivec2 o = gid + ivec2(dx, dy);
                if ((dx == 0 && dy == 0) || o.x < 0 || o.y < 0 || o.x >= size.x || o.y >= size.y) continue;
                float other = max(abs(texelFetch(grid, o, 0).r) * u.p.y, texelFetch(before, o, 0).x);
                bool larger = other > side || (other == side && o.y * size.x + o.x > self);
                if (larger && length(vec2(dx, dy)) * u.p.x < u.p.z * other * 0.5) {
                    wins = false;
                    break;
                }
            }
        }
    }

    // One step of the cell's life: shown, hold, turn, peak.
    vec4 c = texelFetch(before, gid, 0);
    if (c.z == 0.0) c.z = 1.0;
    float elapsed = u.q.y;
    float turn = scale < 0.0 ? -1.0 : 1.0;
    bool picture = wins && side >= 1.25 * dust;
    bool speck = wins && side >= 0.35 && side < dust;
    if (!(c.x > 0.0)) {
        if (picture) c = grow(vec4(0.0, u.s.x, turn, side), elapsed);
        else if (speck) c = vec4(side, u.s.z, turn, side);
        else c = vec4(0.0, 0.0, c.z, 0.0);
    } else if (c.w < dust) {
        if (picture) c = grow(vec4(0.0, u.s.x, turn, side), elapsed);
        else if (speck) c = vec4(side, u.s.z, c.z, side);
        else if (c.y - elapsed > 0.0) c.y -= elapsed;
        else c = vec4(0.0, 0.0, c.z, 0.0);
    } else if (wins && side >= dust) {
        c.w = max(c.w, side);
        c.y = u.s.x;
        c = grow(c, elapsed);
    } else {
        c.y = max(c.y - elapsed, 0.0);
        if (c.y > 0.0) {
            c = grow(c, elapsed);
        } else {
            c.x = u.q.w > 0.0 ? c.x - c.w * elapsed / u.q.w : 0.0;
            if (c.x < max(dust, 0.35)) c = vec4(0.0, 0.0, c.z, 0.0);
        }
    }
    imageStore(after, gid, c);
    bool drawn = c.x >= 0.35;
    imageStore(chosen, gid, drawn ? vec4(c.z * c.x / u.p.y, c.w / u.p.y, 0.0, 0.0) : vec4(0.0));
}
)";

// `shown` gives the person a soft edge: 0 up to a mask of 0.35, 0.5 at 0.5, 1 from 0.65. The
// squares are premultiplied, so they are added whole to a background scaled by 1 - alpha;
// multiplying by alpha again would darken their edges. View 4 shows the mask over a dimmed camera
// image, red where the depth cut took something away; 1 is the trail, 2 and 3 the squares alone.
// With u.p.w set the camera background is left out and alpha is kept. u.p.y puts the person before
// the squares. Until the mask is ready it counts as 0, so no person is cut out.
inline constexpr const char* kCompose = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D tiles;
layout(binding = 2) uniform sampler2D trail;
layout(binding = 3) uniform sampler2D person;
layout(rgba8, binding = 4) writeonly uniform image2D destination;
layout(binding = 5) uniform sampler2D depth;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    // At the output's size a texel is what a filtered read at its centre gives.
    vec3 camera = kSameSize ? texelFetch(source, gid, 0).rgb : texture(source, uv).rgb;
    vec4 squares = texelFetch(tiles, gid, 0);
    int view = int(u.p.x + 0.5);
    bool ready = u.p.z > 0.5;
    vec4 depthCut = kDepth ? u.c1 : vec4(0.0);
    float m = ready ? texture(person, uv).r : 0.0;
    float body = ready ? collageCut(m, kDepth ? collageNearest(depth, uv, depthCut) : 1.0, depthCut, 0.0) : 0.0;
    float shown = smoothstep(0.35, 0.65, body);
    vec4 out_;
    if (kViews && view == 4) {
        out_ = vec4(clamp(camera * 0.35 + vec3(body) + vec3(max(m - body, 0.0), 0.0, 0.0), 0.0, 1.0), 1.0);
    } else if (kViews && view == 1) {
        out_ = vec4(vec3(clamp(texture(trail, uv).g, 0.0, 1.0)), 1.0);
    } else if (view == 2 || view == 3) {
        out_ = vec4(squares.rgb, 1.0);
    } else if (u.p.w > 0.5) {
        vec4 cut = vec4(camera * shown, shown);
        out_ = u.p.y > 0.5 ? cut + squares * (1.0 - shown) : squares + cut * (1.0 - squares.a);
    } else {
        vec3 colour = camera * (1.0 - squares.a) + squares.rgb;
        if (u.p.y > 0.5 && ready) colour = mix(colour, camera, shown);
        out_ = vec4(colour, 1.0);
    }
    imageStore(destination, gid, clamp(out_, 0.0, 1.0));
}
)";

// The cells that show a square, in drawing order (bottom row first), and the indirect draw of
// six vertices for each: one workgroup scans the grid in 256 runs of consecutive cells and writes
// each run's shown cells after those of the runs before it, so the order stays that of the
// cells. Uniforms: grid (C, R), least (the smallest |chosen.r| that shows).
inline constexpr const char* kShownCells = R"(#version 430
layout(local_size_x = 256) in;
layout(binding = 16) uniform sampler2D chosen;
layout(std430, binding = 2) writeonly buffer Shown { uint shown[]; };
layout(std430, binding = 3) writeonly buffer Command { uint vertices; uint instances; uint first; uint base; } command;
uniform ivec2 grid;
uniform float least;
shared uint sums[256];

bool shows(uint i) {
    int C = grid.x;
    int R = grid.y;
    return abs(texelFetch(chosen, ivec2(int(i) % C, R - 1 - int(i) / C), 0).r) >= least;
}

void main() {
    uint n = uint(grid.x * grid.y);
    uint t = gl_LocalInvocationID.x;
    uint run = (n + 255u) / 256u;
    uint begin = min(t * run, n);
    uint end = min(begin + run, n);
    uint mine = 0u;
    for (uint i = begin; i < end; ++i)
        if (shows(i)) ++mine;
    sums[t] = mine;
    barrier();
    for (uint o = 1u; o < 256u; o <<= 1u) {
        uint v = t >= o ? sums[t - o] : 0u;
        barrier();
        sums[t] += v;
        barrier();
    }
    uint at = sums[t] - mine;
    for (uint i = begin; i < end; ++i)
        if (shows(i)) shown[at++] = i;
    if (t == 255u) {
        command.vertices = 6u * sums[255];
        command.instances = 1u;
        command.first = 0u;
        command.base = 0u;
    }
}
)";

// The squares: two triangles per shown cell, all in one draw (a software renderer runs every
// instance as a batch of its own), drawn with depth and "over". A software rasteriser runs
// every case of a branch, so each draw samples one texture: the
// draw for slot r.z (r.w: 0 stills, 1 frames) culls the squares of other slots; r.z < 0
// draws every square.
inline constexpr const char* kTileVertex = R"(#version 430
layout(std140, binding = 0) uniform Uniforms {
    vec4 p, q, r, s, c0, c1, c2, c3;
    vec4 t;
} u;
layout(std430, binding = 1) readonly buffer Table { uvec4 table[]; };
layout(std430, binding = 2) readonly buffer Shown { uint shown[]; };
layout(binding = 16) uniform sampler2D chosen;
flat out uvec4 entry;
flat out float phase;
out vec2 uv;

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

void main() {
    int C = int(u.q.x);
    int R = int(u.q.y);
    int index = int(shown[gl_VertexID / 6]);
    int column = index % C;
    int row = R - 1 - index / C;
    vec2 cell = texelFetch(chosen, ivec2(column, row), 0).rg;
    float side = u.p.z * u.p.y * cell.x;
    const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
    int v = corners[gl_VertexID % 6];
    vec2 corner = vec2(float(v & 1), float(v >> 1));
    uv = corner;
    uvec3 key = u.q.w > 0.0 ? uvec3(uint(int(floor(cell.y * u.q.w)) + 65536), 0u, 977u)
                            : uvec3(uvec2(ivec2(column, row) / max(int(u.q.z), 1)), 977u);
    uint image = pcg3d(key).x % uint(max(int(u.p.w), 1));
    entry = u.r.z >= 0.0 ? table[image] : uvec4(0u, 0u, 1u, 0u);
    phase = float(pcg3d(uvec3(uint(column), uint(row), 331u)).x % 4096u) / 4096.0;
    bool other = u.r.z >= 0.0 && min(entry.x >> 1u, 7u) * 2u + (entry.x & 1u) != uint(u.r.z) * 2u + uint(u.r.w);
    if (abs(side) < 0.35 || other) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 size = u.p.xy;
    vec2 centre = (vec2(column, row) + 0.5) / vec2(C, R) * size;
    uvec3 jitter = pcg3d(uvec3(uint(column), uint(row), 613u));
    // Specks move by at least a whole cell.
    float spread = max(cell.y * u.p.z * u.p.y, 2.0 * u.p.y / float(R));
    centre += (vec2(jitter.xy % 1024u) / 1023.0 - 0.5) * spread * max(u.r.y, 0.5);
    vec2 at = centre + (corner - 0.5) * side;
    float depth = u.r.x > 0.5 ? 1.0 / (1.0 + abs(side) * 0.01) : 0.5;
    // Rows are stored top first, so texture row y is window row y.
    gl_Position = vec4(at.x / size.x * 2.0 - 1.0, at.y / size.y * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";

inline constexpr const char* kTileFragment = R"(#version 430
layout(std140, binding = 0) uniform Uniforms {
    vec4 p, q, r, s, c0, c1, c2, c3;
    vec4 t;
} u;
layout(binding = 0) uniform sampler2DArray pictures;
flat in uvec4 entry;
flat in float phase;
in vec2 uv;
out vec4 colour;

void main() {
    if (u.c0.x > 0.5) {
        colour = vec4(1.0);
        return;
    }
    uint n = max(entry.z, 1u);
    // The clock in double: the seconds since its epoch (u.t.x) and the epoch (u.t.z), so that
    // the frames run on in step however long the run.
    double seconds = double(u.t.z) + double(u.t.x);
    double played = floor(seconds * double(entry.w) / 1000.0 + double(phase * float(entry.z)));
    uint frame = (entry.x & 1u) == 0u ? 0u : uint(mod(played, double(n)));
    vec4 c = texture(pictures, vec3(uv, float(entry.y + frame)));
    // Clear margins must not hide, through the depth test, the squares under them.
    if (c.a < 0.02) discard;
    colour = c;
}
)";

}  // namespace orvane::collage_kernels
