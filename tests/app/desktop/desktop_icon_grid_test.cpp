/*
 * Checks how desktop icons are arranged, scaled, captioned and painted, from plain arithmetic up
 * to finished pixels. The layout and wrapping tests feed numbers, item lists and measuring
 * functions straight to the grid, so they need no application. The fixture tests first start the
 * offscreen application, may choose a folder of generated pictures through DesktopIcons, and then
 * read back the zones that build() returns. That folder and the raw switch are shared static
 * state, so the fixture resets both before a test. Zone and cell rectangles count y upwards from
 * the frame's bottom, while pixels of a zone's image count y downwards.
 */
#include "app/desktop/desktop_icon_grid.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "desktop_application.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Name = WindowSkin::Name;
using Program = SkinScene::Program;

// The expected rectangles below rest on these fixed values. With top at 40, a 900-point frame has
// its zones end at y 860: ten 75-point rows then start at 860 - 750 = 110, and eight 100-point
// rows at 860 - 800 = 60.
DesktopIconGrid grid(Name skin, QSizeF frame = {1440, 900}, double scale = 1, int builtIn = 6) {
    DesktopIconGrid g;
    g.skin = skin;
    g.frame = frame;
    g.barHeight = 28;
    g.scale = scale;
    g.builtInCount = builtIn;
    g.labelBox = false;
    g.top = 40;
    return g;
}

// A folder of pictures named after their colours, chosen as the desktop icons folder.
class IconFolder {
public:
    // The pictures are on disk before the folder is chosen, so a reader that lists it at once
    // finds them. The fill is opaque and PNG is lossless, so tests can compare painted pixels with
    // the exact colour.
    explicit IconFolder(const std::vector<std::pair<QString, QColor>>& pictures, int side = 16) {
        for (const auto& [name, colour] : pictures) {
            QImage image(side, side, QImage::Format_ARGB32);
            image.fill(colour);
            image.save(dir_.path() + "/" + name + ".png");
        }
        DesktopIcons::setFolder(fs::path(dir_.path().toStdString()));
    }
    // The destructor body runs before members are destroyed, so DesktopIcons lets go of the folder
    // before dir_ deletes it from disk.
    ~IconFolder() { DesktopIcons::setFolder(std::nullopt); }

private:
    QTemporaryDir dir_;
};

// Saves the zones as pictures when ORVANE_GRID_DUMP names a folder, to look at them.
void dump(const std::vector<DesktopIconGrid::Zone>& zones, const QString& name) {
    // The folder has to exist already, because QImage::save creates no directories. Files are
    // named after the dump and the zone's index, such as own-98-0.png, so a later run overwrites
    // them.
    const char* folder = std::getenv("ORVANE_GRID_DUMP");
    if (!folder) return;
    for (std::size_t i = 0; i < zones.size(); ++i)
        zones[i].image.save(QString("%1/%2-%3.png").arg(folder, name).arg(i));
}

// Flattens both kinds of item, built-in program and own icon, into names, so that an expected
// order can be written as a plain list of strings.
std::vector<QString> programNames(const std::vector<DesktopIconGrid::Item>& items) {
    std::vector<QString> out;
    for (const auto& item : items) {
        if (const auto* p = std::get_if<Program>(&item))
            out.push_back(QString::fromStdString(SkinScene::label(*p, false)));
        else
            out.push_back(std::get<DesktopIcons::Icon>(item).name);
    }
    return out;
}

// Null images are enough here, since these icons go to arrange(), whose results are compared by
// name and count and never painted.
std::vector<DesktopIcons::Icon> own(int count) {
    std::vector<DesktopIcons::Icon> out;
    for (int i = 0; i < count; ++i) out.push_back({QString("i%1").arg(i + 1), QImage()});
    return out;
}

class DesktopIconGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application comes first because fonts and painting in the tests depend on it; later
        // calls return the same instance.
        testing::desktopApplication();
        DesktopIcons::setFolder(std::nullopt);
        // A test that switches raw on can leave early through a failed ASSERT, so the reset is
        // done here and not left to the end of that test.
        DesktopIcons::setRaw(false);
    }
};

