/*
 * Turns a captured frame over a plain coloured backdrop into premultiplied pixels with alpha. The
 * method key checks sizes, tries the GPU route and falls back to a processor loop; both build a
 * coverage mask from the window rectangles and then apply the same arithmetic per pixel. That
 * arithmetic exists twice, in the GLSL kernel and in unmix, so a threshold changed in one must
 * change in the other, or the result depends on the route taken. Sampling the light, in measure,
 * is static and touches no keyer state, so it can run before a keyer exists.
 */
#include "app/recording/mask_key.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/effects/effect_engine.h"
#include "app/recording/coverage_renderer.h"
#include "platform/gpu/gl.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

namespace {

// The kernel source declares neither u, outside nor a work group size, so it relies on addKernel
// to supply them. The same name must reach dispatch.
constexpr const char* kUnmixKernel = "recording.unmix";

// u.p: the light and its squared length; u.q.x: the top rows to clear. Rows are top down.
constexpr const char* kUnmix = R"(
layout(binding = 0) uniform sampler2D captured;
layout(binding = 1) uniform sampler2D mask;
layout(rgba8, binding = 2) writeonly uniform image2D keyed;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(keyed))) return;
    if (gid.y < int(u.q.x + 0.5)) {
        imageStore(keyed, gid, vec4(0.0));
        return;
    }
    vec3 c = texelFetch(captured, gid, 0).rgb;
    float a = texelFetch(mask, gid, 0).r;
    vec3 b = u.p.xyz;
    float bb = u.p.w;
    if (a > 0.004) {
        vec3 p = c - (1.0 - a) * b;
        imageStore(keyed, gid, vec4(clamp(p, vec3(0.0), vec3(a)), a));
        return;
    }
    float t = bb > 0.0001 ? clamp(dot(c, b) / bb, 0.0, 1.0) : 1.0;
    float r = length(c - t * b);
    float s = 1.0 - smoothstep(0.04, 0.12, r);
    imageStore(keyed, gid, vec4(c * (1.0 - s), 1.0 - s * t));
}
)";

// Shadows reach about this far (points) around a window; the light is sampled beyond.
constexpr double kShadowMargin = 48;

// One scale, taken from the widths, serves both axes, so the output must keep the region's
// proportions. 3840 pixels over 1920 points give 2; a region without width gives 1 instead of a
// division by zero.
double pointScale(const MaskKey::Geometry& g) {
    const double w = g.region.standardized().width();
    return w > 0 ? g.width / w : 1.0;
}

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The cast truncates, so the added 0.5 rounds to nearest: 0.5 becomes 128.
std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

bool sameSize(const PixelBuffer& b, const MaskKey::Geometry& g) {
    return b.width() == g.width && b.height() == g.height;
}

}  // namespace

MaskKey::MaskKey(Light light, Geometry geometry, EffectEngine* engine)
    : light_(light), geometry_(geometry), engine_(engine) {
    // This is the one place that sets up the GPU route. If the context cannot be made current
    // here, kernel_ stays false and this keyer uses the processor for its whole life.
    if (engine_ && engine_->makeCurrent()) {
        kernel_ = engine_->addKernel(kUnmixKernel, kUnmix);
        renderer_ = std::make_unique<CoverageRenderer>(*engine_);
    }
}

MaskKey::~MaskKey() {
    // Textures are released with their context current. The renderer is destroyed after this body,
    // so it too goes while that context is current.
    if (engine_ && engine_->makeCurrent()) textures_.release();
}

Rect MaskKey::pixelRect(const WindowMap::Entry& entry, const Geometry& g) {
    const double s = pointScale(g);
    const Rect f = entry.frame.standardized();
    const Rect screen = g.screen.standardized();
    const Rect region = g.region.standardized();
    // Window frames count up from the bottom, the region down from the top, so the region's bottom
    // edge lies at screen height minus region.maxY(). With a screen 1000 points high at origin 0,
    // a region ending at 600 and a window bottom at 450, the window starts 450 - 400 = 50 points
    // up, or 100 pixels at scale 2.
    return Rect(s * (f.minX() - screen.minX() - region.minX()),
                s * (f.minY() - screen.minY() - (screen.height() - region.maxY())), s * f.width(),
                s * f.height());
}

double MaskKey::pixelRadius(const WindowMap::Entry& entry, const Geometry& g) {
    const Rect r = pixelRect(entry, g);
    return std::min(std::min(r.width() / 2, pointScale(g) * entry.radius), r.height() / 2);
}

