/*
 * Paints tracked blobs over a finished image with QPainter, working from one frame's Drawing
 * snapshot. The hearing flag selects one of two painters: the plain one looks up its links by blob
 * id, while the sound one goes role by role and links by position in the role's list. Boxes, link
 * ends and labels all start from the same pixel rectangle, so they agree to the pixel. Lengths are
 * multiples of u, the picture's height divided by 1080.
 */
#include "app/effects/blob_overlay.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "core/window/blob_graph.h"

namespace orvane {

namespace {

QPointF centre(const QRectF& r) { return r.center(); }

// Keeps the order of the blobs, so index k here is blob k; the index pairs from the graph rely on
// that.
std::vector<QPointF> centres(const std::vector<BlobTracker::Blob>& blobs, QSizeF size) {
    std::vector<QPointF> out;
    out.reserve(blobs.size());
    for (const BlobTracker::Blob& b : blobs) out.push_back(centre(blobPixelRect(b.rect, size)));
    return out;
}

QFont monospaced(double size, QFont::Weight weight) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    // Qt wants a pixel size above zero. On a picture 40 pixels high u is about 0.037, so a size of
    // 8.5 u rounds to 0 and is raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

// Dash lengths in pixels; Qt counts them in pen widths.
void setDashes(QPen& pen, double on, double off) {
    // A zero width is Qt's cosmetic pen, one pixel wide, so 1 stands in and the division holds.
    // With a pen 2 wide, a 5 pixel dash becomes 2.5.
    const double width = pen.widthF() > 0 ? pen.widthF() : 1.0;
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
}

QPen strokePen(const QColor& colour, double width) {
    QPen pen(colour, std::max(0.0, width));
    // Qt's default square caps would lengthen every dash by a pen width and eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

void drawPlain(QPainter& painter, const BlobEffect::Drawing& d, QSizeF size, double u, TextLines& text) {
    const BlobSettings& s = d.settings;
    const QColor stroke = s.color == BlobSettings::Color::red ? QColor::fromRgbF(1, 0.25f, 0.2f, 0.9f)
                                                              : QColor::fromRgbF(1, 1, 1, 0.85f);
    const QPen pen = strokePen(stroke, u * s.lineWidth);

    // Links go down first, so boxes, crosshairs and labels lie over them.
    if (s.lines != BlobSettings::Lines::off) {
        const auto links = blobLinks(d.blobs, s.lines, size);
        // Links name ids, not positions, hence this lookup. It is filled from the same blobs the
        // links were built from, so the `[]` below finds each id instead of inserting a point at
        // the origin.
        std::map<std::int64_t, QPointF> at;
        for (const BlobTracker::Blob& b : d.blobs) at.emplace(b.id, centre(blobPixelRect(b.rect, size)));
        QPainterPath path;
        for (std::size_t i = 0; i < links.size(); ++i) {
            // The chain is one polyline; near links are separate segments.
            if (s.lines != BlobSettings::Lines::chain || i == 0) path.moveTo(at[links[i].first]);
            path.lineTo(at[links[i].second]);
        }
        QPen linkPen = pen;
        if (s.dashed) setDashes(linkPen, 5 * u, 4 * u);
        painter.strokePath(path, linkPen);
    }

    const QFont font = monospaced(8.5 * u, QFont::Normal);
    for (const BlobTracker::Blob& blob : d.blobs) {
        const QRectF r = blobPixelRect(blob.rect, size);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        const QPointF c = r.center();
        // The crosshair's arms reach 4 u from the centre whatever the size of the box.
        painter.drawLine(QPointF(c.x() - 4 * u, c.y()), QPointF(c.x() + 4 * u, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 4 * u), QPointF(c.x(), c.y() + 4 * u));

        const QString label = blobLabel(blob, s.labels, size);
        if (label.isEmpty()) continue;
        const TextLines::Line line = text.line(label, font, stroke);
        // Odd ids have no label and were skipped above, so every second even id gets a dark plate:
        // 2 is bare, 4 plated, 6 bare. The plate must be filled before the text, or it would cover
        // it.
        if (blob.id % 4 == 0)
            painter.fillRect(QRectF(r.left() - 2 * u, r.bottom() + u, line.width + 4 * u, 11 * u),
                             QColor::fromRgbF(0, 0, 0, 0.75f));
        drawLine(painter, line, QPointF(r.left(), r.bottom() + 10 * u));
    }
}

void drawWithSound(QPainter& painter, const BlobEffect::Drawing& d, QSizeF size, double u, TextLines& text) {
    const auto flashOf = [&](InstrumentRole role) {
        const auto it = d.flash.find(role);
        return it == d.flash.end() ? 0.0 : it->second;
    };
    // Folds a missing role and a role without blobs into null, so a non-null result has a front().
    const auto blobsOf = [&](InstrumentRole role) -> const std::vector<BlobTracker::Blob>* {
        const auto it = d.roleBlobs.find(role);
        return it == d.roleBlobs.end() || it->second.empty() ? nullptr : &it->second;
    };
    const QFont font = monospaced(9.5 * u, QFont::Medium);

    // Later roles paint over earlier ones, so the hit group ends on top.
    for (InstrumentRole role : BlobEffect::kRoles) {
        const std::vector<BlobTracker::Blob>* blobs = blobsOf(role);
        if (!blobs) continue;
        BlobEffect::Role reading;
        if (const auto it = d.roles.find(role); it != d.roles.end()) reading = it->second;
        const double f = flashOf(role);
        // A present role shows its level or its flash, whichever is greater; an absent one only
        // fades out its flash at 60 %. With level 0.3 and flash 0.5 that gives 0.5 when present
        // and 0.3 when absent.
        const double strength = reading.present ? std::max(reading.level, f) : 0.6 * f;
        const BlobLook look = blobLook(role);
        // Strength 0 still leaves an alpha of 0.2, so a quiet group stays faintly visible;
        // strength 0.5 gives 0.6.
        const QColor stroke = withAlpha(look.colour, strength * 0.8 + 0.2);
        // The pen grows from 1 u without a flash to 3.6 u at a full one, before the user's line
        // width scales it.
        QPen pen = strokePen(stroke, (f * 2.6 + 1) * u * d.settings.lineWidth);

        const std::vector<QPointF> at = centres(*blobs, size);
        QPainterPath path;
        for (const auto& [k, j] : blobRoleLinks(*blobs, role, size)) {
            path.moveTo(at[k]);
            if (role == InstrumentRole::bass) {
                // Each bass link wobbles with the level at its own phase.
                QPointF control = (at[k] + at[j]) / 2;
                // Only the height of the control point moves. A quadratic curve passes its middle
                // at half that offset, so at level 1 the link sways by up to 7 u, and at level 0
                // it is straight. Links starting at the same blob k share a phase.
                control.ry() += u * reading.level * 14 * std::sin(14 * d.time + k);
                path.quadTo(control, at[j]);
            } else {
                path.lineTo(at[j]);
            }
        }
        QPen linkPen = pen;
        if (role == InstrumentRole::sparkle) setDashes(linkPen, 4 * u, 4 * u);
        painter.strokePath(path, linkPen);

        // A fresh kick inflates its boxes by 22 %.
        const double pad = role == InstrumentRole::hit ? 0.22 * f : 0.1 * f;
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const BlobTracker::Blob& blob : *blobs) {
            const QRectF r = blobPixelRect(blob.rect, size);
            // The padding is the whole growth, split between both sides: a hit box 100 pixels wide
            // at flash 1 gains 11 on each side and becomes 122.
            const double dx = pad * r.width() / 2;
            const double dy = pad * r.height() / 2;
            painter.drawRect(r.adjusted(-dx, -dy, dx, dy));
        }

        // One label per role, hung from its first blob. It uses the box without padding, so the
        // text does not jump with the flash, and it prints the combined strength, not the raw
        // level.
        const QRectF r = blobPixelRect(blobs->front().rect, size);
        const QString label = look.word + QString::asprintf(" %.2f", strength);
        const TextLines::Line line = text.line(label, font, stroke);
        painter.fillRect(QRectF(r.left() - 2 * u, r.bottom() + u, line.width + 4 * u, 12.5 * u),
                         QColor::fromRgbF(0, 0, 0, 0.7f));
        drawLine(painter, line, QPointF(r.left(), r.bottom() + 11 * u));
    }

    const double kick = flashOf(InstrumentRole::hit);
    // Below this threshold the outline is left out altogether; just above it, it enters at an
    // alpha of about 0.18.
    if (kick > 0.25) {
        QPolygonF points;
        for (InstrumentRole role :
             {InstrumentRole::hit, InstrumentRole::voice, InstrumentRole::bass, InstrumentRole::sparkle}) {
            // Each role with blobs gives one corner, its first blob. The order of the roles here
            // decides which corners are joined.
            if (const auto* blobs = blobsOf(role)) points << centre(blobPixelRect(blobs->front().rect, size));
        }
        // Two points would only draw a line over itself.
        if (points.size() >= 3) {
            QPainterPath path;
            path.addPolygon(points);
            // The polygon is added open; this draws the edge from the last corner back to the
            // first.
            path.closeSubpath();
            painter.strokePath(
                path,
                strokePen(QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(0.7 * kick, 0.0, 1.0))),
                          1.2 * u));
        }
    }
}

}  // namespace

