/*
 * Turns point positions into index pairs according to a chosen linking rule. The entry point
 * handles small inputs and picks the rule, handing the geometric ones to nearest, tree or
 * delaunay, while chain and star need only the indices. Nothing is kept between calls, but the
 * order of the points matters, since ties, the tree's root and the star's centre follow from it.
 */
#include "core/window/blob_graph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace orvane {

namespace {

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

std::vector<BlobGraph::Link> BlobGraph::links(const std::vector<Point>& points, Topology topology) {
    const int n = static_cast<int>(points.size());
    if (n < 2) return {};
    std::vector<Link> out;
    switch (topology) {
        case Topology::nearest:
            return nearest(points, 2);
        case Topology::chain:
            for (int i = 0; i + 1 < n; ++i) out.emplace_back(i, i + 1);
            return out;
        case Topology::tree:
            return tree(points);
        case Topology::web:
            // delaunay gives nothing for fewer than three points, so a pair gets its single link
            // from tree.
            if (n == 2) return tree(points);
            // Copying a prefix keeps the returned indices valid for the full list; points from
            // index 20 on get no links.
            if (n > webLimit) return delaunay(std::vector<Point>(points.begin(), points.begin() + webLimit));
            return delaunay(points);
        case Topology::star:
            for (int i = 1; i < n; ++i) out.emplace_back(0, i);
            return out;
    }
    return out;
}

std::vector<BlobGraph::Link> BlobGraph::nearest(const std::vector<Point>& points, int k) {
    const int n = static_cast<int>(points.size());
    std::vector<Link> out;
    std::set<Link> made;
    const int take = std::max(0, std::min(k, n - 1));
    std::vector<int> others;
    for (int a = 0; a < n; ++a) {
        others.clear();
        for (int e = 0; e < n; ++e)
            if (e != a) others.push_back(e);
        // Stable sorting lets the lower index win when two points are equally far.
        std::stable_sort(others.begin(), others.end(), [&](int l, int r) {
            return distance(points[a], points[l]) < distance(points[a], points[r]);
        });
        for (int i = 0; i < take; ++i) {
            // Ordering the pair makes both directions the same key, so a mutual choice is linked
            // once.
            const Link link{std::min(a, others[i]), std::max(a, others[i])};
            if (made.insert(link).second) out.push_back(link);
        }
    }
    return out;
}

std::vector<BlobGraph::Link> BlobGraph::tree(const std::vector<Point>& points) {
    const int n = static_cast<int>(points.size());
    std::vector<Link> out;
    if (n == 0) return out;
    std::vector<double> dist(n, std::numeric_limits<double>::infinity());
    std::vector<int> parent(n, -1);
    std::vector<bool> inTree(n, false);
    dist[0] = 0;
    for (int round = 0; round < n; ++round) {
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (!inTree[i] && (best < 0 || dist[i] < dist[best])) best = i;
        inTree[best] = true;
        // Point 0 has no parent and adds no link. With x positions 0, 5 and 1, point 2 joins first
        // as (0, 2), then shortens point 1's distance from 5 to 4 and gives (2, 1).
        if (parent[best] >= 0) out.emplace_back(parent[best], best);
        for (int i = 0; i < n; ++i) {
            if (inTree[i]) continue;
            const double d = distance(points[best], points[i]);
            if (d < dist[i]) {
                dist[i] = d;
                parent[i] = best;
            }
        }
    }
    return out;
}

std::vector<BlobGraph::Link> BlobGraph::delaunay(const std::vector<Point>& points) {
    const int n = static_cast<int>(points.size());
    if (n < 3) return {};
    std::set<Link> made;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            for (int k = j + 1; k < n; ++k) {
                const double xi = points[i].x, yi = points[i].y;
                const double xj = points[j].x, yj = points[j].y;
                const double xk = points[k].x, yk = points[k].y;
                // Four times the signed area of the triangle; near zero the points are collinear
                // or coincide and have no usable circumcircle, so points all on one line yield no
                // links.
                const double d = 2 * ((yi - yj) * xk + xi * (yj - yk) + xj * (yk - yi));
                if (std::abs(d) <= 1e-9) continue;
                const double si = xi * xi + yi * yi, sj = xj * xj + yj * yj, sk = xk * xk + yk * yk;
                const double cx = (si * (yj - yk) + sj * (yk - yi) + sk * (yi - yj)) / d;
                const double cy = (si * (xk - xj) + sj * (xi - xk) + sk * (xj - xi)) / d;
                // The slight shrink keeps a fourth point on the same circle from counting as
                // inside through rounding. A square's four triangles therefore all pass, and both
                // diagonals are linked.
                const double r2 = ((xi - cx) * (xi - cx) + (yi - cy) * (yi - cy)) * 0.999999;
                bool empty = true;
                for (int m = 0; m < n && empty; ++m) {
                    if (m == i || m == j || m == k) continue;
                    const double dx = points[m].x - cx, dy = points[m].y - cy;
                    if (dx * dx + dy * dy < r2) empty = false;
                }
                if (!empty) continue;
                made.insert({i, j});
                made.insert({j, k});
                made.insert({i, k});
            }
        }
    }
    return {made.begin(), made.end()};
}

}  // namespace orvane
