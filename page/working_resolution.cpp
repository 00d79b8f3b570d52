// working_resolution.cpp: the reduced copy a page is analysed on, and the
// way back from its regions to the page's own pixels.
//
// A pixel of the reduced copy covers 1 / scale page pixels each way, so the
// continuous frames of the two differ by that factor alone: a point at x on
// the copy (pixel centres at whole x + 0.5) lies at x / scale on the page.
// A region goes back as its rectangle, centre and sides, and is placed anew
// on the page's lattice; rounding the corner to a whole pixel moves it by at
// most half a page pixel.
#include "working_resolution.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "leptonica_image.h"
#include "raster_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pageanalyzer {

namespace {

// The page halved as Leptonica's 2 x 2 area map halves it (each channel the
// truncated mean of its four pixels, an odd last row or column left out,
// one native word 0xRRGGBB00 per pixel), read straight from the raster's
// rows: the map would first copy the whole page into a pix of its own.
// A thread keeps the block of its last copy (up to 48 MiB) and takes it
// again once no image holds it any more: a fresh block is faulted in page
// by page.
thread_local std::shared_ptr<uint8_t[]> keptCopy;
thread_local size_t keptCopySize = 0;

template <int Step, int Red, int Green, int Blue>
void halveRows(const Raster& raster, uint8_t* out, int32_t width, int32_t height, uint32_t bytesPerLine,
               PageColourCells* colour) {
    // The two rows of each output row split into a row per channel first.
    const size_t pixels = 2 * static_cast<size_t>(width);
    std::vector<uint8_t> split(6 * pixels);
    uint8_t* upper[3] = {split.data(), split.data() + pixels, split.data() + 2 * pixels};
    uint8_t* lower[3] = {split.data() + 3 * pixels, split.data() + 4 * pixels, split.data() + 5 * pixels};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* upperRow = raster.pixels + static_cast<size_t>(2 * y) * raster.bytesPerLine;
        splitChannels<Step, Red, Green, Blue>(upperRow, 2 * width, upper[0], upper[1], upper[2]);
        splitChannels<Step, Red, Green, Blue>(upperRow + raster.bytesPerLine, 2 * width, lower[0], lower[1],
                                              lower[2]);
        uint8_t* line = out + static_cast<size_t>(y) * bytesPerLine;
        int32_t x = 0;
#if defined(__SSE2__)
        // Eight pixels at a time: each channel's pairs summed in 16-bit
        // lanes, and the three means woven into words.
        const __m128i lowBytes = _mm_set1_epi16(0x00ff);
        auto means = [&](int c, int32_t at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper[c] + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower[c] + at));
            const __m128i pairs =
                _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8)),
                              _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)));
            return _mm_srli_epi16(pairs, 2);
        };
        for (; x + 8 <= width; x += 8) {
            const __m128i red = means(0, 2 * x), green = means(1, 2 * x), blue = means(2, 2 * x);
            const __m128i redGreen = _mm_or_si128(_mm_slli_epi16(red, 8), green);
            const __m128i blueNone = _mm_slli_epi16(blue, 8);
            // Little-endian words 0xRRGGBB00: bytes 0, blue, green, red.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 4 * static_cast<size_t>(x)),
                             _mm_unpacklo_epi16(blueNone, redGreen));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 4 * static_cast<size_t>(x) + 16),
                             _mm_unpackhi_epi16(blueNone, redGreen));
        }
#endif
        for (; x < width; ++x) {
            auto mean = [&](int c) {
                return static_cast<uint32_t>(
                    (upper[c][2 * x] + upper[c][2 * x + 1] + lower[c][2 * x] + lower[c][2 * x + 1]) >> 2);
            };
            // The native word 0xRRGGBB00.
            const uint32_t word = mean(0) << 24 | mean(1) << 16 | mean(2) << 8;
            std::memcpy(line + 4 * static_cast<size_t>(x), &word, 4);
        }
        // The two rows are still in the cache.
        if (colour) colour->takeRows(2 * y + 2);
    }
}

