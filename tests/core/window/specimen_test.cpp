/*
 * Checks how byte masks become shapes and how shapes become tracked subjects. `Mask` builds a
 * small row-major image and hands it to `Specimen::shapes` with a threshold of 128. The hull tests
 * call `convexHull` directly. The tracker tests skip masks and feed `shapeAt` results straight to
 * `Tracker::update`, where the order of calls matters, because ids, misses and trails carry over
 * from one update to the next.
 */
#include "core/window/specimen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvane;
using namespace orvane::Specimen;

namespace {

// Pixel (x, y) is at `bytes[y * width + x]`, so `bytes` has to hold `width * height` entries.
struct Mask {
    int width, height;
    std::vector<std::uint8_t> bytes;
    Mask(int w, int h, std::uint8_t v = 0) : width(w), height(h), bytes(static_cast<std::size_t>(w * h), v) {}
    // There is no bounds check, so the block must lie inside the mask. Returning the mask lets a
    // test chain several blocks onto a temporary and extract shapes in one expression.
    Mask& set(int x0, int y0, int w, int h, std::uint8_t v = 255) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) bytes[y * width + x] = v;
        return *this;
    }
    // With the default minimum of 0 no shape is dropped for its size, so tests that count shapes
    // see even single cells.
    std::vector<Shape> shapes(double minimumArea = 0, int gridWidth = 192) const {
        return Specimen::shapes(bytes, width, height, 128, minimumArea, gridWidth);
    }
};

// The box is 0.2 on a side around the centroid, whatever `area` says, and the hull stays empty.
// Centroid, box and area can therefore be checked independently.
Shape shapeAt(double x, double y, double area = 0.05) {
    return Shape(area, Rect(x - 0.1, y - 0.1, 0.2, 0.2), Point{x, y}, {});
}

}  // namespace

TEST(SpecimenShapes, EmptyAndFullMasks) {
    // The threshold is inclusive: 127 everywhere gives nothing, while 128 everywhere gives one
    // shape covering the unit square.
    EXPECT_TRUE(Mask(50, 40, 127).shapes().empty());
    const auto full = Mask(50, 40, 128).shapes();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].area, 1.0);
    EXPECT_EQ(full[0].bounds, Rect(0, 0, 1, 1));
    EXPECT_EQ(full[0].centroid, (Point{0.5, 0.5}));
    EXPECT_EQ(full[0].hull, (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));

    // Unusable input gives an empty result: a width of zero, a buffer shorter than the stated size
    // (10 × 11 needs 110 bytes and there are 100), and a grid of zero columns.
    const Mask m(10, 10, 255);
    EXPECT_TRUE(Specimen::shapes(m.bytes, 0, 10, 128, 0, 192).empty());
    EXPECT_TRUE(Specimen::shapes(m.bytes, 10, 11, 128, 0, 192).empty());
    EXPECT_TRUE(Specimen::shapes(m.bytes, 10, 10, 128, 0, 0).empty());
}

TEST(SpecimenShapes, SamplesOneByteAtEachCellCentre) {
    // Width 400 and 192 columns: step 3, 134 columns sampling 1, 4, … 397 and clamped 399.
    Mask m(400, 6);
    m.set(399, 0, 1, 6);
    auto shapes = m.shapes();
    ASSERT_EQ(shapes.size(), 1u);
    // Bounds are counted in grid cells, not mask pixels. The hit is in cell 133 of 134, so the
    // left edge is 133/134 rather than 399/400. Six rows at step 3 make two grid rows, hence an
    // area of 2 cells out of 268.
    EXPECT_DOUBLE_EQ(shapes[0].bounds.minX(), 133.0 / 134);
    EXPECT_DOUBLE_EQ(shapes[0].area, 2.0 / (134 * 2));
    // Column 398 is never sampled.
    EXPECT_TRUE(Mask(400, 6).set(398, 0, 1, 6).shapes().empty());
    // Column 397 is 1 + 3 × 132, the last regular sample, so it is seen while its neighbour 398 is
    // not.
    EXPECT_EQ(Mask(400, 6).set(397, 0, 1, 6).shapes().size(), 1u);

    // Width 100: the grid is the mask itself.
    shapes = Mask(100, 50).set(10, 20, 3, 2).shapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].bounds, Rect(0.1, 0.4, 0.03, 0.04));
    // The centroid averages cell centres: columns 10 to 12 have centres 10.5, 11.5 and 12.5, and
    // rows 20 and 21 have 20.5 and 21.5, which average to 21.
    EXPECT_DOUBLE_EQ(shapes[0].centroid.x, 11.5 / 100);
    EXPECT_DOUBLE_EQ(shapes[0].centroid.y, 21.0 / 50);
}

