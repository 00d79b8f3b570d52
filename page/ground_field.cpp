// ground_field.cpp: the mask of what stands off a page's ground.
//
// The field is made in one pass down the page and one over its smoothed
// planes. The pass down reads each row once, keeps the row means of the
// last five rows, and writes a smoothed row as soon as the five around it
// are read; each band of cells is measured while its rows are still in the
// cache. The mask pass asks the ground surface once per stretch of a row:
// over a short stretch the surface moves by a small part of a level, so
// bounds of it tell most pixels off or on the ground from their levels
// alone, and the surface is evaluated at a pixel only when its level lies
// within those bounds of a limit.
#include "ground_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "raster_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PAGEANALYZER_GROUND_AVX2 1
#else
#define PAGEANALYZER_GROUND_AVX2 0
#endif

namespace pageanalyzer {

namespace {

// Smoothing radius: a 5 x 5 mean takes the scanner's noise down fivefold, so
// that a step of a few levels stands clear of it.
constexpr int32_t kSmoothRadius = 2;
// The ground is modelled on cells of this many pixels a side: small enough
// to find the lid between prints, large enough for a steady mean.
constexpr int32_t kCell = 32;
// A cell is even when no channel's mean absolute deviation in it exceeds
// this; the ground is the most common colour of the even cells, and cells
// within kGroundReach levels of it feed the surface fit.
constexpr double kEvenCell = 4.0;
constexpr int32_t kGroundReach = 12;
// and each of their channels within this of the ground colour's: twice the
// gray's reach, for a lamp's fall-off that dims one channel faster.
constexpr double kGroundColourReach = 2.0 * kGroundReach;
constexpr int kFitRounds = 3;
constexpr double kMinResidualCut = 1.5;
// A pixel stands off the ground when a smoothed channel differs from the
// fitted ground by more than this many times the ground's own spread
// (1.4826 median absolute deviations), and never by less than kMinStep.
constexpr double kSpreadFactor = 4.0;
constexpr double kMinStep = 3.0;
// The spread is taken at every other pixel of the middle half of each
// ground cell's middle row.
constexpr int32_t kSamples = kCell / 4;
// The mask pass bounds the surface over stretches of a row along which it
// moves by at most kStretchDrift levels, and at least kMinStretch pixels.
constexpr double kStretchDrift = 0.125;
constexpr int32_t kMinStretch = 64;

static_assert(kSmoothRadius == 2, "the smoothing's fast forms divide by five taps");
static_assert(kEvenCell == static_cast<double>(static_cast<int64_t>(kEvenCell)),
              "the even test compares whole sums");

// floor(n / 5) for n below 2^16: the high half of n * 52429 over four.
inline uint16_t fifth(uint16_t n) {
    return static_cast<uint16_t>(static_cast<uint16_t>((uint32_t{n} * 52429u) >> 16) >> 2);
}

// The passes' inner loops are written once, as the bodies below, and
// compiled twice: for the baseline processor and, where the processor has
// them, for 256-bit vectors. The wide form is chosen once per field.

// The row means (4 fractional bits) of the columns with all five taps,
// 2 .. width - 3, of one channel's levels.
[[gnu::always_inline]] inline void innerRowMeans(const uint8_t* __restrict in, int32_t width,
                                                 uint16_t* __restrict out) {
    // Five levels sum to at most 1275, sixteen times that to 20400.
    for (int32_t x = kSmoothRadius; x < width - kSmoothRadius; ++x) {
        const uint16_t sum = static_cast<uint16_t>(in[x - 2] + in[x - 1] + in[x] + in[x + 1] + in[x + 2]);
        out[x] = fifth(static_cast<uint16_t>(sum * 16));
    }
}

// A row of a smoothed plane from the row means of the five rows around it,
// added to the column sums of its band as well. None of the rows overlap.
[[gnu::always_inline]] inline void smoothedRow(const uint16_t* __restrict r0, const uint16_t* __restrict r1,
                                               const uint16_t* __restrict r2, const uint16_t* __restrict r3,
                                               const uint16_t* __restrict r4, size_t width,
                                               uint8_t* __restrict out, uint16_t* __restrict columns) {
    for (size_t x = 0; x < width; ++x) {
        // (sum + 40) / 80 as the fifth of a sixteenth; the sum of five row
        // means stays below 2^16.
        const uint16_t sum = static_cast<uint16_t>(r0[x] + r1[x] + r2[x] + r3[x] + r4[x] + 40);
        const uint8_t level = static_cast<uint8_t>(fifth(static_cast<uint16_t>(sum >> 4)));
        out[x] = level;
        columns[x] = static_cast<uint16_t>(columns[x] + level);
    }
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Least squares through (x, y, vs[c]) for each channel c by the normal
// equations; false when they are singular (too few or collinear cells).
// The channels share the cells, and so the normal matrix, which is
// symmetric, and the steps of its elimination: each channel's surface is
// the one its own elimination would give.
bool fitSurfaces(const std::vector<double>& xs, const std::vector<double>& ys,
                 const std::vector<double> vs[3], const std::vector<bool>& use, GroundSurface out[3]) {
    constexpr int kColumns = 6 + 3;
    double a[6][kColumns] = {};
    size_t n = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (!use[i]) continue;
        ++n;
        const double x = xs[i], y = ys[i];
        const double terms[6] = {1, x, y, x * x, x * y, y * y};
        for (int r = 0; r < 6; ++r) {
            for (int c = r; c < 6; ++c)
                a[r][c] += terms[r] * terms[c];
            for (int c = 0; c < 3; ++c)
                a[r][6 + c] += terms[r] * vs[c][i];
        }
    }
    if (n < 12) return false;
    for (int r = 1; r < 6; ++r)
        for (int c = 0; c < r; ++c)
            a[r][c] = a[c][r];
    for (int col = 0; col < 6; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 6; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        if (std::abs(a[pivot][col]) < 1e-9) return false;
        std::swap(a[pivot], a[col]);
        for (int r = 0; r < 6; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < kColumns; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 6; ++r)
            out[c].k[r] = a[r][6 + c] / a[r][r];
    return true;
}

// Cell means and evenness of the cells of one band of rows.
struct Cells {
    int32_t cellsX = 0, cellsY = 0;
    std::vector<double> xs, ys, means[3];
    std::vector<bool> even;
    // Per column of a band: the sum of its levels per channel (added up as
    // the smoothing writes each row), and how many of them lie above their
    // cell's mean and their sum; 63 rows of 255 fit 16 bits.
    std::vector<uint16_t> columnSums[3], aboveCounts, aboveSums;
    std::vector<uint8_t> floorMeans;  // per column, its cell's
    // Per cell, kSamples levels of each channel for the ground's spread,
    // taken while the band is in the cache.
    std::vector<uint8_t> samples[3];
};

// Per column of rows y0 .. y1 - 1 of `plane` (at most 63 of them), from
// column `x` on: how many of its levels lie above the column's `means`, and
// their sum. Sixteen columns at a time keep their counts and sums in
// registers down the rows; columns of cells found uneven already, whose
// means are 255, have none above.
void countAbove(const uint8_t* plane, int32_t width, int32_t y0, int32_t y1, const uint8_t* means,
                uint16_t* counts, uint16_t* sums, size_t x = 0) {
    const size_t w = static_cast<size_t>(width);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (; x + 16 <= w; x += 16) {
        const __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(means + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(given, _mm_set1_epi8(-1))) == 0xffff) {
            std::fill(counts + x, counts + x + 16, uint16_t{0});
            std::fill(sums + x, sums + x + 16, uint16_t{0});
            continue;
        }
        // Unsigned levels compared as signed bytes, their top bits flipped.
        const __m128i mean = _mm_xor_si128(given, bias);
        __m128i count = zero, low = zero, high = zero;
        for (int32_t y = y0; y < y1; ++y) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + static_cast<size_t>(y) * w + x));
            const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(v, bias), mean);
            count = _mm_sub_epi8(count, above);
            const __m128i kept = _mm_and_si128(v, above);
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(kept, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(kept, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + x), _mm_unpacklo_epi8(count, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + x + 8), _mm_unpackhi_epi8(count, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 8), high);
    }
