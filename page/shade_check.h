// shade_check.h: telling a shaded fill (a gradient square, a shaded bar or
// band), or a drawing in flat fills alone, that the analysis took for a
// photo from a photograph.
//
//   if (pageanalyzer::isShadedFill(raster, photo, dpi)) ...   // a colour ramp
//   if (pageanalyzer::paintedInFlatFills(plain, averaged)) ... // gray shapes
#pragma once

#include <array>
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

// A shape that a program shaded (a 3-D surface plot, a gradient-filled
// band or solid) is fitted with the paper round it: some corners of the
// rectangle are paper, others picture, where a photograph's are all
// picture and a print fitted with its white border has all four on the
// border. Each corner of the rectangle (a square an eighth of its shorter
// side, a hundredth of an inch in from its edge) is given as the share of
// it within kPaperLevels of the colour just outside the rectangle (the
// median of a band from 1/40 to 1/20 inch out), in the order top left,
// top right, bottom left, bottom right along the rectangle.
inline constexpr int32_t kPaperLevels = 12;
std::array<double, 4> cornersOnPaper(const Raster& raster, const Region& region, int32_t dpi);

// Such a shape, shaded smoothly: two corners or more on paper (nine tenths
// of each), one at least half picture, and sharp edges and bends of its
// luma at few of its samples. On the corpora the photographs found with two
// corners or more on paper and one half picture are textured (the
// smoothest, a bright print on a flatbed page of packed prints: sharp
// edges at 0.035 of its samples, bends at 0.061); the prints fitted with
// their border all round that are as smooth (0.012 and 0.009) keep every
// corner 0.82 on paper or more. The shaded surface plot of the real pages
// has 0.010 and 0.024, the gradient band of a drawn graphic page 0.013 and
// 0.014.
inline constexpr double kMaxShapeEdgeShare = 0.02;
inline constexpr double kMaxShapeTexture = 0.04;
inline constexpr int32_t kMinShapePaperCorners = 2;
inline constexpr double kMaxShapePictureCorner = 0.5;
bool looksLikeShadedShape(const Raster& raster, const Region& region, int32_t dpi);

}  // namespace pageanalyzer