TEST(DesktopIconGridLayout, RowsAndColumnsFollowTheRegion) {
    const struct {
        Name skin;
        QSizeF frame;
        int rows, columns;
    } cases[] = {{Name::ninetyEight, {1440, 900}, 10, 4},
                 {Name::glass, {1440, 900}, 8, 3},
                 {Name::twoThousandOne, {1440, 900}, 8, 3},
                 {Name::mac, {200, 100}, 1, 1},
                 {Name::ninetyEight, {640, 360}, 3, 1}};
    for (const auto& c : cases) {
        // The row count applies to one column and the column count to one side of the screen, so
        // ten rows and four columns mean up to forty cells at the left and forty at the right.
        const DesktopIconGrid g = grid(c.skin, c.frame);
        EXPECT_EQ(g.rows(), c.rows) << c.frame.width();
        EXPECT_EQ(g.columnsPerSide(), c.columns) << c.frame.width();
    }
}

TEST(DesktopIconGridLayout, CellsRunDownColumnsAndSkipTheCorner) {
    const DesktopIconGrid g = grid(Name::glass);
    // Rows run top to bottom (y up), columns grow inwards from the edge.
    EXPECT_EQ(g.cells(3, 8, false, false),
              (std::vector<QRectF>{{0, 700, 86, 100}, {0, 600, 86, 100}, {0, 500, 86, 100}}));
    // With no items the reserved corner still yields one cell, the lowest of the eight rows. In
    // the next check the corner cell comes last in the list, after the cells of the three items.
    EXPECT_EQ(g.cells(0, 8, true, true), (std::vector<QRectF>{{0, 0, 86, 100}}));
    // Two rows: the second item steps over the corner's slot into the next column.
    EXPECT_EQ(
        g.cells(3, 2, true, true),
        (std::vector<QRectF>{{86, 100, 86, 100}, {0, 100, 86, 100}, {0, 0, 86, 100}, {86, 0, 86, 100}}));
    // The square is centred across the cell and hangs from its top: (86 - 48) / 2 = 19, and its
    // upper edge at 748 + 48 = 796 is 4 points below the cell's at 800. In the 75-point cell, 21.5
    // becomes the whole number 22 and the gap at the top is 2 points.
    EXPECT_EQ(g.iconBox(QRectF(0, 700, 86, 100)), QRectF(19, 748, 48, 48));
    EXPECT_EQ(grid(Name::ninetyEight).iconBox(QRectF(0, 675, 75, 75)), QRectF(22, 716, 32, 32));
}

TEST(DesktopIconGridLayout, OwnIconsTakeComputerAndTrashAndOverflowRight) {
    const struct {
        const char* what;
        Name skin;
        QSizeF frame;
        // How many own icons are passed in, named i1 upwards.
        int own;
        std::vector<QString> left, right;
        bool corner;
        // Counts the own icons that found no cell. For two by two a side, the left holds Computer
        // and three icons and the right three more beside the corner, so one of seven is dropped.
        std::size_t dropped;
    } cases[] = {
        {"glass keeps the trash for the corner",
         Name::glass,
         {1440, 900},
         3,
         {"Computer", "i1", "i2", "i3"},
         {},
         true,
         0},
        {"pixel era puts the trash below the icons",
         Name::ninetyEight,
         {1440, 900},
         3,
         {"Computer", "i1", "i2", "i3", "Trash"},
         {},
         false,
         0},
        {"pixel era trash in the tenth row",
         Name::ninetyEight,
         {1440, 900},
         12,
         {"Computer", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "Trash", "i9", "i10", "i11", "i12"},
         {},
         false,
         0},
        {"one cell a side, pixel era", Name::ninetyEight, {100, 83}, 3, {"Trash"}, {"Computer"}, false, 3},
        {"one cell a side, corner reserved", Name::glass, {100, 176}, 3, {"Computer"}, {}, true, 3},
        {"two by two a side",
         Name::twoThousandOne,
         {800, 260},
         7,
         {"Computer", "i1", "i2", "i3"},
         {"i4", "i5", "i6"},
         true,
         1},
    };
    // Even a frame too small for a cell gets one a side: 83 points less the 40 at the top leave
    // 43, under the 75 of a pixel-era cell. Trash then claims the last row of the first column,
    // which pushes Computer to the right. In the twelve-icon case the same rule puts Trash tenth,
    // with i9 starting the second column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sides = grid(c.skin, c.frame).arrange(own(c.own));
        EXPECT_EQ(programNames(sides.left), c.left);
        EXPECT_EQ(programNames(sides.right), c.right);
        EXPECT_EQ(sides.corner.has_value(), c.corner);
        if (sides.corner) {
            EXPECT_EQ(std::get<Program>(*sides.corner), Program::trash);
        }
        EXPECT_EQ(sides.dropped, c.dropped);
    }
}

