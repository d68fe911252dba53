#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <utility>

class QPainter;

namespace orvane {

// Text weights of the interface; DejaVu Sans draws medium as book and semibold as bold.
enum class KitWeight { light, regular, medium, semibold, bold };

// The interface font at `points` (one pixel per point), whose digits are of equal width.
QFont kitFont(double points, KitWeight weight = KitWeight::regular);
// A text's advance and a font's line height. Both are kept per font and text: paints ask for them
// every frame of an animation.
double textWidth(const QFont& font, const QString& text);
double lineHeight(const QFont& font);
// `text` shortened with an ellipsis to fit `width`, as QFontMetricsF::elidedText; kept like the widths.
QString elidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, double width);

// Draws one line of text in `box` with the painter's font, exactly as QPainter::drawText(box, flags,
// text) does, from a layout kept per font and text: shaping a title again for every frame of a glow
// that passes under it costs more than the rest of the frame. Texts or flags that drawText treats
// specially (line breaks, tabs, mnemonics, wrapping) go to drawText itself.
void drawTextLine(QPainter& painter, const QRectF& box, int flags, const QString& text);

QColor withOpacity(QColor colour, double opacity);

QPainterPath roundedPath(const QRectF& rect, double radius);
QPainterPath capsulePath(const QRectF& rect);

// Fills `path` with the painter's brush a band of rows at a time. Qt's raster engine hands a fill of
// many spans (a rounded shape's antialiased edges) to worker threads and waits for them, which costs
// more than the fill itself for the small shapes that move every frame; a band stays on this thread.
void fillInBands(QPainter& painter, const QPainterPath& path);

// A graph's line through `points`, `width` wide in `colour`, dashed `dash` (on, off) when given,
// the pattern running on along the line. Drawn as flat-capped segments, which the raster engine
// draws straight into coverage: one stroke with joins builds and fills an outline of joins and
// arcs, several times slower for the hundreds of points of a graph. Points that lie within a
// twentieth of a pixel of the straight line on are left out. At about one point per pixel the
// joins' difference does not show. Antialiasing is the painter's. `dashFrom` is how far into the
// pattern the first point lies, for a line drawn on from where an earlier piece of it ended.
void drawGraphLine(QPainter& painter, std::span<const QPointF> points, const QColor& colour, double width,
                   std::optional<std::pair<double, double>> dash = std::nullopt, double dashFrom = 0);

// A soft shadow of `shape`, `radius` points wide, moved by `offset`, drawn under it.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& colour, double radius,
                 QPointF offset);

// Paints what `draw` paints within `bounds` over one soft shadow of everything it covers, as a
// group casts it: its coverage blurred by about `radius` points, tinted `colour` and moved by
// `offset`. Half-clear parts cast a weaker shadow. The group is drawn through a picture at the
// painter's device pixel ratio; the painter's transform applies to both.
void paintWithShadow(QPainter& painter, const QRectF& bounds, const QColor& colour, double radius, QPointF offset,
                     const std::function<void(QPainter&)>& draw);

// Scales the painter by `scale` about the centre of `rect`.
void scaleAbout(QPainter& painter, const QRectF& rect, double scale);

}  // namespace orvane
