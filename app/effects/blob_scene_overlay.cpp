/*
 * Paints the state of one scene frame over a finished picture with QPainter. Positions arrive as
 * fractions of the picture and are multiplied by its width and height, while line widths, marks
 * and text sizes are multiples of a unit that grows with the height. The layers go down in a set
 * order, from the sweep line up to the HUD, so a later one covers an earlier one. Fonts and
 * laid-out text lines are kept in the object between calls, which is why drawing changes it.
 */
#include "app/effects/blob_scene_overlay.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Callers pass products of strengths that may leave the range, and setAlphaF accepts 0 to 1, so
// the value is clamped first.
QColor at(QColor colour, double strength) {
    colour.setAlphaF(static_cast<float>(std::clamp(strength, 0.0, 1.0)));
    return colour;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The smallest rectangle with whole-number edges that holds `r`.
QRectF integral(const QRectF& r) {
    // The size is taken from the rounded edges, not by rounding the size itself: 10.3 to 20.2
    // becomes 10 to 21, which is 11 wide, whereas rounding up 9.9 would give 10 and cut off the
    // right edge.
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

QRectF inPixels(const Rect& r, double w, double h) {
    return QRectF(r.minX() * w, r.minY() * h, r.width() * w, r.height() * h);
}

// Flat caps end a line exactly at its end point, and miter joins keep the corners of boxes and
// brackets sharp.
void stroke(QPainter& p, const QPainterPath& path, const QColor& colour, double width) {
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.strokePath(path, pen);
}

}  // namespace

QFont BlobSceneOverlay::font(double size) {
    // The key is the size in tenths, cut off: 13.37 gives 133. Pixel sizes round at .5, which is
    // itself a whole tenth, so two sizes that share a key also share the rounded pixel size and
    // the kept font suits both.
    const int key = static_cast<int>(size * 10);
    if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    // Qt sizes fonts in whole pixels.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(QFont::Medium);
    return fonts_.emplace(key, f).first->second;
}

bool BlobSceneOverlay::draw(QImage& image, const BlobScene::Frame& frame) {
    if (image.isNull()) return false;
    QPainter p;
    if (!p.begin(&image)) return false;
    p.setRenderHint(QPainter::Antialiasing, true);

    const double W = image.width();
    const double H = image.height();
    // One unit is a pixel at a height of 1080; at 720 it is 0.667 of a pixel, at 2160 two pixels.
    const double u = H / 1080.0;
    const BlobScene::Look& look = frame.look;
    const QColor white(255, 255, 255);
    // Subtracting the floor wraps the hue around the colour circle: 1.25 becomes 0.25 and −0.25
    // becomes 0.75.
    const double hue = frame.accentHue - std::floor(frame.accentHue);
    const QColor accent = QColor::fromHsvF(static_cast<float>(std::clamp(hue, 0.0, 1.0)),
                                           static_cast<float>(clamp01(frame.accentSaturation)), 1.0f, 1.0f);

    if (frame.sweep) {
        const double y = *frame.sweep * H;
        QPainterPath line;
        line.moveTo(0, y);
        line.lineTo(W, y);
        stroke(p, line, at(white, frame.sweepAlpha), u);
    }

    for (const BlobScene::Link& link : frame.links) {
        const QColor colour = at(link.accent ? accent : white, link.alpha);
        QPen pen(colour, u, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        if (link.dashed) {
            // Qt measures dashes in pen widths, so 5u and 4u are 5 and 4 here.
            pen.setDashPattern({5.0, 4.0});
            // The offset is measured in pen widths too. The pattern is 9 long, so the dashes look
            // the same again whenever the offset has grown by 9.
            pen.setDashOffset(frame.ants);
        }
        const double x1 = link.from.x * W, y1 = link.from.y * H;
        const double x2 = link.to.x * W, y2 = link.to.y * H;
        QPainterPath path;
        path.moveTo(x1, y1);
        // A stepped link runs horizontally first and then vertically, with its corner at the
        // target's x and the source's y.
        if (link.style == BlobScene::LinkStyle::steps) {
            path.lineTo(x2, y1);
            // From (0, 0) to (100, 0) a curve of 0.2 puts the control point at (50, 20), and the
            // line itself bulges half as far, 10 pixels. At 0.01 or less the link is drawn
            // straight.
            path.lineTo(x2, y2);
        } else if (link.curve > 0.01) {
            // The midpoint pushed sideways along the segment turned a quarter turn.
            path.quadTo((x1 + x2) / 2 - (y2 - y1) * link.curve, (y1 + y2) / 2 + (x2 - x1) * link.curve, x2,
                        y2);
        } else {
            path.lineTo(x2, y2);
        }
        p.strokePath(path, pen);
    }

    for (const BlobScene::Ghost& ghost : frame.ghosts) {
        QPainterPath path;
        // Moving whole-number edges in by half a pixel puts a one-pixel line squarely on a pixel
        // row or column instead of smearing it over two.
        path.addRect(integral(inPixels(ghost.rect, W, H)).adjusted(0.5, 0.5, -0.5, -0.5));
        stroke(p, path, at(white, ghost.alpha), u);
    }

    for (const BlobScene::Box& box : frame.boxes) {
        // A hue of the box's own takes precedence over both the accent and white.
        const auto colourAt = [&](double a) {
            if (box.hue) {
                const double h = *box.hue - std::floor(*box.hue);
                return QColor::fromHsvF(static_cast<float>(std::clamp(h, 0.0, 1.0)), 0.75f, 1.0f,
                                        static_cast<float>(clamp01(a)));
            }
            return at(box.accent ? accent : white, a);
        };
        const QRectF scaled = inPixels(box.rect, W, H);
        // The box grows around its centre: a scale of 1.2 on a width of 100 adds 10 on either
        // side. Rounding to whole edges comes after the scaling, so a growing box stays sharp.
        const double grow = box.scale - 1;
        const QRectF C = integral(scaled.adjusted(-grow * scaled.width() / 2, -grow * scaled.height() / 2,
                                                  grow * scaled.width() / 2, grow * scaled.height() / 2));
        const double cx = C.center().x();
        const double cy = C.center().y();
        const double width = u * box.weight;

        // Each mark has a strength of its own in the look, so several can show at once. Those at
        // 0.02 or below are skipped as practically invisible.
        if (look.rect > 0.02) {
            QPainterPath path;
            path.addRect(C.adjusted(0.5, 0.5, -0.5, -0.5));
            stroke(p, path, colourAt(look.rect * box.alpha), width);
        }
        if (look.brackets > 0.02) {
            // The arms follow the shorter side, so they never meet: a box of 200 by 100 gets arms
            // of 22.
            const double len = 0.22 * std::min(C.width(), C.height());
            const double l = C.left(), t = C.top(), r = C.right(), b = C.bottom();
            QPainterPath path;
            path.moveTo(l + len, t);
            path.lineTo(l, t);
            path.lineTo(l, t + len);
            path.moveTo(r - len, t);
            path.lineTo(r, t);
            path.lineTo(r, t + len);
            path.moveTo(l + len, b);
            path.lineTo(l, b);
            path.lineTo(l, b - len);
            path.moveTo(r - len, b);
            path.lineTo(r, b);
            path.lineTo(r, b - len);
            stroke(p, path, colourAt(look.brackets * box.alpha), width);
        }
        if (look.crosshair > 0.02) {
            QPainterPath path;
            path.moveTo(cx - 6.4 * u, cy);
            path.lineTo(cx + 6.4 * u, cy);
            path.moveTo(cx, cy - 6.4 * u);
            path.lineTo(cx, cy + 6.4 * u);
            stroke(p, path, colourAt(look.crosshair * box.alpha), width);
        }
        if (look.ring > 0.02) {
            const QColor colour = colourAt(look.ring * box.alpha);
            const double radius = 4 * u * box.scale * (box.anchor ? 2 : 1);
            QPainterPath circle;
            circle.addEllipse(QPointF(cx, cy), radius, radius);
            stroke(p, circle, colour, width);
            p.fillRect(QRectF(cx - u, cy - u, 2 * u, 2 * u), colour);
        }
        if (look.meters > 0.02) {
            const QColor colour = colourAt(look.meters * box.alpha);
            // The bar starts at the box's left edge and is as long as that fraction of its width;
            // the value is not clamped here.
            if (box.meter)
                p.fillRect(QRectF(C.left(), C.bottom() + 3 * u, *box.meter * C.width(), 2 * u), colour);
            if (box.velocity) {
                // The tip lies a quarter of the velocity from the centre: 0.2 across a picture
                // 1920 wide is 96 pixels. Arrows of 6 units or less are left out.
                const double ex = cx + box.velocity->x * W * 0.25;
                const double ey = cy + box.velocity->y * H * 0.25;
                if (std::hypot(ex - cx, ey - cy) > 6 * u) {
                    QPainterPath arrow;
                    arrow.moveTo(cx, cy);
                    arrow.lineTo(ex, ey);
                    stroke(p, arrow, colour, u);
                    p.fillRect(QRectF(ex - 1.5 * u, ey - 1.5 * u, 3 * u, 3 * u), colour);
                }
            }
        }
        if (box.label) {
            // The stronger of the box's own label strength and the look's wins, so a box can show
            // its label while the look has labels at 0.
            const double a = box.alpha * std::max(box.labelAlpha, look.labels);
            if (a > 0.05) {
                const QColor colour = colourAt(std::min(a, 1.0));
                const TextLines::Line line =
                    lines_.line(QString::fromStdString(*box.label), font(9 * u), colour);
                // The black backing takes its alpha from the text colour, so the two fade
                // together.
                p.fillRect(QRectF(C.left() - 2 * u, C.top() - 13 * u, line.width + 4 * u, 12 * u),
                           QColor::fromRgbF(0, 0, 0, static_cast<float>(clamp01(0.62 * colour.alphaF()))));
                drawLine(p, line, QPointF(C.left(), C.top() - 4 * u));
            }
        }
    }

    const QColor spark = at(white, 0.95);
    for (const Point& s : frame.sparks)
        p.fillRect(QRectF(s.x * W - 4.5 * u, s.y * H - 4.5 * u, 9 * u, 9 * u), spark);

    const double a = clamp01(0.92 * look.hud);
    // Baselines start 40 units down and are 15 apart. The third line turns to the accent colour
    // while the pulse is above 0.5.
    for (std::size_t i = 0; i < frame.hud.size(); ++i) {
        const QColor colour = at(i == 2 && frame.pulse > 0.5 ? accent : white, a);
        const TextLines::Line line = lines_.line(QString::fromStdString(frame.hud[i]), font(10 * u), colour);
        const double y = u * (40 + 15 * static_cast<double>(i));
        p.fillRect(QRectF(26 * u, y - 10 * u, line.width + 4 * u, 13 * u),
                   QColor::fromRgbF(0, 0, 0, static_cast<float>(0.62 * a)));
        drawLine(p, line, QPointF(28 * u, y));
    }
    p.end();
    return true;
}

}  // namespace orvane
