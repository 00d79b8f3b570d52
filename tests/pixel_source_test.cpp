// The raster host: channel orders, geometry it fills, rasters it refuses,
// and the host threshold put back before each page.
#include <gtest/gtest.h>

#include "test_page.h"

using namespace pageanalyzer;
using testsupport::TestPage;

// Three different channel values make any swapped channel show up, and the pixel sits in the
// second row so that its offset depends on the row padding as well as on the pixel step.
TEST(PixelSource, EveryChannelOrderReadsTheSamePixel) {
    const ChannelOrder orders[] = {ChannelOrder::RGB,  ChannelOrder::BGR,  ChannelOrder::RGBA,
                                   ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR};
    for (ChannelOrder order : orders) {
        SCOPED_TRACE(static_cast<int>(order));
        TestPage page(3, 2, order, 5);
        page.set(1, 2, {11, 22, 33});
        PageAnalyzer analyzer;
        page.attach(analyzer);
        const int step = bytesPerPixel(order);
        EXPECT_EQ(analyzer.pixelStep(), step);
        // Format 2 must go with the four-byte orders and with no three-byte one.
        EXPECT_EQ(analyzer.pixelFormat == 2, step == 4);
        EXPECT_EQ(analyzer.bytesPerLine, 3u * step + 5);
        // Row 1, column 2: with RGB a row takes 3 * 3 + 5 = 14 bytes, so the offset is 14 + 6 =
        // 20; with RGBA it is 17 + 8 = 25.
        const int32_t offset = static_cast<int32_t>(analyzer.bytesPerLine) + 2 * step;
        EXPECT_EQ(analyzer.red(offset), 11);
        EXPECT_EQ(analyzer.green(offset), 22);
        EXPECT_EQ(analyzer.blue(offset), 33);
    }
}

TEST(PixelSource, RefusesRastersItCannotAddress) {
    // One byte stands behind even the huge raster accepted at the end, so attaching may check the
    // geometry but must not read the pixels.
    static const uint8_t byte = 0;
    struct Case {
        const char* what;
        Raster raster;
    } cases[] = {
        {"no pixels", {nullptr, 4, 4, 12, ChannelOrder::RGB}},
        {"zero width", {&byte, 0, 4, 12, ChannelOrder::RGB}},
        {"negative height", {&byte, 4, -1, 12, ChannelOrder::RGB}},
        {"rows too short", {&byte, 4, 4, 15, ChannelOrder::RGBA}},
        {"beyond 32-bit offsets", {&byte, 70000, 70000, 280000, ChannelOrder::RGBA}},
        {"just beyond", {&byte, 1, 715827883, 3, ChannelOrder::RGB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageAnalyzer analyzer;
        HostContext context;
        std::string error;
        EXPECT_FALSE(attachRaster(analyzer, context, c.raster, error));
        EXPECT_FALSE(error.empty());
        // A refusal must leave the analyzer as it was constructed, without a host or a size.
        EXPECT_EQ(analyzer.host, nullptr);
        EXPECT_EQ(analyzer.width, 0);
    }
    // The largest raster whose offsets still fit is taken.
    PageAnalyzer analyzer;
    // 715827882 rows of 3 bytes make 2147483646, just within INT32_MAX; one row more makes
    // 2147483649 and is refused above.
    HostContext context;
    std::string error;
    EXPECT_TRUE(attachRaster(analyzer, context, {&byte, 1, 715827882, 3, ChannelOrder::RGB}, error)) << error;
}

TEST(PixelSource, AttachPutsTheHostThresholdBack) {
    TestPage page(4, 4);
    PageAnalyzer analyzer;
    Settings settings = testsupport::neutralSettings();
    settings.threshold = 123;
    page.attach(analyzer, settings);
    EXPECT_EQ(analyzer.threshold, 123);
    // Overwriting the threshold makes the second attach prove that it restores 123 on an analyzer
    // already in use.
    analyzer.threshold = 190;  // as a page on light-gray ground leaves it
    page.attach(analyzer, settings);
    EXPECT_EQ(analyzer.threshold, 123);
}
