#include "core/window/motion_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/window/interest_points.h"
#include "core/window/region_finder.h"

using namespace orvane;

namespace {

constexpr int W = 160;
constexpr int H = 90;

struct Grid {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(W * H, 100);
    // Sets the cells x0 ≤ x < x0 + w, y0 ≤ y < y0 + h.
    Grid& fill(int x0, int y0, int w, int h, std::uint8_t value) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) cells[y * W + x] = value;
        return *this;
    }
};

void expectRect(const Rect& r, int x, int y, int w, int h) {
    EXPECT_DOUBLE_EQ(r.origin.x, x / double(W));
    EXPECT_DOUBLE_EQ(r.origin.y, y / double(H));
    EXPECT_DOUBLE_EQ(r.size.width, w / double(W));
    EXPECT_DOUBLE_EQ(r.size.height, h / double(H));
}

// Primes a detector with a plain grid and returns the boxes of `next` against it.
std::vector<Rect> detectAgainstPlain(const Grid& next, MotionDetector::Settings settings = {}) {
    MotionDetector detector(W, H, settings);
    detector.detect(Grid().cells);
    return detector.detect(next.cells);
}

}  // namespace

TEST(MotionDetector, NothingFromFirstIdenticalOrUniformlyShiftedGrids) {
    MotionDetector detector(W, H);
    const Grid plain;
    EXPECT_TRUE(detector.detect(plain.cells).empty());
    EXPECT_TRUE(detector.detect(plain.cells).empty());
    // A global brightening of 30 is the median difference and cancels out.
    Grid brighter;
    brighter.fill(0, 0, W, H, 130);
    EXPECT_TRUE(detector.detect(brighter.cells).empty());
    // After reset the next grid is only stored, however different.
    detector.reset();
    EXPECT_TRUE(detector.detect(Grid().fill(10, 10, 8, 8, 250).cells).empty());
    EXPECT_TRUE(detector.detect(Grid().fill(10, 10, 8, 8, 250).cells).empty());
}

TEST(MotionDetector, ChangedSquareGrowsByDilationAndNeedsMinimumPixels) {
    auto boxes = detectAgainstPlain(Grid().fill(20, 30, 4, 4, 200));
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 19, 29, 6, 6);
    // Growth is clipped to the grid.
    boxes = detectAgainstPlain(Grid().fill(0, 0, 4, 4, 200));
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 0, 0, 5, 5);
    // A difference of exactly the threshold is no change; 9 cells are below the minimum of 12.
    EXPECT_TRUE(detectAgainstPlain(Grid().fill(20, 30, 4, 4, 124)).empty());
    EXPECT_TRUE(detectAgainstPlain(Grid().fill(20, 30, 3, 3, 200)).empty());
    // Darkening counts as much as brightening.
    EXPECT_EQ(detectAgainstPlain(Grid().fill(20, 30, 4, 4, 0)).size(), 1u);
}

TEST(MotionDetector, DilationJoinsNearbyBlocks) {
    struct Case {
        int gap;
        int dilation;
        std::size_t boxes;
    };
    const Case cases[] = {{2, 1, 1}, {2, 0, 2}, {3, 1, 2}, {4, 2, 1}, {5, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " dilation " << c.dilation);
        Grid g;
        g.fill(40, 40, 4, 4, 200).fill(44 + c.gap, 40, 4, 4, 200);
        const auto boxes = detectAgainstPlain(g, {.dilation = c.dilation});
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes == 1)
            expectRect(boxes[0], 40 - c.dilation, 40 - c.dilation, 8 + c.gap + 2 * c.dilation,
                       4 + 2 * c.dilation);
    }
    // A huge stored dilation joins everything without running away.
    Grid far;
    far.fill(1, 1, 4, 4, 200).fill(150, 80, 4, 4, 200);
    const auto boxes = detectAgainstPlain(far, {.dilation = 2'000'000'000});
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 0, 0, W, H);
}

TEST(MotionDetector, GlobalChangeGivesNothingButIsStored) {
    MotionDetector detector(W, H);
    detector.detect(Grid().cells);
    // 31 % brighter by 100, 30 % darker by 100: median 0, 61 % changed.
    Grid mixed;
    const int brightRows = 28, darkRows = 27;  // 31.1 % and 30 %
    mixed.fill(0, 0, W, brightRows, 200).fill(0, brightRows, W, darkRows, 0);
    EXPECT_TRUE(detector.detect(mixed.cells).empty());
    // Stored: the same grid again shows no change, a small change on it shows one box.
    EXPECT_TRUE(detector.detect(mixed.cells).empty());
    Grid moved = mixed;
    moved.fill(100, 70, 4, 4, 250);
    EXPECT_EQ(detector.detect(moved.cells).size(), 1u);

    // 61 % brighter by 100: the median is 100, so the unchanged rest counts as changed.
    MotionDetector second(W, H);
    second.detect(Grid().cells);
    const int rows = 55;  // 61.1 % of 90 rows
    const auto boxes = second.detect(Grid().fill(0, 0, W, rows, 200).cells);
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 0, rows - 1, W, H - rows + 1);
}

