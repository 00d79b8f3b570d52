// binarization.h: the block grid and the block threshold of the adaptive
// binarization, visible to the tests; not part of the public interface.
#pragma once

#include <cstdint>

namespace pageanalyzer::detail {

inline constexpr int32_t blockRows = 7;
inline constexpr int32_t blockColumns = 5;

// Sizes and steps of the 7 x 5 block grid, in rows and columns.
struct BlockGeometry {
    int32_t blockHeight, rowStep, blockWidth, columnStep;
};

BlockGeometry blockGeometry(int32_t width, int32_t height);

// The block (0 .. lastBlock) whose centre lies nearest to `position`, the
// later one at equal distance; 0 when the grid does not step.
int32_t nearestBlock(int32_t position, int32_t blockSize, int32_t step, int32_t lastBlock);

// A block's threshold from the 256-entry histogram of its gray levels: the
// best clearly better split from 211 to 230, otherwise `fallback`.
int32_t blockThreshold(const int32_t* histogram, int32_t fallback);

}  // namespace pageanalyzer::detail
