// page_colour.h: whether a scanned page is in colour, judged on its pixels.
//
//   page.isColor = pageanalyzer::pageLooksColour(raster, dpi);
#pragma once

#include <cstdint>

#include "Host.h"

namespace pageanalyzer {

// A page scanned at `dpi` is in colour when, with the paper's own tint
// taken out and read in cells of 1/50 inch, its colourful cells (a channel
// at least 50 levels off another) among its foreground (a channel below
// 235) cover at least 1/1000 of the page or at
// least 3 % of the foreground: a stamp, a coloured heading or a photograph
// does, a few coloured link words or the fringes of black print do not.
bool pageLooksColour(const Raster& raster, int32_t dpi);

}  // namespace pageanalyzer
