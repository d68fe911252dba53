/*
 * Paints the built-in wallpapers from code, at whatever size is asked for. WallpaperArt::draw
 * makes the image, hands a painter to one scene function and then adds grain to the finished
 * pixels. Scenes work back to front, sky first and nearest ground last, and give their measures as
 * fractions of the width, the height or the shorter side, so a composition follows the size. One
 * random generator, seeded from the wallpaper's name, is passed through the scenes that need it
 * and then seeds the grain. An added or removed random draw therefore changes what is drawn after
 * it.
 */
#include "app/desktop/wallpaper_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/base/split_mix64.h"

namespace orvane {

namespace {

constexpr double tau = 6.283185307179586;

// Takes 0xRRGGBB with the alpha apart: 0x1d1640 gives red 29, green 22, blue 64.
QColor rgb(std::uint32_t hex, int alpha = 255) {
    return QColor((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, alpha);
}

using Stops = std::initializer_list<std::pair<double, QColor>>;

// Stops are fractions of the area's height, from 0 at the top to 1 at the bottom. Past the last
// stop its colour carries on, which hill uses by ending its sky at 0.75.
void vertical(QPainter& p, const QRectF& area, Stops stops) {
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
    p.fillRect(area, g);
}

// A soft round light: the colour in the middle, nothing at the radius.
void glow(QPainter& p, QPointF centre, double radius, const QColor& colour, double core = 0) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    // Holds the full colour out to this fraction of the radius before the fade starts: with a core
    // of 0.4 and a radius of 100, the first 40 pixels are solid.
    if (core > 0) g.setColorAt(core, colour);
    // The outer stop is the same colour with no alpha, so the light thins out without drifting to
    // another hue.
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// A rolling edge across the width: two sines, so that no two crests look alike.
struct Wave {
    // y grows downwards, so a smaller base is a higher edge.
    double base;    // pixels from the top
    double amp;     // pixels
    double period;  // pixels
    double phase;
    // The second sine has 0.35 of the height and 0.47 of the period, so the two do not fall back
    // into step after one wave. Together they stay within 1.35 amp of the base: an amp of 10 moves
    // the edge by at most 13.5 pixels.
    double y(double x) const {
        return base + amp * std::sin(tau * x / period + phase) +
               amp * 0.35 * std::sin(tau * x / (period * 0.47) + phase * 1.7);
    }
};

// The area under a wave down to the bottom edge.
QPainterPath below(const Wave& wave, double w, double h) {
    QPainterPath path;
    // The number of segments is the same at every width: 256 makes them 10 pixels long on a
    // picture 2560 wide.
    const int steps = 256;
    // The path closes one pixel under the picture, so antialiasing leaves no pale row along the
    // bottom.
    path.moveTo(0, h + 1);
    for (int i = 0; i <= steps; ++i) {
        const double x = w * i / steps;
        path.lineTo(x, wave.y(x));
    }
    path.lineTo(w, h + 1);
    path.closeSubpath();
    return path;
}

void fillBelow(QPainter& p, const Wave& wave, double w, double h, const QColor& top, const QColor& bottom) {
    // Starts at 1.4 amp above the base, just over the highest crest a Wave can reach (1.35 amp),
    // so the top colour belongs to the crests.
    QLinearGradient g(0, wave.base - wave.amp * 1.4, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(below(wave, w, h));
}

// Fine film grain against banding in the long gradients.
void grain(QImage& image, std::uint64_t seed, int amount) {
    if (amount <= 0) return;
    SplitMix64 random(seed);
    for (int y = 0; y < image.height(); ++y) {
        // Treats each pixel as one 32-bit value, so the image must be in a 32-bit format such as
        // the RGB32 that draw creates.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // An amount of 2 takes the remainder by 5, 0 to 4, and shifts it to -2 to 2. The same
            // step goes to red, green and blue, so the grain changes brightness and not hue; the
            // clamp stops a channel from wrapping round at 0 or 255.
            const int d =
                static_cast<int>(random.next() % static_cast<std::uint64_t>(2 * amount + 1)) - amount;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                           std::clamp(qBlue(c) + d, 0, 255));
        }
    }
}

// A field computed per cell at a quarter of the size and laid over the picture smoothly,
// as light (added) in the given colour.
template <class Field>
void addLight(QPainter& p, double w, double h, const QColor& colour, Field field) {
    // At least one cell each way, so that a picture under 4 pixels wide or high still has a valid
    // light image.
    const int cw = std::max(1, static_cast<int>(w / 4)), ch = std::max(1, static_cast<int>(h / 4));
    QImage light(cw, ch, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ch; ++y) {
        auto* line = reinterpret_cast<QRgb*>(light.scanLine(y));
        for (int x = 0; x < cw; ++x) {
            // The field is sampled at the cell's centre, in coordinates from 0 to 1 across and
            // down rather than in pixels. Results outside 0 to 1 are clamped, so a field may
            // overshoot.
            const double v = std::clamp(field((x + 0.5) / cw, (y + 0.5) / ch), 0.0, 1.0);
            const int a = static_cast<int>(v * colour.alpha());
            // The format wants colours already multiplied by alpha. With an alpha of 170 and a
            // field of 0.5, a is 85, and a red of 168 is stored as 56.
            line[x] = qRgba(colour.red() * a / 255, colour.green() * a / 255, colour.blue() * a / 255, a);
        }
    }
    p.save();
    // Plus adds to what is there, so overlapping lights brighten each other. The save and restore
    // around it keep this mode from the painting that follows.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, w, h), light);
    p.restore();
}

// A cumulus: many overlapping puffs heaped over a flat base, shaded underneath, lit on top.
void cloud(QPainter& p, SplitMix64& random, QPointF centre, double width, double opacity) {
    struct Puff {
        QPointF at;
        double r;
    };
    // Collected first because they are painted in two full passes, with the same places and sizes
    // in both.
    std::vector<Puff> puffs;
    const double height = width * 0.3;
    for (int i = 0; i < 34; ++i) {
        // biased to the middle, where the heap is tallest
        const double t = (random.uniform() + random.uniform() - 1) * 0.5;
        // The factor 1 - 4t² is 1 in the middle, 0.75 at t = 0.25 and 0 at the ends (t = ±0.5),
        // which gives the heap its dome.
        const double lift = (1 - 4 * t * t) * height * (0.3 + 0.7 * random.uniform());
        // Puffs shrink outwards too: the last factor falls from 1.1 in the middle to 0.75 at the
        // ends.
        const double r = width * (0.07 + 0.06 * random.uniform()) * (1.1 - 1.4 * t * t);
        puffs.push_back({QPointF(centre.x() + t * width, centre.y() - lift * 0.7), r});
    }
    // The blue-grey shade of all puffs goes down, a little low, before any white. Painted puff by
    // puff, one puff's shade would dirty the lit top of another.
    for (const auto& puff : puffs)
        glow(p, puff.at + QPointF(0, puff.r * 0.3), puff.r * 1.1, rgb(0x9fb2cc, int(90 * opacity)), 0.5);
    for (const auto& puff : puffs)
        glow(p, puff.at - QPointF(0, puff.r * 0.12), puff.r, rgb(0xffffff, int(245 * opacity)), 0.62);
    // the flat base: one long soft body rather than a row of puffs
    p.save();
    // Moving the origin before scaling flattens the light about the cloud's own centre. For a
    // width of 100 the body is 96 wide and about 21 high.
    p.translate(centre);
    p.scale(1, 0.22);
    glow(p, QPointF(0, 0), width * 0.48, rgb(0xf4f7fb, int(235 * opacity)), 0.55);
    p.restore();
}

// A thin streak of high cloud.
void wisp(QPainter& p, QPointF centre, double width, double opacity) {
    // A round light flattened to 0.12 of its height about its own centre, so a width of 100 gives
    // a streak 12 high.
    p.save();
    p.translate(centre);
    p.scale(1, 0.12);
    glow(p, QPointF(0, 0), width / 2, rgb(0xffffff, int(150 * opacity)), 0.2);
    p.restore();
}

void stars(QPainter& p, SplitMix64& random, double w, double h, double toY, int count) {
    const double unit = std::min(w, h);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double x = random.uniform() * w;
        // The product of two random numbers leans towards 0, so stars crowd near the top and thin
        // out towards toY.
        const double y = random.uniform() * random.uniform() * toY;
        // Again a product, so small stars are common and large ones rare. With a shorter side of
        // 1080 the radius runs from about 0.4 to 1.6 pixels.
        const double r = unit * (0.0004 + 0.0011 * random.uniform() * random.uniform());
        const int a = 90 + static_cast<int>(random.uniform() * 165);
        // One star in seven, beginning with the first, is warm; the others are bluish.
        p.setBrush(rgb(i % 7 == 0 ? 0xffe8c8 : 0xe6eeff, a));
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

void dawn(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h},
             {{0.0, rgb(0x1d1640)},
              {0.3, rgb(0x5a2a6e)},
              {0.5, rgb(0xc24d72)},
              {0.62, rgb(0xf29a5c)},
              {0.7, rgb(0xfbd28c)},
              {1.0, rgb(0xfbd28c)}});
    // Lights are sized by the shorter side, so they stay in proportion on wide and on tall
    // screens.
    const double u = std::min(w, h);
    glow(p, {w * 0.62, h * 0.64}, u * 0.55, rgb(0xffd9a0, 170));
    // The sun's disc sits on the centre of the wide haze. It must come before the hills, whose far
    // edge near 0.66 of the height hides its lower part.
    glow(p, {w * 0.62, h * 0.64}, u * 0.12, rgb(0xfff3d6, 255), 0.4);
    fillBelow(p, {h * 0.66, h * 0.035, w * 1.3, 0.8}, w, h, rgb(0xb8587a), rgb(0x7a3a6c));
    fillBelow(p, {h * 0.74, h * 0.045, w * 0.9, 2.4}, w, h, rgb(0x7e3c72), rgb(0x4b2660));
    fillBelow(p, {h * 0.84, h * 0.05, w * 1.1, 4.1}, w, h, rgb(0x4c2660), rgb(0x24143c));
}

void depth(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x0c2a66)}, {0.55, rgb(0x0a1c48)}, {1.0, rgb(0x050c24)}});
    const double u = std::min(w, h);
    glow(p, {w * 0.2, h * 0.1}, u * 0.9, rgb(0x2f7fd8, 110));
    const std::uint32_t tops[] = {0x1d5fbf, 0x164ea6, 0x103c86, 0x0b2b66, 0x071c48};
    for (int i = 0; i < 5; ++i) {
        // From back to front the bases go from 0.38 to 0.90 of the height, while the amp shrinks
        // from 0.06 to 0.036 of it and the period from 1.6 to 0.8 widths.
        const Wave wave{h * (0.38 + 0.13 * i), h * (0.06 - 0.006 * i), w * (1.6 - 0.2 * i), 1.3 * i + 0.4};
        // Slightly translucent, so each layer lets a little of those behind it through.
        QColor top = rgb(tops[i], 235);
        fillBelow(p, wave, w, h, top, rgb(0x040a1e, 245));
        // a lit rim along each crest
        QPainterPath rim;
        // Samples the wave at the same 257 points as below does, so the line lies exactly on the
        // filled edge. It is an open path of its own because stroking the closed area would also
        // draw its sides.
        for (int s = 0; s <= 256; ++s) {
            const double x = w * s / 256;
            if (s == 0)
                rim.moveTo(x, wave.y(x));
            else
                rim.lineTo(x, wave.y(x));
        }
        p.setBrush(Qt::NoBrush);
        // The rims fade towards the front, their alpha going from 60 down to 28.
        p.setPen(QPen(rgb(0x7fb8ff, 60 - 8 * i), u * 0.003));
        p.drawPath(rim);
    }
}

