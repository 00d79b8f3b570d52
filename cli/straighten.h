// straighten.h: a rotated rectangle of a page, cut out and made upright.
//
//   PixPtr crop(straighten(pix, region));   // rotWidth x rotHeight pixels
#pragma once

#include <leptonica/allheaders.h>

#include "PageAnalyzer.h"

namespace pagetool {

// The rectangle of `region` cut out of the 32 bpp `pix`: rotWidth columns
// and rotHeight rows, output pixel (u, t) taken at the rectangle's point
// (t, u) by bilinear interpolation. Every sample lies inside the rectangle,
// so no corner of the crop shows the page around it. An axis-aligned
// rectangle is copied exactly. Null when the rectangle is empty or memory
// runs out.
PIX* straighten(PIX* pix, const pageanalyzer::Region& region);

}  // namespace pagetool
