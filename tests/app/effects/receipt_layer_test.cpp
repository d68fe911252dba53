/*
 * Checks the receipt's sheet apart from the shader: where the photo and the two text columns lie,
 * what the header says, which pixels the bitmaps mark and when the masks are rebuilt. Time enters
 * as an argument built from one fixed instant, so results don't depend on when the tests run. Most
 * checks read plain images on the CPU; only the mask test needs the shared engine, and it is
 * skipped where there is none.
 */
#include "app/effects/receipt_layer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::sharedEngine;

// 00:01 UTC on 1 January 1970.
const ReceiptLayer::TimePoint kOneMinute = ReceiptLayer::TimePoint(60s);

// Text needs fonts, and fonts a GUI application; the offscreen platform needs no display.
class ReceiptLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }
};

// Runs with the local time zone three hours east of UTC, restoring the previous one after.
class EastZone {
public:
    // POSIX counts the TZ offset westward, so "UTC-3" means three hours ahead of UTC. The old
    // value is copied first because setenv may invalidate the pointer getenv returned.
    EastZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "UTC-3", 1);
        ::tzset();
    }
    ~EastZone() {
        // A TZ that was unset must be removed again, since an empty value is not the same as none.
        // tzset then makes the C library reread it.
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// One byte per pixel.
int grey(const QImage& image, int x, int y) { return image.constScanLine(y)[x]; }

// The tolerance absorbs floating-point rounding in edges such as 439.2.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST_F(ReceiptLayerTest, LayoutsAtFullHd) {
    struct Case {
        ReceiptSettings::Layout layout;
        Rect photo;
        Rect column0;
        Rect column1;
    };
    // In the receipt layout the columns mirror each other: 36 + 385.2 leaves a gap of 18 before
    // the photo at 439.2, and the photo's end at 1480.8 plus 18 gives 1498.8.
    const Case cases[] = {
        {ReceiptSettings::Layout::receipt, Rect(439.2, 0, 1041.6, 1080), Rect(36, 36, 385.2, 1008),
         Rect(1498.8, 36, 385.2, 1008)},
        {ReceiptSettings::Layout::full, Rect(0, 150, 1920, 780), Rect(36, 16, 960, 130),
         Rect(1664, 936, 220, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        const ReceiptLayer::Layout l = ReceiptLayer::layout(c.layout, Size{1920, 1080}, 1.0);
        expectRect(l.photo, c.photo);
        ASSERT_EQ(l.columns.size(), 2u);
        expectRect(l.columns[0], c.column0);
        expectRect(l.columns[1], c.column1);
    }
}

TEST_F(ReceiptLayerTest, HeaderNumberFromUtcMinutesAndStampInLocalTime) {
    // Must be alive before any header or key is built, as both contain the local stamp: 00:01 UTC
    // reads 03:01 here.
    const EastZone zone;
    const std::vector<QString> lines = ReceiptLayer::headerLines(kOneMinute);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], QStringLiteral("ORVANE"));
    EXPECT_EQ(lines[5], QStringLiteral("ЧЕК № 00001"));
    EXPECT_EQ(lines[6], QStringLiteral("01.01.1970   03:01:00"));
    // The number keeps five digits and wraps: minute 100001 prints as 00001 again.
    EXPECT_EQ(ReceiptLayer::headerLines(kOneMinute + 100000min)[5], QStringLiteral("ЧЕК № 00001"));
    // Whole minutes count, so 119 seconds is still minute 1 and 120 seconds is minute 2.
    EXPECT_EQ(ReceiptLayer::headerLines(kOneMinute + 59s)[5], QStringLiteral("ЧЕК № 00001"));
    EXPECT_EQ(ReceiptLayer::headerLines(kOneMinute + 60s)[5], QStringLiteral("ЧЕК № 00002"));

    ReceiptSettings s;
    s.qr = false;
    EXPECT_EQ(ReceiptLayer::keyFor(1920, 1080, s, kOneMinute),
              "1920x1080 receipt true false 01.01.1970   03:01:00");

    // The priced lines line up in a monospaced font.
    const std::vector<QString> items = ReceiptLayer::itemLines();
    for (const int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(items[i].size(), 22) << items[i].toStdString();
}

TEST_F(ReceiptLayerTest, MasksMarkThePhotoAndInkOnlyWhatIsPrinted) {
    ReceiptLayer layer;
    ReceiptSettings s;
    // Receipt layout at 320 x 180: photo from x 73.2 to 246.8.
    const ReceiptLayer::Bitmaps on = layer.draw(320, 180, s, kOneMinute);
    ASSERT_FALSE(on.ink.isNull());
    // The photo area is 0 and the paper 255. Columns 72 and 248 lie just beyond the photo's
    // fractional edges, clear of partly covered pixels.
    EXPECT_EQ(grey(on.paperOnly, 160, 90), 0);
    EXPECT_EQ(grey(on.paperOnly, 72, 90), 255);
    EXPECT_EQ(grey(on.paperOnly, 248, 90), 255);
    int inkLeft = 0;
    int inkRight = 0;
    int inkInPhoto = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Counts a pixel as ink from half coverage up, so faint antialiased edges are ignored.
            if (grey(on.ink, x, y) < 128) continue;
            if (x < 72)
                ++inkLeft;
            else if (x > 248)
                ++inkRight;
            else
                ++inkInPhoto;
        }
    }
    EXPECT_GT(inkLeft, 0);
    EXPECT_GT(inkRight, 0);
    EXPECT_EQ(inkInPhoto, 0);

    s.text = false;
    s.qr = false;
    // Reuses the same layer, so ink left over from the first drawing would show up here.
    const ReceiptLayer::Bitmaps off = layer.draw(320, 180, s, kOneMinute);
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) ASSERT_EQ(grey(off.ink, x, y), 0) << x << "," << y;
    }
}

