/*
 * Rasterises vector paths onto a small grid of 16-colour cells and turns that grid into a QImage,
 * with colour maths and light functions alongside. Painting methods share two arrays indexed y * w
 * + x: a packed colour, where -1 means empty, and a flag that finish() consults. paint() gets its
 * cells from cells(), asks a light function for a brightness position, and uses that to pick a
 * step of a ramp. Shapes go on first, in back-to-front order because later cells overwrite earlier
 * ones, then finish() runs once, then image() exports. Cell y grows upwards until image() flips
 * it.
 */
#include <QColor>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/desktop/artwork/skin_scene.h"

namespace orvane {

using Vga = SkinScene::Vga;
using Tint = SkinScene::Tint;

// vga() recognises only what is listed here, so a new enumerator has to be added to this table
// too.
const std::array<Vga, 16> SkinScene::allVga = {
    Vga::black, Vga::maroon, Vga::green, Vga::olive,  Vga::navy, Vga::purple,  Vga::teal, Vga::silver,
    Vga::gray,  Vga::red,    Vga::lime,  Vga::yellow, Vga::blue, Vga::fuchsia, Vga::aqua, Vga::white};

// Exact match only: a value that equals no listed enumerator gives nullopt rather than the nearest
// colour.
std::optional<Vga> SkinScene::vga(std::uint32_t raw) {
    for (const Vga v : allVga)
        if (static_cast<std::uint32_t>(v) == raw) return v;
    return std::nullopt;
}

// Bits above the low 24 are ignored. For example 0xFF8000 becomes r 1.0, g about 0.502, b 0.
Tint Tint::of(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

// Moves each channel away from or towards the luma l: k = 0 gives grey, k = 1 leaves an in-range
// tint unchanged, k > 1 strengthens it. Pure red with k = 0.5 has l = 0.299 and becomes about
// (0.65, 0.15, 0.15).
Tint Tint::saturated(double k) const {
    const double l = 0.299 * r + 0.587 * g + 0.114 * b;
    const auto push = [&](double c) { return std::clamp(l + k * (c - l), 0.0, 1.0); };
    return {push(r), push(g), push(b)};
}

// f = 0 gives this tint and f = 1 gives t; f is not clamped, so values outside 0..1 extrapolate.
Tint Tint::mixed(const Tint& t, double f) const {
    return {r + (t.r - r) * f, g + (t.g - g) * f, b + (t.b - b) * f};
}

// Channels may leave 0..1 here; colour() clamps them at the end.
Tint Tint::times(double k) const { return {r * k, g * k, b * k}; }

// Only the three channels are clamped, so the caller must keep alpha within 0..1.
QColor Tint::colour(double alpha) const {
    return QColor::fromRgbF(static_cast<float>(std::clamp(r, 0.0, 1.0)),
                            static_cast<float>(std::clamp(g, 0.0, 1.0)),
                            static_cast<float>(std::clamp(b, 0.0, 1.0)), static_cast<float>(alpha));
}

// Light functions take u from left to right and v from top to bottom, both 0..1, and return 0 for
// the start of a ramp and 1 for its end. This one therefore starts the ramp at the top left.
double SkinScene::Lights::diagonal(double u, double v) { return (u + v) / 2; }
double SkinScene::Lights::vertical(double, double v) { return v; }
double SkinScene::Lights::inverse(double u, double v) { return 1 - (u + v) / 2; }
// The highlight sits a quarter of the way across: u = 0 gives 0.25, u = 0.25 gives 0, u = 1 gives
// 1.
double SkinScene::Lights::cylinder(double u, double) { return u < 0.25 ? 0.25 - u : (u - 0.25) / 0.75; }
// Distance from a highlight at (0.3, 0.3). The far corner (1, 1) would give about 1.1, hence the
// cap at 1.
double SkinScene::Lights::ball(double u, double v) {
    return std::min(std::hypot(u - 0.3, v - 0.3) / 0.9, 1.0);
}
// Squeezes f's 0..1 output into lo..hi, so 0.5 with lo 0.2 and hi 0.6 gives 0.4. The closure owns
// f, so the result can outlive the argument.
SkinScene::Light SkinScene::Lights::range(Light f, double lo, double hi) {
    return [f = std::move(f), lo, hi](double u, double v) { return lo + f(u, v) * (hi - lo); };
}

// Steps run from light to dark. A pair of equal colours is a solid band and a mixed pair is drawn
// as a checkerboard, so paint() relies on this order for shading and takes the bevel colours from
// the two ends.
const SkinScene::Ramp SkinScene::Ramp::grey{{{Vga::white, Vga::white},
                                             {Vga::white, Vga::silver},
                                             {Vga::silver, Vga::silver},
                                             {Vga::silver, Vga::gray},
                                             {Vga::gray, Vga::gray}}};
const SkinScene::Ramp SkinScene::Ramp::green{
    {{Vga::lime, Vga::lime}, {Vga::lime, Vga::green}, {Vga::green, Vga::green}}};
const SkinScene::Ramp SkinScene::Ramp::navy{
    {{Vga::blue, Vga::blue}, {Vga::blue, Vga::navy}, {Vga::navy, Vga::navy}}};
const SkinScene::Ramp SkinScene::Ramp::dark{
    {{Vga::gray, Vga::gray}, {Vga::gray, Vga::black}, {Vga::black, Vga::black}}};
const SkinScene::Ramp SkinScene::Ramp::red{
    {{Vga::red, Vga::red}, {Vga::red, Vga::maroon}, {Vga::maroon, Vga::maroon}}};
const SkinScene::Ramp SkinScene::Ramp::blue{{{Vga::aqua, Vga::aqua},
                                             {Vga::aqua, Vga::blue},
                                             {Vga::blue, Vga::blue},
                                             {Vga::blue, Vga::navy},
                                             {Vga::navy, Vga::navy}}};
const SkinScene::Ramp SkinScene::Ramp::slate{
    {{Vga::silver, Vga::gray}, {Vga::gray, Vga::gray}, {Vga::gray, Vga::black}}};
// No mixed pairs, so this ramp gives hard bands without dithering.
const SkinScene::Ramp SkinScene::Ramp::chrome{
    {{Vga::white, Vga::white}, {Vga::silver, Vga::silver}, {Vga::gray, Vga::gray}, {Vga::black, Vga::black}}};
const SkinScene::Ramp SkinScene::Ramp::yellow{{{Vga::white, Vga::white},
                                               {Vga::yellow, Vga::yellow},
                                               {Vga::yellow, Vga::olive},
                                               {Vga::olive, Vga::olive}}};
// The repeated middle step is deliberate in effect: solid olive covers light values from 0.25 up
// to 0.75.
const SkinScene::Ramp SkinScene::Ramp::olive{{{Vga::yellow, Vga::olive},
                                              {Vga::olive, Vga::olive},
                                              {Vga::olive, Vga::olive},
                                              {Vga::olive, Vga::black}}};
const SkinScene::Ramp SkinScene::Ramp::brown{{{Vga::yellow, Vga::yellow},
                                              {Vga::olive, Vga::olive},
                                              {Vga::olive, Vga::maroon},
                                              {Vga::maroon, Vga::maroon}}};
const SkinScene::Ramp SkinScene::Ramp::purple{
    {{Vga::fuchsia, Vga::fuchsia}, {Vga::fuchsia, Vga::purple}, {Vga::purple, Vga::purple}}};

using PixelCanvas = SkinScene::PixelCanvas;

// Members initialise in declaration order, so w and h must be declared before colour, flags and
// tiny, which read them. Sizes below 1 are raised to 1.
PixelCanvas::PixelCanvas(int width, int height)
    : w(std::max(1, width)),
      h(std::max(1, height)),
      colour(static_cast<std::size_t>(w * h), -1),
      flags(static_cast<std::size_t>(w * h), plain),
      tiny(w < 17) {}

// A cell belongs to the path when its centre lies inside the path and inside every clip, so a
// sliver that misses all centres yields nothing. Results are limited to the canvas.
std::vector<SkinScene::Cell> PixelCanvas::cells(const QPainterPath& path) const {
    std::vector<Cell> out;
    if (path.isEmpty()) return out;
    QPainterPath shape = path;
    // With winding fill, overlapping subpaths of the same direction merge instead of cutting
    // holes. The rule is set on copies, leaving the caller's path and the stored clips untouched.
    shape.setFillRule(Qt::WindingFill);
    std::vector<QPainterPath> clipPaths = clips;
    for (auto& c : clipPaths) c.setFillRule(Qt::WindingFill);
    const QRectF b = shape.boundingRect();
    const int y0 = std::max(0, static_cast<int>(std::floor(b.top())));
    const int y1 = std::min(static_cast<int>(std::ceil(b.bottom())) + 1, h);
    const int x0 = std::max(0, static_cast<int>(std::floor(b.left())));
    const int x1 = std::min(static_cast<int>(std::ceil(b.right())) + 1, w);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            if (!shape.contains(centre)) continue;
            if (std::all_of(clipPaths.begin(), clipPaths.end(),
                            [&](const QPainterPath& c) { return c.contains(centre); }))
                out.push_back({x, y});
        }
    }
    return out;
}

