/*
 * Picks boxes around the cells of a byte grid that stand out most from their surroundings. Cells
 * at least two in from the edge are scored against their block mean, those over a fixed score
 * become candidates, and a greedy pass in falling score order keeps the ones far enough from those
 * already kept. The kept cells then become rectangles in shares of the grid.
 */
#include "core/window/interest_points.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/numeric.h"

namespace orvane {

namespace {

struct Candidate {
    int x;
    int y;
    int score;
};

}  // namespace

std::vector<Rect> InterestPoints::find(std::span<const std::uint8_t> grid, int width, int height, int count,
                                       double boxSize) {
    std::vector<Rect> result;
    if (count <= 0 || width <= 4 || height <= 4) return result;
    if (grid.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return result;

    // Sums of five rows per column, then a sliding five-column window over them.
    std::vector<int> columnSums(static_cast<std::size_t>(width));
    std::vector<Candidate> candidates;
    for (int y = 2; y <= height - 3; ++y) {
        for (int x = 0; x < width; ++x) {
            int s = 0;
            for (int dy = -2; dy <= 2; ++dy) s += grid[static_cast<std::size_t>(y + dy) * width + x];
            columnSums[x] = s;
        }
        int block = columnSums[0] + columnSums[1] + columnSums[2] + columnSums[3] + columnSums[4];
        for (int x = 2; x <= width - 3; ++x) {
            if (x > 2) block += columnSums[x + 2] - columnSums[x - 3];
            // A 200 among 24 cells of 100 gives a block of 2600, a mean of 104 and a score of 96;
            // its neighbours score 4 and drop out.
            const int score = std::abs(grid[static_cast<std::size_t>(y) * width + x] - block / 25);
            if (score > 12) candidates.push_back({x, y, score});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    // Measured as x distance plus y distance: a box of 0.125 on 80 columns is 10 cells wide and
    // needs 12.
    const int spacing = std::max(3, saturatingCast<int>(boxSize * width * 1.2));
    std::vector<Candidate> kept;
    for (const Candidate& c : candidates) {
        if (std::ssize(kept) >= count) break;
        const bool crowded = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return std::abs(k.x - c.x) + std::abs(k.y - c.y) < spacing;
        });
        if (!crowded) kept.push_back(c);
    }

    const double w = boxSize, h = boxSize * width / height;
    result.reserve(kept.size());
    for (const Candidate& k : kept) {
        const double cx = (k.x + 0.5) / width, cy = (k.y + 0.5) / height;
        result.emplace_back(cx - w / 2, cy - h / 2, w, h);
    }
    return result;
}

}  // namespace orvane
