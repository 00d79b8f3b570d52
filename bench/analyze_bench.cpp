// analyze_bench.cpp: the whole analysis of an A4 page at 300 dpi, from the
// raster to the page type and the photo regions, with the host's default
// settings. One analyzer serves every iteration, as it serves a stack of
// scans in the tool, so the figures include replacing the previous page's
// planes. Each result must be the page that was drawn (a text page; three
// photo regions), so that a broken build can't win.
#include <benchmark/benchmark.h>

#include <string>

#include "Host.h"
#include "a4_pages.h"

namespace {

using pageanalyzer::AnalysisResult;
using pageanalyzer::PageAnalyzer;
using pageanalyzer::PageType;
using pageanalyzer::Status;

void analyzePage(benchmark::State& state, testsupport::TestPage& page, PageType expectedType,
                 int16_t expectedRegions) {
    const pageanalyzer::Settings settings;
    PageAnalyzer analyzer;
    AnalysisResult result{};
    for (auto _ : state) {
        // Puts the host's threshold back, which the page may have replaced.
        page.attach(analyzer, settings);
        const Status status = analyzer.analyze(&result);
        if (status != Status::Ok) {
            state.SkipWithError(
                ("analyze returned status " + std::to_string(static_cast<int>(status))).c_str());
            return;
        }
        if (result.pageType != expectedType || result.region != expectedRegions) {
            state.SkipWithError(("page type " + std::to_string(static_cast<int>(result.pageType)) + " with " +
                                 std::to_string(result.region) + " regions is not the page drawn")
                                    .c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["components"] = analyzer.componentCount;
    state.SetItemsProcessed(state.iterations() * int64_t{page.width()} * page.height());
}

void BM_AnalyzeTextPage(benchmark::State& state) {
    static testsupport::TestPage page = benchpages::textPage();
    analyzePage(state, page, PageType::Text, 0);
}
BENCHMARK(BM_AnalyzeTextPage)->Unit(benchmark::kMillisecond);

void BM_AnalyzeMultiPhotoPage(benchmark::State& state) {
    static testsupport::TestPage page = benchpages::multiPhotoPage();
    analyzePage(state, page, PageType::Photo, 3);
}
BENCHMARK(BM_AnalyzeMultiPhotoPage)->Unit(benchmark::kMillisecond);

}  // namespace
