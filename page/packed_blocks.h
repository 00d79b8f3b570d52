// packed_blocks.h: which fitted pictures on a page of packed prints may be
// two prints or more that the fit took for one.
//
//   std::vector<bool> blocks = pageanalyzer::packedBlocks(pictures, dpi);
//   if (blocks[i]) ... look for gutters across white borders as well
//
// Prints packed in rows a few pixels apart are fitted as one block where
// no narrow gutter shows between them; when one of them has a white
// border, the strip between the pictures is the border and the gutter
// together, and only a search for wide strips finds it. That search also
// finds the light bands across a single large print, so it is asked only
// of a picture that stands among many, is much larger than the page's
// middle picture and lies as close to another as packed prints do.
#pragma once

#include <cstdint>
#include <vector>

#include "PageAnalyzer.h"

namespace pageanalyzer {

// How far apart the boxes round two rectangles lie: the larger of the
// gaps across and down, 0 where they overlap.
double boxGap(const Region& a, const Region& b);

// For each of `pictures` (every picture fitted on one page scanned at
// `dpi`), whether it may be a block of packed prints.
std::vector<bool> packedBlocks(const std::vector<Region>& pictures, int32_t dpi);

}  // namespace pageanalyzer
