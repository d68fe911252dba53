/*
 * Works out part boxes from points and rectangles by fixed proportions, without keeping any state.
 * The functions that need a spread of points return nothing when there is none, and the face guess
 * builds on the bounding box.
 */
#include "core/window/body_parts.h"

#include <algorithm>
#include <cmath>

namespace orvane {

std::optional<Rect> BodyParts::box(std::span<const Point> around, double margin) {
    if (around.empty()) return std::nullopt;
    double x0 = around[0].x, x1 = around[0].x, y0 = around[0].y, y1 = around[0].y;
    for (const Point& p : around) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const double w = x1 - x0, h = y1 - y0;
    // The negated test also turns away NaN extents.
    if (!(w > 0 && h > 0)) return std::nullopt;
    // A width of 0.2 with margin 0.25 gains 0.05 on each side and becomes 0.3.
    return Rect(x0 - margin * w, y0 - margin * h, w + 2 * margin * w, h + 2 * margin * h);
}

std::vector<Rect> BodyParts::ears(std::span<const Point> contour, const Rect& face) {
    if (contour.size() < 2) return {};
    const double fw = face.width(), fh = face.height();
    const double w = 0.22 * fw, h = 0.4 * fh;
    std::vector<Rect> result;
    for (const Point& p : {contour.front(), contour.back()}) {
        // Pushes each ear away from the middle of the face, whichever end of the contour comes
        // first.
        const double s = p.x < face.midX() ? -1.0 : 1.0;
        const double cx = p.x + s * 0.1 * fw, cy = p.y + 0.05 * fh;
        result.emplace_back(cx - w / 2, cy - h / 2, w, h);
    }
    return result;
}

Rect BodyParts::segment(Point from, Point to, double thickness, double aspect) {
    const double t = thickness, a = aspect;
    return Rect(std::min(from.x, to.x) - t / 2, std::min(from.y, to.y) - t * a / 2,
                std::fabs(to.x - from.x) + t, std::fabs(to.y - from.y) + t * a);
}

std::optional<Rect> BodyParts::face(std::span<const Point> fromHead, double aspect) {
    if (fromHead.size() < 2) return std::nullopt;
    // The width divides by the aspect.
    if (!(aspect > 0) || !std::isfinite(aspect)) return std::nullopt;
    double mx = 0, my = 0;
    for (const Point& p : fromHead) {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(fromHead.size());
    my /= static_cast<double>(fromHead.size());
    double r = 0;
    for (const Point& p : fromHead) r = std::max(r, std::hypot(aspect * (p.x - mx), p.y - my));
    // Points that all coincide give no radius and hence no size.
    if (!(r > 0)) return std::nullopt;
    // The radius is measured in units of picture height, so the width is divided by the aspect:
    // radius 0.1 at aspect 2 gives height 0.24 and width 0.102.
    const double height = 2.4 * r;
    const double width = 0.85 * height / aspect;
    const Rect guess(mx - width / 2, my - 0.45 * height, width, height);
    // Uniting keeps the outlying points inside. Points on a horizontal or vertical line have no
    // such box, and the guess stands alone.
    if (const auto around = box(fromHead, 0.25)) return guess.united(*around);
    return guess;
}

Rect BodyParts::box(Point at, double side, double aspect) {
    const double h = side * aspect;
    return Rect(at.x - side / 2, at.y - h / 2, side, h);
}

Rect BodyParts::head(const Rect& aroundFace) {
    const double w = aroundFace.width(), h = aroundFace.height();
    // Adds 0.18 of the width on both sides, half the height before the face's minimum y and 0.12
    // of it beyond the maximum.
    return Rect(aroundFace.minX() - 0.18 * w, aroundFace.minY() - 0.5 * h, 1.36 * w, 1.62 * h);
}

std::vector<Rect> BodyParts::merged(std::span<const Rect> rects) {
    std::vector<Rect> out;
    for (Rect current : rects) {
        for (std::size_t i = 0; i < out.size();) {
            if (out[i].intersects(current)) {
                current = current.united(out[i]);
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
                // The united rectangle is larger and may now touch entries already passed, so the
                // search starts over.
                i = 0;
            } else {
                ++i;
            }
        }
        out.push_back(current);
    }
    return out;
}

}  // namespace orvane
