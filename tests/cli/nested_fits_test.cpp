// nested_fits_test.cpp: fits that lie inside another on one page: the whole
// print is kept over its picture or a part of it, the prints over a block
// round them, and prints that merely touch are left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "nested_fits.h"

using namespace pageanalyzer;

namespace {

// A rectangle w by h about (cx, cy), turned by `degrees`.
Region turned(int32_t id, double cx, double cy, int32_t w, int32_t h, double degrees = 0) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const double x0 = cx - 0.5 * w * c + 0.5 * h * s, y0 = cy - 0.5 * w * s - 0.5 * h * c;
    double xs[4] = {x0, x0 + w * c, x0 + w * c - h * s, x0 - h * s};
    double ys[4] = {y0, y0 + w * s, y0 + w * s + h * c, y0 + h * c};
    const int32_t left = static_cast<int32_t>(std::floor(*std::min_element(xs, xs + 4)));
    const int32_t top = static_cast<int32_t>(std::floor(*std::min_element(ys, ys + 4)));
    const int32_t right = static_cast<int32_t>(std::ceil(*std::max_element(xs, xs + 4)));
    const int32_t bottom = static_cast<int32_t>(std::ceil(*std::max_element(ys, ys + 4)));
    return Region{id,
                  top,
                  left,
                  right - left,
                  bottom - top,
                  w,
                  h,
                  static_cast<int32_t>(std::lround(x0)) - left,
                  static_cast<int32_t>(std::lround(y0)) - top,
                  a};
}

std::vector<int32_t> keptIds(const std::vector<Region>& fits) {
    std::vector<int32_t> ids;
    for (size_t i : unnestedFits(fits))
        ids.push_back(fits[i].id);
    return ids;
}

}  // namespace

TEST(NestedFits, ShareInsideFollowsTheTurnOfBoth) {
    const Region outer = turned(1, 500, 500, 600, 900, 0.6);
    EXPECT_NEAR(shareInside(turned(2, 500, 500, 500, 800, -0.4), outer), 1.0, 1e-9);
    // Half of it past the outer's right side.
    EXPECT_NEAR(shareInside(turned(3, 800, 500, 200, 400, 0.6), outer), 0.5, 0.05);
    EXPECT_EQ(shareInside(turned(4, 1400, 500, 200, 400), outer), 0.0);
    EXPECT_EQ(shareInside(Region{5, 0, 0, 0, 0, 0, 0, 0, 0, 0.0}, outer), 0.0);
}

TEST(NestedFits, KeepsTheWholePrintAndTheParts) {
    struct Case {
        const char* what;
        std::vector<Region> fits;
        std::vector<int32_t> kept;
    };
    const Region print = turned(1, 600, 700, 600, 900, 0.3);
    const Region right = turned(2, 1206, 700, 600, 900, -0.2);
    const std::vector<Case> cases = {
        // The picture inside a white border, found beside the whole print.
        {"bordered picture", {turned(9, 600, 700, 480, 770, 0.3), print, right}, {1, 2}},
        {"same print twice", {print, right, print}, {1, 2}},
        // A bright end of a print that the search found on its own.
        {"bright end", {print, turned(3, 600, 960, 596, 380, 0.3)}, {1}},
        // A block round two prints that was not parted, found with them.
        {"block round two", {turned(4, 903, 700, 1212, 904), print, right}, {1, 2}},
        // A block round a print and a neighbour it failed to part from,
        // and one of the two: both stay, the print is not lost.
        {"unparted neighbour", {turned(5, 1100, 700, 1600, 1100), turned(6, 600, 700, 500, 700)}, {5, 6}},
        // Neighbours whose fits overlap along a gutter are not nested.
        {"side by side", {print, turned(7, 1180, 700, 600, 900)}, {1, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptIds(c.fits), c.kept) << c.what;
}
