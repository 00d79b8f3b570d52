// chart_check.cpp: drawn pictures among the photo regions.
//
// The inner part of the region's rectangle is sampled on a grid of about
// 150 dpi along the rectangle. The samples' colours go into a histogram of
// 4 levels per channel; a bin is a sharp peak when it holds the most of its
// neighbourhood, a fair share of the samples within one bin of it, and
// under half as many again in the shell of bins two and three away, as a
// flat fill spread by the scan's noise and blur alone is. A sample lies on
// a fill when its bin is within one of a sharp peak; the fills are grown by
// a few samples to take in the lines, letters and blended edges drawn on
// them, and the share they then cover is set against the share of sharp
// edges.
#include "chart_check.h"

#include "raster_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace pageanalyzer {

namespace {

constexpr double kInnerShare = 0.7;
constexpr double kSampleDpi = 150.0;
// A peak holds at least this share of the samples in its 3x3x3 bins, and
// its shell at most kMaxShellShare of that.
constexpr double kMinPeakShare = 0.002;
constexpr double kMaxShellShare = 0.5;
// How far, in samples (1/50 inch), a fill is grown: as far as the middle
// of a stroke of text or of a chart's line from the fills on either side.
constexpr int32_t kReach = 3;
// A drawing's fills so grown cover nineteen twentieths of it or more, and
// an eighth of it or more is sharp edges; on the corpora no photograph is
// both, a clipped print reaching the first with a twentieth of edges at
// most, a high-contrast one with a fifth of edges covering nine tenths.
constexpr double kMinFillCover = 0.95;
constexpr int32_t kEdgeStrength = 80;  // Sobel magnitude, about 20 levels over two samples
constexpr double kMinEdgeShare = 0.12;
// Line art: samples darker than kDarkLevel, on strokes narrower than
// 2 kStrokeReach + 1 samples (1/30 inch), amid samples kLightMean light on
// average over 2 kGroundReach + 1 each way, are 2.5 % of it or more. On
// the corpora photographs hold 1.1 % at most, a fifth of them any.
constexpr int32_t kDarkLevel = 80;
constexpr int32_t kStrokeReach = 2;
constexpr int32_t kGroundReach = 5;
constexpr int32_t kLightMean = 140;
constexpr double kMinStrokeShare = 0.025;
// Twice a sample's luma against its two neighbours', in levels.
constexpr int32_t kTextureBend = 12;
// Samples lie 2 pixels apart at 300 dpi, 4 at 600: four samples of 4-byte
// pixels span at most a 64-byte cache line at either.
constexpr int32_t kAheadEvery = 4;

constexpr int32_t kLines = kLevels * kLevels;  // line (r, g) of the cube at r * kLevels + g

// Each line of `out` the sum of the lines of `in` one level either way
// along the axis whose levels lie `apart` lines apart (kLevels for red, 1
// for green). Only lines flagged in `inHeld` are read, and only lines
// flagged in `outHeld` written.
void sumLinesAround(const int32_t* in, const std::vector<uint8_t>& inHeld, int32_t apart, int32_t* out,
                    std::vector<uint8_t>& outHeld) {
    for (int32_t at = 0; at < kLines; ++at) {
        const int32_t level = at / apart % kLevels;
        int32_t* to = out + static_cast<size_t>(at) * kLevels;
        bool any = false;
        for (int32_t d = -1; d <= 1; ++d) {
            const int32_t from = at + d * apart;
            if (level + d < 0 || level + d >= kLevels || !inHeld[static_cast<size_t>(from)]) continue;
            const int32_t* line = in + static_cast<size_t>(from) * kLevels;
            if (!any) std::fill(to, to + kLevels, 0);
            for (int32_t b = 0; b < kLevels; ++b)
                to[b] += line[b];
            any = true;
        }
        outHeld[static_cast<size_t>(at)] = any;
    }
}

// The sums of `counts` over the 3 x 3 x 3 bins around each bin, bins off
// the cube counting 0. One axis at a time, each pass adding whole lines
// of kLevels bins along the innermost axis; a sparse histogram leaves
// most lines empty, and a line is added only where a line it sums holds
// a sample. `summed` (a flag per line) tells which lines may hold a sum
// above 0.
std::vector<int32_t> sumsAroundEachBin(const std::vector<int32_t>& counts, std::vector<uint8_t>& summed) {
    std::vector<uint8_t> held(kLines, 0), acrossR(kLines, 0);
    std::vector<uint8_t>& acrossRG = summed;
    acrossRG.assign(kLines, 0);
    for (int32_t at = 0; at < kLines; ++at) {
        const int32_t* in = counts.data() + at * kLevels;
        held[static_cast<size_t>(at)] = std::any_of(in, in + kLevels, [](int32_t n) { return n != 0; });
    }
    // Lines read only where their flag is set; the others are not written.
    const std::unique_ptr<int32_t[]> sumR(new int32_t[kBins]), sumRG(new int32_t[kBins]);
    std::vector<int32_t> out(kBins, 0);
    sumLinesAround(counts.data(), held, kLevels, sumR.get(), acrossR);
    sumLinesAround(sumR.get(), acrossR, 1, sumRG.get(), acrossRG);
    for (int32_t at = 0; at < kLines; ++at) {
        if (!acrossRG[static_cast<size_t>(at)]) continue;
        const int32_t* in = sumRG.get() + at * kLevels;
        int32_t* o = out.data() + at * kLevels;
        for (int32_t d = -1; d <= 1; ++d)
            for (int32_t b = std::max(0, -d); b < std::min(kLevels, kLevels - d); ++b)
                o[b] += in[b + d];
    }
    return out;
}

}  // namespace