void PixelCanvas::set(int x, int y, Vga c, std::uint8_t flag) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const auto i = static_cast<std::size_t>(y * w + x);
    colour[i] = static_cast<std::int32_t>(c);
    flags[i] = flag;
}

// keepIt marks the cells so that finish() won't smooth them away, which lets a one-cell detail
// survive. It doesn't stop later painting from overwriting them.
void PixelCanvas::fill(const QPainterPath& path, Vga c, bool keepIt) {
    for (const Cell& cell : cells(path)) set(cell.x, cell.y, c, keepIt ? keep : plain);
}

void PixelCanvas::paint(const QPainterPath& path, const Ramp& ramp, const Light& light, bool bevel) {
    const std::vector<Cell> shape = cells(path);
    if (shape.empty() || ramp.steps.empty()) return;
    int minX = shape[0].x, maxX = minX, minY = shape[0].y, maxY = minY;
    for (const Cell& c : shape) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const int spanW = maxX - minX + 1, spanH = maxY - minY + 1;
    const int n = static_cast<int>(ramp.steps.size());
    // Shapes under 6 cells on their shorter side, and everything on a tiny canvas, get one colour,
    // since bands and dither need room.
    const bool flat = tiny || std::min(spanW, spanH) < 6;
    for (const Cell& c : shape) {
        // Position is relative to the visible cells' bounds: with x from 10 to 14, x = 11 gives
        // 0.25. A single column or row uses 0.5, avoiding division by zero.
        double u = spanW >= 2 ? double(c.x - minX) / (spanW - 1) : 0.5;
        // Measured down from maxY because y grows upwards, so v = 0 is the top.
        double v = spanH >= 2 ? double(maxY - c.y) / (spanH - 1) : 0.5;
        if (flat) u = v = 0.5;
        const double X = light(u, v) * n;
        // With 5 steps, light 0.3 gives X = 1.5 and level 1. Light 1.0 gives X = 5, which the
        // clamp brings back to the last step.
        const int level = std::clamp(static_cast<int>(std::floor(X)), 0, n - 1);
        const auto [a, b] = ramp.steps[static_cast<std::size_t>(level)];
        if (a == b)
            set(c.x, c.y, a, plain);
        else if (flat)
            set(c.x, c.y, X - level < 0.5 ? a : b, plain);
        else
            set(c.x, c.y, (c.x + c.y) % 2 == 0 ? a : b, dither);
    }
    if (!bevel || flat || n == 1) return;
    std::unordered_set<int> in;
    for (const Cell& c : shape) in.insert(c.y * w + c.x);
    const auto has = [&](int x, int y) {
        return x >= 0 && x < w && y >= 0 && y < h && in.count(y * w + x) > 0;
    };
    // Runs after shading because it overwrites the rim. Top and left are tested first, so a corner
    // that is both left and bottom gets the light colour.
    for (const Cell& c : shape) {
        const bool top = !has(c.x, c.y + 1);
        const bool left = c.x == 0 || !has(c.x - 1, c.y);
        const bool bottom = c.y == 0 || !has(c.x, c.y - 1);
        const bool right = c.x + 1 == w || !has(c.x + 1, c.y);
        if (top || left)
            set(c.x, c.y, ramp.steps.front().first, plain);
        else if (right || bottom)
            set(c.x, c.y, ramp.steps.back().second, plain);
    }
}