void sand(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0xe9d3b4)}, {0.45, rgb(0xf4e4cc)}, {1.0, rgb(0xf4e4cc)}});
    const double u = std::min(w, h);
    glow(p, {w * 0.7, h * 0.3}, u * 0.5, rgb(0xfff6e6, 160));
    // The light comes before the opaque dunes, so it shows in the sky alone.
    const std::uint32_t lit[] = {0xe3b883, 0xd49f66, 0xc3884f, 0xa96d3c};
    const std::uint32_t shade[] = {0xc99459, 0xb27a44, 0x9a6434, 0x7c4e28};
    for (int i = 0; i < 4; ++i) {
        // Nearer dunes sit lower, from 0.5 to 0.86 of the height, and are taller and more closely
        // spaced. The loop count must match the entries in lit and shade.
        const Wave wave{h * (0.5 + 0.12 * i), h * (0.05 + 0.01 * i), w * (1.4 - 0.25 * i), 0.9 + 1.9 * i};
        fillBelow(p, wave, w, h, rgb(lit[i]), rgb(shade[i]));
    }
}

void graphite(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x3b3d43)}, {0.6, rgb(0x26272c)}, {1.0, rgb(0x161719)}});
    const double u = std::min(w, h);
    glow(p, {w * 0.78, h * 0.22}, u * 0.7, rgb(0x8a8f99, 70));
    const std::uint32_t tops[] = {0x55585f, 0x44464c, 0x34363b, 0x25262a};
    for (int i = 0; i < 4; ++i) {
        // Here the period grows towards the front, from 1.2 to 1.65 widths, so the nearer ridges
        // look calmer.
        const Wave wave{h * (0.45 + 0.14 * i), h * 0.05, w * (1.2 + 0.15 * i), 2.2 + 1.1 * i};
        fillBelow(p, wave, w, h, rgb(tops[i], 240), rgb(0x121315, 250));
    }
}

