#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>
#include <map>
#include <memory>

class QPainter;

namespace orvane {

// Laid-out text lines of an effect's overlay, kept by text, font and colour, so that a frame
// whose labels do not change only draws. One per effect; used on the processing queue only.
class TextLines {
public:
    struct Line {
        // Shared with the cache: a second request hands back the same glyphs.
        std::shared_ptr<const QList<QGlyphRun>> glyphs;
        QColor colour;
        qreal width = 0;
        qreal ascent = 0;
        qreal descent = 0;
    };

    static constexpr std::size_t kLimit = 512;

    // The line for the text in the font (sized in pixels, which stand for the overlays' point
    // sizes) and colour; an invalid colour draws white. Needs a QGuiApplication.
    Line line(const QString& text, const QFont& font, const QColor& colour);

    std::size_t count() const { return lines_.size(); }

    // The cache key: text|font name|size with at least one decimal|r,g,b,a with three decimals.
    static QString key(const QString& text, const QFont& font, const QColor& colour);

private:
    std::map<QString, Line> lines_;
};

// Paints the line with its left end on `baseline`.
void drawLine(QPainter& painter, const TextLines::Line& line, QPointF baseline);

}  // namespace orvane