#endif
    std::fill(counts + x, counts + w, uint16_t{0});
    std::fill(sums + x, sums + w, uint16_t{0});
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = plane + static_cast<size_t>(y) * w;
        for (size_t k = x; k < w; ++k) {
            const uint16_t high = static_cast<uint16_t>(-static_cast<int16_t>(row[k] > means[k]));
            counts[k] = static_cast<uint16_t>(counts[k] + (high & 1));
            sums[k] = static_cast<uint16_t>(sums[k] + (high & row[k]));
        }
    }
}

struct Kernels {
    void (*innerRowMeans)(const uint8_t*, int32_t, uint16_t*);
    void (*smoothedRow)(const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*,
                        size_t, uint8_t*, uint16_t*);
    void (*countAbove)(const uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, uint16_t*, uint16_t*);
};

void innerRowMeansPortable(const uint8_t* in, int32_t width, uint16_t* out) { innerRowMeans(in, width, out); }

void smoothedRowPortable(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2, const uint16_t* r3,
                         const uint16_t* r4, size_t width, uint8_t* out, uint16_t* columns) {
    smoothedRow(r0, r1, r2, r3, r4, width, out, columns);
}

void countAbovePortable(const uint8_t* plane, int32_t width, int32_t y0, int32_t y1, const uint8_t* means,
                        uint16_t* counts, uint16_t* sums) {
    countAbove(plane, width, y0, y1, means, counts, sums);
}

