// page_fast_forms_test.cpp: the page pipeline's fast passes against the
// plain forms they stand in for, on varied random pages: each must give the
// same bytes, bits and regions.
//   halving       the working copy at half the page's resolution
//   ground field  the smoothed planes, the ground's surfaces and the mask;
//                 stretches of rows marked against other limits
//   fill bins     the colour histogram's bins near its sharp peaks; the
//                 samples on sharp edges; the drawn-picture measures of both
//                 sample forms from one walk
//   rounding      a row of points rounded to pixels on the raster
//   pieces        a mask eroded by a square in one go; runs joined into
//                 8-connected pieces; a rectangle's columns
//                 on a row, searched from a guess
//   page colour   the page's colour cells, on their own and while halving,
//                 and its verdict on them
//   sharp rows    a row's channels in any byte order; the 3 x 3 sums, the
//                 distance from the ground and the ridges of packed prints
//   kept buffers  a page analysed after others, or after the buffers were
//                 let go, reads as it reads in a thread of its own
//
// The plain forms are the passes as first written: a pixel, a channel and
// a double at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Page.h"
#include "chart_check.h"
#include "ground_field.h"
#include "leptonica_image.h"
#include "mask_erosion.h"
#include "mask_pieces.h"
#include "page_colour.h"
#include "raster_reader.h"
#include "sharp_rows.h"
#include "test_page.h"
#include "working_resolution.h"

namespace {

using pageanalyzer::Raster;

// The ground field as first written.
constexpr int32_t kSmoothRadius = 2;
// Side in pixels that the page is divided by to count its cells, so cells are not always exactly
// this size. A page 97 wide gets 97 / 32 = 3 columns, from 0, 32 and 64 to 97, the last one 33
// wide. A page narrower than 32 is still one whole cell.
constexpr int32_t kCell = 32;
// Largest mean absolute deviation, in levels, that a channel of an even cell may have. The limit
// itself still counts as even, which the tied columns in GroundFieldIsThePlainOne rely on.
constexpr double kEvenCell = 4.0;
// How many gray levels a cell's mean may lie from the commonest one and still be taken as ground.
// Each single channel gets twice this, 24 levels, from the median colour.
constexpr int32_t kGroundReach = 12;
// Upper bound on the rounds of fitting and dropping cells. Each round refits through the cells
// that the round before left in use. A failed fit ends the rounds early.
constexpr int kFitRounds = 3;
// Floor of the residual cut, in levels. On a page without grain the median residual is near 0, and
// without a floor the cut would drop ground cells over mere rounding.
constexpr double kMinResidualCut = 1.5;
// Multiplies the noise estimate to give the mask's step. The median deviation is first scaled by
// 1.4826, which turns it into a standard deviation for normally spread noise.
constexpr double kSpreadFactor = 4.0;
// Floor of the mask's step in levels. It also serves when no ground cell is left, as the median of
// no deviations is 0.
constexpr double kMinStep = 3.0;

// What plainGroundField returns for comparison with the fast field. The planes hold the smoothed
// levels in red, green, blue order, row by row without padding. The mask has the same layout, with
// 1 for a pixel off the ground and 0 for one on it.
struct PlainField {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> planes[3];
    pageanalyzer::GroundSurface ground[3];
    double step[3];
};

// Means of a (2r+1) x (2r+1) neighbourhood, clipped at the plane's edges.
std::vector<uint8_t> plainSmoothed(const std::vector<uint8_t>& plane, int32_t width, int32_t height,
                                   int32_t r) {
    // Holds the means along each row, scaled by 16, for the second pass down the columns. The
    // order matters to the result: this pass cuts off below a sixteenth, while the second rounds
    // to the nearest level, so swapping them could change bytes.
    std::vector<uint32_t> rows(plane.size());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = plane.data() + static_cast<size_t>(y) * width;
        uint32_t* out = rows.data() + static_cast<size_t>(y) * width;
        uint32_t sum = 0;
        int32_t count = 0;
        // Primes the running sum with the first r samples, because the loop below adds sample x +
        // r before it writes x. With r = 2 the window at x = 0 then holds samples 0, 1 and 2, a
        // count of 3. The bound by width keeps narrow planes from reading past the row.
        for (int32_t x = 0; x < std::min(r, width); ++x)
            sum += in[x], ++count;
        // The window slides by one sample in and one out, so the work per pixel does not grow with
        // r. The count follows the window, as near the ends fewer than 2r + 1 samples are in it.
        for (int32_t x = 0; x < width; ++x) {
            if (x + r < width) sum += in[x + r], ++count;
            if (x - r - 1 >= 0) sum -= in[x - r - 1], --count;
            // The sum is divided by the samples really in the window, so borders are not darkened.
            // A sum of 10 over 3 samples gives 160 / 3 = 53, which stands for 3.3125. The largest
            // value is 255 * 16 = 4080.
            out[x] = sum * 16 / static_cast<uint32_t>(count);  // 4 fractional bits
        }
    }
    std::vector<uint8_t> result(plane.size());
    // One running sum per column, moved down the page a row at a time. It starts with the first r
    // rows for the same reason as the row sums: row y + r is added just before row y is written.
    std::vector<uint32_t> column(static_cast<size_t>(width), 0);
    int32_t count = 0;
    for (int32_t y = 0; y < std::min(r, height); ++y, ++count)
        for (int32_t x = 0; x < width; ++x)
            column[x] += rows[static_cast<size_t>(y) * width + x];
    // A row enters the sums while one exists r below, and a row leaves once it is more than r
    // above. On planes shorter than the window neither may happen, and count stays at the rows
    // already primed.
    for (int32_t y = 0; y < height; ++y) {
        if (y + r < height) {
            for (int32_t x = 0; x < width; ++x)
                column[x] += rows[static_cast<size_t>(y + r) * width + x];
            ++count;
        }
        if (y - r - 1 >= 0) {
            for (int32_t x = 0; x < width; ++x)
                column[x] -= rows[static_cast<size_t>(y - r - 1) * width + x];
            --count;
        }
        uint8_t* out = result.data() + static_cast<size_t>(y) * width;
        // The row pass has already divided by its own count, so only the factor 16 and the number
        // of rows remain. Adding half the divisor rounds to nearest. With five rows the divisor is
        // 80, and a white column of 20400 gives 20440 / 80 = 255, within a byte.
        const uint32_t divisor = 16u * static_cast<uint32_t>(count);
        for (int32_t x = 0; x < width; ++x)
            out[x] = static_cast<uint8_t>((column[x] + divisor / 2) / divisor);
    }
    return result;
}

