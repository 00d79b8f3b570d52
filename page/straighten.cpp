// straighten.cpp: cutting out a rotated rectangle, upright.
//   straighten          inverse mapping with bilinear interpolation
//   extractPhoto        a photo inside its rim, gray when it has no colour
//   extractPageContent  a page's content with a margin of the page
//
// Each output pixel is mapped back onto the page along the rectangle's
// sides and interpolated between the four page pixels around that point.
// Mapping back (rather than rotating the page and cropping) touches only the
// rectangle's own pixels and needs no page-sized intermediate.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Page.h"
#include "leptonica_image.h"

namespace pageanalyzer {

namespace {

// A scanned photo's fitted rectangle takes in the blurred rim where the photo
// fades into the lid; cutting this far inside leaves the rim out.
constexpr int photoInset = 2;

// Text lines end in full stops and commas that the analysis takes for
// noise, not text, so a text region can stop just short of them: a page's
// crop keeps a tenth of an inch of the page around its region.
int pageOutset(int32_t dpi) { return std::max(1, (dpi > 0 ? dpi : referenceDpi) / 10); }

// The weighted mean of four pixels' channel, rounded to a level.
inline l_uint32 blend(uint8_t a, uint8_t b, uint8_t c, uint8_t d, double fx, double fy, int shift) {
    const double top = a + (static_cast<double>(b) - a) * fx;
    const double bottom = c + (static_cast<double>(d) - c) * fx;
    const double value = top + (bottom - top) * fy;
    return static_cast<l_uint32>(std::clamp(std::lround(value), 0L, 255L)) << shift;
}

// A page or photo without colour is saved as gray: a third of the bytes,
// and what a viewer expects of a black-and-white scan.
Image grayUnlessColour(Image crop, bool isColor) {
    if (!crop || isColor) return crop;
    PixPtr pix = pixOfImage(crop);
    if (!pix) return Image{};
    return imageOfPix(PixPtr(pixConvertRGBToLuminance(pix.get())));
}

}  // namespace

Image straighten(const Raster& raster, const Region& region, int inset) {
    if (!regionProblem(region).empty()) return Image{};
    // In 64 bits: the region's sides are checked, the inset is the caller's.
    const int64_t wide = int64_t{region.rotWidth} - 2 * int64_t{inset};
    const int64_t tall = int64_t{region.rotHeight} - 2 * int64_t{inset};
    const int step = bytesPerPixel(raster.order);
    if (raster.pixels == nullptr || wide < 1 || tall < 1 ||
        wide * tall > std::numeric_limits<int32_t>::max() / 4)
        return Image{};
    const l_int32 outWidth = static_cast<l_int32>(wide), outHeight = static_cast<l_int32>(tall);
    const l_int32 width = raster.width, height = raster.height;
    const ChannelBytes at = channelBytes(raster.order);
    auto pixelAt = [&](l_int32 x, l_int32 y) {
        return raster.pixels + static_cast<size_t>(y) * raster.bytesPerLine + static_cast<size_t>(x) * step;
    };
    if (region.angle == 0.0) {
        // Cut at the page's edge, as a clip of the box would be.
        const int64_t x = int64_t{region.left} + region.originX + inset;
        const int64_t y = int64_t{region.top} + region.originY + inset;
        const l_int32 left = static_cast<l_int32>(std::clamp<int64_t>(x, 0, width));
        const l_int32 top = static_cast<l_int32>(std::clamp<int64_t>(y, 0, height));
        const l_int32 right = static_cast<l_int32>(std::clamp<int64_t>(x + outWidth, 0, width));
        const l_int32 bottom = static_cast<l_int32>(std::clamp<int64_t>(y + outHeight, 0, height));
        if (right <= left || bottom <= top) return Image{};
        PixPtr out(pixCreateNoInit(right - left, bottom - top, 32));
        if (!out) return Image{};
        l_uint32* dest = pixGetData(out.get());
        const l_int32 destWpl = pixGetWpl(out.get());
        for (l_int32 y = top; y < bottom; ++y) {
            l_uint32* destRow = dest + static_cast<size_t>(y - top) * destWpl;
            for (l_int32 x = left; x < right; ++x) {
                const uint8_t* p = pixelAt(x, y);
                destRow[x - left] =
                    (l_uint32{p[at.red]} << 24) | (l_uint32{p[at.green]} << 16) | (l_uint32{p[at.blue]} << 8);
            }
        }
        return imageOfPix(std::move(out));
    }
    PixPtr out(pixCreate(outWidth, outHeight, 32));
    if (!out) return Image{};
    l_uint32* dest = pixGetData(out.get());
    const l_int32 destWpl = pixGetWpl(out.get());
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    // The first sample, the rectangle's point (inset, inset).
    const double x0 = static_cast<double>(region.left) + region.originX + inset * (c - s);
    const double y0 = static_cast<double>(region.top) + region.originY + inset * (s + c);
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
            const uint8_t *a = pixelAt(ix, iy), *b = pixelAt(nx, iy), *cc = pixelAt(ix, ny),
                          *d = pixelAt(nx, ny);
            destRow[t] = blend(a[at.red], b[at.red], cc[at.red], d[at.red], fx, fy, 24) |
                         blend(a[at.green], b[at.green], cc[at.green], d[at.green], fx, fy, 16) |
                         blend(a[at.blue], b[at.blue], cc[at.blue], d[at.blue], fx, fy, 8);
        }
    }
    return imageOfPix(std::move(out));
}

Image extractPhoto(const Raster& raster, const FoundRegion& photo) {
    return grayUnlessColour(straighten(raster, photo.region, photoInset), photo.isColor);
}

Image extractPageContent(const Raster& raster, const PageAnalysis& analysis) {
    if (!analysis.pageRegion) return Image{};
    return grayUnlessColour(straighten(raster, analysis.pageRegion->region, -pageOutset(analysis.dpi)),
                            analysis.isColor);
}

}  // namespace pageanalyzer
