// raster_reader.h: the channels of a colour raster by pixel, whatever the
// byte order, for the page's own passes over the scan.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "Host.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define PAGEANALYZER_SPLIT_SHUFFLE 1
#else
#define PAGEANALYZER_SPLIT_SHUFFLE 0
#endif

namespace pageanalyzer {

// std::llround(v), inline: the passes that sample a rectangle round two
// coordinates per sample. Below 2^52 the part that truncation leaves is
// exact, and a half rounds away from zero as llround rounds it. The step
// is added as comparisons, not chosen by branches: along a tilted row the
// fractions fall anywhere, and a branch on them would be mispredicted
// every other sample.
inline int64_t nearestPixel(double v) {
    if (!(std::abs(v) < 0x1p52)) return std::llround(v);
    const int64_t whole = static_cast<int64_t>(v);
    const double part = v - static_cast<double>(whole);
    return whole + static_cast<int64_t>(part >= 0.5) - static_cast<int64_t>(part <= -0.5);
}

// The forms of nearestInRange: two values to a vector where the processor
// has them, or one at a time (the tests hold the two to each other).
enum class Rounding { Vectors, Portable };

// out[k] = nearestPixel(v[k]) for the `count` values that round to 0 ..
// limit - 1, and -1 for the others (NaN among them): the passes that
// sample a tilted row of points round its coordinates at once. A value
// is first held to -1 .. limit, which leaves its answer as it was and
// keeps it within what 32-bit conversions take. `limit` lies from 1 to
// 2^31 - 1.
inline void nearestInRange(const double* v, int32_t count, int32_t limit, int32_t* out,
                           Rounding form = Rounding::Vectors) {
    int32_t k = 0;
#if defined(__SSE2__)
    if (form == Rounding::Vectors) {
        const __m128d low = _mm_set1_pd(-1.0), high = _mm_set1_pd(static_cast<double>(limit));
        const __m128d half = _mm_set1_pd(0.5), lessHalf = _mm_set1_pd(-0.5);
        const __m128i top = _mm_set1_epi32(limit);
        for (; k + 2 <= count; k += 2) {
            // max takes its second operand when either is NaN.
            const __m128d held = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(v + k), low), high);
            const __m128i whole = _mm_cvttpd_epi32(held);
            const __m128d part = _mm_sub_pd(held, _mm_cvtepi32_pd(whole));
            // Comparisons give all ones (-1) where they hold, in 64 bits;
            // their low halves line up with the two 32-bit wholes.
            const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(part, half)), 0x08);
            const __m128i down = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmple_pd(part, lessHalf)), 0x08);
            const __m128i nearest = _mm_add_epi32(_mm_sub_epi32(whole, up), down);
            // Held so, a value rounds to -1 .. limit; limit is off the
            // raster too, and -1 all ones.
            const __m128i answer = _mm_or_si128(nearest, _mm_cmpeq_epi32(nearest, top));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), answer);
        }
    }
#endif
    for (; k < count; ++k) {
        const int64_t nearest = nearestPixel(v[k]);
        out[k] = nearest >= 0 && nearest < limit ? static_cast<int32_t>(nearest) : -1;
    }
}