// Takes its values by copy, since nth_element reorders them and callers keep theirs in cell order.
// For an even count it returns the upper of the two middle values, not their mean: 1, 2, 3, 4
// gives 3. An empty list gives 0, which callers cover with a floor or a test of their own.
double plainMedianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Least squares through (x, y, v) by the normal equations; false when they
// are singular (too few or collinear cells).
bool plainFitSurface(const std::vector<double>& xs, const std::vector<double>& ys,
                     const std::vector<double>& vs, const std::vector<bool>& use,
                     pageanalyzer::GroundSurface& out) {
    // The normal equations of six unknowns as one augmented matrix: columns 0 to 5 hold the sums
    // of products of terms, column 6 the sums with the values. Keeping both in one array lets the
    // elimination treat the right-hand side like any other column.
    double a[6][7] = {};
    size_t n = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (!use[i]) continue;
        ++n;
        const double x = xs[i], y = ys[i];
        // The order of the terms fixes the order of the coefficients written to out.k: constant,
        // x, y, x squared, xy, y squared. The coordinates run from about -1 to 1, which keeps the
        // powers of similar size and the pivots meaningful.
        const double terms[6] = {1, x, y, x * x, x * y, y * y};
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 6; ++c)
                a[r][c] += terms[r] * terms[c];
            a[r][6] += terms[r] * vs[i];
        }
    }
    // Asks for twice as many cells as there are unknowns, and leaves before out is touched. A page
    // of 97 x 130 has 3 x 4 = 12 cells, so it can be fitted only if each of them is in use.
    if (n < 12) return false;
    // Gauss-Jordan elimination with row pivoting: the largest entry left in the column is swapped
    // onto the diagonal, which limits rounding error. The compared coefficients must agree
    // exactly, so the order of the operations is part of the result.
    for (int col = 0; col < 6; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 6; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // No usable pivot means that the cells do not determine the surface. A page of 40 x 420
        // shows it: it has one column of 13 cells, x is 0 in each, and the column for x holds only
        // zeros.
        if (std::abs(a[pivot][col]) < 1e-9) return false;
        std::swap(a[pivot], a[col]);
        // Clears the column above the pivot as well as below it, so that no back substitution is
        // needed. Columns left of col are already 0 in the pivot row, and so the inner loop can
        // start at col.
        for (int r = 0; r < 6; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < 7; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    // Only the diagonal and the right-hand side are left, so each coefficient is one quotient. The
    // pivot test above has kept the divisors away from 0.
    for (int r = 0; r < 6; ++r)
        out.k[r] = a[r][6] / a[r][r];
    return true;
}

// The mask of the page: each channel smoothed, the ground fitted as a
// smooth surface through the even cells of the ground's colour (the lamp's
// fall-off is smooth; prints, text and pictures are not part of it), and a
// pixel off the ground when some channel departs from it by more than the
// ground's own noise allows.
PlainField plainGroundField(const pageanalyzer::Raster& raster) {
    // The reader gives red, green and blue whatever the raster's byte order, one pixel at a time.
    // That makes this form slow but independent of the layouts that the fast passes treat in bulk.
    const pageanalyzer::RasterReader reader(raster);
    const int32_t width = reader.width(), height = reader.height();
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<uint8_t> planes[3];
    for (auto& plane : planes)
        plane.resize(n);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t rgb[3];
            reader.rgb(x, y, rgb);
            const size_t i = static_cast<size_t>(y) * width + x;
            planes[0][i] = rgb[0], planes[1][i] = rgb[1], planes[2][i] = rgb[2];
        }
    }
    // Smoothing comes before all the measuring. Cell spreads, surfaces, noise and mask are thus
    // taken from the same smoothed levels, and the step matches the noise that is left after
    // smoothing.
    for (auto& plane : planes)
        plane = plainSmoothed(plane, width, height, kSmoothRadius);

    // Cell means and spreads.
    const int32_t cellsX = std::max(1, width / kCell), cellsY = std::max(1, height / kCell);
    // Pixels and cells are placed at (x - halfW) / halfW, from -1 at the left edge to just under 1
    // at the right. The fit, the noise samples and the mask must share this scale, or the surface
    // would be read in the wrong place.
    const double halfW = 0.5 * width, halfH = 0.5 * height;
    std::vector<double> xs, ys, means[3];
    std::vector<bool> even;
    for (int32_t cy = 0; cy < cellsY; ++cy) {
        for (int32_t cx = 0; cx < cellsX; ++cx) {
            // Whole-number borders that meet without gaps or overlaps and reach the page's last
            // column and row. No cell is empty, since there are never more cells than pixels along
            // a side, and so the division by count below is sound.
            const int32_t x0 = cx * width / cellsX, x1 = (cx + 1) * width / cellsX;
            const int32_t y0 = cy * height / cellsY, y1 = (cy + 1) * height / cellsY;
            bool isEven = true;
            double m[3];
            for (int c = 0; c < 3; ++c) {
                // Two walks of the cell, as the deviations need the finished mean. The spread is a
                // mean of absolute, not squared, deviations, so a few far-off pixels weigh less
                // than they would in a variance.
                double sum = 0;
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x)
                        sum += planes[c][static_cast<size_t>(y) * width + x];
                const double count = static_cast<double>(x1 - x0) * (y1 - y0);
                m[c] = sum / count;
                double spread = 0;
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x)
                        spread += std::abs(planes[c][static_cast<size_t>(y) * width + x] - m[c]);
                // One uneven channel is enough to rule the cell out. The walk goes on over the
                // other channels because their means are still recorded for each cell, even or
                // not.
                if (spread / count > kEvenCell) isEven = false;
            }
            // The cell's centre in the fit's coordinates. On a page 64 wide the first cell runs
            // from 0 to 32, its centre is 16, and (16 - 32) / 32 gives -0.5.
            xs.push_back((0.5 * (x0 + x1) - halfW) / halfW);
            ys.push_back((0.5 * (y0 + y1) - halfH) / halfH);
            for (int c = 0; c < 3; ++c)
                means[c].push_back(m[c]);
            // xs, ys, means and even grow together, one entry a cell, row by row. Cell (cx, cy) is
            // therefore at cy * cellsX + cx, and the noise sampling below turns that index back
            // into a place on the page.
            even.push_back(isEven);
        }
    }
    // The ground's colour: the most common gray level of the even cells.
    std::vector<int32_t> histogram(256, 0);
    // The gray level is the plain mean of the three channels, cut to a whole number. Uneven cells
    // have no vote, so a busy print does not decide the ground however large it is.
    for (size_t i = 0; i < even.size(); ++i)
        if (even[i]) ++histogram[static_cast<int32_t>((means[0][i] + means[1][i] + means[2][i]) / 3)];
    // max_element returns the first of equal maxima, so on a tie the darker level wins. With no
    // even cell the histogram is all 0 and the mode is 0. A fast form must settle both cases in
    // the same way.
    const int32_t mode =
        static_cast<int32_t>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    double modeColour[3] = {0, 0, 0};
    // The ground's colour channel by channel, as the median of even cells within one level of the
    // mode. Gray alone cannot tell a tinted print from the lid, and this gives the test below a
    // colour to hold each channel to.
    for (int c = 0; c < 3; ++c) {
        std::vector<double> values;
        for (size_t i = 0; i < even.size(); ++i)
            if (even[i] && std::abs((means[0][i] + means[1][i] + means[2][i]) / 3 - mode) <= 1)
                values.push_back(means[c][i]);
        modeColour[c] = values.empty() ? mode : plainMedianOf(values);
    }
    std::vector<bool> use(even.size());
    for (size_t i = 0; i < even.size(); ++i) {
        // The gray test and the channel tests must both pass. Over a ground of 200, 200, 200 a
        // cell of 240, 200, 160 has the same gray, 200, but its red is 40 levels off, more than
        // the 24 allowed, and it is not used.
        use[i] = even[i] && std::abs((means[0][i] + means[1][i] + means[2][i]) / 3 - mode) <= kGroundReach;
        for (int c = 0; c < 3; ++c)
            use[i] = use[i] && std::abs(means[c][i] - modeColour[c]) <= 2 * kGroundReach;
    }
    pageanalyzer::GroundSurface ground[3];
    for (int round = 0; round < kFitRounds; ++round) {
        bool fitted = true;
        // The call stands before fitted in the condition, so each channel is fitted even after an
        // earlier one has failed. The matrix depends only on the places of the cells in use, and
        // so the three channels fail together.
        for (int c = 0; c < 3; ++c)
            fitted = plainFitSurface(xs, ys, means[c], use, ground[c]) && fitted;
        if (!fitted) {
            // Too little ground to fit a surface: a flat one at its colour.
            for (int c = 0; c < 3; ++c) {
                // The flat ground is the median of the cells in use, not of all the even ones, and
                // falls back to the mode when there are none. Small pages end here, such as 64 x
                // 64 with its four cells.
                std::vector<double> values;
                for (size_t i = 0; i < use.size(); ++i)
                    if (use[i]) values.push_back(means[c][i]);
                // Starts from a fresh surface and sets only the constant term, so nothing of a fit
                // from an earlier round remains in the others.
                ground[c] = pageanalyzer::GroundSurface{};
                ground[c].k[0] = values.empty() ? mode : plainMedianOf(values);
            }
            break;
        }
        // Cells that the fit leaves far off are not ground after all.
        std::vector<double> residuals;
        // A cell's residual is that of its worst channel, so a print that leaves the ground in one
        // colour only is still noticed. The list holds only cells in use, as the others would
        // widen the cut.
        for (size_t i = 0; i < use.size(); ++i)
            if (use[i]) {
                double worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(means[c][i] - ground[c].at(xs[i], ys[i])));
                residuals.push_back(worst);
            }
        // Three standard deviations, estimated from the median so that the outliers sought do not
        // raise their own limit. A median of 0.5 gives 3 * 1.4826 * 0.5, about 2.2. A median of
        // 0.2 gives about 0.9, and the floor of 1.5 holds instead.
        const double cut = std::max(kMinResidualCut, 3.0 * 1.4826 * plainMedianOf(residuals));
        // Cells are only ever dropped, and one that is out stays out in later rounds. After the
        // last round the set is narrowed once more without a new fit, and that narrowed set is
        // what the noise is measured on.
        for (size_t i = 0; i < use.size(); ++i) {
            if (!use[i]) continue;
            double worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(means[c][i] - ground[c].at(xs[i], ys[i])));
            use[i] = worst <= cut;
        }
    }
    // The pixels' own noise around the ground, from the ground cells.
    double step[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<double> deviations;
        for (size_t i = 0; i < use.size(); ++i) {
            if (!use[i]) continue;
            // Turns the index back into the cell's column and row, which holds only while cells
            // are stored row by row. The pixel is the cell's centre in whole numbers: the middle
            // one of three cells on a width of 97 gives 3 * 97 / 6 = 48.
            const int32_t cx = static_cast<int32_t>(i % cellsX), cy = static_cast<int32_t>(i / cellsX);
            const int32_t x = (2 * cx + 1) * width / (2 * cellsX), y = (2 * cy + 1) * height / (2 * cellsY);
            // Takes eight samples on the cell's middle row, at -8, -6 and so on up to 6 from the
            // centre. On pages narrower than that the clamp repeats the edge pixel, which then
            // counts several times in the median, and the fast form has to agree.
            for (int32_t d = -kCell / 4; d < kCell / 4; d += 2) {
                const int32_t px = std::clamp(x + d, 0, width - 1);
                const double g = ground[c].at((px - halfW) / halfW, (y - halfH) / halfH);
                deviations.push_back(std::abs(planes[c][static_cast<size_t>(y) * width + px] - g));
            }
        }
        // Each channel has its own step. A median deviation of 1 level gives 4 * 1.4826, about
        // 5.9, while one of 0.5 gives about 2.97 and is lifted to the floor of 3.
        step[c] = std::max(kMinStep, kSpreadFactor * 1.4826 * plainMedianOf(deviations));
    }
    PlainField field;
    for (int c = 0; c < 3; ++c)
        field.step[c] = step[c];
    field.width = width, field.height = height;
    field.mask.assign(n, 0);
    for (int32_t y = 0; y < height; ++y) {
        const double fy = (y - halfH) / halfH;
        for (int32_t x = 0; x < width; ++x) {
            const double fx = (x - halfW) / halfW;
            const size_t i = static_cast<size_t>(y) * width + x;
            // Stops at the first channel that departs from the ground by more than its step. A
            // pixel exactly one step off still counts as ground, so comparing with "at least" in a
            // fast form would change the mask.
            bool off = false;
            for (int c = 0; c < 3 && !off; ++c)
                off = std::abs(planes[c][i] - ground[c].at(fx, fy)) > step[c];
            field.mask[i] = off ? 1 : 0;
        }
    }
    // The planes are moved out only here, after the mask has been read from them.
    for (int c = 0; c < 3; ++c) {
        field.planes[c] = std::move(planes[c]);
        field.ground[c] = ground[c];
    }
    return field;
}

// The page colour's cells as first written.
std::vector<std::array<uint8_t, 3>> plainColourCells(const Raster& raster, int32_t dpi) {
    // A cell is a fiftieth of an inch wide, rounded to whole pixels and at least one: 300 dpi
    // gives 6, 75 dpi gives 1.5 and so 2, and 10 dpi gives 0, raised to 1.
    const int32_t side = std::max(1, static_cast<int32_t>(std::lround(dpi / 50.0)));
    const pageanalyzer::RasterReader reader(raster);
    // Only whole cells count. At 300 dpi a page 121 wide has 20 columns, and its last pixel column
    // is read by none of them.
    const int32_t columns = reader.width() / side, rows = reader.height() / side;
    // A page smaller than one cell has no cells, as 7 x 5 pixels at 600 dpi with a side of 12.
    // plainLooksColour takes the empty list as not in colour.
    if (columns <= 0 || rows <= 0) return {};
    std::vector<std::array<uint8_t, 3>> cells(static_cast<size_t>(columns) * rows);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            // The sums need 32 bits. At 13000 dpi a cell is 260 on a side, and a white one adds up
            // to 260 * 260 * 255 = 17238000.
            int32_t sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < side; ++dy)
                for (int32_t dx = 0; dx < side; ++dx) {
                    uint8_t rgb[3];
                    reader.rgb(x * side + dx, y * side + dy, rgb);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += rgb[k];
                }
            std::array<uint8_t, 3>& cell = cells[static_cast<size_t>(y) * columns + x];
            // Adds half the cell's area before dividing, so the mean is rounded to the nearest
            // level with halves going up.
            for (int k = 0; k < 3; ++k)
                cell[k] = static_cast<uint8_t>((sum[k] + side * side / 2) / (side * side));
        }
    return cells;
}

// The page colour's verdict on its cells as first written.
bool plainLooksColour(const std::vector<std::array<uint8_t, 3>>& cells) {
    if (cells.empty()) return false;
    constexpr int32_t bins = 32;
    // Counts the cells in a cube of 32 bins a channel, each 8 levels wide. The fullest bin is
    // taken as the paper, and on a tie the first one, since max_element keeps it.
    std::vector<uint32_t> counts(static_cast<size_t>(bins) * bins * bins, 0);
    for (const std::array<uint8_t, 3>& cell : cells)
        ++counts[((cell[0] >> 3) * bins + (cell[1] >> 3)) * bins + (cell[2] >> 3)];
    const size_t paperBin =
        static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    // A second walk averages the cells of that bin alone. The bin's borders are 8 levels apart,
    // too coarse to balance the channels by, while the mean gives the paper's colour within its
    // bin.
    int64_t paperSum[3] = {0, 0, 0}, paperCount = 0;
    for (const std::array<uint8_t, 3>& cell : cells)
        if (static_cast<size_t>(((cell[0] >> 3) * bins + (cell[1] >> 3)) * bins + (cell[2] >> 3)) ==
            paperBin) {
            for (int k = 0; k < 3; ++k)
                paperSum[k] += cell[k];
            ++paperCount;
        }
    int32_t gain[3];
    for (int k = 0; k < 3; ++k) {
        // The paper level is held to at least 128, so a dark page is not stretched until it looks
        // white. A paper of 90 is treated as 128 and stays darker than the limit for paper below.
        const int64_t paper = std::max<int64_t>(paperSum[k] / std::max<int64_t>(paperCount, 1), 128);
        // The gain has 8 fractional bits. A paper level of 240 gives 65280 / 240 = 272, and 240 *
        // 272 >> 8 brings it to 255. Each channel has its own gain, which takes a yellowish
        // paper's tint out before colour is looked for.
        gain[k] = static_cast<int32_t>(255 * 256 / paper);
    }
    int64_t foreground = 0, colourful = 0;
    for (const std::array<uint8_t, 3>& cell : cells) {
        int32_t c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(255, (cell[k] * gain[k]) >> 8);
        // A cell whose darkest channel is still at 235 or more after the gain is bare paper. It
        // counts neither as foreground nor as colourful, so a faint tint left over does not add up
        // across the page.
        if (std::min({c[0], c[1], c[2]}) >= 235) continue;
        ++foreground;
        // A foreground cell is colourful when its channels lie at least 50 levels apart after the
        // gain. The comparison adds 1 or 0 to the count.
        colourful += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) >= 50;
    }
    const double area = static_cast<double>(cells.size());
    // Either share is enough: a thousandth of the page or three hundredths of its foreground. The
    // test for more than 0 is needed because a blank page has no foreground, and 0 >= 0.03 * 0
    // would otherwise hold.
    return colourful > 0 && (static_cast<double>(colourful) >= 0.001 * area ||
                             static_cast<double>(colourful) >= 0.03 * static_cast<double>(foreground));
}