// A narrow picture (a square preview window) gives narrow side columns: every line stays inside
// its column instead of running over the picture's edge.
TEST_F(ReceiptLayerTest, LinesStayInsideNarrowColumns) {
    ReceiptLayer layer;
    ReceiptSettings s;
    s.qr = false;
    const int side = 400;
    const ReceiptLayer::Layout shape = ReceiptLayer::layout(s.layout, Size{double(side), double(side)}, side / 1080.0);
    const ReceiptLayer::Bitmaps drawn = layer.draw(side, side, s, kOneMinute);
    ASSERT_FALSE(drawn.ink.isNull());
    ASSERT_EQ(shape.columns.size(), 2u);
    const double rightEnd = shape.columns[1].maxX();
    int inkInColumn = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (grey(drawn.ink, x, y) < 128) continue;
            // One pixel of slack covers a column edge that falls inside a pixel.
            EXPECT_LE(x, rightEnd + 1) << x << "," << y;
            if (x >= shape.columns[1].minX()) ++inkInColumn;
        }
    }
    // Without this, a blank column would pass the loop above.
    EXPECT_GT(inkInColumn, 0);
}

TEST_F(ReceiptLayerTest, QrCodeIsWhiteModulesOnBlack) {
    ReceiptLayer layer;
    const QImage code = layer.qrCode();
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), 21);  // version 1
    EXPECT_EQ(code.height(), 21);
    // The finder pattern's dark ring and light gap at the top left.
    EXPECT_EQ(grey(code, 0, 0), 255);
    EXPECT_EQ(grey(code, 1, 1), 0);
    // The dark core spans modules 2 to 4 of the seven-module finder, so 3,3 is its centre.
    EXPECT_EQ(grey(code, 3, 3), 255);
}

TEST_F(ReceiptLayerTest, MasksAreRebuiltOnlyWhenTheKeyChanges) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    ReceiptLayer layer;
    ReceiptSettings s;
    const auto first = layer.masks(66, 36, s, kOneMinute);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first->width(), 66);
    EXPECT_EQ(first->second->height(), 36);
    EXPECT_EQ(layer.builds(), 1);

    // The stamp in the key has whole seconds: 60.4 s keeps the key of 60 s, while 61 s makes a new
    // one.
    ASSERT_TRUE(layer.masks(66, 36, s, kOneMinute + 400ms));
    EXPECT_EQ(layer.builds(), 1);
    ASSERT_TRUE(layer.masks(66, 36, s, kOneMinute + 1s));
    EXPECT_EQ(layer.builds(), 2);
    s.qr = false;  // same second, new key
    ASSERT_TRUE(layer.masks(66, 36, s, kOneMinute + 1s));
    EXPECT_EQ(layer.builds(), 3);
    // Only the size differs from the previous call, which is enough for a rebuild.
    const auto resized = layer.masks(96, 54, s, kOneMinute + 1s);
    ASSERT_TRUE(resized);
    EXPECT_EQ(layer.builds(), 4);
    EXPECT_EQ(resized->first->width(), 96);
    EXPECT_EQ(resized->second->height(), 54);
}

}  // namespace
}  // namespace orvane