constexpr Kernels kPortable = {innerRowMeansPortable, smoothedRowPortable, countAbovePortable};

#if PAGEANALYZER_GROUND_AVX2
__attribute__((target("avx2"))) void innerRowMeansAvx2(const uint8_t* in, int32_t width, uint16_t* out) {
    innerRowMeans(in, width, out);
}

__attribute__((target("avx2"))) void smoothedRowAvx2(const uint16_t* r0, const uint16_t* r1,
                                                     const uint16_t* r2, const uint16_t* r3,
                                                     const uint16_t* r4, size_t width, uint8_t* out,
                                                     uint16_t* columns) {
    smoothedRow(r0, r1, r2, r3, r4, width, out, columns);
}

// Words unpacked from bytes within each half of a vector, as columns 0 .. 7
// and 16 .. 23 in `low` and 8 .. 15 and 24 .. 31 in `high`, stored in order.
__attribute__((target("avx2"))) inline void storeUnpacked(uint16_t* at, __m256i low, __m256i high) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 16), _mm256_permute2x128_si256(low, high, 0x31));
}

// countAbove thirty-two columns at a time.
__attribute__((target("avx2"))) void countAboveAvx2(const uint8_t* plane, int32_t width, int32_t y0,
                                                    int32_t y1, const uint8_t* means, uint16_t* counts,
                                                    uint16_t* sums) {
    const size_t w = static_cast<size_t>(width);
    const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i given = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(means + x));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(given, _mm256_set1_epi8(-1))) == -1) {
            storeUnpacked(counts + x, zero, zero), storeUnpacked(sums + x, zero, zero);
            continue;
        }
        const __m256i mean = _mm256_xor_si256(given, bias);
        __m256i count = zero, low = zero, high = zero;
        for (int32_t y = y0; y < y1; ++y) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + static_cast<size_t>(y) * w + x));
            const __m256i above = _mm256_cmpgt_epi8(_mm256_xor_si256(v, bias), mean);
            count = _mm256_sub_epi8(count, above);
            const __m256i kept = _mm256_and_si256(v, above);
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(kept, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(kept, zero));
        }
        storeUnpacked(counts + x, _mm256_unpacklo_epi8(count, zero), _mm256_unpackhi_epi8(count, zero));
        storeUnpacked(sums + x, low, high);
    }
    countAbove(plane, width, y0, y1, means, counts, sums, x);
}

constexpr Kernels kAvx2 = {innerRowMeansAvx2, smoothedRowAvx2, countAboveAvx2};

#endif

bool runsWide(GroundPasses passes) {
#if PAGEANALYZER_GROUND_AVX2
    static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return passes == GroundPasses::Widest && supported;
#else
    (void)passes;
    return false;
#endif
}

const Kernels& kernelsFor(GroundPasses passes) {
#if PAGEANALYZER_GROUND_AVX2
    return runsWide(passes) ? kAvx2 : kPortable;
#else
    (void)passes;
    return kPortable;
#endif
}

