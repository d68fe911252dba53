#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/geometry.h"

namespace orvane {

// Bodies in a person mask as outlined, numbered subjects with trails. Coordinates are
// normalised to the sampling grid (x across its columns, y down its rows).
namespace Specimen {

struct Shape {
    // Share of the grid's cells the shape covers.
    double area = 0;
    Rect bounds;
    // Mean of the shape's cell centres.
    Point centroid;
    // Convex hull of the shape's cell outlines.
    std::vector<Point> hull;

    Shape() = default;
    Shape(double area, Rect bounds, Point centroid, std::vector<Point> hull)
        : area(area), bounds(bounds), centroid(centroid), hull(std::move(hull)) {}
    bool operator==(const Shape&) const = default;
};

// The eight-connected blobs of the mask bytes at or above `threshold`, sampled on a grid of
// about `gridWidth` columns (one byte at each cell's centre), largest first. Shapes smaller
// than `minimumArea` (a share of the grid) are dropped. Nothing for bad dimensions, a mask
// shorter than width × height or a grid width below 1.
std::vector<Shape> shapes(std::span<const std::uint8_t> mask, int width, int height, std::uint8_t threshold,
                          double minimumArea, int gridWidth);

// Andrew's monotone chain: from the point with the smallest x (then y), positive turns only,
// no repeated points and none on a straight edge. Fewer than three distinct points come back
// sorted; points that are not finite are left out.
std::vector<Point> convexHull(std::span<const Point> points);

class Tracker {
public:
    struct Settings {
        // Largest centroid distance at which a new shape may continue a subject.
        double maxDistance = 0.25;
        // Share of the remaining gap a subject closes toward its shape each update.
        double follow = 0.35;
        // Unmatched observations a subject survives.
        int hold = 6;
        // Most centroid points a trail keeps.
        int trailLength = 60;
        int maxSubjects = 8;
        bool operator==(const Settings&) const = default;
    };

    struct Subject {
        std::int64_t id = 0;
        // The shape it was last matched to.
        Shape shape;
        // Smoothed values.
        Rect bounds;
        Point centroid;
        double area = 0;
        // Past smoothed centroids, oldest first.
        std::vector<Point> trail;
        // Consecutive observations without a match.
        int missed = 0;
        bool operator==(const Subject&) const = default;
    };

    // Settings() cannot be a default argument here: the nested type is incomplete for GCC.
    Tracker() = default;
    explicit Tracker(Settings settings) : settings(settings) {}

    // Observes the shapes of a new mask, then smooths and extends the trails.
    const std::vector<Subject>& update(std::span<const Shape> shapes);
    // A frame without a new mask: only smooths and extends the trails.
    const std::vector<Subject>& update();

    // Removes every subject; later subjects never reuse an id.
    void reset() { subjects_.clear(); }

    const std::vector<Subject>& subjects() const { return subjects_; }

    Settings settings;

private:
    void observe(std::span<const Shape> shapes);

    std::vector<Subject> subjects_;
    std::int64_t nextID_ = 1;
};

}  // namespace Specimen
}  // namespace orvane