void mist(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0xcfd9e3)}, {0.6, rgb(0xe8edf1)}, {1.0, rgb(0xdfe5ea)}});
    const double u = std::min(w, h);
    fillBelow(p, {h * 0.55, h * 0.06, w * 1.1, 0.3}, w, h, rgb(0xaebccb, 200), rgb(0xd5dde5, 120));
    // Each light is painted between two ridges: it veils the one behind and is covered by the one
    // in front, which makes the fog look deep.
    glow(p, {w * 0.3, h * 0.62}, u * 0.6, rgb(0xf5f8fa, 170));
    fillBelow(p, {h * 0.68, h * 0.05, w * 0.8, 2.0}, w, h, rgb(0x8c9db0, 210), rgb(0xc4cfda, 160));
    glow(p, {w * 0.75, h * 0.78}, u * 0.5, rgb(0xf2f5f8, 160));
    fillBelow(p, {h * 0.83, h * 0.04, w * 1.3, 3.3}, w, h, rgb(0x6d8096, 220), rgb(0x9fb0c1, 200));
}

void night(QPainter& p, double w, double h, SplitMix64& random) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x060914)}, {0.6, rgb(0x0e1530)}, {1.0, rgb(0x1d2750)}});
    const double u = std::min(w, h);
    // The count follows the area, so the density stays the same: 1920 by 1080 gives 230 stars.
    stars(p, random, w, h, h * 0.8, static_cast<int>(w * h / 9000));
    // The centre lies below the bottom edge, so only the upper part of the light rises over the
    // horizon.
    glow(p, {w * 0.5, h * 1.05}, u * 0.8, rgb(0x4a4f9a, 120));
    fillBelow(p, {h * 0.86, h * 0.03, w * 1.2, 1.0}, w, h, rgb(0x0a0e1e), rgb(0x05070f));
}

