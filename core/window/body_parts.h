#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/base/geometry.h"

namespace orvane {

// Part boxes derived from landmark points, body-pose points and face boxes, in the caller's
// normalised coordinates. Growing a box by m moves each side out by m × its width (left and
// right) or m × its height (top and bottom).
struct BodyParts {
    // Bounding box of the points grown by `margin`; none for no points or when they lie on a line.
    static std::optional<Rect> box(std::span<const Point> around, double margin);
    // Ear boxes at the first and last contour points; empty for fewer than two points.
    static std::vector<Rect> ears(std::span<const Point> contour, const Rect& face);
    // Box around a limb from `from` to `to`; `aspect` is the picture's width ÷ height.
    static Rect segment(Point from, Point to, double thickness, double aspect);
    // A face guessed from head points (a face the face detector missed).
    static std::optional<Rect> face(std::span<const Point> fromHead, double aspect);
    // A box `side` wide and `side` × aspect tall, centred on the point.
    static Rect box(Point at, double side, double aspect);
    static Rect head(const Rect& aroundFace);
    // Unites intersecting rectangles until no two of the result intersect.
    static std::vector<Rect> merged(std::span<const Rect> rects);
};

}  // namespace orvane
