/*
 * Checks which pairs of points get linked under each topology. BlobGraph::links picks the
 * algorithm, and the tests also call nearest, delaunay and tree directly. A link holds two indices
 * into the point list, and the order of links is part of the result, so the comparisons are exact.
 */
#include "core/window/blob_graph.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using T = BlobGraph::Topology;
using Links = std::vector<BlobGraph::Link>;

TEST(BlobGraph, FewPointsForEveryTopology) {
    for (auto t : BlobGraph::allTopologies) {
        SCOPED_TRACE(std::string(toString(t)));
        EXPECT_TRUE(BlobGraph::links({}, t).empty());
        EXPECT_TRUE(BlobGraph::links({{0.5, 0.5}}, t).empty());
        // Two points give the same single link under every topology, even web, where they form no
        // triangle.
        EXPECT_EQ(BlobGraph::links({{0.1, 0.1}, {0.9, 0.9}}, t), (Links{{0, 1}}));
        EXPECT_EQ(parseChoice<BlobGraph::Topology>(toString(t)), t);
    }
    EXPECT_EQ(parseChoice<BlobGraph::Topology>("mesh"), std::nullopt);
}

TEST(BlobGraph, Examples) {
    const std::vector<Point> line{{0, 0}, {1, 0}, {3, 0}};
    const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Point> four{{0, 0}, {2, 0}, {5, 0}, {9, 0}};
    struct Case {
        const char* what;
        std::vector<Point> points;
        T topology;
        Links expected;
    } cases[] = {
        {"nearest on a line", line, T::nearest, {{0, 1}, {0, 2}, {1, 2}}},
        {"web of collinear points", line, T::web, {}},
        {"web of a square's corners", square, T::web, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        {"tree writes the parent first", {{0, 0}, {2, 0}, {1, 0}}, T::tree, {{0, 2}, {2, 1}}},
        {"chain", four, T::chain, {{0, 1}, {1, 2}, {2, 3}}},
        {"star", four, T::star, {{0, 1}, {0, 2}, {0, 3}}},
        {"nearest keeps first appearance", four, T::nearest, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {1, 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(BlobGraph::links(c.points, c.topology), c.expected) << c.what;
}

TEST(BlobGraph, NearestTiesKeepTheLowerIndex) {
    // Points 1 and 2 are equally far from 0.
    const std::vector<Point> p{{0, 0}, {1, 0}, {-1, 0}, {5, 0}};
    // Point 0 picks 1 over the equally distant 2, point 1 picks 0 and adds nothing new, point 2
    // adds {0, 2}, and point 3 adds {1, 3}.
    EXPECT_EQ(BlobGraph::nearest(p, 1), (Links{{0, 1}, {0, 2}, {1, 3}}));
    EXPECT_TRUE(BlobGraph::nearest(p, 0).empty());
    EXPECT_TRUE(BlobGraph::nearest(p, -3).empty());
    // k beyond the count takes every other point.
    EXPECT_EQ(BlobGraph::nearest(p, 10).size(), 6u);
}

TEST(BlobGraph, WebLinksOnlyTheFirstTwenty) {
    std::vector<Point> points;
    for (int i = 0; i < 25; ++i)
        points.push_back({0.5 + 0.4 * std::cos(i * 2.4), 0.5 + 0.4 * std::sin(i * 2.4) * (0.3 + 0.02 * i)});
    const auto links = BlobGraph::links(points, T::web);
    ASSERT_FALSE(links.empty());
    for (const auto& [a, b] : links) {
        EXPECT_LT(a, 20);
        EXPECT_LT(b, 20);
        EXPECT_LT(a, b);
    }
    // Points 20 to 24 must not influence the result at all, so leaving them out beforehand gives
    // the same links.
    EXPECT_EQ(links, BlobGraph::delaunay({points.begin(), points.begin() + 20}));
    // A planar triangulation of 20 points has at most 3n - 6 edges.
    EXPECT_LE(links.size(), 54u);
}

TEST(BlobGraph, TreeSpansEveryPoint) {
    const std::vector<Point> p{{0.5, 0.5}, {0.9, 0.1}, {0.1, 0.1}, {0.45, 0.55}, {0.8, 0.2}};
    const auto links = BlobGraph::tree(p);
    ASSERT_EQ(links.size(), 4u);
    // Growth starts at point 0, whose closest point is 3.
    EXPECT_EQ(links[0], (BlobGraph::Link{0, 3}));
    std::vector<bool> reached(p.size(), false);
    reached[0] = true;
    for (const auto& [parent, child] : links) {
        // The links are in growth order: a parent is reached before its child, and no child is
        // reached twice. With four links for five points this rules out cycles and proves that all
        // are connected.
        EXPECT_TRUE(reached[parent]);
        EXPECT_FALSE(reached[child]);
        reached[child] = true;
    }
}