std::vector<uint8_t> binsOnFills(const std::vector<int32_t>& counts, int64_t samples) {
    std::vector<uint8_t> summed;
    const std::vector<int32_t> inner = sumsAroundEachBin(counts, summed);
    std::vector<uint8_t> onFill(kBins, 0);
    // The bins within `radius` of (r, g, b) on the cube, as level ranges.
    auto around = [](int32_t level, int32_t radius, int32_t& from, int32_t& to) {
        from = std::max(0, level - radius), to = std::min(kLevels - 1, level + radius);
    };
    // A peak's bins within one hold a share of the samples, and no bin
    // of a sparse histogram but a few hundred reaches it: only those are
    // weighed against their neighbourhoods.
    // A whole count exceeds the share exactly when it exceeds its floor.
    const double least = std::floor(kMinPeakShare * static_cast<double>(samples));
    const int32_t most = least < 0x1p31 ? static_cast<int32_t>(least) : std::numeric_limits<int32_t>::max();
    for (int32_t line = 0; line < kLines; ++line) {
        if (!summed[static_cast<size_t>(line)]) continue;
        for (int32_t bin = line * kLevels; bin < (line + 1) * kLevels; ++bin) {
            const int32_t held = inner[static_cast<size_t>(bin)];
            if (held <= most) continue;
            const int32_t r = bin / (kLevels * kLevels), g = bin / kLevels % kLevels, b = bin % kLevels;
            int32_t r0, r1, g0, g1, b0, b1;
            around(r, 2, r0, r1), around(g, 2, g0, g1), around(b, 2, b0, b1);
            bool highest = true;
            for (int32_t i = r0; i <= r1 && highest; ++i)
                for (int32_t j = g0; j <= g1 && highest; ++j)
                    for (int32_t k = b0; k <= b1; ++k)
                        if (inner[static_cast<size_t>((i * kLevels + j) * kLevels + k)] > held) {
                            highest = false;
                            break;
                        }
            if (!highest) continue;
            around(r, 3, r0, r1), around(g, 3, g0, g1), around(b, 3, b0, b1);
            int32_t whole = 0;
            for (int32_t i = r0; i <= r1; ++i)
                for (int32_t j = g0; j <= g1; ++j)
                    for (int32_t k = b0; k <= b1; ++k)
                        whole += counts[static_cast<size_t>((i * kLevels + j) * kLevels + k)];
            if (!(whole - held < kMaxShellShare * held)) continue;
            around(r, 1, r0, r1), around(g, 1, g0, g1), around(b, 1, b0, b1);
            for (int32_t i = r0; i <= r1; ++i)
                for (int32_t j = g0; j <= g1; ++j)
                    for (int32_t k = b0; k <= b1; ++k)
                        onFill[static_cast<size_t>((i * kLevels + j) * kLevels + k)] = 1;
        }
    }
    return onFill;
}

