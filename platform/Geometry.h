#pragma once

#include <QDebug>
#include <algorithm>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

// A rectangle in screen points. Unlike QRectF, a rectangle of zero width or
// height is still a rectangle: it takes part in unions and intersections.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Rect() = default;
    constexpr Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) { }
    constexpr Rect(Point origin, Size size) : x(origin.x), y(origin.y), width(size.width), height(size.height) { }

    constexpr double minX() const { return std::min(x, x + width); }
    constexpr double maxX() const { return std::max(x, x + width); }
    constexpr double minY() const { return std::min(y, y + height); }
    constexpr double maxY() const { return std::max(y, y + height); }

    // The smallest rectangle holding both.
    constexpr Rect united(const Rect &o) const
    {
        const double l = std::min(minX(), o.minX());
        const double t = std::min(minY(), o.minY());
        return Rect(l, t, std::max(maxX(), o.maxX()) - l, std::max(maxY(), o.maxY()) - t);
    }

    // Closed intervals on both axes: rectangles that share an edge intersect.
    constexpr bool intersects(const Rect &o) const
    {
        return minX() <= o.maxX() && o.minX() <= maxX() && minY() <= o.maxY() && o.minY() <= maxY();
    }

    friend bool operator==(const Rect &, const Rect &) = default;
};

inline QDebug operator<<(QDebug d, const Rect &r)
{
    QDebugStateSaver s(d);
    d.nospace() << "Rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
    return d;
}

} // namespace platform