void teal(QPainter& p, double w, double h) { p.fillRect(QRectF(0, 0, w, h), rgb(0x008080)); }

void sky(QPainter& p, double w, double h, SplitMix64& random) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x1f5fc8)}, {0.55, rgb(0x5c95e0)}, {1.0, rgb(0x9fc8f2)}});
    const double u = std::min(w, h);
    // Wider pictures get more clouds: 9 at 16:9, 5 at 9:16.
    const int count = 4 + static_cast<int>(3 * w / h);
    for (int i = 0; i < count; ++i) {
        // Each cloud has its own slot across the width and moves within the first 0.8 of it, so
        // the clouds spread out without an even spacing.
        const double x = w * (0.06 + 0.88 * (i + random.uniform() * 0.8) / count);
        const double y = h * (0.18 + 0.7 * random.uniform());
        // Clouds lower in the picture are larger, by a factor from about 0.71 near the top to
        // about 1.13 near the bottom.
        const double size = u * (0.22 + 0.2 * random.uniform()) * (0.6 + 0.6 * y / h);
        cloud(p, random, {x, y}, size, 0.85 + 0.15 * random.uniform());
    }
}

void hill(QPainter& p, double w, double h, SplitMix64& random) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x1a56c4)}, {0.5, rgb(0x4f8fe6)}, {0.75, rgb(0x9dc6f4)}});
    const double u = std::min(w, h);
    for (int i = 0; i < 4; ++i) {
        const double x = w * (0.15 + 0.22 * i + 0.08 * random.uniform());
        wisp(p, {x, h * (0.1 + 0.15 * random.uniform())}, u * (0.35 + 0.3 * random.uniform()), 0.8);
    }
    // The place and size of these two clouds are fixed; only their puffs come from the generator.
    cloud(p, random, {w * 0.28, h * 0.3}, u * 0.3, 0.9);
    cloud(p, random, {w * 0.8, h * 0.22}, u * 0.22, 0.8);
    // the far hill, then the near one rising to the right
    fillBelow(p, {h * 0.64, h * 0.03, w * 1.5, 3.6}, w, h, rgb(0x5da63a), rgb(0x2f6e1f));
    // Two curves that meet at 0.8 of the width. The control points on either side of the joint lie
    // on one line (both slopes are 0.05 to 0.25 in these fractions), so the crest has no kink;
    // move one and the other must follow.
    QPainterPath near;
    near.moveTo(0, h * 0.78);
    near.cubicTo(w * 0.25, h * 0.62, w * 0.55, h * 0.55, w * 0.8, h * 0.6);
    near.cubicTo(w * 0.9, h * 0.62, w * 0.96, h * 0.66, w, h * 0.68);
    near.lineTo(w, h + 1);
    near.lineTo(0, h + 1);
    near.closeSubpath();
    QLinearGradient g(0, h * 0.55, 0, h);
    g.setColorAt(0, rgb(0x7ccf44));
    g.setColorAt(0.45, rgb(0x4fa52c));
    g.setColorAt(1, rgb(0x2a6c18));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(near);
    // sunlight across the crest
    p.save();
    // Without the clip the round light would spill over the crest into the sky. The restore
    // afterwards removes it.
    p.setClipPath(near);
    glow(p, {w * 0.55, h * 0.58}, u * 0.45, rgb(0xd8f59a, 90));
    p.restore();
}

