#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

#include "app/model/window_skin.h"

namespace orvane {

// A bitmap font of the pixel era. A glyph is its rows from the top, "1" inked and anything
// else empty, all rows of one glyph equally wide; glyphs with a descender have `descent`
// rows more than `height`, and every glyph starts on the same top line.
struct PixelFont {
    using Glyph = std::vector<std::string>;

    int height = 7;
    int descent = 2;
    std::map<char32_t, Glyph> glyphs;
    // Glyphs with a bold form of their own; other glyphs are smeared for bold.
    std::map<char32_t, Glyph> bold;

    // Small latin letters, digits, space, "#", ":" and ".": titles, taskbar and clock.
    static const PixelFont& classic();
    // The classic glyphs with latin and cyrillic capitals, cyrillic small letters and
    // punctuation: desktop-icon captions.
    static const PixelFont& desktop();
    static const PixelFont& named(PixelFontName name);

    // Every character without a regular glyph becomes "□"; the length in characters stays.
    QString substituted(const QString& text) const;

    struct Shape {
        const Glyph* rows = nullptr;  // none: the character has no glyph
        // Drawn with every inked pixel two wide, advancing one further.
        bool smear = false;
    };
    // The bold form when asked and there is one; else the regular rows, smeared for bold.
    Shape shape(char32_t c, bool bold) const;
};

}  // namespace orvane
