#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

// The characters of `text` as the user sees them (grapheme clusters), in order.
std::vector<QString> glyphCharacters(std::string_view utf8);

// White characters on black, one cell-sized tile per character, drawn on the CPU in the
// monospaced system font. Tiles run left to right and wrap into further rows, so a long
// phrase fits within the largest texture side.
struct GlyphAtlas {
    QImage image;  // 8-bit grey
    int cellWidth = 0;
    int cellHeight = 0;
    int perRow = 0;

    QRect tile(int index) const {
        return {(index % perRow) * cellWidth, (index / perRow) * cellHeight, cellWidth, cellHeight};
    }

    // None when a tile or the atlas cannot fit within `maxSide` pixels a side, or there is
    // nothing to draw.
    static std::optional<GlyphAtlas> make(const std::vector<QString>& characters, int cellWidth,
                                          int cellHeight, int maxSide);
};

}  // namespace orvane
