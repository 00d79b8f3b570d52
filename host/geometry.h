// geometry.h: plane geometry behind the host's region services.
//   convexHull            hull of lattice points given in (y, x) order
//   minimumAreaDirection  rotating calipers over a convex polygon
//   quarterTurn           an edge direction brought into (-45 deg, 45 deg]
//   placeRectangle        a rectangle of whole samples around pixel centres
//
// Coordinates: x is the column and y the row, y growing downwards. Hull
// points are pixel corners on the integer lattice (pixel (r, c) spans x in
// c .. c + 1 and y in r .. r + 1); placed rectangles are in pixel-index
// coordinates, in which the centre of that pixel is (c, r).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pageanalyzer::geometry {

struct Point {
    int64_t x, y;
};

// Twice the signed area of o, a, b: positive when o -> a -> b turns left
// (counter-clockwise with y pointing up).
inline int64_t cross(Point o, Point a, Point b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

inline int64_t dot(Point e, Point p) { return e.x * p.x + e.y * p.y; }

// Andrew's monotone chain over points already sorted by (y, x). The hull
// comes back counter-clockwise without collinear points; one or two
// distinct points come back as they are.
inline void convexHull(const std::vector<Point>& sorted, std::vector<Point>& hull) {
    hull.clear();
    const size_t n = sorted.size();
    if (n < 3) {
        hull = sorted;
        return;
    }
    hull.resize(2 * n);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    const size_t lower = k + 1;
    for (size_t i = n - 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    hull.resize(k - 1);  // the last point repeats the first
}

// The side direction of a minimum-area rectangle around a convex polygon.
struct Caliper {
    Point edge;        // a polygon edge the rectangle lies flush with
    long double area;  // area of that rectangle
};

// Rotating calipers: a minimum-area enclosing rectangle has a side on an
// edge of the hull, and as the edge turns, the points of greatest advance,
// greatest height and least advance only ever move forward around the
// polygon, so all edges are tried in one lap. `hull` is counter-clockwise
// with at least three vertices.
inline Caliper minimumAreaDirection(const std::vector<Point>& hull) {
    const size_t n = hull.size();
    auto at = [&](size_t i) { return hull[i % n]; };
    // The edge from vertex i to the next one.
    auto step = [&](size_t i) { return Point{at(i + 1).x - at(i).x, at(i + 1).y - at(i).y}; };
    Caliper best{step(0), 0.0L};
    bool first = true;
    size_t ahead = 1, high = 1, behind = 1;
    for (size_t i = 0; i < n; ++i) {
        const Point e = step(i);
        if (ahead < i + 1) ahead = i + 1;
        while (dot(e, step(ahead)) > 0)
            ++ahead;
        if (high < i + 1) high = i + 1;
        while (e.x * step(high).y - e.y * step(high).x > 0)
            ++high;
        if (first) behind = high;
        while (dot(e, step(behind)) < 0)
            ++behind;
        const int64_t length = dot(e, at(ahead)) - dot(e, at(behind));
        const int64_t height = cross(at(i), at(i + 1), at(high));
        const long double area =
            static_cast<long double>(length) * static_cast<long double>(height) / dot(e, e);
        if (first || area < best.area) best = {e, area};
        first = false;
    }
    return best;
}

// A rectangle with a side along `edge` also has one along each quarter
// turn of it; this picks the turn whose angle lies in (-45 deg, 45 deg], so
// a horizontal or vertical edge comes back as (positive, 0).
inline Point quarterTurn(Point edge) {
    for (int turn = 0; turn < 4; ++turn) {
        if (edge.x > 0 && -edge.x < edge.y && edge.y <= edge.x) return edge;
        edge = {-edge.y, edge.x};
    }
    return edge;
}

// Ranges of t = x cos + y sin and u = -x sin + y cos over pixel centres.
struct Extents {
    double tLow, tHigh, uLow, uHigh;
};

// A rectangle in the Region convention: the corner (x0, y0) and whole
// numbers of samples along t and u.
struct Placement {
    int64_t x0, y0, rotWidth, rotHeight;
};

// Slack for the floating-point rounding of the projections; an upright
// rectangle's projections are exact, so it is never needed there.
inline constexpr double kPlacementSlack = 1e-9;

// Places the rectangle so that every pixel centre lies within half a sample
// of it (-0.5 <= t <= rotWidth - 0.5, the same for u), as small as the
// integer corner allows. The corner is a lattice point, so it cannot sit
// exactly at the extents' corner: the feasible corners form a quarter plane
// whose apex lies within a pixel of it, and the lattice points of a 6 x 6
// window around it always include the best of them.
inline Placement placeRectangle(double cosA, double sinA, Extents centres) {
    const double idealX = centres.tLow * cosA - centres.uLow * sinA;
    const double idealY = centres.tLow * sinA + centres.uLow * cosA;
    const int64_t baseX = static_cast<int64_t>(std::floor(idealX));
    const int64_t baseY = static_cast<int64_t>(std::floor(idealY));
    // Never kept: some corner of the window is always feasible.
    Placement best{baseX, baseY, 1 + static_cast<int64_t>(std::ceil(centres.tHigh - centres.tLow)),
                   1 + static_cast<int64_t>(std::ceil(centres.uHigh - centres.uLow))};
    int64_t bestArea = -1;
    double bestMiss = 0.0;
    constexpr int64_t kWindow = 2;
    for (int64_t y0 = baseY - kWindow; y0 <= baseY + kWindow + 1; ++y0) {
        for (int64_t x0 = baseX - kWindow; x0 <= baseX + kWindow + 1; ++x0) {
            const double t0 = static_cast<double>(x0) * cosA + static_cast<double>(y0) * sinA;
            const double u0 = -static_cast<double>(x0) * sinA + static_cast<double>(y0) * cosA;
            if (t0 > centres.tLow + 0.5 + kPlacementSlack || u0 > centres.uLow + 0.5 + kPlacementSlack)
                continue;
            // A corner exactly half a sample ahead of a one-sample extent
            // would leave no sample at all; one is always needed.
            const int64_t w = std::max<int64_t>(
                1, static_cast<int64_t>(std::ceil(centres.tHigh + 0.5 - t0 - kPlacementSlack)));
            const int64_t h = std::max<int64_t>(
                1, static_cast<int64_t>(std::ceil(centres.uHigh + 0.5 - u0 - kPlacementSlack)));
            const int64_t area = w * h;
            const double miss =
                (centres.tLow - t0) * (centres.tLow - t0) + (centres.uLow - u0) * (centres.uLow - u0);
            if (bestArea < 0 || area < bestArea || (area == bestArea && miss < bestMiss)) {
                best = {x0, y0, w, h};
                bestArea = area;
                bestMiss = miss;
            }
        }
    }
    return best;
}

}  // namespace pageanalyzer::geometry