// Each pixel's piece by an 8-neighbour flood from each pixel not yet
// reached, in raster order: 0 off the mask, else the piece's number from 1.
std::vector<int32_t> plainPieces(const std::vector<uint8_t>& mask, int32_t width, int32_t height) {
    // The label array is also the record of what has been reached, so no second array is needed.
    // The explicit stack keeps a large piece from recursing once a pixel.
    std::vector<int32_t> label(mask.size(), 0), stack;
    int32_t pieces = 0;
    for (size_t start = 0; start < mask.size(); ++start) {
        if (!mask[start] || label[start]) continue;
        // The start is labelled before it goes on the stack, as neighbours are further down. A
        // pixel thus enters the stack once. Starts are met in raster order, so pieces are numbered
        // by their first pixel.
        label[start] = ++pieces;
        stack.assign(1, static_cast<int32_t>(start));
        while (!stack.empty()) {
            const int32_t i = stack.back();
            stack.pop_back();
            const int32_t y = i / width, x = i % width;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    // Tests column and row before the index is formed. Without it the last pixel
                    // of one row would count the first pixel of the next as its neighbour, as
                    // their indices follow each other.
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const int32_t j = ny * width + nx;
                    if (mask[j] && !label[j]) label[j] = pieces, stack.push_back(j);
                }
        }
    }
    return label;
}

using pageanalyzer::ChannelOrder;
using pageanalyzer::Image;
using pageanalyzer::PixPtr;

// A page of `order` with padded rows, its channels random levels on a few
// smooth patches so that blocks are neither all alike nor all noise.
testsupport::TestPage randomPage(std::mt19937& random, int32_t width, int32_t height, ChannelOrder order,
                                 uint32_t padding) {
    testsupport::TestPage page(width, height, order, padding);
    std::uniform_int_distribution<int> level(0, 255), coin(0, 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // One pixel in four is noise and the others lie on a ramp. The choice is made once a
            // pixel, so its three channels are either all random or all smooth.
            const bool noisy = coin(random) == 0;
            const auto at = [&](int base) {
                // The ramp climbs 3 levels a column and 5 a row and wraps at 256. It gives gentle
                // slopes for the rounding of means and sharp jumps at the wraps.
                return static_cast<uint8_t>(noisy ? level(random) : (base + 3 * x + 5 * y) & 0xff);
            };
            // The channels are drawn inside braces, which C++ evaluates from left to right. The
            // same seed therefore gives the same page, which plain function arguments would not
            // promise.
            page.set(y, x, {at(0), at(90), at(200)});
        }
    return page;
}

// Runs reducedCopy at a half and Leptonica's own pixScaleAreaMap2 on the same raster and asks for
// equal size, layout and bytes. Any difference in rounding or in the handling of a last odd row or
// column shows as a failure.
TEST(FastForms, HalvedCopyIsLeptonicasAreaMap) {
    std::mt19937 random(20261224);
    const ChannelOrder orders[] = {ChannelOrder::RGB,  ChannelOrder::BGR,  ChannelOrder::RGBA,
                                   ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR};
    // Odd sizes leave a last row or column without a partner for the 2 x 2 blocks. The smallest
    // page halves to a single pixel, and the longer rows leave room for bulk work with a
    // remainder.
    const int32_t sizes[][2] = {{2, 2}, {3, 5}, {17, 9}, {64, 33}, {101, 77}, {2, 31}};
    for (const ChannelOrder order : orders)
        for (const auto& size : sizes)
            for (const uint32_t padding : {0u, 5u}) {
                SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(order) << ", " << size[0]
                                                  << " x " << size[1] << ", padding " << padding);
                const testsupport::TestPage page = randomPage(random, size[0], size[1], order, padding);
                const Image fast = pageanalyzer::reducedCopy(page.raster(), 0.5);
                const PixPtr pix = pageanalyzer::pixOfRaster(page.raster());
                // Leptonica returns a new Pix, so it is put in a PixPtr at once, which releases
                // it. The source pix keeps its own owner and is only lent through get().
                const Image plain = pageanalyzer::imageOfPix(PixPtr(pixScaleAreaMap2(pix.get())));
                // Both images must exist before their sizes and pixels are read. The size checks
                // after it are assertions as well, because the loop over rows indexes both images
                // by the fast one's height.
                ASSERT_TRUE(fast && plain);
                ASSERT_EQ(fast.width, plain.width);
                ASSERT_EQ(fast.height, plain.height);
                ASSERT_EQ(fast.bytesPerLine, plain.bytesPerLine);
                ASSERT_EQ(fast.order, plain.order);
                EXPECT_EQ(fast.xDpi, plain.xDpi);
                // Compares row by row, width * 4 bytes at a time, so only the pixels have to
                // agree. Bytes a row may hold beyond them are left out of the comparison.
                for (int32_t y = 0; y < fast.height; ++y)
                    ASSERT_EQ(std::memcmp(fast.pixels + static_cast<size_t>(y) * fast.bytesPerLine,
                                          plain.pixels + static_cast<size_t>(y) * plain.bytesPerLine,
                                          static_cast<size_t>(fast.width) * 4),
                              0)
                        << "row " << y;
            }
}

// A scan of prints on a lid: a ground with the lamp's fall-off and grain
// of `noise` levels, and rectangles of other colours, some noisy, some flat.
testsupport::TestPage scanPage(std::mt19937& random, int32_t width, int32_t height, ChannelOrder order,
                               int noise, int prints) {
    // Padding of 3 bytes leaves rows of four-byte pixels starting off their natural boundary. A
    // pass that takes the row length for width times pixel size would read the wrong place from
    // the second row on.
    testsupport::TestPage page(width, height, order, 3);
    std::uniform_int_distribution<int> level(0, 255), grain(-noise, noise);
    const int ground = std::uniform_int_distribution<int>(150, 250)(random);
    const double fall = std::uniform_real_distribution<double>(0, 12)(random);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Distances are fractions of the page, at most 0.5 from the centre. The corners have
            // dx * dx + dy * dy = 0.5, so the fall-off of up to 12 darkens them by 6 levels at
            // most, a slope the fitted surface can follow.
            const double dx = (x - 0.5 * width) / width, dy = (y - 0.5 * height) / height;
            const int g = ground - static_cast<int>(fall * (dx * dx + dy * dy));
            // Grain is drawn again for each channel, so the channels' noise is independent. With a
            // noise of 0 the draw is 0 and the ground shows its fall-off and shifts alone.
            auto at = [&](int shift) {
                return static_cast<uint8_t>(std::clamp(g + shift + grain(random), 0, 255));
            };
            page.set(y, x, {at(0), at(-2), at(3)});
        }
    for (int k = 0; k < prints; ++k) {
        // Prints measure from one pixel to half the page. On a page one pixel wide the bound is
        // raised to 1, which keeps the range of the distribution valid, and left can then only be
        // 0.
        const int32_t w = std::uniform_int_distribution<int32_t>(1, std::max(1, width / 2))(random);
        const int32_t h = std::uniform_int_distribution<int32_t>(1, std::max(1, height / 2))(random);
        const int32_t left = std::uniform_int_distribution<int32_t>(0, width - w)(random);
        const int32_t top = std::uniform_int_distribution<int32_t>(0, height - h)(random);
        const testsupport::Rgb fill{static_cast<uint8_t>(level(random)), static_cast<uint8_t>(level(random)),
                                    static_cast<uint8_t>(level(random))};
        // Even prints are flat and odd ones spread by up to 30 levels. Flat prints give even cells
        // of a foreign colour, which the fit must reject by colour, and noisy ones tend to give
        // uneven cells, rejected by spread.
        const int spread = k % 2 ? 30 : 0;
        std::uniform_int_distribution<int> speck(-spread, spread);
        for (int32_t y = top; y < top + h; ++y)
            for (int32_t x = left; x < left + w; ++x)
                page.set(y, x,
                         {static_cast<uint8_t>(std::clamp(fill.r + speck(random), 0, 255)),
                          static_cast<uint8_t>(std::clamp(fill.g + speck(random), 0, 255)),
                          static_cast<uint8_t>(std::clamp(fill.b + speck(random), 0, 255))});
    }
    return page;
}

// Each form of the passes: the widest the processor has (where it has no
// wide vectors, the portable one again) and the portable one.
constexpr pageanalyzer::GroundPasses kGroundPasses[] = {pageanalyzer::GroundPasses::Widest,
                                                        pageanalyzer::GroundPasses::Portable};

// Compares fillGroundField with plainGroundField stage by stage: planes, surfaces, steps, then the
// mask. Since later stages are computed from earlier ones, the first failing assertion points at
// the stage where the two part.
TEST(FastForms, GroundFieldIsThePlainOne) {
    std::mt19937 random(7);
    // Widths on either side of the vectors' 16 and 32 columns, and pages
    // narrower or shorter than the smoothing's five taps.
    const int32_t sizes[][2] = {{1, 1},   {4, 3},    {5, 5},   {2, 9},     {31, 17}, {37, 6},
                                {64, 64}, {97, 130}, {131, 3}, {260, 190}, {40, 420}};
    const ChannelOrder orders[] = {ChannelOrder::RGB,  ChannelOrder::BGR,  ChannelOrder::RGBA,
                                   ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR};
    pageanalyzer::GroundField fast;  // reused, as the pipeline reuses it
    int page = 0;
    for (const auto& size : sizes)
        for (const int noise : {0, 1, 3, 9, 40})
            for (const int prints : {0, 3}) {
                // The byte orders take turns from page to page rather than multiplying the number
                // of pages. The plain field is computed once a page and serves both forms of the
                // passes.
                const ChannelOrder order = orders[page++ % 6];
                const testsupport::TestPage scan = scanPage(random, size[0], size[1], order, noise, prints);
                const PlainField plain = plainGroundField(scan.raster());
                for (const pageanalyzer::GroundPasses passes : kGroundPasses) {
                    SCOPED_TRACE(::testing::Message()
                                 << size[0] << " x " << size[1] << ", noise " << noise << ", prints "
                                 << prints << ", order " << static_cast<int>(order) << ", passes "
                                 << static_cast<int>(passes));
                    pageanalyzer::fillGroundField(scan.raster(), fast, passes);
                    ASSERT_EQ(fast.width, plain.width);
                    ASSERT_EQ(fast.height, plain.height);
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(fast.planes[c], plain.planes[c]) << "channel " << c;
                        // The doubles are compared for equality, without a tolerance. A fast form
                        // may regroup its sums only where that leaves the result the same to the
                        // last bit.
                        for (int k = 0; k < 6; ++k)
                            ASSERT_EQ(fast.ground[c].k[k], plain.ground[c].k[k])
                                << "channel " << c << ", term " << k;
                        ASSERT_EQ(fast.step[c], plain.step[c]) << "channel " << c;
                    }
                    ASSERT_EQ(fast.mask, plain.mask);
                }
            }
    // Columns whose one cell's deviations sum to exactly the even limit:
    // the whole-number test cannot tell, the doubles do.
    const std::vector<std::vector<uint8_t>> ties = {{24, 16, 24, 8, 16, 0},
                                                    {24, 16, 24, 40, 16, 40, 40},
                                                    {16, 24, 24, 40, 24, 0, 8, 24},
                                                    {40, 8, 24, 40, 8, 16, 24, 8, 16, 16}};
    // The first column smooths to 21, 18, 18, 13, 12, 8 with a mean of 15. The deviations 6, 3, 3,
    // 2, 3, 7 add up to 24, and 24 / 6 is exactly 4, so the cell is even. Green is constant and
    // plays no part.
    for (const std::vector<uint8_t>& column : ties) {
        testsupport::TestPage scan(1, static_cast<int32_t>(column.size()));
        for (size_t y = 0; y < column.size(); ++y)
            scan.set(static_cast<int32_t>(y), 0, {column[y], 128, column[y]});
        const PlainField plain = plainGroundField(scan.raster());
        for (const pageanalyzer::GroundPasses passes : kGroundPasses) {
            pageanalyzer::fillGroundField(scan.raster(), fast, passes);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(fast.planes[c], plain.planes[c]);
            // The first term tells whether the cell was taken as even. One cell is too few to fit,
            // so the flat ground is its mean, 15 for the first column. Judged uneven, the page
            // would have no even cell and a ground of 0.
            EXPECT_EQ(fast.ground[0].k[0], plain.ground[0].k[0]);
            EXPECT_EQ(fast.mask, plain.mask);
        }
    }
}