TEST(MotionDetector, LargeRegionsAreNarrowedToTheirStrongestMotion) {
    // 60 × 10 cells changed by 40 with a 5 × 5 core changed by 150.
    Grid g;
    g.fill(50, 40, 60, 10, 140).fill(70, 42, 5, 5, 250);
    auto boxes = detectAgainstPlain(g);
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 49, 39, 62, 12);

    // Limit 40 cells: searched again at 36 (whole, 60 wide without growth), then at 54 the core
    // alone fits. Further levels are not needed.
    boxes = detectAgainstPlain(g, {.maximumSize = 0.25});
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 70, 42, 5, 5);

    // No core: 36 finds the region again, 54 finds nothing, so the box of level 36 stays.
    boxes = detectAgainstPlain(Grid().fill(50, 40, 60, 10, 140), {.maximumSize = 0.25});
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 50, 40, 60, 10);

    // Nested bands changed by exactly 36, 54, 81 and 121 drop out level by level; the core
    // (150, 50 wide) still does not fit, but nothing passes 181, so it stays.
    Grid bands;
    bands.fill(50, 40, 60, 10, 136).fill(51, 40, 58, 10, 154).fill(52, 40, 56, 10, 181);
    bands.fill(53, 40, 54, 10, 221).fill(55, 40, 50, 10, 250);
    boxes = detectAgainstPlain(bands, {.maximumSize = 0.25});
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 55, 40, 50, 10);

    // A threshold of 170 cannot be raised (170 + 85 > 254): the region stays whole.
    Grid strong;
    strong.cells.assign(W * H, 0);
    MotionDetector detector(W, H, {.threshold = 170, .maximumSize = 0.25});
    detector.detect(strong.cells);
    for (int y = 40; y < 50; ++y)
        for (int x = 50; x < 110; ++x) strong.cells[y * W + x] = x < 80 ? 200 : 255;
    boxes = detector.detect(strong.cells);
    ASSERT_EQ(boxes.size(), 1u);
    expectRect(boxes[0], 49, 39, 62, 12);
}

TEST(MotionDetector, NarrowedPiecesReplaceTheirRegionInOrder) {
    // Region A (split into two cores), then region B further down.
    Grid g;
    g.fill(10, 10, 60, 6, 140).fill(12, 11, 4, 4, 250).fill(60, 11, 4, 4, 250).fill(20, 60, 4, 4, 200);
    const auto boxes = detectAgainstPlain(g, {.maximumSize = 0.25});
    ASSERT_EQ(boxes.size(), 3u);
    expectRect(boxes[0], 12, 11, 4, 4);
    expectRect(boxes[1], 60, 11, 4, 4);
    expectRect(boxes[2], 19, 59, 6, 6);
}

TEST(MotionDetector, RegionsComeOutInScanOrder) {
    Grid g;
    g.fill(100, 20, 4, 4, 200).fill(10, 50, 4, 4, 200).fill(50, 20, 4, 4, 200);
    const auto boxes = detectAgainstPlain(g);
    ASSERT_EQ(boxes.size(), 3u);
    expectRect(boxes[0], 49, 19, 6, 6);
    expectRect(boxes[1], 99, 19, 6, 6);
    expectRect(boxes[2], 9, 49, 6, 6);
}

TEST(MotionDetector, WrongSizedGridFindsNothingAndIsNotKept) {
    MotionDetector detector(W, H);
    detector.detect(Grid().cells);
    EXPECT_TRUE(detector.detect(std::vector<std::uint8_t>(10, 0)).empty());
    // The previous grid was forgotten: this one is only stored.
    EXPECT_TRUE(detector.detect(Grid().fill(20, 30, 4, 4, 200).cells).empty());

    MotionDetector empty(0, -5);
    EXPECT_TRUE(empty.detect({}).empty());
    EXPECT_TRUE(empty.detect({}).empty());
}

TEST(RegionFinder, CountsPixelsBeforeGrowthAndStaysInsideTheBox) {
    constexpr int w = 12, h = 8;
    std::vector<std::uint8_t> values(w * h, 0);
    // Two diagonal cells touch at a corner: one region of 2 pixels.
    values[2 * w + 2] = 50;
    values[3 * w + 3] = 50;
    // A cell outside the searched box is never set.
    values[0 * w + 11] = 50;
    RegionFinder finder(w, h);
    const RegionFinder::Box box{1, 1, 10, 6};
    auto regions = finder.regions(box, values, 10, 0, 2);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (RegionFinder::Box{2, 2, 3, 3}));
    EXPECT_TRUE(finder.regions(box, values, 10, 0, 3).empty());
    // Growth of 3 is clipped at the box's left and top edges.
    regions = finder.regions(box, values, 10, 3, 2);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (RegionFinder::Box{1, 1, 6, 6}));
    EXPECT_TRUE(finder.regions(box, values, 60, 0, 0).empty());
    EXPECT_TRUE(finder.regions(box, std::vector<std::uint8_t>(5, 50), 10, 0, 0).empty());
}

