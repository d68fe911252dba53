#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"

namespace orvane {

// Rules that link the blob scene's tracked points into a graph. A link is a pair of indices
// into the points handed in, lower index first (parent first for `tree`).
struct BlobGraph {
    enum class Topology { nearest, chain, tree, web, star };
    static constexpr std::array<Topology, 5> allTopologies = {Topology::nearest, Topology::chain,
                                                              Topology::tree, Topology::web, Topology::star};

    using Link = std::pair<int, int>;

    // Delaunay costs the fourth power of the count, so `web` links only this many points.
    static constexpr int webLimit = 20;

    static std::vector<Link> links(const std::vector<Point>& points, Topology topology);
    // Each point joined to its k nearest others, each link once, in order of first appearance.
    static std::vector<Link> nearest(const std::vector<Point>& points, int k);
    // Minimum spanning tree grown from point 0 (Prim).
    static std::vector<Link> tree(const std::vector<Point>& points);
    // Empty-circumcircle triangulation over every triple; sorted links.
    static std::vector<Link> delaunay(const std::vector<Point>& points);
};

template <>
struct Choice<BlobGraph::Topology> {
    using T = BlobGraph::Topology;
    static constexpr std::array<ChoiceCase<T>, 5> cases{{
        {T::nearest, "nearest"},
        {T::chain, "chain"},
        {T::tree, "tree"},
        {T::web, "web"},
        {T::star, "star"},
    }};
};

}  // namespace orvane
