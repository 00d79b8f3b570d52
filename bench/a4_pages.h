// a4_pages.h: the drawn A4 pages at 300 dpi (drawn/a4_pages.h) as test
// pages in any channel order, for the benchmarks.
#pragma once

#include <cstdint>

#include "drawn/a4_pages.h"
#include "drawn/random.h"
#include "test_page.h"

namespace benchpages {

inline constexpr int32_t a4Width = drawn::a4::width;
inline constexpr int32_t a4Height = drawn::a4::height;

using drawn::clampLevel;
using drawn::Random;

// Copies the drawn raster pixel by pixel through `set`, so one drawing serves any channel order.
// The pix must be 32 bits deep: each pixel is read as one whole word, and a shallower raster would
// be read past its row ends.
inline testsupport::TestPage fromPix(const drawn::PixPtr& pix, pageanalyzer::ChannelOrder order) {
    testsupport::TestPage page(pixGetWidth(pix.get()), pixGetHeight(pix.get()), order);
    const l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int32_t row = 0; row < page.height(); ++row)
        for (int32_t column = 0; column < page.width(); ++column) {
            // Rows start `wpl` words apart. The cast comes first so that the index is formed in
            // `size_t`.
            const l_uint32 w = data[static_cast<size_t>(row) * wpl + column];
            // Red sits in the top byte: 0xFF804000 gives 255, 128, 64, and the low byte is
            // dropped.
            page.set(
                row, column,
                {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8)});
        }
    return page;
}

// Each call converts the whole page again, so the benchmarks hold the result in a static.
inline testsupport::TestPage textPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    return fromPix(drawn::a4::textPage(), order);
}
inline testsupport::TestPage mixedPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    return fromPix(drawn::a4::mixedPage(), order);
}
inline testsupport::TestPage photoPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    return fromPix(drawn::a4::photoPage(), order);
}
inline testsupport::TestPage multiPhotoPage(
    pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    return fromPix(drawn::a4::multiPhotoPage(), order);
}
// The analysis benchmarks fail unless this page yields a Photo verdict with exactly three regions.
inline testsupport::TestPage flatbedPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    return fromPix(drawn::a4::flatbedPage(), order);
}

}  // namespace benchpages