std::vector<uint8_t> grownSquare(const std::vector<uint8_t>& mask, int32_t columns, int32_t rows,
                                 int32_t reach) {
    // Set samples grown along the rows, then those down the columns: each
    // pass takes the mask shifted by every offset within reach, which
    // vectorises where asking each sample's neighbours in turn does not.
    std::vector<uint8_t> across(mask.size(), 0), out(mask.size(), 0);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = mask.data() + static_cast<size_t>(y) * columns;
        uint8_t* to = across.data() + static_cast<size_t>(y) * columns;
        for (int32_t d = -reach; d <= reach; ++d) {
            const int32_t x0 = std::max(0, -d), x1 = std::min(columns, columns - d);
            for (int32_t x = x0; x < x1; ++x)
                to[x] |= in[x + d];
        }
    }
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* to = out.data() + static_cast<size_t>(y) * columns;
        for (int32_t d = std::max(0, y - reach); d <= std::min(rows - 1, y + reach); ++d) {
            const uint8_t* in = across.data() + static_cast<size_t>(d) * columns;
            for (int32_t x = 0; x < columns; ++x)
                to[x] |= in[x];
        }
        for (int32_t x = 0; x < columns; ++x)
            to[x] = to[x] != 0;
    }
    return out;
}

namespace {

// `mask` (columns x rows) shrunk by `reach` each way, square: a sample
// stays when every sample within reach of it on the grid is set, that is
// when the unset samples grown by `reach` do not reach it.
std::vector<uint8_t> shrunk(std::vector<uint8_t> mask, int32_t columns, int32_t rows, int32_t reach) {
    for (uint8_t& m : mask)
        m = m ? 0 : 1;
    std::vector<uint8_t> out = grownSquare(mask, columns, rows, reach);
    for (uint8_t& m : out)
        m ^= 1;
    return out;
}

// Whether the samples hold a drawing in lines over shading (a network on
// shaded planes, a map over relief), which has no flat fill to find: thin
// dark strokes on light ground over kMinStrokeShare of it or more. A
// sample is on such a stroke when it is darker than kDarkLevel, lies in
// no square of dark samples kStrokeReach each way, and the samples
// kGroundReach round it are kLightMean light on average; a photograph's
// dark parts (shadows, foliage, hair) are wide, or lie among mid tones.
bool isLineArt(const std::vector<int32_t>& bin, const std::vector<uint8_t>& luma, int32_t columns,
               int32_t rows, int64_t samples) {
    const size_t count = luma.size();
    std::vector<uint8_t> dark(count, 0);
    int64_t darkSamples = 0;
    for (size_t at = 0; at < count; ++at) {
        dark[at] = bin[at] >= 0 && luma[at] < kDarkLevel;
        darkSamples += dark[at];
    }
    if (static_cast<double>(darkSamples) < kMinStrokeShare * static_cast<double>(samples)) return false;
    const std::vector<uint8_t> inner = shrunk(dark, columns, rows, kStrokeReach);
    const std::vector<uint8_t> wide = grownSquare(inner, columns, rows, kStrokeReach);
    // Sums of luma over the rectangle above and left of each grid point.
    std::vector<int64_t> sums(static_cast<size_t>(columns + 1) * (rows + 1), 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
            sums[static_cast<size_t>(y + 1) * (columns + 1) + x + 1] =
                luma[static_cast<size_t>(y) * columns + x] +
                sums[static_cast<size_t>(y) * (columns + 1) + x + 1] +
                sums[static_cast<size_t>(y + 1) * (columns + 1) + x] -
                sums[static_cast<size_t>(y) * (columns + 1) + x];
    int64_t strokes = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const size_t at = static_cast<size_t>(y) * columns + x;
            if (!dark[at] || wide[at]) continue;
            const int32_t x0 = std::max(0, x - kGroundReach), x1 = std::min(columns, x + kGroundReach + 1);
            const int32_t y0 = std::max(0, y - kGroundReach), y1 = std::min(rows, y + kGroundReach + 1);
            const int64_t sum = sums[static_cast<size_t>(y1) * (columns + 1) + x1] -
                                sums[static_cast<size_t>(y0) * (columns + 1) + x1] -
                                sums[static_cast<size_t>(y1) * (columns + 1) + x0] +
                                sums[static_cast<size_t>(y0) * (columns + 1) + x0];
            strokes += sum >= static_cast<int64_t>(kLightMean) * (x1 - x0) * (y1 - y0);
        }
    return static_cast<double>(strokes) >= kMinStrokeShare * static_cast<double>(samples);
}

}  // namespace

