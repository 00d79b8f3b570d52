// The host's region services on drawn label planes with known answers:
// upright and turned rectangles, ragged and tiny components, skewed text,
// content boxes, and the hull and calipers underneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "fail_allocation.h"
#include "geometry.h"
#include "label_scan.h"
#include "test_page.h"

using namespace pageanalyzer;

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// A label plane of its own size on a fresh analyzer.
struct LabelPlane {
    PageAnalyzer analyzer;

    LabelPlane(int32_t width, int32_t height) {
        analyzer.width = width;
        analyzer.height = height;
        analyzer.labelMap = new int32_t[static_cast<size_t>(width) * height]();
    }
    int32_t width() const { return analyzer.width; }
    int32_t height() const { return analyzer.height; }
    int32_t& at(int32_t row, int32_t column) { return analyzer.labelMap[row * analyzer.width + column]; }

    void fill(Box box, int32_t label) {
        for (int32_t row = box.top; row <= box.bottom; ++row)
            for (int32_t column = box.left; column <= box.right; ++column)
                at(row, column) = label;
    }

    // Every pixel with label `id`, as (column, row).
    std::vector<std::pair<int32_t, int32_t>> pixelsOf(int32_t id) {
        std::vector<std::pair<int32_t, int32_t>> pixels;
        for (int32_t row = 0; row < height(); ++row)
            for (int32_t column = 0; column < width(); ++column)
                if (at(row, column) == id) pixels.emplace_back(column, row);
        return pixels;
    }

    // The tight box of label `id`.
    Box boxOf(int32_t id) {
        Box box{height(), -1, width(), -1};
        for (auto [column, row] : pixelsOf(id)) {
            box.top = std::min(box.top, row), box.bottom = std::max(box.bottom, row);
            box.left = std::min(box.left, column), box.right = std::max(box.right, column);
        }
        return box;
    }
};

// A rectangle of side1 x side2 samples turned by `degrees` about its first
// pixel centre (x0, y0): the pixels whose centres lie in it.
struct Turned {
    double x0, y0, side1, side2, degrees;

    // Position of (x, y) in the rectangle's own frame.
    void frame(double x, double y, double* t, double* u) const {
        const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
        *t = (x - x0) * c + (y - y0) * s;
        *u = -(x - x0) * s + (y - y0) * c;
    }
    bool holds(double x, double y) const {
        double t, u;
        frame(x, y, &t, &u);
        return t >= -0.5 && t < side1 - 0.5 && u >= -0.5 && u < side2 - 0.5;
    }
    // How far (x, y) lies outside, in pixels along the rectangle's axes.
    double outside(double x, double y) const {
        double t, u;
        frame(x, y, &t, &u);
        return std::max({-0.5 - t, t - (side1 - 0.5), -0.5 - u, u - (side2 - 0.5)});
    }
    void draw(LabelPlane& plane, int32_t id) const {
        for (int32_t row = 0; row < plane.height(); ++row)
            for (int32_t column = 0; column < plane.width(); ++column)
                if (holds(column, row)) plane.at(row, column) = id;
    }
};

// Position of pixel centre (x, y) in the region's rectangle frame.
void regionFrame(const Region& r, double x, double y, double* t, double* u) {
    const double dx = x - (r.left + r.originX), dy = y - (r.top + r.originY);
    *t = dx * std::cos(r.angle) + dy * std::sin(r.angle);
    *u = -dx * std::sin(r.angle) + dy * std::cos(r.angle);
}

