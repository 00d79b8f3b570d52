// packed_blocks_test.cpp: the pictures on a page of packed prints that may
// be two prints fitted as one: much larger than the page's middle picture,
// among many, and as close to another as packed prints lie.
#include <gtest/gtest.h>

#include <vector>

#include "packed_blocks.h"

using namespace pageanalyzer;

namespace {

constexpr int32_t kDpi = 300;
// A mini print at 300 dpi, and a block of two side by side 6 px apart.
constexpr int32_t kMiniW = 600, kMiniH = 900, kBlockW = 2 * kMiniW + 6;

Region upright(int32_t id, int32_t left, int32_t top, int32_t w, int32_t h) {
    return Region{id, top, left, w, h, w, h, 0, 0, 0.0};
}

// A row of `singles` minis 6 px apart from (100, 100), then `extra` below.
std::vector<Region> rowWith(int singles, std::vector<Region> extra) {
    std::vector<Region> pictures;
    for (int i = 0; i < singles; ++i)
        pictures.push_back(upright(i + 1, 100 + i * (kMiniW + 6), 100, kMiniW, kMiniH));
    pictures.insert(pictures.end(), extra.begin(), extra.end());
    return pictures;
}

}  // namespace

TEST(PackedBlocks, BoxGapIsTheWiderOfTheGapsAndNoneWhereBoxesMeet) {
    const Region a = upright(1, 100, 100, 600, 900);
    // From pixel centre to pixel centre: 6 px of lid between them.
    EXPECT_DOUBLE_EQ(boxGap(a, upright(2, 706, 100, 600, 900)), 7.0);
    EXPECT_DOUBLE_EQ(boxGap(upright(2, 706, 1010, 600, 900), a), 11.0);
    EXPECT_DOUBLE_EQ(boxGap(a, upright(3, 500, 500, 600, 900)), 0.0);
}

TEST(PackedBlocks, OnlyALargePictureAmongManyPackedClose) {
    const int32_t below = 100 + kMiniH + 6;
    struct Case {
        const char* what;
        std::vector<Region> pictures;
        std::vector<bool> blocks;
    };
    const std::vector<Case> cases = {
        {"a block of two below a row of three",
         rowWith(3, {upright(9, 100, below, kBlockW, kMiniH)}),
         {false, false, false, true}},
        {"two blocks of four pictures: the lower middle is a single print",
         rowWith(2, {upright(8, 100, below, kBlockW, kMiniH),
                     upright(9, 100, below + kMiniH + 6, kBlockW, kMiniH)}),
         {false, false, true, true}},
        {"the same block laid 60 px off the rest",
         rowWith(3, {upright(9, 100, below + 54, kBlockW, kMiniH)}),
         {false, false, false, false}},
        {"a wallet packed among minis is one print",
         rowWith(3, {upright(9, 100, below, 750, 1050)}),
         {false, false, false, false}},
        {"a block beside two prints only",
         rowWith(2, {upright(9, 100, below, kBlockW, kMiniH)}),
         {false, false, false}},
        {"no pictures", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packedBlocks(c.pictures, kDpi), c.blocks) << c.what;
}