// The cells of band `cy`, whose rows y0 .. y1 - 1 are smoothed. A cell is
// uneven when a channel's mean absolute deviation exceeds kEvenCell. With N
// pixels of sum S, of which the H above the mean sum to A, the deviations
// sum to 2 (N A - S H) / N^2 per pixel; in whole numbers that is compared
// with kEvenCell exactly, which the sum of |v - S / N| in doubles tells
// alike unless the two are equal: then it is summed as doubles.
void measureBand(const Kernels& kernels, const GroundField& field, Cells& cells, int32_t cy) {
    const int32_t width = field.width, height = field.height;
    const int32_t y0 = cy * height / cells.cellsY, y1 = (cy + 1) * height / cells.cellsY;
    const double halfW = 0.5 * width, halfH = 0.5 * height;
    std::vector<uint16_t>&aboveCounts = cells.aboveCounts, &aboveSums = cells.aboveSums;
    std::vector<uint8_t>& floorMeans = cells.floorMeans;
    aboveCounts.resize(static_cast<size_t>(width));
    aboveSums.resize(static_cast<size_t>(width)), floorMeans.resize(static_cast<size_t>(width));
    for (int32_t cx = 0; cx < cells.cellsX; ++cx) {
        const size_t i = static_cast<size_t>(cy) * cells.cellsX + cx;
        const int32_t x0 = cx * width / cells.cellsX, x1 = (cx + 1) * width / cells.cellsX;
        cells.xs[i] = (0.5 * (x0 + x1) - halfW) / halfW;
        cells.ys[i] = (0.5 * (y0 + y1) - halfH) / halfH;
        cells.even[i] = true;
    }
    const size_t first = static_cast<size_t>(cy) * cells.cellsX;
    const int64_t rows = y1 - y0;
    const size_t sampleRow = static_cast<size_t>((2 * cy + 1) * height / (2 * cells.cellsY)) * width;
    for (int c = 0; c < 3; ++c) {
        const uint8_t* plane = field.planes[c].data();
        for (int32_t cx = 0; cx < cells.cellsX; ++cx) {
            const int32_t x = (2 * cx + 1) * width / (2 * cells.cellsX);
            for (int32_t k = 0; k < kSamples; ++k)
                cells.samples[c][(first + cx) * kSamples + k] =
                    plane[sampleRow + std::clamp(x - kCell / 4 + 2 * k, 0, width - 1)];
        }
        const std::vector<uint16_t>& columns = cells.columnSums[c];
        for (int32_t cx = 0; cx < cells.cellsX; ++cx) {
            const size_t i = first + cx;
            const int32_t x0 = cx * width / cells.cellsX, x1 = (cx + 1) * width / cells.cellsX;
            int64_t sum = 0;
            for (int32_t x = x0; x < x1; ++x)
                sum += columns[x];
            const double count = static_cast<double>(x1 - x0) * (y1 - y0);
            cells.means[c][i] = static_cast<double>(sum) / count;
            // A level v lies above the mean when v > floor(S / N); a cell
            // already uneven counts none.
            const uint8_t floorMean = cells.even[i] ? static_cast<uint8_t>(sum / ((x1 - x0) * rows)) : 255;
            std::fill(floorMeans.begin() + x0, floorMeans.begin() + x1, floorMean);
        }
        kernels.countAbove(plane, width, y0, y1, floorMeans.data(), aboveCounts.data(), aboveSums.data());
        for (int32_t cx = 0; cx < cells.cellsX; ++cx) {
            const size_t i = first + cx;
            if (!cells.even[i]) continue;
            const int32_t x0 = cx * width / cells.cellsX, x1 = (cx + 1) * width / cells.cellsX;
            int64_t sum = 0, above = 0, aboveSum = 0;
            for (int32_t x = x0; x < x1; ++x)
                sum += columns[x], above += aboveCounts[x], aboveSum += aboveSums[x];
            const int64_t n = (x1 - x0) * rows;
            const int64_t halfSum = n * aboveSum - sum * above,
                          limit = static_cast<int64_t>(kEvenCell) * n * n;
            if (2 * halfSum != limit) {
                cells.even[i] = 2 * halfSum < limit;
                continue;
            }
            const double count = static_cast<double>(x1 - x0) * (y1 - y0), mean = cells.means[c][i];
            double spread = 0;
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    spread += std::abs(plane[static_cast<size_t>(y) * width + x] - mean);
            if (spread / count > kEvenCell) cells.even[i] = false;
        }
    }
    for (std::vector<uint16_t>& columns : cells.columnSums)
        std::fill(columns.begin(), columns.end(), uint16_t{0});
}

// Each channel's row means (4 fractional bits) of one raster row: the mean
// of the five pixels around each, fewer at the row's ends. The channels lie
// at bytes Red, Green and Blue of each pixel of Step bytes.
template <int Step, int Red, int Green, int Blue>
void rowMeans(const Kernels& kernels, const uint8_t* row, int32_t width, uint8_t* levels[3],
              uint16_t* means[3]) {
    splitChannels<Step, Red, Green, Blue>(row, width, levels[0], levels[1], levels[2]);
    for (int c = 0; c < 3; ++c) {
        const uint8_t* in = levels[c];
        uint16_t* out = means[c];
        auto clipped = [&](int32_t x) {
            const int32_t lo = std::max(0, x - kSmoothRadius), hi = std::min(width - 1, x + kSmoothRadius);
            uint32_t sum = 0;
            for (int32_t k = lo; k <= hi; ++k)
                sum += in[k];
            out[x] = static_cast<uint16_t>(sum * 16 / static_cast<uint32_t>(hi - lo + 1));
        };
        const int32_t inner = std::min(kSmoothRadius, width);
        for (int32_t x = 0; x < inner; ++x)
            clipped(x);
        kernels.innerRowMeans(in, width, out);
        for (int32_t x = std::max(inner, width - kSmoothRadius); x < width; ++x)
            clipped(x);
    }
}

