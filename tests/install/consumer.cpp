// consumer.cpp: analyses one drawn page through the installed headers and
// archives, first with the analyzer alone and then through the page
// pipeline; exits 0 when both return the same verdict.
#include <pageanalyzer/Host.h>
#include <pageanalyzer/Page.h>
#include <pageanalyzer/PageAnalyzer.h>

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
    if (status != pageanalyzer::Status::Ok) return 1;

    pageanalyzer::PageAnalyzer pageAnalyzer;
    const pageanalyzer::PageResult page =
        pageanalyzer::analyzePage(pageAnalyzer, raster, 100, pageanalyzer::settingsForDpi(100));
    if (!page) {
        std::fprintf(stderr, "analyzePage: %s\n", page.error().message.c_str());
        return 1;
    }
    pageanalyzer::PageReport report;
    report.file = "drawn";
    report.analysis = *page;
    std::printf("%s\n", pageanalyzer::jsonRecord(report).c_str());
    return pageanalyzer::pageKindName(page->kind) == std::string("text") &&
                   result.pageType == pageanalyzer::PageType::Text
               ? 0
               : 1;
}