TEST(SpecimenShapes, CornerNeighboursOrderAndMinimumArea) {
    // Two cells touching at a corner are one shape.
    Mask m(10, 10);
    m.set(2, 2, 1, 1).set(3, 3, 1, 1);
    auto shapes = m.shapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(shapes[0].area, 0.02);
    // Its hull: the outlines of rows 2 and 3, clockwise on the mask from the top-left.
    EXPECT_EQ(shapes[0].hull,
              (std::vector<Point>{{0.2, 0.2}, {0.3, 0.2}, {0.4, 0.3}, {0.4, 0.4}, {0.3, 0.4}, {0.2, 0.3}}));

    // Equal areas keep scan order; larger comes first.
    Mask order(20, 20);
    // On a 20-wide mask the left edges are 0.75, 0.05 and 0.4. The nine-cell block comes first,
    // then the two four-cell blocks in the order a row-by-row scan meets them, so row 1 precedes
    // row 5.
    order.set(15, 1, 2, 2).set(1, 5, 2, 2).set(8, 12, 3, 3);
    shapes = order.shapes();
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_DOUBLE_EQ(shapes[0].bounds.minX(), 0.4);
    EXPECT_DOUBLE_EQ(shapes[1].bounds.minX(), 0.75);
    EXPECT_DOUBLE_EQ(shapes[2].bounds.minX(), 0.05);

    // 4 of 100 cells: kept at a minimum of 0.04, gone at 0.05.
    EXPECT_EQ(Mask(10, 10).set(0, 0, 2, 2).shapes(0.04).size(), 1u);
    EXPECT_TRUE(Mask(10, 10).set(0, 0, 2, 2).shapes(0.05).empty());
}