TEST(DesktopIconGridLayout, PicturesFitTheSquareByWholeStepsWhenSmall) {
    const QRectF square(0, 0, 48, 48);
    // The scale is device pixels per point, and the whole-step factor is worked out in pixels. A
    // 60-pixel picture fits once into 48 × 2 = 96 pixels, so it keeps its size, 30 points, with
    // (48 - 30) / 2 = 9 on each side. Sharp is expected just where the factor is two or more.
    const struct {
        QSize picture;
        double scale;
        QRectF rect;
        bool sharp;
    } cases[] = {
        {{16, 16}, 2, {0, 0, 48, 48}, true},     // 6 × on a 96-pixel square
        {{60, 60}, 2, {9, 9, 30, 30}, false},    // its own pixels
        {{512, 512}, 2, {0, 0, 48, 48}, false},  // scaled down
        {{20, 10}, 1, {4, 14, 40, 20}, true},    // 2 ×, centred both ways
        {{48, 24}, 1, {0, 12, 48, 24}, false},   // already fits the width
    };
    for (const auto& c : cases) {
        const auto fit = DesktopIconGrid::fit(c.picture, square, c.scale);
        EXPECT_EQ(fit.rect, c.rect) << c.picture.width();
        EXPECT_EQ(fit.sharp, c.sharp) << c.picture.width();
    }
}

