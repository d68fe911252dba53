/*
 * Paints the annotation layer of the specimen look over a finished picture, working only from the
 * readout it is handed. The entry point wraps the pixel buffer in a painter and builds a
 * short-lived drawing context with the scale and the paper's brightness. Boxes of moving things go
 * down first, so that subject outlines, paths and tags land on top of them. Geometry arrives as
 * fractions of the picture and becomes pixels at drawing time, while strokes, margins and text
 * scale with the shorter side. Text comes from the caller's line cache, so unchanged labels are
 * not laid out again.
 */
#include "app/effects/specimen_overlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/effects/text_lines.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

namespace SpecimenHUD {

namespace {

using Look = SpecimenScanSettings::Look;
using Outline = SpecimenScanSettings::Outline;
using Labels = SpecimenScanSettings::Labels;
using Subject = Specimen::Tracker::Subject;

const QColor kRed = QColor::fromRgbF(0.9f, 0.12f, 0.14f);

QColor grey(float v, float alpha = 1) { return QColor::fromRgbF(v, v, v, alpha); }
QColor white(float alpha) { return grey(1, alpha); }

struct Tag {
    QColor fill;
    QColor text;
};

// Holds references to the painter, the readout and the line cache, so it must not outlive the call
// that builds it. It is filled by position, so the order of these members has to match the braced
// list in the entry point.
struct HUD {
    QPainter& painter;
    QSizeF size;
    // One unit is a pixel on a picture whose shorter side is 1080. At 2160 it is 2, and a margin
    // of 4 units takes 8 pixels.
    double unit = 1;
    const SpecimenReadout& readout;
    TextLines& lines;
    bool lightPaper = true;

    const SpecimenScanSettings& settings() const { return readout.settings; }
    QColor ink(float alpha) const {
        return QColor::fromRgbF(readout.ink[0], readout.ink[1], readout.ink[2], alpha);
    }
    QColor lineColour() const { return lightPaper ? ink(0.7f) : white(0.9f); }
    QColor trailColour() const { return lightPaper ? ink(0.7f) : white(0.85f); }

    // Relief leaves the switch for the red tag below, whatever the paper; only the stipple tag
    // turns over with the paper's brightness.
    Tag tag() const {
        switch (settings().look) {
            case Look::stipple:
                return lightPaper ? Tag{grey(0.04f), white(1)} : Tag{grey(0.95f), grey(0.05f)};
            case Look::rings:
                return {white(1), grey(0.05f)};
            case Look::relief:
                break;
        }
        return {kRed, white(1)};
    }

    // Automatic means the hull for stipple and corner brackets for the other looks.
    bool hullOutline() const {
        const Outline o = settings().outline;
        return o == Outline::hull || (o == Outline::automatic && settings().look == Look::stipple);
    }

    // Pixel sizes stand for the point sizes; Qt takes whole pixels.
    QFont font(double points) const {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setWeight(QFont::DemiBold);
        const double pixels = points * unit * settings().textSize;
        // A size that is not finite becomes 1 pixel, and the cap comes before rounding so that a
        // huge size still fits an int. The floor of 1 is needed because Qt ignores pixel sizes of
        // 0 or less. At unit 1 and text size 1.25, 17 points give 21.25 and so 21 pixels.
        f.setPixelSize(
            std::max(1, static_cast<int>(std::lround(std::isfinite(pixels) ? std::min(pixels, 4096.0) : 1))));
        return f;
    }

    QPointF pixels(const Point& p) const { return {p.x * size.width(), p.y * size.height()}; }

    // Scaled to pixels and grown to whole pixels.
    QRectF box(const Rect& r) const {
        // Taking the smaller and larger of both corners keeps the box upright even for a negative
        // width or height. Edges at 108.5 and 271.25 become 108 and 272.
        const QPointF a = pixels(r.origin);
        const QPointF b = pixels({r.origin.x + r.size.width, r.origin.y + r.size.height});
        return {QPointF(std::floor(std::min(a.x(), b.x())), std::floor(std::min(a.y(), b.y()))),
                QPointF(std::ceil(std::max(a.x(), b.x())), std::ceil(std::max(a.y(), b.y())))};
    }

    void pen(const QColor& colour, double width) const {
        // Mitred joins keep the bracket corners sharp. The brush is cleared because the shapes
        // drawn with this pen are strokes only; tag backgrounds are filled separately.
        QPen p(colour, width);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
        painter.setPen(p);
        painter.setBrush(Qt::NoBrush);
    }

