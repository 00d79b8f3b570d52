// binarization.h: the block grid and the block threshold of the adaptive
// binarization, visible to the tests; not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageanalyzer {
class PageAnalyzer;
}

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

// The edge test answered by the gray pass of an analysis, which reads every
// row of the raster anyway: it hands over each row's channels as bytes, and
// once the row below a tested row is in, that row's answers are made as the
// binarizer's row pass would make them. The binarizer then only joins them
// with the darkness of each pixel. Within an analysis the raster keeps its
// values, so the answers are the same whichever pass reads it.
class EdgeRecorder {
public:
    // Answers are made for a page of an analysis whose edge test tests
    // some pixel; ready() is false when their block could not be had.
    explicit EdgeRecorder(PageAnalyzer& analyzer);
    EdgeRecorder(const EdgeRecorder&) = delete;
    EdgeRecorder& operator=(const EdgeRecorder&) = delete;

    bool ready() const { return ready_; }
    bool active() const { return answers_ != nullptr; }
    // Where row `row`'s red, green and blue bytes go, one plane of `width`
    // bytes after the other.
    uint8_t* channels(int32_t row) const;
    // Row `row` has been read in full.
    void rowRead(int32_t row);
    // The pass is over; `exact` tells whether every value was a byte and
    // every step the one the edge test takes.
    void finish(bool exact);

private:
    PageAnalyzer& a_;
    uint8_t* answers_ = nullptr;
    uint8_t* rows_ = nullptr;
    uint8_t* flags_ = nullptr;
    bool ready_ = true;
};

}  // namespace pageanalyzer::detail
