// expect_region.h: a region's id and axis-aligned extent in one check.
#pragma once

#include <gtest/gtest.h>

#include "PageAnalyzer.h"

namespace testsupport {

inline void expectRegion(const pageanalyzer::Region& region, int32_t id, int32_t top, int32_t left,
                         int32_t width, int32_t height) {
    EXPECT_EQ(region.id, id);
    EXPECT_EQ(region.top, top);
    EXPECT_EQ(region.left, left);
    EXPECT_EQ(region.width, width);
    EXPECT_EQ(region.height, height);
}

}  // namespace testsupport
