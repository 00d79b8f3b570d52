// raster_reader.h: the channels of a colour raster by pixel, whatever the
// byte order, for the page's own passes over the scan.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Host.h"

namespace pageanalyzer {

// std::llround(v), inline: the passes that sample a rectangle round two
// coordinates per sample. Below 2^52 the part that truncation leaves is
// exact, and a half rounds away from zero as llround rounds it.
inline int64_t nearestPixel(double v) {
    if (!(std::abs(v) < 0x1p52)) return std::llround(v);
    const int64_t whole = static_cast<int64_t>(v);
    const double part = v - static_cast<double>(whole);
    return part >= 0.5 ? whole + 1 : part <= -0.5 ? whole - 1 : whole;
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

private:
    const uint8_t* pixels_;
    size_t bytesPerLine_, step_;
    ChannelBytes at_;
    int32_t width_, height_;
};

}  // namespace pageanalyzer