// The region holds every pixel of label `id`: its extent contains them, and
// each centre lies within half a sample of the rectangle. The extent lies
// in the page.
void expectHolds(LabelPlane& plane, const Region& r, int32_t id) {
    EXPECT_GE(r.top, 0);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.top + r.height, plane.height());
    EXPECT_LE(r.left + r.width, plane.width());
    constexpr double kSlack = 1e-6;
    int misses = 0;
    for (auto [column, row] : plane.pixelsOf(id)) {
        double t, u;
        regionFrame(r, column, row, &t, &u);
        const bool inRectangle = t >= -0.5 - kSlack && t <= r.rotWidth - 0.5 + kSlack && u >= -0.5 - kSlack &&
                                 u <= r.rotHeight - 0.5 + kSlack;
        const bool inExtent =
            row >= r.top && row < r.top + r.height && column >= r.left && column < r.left + r.width;
        if (!(inRectangle && inExtent) && ++misses <= 3)
            ADD_FAILURE() << "pixel (" << column << ", " << row << ") outside: t " << t << " u " << u;
    }
}

// The ring two samples outside the rectangle, sampled as enclosure
// absorption samples it (pixel = truncation of x + d and y + d), misses the
// component and stays within `reach` pixels of the drawn rectangle.
void expectRingJustOutside(LabelPlane& plane, const Region& r, int32_t id, const Turned& drawn,
                           double reach) {
    const double c = std::cos(r.angle), s = std::sin(r.angle);
    const double x0 = r.left + r.originX, y0 = r.top + r.originY;
    int faults = 0;
    auto sample = [&](double t, double u, double d) {
        const double x = x0 + t * c - u * s, y = y0 + t * s + u * c;
        const int32_t column = static_cast<int32_t>(x + d), row = static_cast<int32_t>(y + d);
        if (x + d < 0 || y + d < 0 || column >= plane.width() || row >= plane.height()) return;
        const double out = drawn.outside(column, row);
        if ((plane.at(row, column) == id || out > reach) && ++faults <= 3)
            ADD_FAILURE() << "ring sample t " << t << " u " << u << " at (" << column << ", " << row
                          << ") lies " << out << " outside";
    };
    for (int32_t t = 0; t < r.rotWidth; ++t)
        sample(t, -2, 0.0), sample(t, r.rotHeight + 1, 1.0);
    for (int32_t u = 0; u < r.rotHeight; ++u)
        sample(-2, u, 0.0), sample(r.rotWidth + 1, u, 1.0);
}

Region fit(LabelPlane& plane, Box box, int32_t id) {
    Region r{id, -1, -1, -1, -1, -1, -1, -1, -1, -1.0};
    EXPECT_EQ(plane.analyzer.fitRegion(&r, box, id), Status::Ok);
    EXPECT_EQ(r.id, id);
    return r;
}

void expectBoxRegion(const Region& r, Box box) {
    EXPECT_EQ(r.top, box.top);
    EXPECT_EQ(r.left, box.left);
    EXPECT_EQ(r.width, box.right - box.left + 1);
    EXPECT_EQ(r.height, box.bottom - box.top + 1);
    EXPECT_EQ(r.rotWidth, r.width);
    EXPECT_EQ(r.rotHeight, r.height);
    EXPECT_EQ(r.originX, 0);
    EXPECT_EQ(r.originY, 0);
    EXPECT_EQ(r.angle, 0.0);
    EXPECT_FALSE(std::signbit(r.angle));
}

TEST(FitRegion, SolidUprightRectangleComesBackAsItsBox) {
    const struct Case {
        const char* what;
        Box box;
    } cases[] = {
        {"block", {20, 69, 30, 109}},    {"touching every page edge", {0, 99, 0, 119}},
        {"one pixel", {5, 5, 7, 7}},     {"one row", {40, 40, 3, 90}},
        {"one column", {2, 97, 60, 60}}, {"two by two", {98, 99, 118, 119}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelPlane plane(120, 100);
        plane.fill(c.box, 9);
        // Foreign labels in and around the box belong to others.
        plane.fill({std::max(c.box.top - 1, 0), std::max(c.box.top - 1, 0), 0, 119}, 4);
        plane.at(c.box.bottom, c.box.right) = 9;
        if (c.box.right < 119) plane.at(c.box.bottom, c.box.right + 1) = 5;
        plane.fill(c.box, 9);
        expectBoxRegion(fit(plane, c.box, 9), c.box);
        // A box larger than the component, even than the page: the fit is
        // of the own pixels.
        expectBoxRegion(fit(plane, {0, 99, 0, 119}, 9), c.box);
        expectBoxRegion(fit(plane, {-4, 130, -2, 150}, 9), c.box);
    }
}

TEST(FitRegion, TurnedRectanglesComeBackWithTheirSidesAndAngle) {
    const struct Case {
        Turned drawn;
        double angle;          // degrees expected
        double width, height;  // sides expected
    } cases[] = {
        {{150, 120, 300, 180, 3}, 3, 300, 180},
        {{150, 140, 300, 180, -3}, -3, 300, 180},
        {{150, 80, 300, 180, 12}, 12, 300, 180},
        {{150, 160, 300, 180, -12}, -12, 300, 180},
        {{90, 40, 600, 400, 7}, 7, 600, 400},  // a photo scanned 7 degrees off
        {{80, 150, 600, 400, 1}, 1, 600, 400},
        {{300, 40, 300, 180, 44}, 44, 300, 180},
        {{300, 40, 300, 180, 45}, 45, 300, 180},
        {{300, 40, 300, 180, 46}, -44, 180, 300},  // the other side is nearer upright
        {{150, 250, 300, 180, -44}, -44, 300, 180},
        {{1, 1, 300, 180, 30}, 30, 300, 180},  // reaching the page's first row and column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drawn at " << c.drawn.degrees << " degrees");
        LabelPlane plane(760, 560);
        c.drawn.draw(plane, 3);
        const Box box = plane.boxOf(3);
        const Region r = fit(plane, box, 3);
        EXPECT_NEAR(r.angle / kDegree, c.angle, 0.3);
        EXPECT_NEAR(r.rotWidth, c.width, 2.0);
        EXPECT_NEAR(r.rotHeight, c.height, 2.0);
        expectHolds(plane, r, 3);
        expectRingJustOutside(plane, r, 3, c.drawn, 4.0);
    }
}

TEST(FitRegion, RaggedUprightBlocksStayUpright) {
    const Box block{50, 199, 100, 299};
    {
        SCOPED_TRACE("a pixel above its first corner and one below the opposite one");
        LabelPlane plane(400, 260);
        plane.fill(block, 2);
        plane.at(block.top - 1, block.left) = 2;
        plane.at(block.bottom + 1, block.right) = 2;
        const Box box{block.top - 1, block.bottom + 1, block.left, block.right};
        expectBoxRegion(fit(plane, box, 2), box);
    }
    {
        SCOPED_TRACE("every edge a pixel uneven");
        LabelPlane plane(400, 260);
        plane.fill(block, 2);
        std::mt19937 random(7);
        for (int32_t row = block.top; row <= block.bottom; ++row) {
            if (random() % 2) plane.at(row, block.left - 1) = 2;
            if (random() % 2) plane.at(row, block.right + 1) = 2;
        }
        for (int32_t column = block.left; column <= block.right; ++column) {
            if (random() % 2) plane.at(block.top - 1, column) = 2;
            if (random() % 2) plane.at(block.bottom + 1, column) = 2;
        }
        const Box box = plane.boxOf(2);
        expectBoxRegion(fit(plane, box, 2), box);
    }
}

TEST(FitRegion, ThinAndTinyComponents) {
    {
        SCOPED_TRACE("two pixels on a diagonal: no side is better than upright");
        LabelPlane plane(30, 30);
        plane.at(10, 10) = 2;
        plane.at(11, 11) = 2;
        expectBoxRegion(fit(plane, {10, 11, 10, 11}, 2), {10, 11, 10, 11});
    }
    {
        SCOPED_TRACE("a line one pixel thick at 12 degrees");
        LabelPlane plane(260, 80);
        const Turned line{20, 10, 200, 1, 12};
        line.draw(plane, 2);
        const Region r = fit(plane, plane.boxOf(2), 2);
        EXPECT_NEAR(r.angle / kDegree, 12.0, 0.5);
        EXPECT_NEAR(r.rotWidth, 200, 2.0);
        EXPECT_LE(r.rotHeight, 3);
        expectHolds(plane, r, 2);
        expectRingJustOutside(plane, r, 2, line, 4.0);
    }
}

TEST(FitRegion, WithoutOwnPixelsTheBoxIsTheRegion) {
    LabelPlane plane(50, 40);
    plane.fill({5, 20, 5, 30}, 4);
    const Box box{5, 20, 5, 30};
    expectBoxRegion(fit(plane, box, 6), box);
}

TEST(ContentBox, TightBoxOfWhatIsLeftInsideTheGivenBox) {
    LabelPlane plane(60, 50);
    plane.at(12, 40) = 1;  // text
    plane.at(30, 7) = 5;   // a component
    plane.fill({20, 22, 15, 18}, 3);
    plane.at(49, 59) = 2;  // in the last row and column
    const struct Case {
        const char* what;
        Box given, expected;
    } cases[] = {
        {"whole page", {0, 49, 0, 59}, {12, 49, 7, 59}},
        {"part of the page", {0, 40, 0, 50}, {12, 30, 7, 40}},
        {"one pixel inside", {25, 35, 0, 10}, {30, 30, 7, 7}},
        {"nothing inside: unchanged", {0, 10, 0, 59}, {0, 10, 0, 59}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box box = c.given;
        EXPECT_EQ(plane.analyzer.contentBox(&box), Status::Ok);
        EXPECT_EQ(box.top, c.expected.top);
        EXPECT_EQ(box.bottom, c.expected.bottom);
        EXPECT_EQ(box.left, c.expected.left);
        EXPECT_EQ(box.right, c.expected.right);
    }
    PageAnalyzer noPlane;
    Box box{0, 9, 0, 9};
    EXPECT_EQ(noPlane.contentBox(&box), Status::NoMemory);
    EXPECT_EQ(box.right, 9);
}

// The row scans against pixel-by-pixel ones, on random rows whose lengths
// straddle the scan block, the strip and the chunk of strips, with empty
// stretches, text (1) and other labels, negative ones included.
TEST(LabelScan, FastScansMatchPixelByPixel) {
    std::mt19937 random(20261224);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    int64_t text = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t columns = pick(0, 3) == 0 ? pick(250, 600) : pick(0, 40);
        std::vector<int32_t> line(static_cast<size_t>(columns));
        const int density = pick(0, 20);
        for (int32_t& v : line) {
            if (pick(0, 99) >= density) continue;
            const int kind = pick(0, 3);
            v = kind == 0 ? 1 : kind == 1 ? pick(2, 9) : kind == 2 ? -pick(1, 3) : 1;
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << columns << " columns");

        const int32_t begin = pick(0, columns), end = pick(begin, columns);
        int32_t first = end, last = -7;
        for (int32_t c = begin; c < end; ++c)
            if (line[c] != 0) {
                if (first == end) first = c;
                last = c;
            }
        EXPECT_EQ(labelscan::firstSet(line.data(), begin, end), first);
        EXPECT_EQ(labelscan::lastSet(line.data(), begin, end, -7), last);

        const int32_t strips = (columns + labelscan::kTextStripWidth - 1) / labelscan::kTextStripWidth;
        const size_t stride = static_cast<size_t>(pick(1, 3));
        std::vector<int32_t> counts(strips * stride, -1), expected(strips * stride, -1);
        labelscan::StripCounts plain{0, -1, -1};
        for (int32_t s = 0; s < strips; ++s) {
            int32_t count = 0;
            for (int32_t c = s * labelscan::kTextStripWidth;
                 c < std::min(columns, (s + 1) * labelscan::kTextStripWidth); ++c)
                count += line[c] == 1;
            expected[s * stride] = count;
            plain.pixels += count;
            if (count != 0 && plain.firstStrip < 0) plain.firstStrip = s;
            if (count != 0) plain.lastStrip = s;
        }
        const labelscan::StripCounts fast =
            labelscan::countTextStrips(line.data(), columns, counts.data(), stride);
        EXPECT_EQ(counts, expected);
        EXPECT_EQ(fast.pixels, plain.pixels);
        EXPECT_EQ(fast.firstStrip, plain.firstStrip);
        EXPECT_EQ(fast.lastStrip, plain.lastStrip);
        text += plain.pixels;
    }
    EXPECT_GT(text, 10000);
}

// Lines of word-like blobs along a direction `degrees` below the
// horizontal, as classification leaves text: label 1.
void drawText(LabelPlane& plane, double x0, double y0, double degrees, int lines, int lineLength) {
    constexpr int kLinePitch = 36, kLetterHeight = 18, kLetterWidth = 7, kLetterGap = 3, kWordGap = 12;
    std::mt19937 random(11);
    for (int line = 0; line < lines; ++line) {
        double t = 0;
        while (t < lineLength) {
            const int letters = 2 + random() % 6;
            for (int k = 0; k < letters && t < lineLength; ++k, t += kLetterWidth + kLetterGap) {
                // Letters of uneven height stand on the line's baseline.
                const int height = kLetterHeight - static_cast<int>(random() % 8);
                const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
                const double u = line * kLinePitch + (kLetterHeight - height);
                const Turned placed{x0 + t * c - u * s, y0 + t * s + u * c, kLetterWidth,
                                    static_cast<double>(height), degrees};
                const int32_t cx = static_cast<int32_t>(placed.x0), cy = static_cast<int32_t>(placed.y0);
                for (int32_t row = std::max(cy - 30, 0); row < std::min(cy + 30, plane.height()); ++row)
                    for (int32_t column = std::max(cx - 30, 0); column < std::min(cx + 30, plane.width());
                         ++column)
                        if (placed.holds(column, row)) plane.at(row, column) = 1;
            }
            t += kWordGap;
        }
    }
}

TEST(FitTextRegion, FindsTheSkewOfTheTextLines) {
    for (double degrees : {1.5, -1.5, 0.0, 3.2}) {
        SCOPED_TRACE(testing::Message() << "text at " << degrees << " degrees");
        LabelPlane plane(700, 560);
        drawText(plane, 60, 60, degrees, 11, 560);
        // A photo's pixels keep their label and are no text.
        Turned{520, 460, 120, 60, -20}.draw(plane, 7);
        Region r{0, -1, -1, -1, -1, -1, -1, -1, -1, -1.0};
        EXPECT_EQ(plane.analyzer.fitTextRegion(&r, {0, 559, 0, 699}), Status::Ok);
        EXPECT_EQ(r.id, 0);
        if (degrees == 0.0) {
            expectBoxRegion(r, plane.boxOf(1));
        } else {
            EXPECT_NEAR(r.angle / kDegree, degrees, 0.1);
        }
        expectHolds(plane, r, 1);
        // The rectangle is the text's: lines of 560 columns, 11 lines of 36 rows.
        EXPECT_NEAR(r.rotWidth, 560, 8);
        EXPECT_NEAR(r.rotHeight, 10 * 36 + 18, 8);
    }
}

TEST(FitTextRegion, WithoutTextTheBoxAndNoSkew) {
    LabelPlane plane(80, 60);
    plane.fill({10, 30, 10, 50}, 4);
    Region r{0, -1, -1, -1, -1, -1, -1, -1, -1, -1.0};
    EXPECT_EQ(plane.analyzer.fitTextRegion(&r, {0, 59, 0, 79}), Status::Ok);
    expectBoxRegion(r, {0, 59, 0, 79});
}

// fitTextRegion's one scratch block is the analyzer's kind of allocation,
// so its failure is reported. fitRegion's status is read by nobody, so it
// takes none of that kind: failing the analyzer's k-th allocation must not
// land in a service that cannot report it.
TEST(RegionServices, AllocationFailures) {
    LabelPlane plane(200, 150);
    drawText(plane, 10, 10, 2.0, 3, 150);
    Turned{120, 60, 50, 40, 10}.draw(plane, 2);
    Region r{0, -1, -1, -1, -1, -1, -1, -1, -1, -1.0};
    EXPECT_EQ(testsupport::countAllocations([&] { plane.analyzer.fitTextRegion(&r, {0, 149, 0, 199}); }), 1);
    EXPECT_EQ(testsupport::countAllocations([&] { fit(plane, plane.boxOf(2), 2); }), 0);
    Box box{0, 149, 0, 199};
    EXPECT_EQ(testsupport::countAllocations([&] { plane.analyzer.contentBox(&box); }), 0);

    testsupport::FailAllocation guard(1);
    EXPECT_EQ(plane.analyzer.fitTextRegion(&r, {0, 149, 0, 199}), Status::NoMemory);
    EXPECT_TRUE(guard.triggered());
}

TEST(SetRegion, TheBoxWithItsIdAndAngle) {
    PageAnalyzer analyzer;
    Region r{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1.0};
    EXPECT_EQ(analyzer.setRegion(&r, {3, 12, 4, 20}, 0, 0.0), Status::Ok);
    EXPECT_EQ(r.id, 0);
    expectBoxRegion(r, {3, 12, 4, 20});
    analyzer.setRegion(&r, {3, 12, 4, 20}, 6, 0.25);
    EXPECT_EQ(r.id, 6);
    EXPECT_EQ(r.angle, 0.25);
}

// The calipers against trying every hull edge with every vertex, and the
// hull against every input point, on random lattice point sets.
TEST(Geometry, CalipersFindTheSmallestRectangleOverEveryHullEdge) {
    using geometry::Point;
    std::mt19937 random(3);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<Point> points;
        const int count = 3 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
            points.push_back({static_cast<int64_t>(random() % 60), static_cast<int64_t>(random() % 60)});
        std::sort(points.begin(), points.end(),
                  [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        points.erase(std::unique(points.begin(), points.end(),
                                 [](Point a, Point b) { return a.x == b.x && a.y == b.y; }),
                     points.end());
        std::vector<Point> hull;
        geometry::convexHull(points, hull);
        if (hull.size() < 3) continue;  // all on one line
        SCOPED_TRACE(trial);
        const size_t n = hull.size();
        long double best = -1;
        for (size_t i = 0; i < n; ++i) {
            const Point a = hull[i], b = hull[(i + 1) % n];
            for (size_t k = 0; k < n; ++k)
                if (k != i && k != (i + 1) % n) {
                    ASSERT_GT(geometry::cross(a, b, hull[k]), 0) << "hull not strictly convex";
                }
            for (const Point& p : points)
                ASSERT_GE(geometry::cross(a, b, p), 0) << "point outside the hull";
            const Point e{b.x - a.x, b.y - a.y};
            int64_t low = INT64_MAX, high = INT64_MIN, tall = 0;
            for (const Point& p : hull) {
                low = std::min(low, geometry::dot(e, p)), high = std::max(high, geometry::dot(e, p));
                tall = std::max(tall, geometry::cross(a, b, p));
            }
            const long double area = static_cast<long double>(high - low) * tall / geometry::dot(e, e);
            if (best < 0 || area < best) best = area;
        }
        EXPECT_NEAR(static_cast<double>(geometry::minimumAreaDirection(hull).area), static_cast<double>(best),
                    1e-9);
    }
}

}  // namespace
