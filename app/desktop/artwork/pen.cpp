/*
 * Draws icon shapes to one of two targets: the cell grid in `canvas`, coloured with Vga values, or
 * the QPainter in `c`, with gradients, shadows and outlines. Where both are possible the canvas is
 * tested first, and a Pen with neither leaves no mark. The path builders turn units into target
 * coordinates through pt() and u(), so paths passed to the drawing methods are already scaled and
 * only widths, depths and offsets still go through u(). Larger y is treated as up and light comes
 * from the upper left. Small sizes drop the finer effects.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/desktop/artwork/skin_scene.h"

namespace orvane {

using Pen = SkinScene::Pen;
using Tint = SkinScene::Tint;
using Vga = SkinScene::Vga;
using PixelCanvas = SkinScene::PixelCanvas;

namespace {

const Tint white{1, 1, 1};
const Tint black{0, 0, 0};

double minX(const QRectF& b) { return b.left(); }
double maxX(const QRectF& b) { return b.right(); }
double minY(const QRectF& b) { return b.top(); }
// QRectF calls its largest y the bottom, but with y pointing up this edge is the visual top. The
// helpers spare the gradients below that confusion.
double maxY(const QRectF& b) { return b.bottom(); }

// With the winding fill, overlapping parts that run the same way add up; Qt's default odd-even
// rule would punch holes where they cross.
QPainterPath winding(QPainterPath p) {
    p.setFillRule(Qt::WindingFill);
    return p;
}

// Each pass spreads the alpha over a box of 2·radius + 1; three passes come close to a Gaussian.
void boxBlurAlpha(std::vector<float>& a, int w, int h, int radius) {
    if (radius <= 0) return;
    // The horizontal sweep writes to `tmp` and the vertical one writes back, so each pass ends
    // with its result in `a`.
    std::vector<float> tmp(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            float sum = 0;
            // Primes the window for x = 0; after that one value enters and one leaves per step, so
            // the cost does not grow with the radius. Cells beyond the edge count as 0. With
            // radius 1 the row 0 0 3 0 0 becomes 0 1 1 1 0.
            for (int x = 0; x <= radius && x < w; ++x) sum += a[static_cast<std::size_t>(y * w + x)];
            for (int x = 0; x < w; ++x) {
                tmp[static_cast<std::size_t>(y * w + x)] = sum / float(2 * radius + 1);
                const int out = x - radius, in = x + radius + 1;
                if (out >= 0) sum -= a[static_cast<std::size_t>(y * w + out)];
                if (in < w) sum += a[static_cast<std::size_t>(y * w + in)];
            }
        }
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int y = 0; y <= radius && y < h; ++y) sum += tmp[static_cast<std::size_t>(y * w + x)];
            for (int y = 0; y < h; ++y) {
                a[static_cast<std::size_t>(y * w + x)] = sum / float(2 * radius + 1);
                const int out = y - radius, in = y + radius + 1;
                if (out >= 0) sum -= tmp[static_cast<std::size_t>(out * w + x)];
                if (in < h) sum += tmp[static_cast<std::size_t>(in * w + x)];
            }
        }
    }
}

}  // namespace

// Runs `steps` once into an offscreen layer in device pixels, blurs and tints a copy of the
// layer's alpha, then draws that copy shifted by `offset` with the layer on top. `area`, `offset`
// and `blur` are in the painter's own coordinates; what `steps` draws beyond the area and its
// margin is lost.
void drawWithShadow(QPainter& painter, const QRectF& area, const QColor& colour, QPointF offset, double blur,
                    const std::function<void(QPainter&)>& steps) {
    const QTransform t = painter.deviceTransform();
    const double scale = std::max(1e-6, QLineF(t.map(QPointF(0, 0)), t.map(QPointF(1, 0))).length());
    const double blurPx = blur * scale;
    // The room must hold the whole blur. For blurPx = 8 the three passes have radius 4 and reach
    // 12 pixels, within a margin of 18. The offset needs no room, since it only moves the finished
    // image.
    const int margin = static_cast<int>(std::ceil(blurPx * 2)) + 2;
    QRect dev = t.mapRect(area).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // The cap bounds memory and also keeps w * h and the int index y * w + x far from overflow:
    // 4096 * 4096 is about 16.8 million.
    dev.setWidth(std::min(dev.width(), 4096));
    dev.setHeight(std::min(dev.height(), 4096));
    if (dev.isEmpty()) return;
    QImage layer(dev.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter, and with it the drawing into the layer, before the
        // pixels are read below.
        QPainter q(&layer);
        q.setRenderHints(painter.renderHints());
        // The painter's own mapping comes first and the shift second, so device position
        // dev.topLeft() lands on the layer's pixel (0, 0).
        q.setTransform(t * QTransform::fromTranslate(-dev.x(), -dev.y()));
        steps(q);
    }
    // Subtracting the mapped origin leaves only scale and rotation. Without it the painter's
    // translation would be added to the shadow's offset.
    const QPointF offsetPx = t.map(offset) - t.map(QPointF(0, 0));
    const int w = layer.width(), h = layer.height();
    std::vector<float> alpha(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y * w + x)] = qAlpha(row[x]) / 255.0f;
    }
    // A shadow's blur is about two standard deviations; three box passes of radius σ match it.
    boxBlurAlpha(alpha, w, h, static_cast<int>(std::lround(blurPx / 2)));
    QImage shadow(dev.size(), QImage::Format_ARGB32_Premultiplied);
    const float cr = colour.redF(), cg = colour.greenF(), cb = colour.blueF(), ca = colour.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = std::clamp(alpha[static_cast<std::size_t>(y * w + x)] * ca, 0.0f, 1.0f);
            // The image format is premultiplied, so each colour channel is multiplied by the final
            // alpha before it is stored.
            row[x] = qRgba(int(std::lround(cr * a * 255)), int(std::lround(cg * a * 255)),
                           int(std::lround(cb * a * 255)), int(std::lround(a * 255)));
        }
    }
    const double dpr = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    painter.save();
    // The layer is already in device pixels, so the world transform must not act on it again. The
    // device pixel ratio still applies, hence the division: 240 pixels at ratio 2 are drawn 120
    // wide. A clip set earlier stays in force, which innerShadow() relies on.
    painter.setWorldTransform(QTransform());
    const QRectF target(dev.x() / dpr, dev.y() / dpr, dev.width() / dpr, dev.height() / dpr);
    painter.drawImage(target.translated(offsetPx / dpr), shadow);
    painter.drawImage(target, layer);
    painter.restore();
}

// The length of one device pixel in the painter's coordinates, used as the thinnest line. At scale
// 2 it is 0.5; at scales below 1 it stays 1.
double Pen::devicePixel() const {
    if (!c) return 1;
    const QTransform t = c->deviceTransform();
    return 1 / std::max(1.0, QLineF(t.map(QPointF(0, 0)), t.map(QPointF(1, 0))).length());
}

// All unit coordinates pass through here or box(). With r at x = 10 and u() = 2, unit x = 3 lands
// on 16.
QPointF Pen::pt(double x, double y) const { return {r.x() + x * u(), r.y() + y * u()}; }

QRectF Pen::box(double x, double y, double w, double h) const { return {pt(x, y), QSizeF(w * u(), h * u())}; }

QPainterPath Pen::circle(double x, double y, double radius) const {
    QPainterPath p;
    p.addEllipse(pt(x, y), radius * u(), radius * u());
    return winding(p);
}

QPainterPath Pen::ellipse(double x, double y, double w, double h) const {
    QPainterPath p;
    p.addEllipse(box(x, y, w, h));
    return winding(p);
}

QPainterPath Pen::rect(double x, double y, double w, double h, double radius) const {
    QPainterPath p;
    // The corner radius is held to half the shorter side: a 10 by 4 box with radius 5 gets 2
    // units. Zero or less gives square corners.
    const double rr = std::min({radius, w / 2, h / 2}) * u();
    if (rr <= 0)
        p.addRect(box(x, y, w, h));
    else
        p.addRoundedRect(box(x, y, w, h), rr, rr);
    return winding(p);
}

QPainterPath Pen::poly(const std::vector<QPointF>& points) const {
    QPainterPath p = polyline(points);
    if (!points.empty()) p.closeSubpath();
    return p;
}

QPainterPath Pen::polyline(const std::vector<QPointF>& points) const {
    QPainterPath p;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF q = pt(points[i].x(), points[i].y());
        if (i == 0)
            p.moveTo(q);
        else
            p.lineTo(q);
    }
    return winding(p);
}

// Draws a smooth closed curve through all the points, one cubic per side. The tangent at a point
// runs parallel to the line between its two neighbours, so adjoining pieces meet without a kink.
// Control points lie a sixth of that line away.
QPainterPath Pen::blob(const std::vector<QPointF>& points) const {
    QPainterPath p;
    const std::size_t n = points.size();
    if (n == 0) return p;
    std::vector<QPointF> m;
    for (const QPointF& q : points) m.push_back(pt(q.x(), q.y()));
    p.moveTo(m[0]);
    for (std::size_t i = 0; i < n; ++i) {
        // Indices wrap round the ring. Adding n before taking 1 away keeps the unsigned index from
        // wrapping below zero at i = 0.
        const QPointF& prev = m[(i + n - 1) % n];
        const QPointF& a = m[i];
        const QPointF& b = m[(i + 1) % n];
        const QPointF& next = m[(i + 2) % n];
        p.cubicTo(a + (b - prev) / 6, b - (next - a) / 6, b);
    }
    p.closeSubpath();
    return winding(p);
}

// The number of points chooses the curve: three give a quadratic and four a cubic, with the inner
// points as controls that the curve need not touch. Other counts are joined by straight lines.
QPainterPath Pen::curvePath(const std::vector<QPointF>& points) const {
    QPainterPath p;
    if (points.empty()) return p;
    std::vector<QPointF> m;
    for (const QPointF& q : points) m.push_back(pt(q.x(), q.y()));
    p.moveTo(m[0]);
    if (m.size() == 3)
        p.quadTo(m[1], m[2]);
    else if (m.size() == 4)
        p.cubicTo(m[1], m[2], m[3]);
    else
        for (std::size_t i = 1; i < m.size(); ++i) p.lineTo(m[i]);
    return winding(p);
}

QPainterPath Pen::moved(const QPainterPath& path, double dx, double dy) const {
    return path.translated(dx * u(), dy * u());
}

// The centre is in units while the path is already in target coordinates. QTransform applies the
// last call first, so points move to the origin, turn, and move back.
QPainterPath Pen::turned(const QPainterPath& path, double degrees, double cx, double cy) const {
    const QPointF o = pt(cx, cy);
    QTransform t;
    t.translate(o.x(), o.y());
    t.rotate(degrees);
    t.translate(-o.x(), -o.y());
    return winding(t.map(path));
}

Tint Pen::tone(std::uint32_t colour) const {
    const Tint t = Tint::of(colour);
    return era == Era::glass ? t.saturated(1.1) : t;
}

QGradientStops Pen::gradient(const std::vector<Stop>& stops) {
    QGradientStops out;
    for (const Stop& s : stops) out.push_back({s.location, s.tint.colour(s.alpha)});
    return out;
}

void Pen::fillColour(const QPainterPath& path, const QColor& colour) const {
    if (c) c->fillPath(winding(path), colour);
}

void Pen::fillCells(const QPainterPath& path, Vga px) const {
    if (canvas)
        for (const auto& cell : canvas->cells(path)) canvas->set(cell.x, cell.y, px, PixelCanvas::plain);
}

// Exactly one colour is used: `px` when there is a canvas, `colour` otherwise. Callers therefore
// pass both.
void Pen::flat(const QPainterPath& path, std::uint32_t colour, Vga px) const {
    if (canvas)
        fillCells(path, px);
    else
        fillColour(path, Tint::of(colour).colour());
}

QPainterPath Pen::stroked(const QPainterPath& path, double width) {
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(Qt::RoundCap);
    s.setJoinStyle(Qt::RoundJoin);
    s.setMiterLimit(2);
    return winding(s.createStroke(path));
}

// Thin lines are kept visible by a minimum width of one cell on the canvas and one device pixel on
// the painter. On the canvas `alpha` has no effect and the stroke is filled as an area.
void Pen::stroke(const QPainterPath& path, double units, std::uint32_t colour, double alpha, Vga px) const {
    if (canvas) {
        fillCells(stroked(path, std::max(units * u(), 1.0)), px);
        return;
    }
    if (!c) return;
    QPen line(Tint::of(colour).colour(alpha), std::max(units * u(), devicePixel()), Qt::SolidLine,
              Qt::RoundCap, Qt::RoundJoin);
    c->strokePath(path, line);
}

// Nested clips narrow one another on the painter, and on the canvas they stack up in `clips`. The
// pop must match the push, so that shapes drawn afterwards are not cut. With no target `steps`
// does not run.
void Pen::clipped(const QPainterPath& path, const std::function<void()>& steps) const {
    if (canvas) {
        canvas->clips.push_back(path);
        steps();
        canvas->clips.pop_back();
        return;
    }
    if (!c) return;
    c->save();
    c->setClipPath(winding(path), Qt::IntersectClip);
    steps();
    c->restore();
}

// `steps` must draw with the Pen it is given. That copy points at the offscreen painter; drawing
// through the outer Pen would go straight to the target and cast no shadow.
void Pen::shadowed(const QColor& colour, double blurUnits,
                   const std::function<void(const Pen&)>& steps) const {
    if (canvas || !c) {
        steps(*this);
        return;
    }
    // Half a width is added on each side so that parts drawn outside `r` are still caught in the
    // layer.
    const double m = r.width() / 2;
    drawWithShadow(*c, r.adjusted(-m, -m, m, m), colour, QPointF(0, 0), blurUnits * u(), [&](QPainter& q) {
        Pen inner = *this;
        inner.c = &q;
        steps(inner);
    });
}

// The painter is scaled so that `b` becomes the unit circle. The round gradient is then stretched
// into an ellipse that fits the box.
void Pen::ellipseShade(const QRectF& b, const std::vector<Stop>& stops) const {
    if (canvas || !c) return;
    c->save();
    c->translate(b.center());
    c->scale(b.width() / 2, b.height() / 2);
    QRadialGradient g(QPointF(0, 0), 1);
    g.setStops(gradient(stops));
    QPainterPath e;
    e.addEllipse(QPointF(0, 0), 1, 1);
    c->fillPath(e, g);
    c->restore();
}

// Shades from light at the upper left to dark at the lower right. It does not test for a canvas,
// so callers with one must return before this, as slab() does.
void Pen::slabBody(const QPainterPath& path, std::uint32_t colour) const {
    if (!c) return;
    const Tint base = tone(colour);
    const Tint warm = Tint::of(0xFFF4E0);
    std::vector<Stop> stops;
    if (small())
        stops = {{base.mixed(white, 0.3), 0}, {base.times(0.8), 1}};
    else if (glass())
        stops = {
            {base.mixed(white, 0.45), 0}, {base.mixed(warm, 0.18), 0.3}, {base, 0.65}, {base.times(0.6), 1}};
    else
        stops = {{base.mixed(warm, 0.55), 0},
                 {base.mixed(warm, 0.18), 0.3},
                 {base, 0.65},
                 {base.times(0.7).mixed(Tint::of(0x1C2A5A), 0.12), 1}};
    const QRectF b = path.boundingRect();
    QLinearGradient g(QPointF(minX(b), maxY(b)), QPointF(maxX(b), minY(b)));
    g.setStops(gradient(stops));
    c->fillPath(winding(path), g);
}

void Pen::rimLight(const QPainterPath& path) const {
    if (canvas || !c || small()) return;
    const QRectF b = path.boundingRect();
    c->save();
    c->setClipPath(winding(path), Qt::IntersectClip);
    // The two clips together leave only the inner half of a stroke 2 wide, a band of width 1 along
    // the edge. That width is in target coordinates and does not grow with u().
    c->setClipPath(stroked(path, 2), Qt::IntersectClip);
    QLinearGradient g(QPointF(minX(b), maxY(b)),
                      QPointF(minX(b) + 0.55 * b.width(), maxY(b) - 0.55 * b.height()));
    g.setStops(gradient({{white, 0, 0.7}, {white, 1, 0}}));
    c->fillRect(b.adjusted(-2, -2, 2, 2), g);
    c->restore();
}

// Runs the slab's light backwards, dark at the upper left and lighter at the lower right, so the
// shape reads as sunk in. The inner shadow goes over the fill and the outline over both.
void Pen::holeShade(const QPainterPath& path, std::uint32_t colour, bool outlined) const {
    if (canvas || !c) return;
    const Tint t = tone(colour);
    const QRectF b = path.boundingRect();
    QLinearGradient g(QPointF(minX(b), maxY(b)), QPointF(maxX(b), minY(b)));
    g.setStops(gradient({{t.times(0.6), 0}, {t, 0.5}, {t.mixed(white, 0.15), 1}}));
    c->fillPath(winding(path), g);
    innerShadow(path);
    if (outlined) outline(path, colour);
}

// On the painter the order is body, highlights, outline, so that the edge line stays on top. On
// the canvas the ramp and light decide everything, and `colour`, `outlined` and `highlight` are
// not used.
void Pen::slab(const QPainterPath& path, std::uint32_t colour, const Ramp& ramp, bool outlined,
               bool highlight, const Light& light) const {
    if (canvas) {
        canvas->paint(path, ramp, light, true);
        return;
    }
    if (!c) return;
    slabBody(path, colour);
    if (highlight) {
        rimLight(path);
        gloss(path);
    }
    if (outlined) outline(path, colour);
}

// The gradient runs straight across, with its brightest band at 22% of the width and the darkest
// at the right edge, which makes an upright round column.
void Pen::cyl(const QPainterPath& path, std::uint32_t colour, const Ramp& ramp, bool outlined) const {
    if (canvas) {
        canvas->paint(path, ramp, SkinScene::Lights::cylinder, true);
        return;
    }
    if (!c) return;
    const Tint base = tone(colour);
    std::vector<Stop> stops;
    if (small())
        stops = {{base.mixed(white, 0.3), 0}, {base.times(0.75), 1}};
    else
        stops = {{base.times(0.85), 0}, {base.mixed(white, 0.5), 0.22}, {base, 0.45}, {base.times(0.6), 1}};
    const QRectF b = path.boundingRect();
    QLinearGradient g(QPointF(minX(b), b.center().y()), QPointF(maxX(b), b.center().y()));
    g.setStops(gradient(stops));
    c->fillPath(winding(path), g);
    if (outlined) outline(path, colour);
}

// `e` is the whole ball even when `path` is only a piece of it, so pieces of one ball share their
// light.
void Pen::ballShade(const QPainterPath& path, const QRectF& e, std::uint32_t colour, bool bounce) const {
    if (!c) return;
    const Tint base = tone(colour);
    const double R = std::max(e.width(), e.height()) / 2;
    const QPointF L(e.center().x() - 0.35 * R, e.center().y() + 0.35 * R);
    // The far rim of a round ball lies about 1.49 R from this light point (R plus 0.35 R * 1.414),
    // so the darkest stop is reached just inside it.
    QRadialGradient g(L, 1.45 * R);
    if (small())
        g.setStops(gradient({{base.mixed(white, 0.35), 0}, {base.times(0.75), 1}}));
    else
        g.setStops(gradient(
            {{base.mixed(white, 0.7), 0}, {base, 0.35}, {base.times(0.7), 0.85}, {base.times(0.55), 1}}));
    c->fillPath(winding(path), g);
    if (bounce && !small()) {
        c->save();
        c->setClipPath(winding(path), Qt::IntersectClip);
        // Keeps only the lower right quarter, opposite the light, so the thin ellipse below shows
        // as an arc of reflected light.
        c->setClipRect(QRectF(e.center().x(), minY(e), e.width(), e.height() / 2), Qt::IntersectClip);
        const double inset = 0.8 * u();
        QPen line(base.mixed(white, 0.3).colour(0.5), std::max(0.7 * u(), devicePixel()));
        c->setPen(line);
        c->setBrush(Qt::NoBrush);
        c->drawEllipse(e.adjusted(inset, inset, -inset, -inset));
        c->restore();
    }
}

void Pen::ball(const QPainterPath& path, std::uint32_t colour, const Ramp& ramp,
               const std::optional<QPainterPath>& bounds, bool outlined, bool bounce, bool shine) const {
    if (canvas) {
        if (!bounds) {
            canvas->paint(path, ramp, SkinScene::Lights::ball, true);
            return;
        }
        const QRectF e = bounds->boundingRect();
        const int n = static_cast<int>(ramp.steps.size());
        for (const auto& cell : canvas->cells(path)) {
            // Distances are fractions of the bounds, measured from a light point 0.3 in from the
            // left and from the top. The centre cell has dx = dy = 0.2, so 0.283 / 0.9 * n with
            // five steps is 1.57 and picks step 1. The outer min catches the distance 1.0, which
            // would index one past the end.
            const double dx = (cell.x + 0.5 - minX(e)) / e.width() - 0.3;
            const double dy = 1 - (cell.y + 0.5 - minY(e)) / e.height() - 0.3;
            const int step = std::min(static_cast<int>(std::min(std::hypot(dx, dy) / 0.9, 1.0) * n), n - 1);
            const auto [a, b] = ramp.steps[static_cast<std::size_t>(step)];
            // The two colours of a step alternate like a chessboard; a tiny canvas uses just the
            // first.
            const bool first = (cell.x + cell.y) % 2 == 0 || canvas->tiny;
            canvas->set(cell.x, cell.y, first ? a : b, a != b ? PixelCanvas::dither : PixelCanvas::plain);
        }
        return;
    }
    if (!c) return;
    c->save();
    ballShade(path, bounds ? bounds->boundingRect() : path.boundingRect(), colour, bounce);
    c->restore();
    if (!bounds && shine) gloss(path);
    if (outlined) outline(path, colour);
}

// Adds the glass sheen in two layers: a white wash over the top 40% with a curved lower edge, then
// a bright line along the upper rim. Other eras and small sizes get nothing.
void Pen::gloss(const QPainterPath& path) const {
    if (canvas || !c || era != Era::glass || small()) return;
    const QRectF b = path.boundingRect();
    c->save();
    c->setClipPath(winding(path), Qt::IntersectClip);
    QPainterPath e;
    // The ellipse is wider than the shape and reaches far above it, so within the shape only its
    // shallow lower arc is visible.
    e.addEllipse(QRectF(b.center().x() - 0.9 * b.width(), maxY(b) - 0.4 * b.height(), 1.8 * b.width(),
                        1.5 * b.height()));
    c->setClipPath(e, Qt::IntersectClip);
    QLinearGradient g(QPointF(b.center().x(), maxY(b)), QPointF(b.center().x(), maxY(b) - 0.4 * b.height()));
    g.setStops(gradient({{white, 0, 0.55}, {white, 1, 0.22}}));
    c->fillRect(b, g);
    c->restore();
    c->save();
    c->setClipPath(winding(path), Qt::IntersectClip);
    const double top = b.center().y() + 0.2 * b.height();
    c->setClipRect(QRectF(minX(b) - 4, top, b.width() + 8, maxY(b) - top + 4), Qt::IntersectClip);
    // The clip hides the outer half of the line, so the width is doubled to leave the wanted
    // thickness inside.
    c->strokePath(path, QPen(white.colour(0.6), 2 * std::max(devicePixel(), u() / 3)));
    c->restore();
}

void Pen::outline(const QPainterPath& path, std::uint32_t colour) const {
    if (canvas || !c) return;
    const Tint t = Tint::of(colour);
    const double luma = 0.299 * t.r + 0.587 * t.g + 0.114 * t.b;
    // Very dark colours take translucent black instead of a darker shade of themselves. A grey of
    // 0.125 has luma 0.125 and gets black at 0.85, which glass lowers further to about 0.47.
    QColor ink = luma < 0.2 ? black.colour(0.85) : t.times(0.55).colour();
    if (glass()) ink.setAlphaF(ink.alphaF() * 0.55f);
    const double width = large() ? 0.667 * u() : devicePixel();
    QPen line(ink, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    c->strokePath(path, line);
}

void Pen::innerShadow(const QPainterPath& path) const {
    if (canvas || !c || small()) return;
    const QRectF b = path.boundingRect();
    const double g = 4 * u();
    // The odd-even fill makes this a frame with the path as its hole. The clip hides the frame
    // itself, so only the shadow it casts into the hole is seen.
    QPainterPath ring;
    ring.addRect(b.adjusted(-g, -g, g, g));
    ring.addPath(path);
    ring.setFillRule(Qt::OddEvenFill);
    c->save();
    c->setClipPath(winding(path), Qt::IntersectClip);
    // The offset points right and down, so the shadow is heaviest along the upper left edge inside
    // the shape. The frame's width of 4 units keeps its outer edge out of reach of the blur.
    drawWithShadow(*c, b.adjusted(-g, -g, g, g), black.colour(0.45), QPointF(0.5 * u(), -0.5 * u()),
                   0.8 * u(), [&](QPainter& q) { q.fillPath(ring, Qt::black); });
    c->restore();
}

// A soft white highlight that fades from `strength` at the centre to 60% of it at 45% of the
// radius and to nothing at the rim. Medium sizes shrink it to 0.7.
void Pen::spot(double x, double y, double w, double h, double strength) const {
    if (canvas || !c || small()) return;
    const double k = medium() ? 0.7 : 1.0;
    const QRectF b = box(x, y, w, h);
    c->save();
    c->translate(b.center());
    c->scale(b.width() * k / 2, b.height() * k / 2);
    QRadialGradient g(QPointF(0, 0), 1);
    g.setStops(gradient({{white, 0, strength}, {white, 0.45, 0.6 * strength}, {white, 1, 0}}));
    QPainterPath e;
    e.addEllipse(QPointF(0, 0), 1, 1);
    c->fillPath(e, g);
    c->restore();
}

void Pen::spec(double x, double y, double w, double h, std::optional<double> strength, Vga px,
               bool wide) const {
    if (canvas) {
        const QPointF p = pt(x + w / 2, y + h / 2);
        // floor() and not a plain cast, because a cast rounds negative positions towards zero and
        // would move them one cell inwards.
        const int cx = static_cast<int>(std::floor(p.x())), cy = static_cast<int>(std::floor(p.y()));
        canvas->set(cx, cy, px, PixelCanvas::keep);
        // Grows the single cell to a block of two by two, to the right and downwards. On a tiny
        // canvas that would be too large a share of the picture.
        if (wide && !canvas->tiny) {
            canvas->set(cx + 1, cy, px, PixelCanvas::keep);
            canvas->set(cx, cy - 1, px, PixelCanvas::keep);
            canvas->set(cx + 1, cy - 1, px, PixelCanvas::keep);
        }
        return;
    }
    spot(x, y, w, h, strength.value_or(glass() ? 0.95 : 0.85));
}

// On a canvas without `px` nothing is drawn. Small sizes get the plain fill without the blurred
// halo.
void Pen::glow(const QPainterPath& path, std::uint32_t colour, double alpha, std::optional<Vga> px) const {
    if (canvas) {
        if (px) fillCells(path, *px);
        return;
    }
    if (!c) return;
    const QColor fillColour = Tint::of(colour).colour(alpha);
    if (small()) {
        c->fillPath(winding(path), fillColour);
        return;
    }
    // The fill goes through the painter of the Pen passed in, so the halo is made from exactly
    // this shape.
    shadowed(Tint::of(colour).colour(0.9), 2,
             [&](const Pen& p) { p.c->fillPath(winding(path), fillColour); });
}

// Builds the side of a solid by stacking shifted copies, farthest first, down and to the right.
// The unshifted face is not drawn, so callers paint it afterwards.
void Pen::extrude(const QPainterPath& path, double depth, std::uint32_t colour, Vga px) const {
    if (canvas) {
        for (double d = depth; d > 0; d -= 1) fillCells(moved(path, d, -d), px);
        return;
    }
    if (!c) return;
    // Quarter-unit steps make the copies look like one surface. A depth of 2 gives eight copies,
    // from offset 2 down to 0.25.
    const int n = static_cast<int>(std::floor(4 * depth));
    for (int k = n; k >= 1; --k) c->fillPath(moved(path, k / 4.0, -k / 4.0), Tint::of(colour).colour());
    outline(moved(path, depth, -depth), colour);
}

void Pen::dot(double x, double y, Vga px) const {
    if (!canvas) return;
    const QPointF p = pt(x, y);
    canvas->set(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())), px,
                PixelCanvas::keep);
}

void Pen::checker(const QPainterPath& path, Vga even, Vga odd) const {
    if (!canvas) return;
    for (const auto& cell : canvas->cells(path))
        canvas->set(cell.x, cell.y, (cell.x + cell.y) % 2 == 0 || canvas->tiny ? even : odd,
                    PixelCanvas::dither);
}

void Pen::shortcutArrow() const {
    if (canvas) {
        static const char* const large[] = {"BBBBBBBBBBB", "BWWWWWWWWWB", "BWWWWBBBBWB", "BWWWWWBBBWB",
                                            "BWWWWBBBBWB", "BWWWBBBWBWB", "BWWBBBWWWWB", "BWWBBWWWWWB",
                                            "BWWBBWWWWWB", "BWWWWWWWWWB", "BBBBBBBBBBB"};
        static const char* const little[] = {"BBBBBBB", "BWWBBBB", "BWWWBBB", "BWWBBBB",
                                             "BWBBWWB", "BWBWWWB", "BBBBBBB"};
        const char* const* rows = canvas->tiny ? little : large;
        const int n = canvas->tiny ? 7 : 11;
        for (int i = 0; i < n; ++i)
            for (int x = 0; x < n; ++x)
                canvas->set(x, n - 1 - i, rows[i][x] == 'B' ? Vga::black : Vga::white, PixelCanvas::keep);
        return;
    }
    if (!c) return;
    // The badge takes a quarter of the width in the glass style and a third otherwise: 12 or 16
    // for a width of 48. It sits in the lower left corner.
    const double h = r.width() / (glass() ? 4 : 3);
    const QRectF square(r.x(), r.y(), h, h);
    QPainterPath rounded;
    rounded.addRoundedRect(square, 0.1 * h, 0.1 * h);
    drawWithShadow(*c, square.adjusted(-2, -2, 2, 2), black.colour(0.35), QPointF(0.5, -0.5), 1,
                   [&](QPainter& q) { q.fillPath(rounded, Qt::white); });
    c->strokePath(rounded, QPen(Tint::of(0x8C8C8C).colour(), devicePixel()));
    // Maps fractions of the badge to points, with (0, 0) at its lower left and (1, 1) at its upper
    // right, so the arrow scales along with it.
    const auto at = [&](double fx, double fy) { return QPointF(r.x() + fx * h, r.y() + fy * h); };
    QPainterPath shaft;
    shaft.moveTo(at(0.30, 0.18));
    shaft.cubicTo(at(0.28, 0.45), at(0.42, 0.58), at(0.62, 0.62));
    QPainterPathStroker s;
    s.setWidth(0.17 * h);
    s.setCapStyle(Qt::FlatCap);
    s.setJoinStyle(Qt::RoundJoin);
    s.setMiterLimit(2);
    QPainterPath head;
    head.moveTo(at(0.84, 0.84));
    head.lineTo(at(0.42, 0.80));
    head.lineTo(at(0.80, 0.42));
    head.closeSubpath();
    // Shaft and head are merged into one path so that a single gradient runs across both and no
    // seam shows where they overlap.
    const QPainterPath arrow = winding(s.createStroke(shaft)).united(head);
    QLinearGradient g(QPointF(square.left(), square.bottom()), QPointF(square.right(), square.top()));
    g.setStops(gradient({{Tint::of(0x4A8CFF), 0}, {Tint::of(0x1E5BD6), 1}}));
    c->fillPath(arrow, g);
    if (glass()) {
        c->save();
        c->setClipPath(rounded, Qt::IntersectClip);
        c->fillRect(QRectF(square.left(), square.center().y(), h, h / 2), white.colour(0.35));
        c->restore();
    }
}

}  // namespace orvane