// The bins near the histogram's sharp peaks as first written: every
// neighbourhood of the whole cube summed and maximised, one axis at a time.
std::vector<int32_t> plainAroundEachBin(std::vector<int32_t> cube, int32_t radius, bool sum) {
    using pageanalyzer::kBins;
    using pageanalyzer::kLevels;
    // Each line is copied out before it is replaced. Writing into the cube while reading it would
    // feed finished sums into the windows of the bins that follow.
    std::vector<int32_t> line(kLevels);
    // Works along one axis after another, red, green, blue. Sums and maxima over a cube's
    // neighbourhood split this way, so three short windows replace one of (2 * radius + 1) cubed
    // bins with the same result.
    for (const int32_t stride : {kLevels * kLevels, kLevels, 1}) {
        for (int32_t start = 0; start < kBins; ++start) {
            // Keeps only the bins whose coordinate along this axis is 0, the starts of lines.
            // Without it a line would be processed from its middle too, and i * stride would run
            // beyond its end.
            if ((start / stride) % kLevels != 0) continue;
            for (int32_t i = 0; i < kLevels; ++i)
                line[i] = cube[start + i * stride];
            for (int32_t i = 0; i < kLevels; ++i) {
                int32_t value = 0;
                // The window is cut at the cube's faces and does not wrap, so bins at the extremes
                // see fewer neighbours. Maxima start from 0, which suits counts as they are not
                // negative.
                for (int32_t j = std::max(0, i - radius); j <= std::min(kLevels - 1, i + radius); ++j)
                    value = sum ? value + line[j] : std::max(value, line[j]);
                cube[start + i * stride] = value;
            }
        }
    }
    return cube;
}

// Builds three cubes: sums over 3 bins a side, sums over 7, and the highest 3-bin sum within 2
// bins. A peak is judged from these, and then its direct neighbours are marked with it.
std::vector<uint8_t> plainBinsOnFills(const std::vector<int32_t>& counts, int64_t samples) {
    const std::vector<int32_t> inner = plainAroundEachBin(counts, 1, true);
    const std::vector<int32_t> whole = plainAroundEachBin(counts, 3, true);
    const std::vector<int32_t> highest = plainAroundEachBin(inner, 2, false);
    std::vector<int32_t> peaks(pageanalyzer::kBins, 0);
    // A peak holds over 0.2 percent of the samples, is the highest within two bins, and has less
    // than half its own sum in the shell around it. An inner sum of 100 passes with a whole of 149
    // but not with 150. Bins that tie for the highest can each be a peak.
    for (int32_t b = 0; b < pageanalyzer::kBins; ++b)
        peaks[b] = inner[b] > 0.002 * static_cast<double>(samples) && inner[b] == highest[b] &&
                   whole[b] - inner[b] < 0.5 * inner[b];
    const std::vector<int32_t> near = plainAroundEachBin(peaks, 1, false);
    return std::vector<uint8_t>(near.begin(), near.end());
}

// Histograms of a few fills spread by noise, at the cube's corners and
// edges too, over a spread of photo-like samples.
TEST(FastForms, FillBinsAreTheDenseOnes) {
    using pageanalyzer::kLevels;
    std::mt19937 random(17);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        std::vector<int32_t> counts(pageanalyzer::kBins, 0);
        int64_t samples = 0;
        // Raises the count and the total together. The share a peak needs is taken from samples,
        // so the two have to stay in step.
        auto add = [&](int32_t r, int32_t g, int32_t b, int32_t n) {
            counts[static_cast<size_t>((r * kLevels + g) * kLevels + b)] += n;
            samples += n;
        };
        std::uniform_int_distribution<int32_t> level(0, kLevels - 1), spread(-2, 2);
        // Gives 0, 2, 4 or 6 fills, so some histograms hold scattered samples only and have no
        // planted peak.
        const int fills = trial % 4 * 2;
        for (int f = 0; f < fills; ++f) {
            // Every third trial puts red at its lowest level, and every odd fill has blue at its
            // highest. This places peaks on the cube's faces and edges, where the windows are cut.
            const int32_t r = trial % 3 == 0 ? 0 : level(random), g = level(random),
                          b = f % 2 ? kLevels - 1 : level(random);
            const int32_t weight = std::uniform_int_distribution<int32_t>(50, 4000)(random);
            // The weights fall off as 1, a half, a third and so on, which gives some of the fills
            // a sharp centre and others a broad one. Even the lightest fill adds at least 50 / 30
            // = 1 sample each time.
            for (int k = 0; k < 30; ++k)
                add(std::clamp(r + spread(random), 0, kLevels - 1),
                    std::clamp(g + spread(random), 0, kLevels - 1),
                    std::clamp(b + spread(random), 0, kLevels - 1), weight / (1 + k));
        }
        // The thin scatter leaves most bins at 0, and the dense one raises both the floor around
        // the peaks and the total that their share is measured against.
        const int scattered = trial < 6 ? 2000 : 60000;
        for (int k = 0; k < scattered; ++k)
            add(level(random), level(random), level(random), 1);
        ASSERT_EQ(pageanalyzer::binsOnFills(counts, samples), plainBinsOnFills(counts, samples));
    }
}

// Masks of scattered samples, lines and blocks, on grids narrower and
// shorter than the reach as well, grown as asking each sample's square.
TEST(FastForms, GrownMaskIsTheSquareAroundEachSample) {
    std::mt19937 random(23);
    for (const auto [columns, rows, reach] :
         {std::array<int32_t, 3>{1, 1, 3}, {2, 9, 3}, {7, 3, 2}, {37, 29, 3}, {64, 48, 2}, {101, 5, 0}}) {
        for (const double density : {0.0, 0.01, 0.3, 0.9}) {
            SCOPED_TRACE(::testing::Message()
                         << columns << " x " << rows << " reach " << reach << " density " << density);
            std::vector<uint8_t> mask(static_cast<size_t>(columns) * rows);
            std::bernoulli_distribution set(density);
            for (uint8_t& m : mask)
                m = set(random) ? 1 : 0;
            std::vector<uint8_t> plain(mask.size(), 0);
            // Each sample looks at its whole square and is set if any sample in it is. The square
            // is cut at the grid's edges, so on a grid of 2 x 9 with a reach of 3 it takes in both
            // columns. A reach of 0 gives the mask back.
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x)
                    for (int32_t v = std::max(0, y - reach); v <= std::min(rows - 1, y + reach); ++v)
                        for (int32_t u = std::max(0, x - reach); u <= std::min(columns - 1, x + reach); ++u)
                            if (mask[static_cast<size_t>(v) * columns + u])
                                plain[static_cast<size_t>(y) * columns + x] = 1;
            ASSERT_EQ(pageanalyzer::grownSquare(mask, columns, rows, reach), plain);
        }
    }
}

// Rounding to the nearest pixel as std::llround rounds: halves away from
// zero, the largest fractions below a half, and values past 2^52.
TEST(FastForms, NearestPixelIsLlround) {
    // 0.49999999999999994 is the largest double below a half. Adding 0.5 to it rounds up to 1.0 in
    // double arithmetic, so rounding by floor(v + 0.5) would give 1 where llround gives 0.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  -1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  0x1p52 - 0.5,
                                  -(0x1p52 - 0.5),
                                  0x1p52,
                                  -0x1p52,
                                  0x1p53 + 2,
                                  1e300,
                                  -1e300};
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> near(-5000.0, 5000.0);
    // Each draw gives three values: itself, the half above its floor, and the double next to that
    // half on the side of zero. The last two lie one step apart and round to different pixels.
    for (int k = 0; k < 100000; ++k) {
        const double v = near(random);
        values.push_back(v);
        values.push_back(std::floor(v) + 0.5);
        values.push_back(std::nextafter(std::floor(v) + 0.5, 0.0));
    }
    for (const double v : values)
        ASSERT_EQ(pageanalyzer::nearestPixel(v), std::llround(v)) << v;
}

// A row of points rounded at once, in both forms, as rounding each and
// asking whether it lies on the raster: halves on either side of both
// ends, values far off, NaN and infinities, and rows of odd lengths.
TEST(FastForms, NearestInRangeIsEachPointRounded) {
    std::mt19937_64 random(31);
    for (const int32_t limit : {1, 2, 7, 2480, 3508, 65536, 2147483647}) {
        // Every int32_t is exact as a double, so the values built around top lie exactly where
        // they are meant to, also for the largest limit.
        const double top = limit;
        std::vector<double> values = {0.0,
                                      -0.0,
                                      0.5,
                                      -0.5,
                                      -0.49999999999999994,
                                      -1.0,
                                      -1.5,
                                      top - 0.5,
                                      top - 0.50000000000000011,
                                      top,
                                      top + 0.5,
                                      top - 1.0,
                                      std::nextafter(top - 0.5, 0.0),
                                      0x1p31,
                                      -0x1p31,
                                      0x1p52,
                                      1e300,
                                      -1e300,
                                      HUGE_VAL,
                                      -HUGE_VAL,
                                      std::nan("")};
        // Reaches a tenth of the limit and 3 more beyond both ends. Even a limit of 1 then gets
        // many points on either side of the raster as well as on it.
        std::uniform_real_distribution<double> spread(-0.1 * top - 3, 1.1 * top + 3);
        for (int k = 0; k < 20000; ++k) {
            const double v = spread(random);
            values.push_back(v);
            values.push_back(std::floor(v) + 0.5);
            values.push_back(std::nextafter(std::floor(v) + 0.5, -HUGE_VAL));
        }
        // The first 21 values, the special ones, keep their places and only the random ones are
        // shuffled. The short rows are therefore known: the first three values are 0, -0 and 0.5.
        std::shuffle(values.begin() + 21, values.end(), random);
        for (const int32_t count : {0, 1, 2, 3, static_cast<int32_t>(values.size())}) {
            SCOPED_TRACE(::testing::Message() << "limit " << limit << " count " << count);
            std::vector<int32_t> plain(static_cast<size_t>(count));
            for (int32_t k = 0; k < count; ++k) {
                const double v = values[static_cast<size_t>(k)];
                // NaN is set apart before rounding because it has no nearest pixel, and it counts
                // as off the raster.
                const int64_t nearest = std::isnan(v) ? -1 : pageanalyzer::nearestPixel(v);
                // The range is tested after rounding, not before. For a limit of 7 the point 6.5
                // rounds to 7 and is off, while the double just below it rounds to 6 and is on. At
                // the other end -0.5 is off, but -0.49999999999999994 rounds to 0 and is on.
                plain[static_cast<size_t>(k)] =
                    nearest >= 0 && nearest < limit ? static_cast<int32_t>(nearest) : -1;
            }
            for (const auto form : {pageanalyzer::Rounding::Vectors, pageanalyzer::Rounding::Portable}) {
                // Filled with -7, which is no possible answer, as results are -1 or a pixel from
                // 0. An element that a form forgets to write, such as one in the remainder of a
                // row, shows up as a mismatch.
                std::vector<int32_t> out(static_cast<size_t>(count), -7);
                pageanalyzer::nearestInRange(values.data(), count, limit, out.data(), form);
                ASSERT_EQ(out, plain) << (form == pageanalyzer::Rounding::Vectors ? "vectors" : "portable");
            }
        }
    }
}

