/*
 * Splits text into visible characters and paints them into one grey image of equal tiles. `make`
 * first settles the tile layout, then derives a font size from the cell, then draws each character
 * centred in its tile, so index `i` in the list is also tile `i`.
 */
#include "app/effects/glyph_atlas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

QFont glyphFont(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Medium);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

}  // namespace

std::vector<QString> glyphCharacters(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary ends one cluster and starts the next, so a letter with combining marks stays
    // one entry. Empty text gives an empty list.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

std::optional<GlyphAtlas> GlyphAtlas::make(const std::vector<QString>& characters, int cellWidth,
                                           int cellHeight, int maxSide) {
    // These checks also keep `perRow` at 1 or more, so the divisions below are defined.
    if (characters.empty() || cellWidth < 1 || cellHeight < 1 || cellWidth > maxSide || cellHeight > maxSide)
        return std::nullopt;
    const int count = static_cast<int>(characters.size());
    const int perRow = std::min(count, maxSide / cellWidth);
    // Rounds up: 100 characters of width 30 with `maxSide` 1024 give 34 per row and 3 rows.
    const int rows = (count + perRow - 1) / perRow;
    if (rows > maxSide / cellHeight) return std::nullopt;

    GlyphAtlas atlas{QImage(perRow * cellWidth, rows * cellHeight, QImage::Format_Grayscale8), cellWidth,
                     cellHeight, perRow};
    if (atlas.image.isNull()) return std::nullopt;
    atlas.image.fill(0);

    // Sized so that the widest advance and the whole line box fit the cell.
    const QFontMetricsF reference(glyphFont(100), &atlas.image);
    const double advance = std::max(reference.horizontalAdvance(QLatin1Char('M')) / 100, 0.3);
    const double line = (reference.ascent() + reference.descent()) / 100;
    // Both measures are per pixel of font size. With an advance of 0.6 and a line of 1.2, a 12 ×
    // 24 cell gives min(19.6, 19.0), so 19 px.
    const double size =
        std::min(cellWidth * 0.98 / advance, line > 0 ? cellHeight * 0.95 / line : cellHeight);
    const QFont font = glyphFont(static_cast<int>(std::lround(size)));
    const QFontMetricsF metrics(font, &atlas.image);
    const double baseline = (cellHeight - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();

    QPainter painter(&atlas.image);
    if (!painter.isActive()) return std::nullopt;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int i = 0; i < count; ++i) {
        const QString& c = characters[static_cast<std::size_t>(i)];
        if (c == QLatin1String(" ")) continue;
        const QRect tile = atlas.tile(i);
        // Keeps a glyph wider than its cell from spilling into the neighbouring tile.
        painter.setClipRect(tile);
        const double x = tile.x() + (cellWidth - metrics.horizontalAdvance(c)) / 2;
        painter.drawText(QPointF(x, tile.y() + baseline), c);
    }
    return atlas;
}

}  // namespace orvane
