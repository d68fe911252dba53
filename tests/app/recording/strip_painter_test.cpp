/*
 * Checks that a StripPainter copies a frame into an output buffer with its top rows replaced, by a
 * flat colour or by the matching part of a picture stretched over the screen. Each test fixes the
 * screen, region and output size in the painter's geometry, paints a gradient frame, then reads
 * pixels back from the strip and compares the rows below it byte for byte with the frame.
 */
#include "app/recording/strip_painter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/recording/record_gpu.h"

namespace orvane {
namespace {

using RGBA = std::array<std::uint8_t, 4>;

// Red follows x and green follows y, so a row or column copied to the wrong place shows up in the
// comparison.
PixelBufferRef gradient(int w, int h) {
    return testing::picture(w, h, [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5),
                                           77};
    });
}

TEST(StripPainterTest, ReplacesExactlyTheTopRowsWithTheColour) {
    const MaskKey::Geometry g{Rect(0, 0, 80, 40), Rect(0, 0, 80, 40), 80, 40};
    StripPainter painter(QColor(10, 20, 30), QImage(), g);
    const PixelBufferRef frame = gradient(80, 40);
    // The ends matter: 0 must leave the whole frame as it was, and 40 is the full height, so no
    // frame row remains.
    for (int rows : {0, 7, 40}) {
        PixelBufferRef out = PixelBuffer::create(80, 40);
        ASSERT_TRUE(painter.paint(*frame, *out, rows));
        for (int y = 0; y < 40; ++y) {
            if (y < rows) {
                for (int x = 0; x < 80; ++x)
                    ASSERT_EQ(testing::rgbaAt(*out, x, y), (RGBA{10, 20, 30, 255})) << y;
            } else {
                // Four bytes a pixel: only the 80 visible pixels are compared, not any padding
                // after them.
                ASSERT_EQ(std::memcmp(out->row(y), frame->row(y), 80 * 4), 0) << rows << " rows, row " << y;
            }
        }
    }
    // One row taller than the frame and the geometry, so paint must refuse it.
    PixelBufferRef other = PixelBuffer::create(80, 41);
    EXPECT_FALSE(painter.paint(*frame, *other, 7));
}

TEST(StripPainterTest, ShowsThePartOfTheScreenFillingPictureAboveTheRegion) {
    // A picture of the screen's proportions in four quarters; the screen is 200 × 100 points.
    QImage picture(400, 200, QImage::Format_RGB32);
    const QColor topLeft(255, 0, 0), topRight(0, 0, 255), bottomLeft(0, 255, 0), bottomRight(255, 255, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            picture.setPixelColor(
                x, y, y < 100 ? (x < 200 ? topLeft : topRight) : (x < 200 ? bottomLeft : bottomRight));

    struct Case {
        Rect region;  // points from the display's top left
        QColor expected;
    };
    // The picture has two pixels a point. For the region at (100, 60), strip row 5 is screen y 65,
    // near picture row 130, below the split at 100: bottomRight.
    for (const Case& c :
         {Case{Rect(0, 0, 100, 100), topLeft}, Case{Rect(100, 0, 100, 100), topRight},
          Case{Rect(100, 60, 100, 40), bottomRight}, Case{Rect(0, 60, 100, 40), bottomLeft}}) {
        // One pixel a point: the output is the region's size.
        const int w = static_cast<int>(c.region.width());
        const int h = static_cast<int>(c.region.height());
        // White is in none of the quarters, so a strip filled with the colour instead of the
        // picture would fail.
        StripPainter painter(QColor(Qt::white), picture, {Rect(0, 0, 200, 100), c.region, w, h});
        const PixelBufferRef frame = gradient(w, h);
        PixelBufferRef out = PixelBuffer::create(w, h);
        ASSERT_TRUE(painter.paint(*frame, *out, 10));
        for (int x : {2, w / 2, w - 3}) {
            const RGBA got = testing::rgbaAt(*out, x, 5);
            EXPECT_EQ(got, (RGBA{static_cast<std::uint8_t>(c.expected.red()),
                                 static_cast<std::uint8_t>(c.expected.green()),
                                 static_cast<std::uint8_t>(c.expected.blue()), 255}))
                << c.region.minX() << "," << c.region.minY() << " x " << x;
        }
        EXPECT_EQ(std::memcmp(out->row(10), frame->row(10), static_cast<std::size_t>(w) * 4), 0);
    }
}

}  // namespace
}  // namespace orvane
