// working_resolution.h: a page analysed on a reduced copy, its regions put
// back on the page.
//
//   const double scale = pageanalyzer::workingScale(dpi, options.workingDpi);
//   pageanalyzer::Image small = pageanalyzer::reducedCopy(raster, scale);   // analyse this one
//   pageanalyzer::Settings s = pageanalyzer::scaledSettings(settings, scale);
//   Region onPage = pageanalyzer::regionAtFullScale(found, scale, width, height);
#pragma once

#include <cstdint>

#include "Host.h"
#include "Image.h"
#include "PageAnalyzer.h"
#include "page_colour.h"

namespace pageanalyzer {

// The factor that brings a page of `dpi` down to `workingDpi`: 1 when
// `workingDpi` is 0 (analyse as scanned) or not below the page's dpi.
double workingScale(int32_t dpi, int32_t workingDpi);

// A copy of the colour `raster` reduced by `scale` (below 1), each pixel
// the mean of the page pixels it covers; empty when out of memory. The rows
// it reads are handed on to `colour` where given (not all of them, nor any,
// at every scale).
Image reducedCopy(const Raster& raster, double scale, PageColourCells* colour = nullptr);

// Lets go of the block that reducedCopy keeps for the calling thread's next
// page (an image that still holds it keeps it alive).
void releaseWorkingCopyScratch();

// A region of the reduced copy on the page it was reduced from: the same
// rectangle in the page's continuous frame, placed on the page's pixel
// lattice and clipped to the page of `width` x `height`. `scale` is the
// reduction, as workingScale returned it.
Region regionAtFullScale(const Region& region, double scale, int32_t width, int32_t height);

// A Region for the rectangle centred at (centreX, centreY) (pixel-index
// frame: pixel (r, c) has its centre at x = c, y = r) with sides `length`
// along `angle` and `breadth` across it, in pixels of the continuous frame.
// Its extent is the box of its corner samples clipped to the page.
Region placedRegion(double centreX, double centreY, double length, double breadth, double angle, int32_t id,
                    int32_t width, int32_t height);

}  // namespace pageanalyzer
