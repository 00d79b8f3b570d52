// nested_fits.h: fits that lie inside another fit on the same page.
//
//   for (size_t i : pageanalyzer::unnestedFits(fits)) ... fits[i] is kept
//
// Prints on a flatbed lie side by side, never one on another, so a fit
// that lies inside another is the same print found twice: the picture of
// a bordered print inside the whole print, a light part of a print that
// the search took on its own (a sky, a bright strip at one end), or one
// of the prints that a block fitted round several of them holds.
#pragma once

#include <cstddef>
#include <vector>

#include "PageAnalyzer.h"

namespace pageanalyzer {

// The share of `inner`'s rectangle that lies inside `outer`'s, 0 to 1.
double shareInside(const Region& inner, const Region& outer);

// The indices, in order, of `fits` (rectangles on one page) less those
// that another holds: a block that holds two or more other fits goes (they
// are its prints), and of a pair where the one holds the other alone, the
// one held goes (the whole print is kept rather than its picture or a part
// of it).
std::vector<size_t> unnestedFits(const std::vector<Region>& fits);

}  // namespace pageanalyzer
