// shade_check.h: telling a shaded fill (a gradient square, a shaded bar or
// band), or a drawing in flat fills alone, that the analysis took for a
// photo from a photograph.
//
//   if (pageanalyzer::isShadedFill(raster, photo, dpi)) ...   // a colour ramp
//   if (pageanalyzer::paintedInFlatFills(plain, averaged)) ... // gray shapes
#pragma once

#include <cstdint>

#include "Host.h"
#include "PageAnalyzer.h"
#include "chart_check.h"

namespace pageanalyzer {

// A linear gradient drawn by a program changes along one axis only: along
// the other, each line keeps to one level but for the scan's noise, which
// the flat-fill and palette tests cannot see, since a ramp holds hundreds
// of colours and no sharp peak. A photograph, however smooth (fog over a
// lake, a dark sky), spreads along its rows and its columns alike.
//
// The spread is measureDrawn's lineSpread with each sample the mean of
// the pixels it stands for (2 x 2 at 300 dpi), which halves the noise.
// On the corpora the colour ramps and shaded squares of the real pages
// keep within 1.56 levels, the smoothest true photograph (a foggy lake,
// seed 102) spreads by 2.40, the next by 2.50 and the rest by 2.6 or more.
inline constexpr double kMaxShadeSpread = 1.9;

// Whether `averaged` (measureDrawn with averaged samples) is of a ramp.
bool shadedAlongAxis(const DrawnMeasures& averaged);

bool isShadedFill(const Raster& raster, const Region& region, int32_t dpi);

// Large flat shapes (a gray star, a band, a window of a screenshot) hold
// too few sharp edges for looksDrawn's edge test, which is there to spare
// a clipped print. But every sample of such a drawing lies within reach of
// a flat fill: on the corpora no photograph that the analysis found is so
// covered to 0.99 (the nearest, a print on the dense variant, 0.988), and every
// region so covered was a drawing. And a drawing's fills meet at sharp
// borders, where the luma bends: 0.057 of its samples or more, where the
// nearest photographs' smooth tones bend at 0.018 at most. With
// `plain` and `averaged` measureDrawn's measures without and with
// averaging.
inline constexpr double kMinWholeFillCover = 0.99;
inline constexpr double kMinFillBorderTexture = 0.035;
bool paintedInFlatFills(const DrawnMeasures& plain, const DrawnMeasures& averaged);

}  // namespace pageanalyzer
