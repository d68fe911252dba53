#pragma once

#include <limits>

namespace orvane {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle with the desktop platform's semantics: negative sizes are standardised by
// every query, a distinguished null rectangle stands for "nothing" in union and
// intersection, and point containment is half-open (min edge in, max edge out).
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    static constexpr Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    static constexpr Rect zero() { return Rect(); }

    bool isNull() const;
    // Null, or zero width or height.
    bool isEmpty() const;

    Rect standardized() const;
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;
    double height() const;
    Point center() const { return {midX(), midY()}; }
    double area() const { return isNull() ? 0 : width() * height(); }

    // Null when either is null or they share no area (touching edges share none).
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const { return !intersection(other).isNull(); }
    // The smallest rectangle holding both; a null side is ignored.
    Rect united(const Rect& other) const;
    bool contains(Point p) const;
    bool contains(const Rect& other) const;
    // Shrinks by dx, dy on each side (grows when negative); null when nothing is left.
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    // Smallest rectangle with integral edges holding this one.
    Rect integral() const;

    // Compares as stored (two null rectangles are equal).
    bool operator==(const Rect& o) const;
};

}  // namespace orvane
