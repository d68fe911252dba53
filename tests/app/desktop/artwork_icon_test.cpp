#include <gtest/gtest.h>

#include <QPainter>
#include <set>

#include "app/desktop/artwork/skin_scene.h"
#include "tests/app/desktop/desktop_application.h"

namespace orvane {
namespace {

using Pen = SkinScene::Pen;
using Program = SkinScene::Program;
using Era = Pen::Era;

std::string nameOf(Program p, Era era, int side) {
    return SkinScene::label(p, false) + " era " + std::to_string(static_cast<int>(era)) + " at " +
           std::to_string(side);
}

// Pixel icons are whole cells of the sixteen colours: drawn three times larger, every 3 × 3
// block is one opaque palette colour or empty. Sizes cover the tiny and full canvases and the
// small pictures.
TEST(ArtworkIcons, PixelIconsUseOnlyPaletteCellsOnTheirGrid) {
    std::set<QRgb> palette;
    for (const auto v : SkinScene::allVga) palette.insert(0xFF000000u | static_cast<QRgb>(v));
    for (const Program program : SkinScene::allPrograms) {
        for (const int side : {16, 20, 24, 32, 48}) {
            QImage image(side * 3, side * 3, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.scale(3, 3);
                SkinScene::icon(program, p, QRectF(0, 0, side, side), Era::pixel98, true);
            }
            int painted = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    ASSERT_EQ(c, image.pixel(x - x % 3, y - y % 3))
                        << nameOf(program, Era::pixel98, side) << " " << x << "," << y;
                    if (qAlpha(c) == 0) continue;
                    ASSERT_TRUE(palette.count(c))
                        << nameOf(program, Era::pixel98, side) << std::hex << " " << c;
                    ++painted;
                }
            }
            EXPECT_GT(painted, side * side * 9 / 4) << nameOf(program, Era::pixel98, side);
        }
    }
}

// Every icon of every era covers a fair part of its box: a routine that draws nothing, or
// draws upside down or beside its box, fails here.
TEST(ArtworkIcons, EveryIconDrawsInsideItsBox) {
    for (const Era era : {Era::pixel98, Era::xp, Era::glass}) {
        for (const Program program : SkinScene::allPrograms) {
            for (const int side : {16, 32, 48}) {
                QImage image(side * 3, side * 3, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                {
                    QPainter p(&image);
                    SkinScene::icon(program, p, QRectF(side, side, side, side), era, false);
                }
                int inside = 0, top = 0, bottom = 0;
                for (int y = side; y < 2 * side; ++y)
                    for (int x = side; x < 2 * side; ++x) {
                        if (qAlpha(image.pixel(x, y)) < 128) continue;
                        ++inside;
                        (y < side + side / 2 ? top : bottom) += 1;
                    }
                EXPECT_GT(inside, side * side / 5) << nameOf(program, era, side);
                EXPECT_GT(top, 0) << nameOf(program, era, side);
                EXPECT_GT(bottom, 0) << nameOf(program, era, side);
                // Beyond the shadows' reach nothing is drawn.
                EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << nameOf(program, era, side);
            }
        }
    }
}

// The computer's screen sits high on its case: its upper part is blue in every era, and an
// icon drawn upside down puts the beige case there.
TEST(ArtworkIcons, IconsStandUpright) {
    for (const Era era : {Era::pixel98, Era::xp, Era::glass}) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            SkinScene::icon(Program::computer, p, QRectF(0, 0, 32, 32), era, false);
        }
        const QColor screen = image.pixelColor(14, 32 - 23);  // the point (14, 22.5) units, y up
        EXPECT_GT(screen.blue(), screen.red() + 60) << static_cast<int>(era);
    }
}

TEST(ArtworkIcons, PalmsideMpAddsOnlyItsBadge) {
    for (const Era era : {Era::pixel98, Era::xp}) {
        QImage plain(48, 48, QImage::Format_ARGB32_Premultiplied),
            mp(48, 48, QImage::Format_ARGB32_Premultiplied);
        for (auto [image, program] :
             {std::pair{&plain, Program::palmside}, std::pair{&mp, Program::palmsideMP}}) {
            image->fill(Qt::transparent);
            QPainter p(image);
            SkinScene::icon(program, p, QRectF(0, 0, 48, 48), era, false);
        }
        // The badge is the circle about (26, 7) units, radius 5.5: the upper half differs nowhere.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 48; ++x) ASSERT_EQ(plain.pixel(x, y), mp.pixel(x, y)) << x << "," << y;
        EXPECT_NE(plain.pixel(39, 37), mp.pixel(39, 37));
    }
}

class ArtworkSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orvane::testing::desktopApplication();
        sheet_ = new QImage(SkinScene::iconSheet().value_or(QImage()));
    }
    static void TearDownTestSuite() { delete sheet_; }
    // The sheet pixel of a point given in sheet points from the lower-left corner.
    static QRgb at(double x, double y) {
        return sheet_->pixel(static_cast<int>(x * 2), static_cast<int>((312 - y) * 2) - 1);
    }
    static inline QImage* sheet_ = nullptr;
};

TEST_F(ArtworkSheet, RowsColumnsAndBadgesSitWhereTheyBelong) {
    ASSERT_EQ(sheet_->size(), QSize(4752, 624));
    const struct {
        double y;
        QRgb background;
    } rows[] = {{208, 0xFF008080}, {104, 0xFF3A6EA5}, {0, 0xFF0B2A3C}};
    for (const auto& row : rows) {
        // Corners of the row, and the gap above each column's icons, show the background.
        EXPECT_EQ(at(1, row.y + 1), row.background);
        EXPECT_EQ(at(2375, row.y + 103), row.background);
        for (int i = 0; i < 18; ++i) {
            const double x = 132.0 * i;
            EXPECT_EQ(at(x + 40, row.y + 100), row.background) << i;
            // The largest icon's box holds something.
            int drawn = 0;
            for (double px = x + 8; px < x + 72; px += 2)
                for (double py = row.y + 36; py < row.y + 84; py += 2) drawn += at(px, py) != row.background;
            EXPECT_GT(drawn, 50) << "row " << row.y << " column " << i;
        }
    }
    // The shortcut badge: its white square in the lower-left corner of the largest icon of
    // every program, never of the system icons.
    for (int i = 0; i < 18; ++i) {
        const double x = 132.0 * i;
        const bool badge = qRed(at(x + 9, 104 + 37 + 14)) == 255 && qGreen(at(x + 9, 104 + 37 + 14)) == 255;
        EXPECT_EQ(badge, i > 2) << i;
    }
    // The pixel row: 32 cells drawn as 4 × 4 sheet pixels.
    const int left = (132 * 9 + 8) * 2, top = (312 - 208 - 28 - 64) * 2;
    for (int y = top; y < top + 128; ++y)
        for (int x = left; x < left + 128; ++x)
            ASSERT_EQ(sheet_->pixel(x, y), sheet_->pixel(x - (x - left) % 4, y - (y - top) % 4))
                << x << "," << y;
}

}  // namespace
}  // namespace orvane
