// photo_check.cpp: flat fills among the photo regions.
//
// The colours of the region's inner part are sampled on a grid along its
// rectangle (at most about 40 000 points), put into bins of 8 levels per
// channel, and the mean colour of the fullest bin is taken as the fill's
// colour; the share of samples within kNear levels of it in every channel
// is the flat share. The rim is left out, so that a print's white border or
// the page around a loosely fitted rectangle does not count as a fill.
#include "photo_check.h"

#include "raster_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace pageanalyzer {

namespace {

constexpr double kInnerShare = 0.7;
constexpr int32_t kSamplesPerSide = 200;
constexpr int32_t kBinShift = 3;  // 8 levels per bin
constexpr int32_t kNear = 8;
// A print is colour when a few of its points are clearly colourful (two
// channels kColourChroma apart), as a gray print's coloured speck or a
// JPEG fringe are not over a hundredth of it; or when a good share of it
// is tinted, as an over-exposed colour print is all over, its colours
// washed out below kColourChroma.
constexpr int32_t kColourChroma = 40;
constexpr double kColourShare = 0.01;
constexpr int32_t kPaleChroma = 32;
constexpr double kPaleShare = 0.05;
constexpr int32_t kPaletteShift = 4;  // 16 levels per channel

// Colours sampled on a grid over the inner part of the region's rectangle,
// as words 0xRRGGBB00.
std::vector<uint32_t> innerColours(const Raster& raster, const Region& region) {
    const RasterReader reader(raster);
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double margin = 0.5 * (1.0 - kInnerShare);
    const int32_t along = std::clamp(static_cast<int32_t>(region.rotWidth * kInnerShare), 1, kSamplesPerSide);
    const int32_t across =
        std::clamp(static_cast<int32_t>(region.rotHeight * kInnerShare), 1, kSamplesPerSide);
    std::vector<uint32_t> colours;
    colours.reserve(static_cast<size_t>(along) * across);
    // Each column of the grid steps the same way along the rectangle.
    std::vector<double> alongX(static_cast<size_t>(along)), alongY(static_cast<size_t>(along));
    for (int32_t i = 0; i < along; ++i) {
        const double t = (region.rotWidth - 1) * (margin + kInnerShare * (i + 0.5) / along);
        alongX[i] = x0 + t * c, alongY[i] = y0 + t * s;
    }
    // The points lie far apart in the raster, each on a line of its own:
    // every point of the next row is asked for.
    visitGridRows(
        reader, alongX, alongY, c, s, across, 1,
        [&](int32_t j) { return (region.rotHeight - 1) * (margin + kInnerShare * (j + 0.5) / across); },
        [&](int32_t, int32_t, const uint8_t rgb[3]) {
            colours.push_back((uint32_t{rgb[0]} << 24) | (uint32_t{rgb[1]} << 16) | (uint32_t{rgb[2]} << 8));
        });
    return colours;
}

}  // namespace

InnerColours::InnerColours(const Raster& raster, const Region& region)
    : colours_(innerColours(raster, region)) {}

double InnerColours::flatShare() const {
    const std::vector<uint32_t>& colours = colours_;
    if (colours.empty()) return 0.0;
    constexpr int32_t bins = 1 << (3 * (8 - kBinShift));
    std::vector<int32_t> counts(bins, 0);
    auto binOf = [](uint32_t w) {
        return static_cast<int32_t>(((w >> (24 + kBinShift)) << (2 * (8 - kBinShift))) |
                                    (((w >> (16 + kBinShift)) & 0x1f) << (8 - kBinShift)) |
                                    ((w >> (8 + kBinShift)) & 0x1f));
    };
    for (const uint32_t w : colours)
        ++counts[binOf(w)];
    const int32_t fullest =
        static_cast<int32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    double sum[3] = {0, 0, 0};
    for (const uint32_t w : colours)
        if (binOf(w) == fullest) sum[0] += w >> 24, sum[1] += (w >> 16) & 0xff, sum[2] += (w >> 8) & 0xff;
    const double n = counts[fullest];
    const double fill[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
    size_t near = 0;
    for (const uint32_t w : colours) {
        const double r = w >> 24, g = (w >> 16) & 0xff, b = (w >> 8) & 0xff;
        // Whether a photograph's sample lies near the fill is a toss-up
        // sample after sample: taken without a branch.
        near += static_cast<size_t>(std::abs(r - fill[0]) <= kNear) &
                static_cast<size_t>(std::abs(g - fill[1]) <= kNear) &
                static_cast<size_t>(std::abs(b - fill[2]) <= kNear);
    }
    return static_cast<double>(near) / static_cast<double>(colours.size());
}

double InnerColours::paletteShare() const {
    const std::vector<uint32_t>& colours = colours_;
    if (colours.empty()) return 1.0;
    constexpr int32_t levels = 1 << (8 - kPaletteShift);
    std::vector<int32_t> counts(levels * levels * levels, 0);
    for (const uint32_t w : colours)
        ++counts[((w >> (24 + kPaletteShift)) * levels + ((w >> (16 + kPaletteShift)) % levels)) * levels +
                 ((w >> (8 + kPaletteShift)) % levels)];
    std::partial_sort(counts.begin(), counts.begin() + kPaletteColours, counts.end(), std::greater<>());
    int64_t held = 0;
    for (int32_t i = 0; i < kPaletteColours; ++i)
        held += counts[i];
    return static_cast<double>(held) / static_cast<double>(colours.size());
}

bool InnerColours::looksColour() const {
    const std::vector<uint32_t>& colours = colours_;
    size_t colourful = 0, tinted = 0;
    for (const uint32_t w : colours) {
        const int32_t r = w >> 24, g = (w >> 16) & 0xff, b = (w >> 8) & 0xff;
        const int32_t chroma = std::max({r, g, b}) - std::min({r, g, b});
        colourful += chroma >= kColourChroma;
        tinted += chroma >= kPaleChroma;
    }
    const double n = static_cast<double>(colours.size());
    return (colourful > 0 && static_cast<double>(colourful) >= kColourShare * n) ||
           (tinted > 0 && static_cast<double>(tinted) >= kPaleShare * n);
}

double flatShare(const Raster& raster, const Region& region) {
    return InnerColours(raster, region).flatShare();
}

double paletteShare(const Raster& raster, const Region& region) {
    return InnerColours(raster, region).paletteShare();
}

bool looksColour(const Raster& raster, const Region& region) {
    return InnerColours(raster, region).looksColour();
}

bool isFlatFill(const Raster& raster, const Region& region) {
    return InnerColours(raster, region).isFlatFill();
}

Settings withoutPhotos(Settings settings) {
    // Correlations never exceed 1 by more than rounding.
    settings.correlationThreshold = 2.0;
    return settings;
}

}  // namespace pageanalyzer
