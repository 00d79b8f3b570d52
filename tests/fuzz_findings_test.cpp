// fuzz_findings_test.cpp: the inputs the analyzer fuzz target once failed
// on, replayed in its input layout (fuzz/raster_input.h).
//
// Each file in tests/fuzz-findings is named after what it exposed:
//   chroma-of-red-below-green  the chroma table's squares of wrapped channel
//                              differences overflowed int (caught by clang's
//                              UndefinedBehaviorSanitizer; GCC narrows the
//                              arithmetic to 16 bits before it checks)
// Each must analyse to a documented status and answer every colour query
// for the regions it produced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Host.h"
#include "raster_input.h"

namespace {

namespace fs = std::filesystem;
using pageanalyzer::Status;

TEST(FuzzFindings, EachAnalysesAndAnswersItsColourQueries) {
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(FUZZ_FINDINGS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        const fuzzing::RasterInput input = fuzzing::decodeRasterInput(bytes.data(), bytes.size());
        const pageanalyzer::Raster raster{input.pixels.data(), input.width, input.height,
                                          input.bytesPerLine(), input.order};
        pageanalyzer::PageAnalyzer analyzer;
        pageanalyzer::HostContext context;
        std::string error;
        pageanalyzer::applySettings(analyzer, context, input.settings);
        ASSERT_TRUE(pageanalyzer::attachRaster(analyzer, context, raster, error)) << error;
        pageanalyzer::AnalysisResult result{};
        const Status status = analyzer.analyze(&result);
        EXPECT_TRUE(status == Status::Ok || status == Status::EmptyPage) << static_cast<int>(status);
        const int32_t regions = status != Status::Ok                               ? 0
                                : result.pageType == pageanalyzer::PageType::Photo ? 1 + result.region
                                                                                   : 1;
        for (int32_t index = 0; index < regions; ++index) {
            pageanalyzer::AnalysisResult query = result;
            query.region = static_cast<int16_t>(index);
            EXPECT_EQ(analyzer.regionColor(&query), Status::Ok) << index;
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