void edgeCounts(const std::vector<int32_t>& bin, const std::vector<uint8_t>& luma, int32_t columns,
                int32_t rows, int64_t& edges, int64_t& inside) {
    // Row by row, through the sums down each column of the square and the
    // differences across it, which samples side by side share and which
    // vectorise.
    edges = inside = 0;
    const size_t width = static_cast<size_t>(columns);
    std::vector<uint8_t> onPage(bin.size());
    for (size_t at = 0; at < bin.size(); ++at)
        onPage[at] = bin[at] >= 0;
    std::vector<uint8_t> down(width);
    std::vector<int16_t> sums(width), differences(width);
    for (int32_t j = 1; j + 1 < rows; ++j) {
        const size_t row = static_cast<size_t>(j) * width;
        const uint8_t *upOn = onPage.data() + row - width, *on = onPage.data() + row,
                      *downOn = onPage.data() + row + width;
        const uint8_t *up = luma.data() + row - width, *mid = luma.data() + row,
                      *below = luma.data() + row + width;
        for (size_t i = 0; i < width; ++i) {
            down[i] = upOn[i] & on[i] & downOn[i];
            sums[i] = static_cast<int16_t>(up[i] + 2 * mid[i] + below[i]);
            differences[i] = static_cast<int16_t>(below[i] - up[i]);
        }
        int64_t rowEdges = 0, rowInside = 0;
        for (size_t i = 1; i + 1 < width; ++i) {
            const int32_t square = down[i - 1] & down[i] & down[i + 1];
            const int32_t gx = sums[i + 1] - sums[i - 1];
            const int32_t gy = differences[i - 1] + 2 * differences[i] + differences[i + 1];
            rowInside += square;
            rowEdges += square & (gx * gx + gy * gy > kEdgeStrength * kEdgeStrength);
        }
        edges += rowEdges, inside += rowInside;
    }
}

namespace {

// The samples of one form of the grid: each sample's bin (-1: off the
// page) and luma, and the histogram of the bins.
struct DrawnGrid {
    int32_t columns = 0, rows = 0;
    std::vector<int32_t> bin;
    std::vector<uint8_t> luma;
    std::vector<int32_t> counts;
    int64_t samples = 0;
    int32_t runBin = -1, run = 0;