// Smooths the three channels of `raster` into the field's planes and
// measures each band of cells once its rows are done.
template <int Step, int Red, int Green, int Blue>
void smoothAndMeasure(const Kernels& kernels, const Raster& raster, GroundField& field, Cells& cells) {
    const int32_t width = field.width, height = field.height;
    const size_t w = static_cast<size_t>(width);
    constexpr int32_t taps = 2 * kSmoothRadius + 1;
    // Row means of the last five rows read, row y in slot y % 5.
    std::vector<uint16_t> ring(3 * taps * w);
    std::vector<uint8_t> levelRows(3 * w);
    uint8_t* levels[3] = {levelRows.data(), levelRows.data() + w, levelRows.data() + 2 * w};
    auto slot = [&](int c, int32_t y) {
        return ring.data() + (static_cast<size_t>(c) * taps + y % taps) * w;
    };
    for (std::vector<uint16_t>& columns : cells.columnSums)
        columns.assign(w, 0);
    int32_t read = 0, band = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (; read <= std::min(height - 1, y + kSmoothRadius); ++read) {
            uint16_t* means[3] = {slot(0, read), slot(1, read), slot(2, read)};
            // The scan's row two on is asked for ahead of its reading, as
            // are the planes' rows two on below: the pass waits on memory
            // more than it counts.
            if (read + 2 < height) {
                const uint8_t* ahead = raster.pixels + static_cast<size_t>(read + 2) * raster.bytesPerLine;
                for (size_t k = 0; k < w * Step; k += 64)
                    __builtin_prefetch(ahead + k);
            }
            rowMeans<Step, Red, Green, Blue>(kernels,
                                             raster.pixels + static_cast<size_t>(read) * raster.bytesPerLine,
                                             width, levels, means);
        }
        const int32_t lo = std::max(0, y - kSmoothRadius), hi = std::min(height - 1, y + kSmoothRadius);
        if (y + 2 < height)
            for (int c = 0; c < 3; ++c) {
                const uint8_t* ahead = field.planes[c].data() + static_cast<size_t>(y + 2) * w;
                for (size_t k = 0; k < w; k += 64)
                    __builtin_prefetch(ahead + k, 1);
            }
        for (int c = 0; c < 3; ++c) {
            uint8_t* out = field.planes[c].data() + static_cast<size_t>(y) * w;
            // The band's column sums take the row while it is at hand.
            uint16_t* columns = cells.columnSums[c].data();
            if (hi - lo + 1 == taps) {
                kernels.smoothedRow(slot(c, lo), slot(c, lo + 1), slot(c, lo + 2), slot(c, lo + 3),
                                    slot(c, lo + 4), w, out, columns);
            } else {
                const uint32_t divisor = 16u * static_cast<uint32_t>(hi - lo + 1);
                for (size_t x = 0; x < w; ++x) {
                    uint32_t sum = 0;
                    for (int32_t k = lo; k <= hi; ++k)
                        sum += slot(c, k)[x];
                    const uint8_t level = static_cast<uint8_t>((sum + divisor / 2) / divisor);
                    out[x] = level;
                    columns[x] = static_cast<uint16_t>(columns[x] + level);
                }
            }
        }
        while (band < cells.cellsY && (band + 1) * height / cells.cellsY - 1 == y)
            measureBand(kernels, field, cells, band++);
    }
}

// The levels of a stretch of a row that are off the ground or on it in
// every channel, as ranges of bytes: v lies in from .. from + span when
// (v - from) mod 256 is at most span; an empty range keeps no level.
struct LevelRanges {
    uint8_t keepFrom[3], keepSpan[3], onFrom[3], onSpan[3];
    bool onAny;
};

