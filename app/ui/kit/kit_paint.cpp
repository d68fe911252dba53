#include "app/ui/kit/kit_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orvane {

QFont kitFont(double points, KitWeight weight) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    switch (weight) {
        case KitWeight::light:
            f.setWeight(QFont::Light);
            break;
        case KitWeight::regular:
            f.setWeight(QFont::Normal);
            break;
        case KitWeight::medium:
            f.setWeight(QFont::Medium);
            break;
        case KitWeight::semibold:
            f.setWeight(QFont::DemiBold);
            break;
    }
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

double textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
    return colour;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath p;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    p.addRoundedRect(rect, r, r);
    return p;
}

QPainterPath capsulePath(const QRectF& rect) {
    return roundedPath(rect, std::min(rect.width(), rect.height()) / 2);
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& colour, double radius,
                 QPointF offset) {
    if (colour.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath moved = shape.translated(offset);
    const int layers = std::max(1, static_cast<int>(std::ceil(radius * 2)));
    // Rings from wide and faint to narrow, then the shape: a blur's falloff without a blur.
    for (int i = 0; i < layers; ++i) {
        const double width = 2 * radius * (1 - double(i) / layers);
        painter.setPen(
            QPen(withOpacity(colour, 1.0 / (layers + 1)), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(moved);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, 0.5));
    painter.drawPath(moved);
    painter.restore();
}

void scaleAbout(QPainter& painter, const QRectF& rect, double scale) {
    if (scale == 1) return;
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
}

void fillInBands(QPainter& painter, const QPainterPath& path) {
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty()) return;
    constexpr double band = 12;
    const QPen pen = painter.pen();
    painter.setPen(Qt::NoPen);
    for (double y = std::floor(bounds.top()); y < bounds.bottom(); y += band) {
        painter.save();
        painter.setClipRect(QRectF(bounds.left() - 1, y, bounds.width() + 2, band), Qt::IntersectClip);
        painter.drawPath(path);
        painter.restore();
    }
    painter.setPen(pen);
}

}  // namespace orvane
