/*
 * Does the arithmetic of rectangles whose stored width or height may be negative. The edge and
 * size queries resolve the sign on each call, so intersection, union and containment work on
 * ordered edges. A null rectangle is known by an infinite coordinate in its origin, and the
 * operations that combine or change rectangles test for it before its infinities can turn into
 * NaN. offsetBy and operator== keep to the stored form, sign included.
 */
#include "core/base/geometry.h"

#include <algorithm>
#include <cmath>

namespace orvane {

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

// Moves the origin to the low edge and flips the sign: x 10 with width -4 becomes x 6 with width
// 4.
Rect Rect::standardized() const {
    if (isNull()) return null();
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::midY() const { return origin.y + size.height / 2; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

Rect Rect::intersection(const Rect& o) const {
    if (isNull() || o.isNull()) return null();
    const double x0 = std::max(minX(), o.minX());
    const double x1 = std::min(maxX(), o.maxX());
    const double y0 = std::max(minY(), o.minY());
    const double y1 = std::min(maxY(), o.maxY());
    if (x1 < x0 || y1 < y0) return null();
    // Rectangles with area that only touch along an edge do not intersect.
    const bool bothWide = width() > 0 && o.width() > 0;
    const bool bothTall = height() > 0 && o.height() > 0;
    // Spans 0 to 10 and 10 to 20 meet at x0 == x1 == 10 and give null. A zero-width rectangle at x
    // 10 makes bothWide false, so the result is empty but not null.
    if ((x1 == x0 && bothWide) || (y1 == y0 && bothTall)) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::united(const Rect& o) const {
    if (isNull()) return o.standardized();
    if (o.isNull()) return standardized();
    const double x0 = std::min(minX(), o.minX());
    const double y0 = std::min(minY(), o.minY());
    const double x1 = std::max(maxX(), o.maxX());
    const double y1 = std::max(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Edges are inclusive here, unlike for a point, so a rectangle contains itself.
bool Rect::contains(const Rect& o) const {
    if (isNull() || o.isNull()) return false;
    return o.minX() >= minX() && o.maxX() <= maxX() && o.minY() >= minY() && o.maxY() <= maxY();
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Insetting a width of 10 by 5 leaves 0, which is kept; by 6 it leaves -2, which later queries
    // would read as a width of 2.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect r = *this;
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::integral() const {
    if (isNull()) return null();
    const double x0 = std::floor(minX()), y0 = std::floor(minY());
    const double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::operator==(const Rect& o) const {
    if (isNull() || o.isNull()) return isNull() == o.isNull();
    return origin == o.origin && size == o.size;
}

}  // namespace orvane