namespace detail {

#if PAGEANALYZER_SPLIT_SHUFFLE
// For each byte k of a pixel of Step bytes, where the byte k of sixteen
// pixels in a row lies in each of the Step vectors of sixteen bytes that
// hold them (-1: in another vector).
template <int Step>
struct Picks {
    alignas(16) int8_t at[Step][Step][16];
    constexpr Picks() : at{} {
        for (int k = 0; k < Step; ++k)
            for (int v = 0; v < Step; ++v)
                for (int i = 0; i < 16; ++i) {
                    const int byte = Step * i + k;
                    at[k][v][i] = static_cast<int8_t>(byte / 16 == v ? byte % 16 : -1);
                }
    }
};

// Pixels of Step bytes split into a row per byte, sixteen pixels at a time
// by byte shuffles; the pixels done (a multiple of sixteen).
template <int Step>
__attribute__((target("ssse3"))) inline int32_t splitByShuffle(const uint8_t* row, int32_t width,
                                                               uint8_t* byOffset[Step]) {
    static constexpr Picks<Step> picks;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = row + static_cast<size_t>(x) * Step;
        __m128i parts[Step];
        for (int v = 0; v < Step; ++v)
            parts[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
        for (int k = 0; k < Step; ++k) {
            if (!byOffset[k]) continue;
            __m128i bytes = _mm_setzero_si128();
            for (int v = 0; v < Step; ++v)
                bytes = _mm_or_si128(
                    bytes, _mm_shuffle_epi8(
                               parts[v], _mm_load_si128(reinterpret_cast<const __m128i*>(picks.at[k][v]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(byOffset[k] + x), bytes);
        }
    }
    return x;
}

inline bool shuffleSplits() {
    static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return supported;
}
#endif

}  // namespace detail

// The channels of a row of `width` pixels of Step bytes, red at byte Red,
// green at Green and blue at Blue, into a row each.
template <int Step, int Red, int Green, int Blue>
void splitChannels(const uint8_t* row, int32_t width, uint8_t* r, uint8_t* g, uint8_t* b) {
    int32_t x = 0;
#if PAGEANALYZER_SPLIT_SHUFFLE
    if (detail::shuffleSplits()) {
        uint8_t* byOffset[Step] = {};
        byOffset[Red] = r, byOffset[Green] = g, byOffset[Blue] = b;
        x = detail::splitByShuffle<Step>(row, width, byOffset);
    }
#endif
    for (; x < width; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * Step;
        r[x] = p[Red], g[x] = p[Green], b[x] = p[Blue];
    }
}

// The channels of the `count` pixels of row y of `raster` from column x
// on, which must lie on it, into a row each.
inline void channelsOfRow(const Raster& raster, int32_t x, int32_t y, int32_t count, uint8_t* r, uint8_t* g,
                          uint8_t* b) {
    const uint8_t* row = raster.pixels + static_cast<size_t>(y) * raster.bytesPerLine +
                         static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel(raster.order));
    switch (raster.order) {
    case ChannelOrder::RGB:
        return splitChannels<3, 0, 1, 2>(row, count, r, g, b);
    case ChannelOrder::BGR:
        return splitChannels<3, 2, 1, 0>(row, count, r, g, b);
    case ChannelOrder::BGRA:
        return splitChannels<4, 2, 1, 0>(row, count, r, g, b);
    case ChannelOrder::ARGB:
        return splitChannels<4, 1, 2, 3>(row, count, r, g, b);
    case ChannelOrder::ABGR:
        return splitChannels<4, 3, 2, 1>(row, count, r, g, b);
    case ChannelOrder::RGBA:
    default:  // as channelBytes and bytesPerPixel read an unknown order
        return splitChannels<4, 0, 1, 2>(row, count, r, g, b);
    }
}

class RasterReader {
public:
    explicit RasterReader(const Raster& raster)
        : pixels_(raster.pixels),
          bytesPerLine_(raster.bytesPerLine),
          step_(static_cast<size_t>(bytesPerPixel(raster.order))),
          at_(channelBytes(raster.order)),
          width_(raster.width),
          height_(raster.height) {}
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Red, green and blue of pixel (x, y), which must lie on the raster.
    void rgb(int32_t x, int32_t y, uint8_t out[3]) const {
        const uint8_t* p = pixels_ + static_cast<size_t>(y) * bytesPerLine_ + static_cast<size_t>(x) * step_;
        out[0] = p[at_.red], out[1] = p[at_.green], out[2] = p[at_.blue];
    }
    // Asks for pixel (x, y), which must lie on the raster, to be brought
    // into the cache ahead of its reading.
    void prefetch(int32_t x, int32_t y) const {
        __builtin_prefetch(pixels_ + static_cast<size_t>(y) * bytesPerLine_ + static_cast<size_t>(x) * step_);
    }

private:
    const uint8_t* pixels_;
    size_t bytesPerLine_, step_;
    ChannelBytes at_;
    int32_t width_, height_;
};

// The colours at a grid of points laid along a rectangle, row by row:
// point i of row j lies at (alongX[i] - u s, alongY[i] + u c) with
// u = acrossAt(j), taken at its nearest pixel, and visit(j, i, rgb) is
// called for each that lies on the raster, in order (visit(j, i, rgb, x, y)
// with the pixel's place, where the visit takes it). A tilted row of
// points crosses the raster's lines every few points, each a line nothing
// has read yet: a row's points are rounded at once, and the next row's are
// rounded and asked for, one point in `aheadEvery`, while this one is read.
template <typename AcrossAt, typename Visit>
void visitGridRows(const RasterReader& reader, const std::vector<double>& alongX,
                   const std::vector<double>& alongY, double c, double s, int32_t rows, int32_t aheadEvery,
                   const AcrossAt& acrossAt, const Visit& visit) {
    const int32_t columns = static_cast<int32_t>(alongX.size());
    std::vector<double> xs(alongX.size()), ys(alongX.size());
    std::vector<int32_t> spots(4 * alongX.size());
    int32_t* here = spots.data();  // columns, then rows, of the row read
    int32_t* ahead = here + 2 * alongX.size();
    auto locate = [&](int32_t j, int32_t* at) {
        const double u = acrossAt(j), us = u * s, uc = u * c;
        for (size_t i = 0; i < alongX.size(); ++i)
            xs[i] = alongX[i] - us, ys[i] = alongY[i] + uc;
        nearestInRange(xs.data(), columns, reader.width(), at);
        nearestInRange(ys.data(), columns, reader.height(), at + columns);
    };
    if (rows > 0) locate(0, here);
    for (int32_t j = 0; j < rows; ++j) {
        if (j + 1 < rows) {
            locate(j + 1, ahead);
            for (int32_t i = 0; i < columns; i += aheadEvery)
                if (ahead[i] >= 0 && ahead[columns + i] >= 0) reader.prefetch(ahead[i], ahead[columns + i]);
        }
        for (int32_t i = 0; i < columns; ++i) {
            if (here[i] < 0 || here[columns + i] < 0) continue;
            uint8_t rgb[3];
            reader.rgb(here[i], here[columns + i], rgb);
            if constexpr (std::is_invocable_v<const Visit&, int32_t, int32_t, const uint8_t*, int32_t,
                                              int32_t>)
                visit(j, i, rgb, here[i], here[columns + i]);
            else
                visit(j, i, rgb);
        }
        std::swap(here, ahead);
    }
}

}  // namespace pageanalyzer
