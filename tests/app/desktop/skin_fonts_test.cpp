/*
 * Checks the pixel glyph tables and the font faces that window titles are drawn with. The first
 * two tests need no Qt application, as they only look up glyphs and compare strings. The SkinFonts
 * tests call desktopApplication() first, because Qt's font database works only once a GUI
 * application exists. Some of their checks depend on the machine and run only where a face is
 * absent.
 */
#include "app/desktop/skin_fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontInfo>
#include <QRawFont>
#include <filesystem>
#include <fstream>

#include "app/desktop/pixel_font.h"
#include "desktop_application.h"

namespace orvane {
namespace {

TEST(PixelFont, GlyphTablesAreWellFormed) {
    struct Case {
        const char* name;
        const std::map<char32_t, PixelFont::Glyph>& table;
        std::size_t count;
    };
    // The desktop count is the classic 40 plus 26 + 33 + 33 + 26, 158 in all. A map keeps one
    // entry per character, so a glyph listed twice or left out shows up as a wrong size.
    const Case cases[] = {{"classic", PixelFont::classic().glyphs, 40},
                          {"classic bold", PixelFont::classic().bold, 3},
                          {"desktop", PixelFont::desktop().glyphs, 40 + 26 + 33 + 33 + 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.size(), c.count);
        for (const auto& [ch, rows] : c.table) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned>(ch)));
            // Stops at an empty glyph, since the width check below takes rows.front().
            ASSERT_FALSE(rows.empty());
            EXPECT_TRUE(rows.size() >= 7 && rows.size() <= 9) << rows.size();
            for (const std::string& row : rows) EXPECT_EQ(row.size(), rows.front().size());
        }
    }
    // Widths and descenders the captions rely on.
    const struct {
        char32_t c;
        std::size_t width, rows;
    } shapes[] = {{U'I', 3, 7}, {U'Д', 5, 8}, {U'ф', 5, 9}, {U'г', 4, 7}, {U'ь', 4, 7}, {U',', 1, 8},
                  {U'(', 2, 7}, {U'-', 3, 7}, {U'_', 4, 8}, {U'№', 7, 7}, {U'…', 5, 7}, {U'А', 5, 7}};
    for (const auto& s : shapes) {
        const auto& g = PixelFont::desktop().glyphs.at(s.c);
        EXPECT_EQ(g.front().size(), s.width) << static_cast<unsigned>(s.c);
        EXPECT_EQ(g.size(), s.rows) << static_cast<unsigned>(s.c);
    }
    // The two letters look alike but are different code points, one Cyrillic and one Latin, so
    // each needs an entry of its own.
    EXPECT_EQ(PixelFont::desktop().glyphs.at(U'О'), PixelFont::desktop().glyphs.at(U'O'));
    EXPECT_EQ(PixelFont::desktop().glyphs.at(U'у'), PixelFont::classic().glyphs.at(U'y'));
}

TEST(PixelFont, CoverageAndBoldShapes) {
    // The emoji takes two UTF-16 units in a QString yet must give one box, so substitution has to
    // go by code point and not by QChar.
    const QString mixed = QString::fromUtf8("Ωa😀Жё№«x»…Q");
    EXPECT_EQ(PixelFont::desktop().substituted(mixed), QString::fromUtf8("□a□Жё№«x»…Q"));
    EXPECT_EQ(PixelFont::classic().substituted(QString::fromUtf8("Motion #1: ok.")),
              QString::fromUtf8("□otion #1: ok."));
    EXPECT_EQ(PixelFont::classic().substituted(QString::fromUtf8("Привет")), QString::fromUtf8("□□□□□□"));

    // Bold m has rows of its own, 8 columns against the plain 5, and needs no smear. Bold o stays
    // at 5 columns and asks for the smear instead.
    const auto boldM = PixelFont::classic().shape(U'm', true);
    ASSERT_TRUE(boldM.rows);
    EXPECT_EQ(boldM.rows->front().size(), 8u);
    EXPECT_FALSE(boldM.smear);
    const auto boldO = PixelFont::classic().shape(U'o', true);
    ASSERT_TRUE(boldO.rows);
    EXPECT_EQ(boldO.rows->front().size(), 5u);
    EXPECT_TRUE(boldO.smear);
    const auto plainM = PixelFont::classic().shape(U'm', false);
    EXPECT_EQ(plainM.rows->front().size(), 5u);
    EXPECT_FALSE(plainM.smear);
    // A character the table lacks gives null rows, so callers must test rows before they read it.
    EXPECT_FALSE(PixelFont::classic().shape(U'Q', true).rows);
}

// The faces the titles end up in must really hold the title's characters: Qt would quietly
// draw them in another family otherwise.
TEST(SkinFonts, TitleFacesCoverTheirTitles) {
    testing::desktopApplication();
    // No font comes back for this skin's title, so callers must expect an empty result.
    EXPECT_FALSE(SkinFonts::titleFont(WindowSkin::ninetyEight().title.font));
    for (const WindowSkin* skin : {&WindowSkin::twoThousandOne(), &WindowSkin::glass()}) {
        const auto font = SkinFonts::titleFont(skin->title.font);
        ASSERT_TRUE(font);
        const QRawFont raw = QRawFont::fromFont(*font);
        ASSERT_TRUE(raw.isValid());
        for (QChar c : QString("motion#0123456789"))
            EXPECT_TRUE(raw.supportsCharacter(c)) << int(c.unicode());
    }
    const QFont luna = *SkinFonts::titleFont(WindowSkin::twoThousandOne().title.font);
    EXPECT_EQ(luna.pointSizeF(), 13);
    if (!SkinFonts::hasFace("Trebuchet MS", "Bold")) {
        EXPECT_EQ(luna.weight(), QFont::Bold);
    }

    // Where available() is false, the request ends in DejaVu Sans at the same 11 points. QFontInfo
    // tells the family Qt really matched, which can differ from the one the QFont asks for.
    if (!SkinFonts::available()) {
        const QFont f = SkinFonts::selawik(11, QFont::Normal);
        EXPECT_EQ(QFontInfo(f).family(), "DejaVu Sans");
        EXPECT_EQ(f.pointSizeF(), 11);
    }
}

TEST(SkinFonts, OnlyExactTtfFilesAreRegistered) {
    testing::desktopApplication();
    // The process id keeps runs at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvane-skin-fonts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "upper");
    std::filesystem::create_directories(dir / "lower");
    const std::filesystem::path face = "/usr/share/fonts/truetype/paratype/PTS55F.ttf";
    ASSERT_TRUE(std::filesystem::exists(face)) << "fonts-paratype is installed";
    // Both folders get the same font, so only the spelling of the extension can decide the result.
    std::filesystem::copy_file(face, dir / "upper" / "Face.TTF");
    std::filesystem::copy_file(face, dir / "lower" / "Face.ttf");
    std::ofstream(dir / "lower" / "notes.txt") << "not a font";

    EXPECT_FALSE(SkinFonts::registerFolder(dir / "upper"));
    EXPECT_FALSE(SkinFonts::registerFolder(dir / "missing"));
    EXPECT_TRUE(SkinFonts::registerFolder(dir / "lower"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane
