// region_geometry.cpp: the region services the analysis asks for.
//   contentBox     the tight box of what is left on the label plane
//   fitRegion      the minimum-area rectangle a photo lies in
//   fitTextRegion  the rectangle of the text, turned by the skew of its lines
//   setRegion      a region from a box and an angle
//
// fitRegion takes, row by row, the outermost pixels of the component and
// the corners of those pixels, so that a solid block's hull is exactly its
// outline; rotating calipers over that hull give the minimum-area rectangle.
// The upright rectangle is kept unless a turned one is clearly smaller.
//
// fitTextRegion counts the text pixels of each row in narrow column strips,
// then shears the strips against each other for each trial skew: the skew
// that lines the text up makes the row projection peakiest (the largest
// sum of squared row counts). A coarse search over +-5 degrees on a reduced
// table is refined to 0.05 degrees on the full one.
//
// Both place their rectangle with placeRectangle (geometry.h): a corner on
// the pixel lattice, whole samples per side, every pixel centre within half
// a sample of it, and an extent that is the rectangle's box joined with the
// pixels' own box, clipped to the page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <vector>

#include "Host.h"
#include "geometry.h"
#include "internal.h"
#include "label_scan.h"

namespace pageanalyzer {

namespace {

using geometry::Extents;
using geometry::Placement;
using geometry::Point;

// A ragged upright block (thresholding leaves its edges a pixel uneven)
// can be enclosed by a slightly turned rectangle that saves about one row
// or one column of pixels. A true turn by a saves (W^2 + H^2) sin a cos a.
// Asking for a saving above (W + H) pixels keeps ragged blocks upright and
// still finds turns from about (W + H) / (W^2 + H^2) radians: 0.6 degrees
// on a 100-pixel square, 0.06 degrees on a 1000-pixel one.
constexpr long double kUprightSavingPerSide = 1.0L;

// Text skew search.
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int32_t kFineStripWidth = labelscan::kTextStripWidth;  // columns per strip of the full table
constexpr int32_t kCoarseStripFactor = 4;                        // fine strips per coarse strip
constexpr int32_t kCoarseRowFactor = 2;                          // rows per coarse row
constexpr int32_t kCoarseSteps = 20;                             // +-20 steps of 0.25 degrees: +-5 degrees
constexpr double kCoarseStep = 0.25 * kDegree;
constexpr int32_t kFineStepsPerCoarse = 5;  // 0.05-degree steps per coarse step
constexpr double kFineStep = 0.05 * kDegree;
constexpr int32_t kFineLimit = kCoarseSteps * kFineStepsPerCoarse;
// Straight text scores within rounding of its neighbours at +-0.05 degrees
// when the block is narrow; such a near tie is read as no skew at all.
constexpr double kUprightScoreTolerance = 1e-3;

// The box within the page; empty (bottom < top or right < left) when it
// lies outside.
Box clipToPage(Box box, int32_t width, int32_t height) {
    return {std::max(box.top, 0), std::min(box.bottom, height - 1), std::max(box.left, 0),
            std::min(box.right, width - 1)};
}

bool isEmpty(Box box) { return box.bottom < box.top || box.right < box.left; }

void fillFromBox(Region* region, Box box, double angle) {
    region->top = box.top;
    region->left = box.left;
    region->width = box.right - box.left + 1;
    region->height = box.bottom - box.top + 1;
    region->rotWidth = region->width;
    region->rotHeight = region->height;
    region->originX = 0;
    region->originY = 0;
    region->angle = angle;
}

// Rounds a sample position to its pixel.
int64_t nearestPixel(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }

// Fills the region with a placed rectangle; the extent covers the
// rectangle's corner samples and the pixels themselves (`own`), so that a
// pixel that lies half a sample outside the corner samples still counts.
void fillFromPlacement(Region* region, double angle, double cosA, double sinA, const Placement& p, Box own,
                       int32_t width, int32_t height) {
    int64_t top = own.top, bottom = own.bottom, left = own.left, right = own.right;
    for (int64_t t : {int64_t{0}, p.rotWidth - 1}) {
        for (int64_t u : {int64_t{0}, p.rotHeight - 1}) {
            const double td = static_cast<double>(t), ud = static_cast<double>(u);
            const int64_t column = nearestPixel(static_cast<double>(p.x0) + td * cosA - ud * sinA);
            const int64_t row = nearestPixel(static_cast<double>(p.y0) + td * sinA + ud * cosA);
            top = std::min(top, row), bottom = std::max(bottom, row);
            left = std::min(left, column), right = std::max(right, column);
        }
    }
    top = std::max<int64_t>(top, 0), left = std::max<int64_t>(left, 0);
    bottom = std::min<int64_t>(bottom, height - 1), right = std::min<int64_t>(right, width - 1);
    region->top = static_cast<int32_t>(top);
    region->left = static_cast<int32_t>(left);
    region->width = static_cast<int32_t>(right - left + 1);
    region->height = static_cast<int32_t>(bottom - top + 1);
    region->rotWidth = static_cast<int32_t>(p.rotWidth);
    region->rotHeight = static_cast<int32_t>(p.rotHeight);
    region->originX = static_cast<int32_t>(p.x0 - left);
    region->originY = static_cast<int32_t>(p.y0 - top);
    region->angle = angle;
}

// Widens `e` by the projections of pixel centre (x, y).
void extend(Extents& e, double cosA, double sinA, double x, double y) {
    const double t = x * cosA + y * sinA, u = -x * sinA + y * cosA;
    e.tLow = std::min(e.tLow, t), e.tHigh = std::max(e.tHigh, t);
    e.uLow = std::min(e.uLow, u), e.uHigh = std::max(e.uHigh, u);
}

constexpr Extents kNoExtents{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};

// Text pixel counts per (strip, row), strip-major so that shearing a strip
// walks its rows contiguously.
struct CountTable {
    int32_t* counts;
    int32_t strips, rows;
    int32_t stripWidth;  // columns per strip
    int32_t rowsPerBin;  // page rows per table row
};

// Sum of squared row counts after shifting each strip by the rows that skew
// `tanA` moves it, relative to the middle column `middle`. `hist` holds
// rows + 2 * pad bins; pad exceeds every shift.
int64_t projectionScore(const CountTable& table, double tanA, double middle, int32_t* hist, int32_t pad) {
    // The sizes are read once: a store to a bin could otherwise be the
    // table's own fields, and the strip loop would stay scalar.
    const int32_t rows = table.rows, strips = table.strips;
    const int32_t bins = rows + 2 * pad;
    std::fill(hist, hist + bins, 0);
    for (int32_t s = 0; s < strips; ++s) {
        const double centre = (s + 0.5) * table.stripWidth;
        const double shift = -(centre - middle) * tanA / table.rowsPerBin;
        int32_t* out = hist + pad + static_cast<int32_t>(std::lround(shift));
        const int32_t* in = table.counts + static_cast<size_t>(s) * rows;
        for (int32_t r = 0; r < rows; ++r)
            out[r] += in[r];
    }
    int64_t score = 0;
    for (int32_t i = 0; i < bins; ++i)
        score += static_cast<int64_t>(hist[i]) * hist[i];
    return score;
}

// The best of the trial steps first .. last (angle = step * unit); a tie
// goes to the step nearer zero.
int32_t bestStep(const CountTable& table, int32_t first, int32_t last, double unit, double middle,
                 int32_t* hist, int32_t pad, int64_t* bestScore) {
    int32_t best = first;
    *bestScore = -1;
    for (int32_t step = first; step <= last; ++step) {
        const int64_t score = projectionScore(table, std::tan(step * unit), middle, hist, pad);
        if (score > *bestScore || (score == *bestScore && std::abs(step) < std::abs(best))) {
            best = step;
            *bestScore = score;
        }
    }
    return best;
}

}  // namespace

Status PageAnalyzer::contentBox(Box* box) {
    if (labelMap == nullptr) return Status::NoMemory;
    const Box b = clipToPage(*box, width, height);
    if (isEmpty(b)) return Status::Ok;

    auto rowHasContent = [&](int32_t row) {
        const int32_t* line = labelMap + static_cast<size_t>(row) * width;
        return labelscan::firstSet(line, b.left, b.right + 1) <= b.right;
    };
    int32_t top = b.top;
    while (top <= b.bottom && !rowHasContent(top))
        ++top;
    if (top > b.bottom) return Status::Ok;
    int32_t bottom = b.bottom;
    while (!rowHasContent(bottom))
        --bottom;

    // Each row only needs looking at outside the columns already known,
    // a block of pixels at a time where the block holds nothing.
    int32_t left = b.right, right = b.left;
    for (int32_t row = top; row <= bottom; ++row) {
        const int32_t* line = labelMap + static_cast<size_t>(row) * width;
        left = labelscan::firstSet(line, b.left, left);
        right = labelscan::lastSet(line, right + 1, b.right + 1, right);
    }
    *box = {top, bottom, std::min(left, right), std::max(left, right)};
    return Status::Ok;
}

Status PageAnalyzer::fitRegion(Region* region, Box box, int32_t id) {
    const Box b = clipToPage(box, width, height);
    if (labelMap == nullptr || isEmpty(b)) {
        fillFromBox(region, box, 0.0);
        return Status::Ok;
    }
    // Nobody reads this service's status, so a failed allocation cannot be
    // reported: the region falls back to the box. Its scratch therefore does
    // not come from the nothrow allocations whose failures the analysis
    // reports, and a failure here stays here.
    try {
        // Hull points relative to the box's corner, in (y, x) order: at
        // corner row y the outermost corners of pixel rows y - 1 and y.
        std::vector<Point> points;
        points.reserve(2 * static_cast<size_t>(b.bottom - b.top + 2));
        Box own{b.bottom + 1, b.top - 1, b.right + 1, b.left - 1};
        int64_t aboveFirst = -1, aboveLast = -1;  // pixel row above, -1 when it has none
        for (int32_t row = b.top; row <= b.bottom + 1; ++row) {
            int64_t first = -1, last = -1;
            if (row <= b.bottom) {
                // Only the outermost pixels count: look in from both ends.
                const int32_t* line = labelMap + static_cast<size_t>(row) * width;
                const int32_t* found = std::find(line + b.left, line + b.right + 1, id);
                if (found != line + b.right + 1) {
                    first = found - line;
                    last = b.right;
                    while (line[last] != id)
                        --last;
                }
            }
            if (first >= 0) {
                own.top = std::min(own.top, row), own.bottom = row;
                own.left = std::min<int32_t>(own.left, static_cast<int32_t>(first));
                own.right = std::max<int32_t>(own.right, static_cast<int32_t>(last));
            }
            int64_t low = -1, high = -1;
            if (aboveFirst >= 0) low = aboveFirst, high = aboveLast + 1;
            if (first >= 0) {
                low = low < 0 ? first : std::min(low, first);
                high = std::max(high, last + 1);
            }
            if (low >= 0) {
                const int64_t y = row - b.top;
                points.push_back({low - b.left, y});
                if (high != low) points.push_back({high - b.left, y});
            }
            aboveFirst = first, aboveLast = last;
        }
        if (points.empty()) {
            fillFromBox(region, box, 0.0);
            return Status::Ok;
        }

        std::vector<Point> hull;
        geometry::convexHull(points, hull);
        const int64_t boxWidth = own.right - own.left + 1, boxHeight = own.bottom - own.top + 1;
        Point edge{1, 0};
        if (hull.size() >= 3) {
            const geometry::Caliper best = geometry::minimumAreaDirection(hull);
            const long double upright = static_cast<long double>(boxWidth) * boxHeight;
            const long double margin = kUprightSavingPerSide * static_cast<long double>(boxWidth + boxHeight);
            if (best.area < upright - margin) edge = geometry::quarterTurn(best.edge);
        }
        const double angle =
            edge.y == 0 ? 0.0 : std::atan2(static_cast<double>(edge.y), static_cast<double>(edge.x));
        const double cosA = std::cos(angle), sinA = std::sin(angle);

        // The hull's extents are those of pixel corners; every pixel's
        // farthest corner lies half a pixel's projected size beyond its
        // centre, so the centres' extents follow exactly.
        Extents corners = kNoExtents;
        for (const Point& p : hull)
            extend(corners, cosA, sinA, static_cast<double>(p.x + b.left) - 0.5,
                   static_cast<double>(p.y + b.top) - 0.5);
        const double half = 0.5 * (std::abs(cosA) + std::abs(sinA));
        const Extents centres{corners.tLow + half, corners.tHigh - half, corners.uLow + half,
                              corners.uHigh - half};
        const Placement placement = geometry::placeRectangle(cosA, sinA, centres);
        fillFromPlacement(region, angle, cosA, sinA, placement, own, width, height);
    } catch (const std::bad_alloc&) {
        fillFromBox(region, box, 0.0);
    }
    return Status::Ok;
}

Status PageAnalyzer::fitTextRegion(Region* region, Box box) {
    const Box b = clipToPage(box, width, height);
    if (labelMap == nullptr) {
        fillFromBox(region, box, 0.0);
        return Status::NoMemory;
    }
    if (isEmpty(b)) {
        fillFromBox(region, box, 0.0);
        return Status::Ok;
    }
    const int32_t rows = b.bottom - b.top + 1, columns = b.right - b.left + 1;
    CountTable fine{nullptr, (columns + kFineStripWidth - 1) / kFineStripWidth, rows, kFineStripWidth, 1};
    CountTable coarse{nullptr, (fine.strips + kCoarseStripFactor - 1) / kCoarseStripFactor,
                      (rows + kCoarseRowFactor - 1) / kCoarseRowFactor, kFineStripWidth * kCoarseStripFactor,
                      kCoarseRowFactor};
    // The largest shift, at the outermost strip and the steepest trial skew.
    const double maxTan = std::tan((kFineLimit + kFineStepsPerCoarse) * kFineStep);
    const int32_t pad =
        static_cast<int32_t>(std::ceil((columns / 2.0 + kFineStripWidth * kCoarseStripFactor) * maxTan)) + 2;

    const size_t fineCells = static_cast<size_t>(fine.strips) * rows;
    const size_t coarseCells = static_cast<size_t>(coarse.strips) * coarse.rows;
    const size_t bins = static_cast<size_t>(rows) + 2 * static_cast<size_t>(pad);
    int32_t* scratch =
        detail::allocate<int32_t>(fineCells + coarseCells + 2 * static_cast<size_t>(rows) + bins);
    if (scratch == nullptr) return Status::NoMemory;
    fine.counts = scratch;
    coarse.counts = fine.counts + fineCells;
    int32_t* rowFirst = coarse.counts + coarseCells;  // first text column of each row, -1 for none
    int32_t* rowLast = rowFirst + rows;
    int32_t* hist = rowLast + rows;

    // A row's first and last text pixels lie in its first and last strips
    // that count any, so only those two strips are searched.
    int64_t textPixels = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t* line = labelMap + static_cast<size_t>(b.top + r) * width + b.left;
        const labelscan::StripCounts text =
            labelscan::countTextStrips(line, columns, fine.counts + r, static_cast<size_t>(rows));
        textPixels += text.pixels;
        rowFirst[r] = rowLast[r] = -1;
        if (text.pixels == 0) continue;
        rowFirst[r] = static_cast<int32_t>(
            std::find(line + text.firstStrip * kFineStripWidth, line + columns, 1) - line);
        rowLast[r] = std::min(columns, (text.lastStrip + 1) * kFineStripWidth) - 1;
        while (line[rowLast[r]] != 1)
            --rowLast[r];
    }
    if (textPixels == 0) {
        detail::release(scratch);
        fillFromBox(region, box, 0.0);
        return Status::Ok;
    }

