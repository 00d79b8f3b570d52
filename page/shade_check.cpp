// shade_check.cpp: shaded fills among the photo regions.
#include "shade_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "raster_reader.h"

namespace pageanalyzer {

namespace {

// Nine tenths of a corner within kPaperLevels of the paper: the scan's
// noise and a JPEG's ringing keep a few samples off it.
constexpr double kMinPaperCornerShare = 0.9;

}  // namespace

// The limit itself is no ramp, and neither is a region that could not be measured.
bool shadedAlongAxis(const DrawnMeasures& averaged) {
    return averaged.measured && averaged.lineSpread < kMaxShadeSpread;
}

bool isShadedFill(const Raster& raster, const Region& region, int32_t dpi) {
    return shadedAlongAxis(measureDrawn(raster, region, dpi, true));
}

// Either sampling may show the cover, but the bends are read from the plain samples alone: covers
// of 0.985 and 0.992 with a texture of 0.05 pass.
bool paintedInFlatFills(const DrawnMeasures& plain, const DrawnMeasures& averaged) {
    if (!plain.measured || !averaged.measured) return false;
    const double cover = std::max(plain.fillCover, averaged.fillCover);
    return cover >= kMinWholeFillCover && plain.textureShare >= kMinFillBorderTexture;
}

// Works in the rectangle's own axes, t along its width and u along its height, turned by its angle
// about its origin, so a tilted region is sampled along its sides.
std::array<double, 4> cornersOnPaper(const Raster& raster, const Region& region, int32_t dpi) {
    const RasterReader reader(raster);
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double w = region.rotWidth - 1.0, h = region.rotHeight - 1.0;
    // False for a point off the page, which leaves v unset, so callers must skip that sample.
    auto at = [&](double t, double u, uint8_t v[3]) {
        const int64_t x = nearestPixel(x0 + t * c - u * s), y = nearestPixel(y0 + t * s + u * c);
        if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) return false;
        reader.rgb(static_cast<int32_t>(x), static_cast<int32_t>(y), v);
        return true;
    };
    // Samples about 1/150 inch apart.
    const double step = std::max(1.0, std::round(dpi / 150.0));
    std::array<std::vector<uint8_t>, 3> outside;
    // At 300 dpi the band runs from 7.5 to 15 pixels out and the step is 2, which gives rings at
    // 7.5, 9.5, 11.5 and 13.5.
    const double from = dpi / 40.0, to = dpi / 20.0;
    for (double d = from; d < to; d += step) {
        // The lines above and below the rectangle, run on by d at both ends so that the ring
        // closes round its corners.
        for (double a = -d; a <= w + d; a += step) {
            const double points[2][2] = {{a, -d}, {a, h + d}};
            for (const auto& p : points)
                if (uint8_t v[3]; at(p[0], p[1], v))
                    for (size_t k = 0; k < 3; ++k)
                        outside[k].push_back(v[k]);
        }
        for (double a = -d; a <= h + d; a += step) {
            const double points[2][2] = {{-d, a}, {w + d, a}};
            for (const auto& p : points)
                if (uint8_t v[3]; at(p[0], p[1], v))
                    for (size_t k = 0; k < 3; ++k)
                        outside[k].push_back(v[k]);
        }
    }
    // With the whole band off the page there is no paper colour, and the median below would read
    // an empty vector. The four zeros returned make looksLikeShadedShape answer no.
    if (outside[0].empty()) return {};
    std::array<int32_t, 3> paper{};
    for (size_t k = 0; k < 3; ++k) {
        // The median is taken channel by channel, so a minority of samples on neighbouring print
        // or text does not shift it far.
        auto middle = outside[k].begin() + static_cast<std::ptrdiff_t>(outside[k].size() / 2);
        std::nth_element(outside[k].begin(), middle, outside[k].end());
        paper[k] = *middle;
    }
    // With w = 800 and h = 400 at 300 dpi, side is 50 and inset 3: the left squares start at t =
    // 3, the right ones at 747.
    const double side = std::min(w, h) / 8, inset = dpi / 100.0;
    std::array<double, 4> shares{};
    // Bit 0 of the index picks the right side and bit 1 the bottom, which gives the order the
    // header promises.
    for (int32_t corner = 0; corner < 4; ++corner) {
        const double t0 = (corner & 1) ? w - inset - side : inset,
                     u0 = (corner & 2) ? h - inset - side : inset;
        int64_t samples = 0, onPaper = 0;
        for (double t = t0; t < t0 + side; t += step)
            for (double u = u0; u < u0 + side; u += step) {
                uint8_t v[3];
                if (!at(t, u, v)) continue;
                ++samples;
                onPaper += std::abs(v[0] - paper[0]) <= kPaperLevels &&
                           std::abs(v[1] - paper[1]) <= kPaperLevels &&
                           std::abs(v[2] - paper[2]) <= kPaperLevels;
            }
        // A corner wholly off the page has no samples and counts as picture, not paper.
        shares[static_cast<size_t>(corner)] =
            samples > 0 ? static_cast<double>(onPaper) / static_cast<double>(samples) : 0.0;
    }
    return shares;
}

bool looksLikeShadedShape(const Raster& raster, const Region& region, int32_t dpi) {
    // The corners first: they take a few hundred samples, the drawn
    // measures the whole picture, and most photographs fail here.
    const std::array<double, 4> corners = cornersOnPaper(raster, region, dpi);
    const auto onPaper = std::count_if(corners.begin(), corners.end(),
                                       [](double share) { return share >= kMinPaperCornerShare; });
    const double least = *std::min_element(corners.begin(), corners.end());
    // Shares of 1, 0.95, 0.92 and 0.4 go on to the drawn measures. Four of 0.95 stop here, as a
    // print inside its border would, because no corner is picture.
    if (onPaper < kMinShapePaperCorners || least > kMaxShapePictureCorner) return false;
    const DrawnMeasures plain = measureDrawn(raster, region, dpi);
    return plain.measured && plain.edgeShare < kMaxShapeEdgeShare && plain.textureShare < kMaxShapeTexture;
}

}  // namespace pageanalyzer