void azure(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x0a3a8c)}, {0.6, rgb(0x1e6fd0)}, {1.0, rgb(0x4a9bef)}});
    const double u = std::min(w, h);
    glow(p, {w * 0.85, h * 0.15}, u * 0.7, rgb(0x8cc8ff, 120));
    // a broad bright sweep from the lower left, in three soft strokes
    for (int i = 0; i < 3; ++i) {
        QPainterPath arc;
        // The strokes begin and end a tenth of the width outside the picture, which keeps their
        // round caps out of sight.
        arc.moveTo(-w * 0.1, h * (0.95 - 0.06 * i));
        arc.cubicTo(w * 0.3, h * (0.55 - 0.05 * i), w * 0.65, h * (0.5 - 0.04 * i), w * 1.1,
                    h * (0.2 + 0.05 * i));
        // Each further stroke is fainter and thinner: alpha 70, 52, 34 and width 0.09, 0.065, 0.04
        // of the shorter side.
        QPen pen(rgb(0xdff0ff, 70 - 18 * i), u * (0.09 - 0.025 * i));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
    }
    // The first stroke's curve moved down by 0.02 of the height, so this thin bright line runs
    // inside that broad stroke.
    QPainterPath edge;
    edge.moveTo(-w * 0.1, h * 0.97);
    edge.cubicTo(w * 0.3, h * 0.57, w * 0.65, h * 0.52, w * 1.1, h * 0.22);
    p.setPen(QPen(rgb(0xffffff, 150), u * 0.006));
    p.drawPath(edge);
}

