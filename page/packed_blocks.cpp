// packed_blocks.cpp: which fitted pictures may be blocks of packed prints.
//   boxGap        how far apart the boxes round two rectangles lie
//   packedBlocks  the pictures worth a search for wide gutters
#include "packed_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Page.h"

namespace pageanalyzer {

namespace {

// A page holding this many pictures may be packed with prints: a print
// alone or beside one or two others is large because it is (the dense
// scans' pages of six prints fitted as four pictures, two of them blocks,
// are the fewest).
constexpr size_t kPackedPictures = 4;
// The largest print packed among smaller ones (a wallet among minis) is
// 1.47 times their area, two prints fitted as one block twice and more.
constexpr double kBlockOfPrints = 1.7;
// Packed prints lie 3 to 10 px apart at 300 dpi on the dense scans, and
// their fits as close; prints laid out one by one lie 50 px and more
// apart, and on the seeds' pages that pull a few up close to a neighbour
// (5 to 20 px) every print keeps within 1.4 times the middle one.
constexpr double kPackedGapInches = 0.05;

struct Bounds {
    double left, top, right, bottom;
};

Bounds boxOf(const Region& region) {
    const std::array<Point, 4> c = cornersOf(region);
    return {std::min({c[0].x, c[1].x, c[2].x, c[3].x}), std::min({c[0].y, c[1].y, c[2].y, c[3].y}),
            std::max({c[0].x, c[1].x, c[2].x, c[3].x}), std::max({c[0].y, c[1].y, c[2].y, c[3].y})};
}

double areaOf(const Region& region) { return static_cast<double>(region.rotWidth) * region.rotHeight; }

}  // namespace

double boxGap(const Region& a, const Region& b) {
    // The prints of a packed row turn by a degree at most, so the boxes
    // round them stand for them.
    const Bounds p = boxOf(a), q = boxOf(b);
    const double dx = std::max({0.0, q.left - p.right, p.left - q.right});
    const double dy = std::max({0.0, q.top - p.bottom, p.top - q.bottom});
    return std::max(dx, dy);
}

std::vector<bool> packedBlocks(const std::vector<Region>& pictures, int32_t dpi) {
    std::vector<bool> blocks(pictures.size(), false);
    if (pictures.size() < kPackedPictures) return blocks;
    std::vector<double> areas;
    for (const Region& picture : pictures)
        areas.push_back(areaOf(picture));
    // The lower middle: on a page of four pictures, two of them blocks,
    // the upper one is a block.
    const auto middle = areas.begin() + static_cast<std::ptrdiff_t>((areas.size() - 1) / 2);
    std::nth_element(areas.begin(), middle, areas.end());
    const double middleArea = *middle;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (areaOf(pictures[i]) < kBlockOfPrints * middleArea) continue;
        for (size_t k = 0; k < pictures.size() && !blocks[i]; ++k)
            blocks[i] = k != i && boxGap(pictures[i], pictures[k]) <= kPackedGapInches * dpi;
    }
    return blocks;
}

}  // namespace pageanalyzer