Image halvedCopy(const Raster& raster, PageColourCells* colour) {
    Image image;
    image.width = raster.width / 2;
    image.height = raster.height / 2;
    image.bytesPerLine = static_cast<uint32_t>(image.width) * 4u;
    image.order = std::endian::native == std::endian::little ? ChannelOrder::ABGR : ChannelOrder::RGBA;
    constexpr size_t keptBytes = size_t{48} << 20;
    std::shared_ptr<uint8_t[]>& kept = keptCopy;
    size_t& keptSize = keptCopySize;
    const size_t bytes = static_cast<size_t>(image.bytesPerLine) * static_cast<size_t>(image.height);
    std::shared_ptr<uint8_t[]> pixels;
    if (kept && kept.use_count() == 1 && keptSize >= bytes) {
        pixels = kept;
    } else {
        pixels.reset(new (std::nothrow) uint8_t[bytes]);
        if (!pixels) return Image{};
        kept = bytes <= keptBytes ? pixels : nullptr;
        keptSize = bytes;
    }
    auto halve = [&](auto rows) {
        rows(raster, pixels.get(), image.width, image.height, image.bytesPerLine, colour);
    };
    switch (raster.order) {
    case ChannelOrder::RGB:
        halve(halveRows<3, 0, 1, 2>);
        break;
    case ChannelOrder::BGR:
        halve(halveRows<3, 2, 1, 0>);
        break;
    case ChannelOrder::RGBA:
    default:  // as channelBytes and bytesPerPixel read an unknown order
        halve(halveRows<4, 0, 1, 2>);
        break;
    case ChannelOrder::BGRA:
        halve(halveRows<4, 2, 1, 0>);
        break;
    case ChannelOrder::ARGB:
        halve(halveRows<4, 1, 2, 3>);
        break;
    case ChannelOrder::ABGR:
        halve(halveRows<4, 3, 2, 1>);
        break;
    }
    image.pixels = pixels.get();
    image.storage = std::move(pixels);
    return image;
}

}  // namespace

void releaseWorkingCopyScratch() {
    keptCopy.reset();
    keptCopySize = 0;
}

double workingScale(int32_t dpi, int32_t workingDpi) {
    if (workingDpi <= 0 || dpi <= workingDpi) return 1.0;
    return static_cast<double>(workingDpi) / dpi;
}

Image reducedCopy(const Raster& raster, double scale, PageColourCells* colour) {
    if (scale == 0.5 && raster.pixels != nullptr && raster.width >= 2 && raster.height >= 2 &&
        bytesPerPixel(raster.order) != 0)
        return halvedCopy(raster, colour);
    const PixPtr page = pixOfRaster(raster);
    if (!page) return Image{};
    // An exact halving averages 2 x 2 blocks; any other factor spreads each
    // page pixel over the copy's pixels by the area it covers.
    return imageOfPix(PixPtr(scale == 0.5 ? pixScaleAreaMap2(page.get())
                                          : pixScaleAreaMap(page.get(), static_cast<l_float32>(scale),
                                                            static_cast<l_float32>(scale))));
}

Region placedRegion(double centreX, double centreY, double length, double breadth, double angle, int32_t id,
                    int32_t width, int32_t height) {
    const double c = std::cos(angle), s = std::sin(angle);
    const int64_t rotWidth = std::max<int64_t>(1, std::llround(length));
    const int64_t rotHeight = std::max<int64_t>(1, std::llround(breadth));
    // The first sample lies half a sample inside the rectangle's corner.
    const double halfT = 0.5 * static_cast<double>(rotWidth - 1),
                 halfU = 0.5 * static_cast<double>(rotHeight - 1);
    const int64_t x0 = std::llround(centreX - halfT * c + halfU * s);
    const int64_t y0 = std::llround(centreY - halfT * s - halfU * c);
    int64_t top = y0, bottom = y0, left = x0, right = x0;
    for (const int64_t t : {int64_t{0}, rotWidth - 1}) {
        for (const int64_t u : {int64_t{0}, rotHeight - 1}) {
            const double td = static_cast<double>(t), ud = static_cast<double>(u);
            const int64_t column = std::llround(static_cast<double>(x0) + td * c - ud * s);
            const int64_t row = std::llround(static_cast<double>(y0) + td * s + ud * c);
            top = std::min(top, row), bottom = std::max(bottom, row);
            left = std::min(left, column), right = std::max(right, column);
        }
    }
    top = std::clamp<int64_t>(top, 0, height - 1), bottom = std::clamp<int64_t>(bottom, 0, height - 1);
    left = std::clamp<int64_t>(left, 0, width - 1), right = std::clamp<int64_t>(right, 0, width - 1);
    Region region{};
    region.id = id;
    region.top = static_cast<int32_t>(top);
    region.left = static_cast<int32_t>(left);
    region.width = static_cast<int32_t>(right - left + 1);
    region.height = static_cast<int32_t>(bottom - top + 1);
    region.rotWidth = static_cast<int32_t>(rotWidth);
    region.rotHeight = static_cast<int32_t>(rotHeight);
    region.originX = static_cast<int32_t>(x0 - left);
    region.originY = static_cast<int32_t>(y0 - top);
    region.angle = angle;
    return region;
}

Region regionAtFullScale(const Region& region, double scale, int32_t width, int32_t height) {
    if (scale == 1.0) return region;
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double halfT = 0.5 * (region.rotWidth - 1), halfU = 0.5 * (region.rotHeight - 1);
    const double centreX = region.left + region.originX + halfT * c - halfU * s;
    const double centreY = region.top + region.originY + halfT * s + halfU * c;
    // Centres of pixels sit half a pixel into the continuous frame.
    const double pageX = (centreX + 0.5) / scale - 0.5, pageY = (centreY + 0.5) / scale - 0.5;
    return placedRegion(pageX, pageY, region.rotWidth / scale, region.rotHeight / scale, region.angle,
                        region.id, width, height);
}

}  // namespace pageanalyzer
