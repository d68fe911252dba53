/*
 * Checks the geometry that turns a few landmark points or a face box into boxes for ears, limbs,
 * head and face, and the merging of overlapping boxes. The functions are called without an object
 * and keep nothing between calls, so each expectation is worked out by hand from its inputs. Input
 * without enough spread gives an empty optional or an empty list.
 */
#include "core/window/body_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvane;

namespace {

void expectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-12);
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-12);
    EXPECT_NEAR(a.size.width, b.size.width, 1e-12);
    EXPECT_NEAR(a.size.height, b.size.height, 1e-12);
}

}  // namespace

TEST(BodyParts, BoxAroundPoints) {
    // The three points share one y, so their bounds have no height and no box can be made, just as
    // with a single point or none.
    const std::vector<Point> line = {{0.1, 0.5}, {0.2, 0.5}, {0.3, 0.5}};
    const std::vector<Point> one = {{0.1, 0.5}};
    EXPECT_FALSE(BodyParts::box(std::span<const Point>{}, 0.3));
    EXPECT_FALSE(BodyParts::box(one, 0.3));
    EXPECT_FALSE(BodyParts::box(line, 0.3));
    // The bounds are 0.2 × 0.2 from (0.2, 0.4). A margin of 0.25 adds 0.05 on each side, which
    // gives 0.3 × 0.3 from (0.15, 0.35).
    const std::vector<Point> pts = {{0.2, 0.4}, {0.4, 0.5}, {0.3, 0.6}};
    expectNear(*BodyParts::box(pts, 0.25), Rect(0.15, 0.35, 0.3, 0.3));
}

TEST(BodyParts, Ears) {
    const Rect face(0.4, 0.2, 0.2, 0.4);
    const std::vector<Point> one = {{0.4, 0.3}};
    EXPECT_TRUE(BodyParts::ears(one, face).empty());
    // The ears hang on the leftmost and rightmost points; the low middle point must have no
    // influence.
    const std::vector<Point> contour = {{0.41, 0.3}, {0.5, 0.6}, {0.59, 0.3}};
    const auto ears = BodyParts::ears(contour, face);
    ASSERT_EQ(ears.size(), 2u);
    // Left ear pushed left by 0.1 × 0.2, both down by 0.05 × 0.4; size 0.044 × 0.16.
    expectNear(ears[0], Rect(0.39 - 0.022, 0.32 - 0.08, 0.044, 0.16));
    expectNear(ears[1], Rect(0.61 - 0.022, 0.32 - 0.08, 0.044, 0.16));
}

TEST(BodyParts, SegmentBoxAtAndHead) {
    // The ends span 0.2 × 0.4. Half of the 0.1 width is added on each side in x, and half of 0.1 ×
    // 2.0 in y, whichever end comes first.
    expectNear(BodyParts::segment({0.5, 0.6}, {0.3, 0.2}, 0.1, 2.0), Rect(0.25, 0.1, 0.3, 0.6));
    expectNear(BodyParts::box(Point{0.5, 0.5}, 0.2, 1.5), Rect(0.4, 0.35, 0.2, 0.3));
    // The head reaches 0.18 face widths out on each side, half a face height up and 0.12 face
    // heights down: 0.4 - 0.018 = 0.382 and 0.4 - 0.1 = 0.3.
    expectNear(BodyParts::head(Rect(0.4, 0.4, 0.1, 0.2)), Rect(0.382, 0.3, 0.136, 0.324));
}

TEST(BodyParts, FaceFromHead) {
    const std::vector<Point> one = {{0.5, 0.5}};
    const std::vector<Point> same = {{0.5, 0.5}, {0.5, 0.5}};
    EXPECT_FALSE(BodyParts::face(one, 1.0));
    EXPECT_FALSE(BodyParts::face(same, 1.0));
    const std::vector<Point> ears = {{0.4, 0.5}, {0.6, 0.5}};
    EXPECT_FALSE(BodyParts::face(ears, 0.0));
    // Two points on a line: r = 0.1, H = 0.24, W = 0.204; the margin box does not exist.
    expectNear(*BodyParts::face(ears, 1.0), Rect(0.5 - 0.102, 0.5 - 0.108, 0.204, 0.24));
    // With a spread the margin box widens the union: (0.35, 0.35, 0.3, 0.3) ∪ guess.
    const std::vector<Point> spread = {{0.4, 0.4}, {0.6, 0.6}};
    // Here the margin box decides the width, 0.35 to 0.65, since the guess is only about 0.29
    // wide; the guess decides top and bottom.
    const Rect got = *BodyParts::face(spread, 1.0);
    const double r = std::hypot(0.1, 0.1), h = 2.4 * r, w = 0.85 * h;
    const Rect guess(0.5 - w / 2, 0.5 - 0.45 * h, w, h);
    expectNear(got, guess.united(Rect(0.35, 0.35, 0.3, 0.3)));
}

TEST(BodyParts, MergedUnitesUntilNoneIntersect) {
    // a and c are apart and b bridges them. Once a has taken in b it reaches x = 2.5 and meets c,
    // so merging has to go on after the first union.
    const Rect a(0, 0, 1, 1), c(2, 0, 1, 1), b(0.5, 0.5, 2, 0.2);
    const std::vector<Rect> rects = {a, c, b};
    const auto out = BodyParts::merged(rects);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Rect(0, 0, 3, 1));

    // Touching edges do not intersect; order of the untouched ones is kept.
    const std::vector<Rect> apart = {a, Rect(1, 0, 1, 1), Rect(5, 5, 1, 1)};
    EXPECT_EQ(BodyParts::merged(apart), apart);
    EXPECT_TRUE(BodyParts::merged({}).empty());
}