TEST(DesktopIconGridCaption, WrapsIntoTwoLinesWithAnEllipsis) {
    // Width is whatever the measuring function returns, so wrapping can be tested without fonts.
    // The wide measure makes one letter 10 units against a limit of 4: a line still takes one
    // character, or wrapping could not advance.
    const auto chars = [](const QString& s) { return double(s.size()); };
    const auto wide = [](const QString& s) { return 10.0 * s.size(); };
    // One unit a sign, whatever its modifiers.
    const auto signs = [](const QString& s) {
        double n = 0;
        // The range holds the skin tone modifiers, counted as nothing. Otherwise a thumb with its
        // modifier would measure 2 and not fit the width of 1.
        for (const char32_t c : s.toUcs4()) n += c >= 0x1F3FB && c <= 0x1F3FF ? 0 : 1;
        return n;
    };
    // The ellipsis counts towards the width: "efgh" would fill 4 units, so the cut line becomes
    // "efg…". Runs of spaces shrink to one and outer ones go, but a name of spaces alone comes
    // back unchanged.
    const struct {
        QString text;
        double width;
        int lines;
        std::function<double(const QString&)> measure;
        std::vector<QString> out;
    } cases[] = {
        {"alpha beta gamma", 6, 2, chars, {"alpha", "beta…"}},
        {"alpha beta", 10, 2, chars, {"alpha beta"}},
        {"abcdefghij", 4, 3, chars, {"abcd", "efgh", "ij"}},
        {"abcdefghij", 4, 2, chars, {"abcd", "efg…"}},
        {"ab", 4, 2, wide, {"a", "b"}},
        {"   ", 4, 2, chars, {"   "}},
        {"  two  words ", 20, 2, chars, {"two words"}},
        {"abcdef gh", 4, 3, chars, {"abcd", "ef", "gh"}},
        // Emoji are cut whole, with their modifiers, never between the halves of a character.
        {QString("😀").repeated(10), 3, 2, signs, {"😀😀😀", "😀😀…"}},
        {"👍🏽👍🏽👍🏽", 1, 3, signs, {"👍🏽", "👍🏽", "👍🏽"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopIconGrid::wrap(c.text, c.width, c.lines, c.measure), c.out) << c.text.toStdString();
}

// A name of any length is laid out from its start: what is measured does not grow with the
// part of the name that cannot show.
TEST(DesktopIconGridCaption, LongNamesAreCutFromTheirStart) {
    const struct {
        QString text;
        std::vector<QString> out;
    } cases[] = {
        {QString("x").repeated(100000), {"xxxxxxxx", "xxxxxxx…"}},
        {QString("ab ").repeated(50000), {"ab ab ab", "ab ab a…"}},
        {QString("🙂").repeated(50000), {"🙂🙂🙂🙂🙂🙂🙂🙂", "🙂🙂🙂🙂🙂🙂🙂…"}},
    };
    for (const auto& c : cases) {
        qsizetype measured = 0;
        // Two different counts are kept: the total adds UTF-16 units, two for each emoji, while
        // the returned width counts whole code points. The total covers all calls, so measuring
        // the entire name even once would break the limit of 2000.
        const auto measure = [&measured](const QString& s) {
            measured += s.size();
            return double(s.toUcs4().size());
        };
        EXPECT_EQ(DesktopIconGrid::wrap(c.text, 8, 2, measure), c.out);
        EXPECT_LT(measured, 2000) << "measured " << measured << " characters of " << c.text.size();
    }
}

TEST_F(DesktopIconGridTest, CaptionFontFollowsTheScript) {
    const struct {
        QString text;
        QString family;
    } cases[] = {
        {"Holiday", "PT Sans"},
        {"Отпуск", "PT Sans"},
        {"Отпуск ☂", "PT Sans"},  // Cyrillic that PT Sans lacks a sign of
        {"休暇", "DejaVu Sans"},
    };
    // QFontInfo reports the font actually in use, not the one asked for, so a family that is not
    // available fails here.
    for (const auto& c : cases)
        EXPECT_EQ(QFontInfo(DesktopIconGrid::labelFont(c.text, 11)).family(), c.family)
            << c.text.toStdString();
    EXPECT_TRUE(DesktopIconGrid::covers(DesktopIconGrid::labelFont("Holiday", 11), "Holiday"));
    // One missing sign does not move a Cyrillic name to the other family, so labelFont may return
    // a font that does not cover the whole text.
    EXPECT_FALSE(DesktopIconGrid::covers(DesktopIconGrid::labelFont("Отпуск ☂", 11), "☂"));
}

TEST_F(DesktopIconGridTest, WithoutOwnIconsTheLeftSideShowsBuiltInPrograms) {
    // No built-in programs and no own icons give no zones at all, not an empty picture.
    EXPECT_TRUE(grid(Name::ninetyEight, {1440, 900}, 1, 0).build().empty());
    const auto zones = grid(Name::ninetyEight, {1440, 900}, 1, 4).build();
    ASSERT_EQ(zones.size(), 1u);
    // The zone spans the full ten rows although four programs are asked for. Its image measures
    // the rectangle times the scale, so the glass zone of 86 by 800 at scale 2 has 172 by 1600
    // pixels.
    EXPECT_EQ(zones[0].rect, QRectF(0, 110, 75, 750));
    EXPECT_EQ(zones[0].image.size(), QSize(75, 750));
    const auto glass = grid(Name::glass, {1440, 900}, 2, 6).build();
    ASSERT_EQ(glass.size(), 1u);
    EXPECT_EQ(glass[0].rect, QRectF(0, 60, 86, 800));
    EXPECT_EQ(glass[0].image.size(), QSize(172, 1600));
    dump(zones, "built-in-98");
    dump(glass, "built-in-glass");
}

TEST_F(DesktopIconGridTest, GlassPutsTheTrashAloneInTheRightCorner) {
    IconFolder folder({{"one", Qt::red}, {"two", Qt::green}, {"three", Qt::blue}}, 48);
    const auto zones = grid(Name::glass).build();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].rect, QRectF(0, 60, 86, 800));
    EXPECT_EQ(zones[1].rect, QRectF(1354, 60, 86, 800));
    dump(zones, "own-glass");
    // Only the bottom cell of the right side holds anything.
    const QImage& right = zones[1].image;
    // At scale 1 the corner cell covers image rows 700 to 799. The split at 690 leaves ten rows of
    // slack above it.
    int inkAbove = 0, inkCorner = 0;
    for (int y = 0; y < right.height(); ++y)
        for (int x = 0; x < right.width(); ++x)
            (y < 690 ? inkAbove : inkCorner) += qAlpha(right.pixel(x, y)) > 0;
    EXPECT_EQ(inkAbove, 0);
    EXPECT_GT(inkCorner, 500);
    // The second cell holds the first own icon ("one"), drawn at its own 48 pixels.
    const QImage& left = zones[0].image;
    // Row 128 is the cell's start at 100, the 4-point gap above the square and half of its 48
    // points; column 43 is the middle of the 86-point cell.
    EXPECT_EQ(left.pixelColor(43, 100 + 4 + 24), QColor(Qt::red));
}

