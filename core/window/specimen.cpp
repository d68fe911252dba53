/*
 * Finds the connected blobs of a byte mask on a coarse grid and follows them from mask to mask as
 * subjects with lasting ids. shapes() samples the mask, flood-fills the set cells and passes each
 * blob's cell corners to convexHull(). Tracker::observe() pairs such shapes with the subjects it
 * holds, nearest centroids first, and Tracker::update() eases the smoothed values toward the
 * matched shapes and extends the trails. Both update() overloads return a reference to the
 * tracker's own list, so its contents change with the next call.
 */
#include "core/window/specimen.h"

#include <algorithm>
#include <cmath>

namespace orvane::Specimen {

namespace {

// Positive when the way from b over c to p is a positive turn, zero when the three lie on one
// line. For b (0,0), c (1,0) and p (0,1) it is 1 * 1 - 0 * 0 = 1.
double cross(const Point& b, const Point& c, const Point& p) {
    return (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
}

// One blob in grid cells. The sums are whole numbers, so the mean does not depend on the order in
// which the fill visits the cells.
struct Component {
    std::int64_t cells = 0;
    std::int64_t sumColumns = 0;
    std::int64_t sumRows = 0;
    int minColumn = 0, maxColumn = 0, minRow = 0, maxRow = 0;
    // Smallest and largest column per row, indexed from minRow.
    std::vector<std::pair<int, int>> rows;
};

}  // namespace

std::vector<Point> convexHull(std::span<const Point> points) {
    // Points that are not numbers would break the ordering.
    std::vector<Point> sorted;
    for (const Point& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) sorted.push_back(p);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Drops only neighbouring duplicates, so it relies on the sort above.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // chain() needs this: with no points it would pop from an empty vector, and a single point
    // would be lost from both halves.
    if (sorted.size() < 3) return sorted;

    // Builds one side of the hull, dropping earlier points while the last two and the new one make
    // no positive turn. For (0,0), (1,0), (2,0), (2,2) the third point gives a cross of 0 and
    // removes (1,0), leaving (0,0), (2,0), (2,2) before the final pop.
    const auto chain = [](auto begin, auto end) {
        std::vector<Point> out;
        for (auto it = begin; it != end; ++it) {
            while (out.size() >= 2 && cross(out[out.size() - 2], out.back(), *it) <= 0) out.pop_back();
            out.push_back(*it);
        }
        // The end point is where the other chain starts, so each chain leaves out its own last
        // point to avoid repeats.
        out.pop_back();
        return out;
    };
    std::vector<Point> hull = chain(sorted.begin(), sorted.end());
    // Walking the same points backwards gives the opposite side with the same turn test. If all
    // points are on one line, only the two ends remain.
    const std::vector<Point> upper = chain(sorted.rbegin(), sorted.rend());
    hull.insert(hull.end(), upper.begin(), upper.end());
    return hull;
}

std::vector<Shape> shapes(std::span<const std::uint8_t> mask, int width, int height, std::uint8_t threshold,
                          double minimumArea, int gridWidth) {
    std::vector<Shape> result;
    if (width <= 0 || height <= 0 || gridWidth < 1) return result;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (mask.size() < w * h) return result;

    const std::int64_t wide = width;
    // Rounded up so that the grid never exceeds gridWidth columns. A width of 640 with gridWidth
    // 100 gives a step of 7 and 92 columns. The same step serves both axes, and the 64-bit sum
    // cannot overflow.
    const int step = static_cast<int>(std::max<std::int64_t>(1, (wide + gridWidth - 1) / gridWidth));
    const int gw = static_cast<int>((wide + step - 1) / step);
    const int gh = static_cast<int>((std::int64_t{height} + step - 1) / step);
    const std::size_t gridCells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);

