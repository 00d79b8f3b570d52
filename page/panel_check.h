// panel_check.h: telling a drawing on a tinted panel (a diagram on a yellow
// box, a figure on a coloured plate) that the analysis took for a photo
// from a photograph or a white-bordered print.
//
//   if (pageanalyzer::framedByTint(raster, photo, dpi)) ...   // a drawing on a tint
#pragma once

#include <cstdint>
#include <vector>

#include "Host.h"
#include "Page.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// Whether the region's rectangle is framed all round by one flat tint: on
// each side a band inside the edge (from 1/60 to 1/20 inch in) lies, nine
// tenths of it, within 8 levels of one colour, the four sides' colours
// agree, and that colour is tinted. The fit takes a drawing on a panel in
// with its panel, whose flat ground runs round the drawing; a photograph
// runs to its edge on some side at least, and a print's border is photo
// paper, white: on the corpora its channels lie within 5 levels of one
// another (a warm lid and paper included), where the panels round the real
// pages' drawings that the analysis took for photos are 12 levels off
// neutral and more (a cream plate; cyan and yellow boxes 38 to 60).
bool framedByTint(const Raster& raster, const Region& region, int32_t dpi);

// Whether the region is framed by a tint that runs on through most of its
// inner part as well: a drawing or an engraving on its plate, whose ground
// shows between its strokes, where a print's tinted border stops at the
// picture.
bool paintedOnPlate(const Raster& raster, const Region& region, int32_t dpi);

// The photos of a page that holds other content too, less those framed by
// a tint; a page of prints alone on the lid keeps them all (an old print's
// border may have yellowed) but plates. Ids are numbered again from 1.
std::vector<FoundRegion> withoutTintedPanels(const Raster& raster, std::vector<FoundRegion> photos,
                                             int32_t dpi);

}  // namespace pageanalyzer