BlobLook blobLook(InstrumentRole role) {
    switch (role) {
        case InstrumentRole::hit:
            return {QColor::fromRgbF(1.0f, 0.27f, 0.22f), QStringLiteral("kick")};
        case InstrumentRole::bass:
            return {QColor::fromRgbF(1.0f, 0.68f, 0.18f), QStringLiteral("bass")};
        case InstrumentRole::voice:
            return {QColor::fromRgbF(0.3f, 0.95f, 0.88f), QStringLiteral("vox")};
        case InstrumentRole::sparkle:
        case InstrumentRole::silent:
            break;
    }
    // Sparkle and silent share this look, as would a value outside the enumeration.
    return {QColor::fromRgbF(1, 1, 1), QStringLiteral("hat")};
}

QRectF blobPixelRect(const Rect& unit, QSizeF size) {
    const double x0 = std::floor(unit.origin.x * size.width());
    const double y0 = std::floor(unit.origin.y * size.height());
    // The far edge is rounded from its own position, not from a rounded width. On a picture 1000
    // wide, left 0.1004 and width 0.05 span 100.4 to 150.4, which becomes 100 to 151, a width of
    // 51. Nothing is clamped to the picture.
    const double x1 = std::ceil((unit.origin.x + unit.size.width) * size.width());
    const double y1 = std::ceil((unit.origin.y + unit.size.height) * size.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QString blobLabel(const BlobTracker::Blob& blob, BlobSettings::Labels labels, QSizeF size) {
    // The choice hangs on the id, so a blob keeps or lacks its label for as long as it keeps its
    // id.
    if (blob.id % 2 != 0) return {};
    const QPointF c = blobPixelRect(blob.rect, size).center();
    switch (labels) {
        case BlobSettings::Labels::coords:
            // The cast cuts off the half pixel that an odd width or height leaves: 125.5 shows as
            // 125.
            return QStringLiteral("x: %1 y: %2")
                .arg(static_cast<long long>(c.x()))
                .arg(static_cast<long long>(c.y()));
        case BlobSettings::Labels::ids:
            // Pads to three digits without cutting longer ids: 8 gives ID 008, 1234 gives ID 1234.
            return QString::asprintf("ID %03lld", static_cast<long long>(blob.id));
        case BlobSettings::Labels::off:
            break;
    }
    return {};
}

std::vector<std::pair<std::int64_t, std::int64_t>> blobLinks(const std::vector<BlobTracker::Blob>& blobs,
                                                             BlobSettings::Lines lines, QSizeF size) {
    std::vector<std::pair<std::int64_t, std::int64_t>> links;
    switch (lines) {
        case BlobSettings::Lines::near: {
            std::vector<Point> at;
            // Distances are compared in pixels, since unit coordinates would distort them: at 1920
            // by 1080 a gap of 0.1 is 192 pixels across but 108 down.
            for (const QPointF& c : centres(blobs, size)) at.push_back({c.x(), c.y()});
            // Each blob to its two nearest others; a pair met from both ends is one link,
            // drawn from its lower id.
            for (const auto& [a, b] : BlobGraph::nearest(at, 2)) {
                // The graph answers in indices, and a lower index need not carry the lower id, so
                // the ids are ordered here.
                links.emplace_back(std::min(blobs[a].id, blobs[b].id), std::max(blobs[a].id, blobs[b].id));
            }
            break;
        }
        case BlobSettings::Lines::chain: {
            std::vector<std::int64_t> ids;
            for (const BlobTracker::Blob& b : blobs) ids.push_back(b.id);
            std::stable_sort(ids.begin(), ids.end());
            // Ids 9, 3, 5 give 3 to 5 and 5 to 9; the painter needs each link to start where the
            // last one ended. Writing the bound as i + 1 keeps an empty list from wrapping around.
            for (std::size_t i = 0; i + 1 < ids.size(); ++i) links.emplace_back(ids[i], ids[i + 1]);
            break;
        }
        case BlobSettings::Lines::off:
            break;
    }
    return links;
}

std::vector<std::pair<std::size_t, std::size_t>> blobRoleLinks(const std::vector<BlobTracker::Blob>& blobs,
                                                               InstrumentRole role, QSizeF size) {
    std::vector<Point> at;
    for (const QPointF& c : centres(blobs, size)) at.push_back({c.x(), c.y()});
    std::vector<std::pair<std::size_t, std::size_t>> links;
    // The pairs stay indices, because the sound painter looks them up in a list of centres in the
    // same order.
    for (const auto& [k, j] : BlobGraph::nearest(at, role == InstrumentRole::sparkle ? 1 : 2))
        links.emplace_back(static_cast<std::size_t>(k), static_cast<std::size_t>(j));
    return links;
}

void drawBlobOverlay(QImage& image, const BlobEffect::Drawing& drawing, TextLines& text) {
    if (image.isNull()) return;
    QPainter painter(&image);
    // The painter may fail to begin on an image, for example in a format Qt cannot paint on.
    if (!painter.isActive()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(image.width(), image.height());
    const double u = size.height() / 1080.0;
    if (drawing.hearing) {
        drawWithSound(painter, drawing, size, u, text);
    } else {
        drawPlain(painter, drawing, size, u, text);
    }
}

}  // namespace orvane
