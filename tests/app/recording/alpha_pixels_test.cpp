#include "app/recording/alpha_pixels.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvane {
namespace {

struct Planes {
    int width, height;
    std::vector<std::uint16_t> data[4];
    std::uint8_t* pointers[4];
    int strides[4];
    Planes(int w, int h) : width(w), height(h) {
        for (int i = 0; i < 4; ++i) {
            data[i].assign(static_cast<std::size_t>(w) * h, 0);
            pointers[i] = reinterpret_cast<std::uint8_t*>(data[i].data());
            strides[i] = w * 2;
        }
    }
};

// The general scaler's answer for the same pixels: straight colour (rounded as a person would
// divide), full-range sRGB into limited-range BT.709, alpha widened.
Planes reference(const QImage& premultiplied) {
    const QImage straight = premultiplied.convertToFormat(QImage::Format_ARGB32);
    Planes out(straight.width(), straight.height());
    SwsContext* sws =
        sws_getContext(straight.width(), straight.height(), AV_PIX_FMT_BGRA, straight.width(),
                       straight.height(), AV_PIX_FMT_YUVA444P10LE, SWS_POINT, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
    const std::uint8_t* src[4] = {straight.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(straight.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, straight.height(), out.pointers, out.strides);
    sws_freeContext(sws);
    return out;
}

TEST(AlphaPixelsTest, MatchesTheGeneralScalerOnEveryKindOfPixel) {
    // Every alpha with random colours under it, plus the corners: clear, opaque white and black.
    const int w = 256, h = 64;
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int a = x;
            const int r = (seed >> 8) % (a + 1), g = (seed >> 16) % (a + 1), b = (seed >> 24) % (a + 1);
            picture.setPixel(x, y, qRgba(r, g, b, a));
        }
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(255, 0, qRgba(255, 255, 255, 255));
    picture.setPixel(255, 1, qRgba(0, 0, 0, 255));

    const Planes want = reference(picture);
    Planes got(w, h);
    toYuva444p10(picture, got.pointers, got.strides);
    for (int plane = 0; plane < 4; ++plane) {
        int worst = 0;
        for (std::size_t i = 0; i < got.data[plane].size(); ++i)
            worst = std::max(worst, std::abs(int(got.data[plane][i]) - int(want.data[plane][i])));
        // A straight colour rounded one 8-bit step the other way moves a 10-bit code by up to
        // 4; the scaler widens alpha one code off the exact a * 1023 / 255 in places.
        EXPECT_LE(worst, plane == 3 ? 1 : 4) << "plane " << plane;
    }
    // Exact where nothing needs dividing.
    EXPECT_EQ(got.data[0][0], 64);
    EXPECT_EQ(got.data[1][0], 512);
    EXPECT_EQ(got.data[3][0], 0);
    EXPECT_EQ(got.data[0][255], 940);
    EXPECT_EQ(got.data[3][255], 1023);
    EXPECT_EQ(got.data[0][w + 255], 64);

    // An opaque picture without alpha is taken as fully opaque.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    Planes opaque(w, h);
    toYuva444p10(rgb, opaque.pointers, opaque.strides);
    EXPECT_TRUE(std::all_of(opaque.data[3].begin(), opaque.data[3].end(), [](auto a) { return a == 1023; }));
}

}  // namespace
}  // namespace orvane
