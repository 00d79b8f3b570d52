// refine.h: photo rectangles fitted again, at the page's full resolution,
// to the border of the print or picture they lie in.
//
//   std::vector<pageanalyzer::Region> photos = ...;   // on the page's pixels
//   std::vector<pageanalyzer::Region> whole = pageanalyzer::refinePhotos(raster, photos);
#pragma once

#include <vector>

#include "Host.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// For each photo region of the colour page `raster`, the rectangle of the
// print (or printed picture) it lies in: everything around the region that
// stands off the page's ground (the scanner lid, or the paper) and is
// joined to the region, fitted with the smallest rectangle. A region whose
// surroundings give no clear rectangle (one that does not hold the region,
// or a shape far from rectangular) is returned as it was. Regions that turn
// out to lie in the same print are returned once, as that print; prints
// joined only by a thin bridge of shadow or blur are parted along the strip
// of ground between them, so that each region keeps its own print. The
// order follows the regions; the ids are kept.
//
// With `otherPrintSide` above 0, the prints on the page that no region led
// to are appended as well (ids from -1 down): pieces of at least that many
// pixels each way that stand off the ground, fill a rectangle and lie apart
// from every print found.
//
// With `keepTiles`, regions that no erosion parts from one another but that
// tile the print grown from them (cover nine tenths of it) are kept as they
// were: on a page analysed as scanned, the analysis's regions of prints
// packed a few pixels apart are the prints, where the field joins them.
std::vector<Region> refinePhotos(const Raster& raster, const std::vector<Region>& photos,
                                 double otherPrintSide = 0, bool keepTiles = false);

// The prints packed in `print` (a rectangle that refinePhotos fitted on
// `raster`), cut apart along the straight strips of lid that run across it
// between them, each at least `minSide` pixels each way; `print` alone when
// none runs across it. With `acrossBorders`, a strip may be as wide as two
// prints' white borders and the gutter between them.
std::vector<Region> partedAtGutters(const Raster& raster, const Region& print, double minSide,
                                    bool acrossBorders = false);

// `prints` (fitted by refinePhotos on `raster`), each whose side reaches
// into another of them taken back to the strip of lid along that side
// within a third of `minSide` in from it, where one runs straight along it.
std::vector<Region> trimmedAtGutters(const Raster& raster, const std::vector<Region>& prints, double minSide);

// `prints` (fitted by refinePhotos on `raster`, at least `minSide` pixels
// each way), each grown past its sides over the lines beyond them that
// stand off the lid nearly all along, up to the page's edge, a gutter or
// another of them: a fit stops short of a print's end that is pale
// against the lid (a light sky), and so do the parts cut from it.
std::vector<Region> grownOverPaleEnds(const Raster& raster, const std::vector<Region>& prints,
                                      double minSide);

// The share of the page that stands off its ground (the lid's shadow along
// its edges aside) outside the rectangles `prints`, each grown by `margin`
// pixels: near 0 on a flatbed scan of nothing but those prints.
double offGroundBeside(const Raster& raster, const std::vector<Region>& prints, double margin);

// The share of the rectangle `region` that stands off the page's ground:
// near 1 for a print, near 0 for a patch of lid or card.
double offGroundWithin(const Raster& raster, const Region& region);

// The ground's lightness in the middle of the page (its lightest channel,
// 0 to 255): the paper or the lid, or the card of an album page.
double groundLightness(const Raster& raster);

// While one lives on the calling thread, refinePhotos, offGroundBeside,
// offGroundWithin and groundLightness take every raster they are given with the same pixels, size and layout
// for one unchanged page, and fill its field once: the page call holds one
// over each page, whose fits ask the field again and again.
class OnePageFields {
public:
    OnePageFields();
    ~OnePageFields();
    OnePageFields(const OnePageFields&) = delete;
    OnePageFields& operator=(const OnePageFields&) = delete;
};

// Lets go of the planes that refinePhotos keeps for the calling thread's
// next page.
void releaseRefineScratch();

}  // namespace pageanalyzer
