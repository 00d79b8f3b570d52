// page_colour.cpp: the page's colour from the scan.
//
// The page is read in square cells of 1/50 inch, each its mean colour. The
// paper (or the lid of a flatbed) is the commonest cell colour, in bins of
// 8 levels per channel; every cell is scaled channel by channel so that the
// paper comes out white, which takes a cream or gray stock's tint and the
// lamp's cast out before colourfulness is measured. The cells average away
// the scanner's grain and the colour fringes that a sensor's channels, out
// of register by a fraction of a pixel, and JPEG leave along black print:
// a fringe is a channel moved, not more or less of it, so over a cell that
// holds the stroke it cancels, while a stamp's or a heading's colour stays.
// Measured on 1/300 inch pixels, the fringes of a gray text page alone
// reach a quarter of its foreground. The colourful limit is 50 levels, a
// little above the 40 of a clean print, for the noise left in the cells.
#include "page_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pageanalyzer {

namespace {

constexpr double kCellsPerInch = 50.0;
constexpr int32_t kBinShift = 3;
constexpr int32_t kForegroundBelow = 235;
constexpr int32_t kColourChroma = 50;
constexpr double kPageShare = 0.001;
constexpr double kForegroundShare = 0.03;

}  // namespace

PageColourCells::PageColourCells(const Raster& raster, int32_t dpi)
    : raster_(raster),
      side_(std::max(1, static_cast<int32_t>(std::lround(dpi / kCellsPerInch)))),
      columns_(raster.width / side_),
      rows_(raster.height / side_),
      step_(static_cast<size_t>(bytesPerPixel(raster.order))),
      at_(channelBytes(raster.order)) {
    if (columns_ <= 0 || rows_ <= 0) {
        columns_ = rows_ = 0;
        return;
    }
    cells_.resize(static_cast<size_t>(columns_) * rows_);
    const size_t bandBytes = static_cast<size_t>(columns_) * side_ * step_;
    if (side_ <= kNarrowSide)
        narrowSums_.assign(bandBytes, 0);
    else
        sums_.assign(bandBytes, 0u);
}

void PageColourCells::takeRows(int32_t end) {
    if (side_ <= kNarrowSide)
        takeRowsInto(narrowSums_, end);
    else
        takeRowsInto(sums_, end);
}

namespace {

// The sums of `rows` rows of `bytes` bytes from `first` on, `stride` apart,
// byte by byte; in 16 bits each sum stays in a register until all rows are
// added.
template <typename Sum>
void sumRows(const uint8_t* first, size_t stride, int32_t rows, size_t bytes, Sum* sums) {
    size_t j = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Sum) == 2) {
        const __m128i zero = _mm_setzero_si128();
        for (; j + 16 <= bytes; j += 16) {
            __m128i low = zero, high = zero;
            for (int32_t dy = 0; dy < rows; ++dy) {
                const __m128i v = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(first + static_cast<size_t>(dy) * stride + j));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + j), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + j + 8), high);
        }
    }
#endif
    // The rest row by row.
    std::fill(sums + j, sums + bytes, Sum{0});
    for (int32_t dy = 0; dy < rows; ++dy) {
        const uint8_t* row = first + static_cast<size_t>(dy) * stride;
        for (size_t k = j; k < bytes; ++k)
            sums[k] = static_cast<Sum>(sums[k] + row[k]);
    }
}

}  // namespace