TEST(InterestPoints, FindsIsolatedStrongCellsStrongestFirstWithSpacing) {
    std::vector<std::uint8_t> flat(W * H, 80);
    EXPECT_TRUE(InterestPoints::find(flat, W, H, 60, 0.035).empty());

    std::vector<std::uint8_t> g(W * H, 0);
    g[10 * W + 10] = 200;  // score 192
    g[12 * W + 13] = 200;  // 5 cells from the first: too close
    g[40 * W + 2] = 100;   // score 96, at column 2
    g[60 * W + 80] = 250;  // strongest, later in the scan
    EXPECT_TRUE(InterestPoints::find(g, W, H, 0, 0.035).empty());
    EXPECT_TRUE(InterestPoints::find(g, 4, W * H / 4, 60, 0.035).empty());
    EXPECT_TRUE(InterestPoints::find(g, W, H - 1, 60, 0.035).empty());

    const auto points = InterestPoints::find(g, W, H, 60, 0.035);
    ASSERT_EQ(points.size(), 3u);
    const double side = 0.035, tall = 0.035 * W / H;
    const auto expectBox = [&](const Rect& r, int x, int y) {
        EXPECT_NEAR(r.midX(), (x + 0.5) / W, 1e-12);
        EXPECT_NEAR(r.midY(), (y + 0.5) / H, 1e-12);
        EXPECT_NEAR(r.width(), side, 1e-12);
        EXPECT_NEAR(r.height(), tall, 1e-12);
    };
    expectBox(points[0], 80, 60);
    expectBox(points[1], 10, 10);
    expectBox(points[2], 2, 40);
    EXPECT_LT(points[2].minX(), 0);

    // Six cells apart is far enough; the count caps the result.
    g[12 * W + 13] = 0;
    g[12 * W + 14] = 200;
    EXPECT_EQ(InterestPoints::find(g, W, H, 60, 0.035).size(), 4u);
    EXPECT_EQ(InterestPoints::find(g, W, H, 2, 0.035).size(), 2u);
    // Below a score of 13 nothing is a candidate: 12 + 0 div 25.
    std::vector<std::uint8_t> faint(W * H, 0);
    faint[20 * W + 20] = 13;
    faint[40 * W + 40] = 12;
    EXPECT_EQ(InterestPoints::find(faint, W, H, 60, 0.035).size(), 1u);
}

// The growth has a fast path for small radii and a sweep for large ones; both must equal a
// plain square stamp followed by an eight-neighbour flood.
TEST(RegionFinder, GrowthMatchesSquareStampForEveryRadius) {
    constexpr int w = 40, h = 30;
    const RegionFinder::Box box{3, 2, 36, 27};
    std::vector<std::uint8_t> values(w * h, 0);
    std::uint64_t state = 12345;
    for (auto& v : values) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = (state >> 59) == 0 ? 200 : 0;  // about 3 % set
    }
    RegionFinder finder(w, h);
    for (int r : {0, 1, 2, 3, 7, 8, 9, 20}) {
        SCOPED_TRACE(r);
        std::vector<int> grown(w * h, 0);
        for (int y = box.minY; y <= box.maxY; ++y)
            for (int x = box.minX; x <= box.maxX; ++x) {
                if (values[y * w + x] <= 10) continue;
                for (int gy = std::max(box.minY, y - r); gy <= std::min(box.maxY, y + r); ++gy)
                    for (int gx = std::max(box.minX, x - r); gx <= std::min(box.maxX, x + r); ++gx)
                        grown[gy * w + gx] = 1;
            }
        std::vector<RegionFinder::Box> expected;
        std::vector<int> seen(w * h, 0);
        for (int y = box.minY; y <= box.maxY; ++y)
            for (int x = box.minX; x <= box.maxX; ++x) {
                if (!grown[y * w + x] || seen[y * w + x]) continue;
                RegionFinder::Box b{x, y, x, y};
                int pixels = 0;
                std::vector<std::pair<int, int>> todo = {{x, y}};
                seen[y * w + x] = 1;
                while (!todo.empty()) {
                    const auto [cx, cy] = todo.back();
                    todo.pop_back();
                    pixels += values[cy * w + cx] > 10;
                    b = {std::min(b.minX, cx), std::min(b.minY, cy), std::max(b.maxX, cx),
                         std::max(b.maxY, cy)};
                    for (int ny = std::max(box.minY, cy - 1); ny <= std::min(box.maxY, cy + 1); ++ny)
                        for (int nx = std::max(box.minX, cx - 1); nx <= std::min(box.maxX, cx + 1); ++nx)
                            if (grown[ny * w + nx] && !seen[ny * w + nx]) {
                                seen[ny * w + nx] = 1;
                                todo.push_back({nx, ny});
                            }
                }
                if (pixels >= 2) expected.push_back(b);
            }
        EXPECT_EQ(finder.regions(box, values, 10, r, 2), expected);
    }
}