// Edges of a jittered cell grid: 0 on a boundary between two cells, growing inside a cell.
double cellEdge(double x, double y, std::uint64_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    // Larger than any distance to the point in the cell itself, which is at most about 1.2, so
    // both are replaced by real distances.
    double first = 9, second = 9;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const auto cx = static_cast<std::int64_t>(fx) + dx, cy = static_cast<std::int64_t>(fy) + dy;
            // The generator is seeded from the cell's own coordinates, so a cell gets the same
            // point whichever sample asks for it. Without that the seams would not join up from
            // one sample to the next. The casts to unsigned make negative cells wrap in a defined
            // way.
            SplitMix64 cell(seed ^ (static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull) ^
                            (static_cast<std::uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full));
            // The point keeps 0.15 away from its cell's sides, so points of neighbouring cells
            // cannot fall together.
            const double px = fx + dx + 0.15 + 0.7 * cell.uniform(),
                         py = fy + dy + 0.15 + 0.7 * cell.uniform();
            const double d = std::hypot(px - x, py - y);
            if (d < first) {
                second = first;
                first = d;
            } else if (d < second) {
                second = d;
            }
        }
    }
    // With the two nearest points at 0.3 and 0.5 the result is 0.2; halfway between them both
    // distances are equal and it is 0.
    return second - first;
}

void water(QPainter& p, double w, double h) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x0d6a86)}, {0.45, rgb(0x06405a)}, {1.0, rgb(0x021826)}});
    const double u = std::min(w, h);
    const double aspect = w / h;
    // caustics: light gathered along the wobbling seams of two cell grids
    addLight(p, w, h, rgb(0xa8f4ff, 170), [aspect](double x, double y) {
        // Scaling x by the aspect keeps the cells square on the screen, with seven to the
        // picture's height.
        const double sx = x * aspect * 7, sy = y * 7;
        // Bends the coordinates before the lookup, because the seams of the plain grid are
        // straight lines.
        const double wx = sx + 0.35 * std::sin(sy * 2.1 + 1.3) + 0.2 * std::sin(sy * 4.7);
        const double wy = sy + 0.35 * std::sin(sx * 1.9 + 0.4) + 0.2 * std::sin(sx * 5.3);
        // Turns the distance from a seam into light: 1 on the seam, about 0.41 where cellEdge
        // gives 0.1.
        const double fine = std::exp(-cellEdge(wx, wy, 11) * 9);
        // The smaller scale makes these cells more than twice as large, and another seed and
        // offset keep their seams off the fine ones.
        const double broad = std::exp(-cellEdge(wx * 0.45 + 3, wy * 0.45 + 5, 23) * 7);
        // Light fades with depth, from a factor of 1.1 at the top to 0.25 at the bottom. The sum
        // can pass 1 near the top, where addLight clamps it.
        return (0.75 * fine + 0.45 * broad) * (1.1 - 0.85 * y);
    });
    glow(p, {w * 0.5, -h * 0.15}, u * 0.95, rgb(0x8fe6f5, 80));
    // A dark colour laid over normally, so this one dims the bottom instead of lighting it.
    glow(p, {w * 0.5, h * 1.15}, u * 0.8, rgb(0x00060c, 150));
}