    void start(int32_t columnCount, int32_t rowCount) {
        columns = columnCount, rows = rowCount;
        const size_t count = static_cast<size_t>(columns) * rows;
        bin.assign(count, -1);
        luma.assign(count, 0);
        counts.assign(kBins, 0);
    }
    void take(size_t at, const uint8_t rgb[3]) {
        bin[at] = ((rgb[0] >> kBinShift) * kLevels + (rgb[1] >> kBinShift)) * kLevels + (rgb[2] >> kBinShift);
        // The luma weights of ITU-R BT.601, in 14 bits.
        luma[at] = static_cast<uint8_t>((rgb[0] * 4899 + rgb[1] * 9617 + rgb[2] * 1868 + 8192) >> 14);
        // Flat parts of a picture give runs of one bin: counted as a run,
        // they wait on no count in memory from the sample before.
        if (bin[at] != runBin) {
            if (run > 0) counts[static_cast<size_t>(runBin)] += run;
            runBin = bin[at], run = 0;
        }
        ++run;
        ++samples;
    }
    void finish() {
        if (run > 0) counts[static_cast<size_t>(runBin)] += run;
        run = 0;
    }
};

// The grid's samples as each pixel alone (`plain`) and as the mean of the
// pixels each stands for (`averaged`), either left out when null, in one
// walk of the grid. False when the rectangle holds too few samples.
bool sampleDrawn(const Raster& raster, const Region& region, int32_t dpi, DrawnGrid* plain,
                 DrawnGrid* averaged) {
    const RasterReader reader(raster);
    // The grid keeps its pitch whatever the scan's resolution: rounded to
    // whole pixels, a 200 dpi scan would be sampled at 200 and its blended
    // edges would span more samples than at 300 or 600. The mean is taken
    // over the whole pixels that cover a sample's square, 2 x 2 at 200 dpi
    // as at 300: one pixel alone keeps the scan's noise in a shaded fill.
    const double step = std::max(1.0, dpi / kSampleDpi);
    const int32_t columns = static_cast<int32_t>(region.rotWidth * kInnerShare / step);
    const int32_t rows = static_cast<int32_t>(region.rotHeight * kInnerShare / step);
    // Too few samples to tell a fill's edge from a picture's.
    if (columns < 4 * kReach || rows < 4 * kReach) return false;
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double margin = 0.5 * (1.0 - kInnerShare);
    const double t0 = (region.rotWidth - 1) * margin, u0 = (region.rotHeight - 1) * margin;
    if (plain) plain->start(columns, rows);
    if (averaged) averaged->start(columns, rows);
    // Each column of the grid steps the same way along the rectangle.
    std::vector<double> alongX(static_cast<size_t>(columns)), alongY(static_cast<size_t>(columns));
    for (int32_t i = 0; i < columns; ++i) {
        const double t = t0 + i * step;
        alongX[static_cast<size_t>(i)] = x0 + t * c, alongY[static_cast<size_t>(i)] = y0 + t * s;
    }
    const int32_t n = static_cast<int32_t>(std::ceil(step)), taken = n * n;
    const int32_t squareShift = std::has_single_bit(static_cast<uint32_t>(taken))
                                    ? std::countr_zero(static_cast<uint32_t>(taken))
                                    : -1;
    // The next row of the grid is asked for a point every few samples, no
    // further apart than a cache line.
    visitGridRows(
        reader, alongX, alongY, c, s, rows, kAheadEvery, [&](int32_t j) { return u0 + j * step; },
        [&](int32_t j, int32_t i, const uint8_t nearest[3], int32_t x, int32_t y) {
            const size_t at = static_cast<size_t>(j) * columns + i;
            if (plain) plain->take(at, nearest);
            if (!averaged) return;
            // The grid's next row is asked for along its first line of
            // pixels only; its square's other lines are asked for here.
            if (i % kAheadEvery == 0)
                for (int32_t dy = 1; dy < n; ++dy)
                    reader.prefetch(x, std::min(y + n + dy, raster.height - 1));
            // The mean of the samples's square of step x step pixels from
            // the sample's own: a noisy scan spreads a flat fill over so
            // many bins that its peak is no longer sharp one pixel at a time.
            int32_t sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < n; ++dy)
                for (int32_t dx = 0; dx < n; ++dx) {
                    const int32_t px = std::min(x + dx, raster.width - 1),
                                  py = std::min(y + dy, raster.height - 1);
                    uint8_t v[3];
                    reader.rgb(px, py, v);
                    sum[0] += v[0], sum[1] += v[1], sum[2] += v[2];
                }
            // The sums are not negative: the rounded mean of a square of a
            // power of two pixels is a shift.
            uint8_t mean[3];
            for (int k = 0; k < 3; ++k)
                mean[k] = static_cast<uint8_t>(squareShift >= 0 ? (sum[k] + taken / 2) >> squareShift
                                                                : (sum[k] + taken / 2) / taken);
            averaged->take(at, mean);
        });
    if (plain) plain->finish();
    if (averaged) averaged->finish();
    return true;
}

// Which of the measures are taken: the shape of the picture (line art, sharp
// edges and texture) and the spread of its luma along rows and columns. The
// fills are always measured.
struct DrawnParts {
    bool shape = true, spread = true;
};

