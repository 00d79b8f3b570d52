// consumer.cpp: analyses one drawn page through the installed headers and
// archives; exits 0 when the analysis returns a verdict.
#include <Host.h>
#include <PageAnalyzer.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
    constexpr int32_t side = 64;
    std::vector<uint8_t> pixels(side * side * 3, 255);
    // A dark bar: one component, so the page is not empty.
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 14; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(y * side + x) * 3 + c] = 0;
    pageanalyzer::PageAnalyzer analyzer;
    pageanalyzer::HostContext context;
    std::string error;
    pageanalyzer::applySettings(analyzer, context, pageanalyzer::settingsForDpi(100));
    const pageanalyzer::Raster raster{pixels.data(), side, side, side * 3, pageanalyzer::ChannelOrder::RGB};
    if (!pageanalyzer::attachRaster(analyzer, context, raster, error)) {
        std::fprintf(stderr, "attach: %s\n", error.c_str());
        return 1;
    }
    pageanalyzer::AnalysisResult result{};
    const pageanalyzer::Status status = analyzer.analyze(&result);
    std::printf("status %d, page type %d\n", static_cast<int>(status), static_cast<int>(result.pageType));
    return status == pageanalyzer::Status::Ok ? 0 : 1;
}
