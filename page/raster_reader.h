// raster_reader.h: the channels of a colour raster by pixel, whatever the
// byte order, for the page's own passes over the scan.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Host.h"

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

}  // namespace pageanalyzer
