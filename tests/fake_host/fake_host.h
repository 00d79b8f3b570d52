// fake_host.h: a host of the tests' own, linked in place of ours.
//
// Pixels are tight RGB bytes; the region services fill regions from their
// boxes, record each call, and answer with the status the test sets.
#pragma once

#include <string>
#include <vector>

#include "PageAnalyzer.h"

namespace pageanalyzer {

struct HostContext {
    std::vector<uint8_t> rgb;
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
