// mask_erosion.h: a mask of 0s and 1s eroded by a square in one go, for
// the sharp cores of packed prints (refine.cpp), which are eroded several
// pixels before they are first looked at.
//
//   pageanalyzer::erodeSquare<3>(mask, scratch, width, height);   // a 7 x 7 square
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pageanalyzer {

// The mask (width x height, of 0s and 1s) eroded by Reach pixels: a pixel
// stays when every pixel of the (2 Reach + 1)-square round it that lies in
// the mask is set. That is the mask eroded Reach times by a 3 x 3 square,
// the pixels past its edges taken as those at them, in two passes over it
// rather than two per step, each pixel's square read in one go. `scratch`
// holds the rows eroded across.
template <int32_t Reach>
void erodeSquare(std::vector<uint8_t>& mask, std::vector<uint8_t>& scratch, int32_t width, int32_t height) {
    static_assert(Reach > 0);
    if (width <= 0 || height <= 0) return;
    scratch.resize(mask.size());
    const int32_t inFrom = std::min(Reach, width), inTo = std::max(inFrom, width - Reach);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* __restrict in = mask.data() + static_cast<size_t>(y) * width;
        uint8_t* __restrict out = scratch.data() + static_cast<size_t>(y) * width;
        auto clamped = [&](int32_t x) {
            uint8_t v = 1;
            for (int32_t i = std::max(0, x - Reach); i <= std::min(width - 1, x + Reach); ++i)
                v &= in[i];
            return v;
        };
        for (int32_t x = 0; x < inFrom; ++x)
            out[x] = clamped(x);
        // The columns whose square lies in the row, without a branch.
        for (int32_t x = inFrom; x < inTo; ++x) {
            uint8_t v = in[x - Reach];
            for (int32_t d = 1 - Reach; d <= Reach; ++d)
                v &= in[x + d];
            out[x] = v;
        }
        for (int32_t x = inTo; x < width; ++x)
            out[x] = clamped(x);
    }
    // Down the columns, the rows past the mask's edges are those at them:
    // a row taken twice changes nothing.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* rows[2 * Reach + 1];
        for (int32_t d = -Reach; d <= Reach; ++d)
            rows[d + Reach] = scratch.data() + static_cast<size_t>(std::clamp(y + d, 0, height - 1)) * width;
        uint8_t* __restrict out = mask.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t v = rows[0][x];
            for (int32_t d = 1; d <= 2 * Reach; ++d)
                v &= rows[d][x];
            out[x] = v;
        }
    }
}

}  // namespace pageanalyzer
