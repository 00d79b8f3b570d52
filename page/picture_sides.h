// picture_sides.h: a picture's rectangle taken back past the labels,
// captions and leader lines that its fit to the print took in with it.
//
//   pageanalyzer::Region photo = pageanalyzer::withoutLabels(raster, fitted);
#pragma once

#include "Host.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// The region's rectangle on the colour page `raster`, each side moved in
// to the picture's own edge where the fit ran past it over paper: a label
// with a leader line onto the picture, or a caption that the blur joins to
// it, stands off the paper and touches the picture, so the print grown
// from it takes them in. A side is moved when its outermost lines are
// mostly the colour just outside it, some ink lies on them, and within
// 15 % of the rectangle's extent the lines turn, over three lines or
// fewer, from nearly all ground to mostly not, most points changing by
// more than the ground's spread: the straight edge of a picture, where a
// light sky or a snowfield fades into the rest of its picture gradually
// and keeps its side. The region as it was when no side moves.
Region withoutLabels(const Raster& raster, const Region& region);

// The region's rectangle taken in to the picture inside a print's white
// border, on the sides where the rectangle took the border in: a band of
// one light, even colour along both of two opposite sides, as wide on each
// and of one colour, that ends at once in the picture's straight edge. A
// light sky along one side has no like band across the picture from it.
Region withoutBorder(const Raster& raster, const Region& region);

// The region's rectangle grown out on each side over the lines of one even
// colour just outside it, at most `deepest` of them: over a print's white
// border and the lid round it, never into text or marks beside it.
Region grownOverEvenLines(const Raster& raster, const Region& region, int32_t deepest);

}  // namespace pageanalyzer
