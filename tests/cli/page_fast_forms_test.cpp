// page_fast_forms_test.cpp: the page pipeline's fast passes against the
// plain forms they stand in for, on varied random pages: each must give the
// same bytes, bits and regions.
//   halving       the working copy at half the page's resolution
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "leptonica_image.h"
#include "test_page.h"
#include "working_resolution.h"

namespace {

using pageanalyzer::ChannelOrder;
using pageanalyzer::Image;
using pageanalyzer::PixPtr;

// A page of `order` with padded rows, its channels random levels on a few
// smooth patches so that blocks are neither all alike nor all noise.
testsupport::TestPage randomPage(std::mt19937& random, int32_t width, int32_t height, ChannelOrder order,
                                 uint32_t padding) {
    testsupport::TestPage page(width, height, order, padding);
    std::uniform_int_distribution<int> level(0, 255), coin(0, 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool noisy = coin(random) == 0;
            const auto at = [&](int base) {
                return static_cast<uint8_t>(noisy ? level(random) : (base + 3 * x + 5 * y) & 0xff);
            };
            page.set(y, x, {at(0), at(90), at(200)});
        }
    return page;
}

TEST(FastForms, HalvedCopyIsLeptonicasAreaMap) {
    std::mt19937 random(20261224);
    const ChannelOrder orders[] = {ChannelOrder::RGB,  ChannelOrder::BGR,  ChannelOrder::RGBA,
                                   ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR};
    const int32_t sizes[][2] = {{2, 2}, {3, 5}, {17, 9}, {64, 33}, {101, 77}, {2, 31}};
    for (const ChannelOrder order : orders)
        for (const auto& size : sizes)
            for (const uint32_t padding : {0u, 5u}) {
                SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(order) << ", " << size[0]
                                                  << " x " << size[1] << ", padding " << padding);
                const testsupport::TestPage page = randomPage(random, size[0], size[1], order, padding);
                const Image fast = pageanalyzer::reducedCopy(page.raster(), 0.5);
                const PixPtr pix = pageanalyzer::pixOfRaster(page.raster());
                const Image plain = pageanalyzer::imageOfPix(PixPtr(pixScaleAreaMap2(pix.get())));
                ASSERT_TRUE(fast && plain);
                ASSERT_EQ(fast.width, plain.width);
                ASSERT_EQ(fast.height, plain.height);
                ASSERT_EQ(fast.bytesPerLine, plain.bytesPerLine);
                ASSERT_EQ(fast.order, plain.order);
                EXPECT_EQ(fast.xDpi, plain.xDpi);
                for (int32_t y = 0; y < fast.height; ++y)
                    ASSERT_EQ(std::memcmp(fast.pixels + static_cast<size_t>(y) * fast.bytesPerLine,
                                          plain.pixels + static_cast<size_t>(y) * plain.bytesPerLine,
                                          static_cast<size_t>(fast.width) * 4),
                              0)
                        << "row " << y;
            }
}

}  // namespace