    // One byte at each cell's centre, clamped to the last column and row.
    std::vector<std::uint8_t> set(gridCells, 0);
    for (int i = 0; i < gh; ++i) {
        // The last cell may reach past the mask, so its centre can too: with width 640 and step 7,
        // column 91 would sample 3 + 637 = 640, one past the end.
        const std::size_t y =
            static_cast<std::size_t>(std::min<std::int64_t>(step / 2 + std::int64_t{step} * i, height - 1));
        for (int j = 0; j < gw; ++j) {
            const std::size_t x = static_cast<std::size_t>(
                std::min<std::int64_t>(step / 2 + std::int64_t{step} * j, width - 1));
            set[static_cast<std::size_t>(i) * gw + j] = mask[y * w + x] >= threshold ? 1 : 0;
        }
    }

    std::vector<Component> components;
    std::vector<std::pair<int, int>> stack;
    for (int i = 0; i < gh; ++i) {
        for (int j = 0; j < gw; ++j) {
            if (!set[static_cast<std::size_t>(i) * gw + j]) continue;
            // The grid doubles as the visited map. A cell is cleared when it is put on the stack,
            // not when it is taken off, so it is never stacked twice.
            set[static_cast<std::size_t>(i) * gw + j] = 0;
            Component c{0, 0, 0, j, j, i, i, {}};
            std::vector<std::pair<int, int>> cells;
            stack.assign(1, {j, i});
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                cells.push_back({x, y});
                ++c.cells;
                c.sumColumns += x;
                c.sumRows += y;
                c.minColumn = std::min(c.minColumn, x);
                c.maxColumn = std::max(c.maxColumn, x);
                c.minRow = std::min(c.minRow, y);
                c.maxRow = std::max(c.maxRow, y);
                // Covers the up to eight neighbours, cut off at the grid's edges. The cell itself
                // is in the range too but is already cleared.
                for (int ny = std::max(0, y - 1); ny <= std::min(gh - 1, y + 1); ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(gw - 1, x + 1); ++nx) {
                        std::uint8_t& cell = set[static_cast<std::size_t>(ny) * gw + nx];
                        if (cell) {
                            cell = 0;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
            // The row count is known only after the fill, hence the second pass over the cells.
            // The start values lie outside the grid on either side, so a row's first cell replaces
            // both.
            c.rows.assign(static_cast<std::size_t>(c.maxRow - c.minRow + 1), {gw, -1});
            for (const auto& [x, y] : cells) {
                auto& row = c.rows[static_cast<std::size_t>(y - c.minRow)];
                row.first = std::min(row.first, x);
                row.second = std::max(row.second, x);
            }
            components.push_back(std::move(c));
        }
    }

    const double gwd = gw, ghd = gh;
    for (const Component& c : components) {
        const double area = static_cast<double>(c.cells) / static_cast<double>(gridCells);
        if (area < minimumArea) continue;
        // The largest column and row are inclusive, hence the + 1: columns 3 to 5 of 10 give x 0.3
        // and width 0.3.
        const Rect bounds(c.minColumn / gwd, c.minRow / ghd, (c.maxColumn - c.minColumn + 1) / gwd,
                          (c.maxRow - c.minRow + 1) / ghd);
        const double n = static_cast<double>(c.cells);
        // Adding 0.5 goes from a cell's index to its centre: a lone cell in column 3 of 10 has its
        // centroid at 0.35.
        const Point centroid{(static_cast<double>(c.sumColumns) / n + 0.5) / gwd,
                             (static_cast<double>(c.sumRows) / n + 0.5) / ghd};
        std::vector<Point> corners;
        corners.reserve(c.rows.size() * 4);
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            // Eight-connected shapes have a cell in every row between their first and last.
            const double r = static_cast<double>(c.minRow) + static_cast<double>(k);
            // The outermost cells of each row are enough, since cells between them cannot stick
            // out of the hull.
            const auto [a, b] = c.rows[k];
            corners.push_back({a / gwd, r / ghd});
            corners.push_back({a / gwd, (r + 1) / ghd});
            corners.push_back({(b + 1) / gwd, r / ghd});
            corners.push_back({(b + 1) / gwd, (r + 1) / ghd});
        }
        result.emplace_back(area, bounds, centroid, convexHull(corners));
    }
    // Equal areas keep the order in which the scan found them, so the result is repeatable.
    std::stable_sort(result.begin(), result.end(),
                     [](const Shape& a, const Shape& b) { return a.area > b.area; });
    return result;
}

// Matches greedily over all pairs, each subject and shape at most once. With subjects at x 0.2 and
// 0.4 and one shape at 0.35 on the same height, the second subject takes it at distance 0.05 and
// the first counts a miss.
void Tracker::observe(std::span<const Shape> shapes) {
    struct Candidate {
        std::size_t subject;
        std::size_t shape;
        double distance;
    };
    // Measured from the shape a subject last took, not its smoothed centroid.
    std::vector<Candidate> candidates;
    for (std::size_t s = 0; s < subjects_.size(); ++s) {
        const Point from = subjects_[s].shape.centroid;
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            const double d = std::hypot(shapes[k].centroid.x - from.x, shapes[k].centroid.y - from.y);
            if (d <= settings.maxDistance) candidates.push_back({s, k, d});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });

