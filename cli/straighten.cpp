// straighten.cpp: cutting out a rotated rectangle, upright.
//   straighten  inverse mapping with bilinear interpolation
//
// Each output pixel is mapped back onto the page along the rectangle's
// sides and interpolated between the four page pixels around that point.
// Mapping back (rather than rotating the page and cropping) touches only the
// rectangle's own pixels and needs no page-sized intermediate.
#include "straighten.h"

#include <algorithm>
#include <cmath>

namespace pagetool {

namespace {

// One channel of a Leptonica word 0xRRGGBBAA; shift 24 red, 16 green, 8 blue.
inline double channel(l_uint32 word, int shift) { return static_cast<double>((word >> shift) & 0xff); }

// The weighted mean of four pixels' channel, rounded to a level.
inline l_uint32 blend(l_uint32 a, l_uint32 b, l_uint32 c, l_uint32 d, double fx, double fy, int shift) {
    const double top = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * fx;
    const double bottom = channel(c, shift) + (channel(d, shift) - channel(c, shift)) * fx;
    const double value = top + (bottom - top) * fy;
    return static_cast<l_uint32>(std::clamp(std::lround(value), 0L, 255L)) << shift;
}

}  // namespace

PIX* straighten(PIX* pix, const pageanalyzer::Region& region, int inset) {
    const l_int32 outWidth = region.rotWidth - 2 * inset, outHeight = region.rotHeight - 2 * inset;
    if (pix == nullptr || pixGetDepth(pix) != 32 || outWidth < 1 || outHeight < 1) return nullptr;
    const l_int32 width = pixGetWidth(pix), height = pixGetHeight(pix);
    if (region.angle == 0.0) {
        BOX* box = boxCreate(region.left + region.originX + inset, region.top + region.originY + inset,
                             outWidth, outHeight);
        PIX* crop = box != nullptr ? pixClipRectangle(pix, box, nullptr) : nullptr;
        boxDestroy(&box);
        return crop;
    }
    PIX* out = pixCreate(outWidth, outHeight, 32);
    if (out == nullptr) return nullptr;
    pixCopyResolution(out, pix);
    const l_uint32* page = pixGetData(pix);
    const l_int32 pageWpl = pixGetWpl(pix);
    l_uint32* dest = pixGetData(out);
    const l_int32 destWpl = pixGetWpl(out);
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    // The first sample, the rectangle's point (inset, inset).
    const double x0 = region.left + region.originX + inset * (c - s);
    const double y0 = region.top + region.originY + inset * (s + c);
    const double maxX = width - 1, maxY = height - 1;
    for (l_int32 u = 0; u < outHeight; ++u) {
        l_uint32* destRow = dest + static_cast<size_t>(u) * destWpl;
        for (l_int32 t = 0; t < outWidth; ++t) {
            // Clamped so that a rectangle touching the page's edge reads the
            // edge pixels again rather than beyond the raster.
            const double x = std::clamp(x0 + t * c - u * s, 0.0, maxX);
            const double y = std::clamp(y0 + t * s + u * c, 0.0, maxY);
            const l_int32 ix = static_cast<l_int32>(x), iy = static_cast<l_int32>(y);
            const l_int32 nx = std::min(ix + 1, width - 1), ny = std::min(iy + 1, height - 1);
            const double fx = x - ix, fy = y - iy;
            const l_uint32* row0 = page + static_cast<size_t>(iy) * pageWpl;
            const l_uint32* row1 = page + static_cast<size_t>(ny) * pageWpl;
            const l_uint32 a = row0[ix], b = row0[nx], cc = row1[ix], d = row1[nx];
            destRow[t] = blend(a, b, cc, d, fx, fy, 24) | blend(a, b, cc, d, fx, fy, 16) |
                         blend(a, b, cc, d, fx, fy, 8);
        }
    }
    return out;
}

}  // namespace pagetool
