/*
 * Checks how characters are laid out as tiles in one atlas image, and the rules that turn a text
 * into a phrase and a cell size into a grid. It works on CPU images and plain values and does not
 * ask for the shared engine. The atlas tests compare the packed image with characters drawn alone
 * and with sizes worked out by hand, while the phrase and grid tests call static helpers of
 * GlyphsEffect.
 */
#include "app/effects/glyph_atlas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/effects/glyphs_effect.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

// Text needs fonts, and fonts a GUI application; the offscreen platform needs no display.
class GlyphAtlasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }
};

std::string utf8(const std::vector<QString>& characters) {
    std::string out;
    for (const QString& c : characters) out += c.toStdString();
    return out;
}

// Every character of these ranges stands alone (no combining marks).
std::string manyLetters() {
    // Both ends of a range are included, which makes 296 different characters, most of them two
    // bytes long in UTF-8.
    QString text;
    const std::vector<std::pair<char32_t, char32_t>> ranges{
        {U'A', U'Z'},     {U'a', U'z'},     {U'0', U'9'},    {0x0100, 0x017F},
        {0x0410, 0x044F}, {0x0391, 0x03A1}, {0x03B1, 0x03C9}};
    for (const auto& [first, last] : ranges) {
        for (char32_t c = first; c <= last; ++c) text += QString::fromUcs4(&c, 1);
    }
    return text.toStdString();
}

// The size comes from the first tile alone, so the second must be at least as large. Pixels are
// read as one byte each.
bool sameTile(const QImage& a, const QRect& ta, const QImage& b, const QRect& tb) {
    for (int y = 0; y < ta.height(); ++y) {
        for (int x = 0; x < ta.width(); ++x) {
            if (a.constScanLine(ta.y() + y)[ta.x() + x] != b.constScanLine(tb.y() + y)[tb.x() + x])
                return false;
        }
    }
    return true;
}

bool hasInk(const QImage& image, const QRect& tile) {
    // QRect's bottom and right are the last row and column inside the rectangle, hence the <= in
    // both loops.
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        for (int x = tile.left(); x <= tile.right(); ++x) {
            if (image.constScanLine(y)[x] > 64) return true;
        }
    }
    return false;
}

TEST_F(GlyphAtlasTest, LongPhraseWrapsIntoRowsAndEveryGlyphIsInItsTile) {
    // Repeated past the phrase limit: the cut keeps one of each letter.
    std::string text;
    while (text.size() < 4000) text += manyLetters() + " ";
    const std::vector<QString> letters = GlyphsEffect::phrase(text);
    // The space goes first so that tile 0 is the empty cell; the loop then skips the phrase's own
    // space, which would otherwise get a second tile.
    std::vector<QString> characters{QStringLiteral(" ")};
    for (const QString& c : GlyphsEffect::unique(letters)) {
        if (c != QLatin1String(" ")) characters.push_back(c);
    }
    characters.insert(characters.end(), GlyphsEffect::strokes().begin(), GlyphsEffect::strokes().end());
    ASSERT_GT(characters.size(), 200u);

    constexpr int kMaxSide = 512;
    const std::optional<GlyphAtlas> atlas = GlyphAtlas::make(characters, 10, 16, kMaxSide);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->perRow, kMaxSide / 10);
    EXPECT_LE(atlas->image.width(), kMaxSide);
    // Adding 50 before dividing by 51 rounds up to whole rows: 103 characters would need 153 / 51
    // = 3. The more than 200 here need at least 4.
    EXPECT_EQ(atlas->image.height(), 16 * static_cast<int>((characters.size() + 50) / 51));
    EXPECT_GT(atlas->image.height(), 16 * 3);

    // Each tile holds exactly what its character drawn alone looks like.
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // An atlas of one character is the reference, so a glyph shifted in its tile or spilling
        // over from a neighbour shows up as a difference.
        const std::optional<GlyphAtlas> alone = GlyphAtlas::make({characters[i]}, 10, 16, kMaxSide);
        ASSERT_TRUE(alone);
        const QRect tile = atlas->tile(static_cast<int>(i));
        EXPECT_TRUE(sameTile(atlas->image, tile, alone->image, alone->tile(0)))
            << characters[i].toStdString();
        // Tile 0 is the space and must stay blank; any other blank tile means that its character
        // was not drawn.
        EXPECT_EQ(hasInk(atlas->image, tile), i != 0) << characters[i].toStdString();
    }

    // With room enough the same characters lie in one row.
    const std::optional<GlyphAtlas> wide = GlyphAtlas::make(characters, 10, 16, 16384);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->image.height(), 16);
    EXPECT_EQ(wide->image.width(), 10 * static_cast<int>(characters.size()));
}

