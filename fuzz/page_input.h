// page_input.h: the page fuzz target's input layout, a raster input of
// raster_input.h behind what the page pipeline takes besides the raster.
//
//   u16 dpi                   taken modulo maxDpi, plus 1 (1 to 9600)
//   u16 working dpi           taken modulo maxDpi + 1 (0: as scanned)
//   u8  page flags            bit 0: raw
//   the raster input          as raster_input.h lays it out, settings and
//                             failing allocation included
#pragma once

#include <cstdint>
#include <vector>

#include "Page.h"
#include "raster_input.h"

namespace fuzzing {

// The resolutions a front end takes from a file's metadata.
inline constexpr int32_t maxPageDpi = 9600;
inline constexpr uint8_t pageFlagRaw = 1;
inline constexpr size_t pageHeaderBytes = 5;

struct PageInput {
    int32_t dpi = pageanalyzer::referenceDpi;
    pageanalyzer::PageOptions options;
    RasterInput raster;
};

inline PageInput decodePageInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    PageInput p;
    p.dpi = 1 + in.take<uint16_t>() % maxPageDpi;
    p.options.workingDpi = in.take<uint16_t>() % (maxPageDpi + 1);
    p.options.raw = (in.take<uint8_t>() & pageFlagRaw) != 0;
    p.raster = decodeRasterInput(in.rest(), in.restSize());
    return p;
}

inline std::vector<uint8_t> encodePageInput(const PageInput& p) {
    std::vector<uint8_t> out;
    auto put = [&](auto value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(value));
    };
    put(static_cast<uint16_t>(p.dpi - 1));
    put(static_cast<uint16_t>(p.options.workingDpi));
    put(static_cast<uint8_t>(p.options.raw ? pageFlagRaw : 0));
    const std::vector<uint8_t> raster = encodeRasterInput(p.raster);
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

}  // namespace fuzzing
