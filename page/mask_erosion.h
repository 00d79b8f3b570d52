// mask_erosion.h: a mask of 0s and 1s eroded by a square in one go, for
// the sharp cores of packed prints (refine.cpp), which are eroded several
// pixels before they are first looked at.
//
//   pageanalyzer::erodeSquare(mask, scratch, width, height, 3);   // a 7 x 7 square
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pageanalyzer {

// The mask (width x height, of 0s and 1s) eroded by `reach` pixels: a pixel
// stays when every pixel of the (2 reach + 1)-square round it that lies in
// the mask is set. That is the mask eroded `reach` times by a 3 x 3
// square, the pixels past its edges taken as those at them, in two passes
// over it rather than two per step. `scratch` holds the rows eroded across.
inline void erodeSquare(std::vector<uint8_t>& mask, std::vector<uint8_t>& scratch, int32_t width,
                        int32_t height, int32_t reach) {
    if (reach <= 0 || width <= 0 || height <= 0) return;
    scratch.resize(mask.size());
    const int32_t inFrom = std::min(reach, width), inTo = std::max(inFrom, width - reach);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = mask.data() + static_cast<size_t>(y) * width;
        uint8_t* out = scratch.data() + static_cast<size_t>(y) * width;
        auto clamped = [&](int32_t x) {
            uint8_t v = 1;
            for (int32_t i = std::max(0, x - reach); i <= std::min(width - 1, x + reach); ++i)
                v &= in[i];
            return v;
        };
        for (int32_t x = 0; x < inFrom; ++x)
            out[x] = clamped(x);
        // The columns whose square lies in the row, an offset at a time
        // along the whole stretch, which vectorises.
        std::copy(in + inFrom - reach, in + inTo - reach, out + inFrom);
        for (int32_t d = 1 - reach; d <= reach; ++d)
            for (int32_t x = inFrom; x < inTo; ++x)
                out[x] &= in[x + d];
        for (int32_t x = inTo; x < width; ++x)
            out[x] = clamped(x);
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t from = std::max(0, y - reach), to = std::min(height - 1, y + reach);
        uint8_t* out = mask.data() + static_cast<size_t>(y) * width;
        const uint8_t* first = scratch.data() + static_cast<size_t>(from) * width;
        std::copy(first, first + width, out);
        for (int32_t d = from + 1; d <= to; ++d) {
            const uint8_t* in = scratch.data() + static_cast<size_t>(d) * width;
            for (int32_t x = 0; x < width; ++x)
                out[x] &= in[x];
        }
    }
}

}  // namespace pageanalyzer
