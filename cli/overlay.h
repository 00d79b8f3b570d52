// overlay.h: a picture of what the analysis found on a page.
#pragma once

#include <leptonica/allheaders.h>

#include "PageAnalyzer.h"
#include "page_report.h"

namespace pagetool {

// A copy of the 32 bpp `pix` with the components tinted by class (text
// blue, photo orange, graphic green, frame magenta, rule cyan), the page
// region outlined in green and each photo's rectangle in red with its
// number. `analyzer` holds the planes of the analysis that made `report`.
PIX* drawOverlay(PIX* pix, const pageanalyzer::PageAnalyzer& analyzer, const PageReport& report);

}  // namespace pagetool