TEST_F(DesktopIconGridTest, PixelEraPosterisesOwnPicturesUnlessRaw) {
    const QColor odd(200, 100, 50);
    IconFolder folder({{"odd", odd}});
    DesktopIconGrid g = grid(Name::ninetyEight);
    // The grid() helper turns the box off, and the teal checks below need it.
    g.labelBox = true;
    const auto zones = g.build();
    ASSERT_EQ(zones.size(), 1u);
    dump(zones, "own-98");
    const QImage& image = zones[0].image;
    // The second cell (y up 600 to 675) has its icon square at x 22, y down 77 to 108.
    const QColor inside = image.pixelColor(40, 85);
    EXPECT_NE(inside, odd);
    bool inPalette = false;
    for (auto v : SkinScene::allVga)
        inPalette = inPalette || inside.rgb() == (0xFF000000u | static_cast<std::uint32_t>(v));
    EXPECT_TRUE(inPalette) << inside.name().toStdString();
    // The link arrow's black rim is at the square's bottom-left corner.
    EXPECT_EQ(image.pixelColor(22, 108), QColor(Qt::black));
    // Together with the corner pixel at (22, 108) this marks the opposite end of an 11 by 11
    // badge, and (23, 107) lies just inside its rim.
    EXPECT_EQ(image.pixelColor(32, 98), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(23, 107), QColor(Qt::white));
    // The caption "odd" stands on a teal box 11 rows tall whose top is 4 points below the square.
    const int width = DesktopIconGrid::pixelWidth("odd");
    // The text is centred on 37.5, half the 75-point cell, and rounded down to a whole pixel: a
    // width of 16 would start at 29. The teal box reaches one pixel beyond the text on each side,
    // hence the checks at x0 - 1 and x0 + width.
    const int x0 = static_cast<int>(std::floor(37.5 - width / 2.0));
    const QColor teal(0, 128, 128);
    EXPECT_EQ(image.pixelColor(x0 - 1, 112), teal);
    EXPECT_EQ(image.pixelColor(x0 - 1, 122), teal);
    EXPECT_EQ(image.pixelColor(x0 + width, 117), teal);
    EXPECT_EQ(qAlpha(image.pixel(x0 - 1, 111)), 0);
    EXPECT_EQ(qAlpha(image.pixel(x0 - 2, 117)), 0);
    int white = 0;
    for (int y = 112; y <= 122; ++y)
        for (int x = x0; x < x0 + width; ++x) white += image.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_GT(white, 10);

    // The same grid is built again, so the switch has to take effect at build time; the pixel that
    // was posterised before must now keep the picture's own colour.
    DesktopIcons::setRaw(true);
    const auto raw = g.build();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].image.pixelColor(40, 85), odd);
    DesktopIcons::setRaw(false);
}

TEST_F(DesktopIconGridTest, PixelEraWithManyIconsFillsTheRightSideFromTheEdge) {
    std::vector<std::pair<QString, QColor>> pictures;
    for (int i = 0; i < 8; ++i) pictures.push_back({QString("p%1").arg(i), Qt::red});
    IconFolder folder(pictures);
    // Three rows, one column a side: computer, p0, trash | p1, p2, p3 | the rest dropped.
    const auto zones = grid(Name::ninetyEight, {340, 320}).build();
    ASSERT_EQ(zones.size(), 2u);
    // Three rows of 75 end at 320 - 40 = 280, so both zones start at 55. The right one begins at
    // 340 - 75 = 265, flush with the frame's edge.
    EXPECT_EQ(zones[0].rect, QRectF(0, 55, 75, 225));
    EXPECT_EQ(zones[1].rect, QRectF(265, 55, 75, 225));
    dump(zones, "overflow-98");
}

}  // namespace
}  // namespace orvane
