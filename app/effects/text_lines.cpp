#include "app/effects/text_lines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace orvane {

namespace {

// "12.0" for twelve, "12.5" for twelve and a half.
QString sizeText(qreal size) {
    QString text = QString::number(size, 'g', 10);
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

// Like a PostScript name: the family with weight and slant, so bold and regular keep lines
// of their own.
QString fontName(const QFont& font) {
    QString name = font.family();
    name.remove(u' ');
    name += u'-' + QString::number(font.weight());
    if (font.italic()) name += u'i';
    return name;
}

}  // namespace

QString TextLines::key(const QString& text, const QFont& font, const QColor& colour) {
    // A font sized in points keeps a key apart from the same number of pixels.
    const QString size =
        font.pixelSize() > 0 ? sizeText(font.pixelSize()) : sizeText(font.pointSizeF()) + "pt";
    QString components;
    if (colour.isValid()) {
        const QColor rgb = colour.toRgb();
        components =
            QString::asprintf("%.3f,%.3f,%.3f,%.3f", rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
    }
    return text + u'|' + fontName(font) + u'|' + size + u'|' + components;
}

TextLines::Line TextLines::line(const QString& text, const QFont& font, const QColor& colour) {
    QString k = key(text, font, colour);
    if (auto found = lines_.find(k); found != lines_.end()) return found->second;
    // Changing texts (counters, coordinates) would grow the cache without end; emptying it
    // bounds memory without per-entry bookkeeping.
    if (lines_.size() >= kLimit) lines_.clear();

    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    Line line;
    line.colour = colour.isValid() ? colour : QColor(Qt::white);
    if (textLine.isValid()) {
        textLine.setPosition(QPointF(0, 0));
        layout.endLayout();
        line.glyphs = std::make_shared<const QList<QGlyphRun>>(textLine.glyphRuns());
        line.width = textLine.naturalTextWidth();
        line.ascent = textLine.ascent();
        line.descent = textLine.descent();
    } else {
        layout.endLayout();
        const QFontMetricsF metrics(font);
        line.glyphs = std::make_shared<const QList<QGlyphRun>>();
        line.ascent = metrics.ascent();
        line.descent = metrics.descent();
    }
    return lines_.emplace(std::move(k), std::move(line)).first->second;
}

void drawLine(QPainter& painter, const TextLines::Line& line, QPointF baseline) {
    if (!line.glyphs) return;
    painter.save();
    painter.setPen(line.colour);
    // The runs sit on a baseline `ascent` below their origin.
    const QPointF origin(baseline.x(), baseline.y() - line.ascent);
    for (const QGlyphRun& run : *line.glyphs) painter.drawGlyphRun(origin, run);
    painter.restore();
}

}  // namespace orvane