std::array<float, 4> MaskKey::unmix(const std::array<float, 3>& c, float a, const Light& b) {
    // A captured pixel is window colour times a plus light times (1 - a), so subtracting the
    // light's part leaves premultiplied colour. With a = 0.5, light 1 and captured 0.7, the result
    // is 0.2. Clamping to a keeps colour from exceeding alpha. A mask byte of 1 (0.0039) still
    // counts as outside; 2 counts as inside.
    if (a > 0.004f) {
        std::array<float, 4> out{};
        for (int i = 0; i < 3; ++i) out[i] = std::clamp(c[i] - (1 - a) * b[i], 0.0f, a);
        out[3] = a;
        return out;
    }
    const float bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    const float cb = c[0] * b[0] + c[1] * b[1] + c[2] * b[2];
    // Here t is how much of the light remains and r how far the colour lies from any shade of it.
    // Grey 0.7 over white light gives t = 0.7, r = 0 and so black with alpha 0.3. From r = 0.12 up
    // the pixel stays opaque and unchanged. A nearly black light has no usable shades, so t is 1
    // and only closeness to it counts.
    const float t = bb > 0.0001f ? std::clamp(cb / bb, 0.0f, 1.0f) : 1.0f;
    const float d0 = c[0] - t * b[0], d1 = c[1] - t * b[1], d2 = c[2] - t * b[2];
    const float r = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    const float s = 1 - smoothstep(0.04f, 0.12f, r);
    return {c[0] * (1 - s), c[1] * (1 - s), c[2] * (1 - s), 1 - s * t};
}

std::vector<std::uint8_t> MaskKey::draw(const std::vector<WindowMap::Entry>& windows) const {
    const int W = geometry_.width;
    const int H = geometry_.height;
    if (W < 1 || H < 1) return {};
    QImage canvas(W, H, QImage::Format_ARGB32_Premultiplied);
    // Opaque black means zero coverage. White painted over it accumulates, so two overlapping
    // windows of alpha 0.5 give about 0.75, and any colour channel can be read as the coverage.
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const Rect frame(0, 0, W, H);
        for (const WindowMap::Entry& e : windows) {
            const Rect r = pixelRect(e, geometry_);
            if (!r.intersects(frame)) continue;
            const double radius = pixelRadius(e, geometry_);
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            // Bottom-up pixels to the image's top-down rows.
            path.addRoundedRect(QRectF(r.minX(), H - r.maxY(), r.width(), r.height()), radius, radius);
            painter.fillPath(path, QColor::fromRgbF(1, 1, 1, std::clamp(e.alpha, 0.0f, 1.0f)));
        }
    }
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < W; ++x)
            mask[static_cast<std::size_t>(y) * W + x] = static_cast<std::uint8_t>(qRed(row[x]));
    }
    return mask;
}

MaskKey::Light MaskKey::measure(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows,
                                const Geometry& geometry, Light drawn, int skipTops) {
    const int W = frame.width();
    const int H = frame.height();
    const double grow = kShadowMargin * pointScale(geometry);
    std::vector<Rect> keepOut;
    // Negative insets grow each rectangle. These come from the geometry while the grid comes from
    // the frame, so both must have the same pixel size to line up.
    for (const WindowMap::Entry& e : windows) keepOut.push_back(pixelRect(e, geometry).insetBy(-grow, -grow));
    std::array<std::vector<float>, 3> samples;
    // The grid keeps two pixels off each edge: for a width of 1920, x runs from 2 to 1917.
    for (int i = 0; i <= 12; ++i) {
        for (int j = 0; j <= 12; ++j) {
            // Tiny frames would put the grid outside the pixels.
            const int x = std::clamp(std::min(i * (W - 5) / 12 + 2, W - 3), 0, W - 1);
            const int y = std::clamp(std::min(j * (H - 5) / 12 + 2, H - 3), 0, H - 1);
            if (y < skipTops) continue;
            // Rows count down but the rectangles count up, hence the flip.
            const Point p{static_cast<double>(x), static_cast<double>(H - 1 - y)};
            if (std::any_of(keepOut.begin(), keepOut.end(), [&](const Rect& r) { return r.contains(p); }))
                continue;
            const std::uint8_t* px = frame.row(y) + 4 * x;
            samples[0].push_back(px[2] / 255.0f);
            samples[1].push_back(px[1] / 255.0f);
            samples[2].push_back(px[0] / 255.0f);
        }
    }
    if (samples[0].size() < 3) return drawn;
    Light light{};
    for (int c = 0; c < 3; ++c) {
        std::vector<float>& v = samples[c];
        std::sort(v.begin(), v.end());
        // Each channel takes its own median, the upper middle value for an even count, so the
        // three may come from different samples. A few stray colours do not shift it as they would
        // a mean.
        light[c] = v[v.size() / 2];
    }
    return light;
}

