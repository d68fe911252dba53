/*
 * Renders the glyphs effect on the shared engine and reads the characters back from its pixels.
 * The tests build the same atlas on the CPU and compare each cell's alpha with the atlas tiles,
 * which tells them the character a cell shows and so its order, its atlas row or its place in a
 * flowing phrase. Others check the colour of ink and shade, and that a missing atlas leaves the
 * effect out. The effect keeps state between frames, so the fixture resets it before a test, and
 * loops that need a fresh start reset it again.
 */
#include "app/effects/glyphs_effect.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/effects/glyph_atlas.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::toSrgb;

namespace fx = orvane::testing;
using Glyphs = GlyphSettings;

// The shorter side is a sixth of 1080, so cell sizes shrink by six: 96 becomes 16 pixels. 180 / 16
// = 11.25 then gives 12 rows, the last one showing just 4 of its 16 lines.
constexpr int kGlyphsWidth = 320;
constexpr int kGlyphsHeight = 180;

class GlyphsEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }

    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running, so the reset below and
        // the tests themselves can use the engine without a null check.
        if (!fx::sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        fx::sharedEngine()->resetEffects();
    }
};

// Every cell shows everything, still and unshuffled, drawn without shadow: what each cell
// holds is then exactly one atlas tile.
EffectSettings plainGlyphs() {
    EffectSettings settings;
    Glyphs& g = settings.glyphs;
    g.show = Glyphs::Show::everything;
    g.characters = Glyphs::Characters::classic;
    g.cellSize = 96;  // 16 px high at 180 lines
    g.edges = 0;
    g.shuffle = 0;
    g.shadow = 0;
    g.ink = Glyphs::Ink::light;
    return settings;
}

// Frames are 0.1 s apart and share the effect's state; the last one is returned, null if the
// effect was left out of it.
PixelBufferRef renderGlyphs(const PixelBufferRef& picture, const EffectSettings& settings, int frames = 1) {
    PixelBufferRef out;
    for (int i = 0; i < frames; ++i) out = fx::renderEffect(EffectKind::glyphs, picture, settings, 0.1 * i);
    return out;
}

// The atlas the effect draws for these settings, built on the CPU.
GlyphAtlas atlasFor(const std::vector<QString>& ramp, const GlyphsEffect::Grid& grid) {
    std::vector<QString> characters = ramp;
    // The strokes come after the ramp, so a ramp character's tile number is its index in the ramp.
    // Grids without an atlas must not get here, as the result is dereferenced unchecked.
    characters.insert(characters.end(), GlyphsEffect::strokes().begin(), GlyphsEffect::strokes().end());
    return *GlyphAtlas::make(characters, grid.cellWidth, grid.cellHeight,
                             fx::sharedEngine()->maxTextureSize());
}

// Which tile the cell's coverage (alpha) reproduces within 2 levels: 0 for an empty cell,
// none when it matches no tile.
std::optional<int> tileOf(const PixelBuffer& out, int col, int row, const GlyphAtlas& atlas, int tiles) {
    const int cw = atlas.cellWidth;
    const int ch = atlas.cellHeight;
    // The lowest matching tile wins, and the caller's count keeps the search to the ramp, so a
    // stroke is reported as no match.
    for (int t = 0; t < tiles; ++t) {
        const QRect tile = atlas.tile(t);
        bool same = true;
        for (int y = 0; y < ch && same; ++y) {
            for (int x = 0; x < cw && same; ++x) {
                const int px = col * cw + x;
                const int py = row * ch + y;
                // Pixels past the picture's edge are not compared. A cell that is cut off is
                // judged by its visible part, which may fit several tiles, so callers stay with
                // rows that are whole.
                if (px >= out.width() || py >= out.height()) continue;
                const int expected = atlas.image.constScanLine(tile.y() + y)[tile.x() + x];
                same = std::abs(fx::pixelAt(out, px, py)[3] - expected) <= 2;
            }
        }
        if (same) return t;
    }
    return std::nullopt;
}

// A phrase flowing at `flow` cells a second, every letter at full size on white.
EffectSettings flowingPhrase(const std::string& text, double flow) {
    EffectSettings settings = plainGlyphs();
    Glyphs& g = settings.glyphs;
    g.characters = Glyphs::Characters::phrase;
    g.phrase = text;
    g.contrast = 20;
    g.flow = flow;
    // A spacing of 1 makes the cells square: 16 × 16 at the plain size, which gives 20 columns.
    g.spacing = 1;
    return settings;
}

