// page_bench.cpp: a whole page as the tool, the Python module and the
// review page analyse it: the page pipeline's one call, with its working
// copy at 150 dpi, the fit of every photo to its print at full resolution
// and the colour of the page and of each photo. Each result must be the
// page that was drawn, as in the analyzer's own benchmarks.
//
//   BM_AnalyzePage<Page>        one analyzer serves every page
//   BM_AnalyzePage<Page>Fresh   a new analyzer for every page
//
// The pages: text, a flatbed scan of three prints, text round one photo
// (mixed) and three photos on white paper, as a magazine page holds them.
#include <benchmark/benchmark.h>

#include <string>

#include "Page.h"
#include "a4_pages.h"

namespace {

using pageanalyzer::PageAnalyzer;
using pageanalyzer::PageKind;

bool analyzePageOnce(benchmark::State& state, PageAnalyzer& analyzer, const testsupport::TestPage& page,
                     PageKind expectedKind, std::size_t expectedPhotos) {
    static const pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(300);
    const pageanalyzer::PageResult result = pageanalyzer::analyzePage(analyzer, page.raster(), 300, settings);
    if (!result) {
        state.SkipWithError(("analyzePage failed: " + result.error().message).c_str());
        return false;
    }
    if (result->kind != expectedKind || result->photos.size() != expectedPhotos) {
        state.SkipWithError((std::string("page read as ") + pageanalyzer::pageKindName(result->kind) +
                             " with " + std::to_string(result->photos.size()) + " photos, not the page drawn")
                                .c_str());
        return false;
    }
    benchmark::DoNotOptimize(result->photos.data());
    return true;
}

void pageReused(benchmark::State& state, const testsupport::TestPage& page, PageKind kind,
                std::size_t photos) {
    PageAnalyzer analyzer;
    for (auto _ : state)
        if (!analyzePageOnce(state, analyzer, page, kind, photos)) return;
    state.SetItemsProcessed(state.iterations() * int64_t{page.width()} * page.height());
}

void pageFresh(benchmark::State& state, const testsupport::TestPage& page, PageKind kind,
               std::size_t photos) {
    for (auto _ : state) {
        PageAnalyzer analyzer;
        if (!analyzePageOnce(state, analyzer, page, kind, photos)) return;
    }
    state.SetItemsProcessed(state.iterations() * int64_t{page.width()} * page.height());
}

const testsupport::TestPage& textPage() {
    static const testsupport::TestPage page = benchpages::textPage();
    return page;
}

const testsupport::TestPage& flatbedPage() {
    static const testsupport::TestPage page = benchpages::flatbedPage();
    return page;
}

const testsupport::TestPage& mixedPage() {
    static const testsupport::TestPage page = benchpages::mixedPage();
    return page;
}

const testsupport::TestPage& magazinePage() {
    static const testsupport::TestPage page = benchpages::multiPhotoPage();
    return page;
}

void BM_AnalyzePageText(benchmark::State& state) { pageReused(state, textPage(), PageKind::Text, 0); }
BENCHMARK(BM_AnalyzePageText)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageTextFresh(benchmark::State& state) { pageFresh(state, textPage(), PageKind::Text, 0); }
BENCHMARK(BM_AnalyzePageTextFresh)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageFlatbed(benchmark::State& state) { pageReused(state, flatbedPage(), PageKind::Photo, 3); }
BENCHMARK(BM_AnalyzePageFlatbed)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageFlatbedFresh(benchmark::State& state) {
    pageFresh(state, flatbedPage(), PageKind::Photo, 3);
}
BENCHMARK(BM_AnalyzePageFlatbedFresh)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageMixed(benchmark::State& state) { pageReused(state, mixedPage(), PageKind::Photo, 1); }
BENCHMARK(BM_AnalyzePageMixed)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageMixedFresh(benchmark::State& state) { pageFresh(state, mixedPage(), PageKind::Photo, 1); }
BENCHMARK(BM_AnalyzePageMixedFresh)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageMagazine(benchmark::State& state) {
    pageReused(state, magazinePage(), PageKind::Photo, 3);
}
BENCHMARK(BM_AnalyzePageMagazine)->Unit(benchmark::kMillisecond);

void BM_AnalyzePageMagazineFresh(benchmark::State& state) {
    pageFresh(state, magazinePage(), PageKind::Photo, 3);
}
BENCHMARK(BM_AnalyzePageMagazineFresh)->Unit(benchmark::kMillisecond);

}  // namespace
