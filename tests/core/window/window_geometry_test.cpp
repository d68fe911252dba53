/*
 * Checks the rectangle arithmetic that turns detections into window and picture rectangles.
 * Detections are given in picture coordinates and pass through a `CoverMapping` to the screen,
 * where they are padded, widened to a minimum and rounded outwards. `pictureRect` then moves
 * between the content and focus rectangles by a stretch amount and style. The expected numbers are
 * worked out by hand, with a small tolerance where nothing is rounded.
 */
#include "core/window/window_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using Style = WindowGeometry::StretchStyle;

namespace {

void expectGeometryNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

}  // namespace

TEST(WindowGeometry, FaceFrameGrowsAroundTheFaceAndShrinksToTheMaximumHeight) {
    const Rect face(0.4, 0.3, 0.2, 0.2);
    // The frame is 1.3 times the face's width and 1.45 times its height. It reaches 0.07 past the
    // face's minimum y but only 0.02 past its maximum, so its centre is at y 0.375 and not at the
    // face's 0.4.
    expectGeometryNear(WindowGeometry::faceFrame(face, 1), Rect(0.37, 0.23, 0.26, 0.29));

    const Rect capped = WindowGeometry::faceFrame(face, 0.2);
    EXPECT_NEAR(capped.height(), 0.2, 1e-12);
    // Both sides shrink by the same factor, 0.2 / 0.29, which keeps the proportions. The capped
    // frame is centred on the face itself, at (0.5, 0.4), unlike the uncapped one.
    EXPECT_NEAR(capped.width(), 0.26 * 0.2 / 0.29, 1e-12);
    EXPECT_NEAR(capped.midX(), 0.5, 1e-12);
    EXPECT_NEAR(capped.midY(), 0.4, 1e-12);

    // A face without height has nothing to scale.
    const Rect flat = WindowGeometry::faceFrame(Rect(0.4, 0.3, 0.2, 0), 0.1);
    // Scaling to a maximum height divides by the height, so a zero height must not turn the width
    // into infinity or NaN.
    EXPECT_TRUE(std::isfinite(flat.width()));
    EXPECT_EQ(flat.height(), 0);
}

// Rounding outwards can exceed the requested minimum by one. With a minimum height of 100 around y
// 205.2, the span 155.2 to 255.2 becomes 155 to 256, which is 101.
TEST(WindowGeometry, FocusAndContentRects) {
    // One picture pixel per point, so picture rectangles land where the screen says.
    const CoverMapping m(Rect(0, 0, 1440, 900), {1440, 900}, CoverMapping::Fit::fill);
    const Rect detection = m.imageRect(Rect(100.3, 200.2, 10, 10));

    // Eight points are added on each side: 100.3 − 8 = 92.3 and 10 + 16 = 26.
    expectGeometryNear(WindowGeometry::focusRect(detection, m), Rect(92.3, 192.2, 26, 26));
    // Widened about the centre (105.3, 205.2) to 64 × 36, then rounded outwards.
    EXPECT_EQ(WindowGeometry::contentRect(detection, m), Rect(73, 187, 65, 37));

    // Large enough already: only rounded.
    const Rect big = m.imageRect(Rect(100.5, 200.5, 100, 50));
    // Padding gives 92.5 to 208.5 across and 192.5 to 258.5 down. Rounded outwards these are 92 to
    // 209 and 192 to 259, so the size is 117 × 67.
    EXPECT_EQ(WindowGeometry::contentRect(big, m), Rect(92, 192, 117, 67));
    // A custom minimum.
    EXPECT_EQ(WindowGeometry::contentRect(detection, m, Size{20, 100}).height(), 101);
}

TEST(WindowGeometry, PictureRectBetweenContentAndFocus) {
    const Rect content(0, 0, 100, 100), focus(20, 20, 40, 40);
    // Zoom interpolates each edge linearly from content to focus, with the stretch clamped to 0 to
    // 1 and NaN counted as 0. Wide keeps the full height and narrows around the content's centre,
    // not the focus: 100 wide becomes 50 at 0.5 and a third at 1.
    const struct {
        double stretch;
        Style style;
        Rect expected;
    } cases[] = {
        {0, Style::zoom, content},
        {-1, Style::zoom, content},
        {std::nan(""), Style::zoom, content},
        {0.5, Style::zoom, Rect(10, 10, 70, 70)},
        {1, Style::zoom, focus},
        {3, Style::zoom, focus},
        {0, Style::wide, content},
        {-1, Style::wide, content},
        {0.5, Style::wide, Rect(25, 0, 50, 100)},
        {1, Style::wide, Rect(50 - 50.0 / 3, 0, 100.0 / 3, 100)},
    };
    for (const auto& c : cases) {
        expectGeometryNear(WindowGeometry::pictureRect(content, focus, c.stretch, c.style), c.expected);
    }
    // Without a style argument the result is the zoom one.
    expectGeometryNear(WindowGeometry::pictureRect(content, focus, 0.5), Rect(10, 10, 70, 70));
}

TEST(WindowGeometry, StretchStyleStrings) {
    for (Style s : WindowGeometry::allStretchStyles) EXPECT_EQ(parseChoice<Style>(toString(s)), s);
    EXPECT_EQ(toString(Style::wide), "wide");
    // Parsing is case-sensitive, and an unknown word gives no value instead of a default.
    EXPECT_FALSE(parseChoice<Style>("Zoom"));
    EXPECT_FALSE(parseChoice<Style>("brand"));
}
