// photo_check.h: telling a photograph from a flat fill that the analysis
// took for one, and the settings under which it takes nothing for one.
//
//   if (pageanalyzer::isFlatFill(raster, photo)) ...          // a shaded box, a bar of a chart
//   analyse again with pageanalyzer::withoutPhotos(settings)
#pragma once

#include <cstdint>
#include <vector>

#include "Host.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// The share of the inner part of the region's rectangle (the middle 70 %
// of each side) of the colour page `raster` whose colour lies within a few
// levels of its most common colour.
double flatShare(const Raster& raster, const Region& region);

// A photograph's colours spread over many levels even where it shows sky
// or a wall; a shaded code box, a swatch or a filled bar holds four fifths
// or more of one colour.
inline constexpr double maxPhotoFlatShare = 0.8;

bool isFlatFill(const Raster& raster, const Region& region);

// The share of the inner part of the region's rectangle that the
// kPaletteColours commonest colours (16 levels per channel) hold. A chart,
// a drawing or a map is painted with a few colours and their blends at the
// edges, and keeps seven tenths or more in them; a photograph spreads over
// hundreds of colours and keeps well under half.
inline constexpr int32_t kPaletteColours = 8;
inline constexpr double maxPrintPaletteShare = 0.5;
double paletteShare(const Raster& raster, const Region& region);

// Whether the picture in the region's rectangle is in colour: some of its
// inner part clearly so (two channels at least 40 levels apart in 1 % of
// it), or a good part of it tinted (32 levels in 5 % of it, as a washed-out
// colour print is).
bool looksColour(const Raster& raster, const Region& region);

// The colours of a region's inner part, sampled once for every test above
// that a print is put to: each test on its own samples them afresh.
class InnerColours {
public:
    InnerColours(const Raster& raster, const Region& region);
    double flatShare() const;
    bool isFlatFill() const { return flatShare() > maxPhotoFlatShare; }
    double paletteShare() const;
    bool looksColour() const;

private:
    std::vector<uint32_t> colours_;  // words 0xRRGGBB00
};

// `settings` under which no component is photo-like (the channel
// correlation can never exceed the threshold), so that the analysis judges
// the page on its text, graphics and frames alone.
Settings withoutPhotos(Settings settings);

}  // namespace pageanalyzer
