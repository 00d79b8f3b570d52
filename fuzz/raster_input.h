// raster_input.h: the analyzer fuzz target's input layout.
//
//   u16 width, u16 height     each taken modulo maxSide, plus 1
//   u8  channel order         modulo 6, Host.h's ChannelOrder
//   u8  row padding           bytes after each row's pixels
//   u8  flags                 bit 0: analyse the page a second time on the
//                             same analyzer and require the same answer;
//                             bit 1: take the threshold raw (see below)
//   u8  failing allocation    0: none; n: the analyzer's n-th array
//                             allocation from the start of the run fails
//   the settings              every member of Settings, in declaration
//                             order, raw (any double, NaN included); the
//                             threshold is folded into -300..300 unless
//                             flag bit 1 asks for it raw
//   the pixels                rows of width * bytes-per-pixel + padding;
//                             a short input is repeated to fill the raster
//
// The seed maker writes the same layout through encodeRasterInput.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Host.h"
#include "byte_reader.h"

namespace fuzzing {

inline constexpr int32_t maxSide = 320;
inline constexpr uint8_t flagAnalyseTwice = 1;
// The correlation test's histograms have threshold + 1 bins, and with every
// component large it runs per component: a raw threshold in the thousands
// makes a page take seconds, so the fuzzer gets it only when it asks.
inline constexpr uint8_t flagRawThreshold = 2;
inline constexpr int16_t foldedThreshold = 301;

struct RasterInput {
    int32_t width = 1;
    int32_t height = 1;
    pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB;
    uint32_t padding = 0;
    uint8_t flags = 0;
    uint8_t failAllocation = 0;
    pageanalyzer::Settings settings;
    std::vector<uint8_t> pixels;  // height rows of bytesPerLine() bytes
    uint32_t bytesPerLine() const {
        return static_cast<uint32_t>(width * pageanalyzer::bytesPerPixel(order)) + padding;
    }
};

// Applies `field` to every setting in declaration order.
template <class Settings, class Field>
void forEachSetting(Settings& s, Field&& field) {
    field(s.photoSharePercent);
    field(s.edgeThreshold);
    field(s.sparseDensity);
    field(s.correlationThreshold);
    field(s.monoPhotoDensity);
    field(s.threshold);
    field(s.colorThreshold);
    field(s.topMargin);
    field(s.topMarginThreshold);
    field(s.bottomMargin);
    field(s.bottomMarginThreshold);
    field(s.leftMargin);
    field(s.leftMarginThreshold);
    field(s.rightMargin);
    field(s.rightMarginThreshold);
    field(s.noiseSize);
    field(s.minBlockWidth);
    field(s.minBlockHeight);
    field(s.minTextPercentMixed);
    field(s.minTextPercentText);
}

inline RasterInput decodeRasterInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    RasterInput r;
    r.width = 1 + in.take<uint16_t>() % maxSide;
    r.height = 1 + in.take<uint16_t>() % maxSide;
    r.order = static_cast<pageanalyzer::ChannelOrder>(in.take<uint8_t>() % 6);
    r.padding = in.take<uint8_t>();
    r.flags = in.take<uint8_t>();
    r.failAllocation = in.take<uint8_t>();
    forEachSetting(r.settings,
                   [&](auto& field) { field = in.take<std::remove_reference_t<decltype(field)>>(); });
    if ((r.flags & flagRawThreshold) == 0)
        r.settings.threshold = static_cast<int16_t>(r.settings.threshold % foldedThreshold);
    r.pixels.resize(static_cast<size_t>(r.bytesPerLine()) * r.height);
    const uint8_t* rest = in.rest();
    const size_t restSize = in.restSize();
    if (restSize > 0) {
        for (size_t i = 0; i < r.pixels.size(); ++i)
            r.pixels[i] = rest[i % restSize];
    }
    return r;
}

inline std::vector<uint8_t> encodeRasterInput(const RasterInput& r) {
    std::vector<uint8_t> out;
    auto put = [&](auto value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(value));
    };
    put(static_cast<uint16_t>(r.width - 1));
    put(static_cast<uint16_t>(r.height - 1));
    put(static_cast<uint8_t>(r.order));
    put(static_cast<uint8_t>(r.padding));
    put(r.flags);
    put(r.failAllocation);
    pageanalyzer::Settings s = r.settings;
    forEachSetting(s, [&](auto& field) { put(field); });
    out.insert(out.end(), r.pixels.begin(), r.pixels.end());
    return out;
}

}  // namespace fuzzing