// Removes stray cells, then adds a black outline. The outline counts as painted, so a second call
// would grow another ring.
void PixelCanvas::finish() {
    if (w < 2 || h < 2) return;
    const auto idx = [this](int x, int y) { return static_cast<std::size_t>(y * w + x); };
    if (!tiny) {
        // Tests read colour while changes go to out, so the result doesn't depend on scan order.
        std::vector<std::int32_t> out = colour;
        for (int y = 1; y <= h - 2; ++y) {
            for (int x = 1; x <= w - 2; ++x) {
                const std::size_t i = idx(x, y);
                if (colour[i] < 0 || flags[i] != plain) continue;
                const std::size_t n[4] = {idx(x - 1, y), idx(x + 1, y), idx(x, y - 1), idx(x, y + 1)};
                const std::int32_t c = colour[n[0]];
                if (c < 0 || c == colour[i]) continue;
                bool same = true;
                // A cell is replaced only if all four neighbours share one other colour and are
                // plain; a dithered or kept neighbour blocks it.
                for (const std::size_t k : n) same = same && colour[k] == c && flags[k] == plain;
                if (same) out[i] = c;
            }
        }
        colour = std::move(out);
    }
    // Again a separate copy: writing in place would let new outline cells count as painted and
    // spread across the empty area.
    std::vector<std::int32_t> out = colour;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = idx(x, y);
            if (colour[i] < 0) {
                const bool near =
                    (x > 0 && colour[idx(x - 1, y)] >= 0) || (x + 1 < w && colour[idx(x + 1, y)] >= 0) ||
                    (y > 0 && colour[idx(x, y - 1)] >= 0) || (y + 1 < h && colour[idx(x, y + 1)] >= 0);
                if (near) out[i] = 0;
            } else if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                out[i] = 0;
            }
        }
    }
    colour = std::move(out);
}

QImage PixelCanvas::image() const {
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y) {
        // Image rows run downwards, so cell row 0 goes to the last scan line.
        uchar* row = img.scanLine(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::int32_t c = colour[static_cast<std::size_t>(y * w + x)];
            uchar* p = row + 4 * x;
            if (c < 0) {
                // Alpha is only ever 0 or 255, so the premultiplied format needs no scaling of the
                // channels.
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                p[0] = static_cast<uchar>((c >> 16) & 0xFF);
                p[1] = static_cast<uchar>((c >> 8) & 0xFF);
                p[2] = static_cast<uchar>(c & 0xFF);
                p[3] = 255;
            }
        }
    }
    return img;
}

}  // namespace orvane