void aurora(QPainter& p, double w, double h, SplitMix64& random) {
    vertical(p, {0, 0, w, h}, {{0.0, rgb(0x03060f)}, {0.6, rgb(0x081630)}, {1.0, rgb(0x0d2440)}});
    const double aspect = w / h;
    stars(p, random, w, h, h * 0.9, static_cast<int>(w * h / 14000));
    // curtains of light hanging from a wavering lower edge, brightest just above it
    auto curtain = [aspect](double x, double y, double base, double amp, double freq, double phase) {
        const double ax = x * aspect;
        const double edge =
            base + amp * std::sin(freq * ax + phase) + amp * 0.5 * std::sin(freq * 2.7 * ax + phase * 1.9);
        // Positive above the curtain's lower edge, as y grows downwards; measured in picture
        // heights.
        const double above = edge - y;
        if (above < -0.04) return 0.0;
        // Both halves give 1 at the edge, so there is no visible step. Below it the light is down
        // to a quarter at 0.02 and gone at 0.04; above it the light fades slowly, to about 37% at
        // 0.2.
        const double fall = above < 0 ? std::pow(1 + above / 0.04, 2) : std::exp(-above / 0.2);
        // uneven rays: incommensurate ripples, never a regular comb
        const double rays = 0.62 + 0.18 * std::sin(ax * 23 + phase) + 0.12 * std::sin(ax * 61 + 2 * phase) +
                            0.08 * std::sin(ax * 131 + 3 * std::sin(ax * 4 + phase));
        // A slow swell between 0.1 and 1 along the curtain, so parts of it nearly go out.
        const double brightness = 0.55 + 0.45 * std::sin(ax * 1.3 + phase * 2.1);
        return fall * rays * brightness;
    };
    // Three curtains, each higher and weaker than the one before: green, blue, violet. They are
    // added, so their colours mix where they overlap.
    addLight(p, w, h, rgb(0x3cf0a0, 210),
             [&](double x, double y) { return curtain(x, y, 0.62, 0.08, 3.1, 0.7); });
    addLight(p, w, h, rgb(0x3aa0ff, 140),
             [&](double x, double y) { return 0.8 * curtain(x, y, 0.45, 0.06, 2.2, 2.9); });
    addLight(p, w, h, rgb(0xa05cff, 90),
             [&](double x, double y) { return 0.6 * curtain(x, y, 0.32, 0.05, 1.7, 4.4); });
    // Painted last, so the ground covers stars and light that reach below the horizon.
    fillBelow(p, {h * 0.88, h * 0.025, w * 0.7, 1.2}, w, h, rgb(0x050a14), rgb(0x020408));
}

std::uint64_t seedOf(BuiltInWallpaper wallpaper) {
    std::uint64_t seed = 0x0f1e2d3c4b5a6978ull;
    // The name is the seed, so renaming a wallpaper changes its picture. The cast to unsigned char
    // gives the same value whether or not char is signed.
    for (char c : toString(wallpaper)) seed = seed * 131 + static_cast<unsigned char>(c);
    return seed;
}

}  // namespace

QImage WallpaperArt::draw(BuiltInWallpaper wallpaper, QSize size) {
    // A width or height of zero or less gives a null image, so callers must be ready for one.
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    SplitMix64 random(seedOf(wallpaper));
    const double w = size.width(), h = size.height();
    {
        // The block ends the painter before grain writes to the pixels directly; an image should
        // not be changed through scanLine while a painter is still active on it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        switch (wallpaper) {
            case BuiltInWallpaper::dawn:
                dawn(p, w, h);
                break;
            case BuiltInWallpaper::depth:
                depth(p, w, h);
                break;
            case BuiltInWallpaper::sand:
                sand(p, w, h);
                break;
            case BuiltInWallpaper::graphite:
                graphite(p, w, h);
                break;
            case BuiltInWallpaper::mist:
                mist(p, w, h);
                break;
            case BuiltInWallpaper::night:
                night(p, w, h, random);
                break;
            case BuiltInWallpaper::teal:
                teal(p, w, h);
                break;
            case BuiltInWallpaper::sky:
                sky(p, w, h, random);
                break;
            case BuiltInWallpaper::hill:
                hill(p, w, h, random);
                break;
            case BuiltInWallpaper::azure:
                azure(p, w, h);
                break;
            case BuiltInWallpaper::water:
                water(p, w, h);
                break;
            case BuiltInWallpaper::aurora:
                aurora(p, w, h, random);
                break;
        }
    }
    // the flat colour of the oldest era stays flat
    if (wallpaper != BuiltInWallpaper::teal) grain(image, random.next(), 2);
    return image;
}

}  // namespace orvane
