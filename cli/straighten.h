// straighten.h: a rotated rectangle of a page, cut out and made upright.
//
//   PixPtr crop(straighten(pix, region, 2));   // (rotWidth - 4) x (rotHeight - 4)
#pragma once

#include <leptonica/allheaders.h>

#include "PageAnalyzer.h"

namespace pagetool {

// The rectangle of `region` cut out of the 32 bpp `pix`, less `inset`
// pixels on every side: rotWidth - 2 inset columns and rotHeight - 2 inset
// rows, output pixel (u, t) taken at the rectangle's point (t + inset,
// u + inset) by bilinear interpolation. With an inset of 0 or more every
// sample lies inside the rectangle, so no corner of the crop shows the page
// around it; a negative inset takes that much of the page around it too
// (edge pixels repeat beyond the raster of a turned rectangle, an upright
// one is cut at the page's edge). An axis-aligned rectangle is copied
// exactly. Null when nothing is left or memory runs out.
PIX* straighten(PIX* pix, const pageanalyzer::Region& region, int inset = 0);

}  // namespace pagetool
