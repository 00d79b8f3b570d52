// page_colour.h: whether a scanned page is in colour, judged on its pixels.
//
//   page.isColor = pageanalyzer::pageLooksColour(raster, dpi);
//
// A pass that reads the raster's rows anyway may hand them on to a
// PageColourCells as it goes, so that the page is read once for both:
//   pageanalyzer::PageColourCells colour(raster, dpi);
//   ... colour.takeRows(y + 1) once row y is read ...
//   page.isColor = colour.looksColour();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Host.h"

namespace pageanalyzer {

// A page scanned at `dpi` is in colour when, with the paper's own tint
// taken out and read in cells of 1/50 inch, its colourful cells (a channel
// at least 50 levels off another) among its foreground (a channel below
// 235) cover at least 1/1000 of the page or at
// least 3 % of the foreground: a stamp, a coloured heading or a photograph
// does, a few coloured link words or the fringes of black print do not.
bool pageLooksColour(const Raster& raster, int32_t dpi);

// The cells of pageLooksColour, taken row by row. The raster must stay
// alive and unchanged while rows are taken.
class PageColourCells {
public:
    PageColourCells(const Raster& raster, int32_t dpi);
    // Takes the bands of cells not yet taken whose rows all lie above row
    // `end`.
    void takeRows(int32_t end);
    // Each cell's mean colour, row by row of cells, once all rows are taken.
    const std::vector<std::array<uint8_t, 3>>& cells();
    // pageLooksColour's verdict; takes the rows left first.
    bool looksColour();

private:
    // A band of this many rows of 255 still sums in 16 bits.
    static constexpr int32_t kNarrowSide = 257;
    template <typename Sum>
    void takeRowsInto(std::vector<Sum>& sums, int32_t end);

    Raster raster_;
    int32_t side_, columns_, rows_;
    size_t step_;
    ChannelBytes at_;
    int32_t next_ = 0;
    std::vector<std::array<uint8_t, 3>> cells_;
    // A band's byte sums, in 16 bits where they fit.
    std::vector<uint16_t> narrowSums_;
    std::vector<uint32_t> sums_;
};

}  // namespace pageanalyzer