// The samples on sharp edges counted as at each sample from its 3 x 3
// square: grids of smooth and of sharp luma, with samples off the page
// scattered and in blocks, down to grids too small to hold a square.
TEST(FastForms, EdgeCountsAreEachSamplesSquare) {
    std::mt19937 random(37);
    for (const auto [columns, rows] :
         {std::array<int32_t, 2>{1, 1}, {2, 5}, {3, 3}, {5, 2}, {17, 9}, {64, 40}, {243, 121}}) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(::testing::Message() << columns << " x " << rows << " trial " << trial);
            const size_t count = static_cast<size_t>(columns) * rows;
            std::vector<int32_t> bin(count, 0);
            std::vector<uint8_t> luma(count, 0);
            std::uniform_int_distribution<int32_t> level(0, 255), bins(0, pageanalyzer::kBins - 1);
            // The largest change between neighbours in a row: 255 makes nearly each square an
            // edge, 8 makes few or none, and 40 gives a mixture around the limit.
            const int32_t jump = trial % 3 == 0 ? 255 : trial % 3 == 1 ? 40 : 8;
            std::uniform_int_distribution<int32_t> step(-jump, jump);
            int32_t v = level(random);
            for (size_t at = 0; at < count; ++at) {
                v = std::clamp(v + step(random), 0, 255);
                luma[at] = static_cast<uint8_t>(v);
                bin[at] = bins(random);
            }
            // Two trials have no sample off the page, two have 2 percent scattered, and two have
            // 30 percent. Squares spoiled by a single sample and long spoiled stretches both
            // occur.
            std::bernoulli_distribution off(trial < 2 ? 0.0 : trial < 4 ? 0.02 : 0.3);
            for (int32_t& b : bin)
                if (off(random)) b = -1;
            if (trial == 5 && rows > 4)
                std::fill(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(2 * columns), -1);
            int64_t edges = 0, inside = 0;
            // Only samples with a full square around them are visited. Grids with fewer than three
            // rows or columns give 0 edges out of 0.
            for (int32_t j = 1; j + 1 < rows; ++j)
                for (int32_t i = 1; i + 1 < columns; ++i) {
                    bool onPage = true;
                    int32_t gx = 0, gy = 0;
                    for (int32_t dj = -1; dj <= 1; ++dj)
                        for (int32_t di = -1; di <= 1; ++di) {
                            const size_t at = static_cast<size_t>(j + dj) * columns + (i + di);
                            onPage = onPage && bin[at] >= 0;
                            // These are the Sobel weights: 1, 2, 1 across the direction of the
                            // difference. The centre gets 2 as well, but both its offsets are 0
                            // and it adds nothing.
                            const int32_t weight = (di == 0 || dj == 0) ? 2 : 1;
                            gx += di * weight * luma[at];
                            gy += dj * weight * luma[at];
                        }
                    // A square with any sample off the page is left out of both counts, since the
                    // luma of such a sample does not belong to the picture.
                    if (!onPage) continue;
                    ++inside;
                    // Compares squares and so needs no root. A straight step of 20 levels gives 4
                    // * 20 = 80, exactly the limit and not an edge, while 21 levels give 84 and
                    // count as one.
                    edges += gx * gx + gy * gy > 80 * 80;
                }
            // Started at -1, which no count can be, so a call that returned early without setting
            // its results would fail here.
            int64_t fastEdges = -1, fastInside = -1;
            pageanalyzer::edgeCounts(bin, luma, columns, rows, fastEdges, fastInside);
            EXPECT_EQ(fastInside, inside);
            ASSERT_EQ(fastEdges, edges);
        }
    }
}

// The drawn-picture grid sampled a point at a time, each sample the pixel
// nearest its point or the rounded mean of the step x step pixels from it,
// and its texture and line spread as first written.
struct PlainDrawnGrid {
    // Samples across and down. Both arrays hold columns * rows entries, row by row.
    int32_t columns = 0, rows = 0;
    std::vector<int32_t> bin;  // -1: off the page
    std::vector<uint8_t> luma;
};

// Samples the middle of a possibly turned rectangle, one point at a time. Each point is rounded to
// a pixel, optionally averaged over a small square, and stored as a colour bin and a luma, which
// plainTextureShare and plainLineSpread then read.
PlainDrawnGrid plainDrawnGrid(const Raster& raster, const pageanalyzer::Region& region, int32_t dpi,
                              bool averaged) {
    PlainDrawnGrid g;
    const pageanalyzer::RasterReader reader(raster);
    // The distance between samples, for about 150 of them an inch but not closer than one pixel:
    // 300 dpi gives 2 and 600 dpi gives 4. It need not be whole, as 200 dpi gives a third more
    // than 1.
    const double step = std::max(1.0, dpi / 150.0);
    g.columns = static_cast<int32_t>(region.rotWidth * 0.7 / step);
    g.rows = static_cast<int32_t>(region.rotHeight * 0.7 / step);
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    // Starts 15 percent in from both sides, which together with the 70 percent sampled above
    // leaves the grid in the middle and the print's border out of it.
    const double t0 = (region.rotWidth - 1) * 0.15, u0 = (region.rotHeight - 1) * 0.15;
    // Each sample starts as off the page, and only those that hit a pixel are overwritten. The
    // luma of the rest stays 0, so readers must look at the bin first.
    g.bin.assign(static_cast<size_t>(g.columns) * g.rows, -1);
    g.luma.assign(g.bin.size(), 0);
    for (int32_t j = 0; j < g.rows; ++j)
        for (int32_t i = 0; i < g.columns; ++i) {
            const double t = t0 + i * step, u = u0 + j * step;
            // t runs along the rectangle and u across it, turned by the region's angle about its
            // origin. Each point is computed from i and j afresh, not by adding steps, so rounding
            // errors do not build up along a row.
            const int64_t x = pageanalyzer::nearestPixel(x0 + t * c - u * s);
            const int64_t y = pageanalyzer::nearestPixel(y0 + t * s + u * c);
            if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) continue;
            uint8_t rgb[3];
            reader.rgb(static_cast<int32_t>(x), static_cast<int32_t>(y), rgb);
            if (averaged) {
                // The square is the step rounded up, so 200 dpi averages 2 x 2 pixels. It extends
                // right and down from the nearest pixel and is not centred on it. At the page's
                // edge the last column or row is repeated to keep the divisor at n * n.
                const int32_t n = static_cast<int32_t>(std::ceil(step));
                int32_t sum[3] = {0, 0, 0};
                for (int32_t dy = 0; dy < n; ++dy)
                    for (int32_t dx = 0; dx < n; ++dx) {
                        uint8_t v[3];
                        reader.rgb(std::min(static_cast<int32_t>(x) + dx, raster.width - 1),
                                   std::min(static_cast<int32_t>(y) + dy, raster.height - 1), v);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += v[k];
                    }
                for (int k = 0; k < 3; ++k)
                    rgb[k] = static_cast<uint8_t>((sum[k] + n * n / 2) / (n * n));
            }
            const size_t at = static_cast<size_t>(j) * g.columns + i;
            // Drops two bits a channel, which leaves 64 levels each, and packs them with red
            // highest. A valid bin is never negative, so -1 stays free to mean off the page.
            g.bin[at] = ((rgb[0] >> 2) * 64 + (rgb[1] >> 2)) * 64 + (rgb[2] >> 2);
            // The weights add up to 16384, which is 2 to the 14th, so gray keeps its level and
            // white stays at 255. The 8192 added before the shift rounds to nearest.
            g.luma[at] = static_cast<uint8_t>((rgb[0] * 4899 + rgb[1] * 9617 + rgb[2] * 1868 + 8192) >> 14);
        }
    return g;
}

// The share of samples where the luma bends sharply. Only a sample that has itself and its four
// direct neighbours on the page is judged, and when none is, the share is 0 instead of a division
// by 0.
double plainTextureShare(const PlainDrawnGrid& g) {
    int64_t bent = 0, judged = 0;
    for (int32_t j = 1; j + 1 < g.rows; ++j)
        for (int32_t i = 1; i + 1 < g.columns; ++i) {
            const size_t at = static_cast<size_t>(j) * g.columns + i;
            if (g.bin[at] < 0 || g.bin[at - 1] < 0 || g.bin[at + 1] < 0 || g.bin[at - g.columns] < 0 ||
                g.bin[at + g.columns] < 0)
                continue;
            ++judged;
            // A second difference ignores even slopes and answers to lines and specks. The levels
            // 90, 100, 110 give 0, while 90, 100, 90 give 20, above the limit of 12. One direction
            // is enough to count the sample.
            const int32_t across = 2 * g.luma[at] - g.luma[at - 1] - g.luma[at + 1];
            const int32_t down = 2 * g.luma[at] - g.luma[at - g.columns] - g.luma[at + g.columns];
            bent += std::abs(across) > 12 || std::abs(down) > 12;
        }
    return judged == 0 ? 0.0 : static_cast<double>(bent) / static_cast<double>(judged);
}

// The luma's standard deviation within lines, pooled over the rows and then over the columns, and
// the smaller of the two. A picture of plain horizontal bands has rows of one level each and gets
// 0, however much the bands differ.
double plainLineSpread(const PlainDrawnGrid& g) {
    auto along = [&](bool alongRows) {
        const int32_t lines = alongRows ? g.rows : g.columns, length = alongRows ? g.columns : g.rows;
        double sum = 0;
        int64_t taken = 0;
        for (int32_t a = 0; a < lines; ++a) {
            double s1 = 0, s2 = 0;
            int32_t n = 0;
            for (int32_t b = 0; b < length; ++b) {
                const size_t at = alongRows ? static_cast<size_t>(a) * g.columns + b
                                            : static_cast<size_t>(b) * g.columns + a;
                if (g.bin[at] < 0) continue;
                s1 += g.luma[at], s2 += static_cast<double>(g.luma[at]) * g.luma[at], ++n;
            }
            // A line with a single sample has no spread. Leaving it out of taken as well keeps it
            // from pulling the result down.
            if (n < 2) continue;
            // s2 - s1 * s1 / n is the sum of squared distances from the line's own mean. For 10
            // and 20 it is 500 - 900 / 2 = 50. Adding these sums up and dividing once by all
            // samples gives longer lines more weight.
            sum += s2 - s1 * s1 / n, taken += n;
        }
        return taken == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(taken));
    };
    return std::min(along(true), along(false));
}