// The marks of n pixels of the planes' rows p0, p1 and p2 by their levels
// alone: 1 off, 0 on, 2 to be evaluated; all marks or'd together.
[[gnu::always_inline]] inline uint8_t markByLevels(const uint8_t* __restrict p0, const uint8_t* __restrict p1,
                                                   const uint8_t* __restrict p2, int32_t n,
                                                   const LevelRanges& r, uint8_t* __restrict out) {
    const uint8_t keepFrom0 = r.keepFrom[0], keepFrom1 = r.keepFrom[1], keepFrom2 = r.keepFrom[2];
    const uint8_t keepSpan0 = r.keepSpan[0], keepSpan1 = r.keepSpan[1], keepSpan2 = r.keepSpan[2];
    const uint8_t onFrom0 = r.onFrom[0], onFrom1 = r.onFrom[1], onFrom2 = r.onFrom[2];
    const uint8_t onSpan0 = r.onSpan[0], onSpan1 = r.onSpan[1], onSpan2 = r.onSpan[2];
    const uint8_t onAny = r.onAny;
    uint8_t unsure = 0;
    for (int32_t x = 0; x < n; ++x) {
        const uint8_t d0 = static_cast<uint8_t>(p0[x] - keepFrom0),
                      d1 = static_cast<uint8_t>(p1[x] - keepFrom1),
                      d2 = static_cast<uint8_t>(p2[x] - keepFrom2);
        const uint8_t e0 = static_cast<uint8_t>(p0[x] - onFrom0), e1 = static_cast<uint8_t>(p1[x] - onFrom1),
                      e2 = static_cast<uint8_t>(p2[x] - onFrom2);
        const uint8_t off = (d0 > keepSpan0) | (d1 > keepSpan1) | (d2 > keepSpan2);
        const uint8_t on = onAny & (e0 <= onSpan0) & (e1 <= onSpan1) & (e2 <= onSpan2);
        const uint8_t bit = static_cast<uint8_t>(off | ((off | on) ^ 1) << 1);
        out[x] = bit;
        unsure |= bit;
    }
    return unsure;
}

uint8_t markByLevelsPortable(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t n,
                             const LevelRanges& r, uint8_t* out) {
    return markByLevels(p0, p1, p2, n, r, out);
}

#if PAGEANALYZER_GROUND_AVX2
__attribute__((target("avx2"))) uint8_t markByLevelsWide(const uint8_t* p0, const uint8_t* p1,
                                                         const uint8_t* p2, int32_t n, const LevelRanges& r,
                                                         uint8_t* out) {
    return markByLevels(p0, p1, p2, n, r, out);
}
#else
constexpr auto markByLevelsWide = markByLevelsPortable;
#endif

// The mask of rows of the field against its ground and steps.
void markOffGround(GroundField& field, GroundPasses passes) {
    const OffGroundRows rows(field, field.step, passes);
    for (int32_t y = 0; y < field.height; ++y)
        rows.mark(y, 0, field.width, field.mask.data() + static_cast<size_t>(y) * field.width);
}

}  // namespace

OffGroundRows::OffGroundRows(const GroundField& field, const double limit[3], GroundPasses passes)
    : field_(field), wide_(runsWide(passes)) {
    // A margin far above the rounding of the surface's evaluation, which
    // stays below a few units in the last place of its largest term.
    bounded_ = true;
    for (int c = 0; c < 3; ++c) {
        limit_[c] = limit[c];
        double size = 1.0 + std::abs(limit[c]);
        for (const double k : field.ground[c].k)
            size += std::abs(k);
        slack_[c] = 1e-9 * size;
        bounded_ = bounded_ && std::isfinite(size) && size < 1e12;
    }
}

