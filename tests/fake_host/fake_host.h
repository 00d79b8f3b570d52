// fake_host.h: a host of the tests' own, linked in place of ours.
//
// Pixels are tight RGB bytes unless a test lays them out otherwise (step,
// bytesPerLine); the region services fill regions from their boxes, record
// each call, and answer with the status the test sets. The pixel source
// records its calls too while `recordPixels` is set.
#pragma once

#include <string>
#include <vector>

#include "PageAnalyzer.h"

namespace pageanalyzer {

// One call of the pixel source: which reader ('s' for pixelStep, 'r', 'g',
// 'b') and the offset it was given (0 for pixelStep).
struct PixelCall {
    char reader;
    int32_t offset;
    bool operator==(const PixelCall&) const = default;
};

struct HostContext {
    std::vector<uint8_t> rgb;
    int16_t step = 3;
    // The red value at this offset is reported as 300, beyond a byte.
    int32_t wideRedAt = -1;
    bool recordPixels = false;
    std::vector<PixelCall> pixelCalls;
    Status contentBoxStatus = Status::Ok;
    Status fitTextRegionStatus = Status::Ok;
    std::vector<std::string> calls;
};

}  // namespace pageanalyzer

namespace fakehost {

// A white page of `width` x `height` on `analyzer`, with settings that make
// an 8 x 8 black square text and a 40 x 40 block large.
void makePage(pageanalyzer::PageAnalyzer& analyzer, pageanalyzer::HostContext& context, int width,
              int height);

void fill(pageanalyzer::HostContext& context, int width, int top, int left, int rows, int columns, uint8_t r,
          uint8_t g, uint8_t b);

}  // namespace fakehost