// The phrase's atlas characters: the empty cell, then each letter once.
std::vector<QString> phraseRamp(const Glyphs& g) {
    // For a phrase without repeated letters, the letter at place n, counted from 0, has tile n +
    // 1.
    std::vector<QString> ramp{QStringLiteral(" ")};
    for (const QString& c : GlyphsEffect::unique(GlyphsEffect::phrase(g.phrase))) {
        if (c != QLatin1String(" ")) ramp.push_back(c);
    }
    return ramp;
}

TEST_F(GlyphsEffectTest, CellsTakeRampCharactersInOrderOfBrightness) {
    const EffectSettings settings = plainGlyphs();
    const GlyphsEffect::Grid grid =
        *GlyphsEffect::grid(kGlyphsWidth, kGlyphsHeight, settings.glyphs.cellSize, settings.glyphs.spacing,
                            fx::sharedEngine()->maxTextureSize());
    // Pins the geometry that the cell arithmetic below depends on: 320 / 10 = 32 columns and 12
    // rows.
    ASSERT_EQ(grid, (GlyphsEffect::Grid{10, 16, 32, 12}));
    const std::vector<QString> ramp = glyphCharacters(orvane::ramp(Glyphs::Characters::classic));
    const GlyphAtlas atlas = atlasFor(ramp, grid);

    const PixelBufferRef out = renderGlyphs(fx::rampPicture(kGlyphsWidth, kGlyphsHeight), settings, 3);
    ASSERT_TRUE(out);
    // Both rows lie wholly inside the picture, so each tile is compared in full.
    for (int row : {2, 6}) {
        std::vector<int> indices;
        for (int col = 0; col < grid.cols; ++col) {
            const std::optional<int> t = tileOf(*out, col, row, atlas, static_cast<int>(ramp.size()));
            ASSERT_TRUE(t) << "cell " << col << "," << row << " is no ramp character";
            indices.push_back(*t);
        }
        // The picture brightens from left to right, so the tile number may repeat but must never
        // fall. The checks after it want the empty cell at the black end, the last character at
        // the white end, and enough steps between them that a plain black and white split fails.
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << ::testing::PrintToString(indices);
        EXPECT_EQ(indices.front(), 0);
        EXPECT_EQ(indices.back(), static_cast<int>(ramp.size()) - 1);
        EXPECT_GE(std::set<int>(indices.begin(), indices.end()).size(), 8u);
    }
}