void OffGroundRows::mark(int32_t y, int32_t from, int32_t to, uint8_t* out) const {
    const GroundField& field = field_;
    const int32_t width = field.width, height = field.height;
    const double halfW = 0.5 * width, halfH = 0.5 * height;
    const GroundSurface* ground = field.ground;
    const double* limit = limit_;
    const double fy = (y - halfH) / halfH;
    auto exact = [&](int32_t x) {
        const double fx = (x - halfW) / halfW;
        const size_t i = static_cast<size_t>(y) * width + x;
        bool off = false;
        for (int c = 0; c < 3 && !off; ++c)
            off = std::abs(field.planes[c][i] - ground[c].at(fx, fy)) > limit[c];
        return off;
    };
    out -= from;
    if (!bounded_) {
        for (int32_t x = from; x < to; ++x)
            out[x] = exact(x) ? 1 : 0;
        return;
    }
    // The surface along the row: a0 + a1 x + a2 x^2.
    double a0[3], a1[3], a2[3];
    for (int c = 0; c < 3; ++c) {
        const double* k = ground[c].k;
        a0[c] = k[0] + k[2] * fy + k[5] * fy * fy, a1[c] = k[1] + k[4] * fy, a2[c] = k[3];
    }
    // The surface's slope along the row stays below |a1| + 2 |a2| per
    // unit of x, which spans half the row.
    double slope = 0;
    for (int c = 0; c < 3; ++c)
        slope = std::max(slope, std::abs(a1[c]) + 2 * std::abs(a2[c]));
    const double reach = kStretchDrift * halfW / std::max(slope, 1e-12);
    const int32_t stretch = reach >= width ? width : std::max(kMinStretch, static_cast<int32_t>(reach));
    for (int32_t x0 = from; x0 < to; x0 += stretch) {
        const int32_t x1 = std::min(to, x0 + stretch);
        const double fa = (x0 - halfW) / halfW, fb = (x1 - 1 - halfW) / halfW;
        // Levels outside keepLow .. keepHigh are off the ground, levels
        // from onLow to onHigh in every channel on it.
        int32_t keepHigh[3], keepLow[3], onHigh[3], onLow[3];
        for (int c = 0; c < 3; ++c) {
            auto g = [&](double t) { return a0[c] + a1[c] * t + a2[c] * t * t; };
            double low = std::min(g(fa), g(fb)), high = std::max(g(fa), g(fb));
            if (a2[c] != 0) {
                const double vertex = -a1[c] / (2 * a2[c]);
                if (vertex > fa && vertex < fb)
                    low = std::min(low, g(vertex)), high = std::max(high, g(vertex));
            }
            low -= slack_[c], high += slack_[c];
            auto level = [](double v) { return static_cast<int32_t>(std::clamp(v, -1.0, 256.0)); };
            keepHigh[c] = level(std::floor(high + limit[c]));
            keepLow[c] = level(std::ceil(low - limit[c]));
            onHigh[c] = level(std::ceil(low + limit[c]) - 1);
            onLow[c] = level(std::floor(high - limit[c]) + 1);
        }
        LevelRanges ranges;
        bool keepsAny = true, onAny = true;
        for (int c = 0; c < 3; ++c) {
            const int32_t kl = std::max(keepLow[c], 0), kh = std::min(keepHigh[c], 255);
            const int32_t ol = std::max(onLow[c], 0), oh = std::min(onHigh[c], 255);
            keepsAny = keepsAny && kl <= kh, onAny = onAny && ol <= oh;
            ranges.keepFrom[c] = static_cast<uint8_t>(kl), ranges.keepSpan[c] = static_cast<uint8_t>(kh - kl);
            ranges.onFrom[c] = static_cast<uint8_t>(ol), ranges.onSpan[c] = static_cast<uint8_t>(oh - ol);
        }
        ranges.onAny = onAny;
        if (!keepsAny) {
            std::fill(out + x0, out + x1, uint8_t{1});
            continue;
        }
        const size_t i0 = static_cast<size_t>(y) * width;
        const uint8_t unsure = (wide_ ? markByLevelsWide : markByLevelsPortable)(
            field.planes[0].data() + i0 + x0, field.planes[1].data() + i0 + x0,
            field.planes[2].data() + i0 + x0, x1 - x0, ranges, out + x0);
        if (unsure & 2)
            for (int32_t x = x0; x < x1; ++x)
                if (out[x] == 2) out[x] = exact(x) ? 1 : 0;
    }
}

