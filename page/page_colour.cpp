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

#include "raster_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pageanalyzer {

namespace {

constexpr double kCellsPerInch = 50.0;
constexpr int32_t kBinShift = 3;
constexpr int32_t kForegroundBelow = 235;
constexpr int32_t kColourChroma = 50;
constexpr double kPageShare = 0.001;
constexpr double kForegroundShare = 0.03;

}  // namespace

bool pageLooksColour(const Raster& raster, int32_t dpi) {
    const int32_t side = std::max(1, static_cast<int32_t>(std::lround(dpi / kCellsPerInch)));
    const RasterReader reader(raster);
    const int32_t columns = reader.width() / side, rows = reader.height() / side;
    if (columns <= 0 || rows <= 0) return false;
    std::vector<std::array<uint8_t, 3>> cells(static_cast<size_t>(columns) * rows);
    constexpr int32_t bins = 256 >> kBinShift;
    std::vector<uint32_t> counts(static_cast<size_t>(bins) * bins * bins, 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            int32_t sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < side; ++dy)
                for (int32_t dx = 0; dx < side; ++dx) {
                    uint8_t rgb[3];
                    reader.rgb(x * side + dx, y * side + dy, rgb);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += rgb[k];
                }
            std::array<uint8_t, 3>& cell = cells[static_cast<size_t>(y) * columns + x];
            for (int k = 0; k < 3; ++k)
                cell[k] = static_cast<uint8_t>((sum[k] + side * side / 2) / (side * side));
            ++counts[((cell[0] >> kBinShift) * bins + (cell[1] >> kBinShift)) * bins +
                     (cell[2] >> kBinShift)];
        }
    const size_t paperBin =
        static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int64_t paperSum[3] = {0, 0, 0}, paperCount = 0;
    for (const std::array<uint8_t, 3>& cell : cells)
        if (static_cast<size_t>(((cell[0] >> kBinShift) * bins + (cell[1] >> kBinShift)) * bins +
                                (cell[2] >> kBinShift)) == paperBin) {
            for (int k = 0; k < 3; ++k)
                paperSum[k] += cell[k];
            ++paperCount;
        }
    // Scale factors in 1/256ths that bring the paper to white; a paper
    // darker than mid gray is no paper to balance against.
    int32_t gain[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t paper = std::max<int64_t>(paperSum[k] / std::max<int64_t>(paperCount, 1), 128);
        gain[k] = static_cast<int32_t>(255 * 256 / paper);
    }
    int64_t foreground = 0, colourful = 0;
    for (const std::array<uint8_t, 3>& cell : cells) {
        int32_t c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(255, (cell[k] * gain[k]) >> 8);
        if (std::min({c[0], c[1], c[2]}) >= kForegroundBelow) continue;
        ++foreground;
        colourful += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) >= kColourChroma;
    }
    const double area = static_cast<double>(cells.size());
    return colourful > 0 &&
           (static_cast<double>(colourful) >= kPageShare * area ||
            static_cast<double>(colourful) >= kForegroundShare * static_cast<double>(foreground));
}

}  // namespace pageanalyzer