DrawnMeasures measuresOf(const DrawnGrid& grid, DrawnParts parts = {}) {
    DrawnMeasures m;
    const int32_t columns = grid.columns, rows = grid.rows;
    const int64_t samples = grid.samples;
    const std::vector<int32_t>& bin = grid.bin;
    const std::vector<uint8_t>& luma = grid.luma;
    const size_t count = bin.size();
    if (samples == 0) return m;
    m.measured = true;
    if (parts.shape) {
        m.lineArt = isLineArt(bin, luma, columns, rows, samples);
        int64_t edges = 0, inside = 0;
        edgeCounts(bin, luma, columns, rows, edges, inside);
        m.edgeShare = inside == 0 ? 0.0 : static_cast<double>(edges) / static_cast<double>(inside);
    }

    const std::vector<uint8_t> onFill = binsOnFills(grid.counts, samples);
    std::vector<uint8_t> fill(count, 0);
    int64_t onFills = 0;
    for (size_t at = 0; at < count; ++at) {
        fill[at] = bin[at] >= 0 && onFill[bin[at]];
        onFills += fill[at];
    }
    const std::vector<uint8_t> covered = grownSquare(fill, columns, rows, kReach);
    int64_t held = 0;
    for (size_t at = 0; at < count; ++at)
        held += bin[at] >= 0 && covered[at];
    m.fillShare = static_cast<double>(onFills) / static_cast<double>(samples);
    m.fillCover = static_cast<double>(held) / static_cast<double>(samples);
    // Which samples lie on the page.
    std::vector<uint8_t> onPage(count);
    for (size_t at = 0; at < count; ++at)
        onPage[at] = bin[at] >= 0;
    if (parts.shape) {
        // Texture: samples whose luma bends away from the mean of their two
        // neighbours along a row or a column by more than kTextureBend, as
        // detail does and a smooth gradient or a flat fill does not.
        // A row at a time, in passes without branches that the compiler
        // vectorises.
        int64_t bent = 0, judged = 0;
        for (int32_t j = 1; j + 1 < rows; ++j) {
            const size_t row = static_cast<size_t>(j) * columns;
            const uint8_t *on = onPage.data() + row, *up = on - columns, *down = on + columns;
            const uint8_t *l = luma.data() + row, *lu = l - columns, *ld = l + columns;
            int32_t rowBent = 0, rowJudged = 0;
            for (int32_t i = 1; i + 1 < columns; ++i) {
                const int32_t judge = on[i] & on[i - 1] & on[i + 1] & up[i] & down[i];
                const int32_t across = 2 * l[i] - l[i - 1] - l[i + 1];
                const int32_t along = 2 * l[i] - lu[i] - ld[i];
                rowJudged += judge;
                rowBent += judge & ((across > kTextureBend) | (across < -kTextureBend) |
                                    (along > kTextureBend) | (along < -kTextureBend));
            }
            bent += rowBent, judged += rowJudged;
        }
        m.textureShare = judged == 0 ? 0.0 : static_cast<double>(bent) / static_cast<double>(judged);
    }
    if (!parts.spread) return m;
    // How far the luma spreads along the rows and down the columns, each
    // line about its own mean: a linear gradient (a shaded bar, a tinted
    // band) keeps to its line's level along one of the two, any picture
    // spreads along both. A line's sums are whole numbers far below 2^53,
    // summed exactly in integers as in doubles; the columns' are summed
    // row by row.
    std::vector<int64_t> columnSums(static_cast<size_t>(columns), 0), columnSquares(columnSums);
    std::vector<int32_t> columnCounts(static_cast<size_t>(columns), 0);
    double rowSum = 0;
    int64_t rowTaken = 0;
    for (int32_t j = 0; j < rows; ++j) {
        const size_t row = static_cast<size_t>(j) * columns;
        const uint8_t* on = onPage.data() + row;
        const uint8_t* l = luma.data() + row;
        int64_t s1 = 0, s2 = 0;
        int32_t n = 0;
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t v = on[i] ? l[i] : 0;
            s1 += v, s2 += v * v, n += on[i];
            columnSums[static_cast<size_t>(i)] += v, columnSquares[static_cast<size_t>(i)] += v * v;
            columnCounts[static_cast<size_t>(i)] += on[i];
        }
        if (n < 2) continue;
        const double d1 = static_cast<double>(s1), d2 = static_cast<double>(s2);
        rowSum += d2 - d1 * d1 / n, rowTaken += n;
    }
    double columnSum = 0;
    int64_t columnTaken = 0;
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t n = columnCounts[static_cast<size_t>(i)];
        if (n < 2) continue;
        const double d1 = static_cast<double>(columnSums[static_cast<size_t>(i)]),
                     d2 = static_cast<double>(columnSquares[static_cast<size_t>(i)]);
        columnSum += d2 - d1 * d1 / n, columnTaken += n;
    }
    auto spread = [](double sum, int64_t taken) {
        return taken == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(taken));
    };
    m.lineSpread = std::min(spread(rowSum, rowTaken), spread(columnSum, columnTaken));
    return m;
}

}  // namespace

DrawnMeasures measureDrawn(const Raster& raster, const Region& region, int32_t dpi, bool averaged) {
    DrawnGrid grid;
    if (!sampleDrawn(raster, region, dpi, averaged ? nullptr : &grid, averaged ? &grid : nullptr)) return {};
    return measuresOf(grid);
}

DrawnForms measureDrawnForms(const Raster& raster, const Region& region, int32_t dpi) {
    DrawnGrid plain, averaged;
    if (!sampleDrawn(raster, region, dpi, &plain, &averaged)) return {};
    return {measuresOf(plain, {.shape = true, .spread = false}),
            measuresOf(averaged, {.shape = false, .spread = true})};
}

bool DrawnMeasures::drawn() const {
    if (!measured) return false;
    if (lineArt) return true;
    return edgeShare >= kMinEdgeShare && fillCover >= kMinFillCover;
}

bool looksDrawn(const Raster& raster, const Region& region, int32_t dpi) {
    return measureDrawn(raster, region, dpi, false).drawn();
}

}  // namespace pageanalyzer