    std::fill(coarse.counts, coarse.counts + coarseCells, 0);
    for (int32_t s = 0; s < fine.strips; ++s) {
        const int32_t* in = fine.counts + static_cast<size_t>(s) * rows;
        int32_t* out = coarse.counts + static_cast<size_t>(s / kCoarseStripFactor) * coarse.rows;
        for (int32_t r = 0; r < rows; ++r)
            out[r / kCoarseRowFactor] += in[r];
    }

    const double middle = columns / 2.0;
    int64_t score = 0;
    const int32_t coarseBest = bestStep(coarse, -kCoarseSteps, kCoarseSteps, kCoarseStep, middle, hist,
                                        pad / kCoarseRowFactor + 1, &score);
    // The coarse best lies within half a coarse step of the peak; a whole
    // step either side leaves room for a coarse table that blurs it.
    const int32_t first = std::max(-kFineLimit, (coarseBest - 1) * kFineStepsPerCoarse);
    const int32_t last = std::min(kFineLimit, (coarseBest + 1) * kFineStepsPerCoarse);
    int32_t step = bestStep(fine, first, last, kFineStep, middle, hist, pad, &score);
    if (step != 0 && first <= 0 && last >= 0 &&
        projectionScore(fine, 0.0, middle, hist, pad) >= (1.0 - kUprightScoreTolerance) * score)
        step = 0;

    const double angle = step == 0 ? 0.0 : step * kFineStep;
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    Extents centres = kNoExtents;
    Box own{b.bottom + 1, b.top - 1, b.right + 1, b.left - 1};
    for (int32_t r = 0; r < rows; ++r) {
        if (rowFirst[r] < 0) continue;
        const int32_t row = b.top + r, left = b.left + rowFirst[r], right = b.left + rowLast[r];
        extend(centres, cosA, sinA, left, row);
        extend(centres, cosA, sinA, right, row);
        own.top = std::min(own.top, row), own.bottom = row;
        own.left = std::min(own.left, left), own.right = std::max(own.right, right);
    }
    detail::release(scratch);
    const Placement placement = geometry::placeRectangle(cosA, sinA, centres);
    fillFromPlacement(region, angle, cosA, sinA, placement, own, width, height);
    return Status::Ok;
}

Status PageAnalyzer::setRegion(Region* region, Box box, int32_t id, double angle) {
    region->id = id;
    fillFromBox(region, box, angle);
    return Status::Ok;
}

}  // namespace pageanalyzer
