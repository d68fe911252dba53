#include "app/recording/coverage_renderer.h"

#include <cmath>

#include "app/effects/effect_engine.h"

namespace orvane {

namespace {

// Shapes travel as two vec4s each: (x, y, width, height) and (radius, opacity, -, -), with
// the count in u.p.x. Each pixel folds the shapes in order, c + (1 - c) × below, and writes
// once, so the result is the blend of every layer.
constexpr const char* kCoverage = R"(
layout(r8, binding = 0) writeonly uniform image2D mask;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(mask);
    if (outside(gid, size)) return;
    // Rows are stored top down; shapes lie bottom up.
    vec2 p = vec2(float(gid.x) + 0.5, float(size.y - gid.y) - 0.5);
    int count = int(u.p.x + 0.5);
    float v = 0.0;
    for (int i = 0; i < count; ++i) {
        vec4 rect = list[2 * i];
        vec4 more = list[2 * i + 1];
        vec2 halfSize = rect.zw * 0.5;
        vec2 local = p - (rect.xy + halfSize);
        float radius = more.x;
        vec2 q = abs(local) - halfSize + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        float c = clamp(0.5 - d, 0.0, 1.0) * more.y;
        v = c + (1.0 - c) * v;
    }
    imageStore(mask, gid, vec4(v, 0.0, 0.0, 1.0));
}
)";

}  // namespace

CoverageRenderer::CoverageRenderer(EffectEngine& engine) : engine_(engine) {
    added_ = engine_.addKernel(kKernel, kCoverage);
}

CoverageRenderer::~CoverageRenderer() {
    // Textures go only where the context is current; elsewhere they go with the context.
    if (engine_.makeCurrent()) textures_.release();
}

const Texture* CoverageRenderer::draw(const std::vector<Shape>& shapes, int width, int height) {
    if (!added_ || width < 1 || height < 1 || !engine_.makeCurrent()) return nullptr;
    textures_.follow(width, height);
    const Texture& mask = textures_.get("coverage", engine_, width, height, TextureFormat::r8);
    if (!mask || mask.width() != width || mask.height() != height) return nullptr;
    std::vector<Vec4> list;
    list.reserve(shapes.size() * 2);
    for (const Shape& s : shapes) {
        const Rect r = s.rect.standardized();
        list.push_back({static_cast<float>(r.minX()), static_cast<float>(r.minY()),
                        static_cast<float>(r.width()), static_cast<float>(r.height())});
        list.push_back({static_cast<float>(s.radius), s.alpha, 0, 0});
    }
    EffectUniforms u;
    u.p = {static_cast<float>(shapes.size()), 0, 0, 0};
    if (!engine_.dispatch(kKernel, {&mask}, u, list, width, height)) return nullptr;
    return &mask;
}

}  // namespace orvane