    // Kept inside the picture, at its top or left edge when there is no room.
    static double inside(double v, double extent, double length) {
        // The outer max has to come last: with an extent of 100, a length of 30 moves 90 back to
        // 70, but a length of 120 gives -20, which must end at 0.
        return std::max(0.0, std::min(v, extent - length));
    }

    void drawMoving() const {
        std::vector<const BlobTracker::Blob*> live;
        for (const BlobTracker::Blob& b : readout.moving) {
            // Blobs with a miss count are left out, so moving things get no faded boxes as lost
            // subjects do.
            if (b.missed == 0) live.push_back(&b);
        }
        // Largest first, so the cut to three keeps the biggest. The stable sort leaves equal areas
        // in readout order, which keeps the choice repeatable.
        std::stable_sort(
            live.begin(), live.end(), [](const BlobTracker::Blob* a, const BlobTracker::Blob* b) {
                return a->rect.size.width * a->rect.size.height > b->rect.size.width * b->rect.size.height;
            });
        if (live.size() > 3) live.resize(3);

        const double u = unit;
        const QFont f = font(12);
        for (const BlobTracker::Blob* blob : live) {
            const QRectF r = box(blob->rect);
            pen(lightPaper ? grey(0.2f, 0.3f) : white(0.18f), std::max(0.75 * settings().lineWidth * u, 1.0));
            painter.drawRect(r);

            const TextLines::Line line =
                lines.line(QStringLiteral("#%1").arg(blob->id), f, lightPaper ? white(0.85f) : white(0.75f));
            const double w = 8 * u + line.width;
            const double h = 4.8 * u + line.ascent + line.descent;
            const double x = inside(r.left(), size.width(), w);
            const double y = inside(r.top() + 2 * u, size.height(), h);
            painter.fillRect(QRectF(x, y, w, h), lightPaper ? grey(0.35f, 0.4f) : white(0.28f));
            drawLine(painter, line, QPointF(x + 4 * u, y + 2.4 * u + line.ascent));
        }
    }

    void brackets(const QRectF& r, const QColor& colour, double width) const {
        pen(colour, width);
        // A quarter of the shorter side leaves at least half of each side open: a 200 × 80 box
        // gets arms of 20. Each corner is one subpath of two strokes, so its strokes join instead
        // of merely touching.
        const double arm = std::min(r.width(), r.height()) * 0.25;
        QPainterPath path;
        const auto corner = [&](QPointF a, QPointF b, QPointF c) {
            path.moveTo(a);
            path.lineTo(b);
            path.lineTo(c);
        };
        const double l = r.left(), t = r.top(), ri = r.right(), bo = r.bottom();
        corner({l, t + arm}, {l, t}, {l + arm, t});
        corner({ri - arm, t}, {ri, t}, {ri, t + arm});
        corner({ri, bo - arm}, {ri, bo}, {ri - arm, bo});
        corner({l + arm, bo}, {l, bo}, {l, bo - arm});
        painter.drawPath(path);
    }

    void path(const Subject& subject) const {
        const double u = unit;
        const double lw = settings().lineWidth;
        // A single point makes no line, but the cross on the centroid is drawn even without a
        // trail.
        if (subject.trail.size() >= 2) {
            pen(trailColour(), std::max(0.8 * lw * u, 1.0));
            QPolygonF trail;
            for (const Point& p : subject.trail) trail << pixels(p);
            painter.drawPolyline(trail);
        }
        pen(trailColour(), std::max(lw * u, 1.0));
        const QPointF c = pixels(subject.centroid);
        QPainterPath cross;
        cross.moveTo(c.x() - 7 * u, c.y());
        cross.lineTo(c.x() + 7 * u, c.y());
        cross.moveTo(c.x(), c.y() - 7 * u);
        cross.lineTo(c.x(), c.y() + 7 * u);
        painter.drawPath(cross);
    }

    // The hull's top point, but never right of the box's middle.
    std::optional<QPointF> hullTopLeft(const Subject& subject, const QRectF& r) const {
        // Pixel y grows downwards, so the top point has the smallest y. For a box from 100 to 300,
        // a top point at 260 is pulled back to the middle, 200, while one at 150 stays. An empty
        // hull gives nothing, and the caller then uses the box's corner.
        const std::vector<Point>& hull = subject.shape.hull;
        if (hull.empty()) return std::nullopt;
        const Point* top = &hull.front();
        for (const Point& p : hull) {
            if (p.y < top->y) top = &p;
        }
        const QPointF at = pixels(*top);
        return QPointF(std::min(r.center().x(), at.x()), at.y());
    }

