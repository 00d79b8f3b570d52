// chart_check.h: telling a chart, a table, a drawing or a box of text that
// the analysis took for a photo from a photograph.
//
//   if (pageanalyzer::looksDrawn(raster, photo, dpi)) ...   // a pie chart, a rendered solid
#pragma once

#include <cstdint>
#include <vector>

#include "Host.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// Whether the inner part of the region's rectangle (the middle 70 % of
// each side) of the colour page `raster` is painted rather than
// photographed: nearly all of it lies within a hair of a flat fill, a
// colour that the scan's noise alone spreads (a sharp peak of the colour
// histogram), and a good share of it is sharp edges (lines, letters, the
// borders of fills).
//
// Or it is line art over shading: a fortieth of it or more is thin dark
// strokes amid light samples, as a network drawn on shaded planes is, and
// no photograph's shadows or foliage are.
//
// A muted chart or a rendered solid spreads its fills over enough shades
// that neither the flat-fill nor the palette test sees it; a photograph
// keeps wide areas off any sharp peak (shading, texture, a sky's
// gradient), and one as clipped as to sit on a peak nearly everywhere, an
// over-exposed or dark print, holds few sharp edges.
bool looksDrawn(const Raster& raster, const Region& region, int32_t dpi);

// What looksDrawn weighs, for the tests that weigh it otherwise.
struct DrawnMeasures {
    bool measured = false;  // false: too few samples to tell
    bool lineArt = false;
    double edgeShare = 0;     // of the samples, at sharp edges
    double fillShare = 0;     // of the samples, on a sharp peak of the histogram
    double fillCover = 0;     // of the samples, within reach of one on a peak
    double textureShare = 0;  // of the samples, where the luma bends sharply
    double lineSpread = 0;    // the luma's spread along rows or columns, the less
    bool drawn() const;
};
// With `averaged`, each sample is the mean of the pixels it stands for.
DrawnMeasures measureDrawn(const Raster& raster, const Region& region, int32_t dpi, bool averaged = false);
// Both forms at once from one walk of the grid, for the tests that weigh
// both: each as measureDrawn gives it, less what those tests never ask of
// it (left 0): the plain form's lineSpread, the averaged form's lineArt,
// edgeShare and textureShare.
struct DrawnForms {
    DrawnMeasures plain, averaged;
};
DrawnForms measureDrawnForms(const Raster& raster, const Region& region, int32_t dpi);

// The colour histogram looksDrawn judges: 4 levels per channel, bin
// (r * kLevels + g) * kLevels + b.
inline constexpr int32_t kBinShift = 2;
inline constexpr int32_t kLevels = 256 >> kBinShift;
inline constexpr int32_t kBins = kLevels * kLevels * kLevels;

// For each bin of the histogram `counts` of `samples` samples, 1 when it
// lies within one bin of a sharp peak: a bin whose 3 x 3 x 3 bins hold a
// fifth of a percent of the samples or more, the most of any bin within two,
// and under half as many again in their shell out to three.
std::vector<uint8_t> binsOnFills(const std::vector<int32_t>& counts, int64_t samples);

// `mask` (columns x rows, each sample 0 or not) grown by `reach` samples
// each way, square: 1 where a set sample lies within reach along both
// axes, 0 elsewhere.
std::vector<uint8_t> grownSquare(const std::vector<uint8_t>& mask, int32_t columns, int32_t rows,
                                 int32_t reach);

// Of the samples of a grid (columns x rows) whose 3 x 3 square lies on the
// page (bin 0 or more, -1 off it), how many there are (`inside`), and at
// how many of them the Sobel gradient of `luma` exceeds 80 (`edges`).
void edgeCounts(const std::vector<int32_t>& bin, const std::vector<uint8_t>& luma, int32_t columns,
                int32_t rows, int64_t& edges, int64_t& inside);

}  // namespace pageanalyzer
