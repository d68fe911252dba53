#include "app/recording/grab_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/capture/screen_capture.h"

namespace orvane {
namespace {

// A grab of `width` × `height` whose pixel at (x, y) is `pixel(x, y)`, its x byte left at 0 as
// the X server leaves it.
struct Grab {
    std::vector<std::uint32_t> pixels;
    CaptureFrame frame;

    template <typename Pixel>
    Grab(int width, int height, int offsetX, int offsetY, Pixel pixel) : pixels(std::size_t(width) * height) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[std::size_t(y) * width + x] = pixel(x, y);
        frame.status = CaptureFrame::Status::complete;
        frame.pixels = reinterpret_cast<const std::uint8_t*>(pixels.data());
        frame.width = width;
        frame.height = height;
        frame.bytesPerRow = width * 4;
        frame.offsetX = offsetX;
        frame.offsetY = offsetY;
    }
};

std::uint32_t at(const PixelBuffer& b, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(b.row(y))[x];
}

TEST(GrabCopyTest, CopiesAGrabOfTheFileSizeOpaque) {
    // Tall enough for several bands of rows.
    Grab grab(70, 150, 0, 0, [](int x, int y) { return std::uint32_t(x | y << 8 | (x ^ y) << 16); });
    PixelBufferPool pool(70, 150);
    const PixelBufferRef out = copyGrab(grab.frame, pool);
    ASSERT_TRUE(out);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 70; ++x)
            ASSERT_EQ(at(*out, x, y), grab.pixels[std::size_t(y) * 70 + x] | 0xff000000u) << x << "," << y;
}

TEST(GrabCopyTest, AveragesAGrabOfTwiceTheSizeOverEachBlock) {
    // Blue of x, green of y, red of both: each 2 × 2 block's mean, rounded, channel by channel.
    Grab grab(160, 300, 0, 0, [](int x, int y) {
        return std::uint32_t((x * 3) & 0xff) | std::uint32_t(y & 0xff) << 8 |
               std::uint32_t((x + 2 * y) & 0xff) << 16;
    });
    PixelBufferPool pool(80, 150);
    const PixelBufferRef out = copyGrab(grab.frame, pool);
    ASSERT_TRUE(out);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 80; ++x) {
            std::uint32_t expected = 0xff000000u;
            for (int shift : {0, 8, 16}) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += (grab.pixels[std::size_t(2 * y + dy) * 160 + 2 * x + dx] >> shift) & 0xff;
                expected |= std::uint32_t((sum + 2) / 4) << shift;
            }
            ASSERT_EQ(at(*out, x, y), expected) << x << "," << y;
        }
}

TEST(GrabCopyTest, LeavesThePartOfTheAreaOffTheScreenBlack) {
    struct Case {
        const char* what;
        int width, height, offsetX, offsetY;  // of the grab in the asked area
        int fileWidth, fileHeight;
        int firstX, firstY;  // the file's first pixel from the grab
    };
    const Case cases[] = {
        {"as it is", 60, 40, 10, 20, 70, 60, 10, 20},
        // An odd offset leaves the block it cuts black.
        {"halved", 120, 79, 20, 41, 70, 60, 10, 21},
    };
    for (const Case& k : cases) {
        Grab grab(k.width, k.height, k.offsetX, k.offsetY, [](int, int) { return 0x00c08040u; });
        PixelBufferPool pool(k.fileWidth, k.fileHeight);
        const PixelBufferRef out = copyGrab(grab.frame, pool);
        ASSERT_TRUE(out) << k.what;
        for (int y = 0; y < k.fileHeight; ++y)
            for (int x = 0; x < k.fileWidth; ++x) {
                const bool inside = x >= k.firstX && y >= k.firstY;
                ASSERT_EQ(at(*out, x, y), inside ? 0xffc08040u : 0xff000000u)
                    << k.what << " " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace orvane