// The measures of `form` that measureDrawnForms takes for it are those
// that measureDrawn gives (`alone`), the others 0.
void expectFormMeasures(const pageanalyzer::DrawnMeasures& form, const pageanalyzer::DrawnMeasures& alone,
                        bool averaged) {
    EXPECT_EQ(form.measured, alone.measured);
    EXPECT_EQ(form.fillShare, alone.fillShare);
    EXPECT_EQ(form.fillCover, alone.fillCover);
    // The work is split between the two forms: line art, edges and texture come from the plain
    // samples, and the line spread from the averaged ones. A value must be blank in the other form
    // even where measuring that form alone would find one.
    EXPECT_EQ(form.lineArt, averaged ? false : alone.lineArt);
    EXPECT_EQ(form.edgeShare, averaged ? 0.0 : alone.edgeShare);
    EXPECT_EQ(form.textureShare, averaged ? 0.0 : alone.textureShare);
    EXPECT_EQ(form.lineSpread, averaged ? alone.lineSpread : 0.0);
}

// Both forms of the drawn-picture measures from one walk of the grid are
// each form measured alone (what each is taken for), and their texture and
// spread those of the grid sampled a point at a time: on upright, tilted
// and cut-off rectangles, with steps of one to four pixels (a square of 9
// pixels has no shift for its mean).
TEST(FastForms, DrawnMeasuresAreThePlainOnes) {
    std::mt19937 random(41);
    const testsupport::TestPage page = scanPage(random, 700, 520, ChannelOrder::BGRA, 6, 5);
    const testsupport::TestPage noisy = randomPage(random, 300, 260, ChannelOrder::RGB, 1);
    struct Case {
        const testsupport::TestPage* page;
        pageanalyzer::Region region;
        int32_t dpi;
    };
    // The unturned and the turned size are the same here and the origin offsets are 0. The
    // rectangle therefore turns about its top left corner, and a turned or shifted one can lie
    // partly off the page.
    auto rect = [](int32_t left, int32_t top, int32_t w, int32_t h, double degrees) {
        return pageanalyzer::Region{1, top, left, w, h, w, h, 0, 0, degrees * std::numbers::pi / 180};
    };
    const std::vector<Case> cases = {
        {&page, rect(0, 0, 700, 520, 0), 300},      {&page, rect(40, 30, 400, 300, 3.5), 300},
        {&page, rect(500, 300, 400, 400, -8), 300}, {&page, rect(-120, 60, 500, 380, 20), 600},
        {&page, rect(100, 80, 420, 360, 1), 450},   {&page, rect(10, 10, 300, 250, 0), 150},
        {&noisy, rect(0, 0, 300, 260, 0), 300},     {&noisy, rect(20, -40, 260, 240, -30), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.region.left << "," << c.region.top << " at " << c.dpi << " dpi");
        const Raster raster = c.page->raster();
        const pageanalyzer::DrawnForms forms = pageanalyzer::measureDrawnForms(raster, c.region, c.dpi);
        for (const bool averaged : {false, true}) {
            const pageanalyzer::DrawnMeasures alone =
                pageanalyzer::measureDrawn(raster, c.region, c.dpi, averaged);
            expectFormMeasures(averaged ? forms.averaged : forms.plain, alone, averaged);
            // Asked before the plain grid is compared, so that a record with nothing measured
            // cannot agree with an empty result by chance.
            ASSERT_TRUE(alone.measured);
            const PlainDrawnGrid grid = plainDrawnGrid(raster, c.region, c.dpi, averaged);
            EXPECT_EQ(alone.textureShare, plainTextureShare(grid));
            EXPECT_EQ(alone.lineSpread, plainLineSpread(grid));
        }
    }
    // Too few samples: nothing measured, in either form.
    const pageanalyzer::DrawnForms small =
        pageanalyzer::measureDrawnForms(page.raster(), rect(0, 0, 20, 200, 0), 300);
    // At 300 dpi the 20 pixels of width leave only about seven columns of samples, while the
    // height would be enough. A form that looked at one side alone could miss this.
    EXPECT_FALSE(small.plain.measured);
    EXPECT_FALSE(small.averaged.measured);
}

// Stretches of rows marked against limits other than the field's steps,
// as the cores of prints side by side are, against the test at each pixel.
TEST(FastForms, OffGroundRowsAreThePixelTest) {
    std::mt19937 random(13);
    // The same test as the mask's in plainGroundField, but against limits that are passed in. Its
    // coordinates are formed in the same way, since a difference in the last bit could tip a pixel
    // that lies exactly on a limit.
    auto plainOff = [](const pageanalyzer::GroundField& field, const double limit[3], int32_t x, int32_t y) {
        const double fx = (x - 0.5 * field.width) / (0.5 * field.width);
        const double fy = (y - 0.5 * field.height) / (0.5 * field.height);
        const size_t i = static_cast<size_t>(y) * field.width + x;
        for (int c = 0; c < 3; ++c)
            if (std::abs(field.planes[c][i] - field.ground[c].at(fx, fy)) > limit[c]) return true;
        return false;
    };
    auto check = [&](const pageanalyzer::GroundField& field, const double limit[3]) {
        for (const pageanalyzer::GroundPasses passes : kGroundPasses) {
            SCOPED_TRACE(::testing::Message() << "passes " << static_cast<int>(passes));
            const pageanalyzer::OffGroundRows rows(field, limit, passes);
            std::vector<uint8_t> marks(static_cast<size_t>(field.width));
            for (int32_t y = 0; y < field.height; ++y) {
                // Picks a stretch of at least one pixel that may start and end anywhere, so the
                // bulk passes also start off their usual boundary and finish with a remainder.
                const int32_t from = std::uniform_int_distribution<int32_t>(0, field.width - 1)(random);
                const int32_t to = std::uniform_int_distribution<int32_t>(from + 1, field.width)(random);
                rows.mark(y, from, to, marks.data());
                // The marks are counted from the start of the stretch, not from the page's left
                // edge, hence the index x - from.
                for (int32_t x = from; x < to; ++x)
                    ASSERT_EQ(marks[static_cast<size_t>(x - from)], plainOff(field, limit, x, y) ? 1 : 0)
                        << "pixel " << x << ", " << y;
            }
        }
    };
    // Besides even limits there are fractional ones, limits of 0 where any departure marks the
    // pixel, and a set with 300. Levels span only 255, so over a ground within that span the outer
    // channels of that set mark nothing and the middle one decides.
    const double limits[][3] = {{24, 24, 24}, {3, 7.25, 0.5}, {0, 0, 0}, {300, 2, 300}};
    pageanalyzer::GroundField field;
    for (const int32_t width : {1, 7, 130, 900})
        for (const int noise : {0, 3, 40}) {
            const testsupport::TestPage scan = scanPage(random, width, 60, ChannelOrder::RGB, noise, 3);
            pageanalyzer::fillGroundField(scan.raster(), field);
            for (const auto& limit : limits) {
                SCOPED_TRACE(::testing::Message() << "width " << width << ", noise " << noise << ", limit "
                                                  << limit[0] << " " << limit[1] << " " << limit[2]);
                check(field, limit);
            }
        }
    // Surfaces at whole levels, with every level around them: pixels
    // exactly a limit off lie on the edge of the bounds.
    field.width = 256, field.height = 256;
    for (auto& plane : field.planes) {
        plane.resize(256 * 256);
        // The level rises by one a column and one a row and wraps at 256. Each row and each column
        // thus meets every level once, and a column where the surface is a whole level has pixels
        // exactly on both limits.
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = static_cast<uint8_t>(i % 256 + i / 256);
    }
    // On the flat surface at 200 with limits of 24, levels 176 and 224 lie exactly on the limit
    // and are ground, while 175 and 225 are off it. The other two surfaces move these borders
    // along the row.
    for (const auto& k :
         {std::array<double, 6>{200, 0, 0, 0, 0, 0}, std::array<double, 6>{120, 24, 6, 0, 0, 0},
          std::array<double, 6>{100.5, 0.25, 0, 8, 0, 0}}) {
        for (auto& ground : field.ground)
            std::copy(k.begin(), k.end(), ground.k);
        SCOPED_TRACE(::testing::Message() << "surface from " << k[0]);
        check(field, limits[0]);
    }
}

// A mask eroded by a square in one go is the mask eroded a pixel at a
// time, each pixel kept when its 3 x 3 square within the mask is set.
TEST(FastForms, SquareErosionIsErosionStepByStep) {
    std::mt19937 random(43);
    auto erodedOnce = [](const std::vector<uint8_t>& mask, int32_t w, int32_t h) {
        std::vector<uint8_t> out(mask.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Starts set and is cleared by any clear pixel in the square. The square is cut at
                // the mask's edges, so pixels beyond them do not erode the border. The bitwise and
                // relies on masks of 0 and 1 only.
                uint8_t v = 1;
                for (int32_t j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j)
                    for (int32_t i = std::max(0, x - 1); i <= std::min(w - 1, x + 1); ++i)
                        v &= mask[static_cast<size_t>(j) * w + i];
                out[static_cast<size_t>(y) * w + x] = v;
            }
        return out;
    };
    for (const auto [w, h] :
         {std::array<int32_t, 2>{1, 1}, {1, 9}, {9, 1}, {5, 6}, {7, 7}, {33, 20}, {70, 41}})
        for (const int32_t reach : {1, 3, 5}) {
            SCOPED_TRACE(::testing::Message() << w << " x " << h << " by " << reach);
            // Mostly set, with holes and clear stretches to erode from.
            std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
            for (uint8_t& m : mask)
                m = random() % 23 != 0;
            // Adds clear pixels to the middle row at columns 3, 14, 25 and so on, which also gives
            // the wider masks holes at known places whatever the random ones do.
            for (int32_t x = 0; x < w; ++x)
                mask[static_cast<size_t>(h / 2) * w + x] &= static_cast<uint8_t>(x % 11 != 3);
            std::vector<uint8_t> plain = mask;
            // Repeating the 3 x 3 step reach times equals one square of 2 * reach + 1 pixels a
            // side, so a reach of 3 stands for 7 x 7. That equality is what the single pass builds
            // on.
            for (int32_t k = 0; k < reach; ++k)
                plain = erodedOnce(plain, w, h);
            std::vector<uint8_t> fast = mask, scratch;
            // The reach is a template argument and has to be known when compiling, so each tested
            // value needs its own branch. The mask is eroded in place, and therefore a copy is
            // passed and the original stays for the plain form.
            if (reach == 1)
                pageanalyzer::erodeSquare<1>(fast, scratch, w, h);
            else if (reach == 3)
                pageanalyzer::erodeSquare<3>(fast, scratch, w, h);
            else
                pageanalyzer::erodeSquare<5>(fast, scratch, w, h);
            ASSERT_EQ(fast, plain);
        }
}

