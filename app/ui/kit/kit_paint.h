#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvane {

// Text weights of the interface; DejaVu Sans draws medium as book and semibold as bold.
enum class KitWeight { light, regular, medium, semibold };

// The interface font at `points` (one pixel per point), whose digits are of equal width.
QFont kitFont(double points, KitWeight weight = KitWeight::regular);
double textWidth(const QFont& font, const QString& text);
double lineHeight(const QFont& font);

QColor withOpacity(QColor colour, double opacity);

QPainterPath roundedPath(const QRectF& rect, double radius);
QPainterPath capsulePath(const QRectF& rect);

// Fills `path` with the painter's brush a band of rows at a time. Qt's raster engine hands a fill of
// many spans (a rounded shape's antialiased edges) to worker threads and waits for them, which costs
// more than the fill itself for the small shapes that move every frame; a band stays on this thread.
void fillInBands(QPainter& painter, const QPainterPath& path);

// A soft shadow of `shape`, `radius` points wide, moved by `offset`, drawn under it.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& colour, double radius,
                 QPointF offset);

// Scales the painter by `scale` about the centre of `rect`.
void scaleAbout(QPainter& painter, const QRectF& rect, double scale);

}  // namespace orvane