double GroundField::off(double x, double y) const {
    const int64_t column = nearestPixel(x), row = nearestPixel(y);
    if (column < 0 || row < 0 || column >= width || row >= height) return 0.0;
    return offAt(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

void fillGroundField(const Raster& raster, GroundField& field, GroundPasses passes) {
    const Kernels& kernels = kernelsFor(passes);
    const int32_t width = raster.width, height = raster.height;
    const size_t n = static_cast<size_t>(width) * height;
    field.width = width, field.height = height;
    for (auto& plane : field.planes)
        plane.resize(n);
    field.mask.resize(n);
    field.columnAt.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        field.columnAt[static_cast<size_t>(x)] = (x - 0.5 * width) / (0.5 * width);
    field.rowAt.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        field.rowAt[static_cast<size_t>(y)] = (y - 0.5 * height) / (0.5 * height);

    Cells cells;
    cells.cellsX = std::max(1, width / kCell), cells.cellsY = std::max(1, height / kCell);
    const size_t cellCount = static_cast<size_t>(cells.cellsX) * cells.cellsY;
    cells.xs.resize(cellCount), cells.ys.resize(cellCount), cells.even.resize(cellCount);
    for (auto& m : cells.means)
        m.resize(cellCount);
    for (auto& samples : cells.samples)
        samples.resize(cellCount * kSamples);
    switch (raster.order) {
    case ChannelOrder::RGB:
        smoothAndMeasure<3, 0, 1, 2>(kernels, raster, field, cells);
        break;
    case ChannelOrder::BGR:
        smoothAndMeasure<3, 2, 1, 0>(kernels, raster, field, cells);
        break;
    case ChannelOrder::RGBA:
    default:  // as channelBytes and bytesPerPixel read an unknown order
        smoothAndMeasure<4, 0, 1, 2>(kernels, raster, field, cells);
        break;
    case ChannelOrder::BGRA:
        smoothAndMeasure<4, 2, 1, 0>(kernels, raster, field, cells);
        break;
    case ChannelOrder::ARGB:
        smoothAndMeasure<4, 1, 2, 3>(kernels, raster, field, cells);
        break;
    case ChannelOrder::ABGR:
        smoothAndMeasure<4, 3, 2, 1>(kernels, raster, field, cells);
        break;
    }

    const std::vector<double>&xs = cells.xs, &ys = cells.ys;
    const std::vector<double>* means = cells.means;
    const std::vector<bool>& even = cells.even;
    const int32_t cellsX = cells.cellsX, cellsY = cells.cellsY;
    const double halfW = 0.5 * width, halfH = 0.5 * height;
    // The ground's colour: the most common gray level of the even cells.
    std::vector<int32_t> histogram(256, 0);
    for (size_t i = 0; i < even.size(); ++i)
        if (even[i]) ++histogram[static_cast<int32_t>((means[0][i] + means[1][i] + means[2][i]) / 3)];
    const int32_t mode =
        static_cast<int32_t>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    // Its channels, from the even cells of that very gray: a deep blue sky
    // or a red print may share the gray of a dark card, never its colour.
    double modeColour[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        std::vector<double> values;
        for (size_t i = 0; i < even.size(); ++i)
            if (even[i] && std::abs((means[0][i] + means[1][i] + means[2][i]) / 3 - mode) <= 1)
                values.push_back(means[c][i]);
        modeColour[c] = values.empty() ? mode : medianOf(std::move(values));
    }
    std::vector<bool> use(even.size());
    for (size_t i = 0; i < even.size(); ++i) {
        use[i] = even[i] && std::abs((means[0][i] + means[1][i] + means[2][i]) / 3 - mode) <= kGroundReach;
        for (int c = 0; c < 3 && use[i]; ++c)
            use[i] = std::abs(means[c][i] - modeColour[c]) <= kGroundColourReach;
    }
    GroundSurface* ground = field.ground;
    for (int c = 0; c < 3; ++c)
        ground[c] = GroundSurface{};
    std::vector<double> residuals;
    for (int round = 0; round < kFitRounds; ++round) {
        if (!fitSurfaces(xs, ys, means, use, ground)) {
            // Too little ground to fit a surface: a flat one at its colour.
            for (int c = 0; c < 3; ++c) {
                std::vector<double> values;
                for (size_t i = 0; i < use.size(); ++i)
                    if (use[i]) values.push_back(means[c][i]);
                ground[c] = GroundSurface{};
                ground[c].k[0] = values.empty() ? mode : medianOf(values);
            }
            break;
        }
        // Cells that the fit leaves far off are not ground after all.
        residuals.clear();
        for (size_t i = 0; i < use.size(); ++i)
            if (use[i]) {
                double worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(means[c][i] - ground[c].at(xs[i], ys[i])));
                residuals.push_back(worst);
            }
        const double cut = std::max(kMinResidualCut, 3.0 * 1.4826 * medianOf(residuals));
        for (size_t i = 0, k = 0; i < use.size(); ++i)
            if (use[i]) use[i] = residuals[k++] <= cut;
    }
    // The pixels' own noise around the ground, from the ground cells.
    std::vector<double> deviations[3];
    for (size_t i = 0; i < use.size(); ++i) {
        if (!use[i]) continue;
        const int32_t cx = static_cast<int32_t>(i % cellsX), cy = static_cast<int32_t>(i / cellsX);
        const int32_t x = (2 * cx + 1) * width / (2 * cellsX), y = (2 * cy + 1) * height / (2 * cellsY);
        const double fy = (y - halfH) / halfH;
        for (int32_t k = 0; k < kSamples; ++k) {
            const double fx = (std::clamp(x - kCell / 4 + 2 * k, 0, width - 1) - halfW) / halfW;
            for (int c = 0; c < 3; ++c)
                deviations[c].push_back(std::abs(cells.samples[c][i * kSamples + k] - ground[c].at(fx, fy)));
        }
    }
    for (int c = 0; c < 3; ++c)
        field.step[c] = std::max(kMinStep, kSpreadFactor * 1.4826 * medianOf(std::move(deviations[c])));
    markOffGround(field, passes);
}

}  // namespace pageanalyzer