template <typename Sum>
void PageColourCells::takeRowsInto(std::vector<Sum>& sums, int32_t end) {
    end = std::min(end, rows_ * side_);
    // A band of cells is taken once all its rows are read (the rows taken
    // while halving are still in the cache then): its rows are summed over
    // the raster's bytes as they lie, and the bytes of a cell's channel
    // taken together.
    for (; next_ + side_ <= end; next_ += side_) {
        sumRows(raster_.pixels + static_cast<size_t>(next_) * raster_.bytesPerLine, raster_.bytesPerLine,
                side_, sums.size(), sums.data());
        const int32_t y = next_ / side_;
        // (sum + area / 2) / area by a multiply and a shift: a cell's sum
        // and half its area stay below 256 areas, so below 2^24 for cells
        // of fewer than 2^16 pixels, and for those with ceil(log2 area) = l
        // the multiplier ceil(2^(24 + l) / area) gives the exact quotient.
        const uint64_t cellArea = static_cast<uint64_t>(side_) * side_;
        int shift = 24;
        while ((uint64_t{1} << (shift - 24)) < cellArea)
            ++shift;
        const uint64_t multiplier = ((uint64_t{1} << shift) + cellArea - 1) / cellArea;
        const bool byShift = cellArea < (uint64_t{1} << 16);
        auto mean = [&](int32_t sum) {
            const uint64_t n = static_cast<uint64_t>(sum) + cellArea / 2;
            return static_cast<uint8_t>(byShift ? (n * multiplier) >> shift : n / cellArea);
        };
        for (int32_t x = 0; x < columns_; ++x) {
            int32_t sum[3] = {0, 0, 0};
            const Sum* cellSums = sums.data() + static_cast<size_t>(x) * side_ * step_;
            for (int32_t dx = 0; dx < side_; ++dx) {
                const Sum* pixel = cellSums + static_cast<size_t>(dx) * step_;
                sum[0] += static_cast<int32_t>(pixel[at_.red]);
                sum[1] += static_cast<int32_t>(pixel[at_.green]);
                sum[2] += static_cast<int32_t>(pixel[at_.blue]);
            }
            std::array<uint8_t, 3>& cell = cells_[static_cast<size_t>(y) * columns_ + x];
            for (int k = 0; k < 3; ++k)
                cell[k] = mean(sum[k]);
        }
    }
}

const std::vector<std::array<uint8_t, 3>>& PageColourCells::cells() {
    takeRows(rows_ * side_);
    return cells_;
}

bool PageColourCells::looksColour() {
    const std::vector<std::array<uint8_t, 3>>& cells = this->cells();
    if (cells.empty()) return false;
    constexpr int32_t bins = 256 >> kBinShift;
    auto binOf = [](const std::array<uint8_t, 3>& cell) {
        return static_cast<uint16_t>(((cell[0] >> kBinShift) * bins + (cell[1] >> kBinShift)) * bins +
                                     (cell[2] >> kBinShift));
    };
    // Each cell's bin, kept for the paper's pass. Most cells in a row are
    // paper: a run of one bin is counted at once, as a count raised cell
    // after cell would wait on itself.
    std::vector<uint16_t> cellBins(cells.size());
    std::vector<uint32_t> counts(static_cast<size_t>(bins) * bins * bins, 0);
    uint16_t runBin = binOf(cells[0]);
    uint32_t run = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint16_t bin = binOf(cells[i]);
        cellBins[i] = bin;
        if (bin != runBin) {
            counts[runBin] += run;
            runBin = bin, run = 0;
        }
        ++run;
    }
    counts[runBin] += run;
    const size_t paperBin =
        static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int64_t paperSum[3] = {0, 0, 0}, paperCount = 0;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cellBins[i] == paperBin) {
            for (int k = 0; k < 3; ++k)
                paperSum[k] += cells[i][k];
            ++paperCount;
        }
    // Scale factors in 1/256ths that bring the paper to white; a paper
    // darker than mid gray is no paper to balance against. Each channel's
    // scaled levels are looked up.
    uint8_t scaled[3][256];
    for (int k = 0; k < 3; ++k) {
        const int64_t paper = std::max<int64_t>(paperSum[k] / std::max<int64_t>(paperCount, 1), 128);
        const int32_t gain = static_cast<int32_t>(255 * 256 / paper);
        for (int32_t v = 0; v < 256; ++v)
            scaled[k][v] = static_cast<uint8_t>(std::min(255, (v * gain) >> 8));
    }
    int64_t foreground = 0, colourful = 0;
    for (const std::array<uint8_t, 3>& cell : cells) {
        const int32_t r = scaled[0][cell[0]], g = scaled[1][cell[1]], b = scaled[2][cell[2]];
        const int32_t low = std::min({r, g, b});
        if (low >= kForegroundBelow) continue;
        ++foreground;
        colourful += std::max({r, g, b}) - low >= kColourChroma;
    }
    const double area = static_cast<double>(cells.size());
    return colourful > 0 &&
           (static_cast<double>(colourful) >= kPageShare * area ||
            static_cast<double>(colourful) >= kForegroundShare * static_cast<double>(foreground));
}

bool pageLooksColour(const Raster& raster, int32_t dpi) { return PageColourCells(raster, dpi).looksColour(); }

}  // namespace pageanalyzer