    void label(const QString& text, QPointF above, const Tag& colours) const {
        const double u = unit;
        const QFont f = font(17);
        const QFontMetricsF metrics(f);
        const TextLines::Line line = lines.line(text, f, colours.text);
        const double p = 4 * u;
        const double w = 2 * p + line.width;
        const double h = 1.2 * p + line.ascent + line.descent;
        const double x = inside(above.x(), size.width(), w);
        // The tag's top goes 11 units plus the font's height above the anchor. Its own padding
        // takes 4.8 units, so about 6.2 remain as a gap when the line is as tall as the font. Near
        // the top of the picture the tag is pushed down instead.
        const double y =
            inside(above.y() - 5 * u - (metrics.ascent() + metrics.descent()) - 6 * u, size.height(), h);
        painter.fillRect(QRectF(x, y, w, h), colours.fill);
        drawLine(painter, line, QPointF(x + p, y + 0.6 * p + line.ascent));
    }

    void draw(const Subject& subject) const {
        // Checked before the painter's state is saved, so that each save meets its restore. The
        // opacity multiplies the colours' own alpha, which fades outline, path and tag together.
        const double alpha = subjectAlpha(subject.missed, settings().ghosts);
        if (alpha <= 0) return;
        painter.save();
        painter.setOpacity(alpha);
        const QRectF r = box(subject.bounds);
        const double width = std::max(settings().lineWidth * unit, 1.0);
        const Outline outline = settings().outline;
        if (hullOutline()) {
            // Fewer than three points enclose nothing. Such a subject gets no outline at all,
            // since brackets are not a substitute here.
            if (subject.shape.hull.size() > 2) {
                QPolygonF hull;
                for (const Point& p : subject.shape.hull) hull << pixels(p);
                pen(lineColour(), width);
                painter.drawPolygon(hull);
            }
        } else if (outline != Outline::off) {
            QColor colour = lineColour();
            if (settings().look == Look::relief) {
                colour = kRed;
                colour.setAlphaF(0.55f);
            }
            brackets(r, colour, width);
        }
        if (settings().path && settings().look != Look::stipple) path(subject);

        const QString text = tagText(subject, settings());
        if (!text.isEmpty()) {
            std::optional<QPointF> anchor;
            if (hullOutline()) anchor = hullTopLeft(subject, r);
            label(text, anchor.value_or(r.topLeft()), tag());
        }
        painter.restore();
    }
};

}  // namespace

// An area of 0.0734 for subject 3 reads "#3 7.3%". Automatic shows the number alone for stipple
// and adds the area for the other looks.
QString tagText(const Subject& subject, const SpecimenScanSettings& settings) {
    const Labels labels = settings.labels;
    const bool stipple = settings.look == Look::stipple;
    if (labels == Labels::off) return {};
    if (labels == Labels::number || (labels == Labels::automatic && stipple))
        return QStringLiteral("#%1").arg(subject.id);
    return QString::asprintf("#%lld %.1f%%", static_cast<long long>(subject.id), subject.area * 100);
}

// With ghosts on, one miss gives 0.8 and four give 0.2; from five on the floor of 0.15 holds, so a
// ghost stays faintly visible for as long as the readout lists it.
double subjectAlpha(int missed, bool ghosts) {
    if (missed <= 0) return 1;
    if (!ghosts) return 0;
    return std::max(1 - 0.2 * missed, 0.15);
}

void draw(PixelBuffer& buffer, const SpecimenReadout& readout, TextLines& lines) {
    if (!readout.settings.hud) return;
    // Declared before the painter and therefore destroyed after it: a painter has to finish before
    // the image it paints on goes away.
    QImage image = buffer.view();
    if (image.isNull()) return;
    QPainter painter(&image);
    if (!painter.isActive()) return;
    painter.setRenderHint(QPainter::Antialiasing);

    const auto& paper = readout.paper;
    // The last value weighs the paper's channels by how bright they look, green most. Pure green
    // paper gives 0.7152 and counts as light, pure red gives 0.2126 and counts as dark.
    const HUD hud{painter,
                  QSizeF(image.width(), image.height()),
                  std::min(image.width(), image.height()) / 1080.0,
                  readout,
                  lines,
                  0.2126 * paper[0] + 0.7152 * paper[1] + 0.0722 * paper[2] >= 0.5};
    // The ghosts setting governs the moving boxes too, not only lost subjects.
    if (readout.settings.ghosts) hud.drawMoving();
    for (const Subject& subject : readout.subjects) hud.draw(subject);
}

}  // namespace SpecimenHUD

}  // namespace orvane
