/*
 * Checks how a rectangle given in fractions of the picture becomes whole pixels, and how those
 * pixels are copied out as a pixel buffer, a QImage or raw rows. addressedFrame writes each
 * pixel's position into its bytes, so a copy itself proves where it was taken from. An empty frame
 * or a rectangle outside the picture must give an empty result.
 */
#include "app/sources/frame_snapshot.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "app/sources/frame.h"

namespace orvane {
namespace {

using PixelRect = Snapshot::PixelRect;

// Every pixel tells where it is: blue = x, green = y.
Frame addressedFrame(int width, int height, ColorSpace colorSpace = ColorSpace::srgb) {
    auto buffer = PixelBuffer::create(width, height, colorSpace);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 4 * x;
            // A byte holds positions up to 255; the frames made here are at most 64 wide, so no
            // two pixels of one look alike.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    return Frame(buffer);
}

TEST(SnapshotTest, PixelRectRoundsOutwardAndClipsToThePicture) {
    const Frame frame(PixelBuffer::create(1920, 1080));
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Rect rect;
        std::optional<PixelRect> expected;
    };
    // Negative sizes are turned round first: x from 0.375 back to 0.125 gives 240 and a width of
    // 480. In "inside", (0.1 + 0.2) × 1920 in doubles lies a hair above 576, where a plain ceiling
    // would make the width 385 and not 384. In "fractional edges", 960.02 to 960.21 widens to the
    // one pixel 960.
    const Case cases[] = {
        {"inside", Rect(0.1, 0.1, 0.2, 0.2), PixelRect{192, 108, 384, 216}},
        {"whole", Rect(0, 0, 1, 1), PixelRect{0, 0, 1920, 1080}},
        {"partly outside", Rect(-0.1, 0.9, 0.3, 0.3), PixelRect{0, 972, 384, 108}},
        {"fractional edges", Rect(0.50001, 0.5, 0.0001, 0.00001), PixelRect{960, 540, 1, 1}},
        {"negative size", Rect(0.375, 0.5, -0.25, -0.25), PixelRect{240, 270, 480, 270}},
        {"outside", Rect(1.2, 0, 0.1, 0.1), std::nullopt},
        {"touching the edge", Rect(1.0, 0.2, 0.1, 0.1), std::nullopt},
        {"no width", Rect(0.5, 0.5, 0, 0.1), std::nullopt},
        {"not a number", Rect(nan, 0, 0.5, 0.5), std::nullopt},
        {"null", Rect::null(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Snapshot::pixelRect(frame, c.rect), c.expected) << c.name;
    EXPECT_EQ(Snapshot::pixelRect(Frame(), Rect(0, 0, 1, 1)), std::nullopt);
}

TEST(SnapshotTest, SurfaceCopiesTheRectangleWithItsColourSpace) {
    const Frame frame = addressedFrame(64, 36, ColorSpace::displayP3);
    // 0.25 × 64 = 16 and 0.5 × 36 = 18 are the first column and row, which the loop below adds
    // back.
    const PixelBufferRef copy = Snapshot::surface(frame, Rect(0.25, 0.5, 0.5, 0.25));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width(), 32);
    EXPECT_EQ(copy->height(), 9);
    EXPECT_EQ(copy->colorSpace(), ColorSpace::displayP3);
    for (int y = 0; y < copy->height(); ++y)
        for (int x = 0; x < copy->width(); ++x) {
            const std::uint8_t* p = copy->row(y) + 4 * x;
            ASSERT_EQ(p[0], 16 + x);
            ASSERT_EQ(p[1], 18 + y);
        }
    EXPECT_EQ(Snapshot::surface(frame, Rect(2, 2, 1, 1)), nullptr);
    EXPECT_EQ(Snapshot::surface(Frame(), Rect(0, 0, 1, 1)), nullptr);
}

TEST(SnapshotTest, CropGivesAnIndependentImageInTheFramesColourSpace) {
    const Frame frame = addressedFrame(64, 36, ColorSpace::linear);
    const QImage image = Snapshot::crop(frame, Rect(0.5, 0, 0.5, 1));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(32, 36));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgbLinear));
    // qRgba takes red first: 7 is the constant red, 5 the row, and 32 + 3 the source column, since
    // the crop starts at the middle.
    EXPECT_EQ(image.pixel(3, 5), qRgba(7, 5, 32 + 3, 255));

    // The source may be reused at once: the image keeps its pixels.
    frame.pixelBuffer->row(5)[4 * 35] = 0;
    EXPECT_EQ(image.pixel(3, 5), qRgba(7, 5, 32 + 3, 255));
    EXPECT_TRUE(Snapshot::crop(Frame(), Rect(0, 0, 1, 1)).isNull());
}

TEST(SnapshotTest, CopyRefusesRowsTooShortAndRectanglesOutside) {
    const Frame frame = addressedFrame(8, 8);
    std::vector<std::uint8_t> memory(64 * 4, 0);
    // Four pixels need 16 bytes a row, and 15 is one short.
    EXPECT_FALSE(Snapshot::copy(frame, PixelRect{0, 0, 4, 4}, memory.data(), 15));
    // Columns 6 to 9 of a picture 8 wide: copy refuses this, where pixelRect would clip.
    EXPECT_FALSE(Snapshot::copy(frame, PixelRect{6, 0, 4, 4}, memory.data(), 16));
    EXPECT_FALSE(Snapshot::copy(Frame(), PixelRect{0, 0, 1, 1}, memory.data(), 16));
    // Rows 20 bytes apart leave 4 unused bytes after each 16, so the last pixel starts at 20 × 3 +
    // 4 × 3 = 72.
    EXPECT_TRUE(Snapshot::copy(frame, PixelRect{4, 4, 4, 4}, memory.data(), 20));
    EXPECT_EQ(memory[20 * 3 + 4 * 3 + 0], 7);  // x of the last pixel
    EXPECT_EQ(memory[20 * 3 + 4 * 3 + 1], 7);  // y of the last row
}

}  // namespace
}  // namespace orvane