TEST(FastForms, PiecesAreTheFloodsPieces) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t width = std::uniform_int_distribution<int32_t>(1, 90)(random);
        const int32_t height = std::uniform_int_distribution<int32_t>(1, 70)(random);
        // Sparse specks, dense blobs and long runs that cross words of eight.
        const int density = trial % 3 == 0 ? 10 : trial % 3 == 1 ? 50 : 85;
        std::uniform_int_distribution<int> percent(0, 99);
        std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t bit = 0;
            for (int32_t x = 0; x < width; ++x) {
                // In even trials each pixel is drawn afresh. In odd ones only a fifth of them are
                // and the rest repeat the pixel before, which makes long runs. Each row starts
                // again with a clear bit.
                if (percent(random) < (trial % 2 ? 20 : 100)) bit = percent(random) < density;
                mask[static_cast<size_t>(y) * width + x] = bit;
            }
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << width << " x " << height);
        const std::vector<int32_t> plain = plainPieces(mask, width, height);
        // Labelled through a window of a wider page, as the fit does.
        std::vector<uint8_t> page(static_cast<size_t>(width + 7) * height, 1);
        // The window sits 3 columns into the wider page, with set pixels on both sides. Labelling
        // that reads or joins beyond the window's edges would lengthen runs or tie pieces together
        // through that margin.
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(mask.data() + static_cast<size_t>(y) * width, width,
                        page.data() + static_cast<size_t>(y) * (width + 7) + 3);
        for (const auto form : {pageanalyzer::MaskScan::Vectors, pageanalyzer::MaskScan::Portable}) {
            pageanalyzer::Pieces pieces;
            pieces.label(page.data() + 3, static_cast<size_t>(width + 7), width, height, form);
            std::vector<int32_t> number(pieces.runs.size(), 0), fast(mask.size(), 0);
            int32_t count = 0;
            for (size_t i = 0; i < pieces.runs.size(); ++i) {
                const auto& run = pieces.runs[i];
                // A piece is numbered when its root is met, and its other runs look the number up
                // through root. This works only if the root is the piece's first run, so the
                // comparison checks that rule and the raster order along with the grouping.
                if (pieces.root[i] == static_cast<int32_t>(i)) number[i] = ++count;
                // A run's end is the column after its last one. Runs hold columns of the window,
                // so they are written to an array of the window's width and not of the page's.
                for (int32_t x = run.start; x < run.end; ++x)
                    fast[static_cast<size_t>(run.y) * width + x] = number[pieces.root[i]];
            }
            ASSERT_EQ(fast, plain) << (form == pageanalyzer::MaskScan::Vectors ? "vectors" : "portable");
        }
    }
}

// The search from a guess against halving, on tests that turn anywhere
// in the columns or outside them, either way, from guesses on the turn,
// near it, far off, past the columns, infinite and NaN.
TEST(FastForms, NarrowFromAGuessIsHalving) {
    std::mt19937 random(41);
    const double guesses[] = {0.0, 1.0, -1e9, 1e9, HUGE_VAL, -HUGE_VAL, std::nan("")};
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t from = std::uniform_int_distribution<int32_t>(-20, 40)(random);
        // Allows up to two less than from, so empty ranges are tried too and both searches must
        // leave them with the same ends. The long ranges make a guess far from the turn cost
        // several steps.
        const int32_t to = from + std::uniform_int_distribution<int32_t>(-2, trial % 2 ? 8 : 3000)(random);
        const int32_t turn = std::uniform_int_distribution<int32_t>(from - 3, to + 3)(random);
        const bool rising = trial % 4 < 2;
        // True on one side of turn only, which is what halving needs to find the border. The turn
        // may lie up to 3 columns outside the range, and then the test holds for the whole range
        // or for none of it.
        auto holds = [&](int32_t x) { return rising ? x > turn : x <= turn; };
        int32_t plainFrom = from, plainTo = to;
        pageanalyzer::narrow(holds, plainFrom, plainTo);
        const double near = turn + std::uniform_real_distribution<double>(-1.5, 1.5)(random);
        const double off = turn + std::uniform_real_distribution<double>(-600, 600)(random);
        // The guess may change how many columns are tested but not the result. Each guess starts
        // from the original range, since narrowFrom changes both ends in place.
        for (const double guess : {near, off, guesses[trial % 7]}) {
            int32_t fastFrom = from, fastTo = to;
            pageanalyzer::narrowFrom(holds, guess, fastFrom, fastTo);
            ASSERT_EQ(fastFrom, plainFrom) << "trial " << trial << ", guess " << guess;
            ASSERT_EQ(fastTo, plainTo) << "trial " << trial << ", guess " << guess;
        }
    }
}

TEST(FastForms, RowInsideIsWhereTheRectangleHolds) {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 300; ++trial) {
        // Upright, slightly and steeply turned rectangles, and turns of a
        // right angle and more, with the seed's negative slack.
        const double angles[] = {0.0, 0.01, -0.2, 1.3, std::numbers::pi / 2, 2.5, -3.0};
        const double angle = angles[trial % 7] + (trial % 2 ? 1e-3 * unit(random) : 0.0);
        // The corner, the cosine and sine of the turn, then length and breadth. Sizes start at 1,
        // so no rectangle vanishes, but thin ones can pass between the pixel centres of a row.
        const pageanalyzer::Frame frame{40 * unit(random), 30 * unit(random),     std::cos(angle),
                                        std::sin(angle),   1 + 60 * unit(random), 1 + 40 * unit(random)};
        const double slackT = -0.15 * frame.length * unit(random), slackU = trial % 3 ? 0.0 : 2.0;
        const int32_t left = trial % 5, width = 90;
        // The rows start above most of the rectangles and go on past many of them. Rows that miss
        // the rectangle are thus compared as well as rows that cross it.
        for (int32_t y = -5; y < 80; ++y) {
            int32_t from = 0, to = width - 1;
            frame.rowInside(y, left, slackT, slackU, from, to);
            // The four tests halved as first written, empty rows alike.
            int32_t plainFrom = 0, plainTo = width - 1;
            const double py = y;
            using Frame = pageanalyzer::Frame;
            // The four tests are halved one after another on the same pair of ends, so each
            // narrows what the last one left and the result is where all four hold. Each test
            // turns at most once along a row, which halving requires.
            pageanalyzer::narrow(
                [&](int32_t x) { return Frame::atOrPastStart(frame.along(x + left, py), slackT); }, plainFrom,
                plainTo);
            pageanalyzer::narrow(
                [&](int32_t x) {
                    return Frame::atOrBeforeEnd(frame.along(x + left, py), frame.length, slackT);
                },
                plainFrom, plainTo);
            pageanalyzer::narrow(
                [&](int32_t x) { return Frame::atOrPastStart(frame.across(x + left, py), slackU); },
                plainFrom, plainTo);
            pageanalyzer::narrow(
                [&](int32_t x) {
                    return Frame::atOrBeforeEnd(frame.across(x + left, py), frame.breadth, slackU);
                },
                plainFrom, plainTo);
            // Both ends have to match even on a row without any column inside, where callers could
            // see a different pair of crossed ends.
            ASSERT_EQ(from, plainFrom) << "trial " << trial << ", row " << y;
            ASSERT_EQ(to, plainTo) << "trial " << trial << ", row " << y;
            // Ties the range to contains, asked at each column. Where the range is empty no x
            // satisfies both bounds, and contains has to be false along the whole row.
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(frame.contains(x + left, y, slackT, slackU), x >= from && x <= to)
                    << "trial " << trial << ", row " << y << ", column " << x;
        }
    }
}

TEST(FastForms, PageColourCellsAreThePlainOnes) {
    std::mt19937 random(17);
    const ChannelOrder orders[] = {ChannelOrder::RGB, ChannelOrder::BGRA, ChannelOrder::ARGB};
    for (const ChannelOrder order : orders)
        // Cells of one pixel to cells of 260 a side, whose sums take more
        // than 16 bits.
        for (const int32_t dpi : {10, 50, 75, 300, 600, 1200, 13000})
            for (const auto& size : {std::array<int32_t, 2>{7, 5}, std::array<int32_t, 2>{121, 93},
                                     std::array<int32_t, 2>{530, 270}}) {
                SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(order) << ", " << dpi
                                                  << " dpi, " << size[0] << " x " << size[1]);
                const testsupport::TestPage page = randomPage(random, size[0], size[1], order, 5);
                const auto plain = plainColourCells(page.raster(), dpi);
                pageanalyzer::PageColourCells alone(page.raster(), dpi);
                EXPECT_EQ(alone.cells(), plain);
                // Taken while halving, and the rows it leaves taken after.
                pageanalyzer::PageColourCells halving(page.raster(), dpi);
                // Passing the cells makes the halving collect them during its own walk of the
                // page. The copy itself is not used here beyond the check that it was made.
                ASSERT_TRUE(pageanalyzer::reducedCopy(page.raster(), 0.5, &halving));
                EXPECT_EQ(halving.cells(), plain);
                EXPECT_EQ(halving.looksColour(), plainLooksColour(plain));
            }
    // Gray and tinted papers with a few colourful marks, near both of the
    // verdict's shares, and a dark paper that is no paper.
    std::uniform_int_distribution<int> grain(-4, 4), at(0, 199);
    int colourPages = 0;
    for (int trial = 0; trial < 36; ++trial) {
        SCOPED_TRACE(::testing::Message() << "paper " << trial);
        // One paper in six is at 90, below the floor of 128 for the paper level. Its gain is then
        // 510, which brings 90 to only 179, so the whole page counts as foreground and the share
        // of the foreground is what matters.
        const int paper = trial % 6 == 5 ? 90 : 200 + trial % 4 * 15;
        testsupport::TestPage page(200, 150, orders[trial % 3], 2);
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                // One draw of grain serves all three channels, so the noise changes brightness
                // only. The tint comes from the fixed offsets below and is what the paper's own
                // gain has to take out.
                const int v = paper + grain(random);
                page.set(y, x,
                         {static_cast<uint8_t>(std::clamp(v + trial % 3 * 4, 0, 255)),
                          static_cast<uint8_t>(std::clamp(v, 0, 255)),
                          static_cast<uint8_t>(std::clamp(v - 6, 0, 255))});
            }
        // Gray text and colourful marks, a few cells each.
        for (int k = 0; k < trial % 8 * 3; ++k)
            page.fillRect(at(random) % 140, at(random), 4, 4, {40, 40, 40});
        // The red of the marks runs from 180 to 213 against 150 in the others. On a paper of 200
        // the gain takes 150 to 191 and 180 to 229, 38 apart and not colourful, while 213 is
        // capped at 255, 64 apart and colourful.
        const auto tint = static_cast<uint8_t>(150 + 30 + trial % 12 * 3);
        for (int k = 0; k < 1 + trial % 3; ++k)
            page.fillRect(at(random) % 140, at(random), 8, 8, {tint, 150, 150});
        // At 200 dpi a cell is 4 pixels on a side, which makes 50 x 37 = 1850 cells. A thousandth
        // of that is 1.85, so two colourful cells are enough for colour, and a single mark can
        // decide.
        pageanalyzer::PageColourCells cells(page.raster(), 200);
        const bool colour = plainLooksColour(plainColourCells(page.raster(), 200));
        EXPECT_EQ(cells.looksColour(), colour);
        colourPages += colour;
    }
    // Both verdicts are asked.
    EXPECT_GT(colourPages, 0);
    // Together with the check above this shows that the trials gave both answers. Otherwise a
    // verdict stuck on one answer could match the plain one throughout.
    EXPECT_LT(colourPages, 36);
}

// A flatbed scan at 300 dpi: noisy prints, one turned, on a lid with grain.
testsupport::TestPage flatbedScan(uint32_t seed, int32_t width, int32_t height) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-2, 2), speck(-30, 30);
    testsupport::TestPage page(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const auto lid = static_cast<uint8_t>(236 + grain(random));
            page.set(y, x, {lid, lid, static_cast<uint8_t>(lid - 3)});
        }
    // The turn is in radians, a little under 3 degrees.
    const double turn = 0.05;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The pixel's place along and across the turned print, measured from the print's
            // centre. Asking each page pixel where it falls in the print leaves no gaps, as
            // painting the turned print pixel by pixel could.
            const double u = (x - 0.3 * width) * std::cos(turn) + (y - 0.3 * height) * std::sin(turn);
            const double v = -(x - 0.3 * width) * std::sin(turn) + (y - 0.3 * height) * std::cos(turn);
            const bool first = std::abs(u) < 0.18 * width && std::abs(v) < 0.15 * height;
            const bool second =
                std::abs(x - 0.72 * width) < 0.16 * width && std::abs(y - 0.72 * height) < 0.2 * height;
            // Pixels outside both prints keep the lid drawn in the first walk. The noise for the
            // prints is drawn only past this point, so the places of the prints are part of what
            // fixes the random sequence.
            if (!first && !second) continue;
            const int base = first ? 90 : 150;
            page.set(y, x,
                     {static_cast<uint8_t>(base + speck(random)), static_cast<uint8_t>(120 + speck(random)),
                      static_cast<uint8_t>(200 - base / 2 + speck(random))});
        }
    return page;
}

