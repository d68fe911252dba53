#include "app/effects/specimen_overlay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/effects/specimen_effect.h"
#include "app/effects/text_lines.h"
#include "platform/pixels/pixel_buffer.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;
using Look = SpecimenScanSettings::Look;
using Palette = SpecimenScanSettings::Palette;
using Outline = SpecimenScanSettings::Outline;
using Labels = SpecimenScanSettings::Labels;
using Subject = Specimen::Tracker::Subject;

constexpr std::uint8_t kGrey = 200;

Subject subject(std::int64_t id, Rect bounds, int missed = 0) {
    Subject s;
    s.id = id;
    s.bounds = bounds;
    s.centroid = bounds.center();
    s.area = bounds.area();
    const double x0 = bounds.minX(), y0 = bounds.minY(), x1 = bounds.maxX(), y1 = bounds.maxY();
    s.shape.hull = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    s.missed = missed;
    return s;
}

SpecimenReadout readout(Look look, Palette palette) {
    SpecimenReadout r;
    r.settings.look = look;
    r.settings.palette = palette;
    std::tie(r.paper, r.ink) = SpecimenEffect::colours(look, palette);
    return r;
}

// 640 × 360 grey; the unit is 1/3.
class SpecimenOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance()) return;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "orvane_app_effects_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // kept for the process: other suites draw text too
    }

    PixelBufferRef drawn(const SpecimenReadout& r) {
        PixelBufferRef b = testing::solidPicture(640, 360, kGrey, kGrey, kGrey);
        SpecimenHUD::draw(*b, r, lines);
        return b;
    }

    TextLines lines;
};

TEST_F(SpecimenOverlayTest, TagTextFollowsLabelsAndLook) {
    const Subject s = subject(3, Rect(0.1, 0.1, 0.5, 0.25));  // an eighth of the picture
    struct Case {
        Look look;
        Labels labels;
        const char* text;
    };
    for (const Case& c :
         {Case{Look::stipple, Labels::automatic, "#3"}, Case{Look::rings, Labels::automatic, "#3 12.5%"},
          Case{Look::relief, Labels::automatic, "#3 12.5%"}, Case{Look::rings, Labels::number, "#3"},
          Case{Look::stipple, Labels::share, "#3 12.5%"}, Case{Look::relief, Labels::off, ""}}) {
        SpecimenScanSettings settings;
        settings.look = c.look;
        settings.labels = c.labels;
        EXPECT_EQ(SpecimenHUD::tagText(s, settings), QString::fromLatin1(c.text))
            << static_cast<int>(c.look) << " " << static_cast<int>(c.labels);
    }
}

TEST_F(SpecimenOverlayTest, HudOffLeavesThePicture) {
    SpecimenReadout r = readout(Look::rings, Palette::automatic);
    r.subjects = {subject(1, Rect(0.2, 0.2, 0.4, 0.5))};
    r.moving = {BlobTracker::Blob{4, Rect(0.7, 0.1, 0.1, 0.1), 0}};
    r.settings.hud = false;
    const PixelBufferRef b = drawn(r);
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixelAt(*b, x, y)[0], kGrey) << x << "," << y;
    }
}

// A hull 4 pixels wide down the left edge of the box at x = 128.
TEST_F(SpecimenOverlayTest, MissedSubjectsFadeAndLinesTakeThePapersColour) {
    struct Case {
        Palette palette;
        int missed;
        bool ghosts;
        double alpha;
    };
    for (const Case& c : {Case{Palette::paper, 0, true, 1}, Case{Palette::paper, 3, true, 0.4},
                          Case{Palette::paper, 5, true, 0.15}, Case{Palette::paper, 9, true, 0.15},
                          Case{Palette::paper, 3, false, 0}, Case{Palette::night, 0, true, 1},
                          Case{Palette::night, 3, true, 0.4}}) {
        SpecimenReadout r = readout(Look::stipple, c.palette);
        r.settings.ghosts = c.ghosts;
        r.settings.labels = Labels::off;
        r.settings.lineWidth = 12;
        r.subjects = {subject(1, Rect(0.2, 0.25, 0.4, 0.5), c.missed)};
        const PixelBufferRef b = drawn(r);
        // Light paper: the ink at 0.7; dark paper: white at 0.9.
        const bool light = c.palette == Palette::paper;
        const double line = light ? r.ink[0] * 255 : 255;
        const double a = c.alpha * (light ? 0.7 : 0.9);
        const double want = kGrey * (1 - a) + line * a;
        EXPECT_NEAR(pixelAt(*b, 128, 180)[0], want, 3)
            << static_cast<int>(c.palette) << " missed " << c.missed << " ghosts " << c.ghosts;
        EXPECT_EQ(pixelAt(*b, 140, 180)[0], kGrey);  // inside the hull
    }
}

TEST_F(SpecimenOverlayTest, OnlyTheThreeLargestMovingThingsAreBoxed) {
    SpecimenReadout r = readout(Look::stipple, Palette::night);
    r.settings.lineWidth = 8;  // 2 pixels
    // Areas in the ratio 2 : 5 : 1 : 4 : 3, side by side across the picture.
    const double sides[] = {0.02, 0.05, 0.01, 0.04, 0.03};
    for (int i = 0; i < 5; ++i) r.moving.push_back({i + 1, Rect(0.05 + 0.18 * i, 0.4, 0.1, sides[i] * 2), 0});
    r.moving.push_back({9, Rect(0.5, 0.8, 0.2, 0.15), 2});  // missed: never drawn
    const PixelBufferRef b = drawn(r);
    for (int i = 0; i < 5; ++i) {
        const int x = static_cast<int>(std::floor((0.05 + 0.18 * i) * 640));
        // Lower down the left edge, under the tag.
        const int y = static_cast<int>(std::floor((0.4 + sides[i] * 1.5) * 360));
        const bool boxed = sides[i] >= 0.03;
        EXPECT_EQ(pixelAt(*b, x, y)[0] != kGrey, boxed) << i;
    }
    EXPECT_EQ(pixelAt(*b, 320, 315)[0], kGrey);
}

TEST_F(SpecimenOverlayTest, TagsSitAboveTheirSubjectOrInsideTheTopEdge) {
    SpecimenReadout r = readout(Look::stipple, Palette::paper);
    r.settings.outline = Outline::brackets;  // the tag anchors at the box corner
    r.subjects = {subject(1, Rect(0.1, 0.002, 0.2, 0.3)), subject(2, Rect(0.6, 0.5, 0.2, 0.3))};
    const PixelBufferRef b = drawn(r);
    // Light paper under the stipple look: a near black tag.
    const auto fill = [&](int x, int y) { return pixelAt(*b, x, y)[0] < 20; };
    // At the top the tag is held inside the picture, from its top row down.
    EXPECT_TRUE(fill(64, 0));
    EXPECT_TRUE(fill(64, 1));
    // Lower down it ends about 6u above the box, and starts a line and more above that.
    EXPECT_TRUE(fill(384, 180 - 4));
    EXPECT_FALSE(fill(384, 180 + 4));
    EXPECT_TRUE(fill(384, 180 - 8));
    EXPECT_FALSE(fill(383, 170));  // it starts at the box's left edge
}

}  // namespace
}  // namespace orvane