TEST_F(GlyphsEffectTest, InkIsTheTintOrTheCameraColourScaledByLight) {
    // On the first frame auto exposure jumps to its target: 0.5^0.65 on white, 8^0.65 on black.
    const double whiteLight = toSrgb(std::pow(0.5, 0.65));
    struct Case {
        const char* name;
        std::array<int, 3> picture;
        Glyphs::Colour colour;
        Glyphs::Tint tint;
        Glyphs::Ink ink;
        std::array<double, 3> expected;
    };
    auto tinted = [](Glyphs::Tint t, double k) {
        const auto c = rgb(t);
        return std::array<double, 3>{c[0] * k, c[1] * k, c[2] * k};
    };
    // Light ink never falls below 0.35 of the tint; on white it is 0.35 + 0.65 × 0.819, about
    // 0.88.
    const double lightInk = 0.35 + 0.65 * whiteLight;
    // Camera colour (200, 100, 50): the hue at full saturation times the lifted peak.
    const double peak = 200.0 / 255;
    // The peak of 0.784 moves four fifths of the way to its square root, 0.886, and ends at about
    // 0.865. Green and blue keep their ratio to red, so they come to about 0.433 and 0.216.
    const double lifted = peak + 0.8 * (std::sqrt(peak) - peak);
    // The camera case sets a green tint as well, which must have no effect on its expected colour.
    const std::vector<Case> cases{
        {"green",
         {255, 255, 255},
         Glyphs::Colour::tint,
         Glyphs::Tint::green,
         Glyphs::Ink::light,
         tinted(Glyphs::Tint::green, lightInk)},
        {"white",
         {255, 255, 255},
         Glyphs::Colour::tint,
         Glyphs::Tint::white,
         Glyphs::Ink::light,
         tinted(Glyphs::Tint::white, lightInk)},
        {"amber",
         {255, 255, 255},
         Glyphs::Colour::tint,
         Glyphs::Tint::amber,
         Glyphs::Ink::light,
         tinted(Glyphs::Tint::amber, lightInk)},
        {"cyan",
         {255, 255, 255},
         Glyphs::Colour::tint,
         Glyphs::Tint::cyan,
         Glyphs::Ink::light,
         tinted(Glyphs::Tint::cyan, lightInk)},
        {"amber dark ink on black",
         {0, 0, 0},
         Glyphs::Colour::tint,
         Glyphs::Tint::amber,
         Glyphs::Ink::dark,
         tinted(Glyphs::Tint::amber, 0.15)},
        {"camera",
         {200, 100, 50},
         Glyphs::Colour::camera,
         Glyphs::Tint::green,
         Glyphs::Ink::light,
         {lifted, lifted * 100 / 200, lifted * 50 / 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected values hold for a first frame; without the reset the exposure reached on
        // the previous picture would carry over.
        fx::sharedEngine()->resetEffects();
        EffectSettings settings = plainGlyphs();
        settings.glyphs.colour = c.colour;
        settings.glyphs.tint = c.tint;
        settings.glyphs.ink = c.ink;
        const auto [r, g, b] = c.picture;
        const PixelBufferRef out =
            renderGlyphs(fx::solidPicture(kGlyphsWidth, kGlyphsHeight, static_cast<std::uint8_t>(r),
                                          static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)),
                         settings);
        ASSERT_TRUE(out);
        int solid = 0;
        for (int y = 0; y < kGlyphsHeight; ++y) {
            for (int x = 0; x < kGlyphsWidth; ++x) {
                const auto p = fx::pixelAt(*out, x, y);
                if (p[3] > 200) ++solid;
                // Premultiplied: each channel is the ink times the coverage.
                for (int i = 0; i < 3; ++i) {
                    // At full coverage the camera case expects 0.865 × 255, about 221, in red, and
                    // half of that at half coverage. Where alpha is 0 the colour must be about 0
                    // too.
                    ASSERT_NEAR(p[i], c.expected[i] * p[3], 2.0)
                        << "channel " << i << " at " << x << "," << y;
                }
            }
        }
        // A blank output would pass the loop above, since nothing times any ink is nothing. This
        // asks for more than 576 nearly solid pixels.
        EXPECT_GT(solid, kGlyphsWidth * kGlyphsHeight / 100);
    }
}

TEST_F(GlyphsEffectTest, DarkInkHasAWhiteHaloLightInkAShadowDownRight) {
    for (const Glyphs::Ink ink : {Glyphs::Ink::light, Glyphs::Ink::dark}) {
        SCOPED_TRACE(std::string(title(ink)));
        fx::sharedEngine()->resetEffects();
        EffectSettings settings = plainGlyphs();
        settings.glyphs.ink = ink;
        settings.glyphs.shadow = 1;
        settings.glyphs.colour = Glyphs::Colour::tint;
        settings.glyphs.tint = Glyphs::Tint::amber;
        const bool dark = ink == Glyphs::Ink::dark;
        // Light ink leaves cells empty on black and writes its last character on white. Dark ink
        // is tested on the opposite picture, so both cases have plenty of ink to measure.
        const std::uint8_t v = dark ? 0 : 255;
        const PixelBufferRef out =
            renderGlyphs(fx::solidPicture(kGlyphsWidth, kGlyphsHeight, v, v, v), settings);
        ASSERT_TRUE(out);
        // Pixels of shade alone (no ink over them): white for dark ink, black for light ink.
        double shadeX = 0, shadeY = 0, inkX = 0, inkY = 0;
        int shades = 0, inks = 0;
        for (int y = 0; y < kGlyphsHeight; ++y) {
            for (int x = 0; x < kGlyphsWidth; ++x) {
                const auto p = fx::pixelAt(*out, x, y);
                // The position inside a 10 × 16 cell, so that the sums over the whole picture
                // describe one average cell.
                const double lx = x % 10, ly = y % 16;
                // Colours are premultiplied: white has each channel equal to alpha, and black has
                // them at 0 whatever the alpha. The amber tint keeps ink apart from both.
                const bool white = p[0] == p[3] && p[1] == p[3] && p[2] == p[3];
                const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
                // Faint pixels are left out of the shade and half covered ones out of the ink,
                // because blended edges would blur the two centres.
                if (p[3] > 40 && (dark ? white : black)) {
                    shadeX += lx, shadeY += ly, ++shades;
                } else if (p[3] > 200) {
                    inkX += lx, inkY += ly, ++inks;
                }
            }
        }
        ASSERT_GT(shades, 100);
        ASSERT_GT(inks, 100);
        // The way from the centre of the ink to the centre of the shade. Rows run top down, so
        // positive values mean right and down.
        const double dx = shadeX / shades - inkX / inks;
        const double dy = shadeY / shades - inkY / inks;
        if (dark) {
            // A halo spreads evenly around the ink, so the two centres must nearly coincide.
            EXPECT_LT(std::hypot(dx, dy), 0.5);
        } else {
            EXPECT_GT(dx, 0.5);
            EXPECT_GT(dy, 0.5);
        }
    }
}

TEST_F(GlyphsEffectTest, LongPhraseAtlasInSeveralRowsIsDrawnFromEveryRow) {
    QString text;
    // The ranges hold 798 different characters. With the closing space that stays below the phrase
    // limit of 960, so none is cut off.
    for (const auto& [first, last] : std::vector<std::pair<char32_t, char32_t>>{{0x0100, 0x017F},
                                                                                {0x0400, 0x045F},
                                                                                {0x2200, 0x22FF},
                                                                                {0x2500, 0x257F},
                                                                                {0x25A0, 0x25FF},
                                                                                {0x21, 0x7E}}) {
        for (char32_t c = first; c <= last; ++c) text += QString::fromUcs4(&c, 1);
    }
    EffectSettings settings = flowingPhrase(text.toStdString(), 50);
    Glyphs& g = settings.glyphs;
    const std::vector<QString> ramp = phraseRamp(g);
    // Square cells so wide that half the atlas tiles fill one row of the largest texture.
    const int maxSide = fx::sharedEngine()->maxTextureSize();
    // The 5 leaves room for the strokes and for rounding up. With 799 ramp characters and a
    // largest side of 16384, 804 / 2 = 402 and the cell is 40 pixels wide, so a row takes 409
    // tiles and the rest go to a second row.
    const int side = maxSide / ((static_cast<int>(ramp.size()) + 5) / 2);
    // Undoes the scaling by the shorter side: 40 pixels at 180 lines need a size of 240.
    g.cellSize = side * 1080.0 / kGlyphsHeight;
    const GlyphsEffect::Grid grid =
        *GlyphsEffect::grid(kGlyphsWidth, kGlyphsHeight, g.cellSize, g.spacing, maxSide);
    ASSERT_EQ(grid.cellWidth, side);
    const GlyphAtlas atlas = atlasFor(ramp, grid);
    ASSERT_EQ(atlas.image.height(), 2 * grid.cellHeight);

    // The phrase flows, so frames at several times show many of its letters.
    std::set<int> rowsUsed;
    const PixelBufferRef white = fx::solidPicture(kGlyphsWidth, kGlyphsHeight, 255, 255, 255);
    for (int frame = 0; frame < 8; ++frame) {
        // At 50 cells a second, 1.7 s moves the phrase on by 85 cells, more than the 32 whole
        // cells that 40 pixel tiles leave in the picture, so a frame shows other letters than the
        // one before.
        const PixelBufferRef out = fx::renderEffect(EffectKind::glyphs, white, settings, 1.7 * frame);
        ASSERT_TRUE(out) << "left out: no atlas";
        for (int row = 0; (row + 1) * grid.cellHeight <= kGlyphsHeight; ++row) {
            for (int col = 0; (col + 1) * grid.cellWidth <= kGlyphsWidth; ++col) {
                const std::optional<int> t = tileOf(*out, col, row, atlas, static_cast<int>(ramp.size()));
                ASSERT_TRUE(t) << "cell " << col << "," << row << " is no letter of the phrase";
                // The empty cell is tile 0 and would count as the first row without any letter
                // having been drawn from it.
                if (*t > 0) rowsUsed.insert(*t / atlas.perRow);
            }
        }
    }
    EXPECT_EQ(rowsUsed, (std::set<int>{0, 1}));
}

// The phrase flows on by a letter or two in a tenth of a second, also where the cells flowed
// pass a multiple of the phrase's length × 1000 and however long the run: each row's letters
// are those of a moment before, moved on.
TEST_F(GlyphsEffectTest, PhraseFlowsOnWithoutAJumpHoweverLongTheRun) {
    EffectSettings settings = flowingPhrase("ABCDEFG", 10);
    const Glyphs& g = settings.glyphs;
    const std::vector<QString> ramp = phraseRamp(g);
    // The phrase runs with a space after it: 8 places, the space an empty cell.
    constexpr int kPlaces = 8;
    // The empty cell and seven letters. The number equals the phrase's places, but the order
    // differs: the space is the first tile and the last place.
    ASSERT_EQ(ramp.size(), 8u);
    const int maxSide = fx::sharedEngine()->maxTextureSize();
    const GlyphsEffect::Grid grid =
        *GlyphsEffect::grid(kGlyphsWidth, kGlyphsHeight, g.cellSize, g.spacing, maxSide);
    const GlyphAtlas atlas = atlasFor(ramp, grid);
    const PixelBufferRef white = fx::solidPicture(kGlyphsWidth, kGlyphsHeight, 255, 255, 255);
    // Each row's letters as their places in the phrase.
    const auto rows = [&](double time) {
        const PixelBufferRef out = fx::renderEffect(EffectKind::glyphs, white, settings, time);
        std::vector<std::vector<int>> letters;
        // If the effect was left out, the loop does not run and the result is empty, which the
        // size check further down turns into a failure.
        for (int row = 0; out && (row + 1) * grid.cellHeight <= kGlyphsHeight; ++row) {
            letters.emplace_back();
            for (int col = 0; (col + 1) * grid.cellWidth <= kGlyphsWidth; ++col) {
                const std::optional<int> t = tileOf(*out, col, row, atlas, static_cast<int>(ramp.size()));
                // Turns tiles into places: tile 1, the A, is place 0, tile 7, the G, is place 6,
                // and the empty tile 0 is place 7. A cell that matches nothing becomes -1.
                letters.back().push_back(!t ? -1 : *t == 0 ? kPlaces - 1 : *t - 1);
            }
        }
        return letters;
    };
    // 800 s: 8 000 cells flowed, the phrase's length × 1000.
    for (const double at : {800.0, 4096.0 / g.flow, 1e6}) {
        SCOPED_TRACE(at);
        // The two frames lie on either side of the moment, 0.1 s or about one cell apart. Around
        // 800 s that is 7999.5 and 8000.5 cells flowed, so a jump at the multiple falls between
        // them.
        const auto before = rows(at - 0.05);
        const auto after = rows(at + 0.05);
        ASSERT_EQ(before.size(), after.size());
        ASSERT_GE(before.size(), 4u);
        for (std::size_t r = 0; r < before.size(); ++r) {
            ASSERT_GE(before[r].size(), 3u);
            // The first cell sets the shift for its whole row, so it has to be a known letter.
            ASSERT_GE(before[r][0], 0) << "row " << r;
            ASSERT_GE(after[r][0], 0) << "row " << r;
            // Adding the length keeps the difference from going negative at the wrap: from place 7
            // to place 0 is (0 - 7 + 8) % 8 = 1. A step back by one comes out as 7 and fails the
            // limit.
            const int moved = (after[r][0] - before[r][0] + kPlaces) % kPlaces;
            EXPECT_LE(moved, 2) << "row " << r;
            // One shift must explain the whole row, so letters that were reshuffled instead of
            // moved on are caught.
            for (std::size_t c = 0; c < before[r].size(); ++c)
                EXPECT_EQ(after[r][c], (before[r][c] + moved) % kPlaces) << "row " << r << " column " << c;
        }
    }
}

TEST_F(GlyphsEffectTest, WithoutAnAtlasTheKindIsLeftOut) {
    EffectSettings settings = plainGlyphs();
    settings.glyphs.cellSize = 1e7;  // a cell past the largest texture side
    const PixelBufferRef white = fx::solidPicture(kGlyphsWidth, kGlyphsHeight, 255, 255, 255);
    EXPECT_FALSE(renderGlyphs(white, settings));
    settings.glyphs.cellSize = 96;
    // The same engine, without a reset, must draw again once the size fits, so one failed atlas
    // may not shut the effect off for later frames.
    EXPECT_TRUE(renderGlyphs(white, settings));
}

}  // namespace
}  // namespace orvane