    std::vector<bool> subjectTaken(subjects_.size(), false), shapeTaken(shapes.size(), false);
    for (const Candidate& c : candidates) {
        if (subjectTaken[c.subject] || shapeTaken[c.shape]) continue;
        subjectTaken[c.subject] = shapeTaken[c.shape] = true;
        // Only the target changes here; the smoothed values follow in update().
        subjects_[c.subject].shape = shapes[c.shape];
        subjects_[c.subject].missed = 0;
    }
    for (std::size_t s = 0; s < subjects_.size(); ++s) {
        if (!subjectTaken[s]) ++subjects_[s].missed;
    }
    // Must come after the loops above, because subjectTaken is indexed by the old positions. With
    // hold 6 a subject goes at its seventh miss in a row.
    std::erase_if(subjects_, [&](const Subject& subject) { return subject.missed > settings.hold; });

    // Runs after the removal, so freed places can be used at once. Shapes are taken in the
    // caller's order, which for the output of shapes() gives the largest ones the places.
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        if (shapeTaken[k]) continue;
        if (std::ssize(subjects_) >= settings.maxSubjects) break;
        const Shape& shape = shapes[k];
        // The smoothed values start at the shape itself, so a new subject does not slide in from
        // zero.
        subjects_.push_back(Subject{nextID_++, shape, shape.bounds, shape.centroid, shape.area, {}, 0});
    }
}

const std::vector<Tracker::Subject>& Tracker::update(std::span<const Shape> shapes) {
    observe(shapes);
    return update();
}

const std::vector<Tracker::Subject>& Tracker::update() {
    const double f = settings.follow;
    // The step is per call, not per second, so the speed depends on how often update() runs. With
    // follow 0.35 a value going from 0 to 1 reads 0.35, then 0.5775.
    const auto toward = [f](double& value, double target) { value += f * (target - value); };
    // A negative length must become 0 before the unsigned cast, or it would turn into a huge
    // limit.
    const std::size_t keep = static_cast<std::size_t>(std::max(settings.trailLength, 0));
    for (Subject& s : subjects_) {
        toward(s.bounds.origin.x, s.shape.bounds.origin.x);
        toward(s.bounds.origin.y, s.shape.bounds.origin.y);
        toward(s.bounds.size.width, s.shape.bounds.size.width);
        toward(s.bounds.size.height, s.shape.bounds.size.height);
        toward(s.centroid.x, s.shape.centroid.x);
        toward(s.centroid.y, s.shape.centroid.y);
        toward(s.area, s.shape.area);
        s.trail.push_back(s.centroid);
        // Trims from the old end, several points at once if trailLength was lowered meanwhile.
        if (s.trail.size() > keep)
            s.trail.erase(s.trail.begin(), s.trail.end() - static_cast<std::ptrdiff_t>(keep));
    }
    return subjects_;
}

}  // namespace orvane::Specimen
