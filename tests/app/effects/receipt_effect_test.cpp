#include "app/effects/receipt_effect.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <array>
#include <cstdlib>

#include "app/effects/receipt_layer.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;
using testing::renderEffect;
using testing::sharedEngine;
using testing::solidPicture;

using PaperRgb = std::array<int, 3>;
// Warmth 1 paper and the ink, both unlit (crumple 0), as 8-bit values.
constexpr PaperRgb kPaper{242, 230, 204};
constexpr PaperRgb kInk{20, 19, 23};
constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// One byte per pixel.
int receiptGrey(const QImage& image, int x, int y) { return image.constScanLine(y)[x]; }

bool nearReceiptColour(const std::array<std::uint8_t, 4>& p, const PaperRgb& c) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(p[i]) - c[i]) > 1) return false;
    }
    return true;
}

// Text needs fonts, and fonts a GUI application; the offscreen platform needs no display.
class ReceiptEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }
    void SetUp() override {
        if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        sharedEngine()->resetEffects();
    }

    // Flat, unfaded print without exposure correction.
    static EffectSettings plain() {
        EffectSettings s;
        s.receipt.exposure = 0;
        s.receipt.crumple = 0;
        s.receipt.fade = 0;
        s.receipt.warmth = 1;
        return s;
    }
};

// Outside the photo the sheet shows only paper and the printed text; a black picture inks the
// whole photo area. The width is not a multiple of four, so mask rows are padded in memory.
TEST_F(ReceiptEffectTest, OutsideThePhotoOnlyPaperAndText) {
    constexpr int kWidth = 150;
    constexpr int kHeight = 84;
    for (const bool printed : {true, false}) {
        SCOPED_TRACE(printed);
        EffectSettings s = plain();
        s.receipt.text = printed;
        s.receipt.qr = printed;
        const PixelBufferRef out =
            renderEffect(EffectKind::receipt, solidPicture(kWidth, kHeight, 0, 0, 0), s);
        ASSERT_TRUE(out);
        const QImage paperOnly = ReceiptLayer().draw(kWidth, kHeight, s.receipt, {}).paperOnly;
        int inkOutside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const auto p = pixelAt(*out, x, y);
                ASSERT_EQ(p[3], 255);
                if (receiptGrey(paperOnly, x, y) < 128) {
                    ASSERT_TRUE(nearReceiptColour(p, kInk)) << "photo " << x << "," << y;
                } else if (nearReceiptColour(p, kInk)) {
                    ++inkOutside;
                } else {
                    ASSERT_TRUE(nearReceiptColour(p, kPaper))
                        << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
                }
            }
        }
        if (printed)
            EXPECT_GT(inkOutside, 50);
        else
            EXPECT_EQ(inkOutside, 0);
    }
}

// Mid-grey reads 0.55 at contrast 1 and inks the cells whose matrix value is 9 or more:
// 7 of every 16, in whole dots of p.x × height / 1080 pixels (at least 1).
TEST_F(ReceiptEffectTest, MidGreyInksSevenOfSixteenCells) {
    constexpr int kWidth = 150;
    constexpr int kHeight = 135;  // 1/8 of 1080
    struct Case {
        double dotSize;
        int pixels;
    };
    for (const Case c : {Case{4, 1}, Case{16, 2}, Case{24, 3}}) {
        SCOPED_TRACE(c.dotSize);
        EffectSettings s = plain();
        s.receipt.contrast = 1;
        s.receipt.dotSize = c.dotSize;
        s.receipt.text = false;
        s.receipt.qr = false;
        const PixelBufferRef out =
            renderEffect(EffectKind::receipt, solidPicture(kWidth, kHeight, 128, 128, 128), s);
        ASSERT_TRUE(out);
        const QImage paperOnly = ReceiptLayer().draw(kWidth, kHeight, s.receipt, {}).paperOnly;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (receiptGrey(paperOnly, x, y) >= 128) continue;
                const int cx = (x / c.pixels) % 4;
                const int cy = (y / c.pixels) % 4;
                const bool expected = kBayer[cy * 4 + cx] >= 9;
                const auto p = pixelAt(*out, x, y);
                ASSERT_TRUE(nearReceiptColour(p, expected ? kInk : kPaper)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace orvane