bool MaskKey::key(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows, PixelBuffer& out,
                  int clearTop) {
    if (!sameSize(frame, geometry_) || !sameSize(out, geometry_)) return false;
    clearTop = std::clamp(clearTop, 0, geometry_.height);
    // The GPU route may fail after writing to out; the processor route then rewrites every pixel.
    keyedOnGpu_ = keyOnGpu(frame, windows, out, clearTop);
    if (!keyedOnGpu_) keyOnCpu(frame, windows, out, clearTop);
    return true;
}

bool MaskKey::keyOnGpu(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows,
                       PixelBuffer& out, int clearTop) {
    if (!engine_ || !kernel_ || !engine_->makeCurrent()) return false;
    const int W = geometry_.width;
    const int H = geometry_.height;
    textures_.follow(W, H);

    // The kernel reads the mask at the same coordinates as the captured frame, so row 0 must be
    // the top row whichever way the mask was drawn.
    const Texture* mask = nullptr;
    if (renderer_) {
        std::vector<CoverageRenderer::Shape> shapes;
        const Rect bounds(0, 0, W, H);
        for (const WindowMap::Entry& e : windows) {
            const Rect r = pixelRect(e, geometry_);
            if (r.intersects(bounds) && e.alpha > 0)
                shapes.push_back({r, pixelRadius(e, geometry_), e.alpha});
        }
        mask = renderer_->draw(shapes, W, H);
    }
    if (!mask) {
        const std::vector<std::uint8_t> drawn = draw(windows);
        Texture& t = textures_.get("mask", *engine_, W, H, TextureFormat::r8);
        if (!uploadChannel(t, TextureFormat::r8, W, H, drawn.data(), 0, GL_UNSIGNED_BYTE)) return false;
        mask = &t;
    }

    Texture& captured = textures_.get("captured", *engine_, W, H, TextureFormat::rgba8);
    Texture& keyed = textures_.get("keyed", *engine_, W, H, TextureFormat::rgba8);
    if (!captured || !keyed) return false;
    // With an unpack buffer bound, GL would take the data pointer as an offset into it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length is counted in pixels, which lets rows carry padding. It is context state, so it
    // goes back to 0 after use or later uploads would inherit it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(frame.bytesPerRow() / 4));
    glBindTexture(GL_TEXTURE_2D, captured.name());
    // BGRA bytes: GL swaps them into the texture's RGBA.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    const float bb = light_[0] * light_[0] + light_[1] * light_[1] + light_[2] * light_[2];
    EffectUniforms u;
    u.p = {light_[0], light_[1], light_[2], bb};
    u.q = {static_cast<float>(clearTop), 0, 0, 0};
    // The textures are listed in the order of the kernel's bindings 0, 1 and 2.
    if (!engine_->dispatch(kUnmixKernel, {&captured, mask, &keyed}, u, {}, W, H)) return false;

    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(out.bytesPerRow() / 4));
    glBindTexture(GL_TEXTURE_2D, keyed.name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
}

void MaskKey::keyOnCpu(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows,
                       PixelBuffer& out, int clearTop) const {
    const int W = geometry_.width;
    const int H = geometry_.height;
    const std::vector<std::uint8_t> mask = draw(windows);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* in = frame.row(y);
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < W; ++x, in += 4, o += 4) {
            if (y < clearTop) {
                std::fill(o, o + 4, 0);
                continue;
            }
            // Bytes are stored blue first, so the indices are swapped on the way in and again on
            // the way out.
            const std::array<float, 3> c{in[2] / 255.0f, in[1] / 255.0f, in[0] / 255.0f};
            const float a = mask[static_cast<std::size_t>(y) * W + x] / 255.0f;
            const std::array<float, 4> k = unmix(c, a, light_);
            o[0] = toByte(k[2]);
            o[1] = toByte(k[1]);
            o[2] = toByte(k[0]);
            o[3] = toByte(k[3]);
        }
    }
}

}  // namespace orvane