TEST_F(GlyphAtlasTest, NoAtlasWhenATileOrTheRowsPassTheLargestSide) {
    const std::vector<QString> ten = glyphCharacters("0123456789");
    struct Case {
        int cellWidth, cellHeight, maxSide;
        std::optional<QSize> size;
    };
    // Ten tiles of 10 × 16: side 100 takes them in one row, 99 takes 9 a row and so two rows, and
    // 48 takes 4 a row in three rows, exactly 48 high. Side 40 also takes 4 a row, but 48 is then
    // too high. In the last two cases a single tile is already too large.
    for (const Case& c : std::vector<Case>{{10, 16, 100, QSize(100, 16)},
                                           {10, 16, 99, QSize(90, 32)},
                                           {10, 16, 48, QSize(40, 48)},
                                           {10, 16, 40, std::nullopt},
                                           {101, 16, 100, std::nullopt},
                                           {10, 101, 100, std::nullopt}}) {
        const std::optional<GlyphAtlas> atlas = GlyphAtlas::make(ten, c.cellWidth, c.cellHeight, c.maxSide);
        ASSERT_EQ(atlas.has_value(), c.size.has_value())
            << c.cellWidth << "x" << c.cellHeight << " " << c.maxSide;
        if (atlas) {
            EXPECT_EQ(atlas->image.size(), *c.size) << c.maxSide;
        }
    }
}

TEST_F(GlyphAtlasTest, PhraseRules) {
    const std::string long2000(2000, 'x');
    struct Case {
        std::string text;
        std::string expected;
    };
    // A blank text falls back to a default word, a line break becomes a space, and a closing space
    // is added unless there is one. The limit counts that space: 959 letters and the space make
    // 960.
    for (const Case& c : std::vector<Case>{{"", "orvane "},
                                           {"   \n ", "orvane "},
                                           {"ab\ncd", "ab cd "},
                                           {"ab ", "ab "},
                                           {"ёлка", "ёлка "},
                                           {long2000, std::string(959, 'x') + " "}}) {
        EXPECT_EQ(utf8(GlyphsEffect::phrase(c.text)), c.expected) << c.text.substr(0, 20);
    }
    // Length is counted in characters, not bytes: four letters and the closing space, though the
    // letters take eight bytes.
    EXPECT_EQ(GlyphsEffect::phrase("ёлка").size(), 5u);
    EXPECT_EQ(utf8(GlyphsEffect::unique(glyphCharacters("собака собака"))), "собак ");
}

TEST_F(GlyphAtlasTest, CellsFollowThePicturesShorterSide) {
    using Grid = GlyphsEffect::Grid;
    // The size is meant for a shorter side of 1080, so it stays 16 here. The width is 16 × 0.6 =
    // 9.6, rounded to 10, and 1080 / 16 = 67.5 becomes 68 rows so that the last lines are covered
    // too.
    EXPECT_EQ(GlyphsEffect::grid(1920, 1080, 16, 0.6, 16384), (Grid{10, 16, 192, 68}));
    EXPECT_EQ(GlyphsEffect::grid(1080, 1920, 16, 0.6, 16384), (Grid{10, 16, 108, 120}));
    // Never below 6 × 4.
    EXPECT_EQ(GlyphsEffect::grid(320, 180, 1, 0.1, 16384), (Grid{4, 6, 80, 30}));
    // A cell past the largest texture side gives no grid, and no overflow.
    EXPECT_FALSE(GlyphsEffect::grid(320, 180, 1e300, 0.6, 16384));
    EXPECT_FALSE(GlyphsEffect::grid(320, 180, 16, 1e9, 16384));
}

}  // namespace
}  // namespace orvane