// Runs the whole analysis and returns its record as text, so that two runs can be compared as
// strings. A failed page gives a record with the error message and not an empty string. The
// analyzer is new in each call, so what carries over between calls on a thread is not held in it.
std::string analysedRecord(const testsupport::TestPage& page) {
    pageanalyzer::PageAnalyzer analyzer;
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, page.raster(), 300, pageanalyzer::settingsForDpi(300));
    pageanalyzer::PageReport report;
    if (result)
        report.analysis = *result;
    else
        report.error = result.error().message;
    return pageanalyzer::jsonRecord(report, false);
}

TEST(FastForms, RowChannelsAreEachPixelsChannels) {
    using pageanalyzer::ChannelOrder;
    for (const ChannelOrder order : {ChannelOrder::RGB, ChannelOrder::BGR, ChannelOrder::RGBA,
                                     ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR}) {
        testsupport::TestPage page(53, 3, order);
        std::mt19937 random(7);
        for (int32_t y = 0; y < page.height(); ++y)
            for (int32_t x = 0; x < page.width(); ++x)
                page.set(y, x,
                         {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                          static_cast<uint8_t>(random())});
        const Raster raster = page.raster();
        const pageanalyzer::RasterReader reader(raster);
        // Stretches that start anywhere and hold fewer and more than the
        // sixteen pixels of a vector.
        for (const auto& [from, count] :
             std::vector<std::pair<int32_t, int32_t>>{{0, 53}, {5, 17}, {37, 16}, {52, 1}}) {
            // The buffers hold exactly count values, as the caller's stretch would. The row read
            // is the middle one of three, so a wrong row offset in either direction brings in
            // other random bytes.
            std::vector<uint8_t> r(count), g(count), b(count);
            pageanalyzer::channelsOfRow(raster, from, 1, count, r.data(), g.data(), b.data());
            for (int32_t i = 0; i < count; ++i) {
                uint8_t v[3];
                reader.rgb(from + i, 1, v);
                ASSERT_EQ(r[i], v[0]) << static_cast<int>(order) << " at " << from + i;
                ASSERT_EQ(g[i], v[1]);
                ASSERT_EQ(b[i], v[2]);
            }
        }
    }
}

// Each form of the sharp cores' row passes: the widest the processor has,
// vectors of two doubles, and a pixel at a time.
constexpr pageanalyzer::RowPass kRowPasses[] = {pageanalyzer::RowPass::Widest, pageanalyzer::RowPass::Vectors,
                                                pageanalyzer::RowPass::Portable};

TEST(FastForms, SharpRowsAreThePixelTests) {
    using pageanalyzer::RowPass;
    // Must be a constant, as ridgesOfRow takes it as a template argument. The plain ridge test
    // uses the same value for its farthest distance.
    constexpr int32_t reach = 6;
    std::mt19937 random(11);
    for (const int32_t w : {1, 2, 9, 14, 40, 77}) {
        // A row's 3-pixel sums, the ends repeated.
        std::vector<uint8_t> levels(static_cast<size_t>(w));
        for (uint8_t& v : levels)
            v = static_cast<uint8_t>(random());
        for (const RowPass form : kRowPasses) {
            // Filled with -1, which no sum of levels can be, so an element left unwritten is
            // noticed. At a width of 1 both neighbours are the pixel itself, and the sum is three
            // times its level.
            std::vector<int32_t> sums(static_cast<size_t>(w), -1);
            pageanalyzer::sumsOfThree(levels.data(), w, sums.data(), form);
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(sums[x], levels[std::max(0, x - 1)] + levels[x] + levels[std::min(w - 1, x + 1)])
                    << w;
        }

        // Gray sums of 27 levels a pixel, some ridges among them: a light
        // column and a light row across a dark window.
        const int32_t h = 15;
        // The largest sum is 27 * 255 = 6885, well within 16 bits, and so is the difference of two
        // of them.
        std::vector<int16_t> gray(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool light = x == w / 2 || y == h / 2 || random() % 7 == 0;
                gray[static_cast<size_t>(y) * w + x] =
                    static_cast<int16_t>(light ? 27 * 200 + random() % 600 : random() % (27 * 255));
            }
        // The rise is on the scale of the sums: 270 / 27 is 10 levels a pixel. A neighbour exactly
        // 270 darker is not enough, as the test asks for more.
        const int16_t rise = 270;
        // A pixel is a ridge when something darker lies on both sides of it, along the row or
        // along the column. The direct neighbours are skipped and distances 2 to 6 are searched.
        // The two sides need not be dark at the same distance.
        auto plainRidge = [&](int32_t x, int32_t y) {
            const int32_t here = gray[static_cast<size_t>(y) * w + x];
            auto at = [&](int32_t i, int32_t j) {
                // Places beyond the window read its edge pixel. For a pixel on the edge that is
                // the pixel itself, the difference is 0, and so it is not a ridge in the direction
                // that crosses this edge.
                return gray[static_cast<size_t>(std::clamp(j, 0, h - 1)) * w + std::clamp(i, 0, w - 1)];
            };
            bool before = false, after = false;
            for (int32_t d = 2; d <= reach; ++d) {
                before = before || here - at(x - d, y) > rise;
                after = after || here - at(x + d, y) > rise;
            }
            if (before && after) return true;
            // Cleared between the two directions. Without this a dark pixel to the left and
            // another one below would pass for the two sides of a ridge.
            before = after = false;
            for (int32_t d = 2; d <= reach; ++d) {
                before = before || here - at(x, y - d) > rise;
                after = after || here - at(x, y + d) > rise;
            }
            return before && after;
        };
        for (const RowPass form : kRowPasses)
            for (int32_t y = 0; y < h; ++y)
                for (const auto& [x0, count] :
                     std::vector<std::pair<int32_t, int32_t>>{{0, w}, {w / 3, w - w / 3}}) {
                    // Filled with 9 so that only a written 0 or 1 can match. The second stretch
                    // starts a third of the way in, and its first pixels must still look at
                    // columns to the left of x0.
                    std::vector<uint8_t> ridges(static_cast<size_t>(count), 9);
                    pageanalyzer::ridgesOfRow<reach>(gray.data(), w, h, x0, y, count, rise, ridges.data(),
                                                     form);
                    for (int32_t i = 0; i < count; ++i)
                        ASSERT_EQ(ridges[i], plainRidge(x0 + i, y) ? 1 : 0) << w << " " << x0 + i << "," << y;
                }

        // Each channel's distance from a surface along the row.
        std::vector<int32_t> channels[3];
        for (auto& c : channels) {
            c.resize(static_cast<size_t>(w));
            // Random values below 9 * 256, the scale of 3 x 3 sums of levels. The surface and the
            // limits below carry the same factor of 9.
            for (int32_t& v : c)
                v = static_cast<int32_t>(random() % (9 * 256));
        }
        std::vector<double> fx(static_cast<size_t>(w));
        for (int32_t x = 0; x < w; ++x)
            fx[x] = (x - 0.5 * w) / (0.5 * w);
        // The surface along one row, as a constant, a slope and a curve for each channel. It is
        // evaluated as a + fx * (b + q * fx), and a form that expanded the product could differ in
        // the last bit and fail the exact comparison.
        const double a[3] = {9 * 180.5, 9 * 120.25, 9 * 60.0}, b[3] = {30.0, -45.5, 9.0},
                     q[3] = {-12.0, 4.0, 0.5};
        const double farOff[3] = {9 * 20.0, 9 * 24.5, 9 * 31.0}, nearOff = 9 * 48.0;
        const int32_t* rows[3] = {channels[0].data(), channels[1].data(), channels[2].data()};
        for (const RowPass form : kRowPasses) {
            std::vector<int32_t> summed(static_cast<size_t>(w), -1);
            pageanalyzer::sumsOfRows(rows[0], rows[1], rows[2], w, summed.data(), form);
            std::vector<int16_t> nearness(static_cast<size_t>(w), 1);
            pageanalyzer::nearnessOfRow(rows, fx.data(), w, a, b, q, nearness.data(), form);
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(summed[x], channels[0][x] + channels[1][x] + channels[2][x]) << w << " " << x;
                double worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst =
                        std::max(worst, std::abs(channels[c][x] - (a[c] + fx[x] * (b[c] + q[c] * fx[x]))));
                // The worst channel's distance, cut to a whole number and negated, so that larger
                // means nearer to the surface: 10.9 becomes -10. The cap at 32767 keeps it within
                // 16 bits.
                ASSERT_EQ(nearness[x], -static_cast<int32_t>(std::min(worst, 32767.0))) << w << " " << x;
            }
            // Both arrays start at 9, so the checks below also prove that each element was written
            // as 0 or 1.
            std::vector<uint8_t> off(static_cast<size_t>(w), 9), nearLid(static_cast<size_t>(w), 9);
            pageanalyzer::offAndNear(rows, fx.data(), w, a, b, q, farOff, nearOff, off.data(), nearLid.data(),
                                     form);
            for (int32_t x = 0; x < w; ++x) {
                bool isOff = false, near = true;
                for (int c = 0; c < 3; ++c) {
                    const double apart = std::abs(channels[c][x] - (a[c] + fx[x] * (b[c] + q[c] * fx[x])));
                    isOff = isOff || apart > farOff[c];
                    // Off needs one channel beyond its own limit, near needs all three within the
                    // common one. A distance of 9 * 30 = 270 in each channel is over the first
                    // limit of 180 and under 432, so the pixel is both.
                    near = near && apart <= nearOff;
                }
                ASSERT_EQ(off[x], isOff ? 1 : 0) << w << " " << x;
                // The second mark is set only on pixels that are also off the ground. A pixel on
                // the ground gets 0 in both, although it is nearest of all.
                ASSERT_EQ(nearLid[x], isOff && near ? 1 : 0) << w << " " << x;
            }
        }
    }
}

TEST(FastForms, KeptBuffersLeaveNoTraceOfTheLastPage) {
    const testsupport::TestPage large = flatbedScan(1, 1400, 1100), small = flatbedScan(2, 900, 1000);
    std::string alone;
    // A new thread starts without the buffers that earlier tests left on this one, so the record
    // is one from a fresh start. The join comes before alone is read.
    std::thread([&] { alone = analysedRecord(small); }).join();
    // Makes sure that the record is that of a photo page. If the analysis failed in the same way
    // each time, the three records would agree and the test would show nothing.
    EXPECT_NE(alone.find("\"pageType\":\"photo\""), std::string::npos) << alone;
    std::string afterOthers, afterRelease;
    // The three analyses and the release share one thread, so the second and the third find what
    // the earlier ones left there. The larger page goes first, which leaves buffers bigger than
    // the small page needs and filled with its values.
    std::thread([&] {
        analysedRecord(large);
        afterOthers = analysedRecord(small);
        pageanalyzer::releasePageScratch();
        afterRelease = analysedRecord(small);
    }).join();
    EXPECT_EQ(afterOthers, alone);
    // After a release the buffers have to be built again on the same thread, and the result must
    // not depend on whether they were kept or made anew.
    EXPECT_EQ(afterRelease, alone);
}

}  // namespace