TEST(SpecimenHull, MonotoneChain) {
    // Repeated points collapse into one, and the result starts at the leftmost point whatever the
    // input order.
    const std::vector<Point> two = {{1, 1}, {0, 0}, {1, 1}};
    EXPECT_EQ(convexHull(two), (std::vector<Point>{{0, 0}, {1, 1}}));
    // The middle point of a straight run is dropped, so a line is left with just its two ends.
    const std::vector<Point> line = {{0, 0}, {2, 2}, {1, 1}};
    EXPECT_EQ(convexHull(line), (std::vector<Point>{{0, 0}, {2, 2}}));
    // Three of the seven points must vanish: the inner one, the one on the middle of an edge, and
    // the one with a NaN coordinate, which has no place in a sorted order.
    const std::vector<Point> square = {{1, 1}, {0, 1}, {0.5, 0.5}, {1, 0}, {0, 0}, {0.5, 0}, {NAN, 0}};
    EXPECT_EQ(convexHull(square), (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_TRUE(convexHull({}).empty());
}

TEST(SpecimenTracker, MissesCountOnlyOnObservationsAndIdsNeverRepeat) {
    Specimen::Tracker tracker;
    const Shape first[] = {shapeAt(0.2, 0.2)};
    tracker.update(first);
    ASSERT_EQ(tracker.subjects().size(), 1u);
    EXPECT_EQ(tracker.subjects()[0].trail.size(), 1u);

    // About 0.85 away from the first subject, too far to match, so this shape starts subject 2
    // while subject 1 begins to miss.
    const Shape far[] = {shapeAt(0.8, 0.8)};
    for (int i = 0; i < 6; ++i) {
        tracker.update(far);
        tracker.update();  // frames without a new mask do not count
    }
    ASSERT_EQ(tracker.subjects().size(), 2u);
    EXPECT_EQ(tracker.subjects()[0].missed, 6);
    // Six misses are tolerated and the seventh removes the subject, leaving only id 2.
    const auto& after = tracker.update(far);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, 2);

    tracker.reset();
    EXPECT_TRUE(tracker.subjects().empty());
    // `reset` drops the subjects but not the id counter, so the next id is 3 and not 1.
    EXPECT_EQ(tracker.update(first)[0].id, 3);
}

TEST(SpecimenTracker, SmoothsTowardsShapeAndBoundsTrail) {
    Specimen::Tracker tracker({.trailLength = 3});
    const Shape a[] = {shapeAt(0.2, 0.2, 0.1)};
    tracker.update(a);
    const Shape b[] = {shapeAt(0.3, 0.2, 0.2)};
    const auto& subjects = tracker.update(b);
    ASSERT_EQ(subjects.size(), 1u);
    // Each update moves the stored values 0.35 of the way to the new shape: x goes from 0.2 to
    // 0.235, the area from 0.1 to 0.135 and the left edge from 0.1 to 0.135.
    EXPECT_NEAR(subjects[0].centroid.x, 0.2 + 0.35 * 0.1, 1e-12);
    EXPECT_NEAR(subjects[0].area, 0.1 + 0.35 * 0.1, 1e-12);
    EXPECT_NEAR(subjects[0].bounds.minX(), 0.1 + 0.35 * 0.1, 1e-12);
    // The matched shape is kept unsmoothed beside the smoothed values.
    EXPECT_EQ(subjects[0].shape, b[0]);
    // Updates without shapes still extend the trail, which then stops at the configured three
    // points, the newest being the current centroid.
    for (int i = 0; i < 5; ++i) tracker.update();
    EXPECT_EQ(tracker.subjects()[0].trail.size(), 3u);
    EXPECT_EQ(tracker.subjects()[0].trail.back(), tracker.subjects()[0].centroid);
}

TEST(SpecimenTracker, NearestPairsFirstAndSubjectLimit) {
    Specimen::Tracker tracker;
    const Shape two[] = {shapeAt(0.2, 0.5), shapeAt(0.5, 0.5)};
    tracker.update(two);
    // 0.35 is within 0.25 of subject 2 only; 0.3 is near both and goes to the nearer, 1.
    const Shape next[] = {shapeAt(0.3, 0.5), shapeAt(0.42, 0.5)};
    // The distances are 0.08 from 0.42 to subject 2, 0.1 from 0.3 to subject 1, 0.2 from 0.3 to
    // subject 2 and 0.22 from 0.42 to subject 1. Taking the shortest first settles both pairs
    // without a conflict.
    const auto& subjects = tracker.update(next);
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].shape.centroid.x, 0.3);
    EXPECT_EQ(subjects[1].shape.centroid.x, 0.42);

    Specimen::Tracker crowded;
    std::vector<Shape> nine;
    // A spacing of 0.3 keeps the ninth shape, at 2.4, from matching subject 8 at 2.1 in the later
    // updates.
    for (int i = 0; i < 9; ++i) nine.push_back(shapeAt(i * 0.3, 0));
    const auto& started = crowded.update(nine);
    ASSERT_EQ(started.size(), 8u);
    EXPECT_EQ(started.back().id, 8);
    // The ninth shape starts a subject only once one is gone.
    const std::vector<Shape> onlyLast = {nine[8]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(crowded.update(onlyLast).size(), 8u);
    // The seventh miss clears all eight subjects, and the same call already starts the new one.
    // Its id is 9, so the shapes turned away earlier used up no ids.
    const auto& renewed = crowded.update(onlyLast);
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(renewed[0].id, 9);
}
