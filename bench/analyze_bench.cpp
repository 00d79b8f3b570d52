// analyze_bench.cpp: the whole analysis of an A4 page at 300 dpi, from the
// raster to the page type and the photo regions, with the host's default
// settings. Each result must be the page that was drawn (a text page; three
// photo regions), so that a broken build can't win.
//
//   BM_Analyze<Page>        one analyzer serves every iteration, as it serves
//                           a stack of scans in the tool, so each page
//                           overwrites the planes of the page before
//   BM_Analyze<Page>Fresh   a new analyzer for every page: its first page,
//                           planes allocated, and its release afterwards
//
// The counter peakBytesPerPixel is the most memory the analyzer held at
// once during the analysis (its planes, tables and records, from the
// counting allocator below), per pixel of the page; the raster, which the
// host owns, is not in it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>

#include "Host.h"
#include "a4_pages.h"

// Every array the analyzer allocates comes from new[] (nothrow); these
// replacements count the bytes held. They serve every array new[] of the
// binary, so that each block goes back to the allocator that made it.
namespace {

std::size_t heldBytes = 0;
std::size_t peakBytes = 0;

void* countedAllocation(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    heldBytes += malloc_usable_size(block);
    if (heldBytes > peakBytes) peakBytes = heldBytes;
    return block;
}

void countedRelease(void* block) {
    if (block == nullptr) return;
    heldBytes -= malloc_usable_size(block);
    std::free(block);
}

}  // namespace

void* operator new[](std::size_t size) {
    void* block = countedAllocation(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete[](void* block) noexcept { countedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { countedRelease(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { countedRelease(block); }

namespace {

using pageanalyzer::AnalysisResult;
using pageanalyzer::PageAnalyzer;
using pageanalyzer::PageType;
using pageanalyzer::Status;

// Analyses `page` on `analyzer`; false, with the reason given to the
// benchmark, when the result is not the page drawn.
bool analyzeOnce(benchmark::State& state, PageAnalyzer& analyzer, testsupport::TestPage& page,
                 PageType expectedType, int16_t expectedRegions) {
    static const pageanalyzer::Settings settings;
    AnalysisResult result{};
    // Puts the host's threshold back, which the page may have replaced.
    page.attach(analyzer, settings);
    const Status status = analyzer.analyze(&result);
    if (status != Status::Ok) {
        state.SkipWithError(("analyze returned status " + std::to_string(static_cast<int>(status))).c_str());
        return false;
    }
    if (result.pageType != expectedType || result.region != expectedRegions) {
        state.SkipWithError(("page type " + std::to_string(static_cast<int>(result.pageType)) + " with " +
                             std::to_string(result.region) + " regions is not the page drawn")
                                .c_str());
        return false;
    }
    benchmark::DoNotOptimize(result);
    return true;
}

void report(benchmark::State& state, const testsupport::TestPage& page, int32_t components,
            std::size_t peak) {
    const int64_t pixels = int64_t{page.width()} * page.height();
    state.counters["components"] = components;
    state.counters["peakBytesPerPixel"] = static_cast<double>(peak) / static_cast<double>(pixels);
    state.SetItemsProcessed(state.iterations() * pixels);
}

void analyzeReused(benchmark::State& state, testsupport::TestPage& page, PageType expectedType,
                   int16_t expectedRegions) {
    const std::size_t before = heldBytes;
    peakBytes = heldBytes;
    {
        PageAnalyzer analyzer;
        for (auto _ : state)
            if (!analyzeOnce(state, analyzer, page, expectedType, expectedRegions)) return;
        report(state, page, analyzer.componentCount, peakBytes - before);
    }
}

void analyzeFresh(benchmark::State& state, testsupport::TestPage& page, PageType expectedType,
                  int16_t expectedRegions) {
    const std::size_t before = heldBytes;
    peakBytes = heldBytes;
    int32_t components = 0;
    for (auto _ : state) {
        PageAnalyzer analyzer;
        if (!analyzeOnce(state, analyzer, page, expectedType, expectedRegions)) return;
        components = analyzer.componentCount;
    }
    report(state, page, components, peakBytes - before);
}

testsupport::TestPage& textPage() {
    static testsupport::TestPage page = benchpages::textPage();
    return page;
}

testsupport::TestPage& flatbedPage() {
    static testsupport::TestPage page = benchpages::flatbedPage();
    return page;
}

testsupport::TestPage& multiPhotoPage() {
    static testsupport::TestPage page = benchpages::multiPhotoPage();
    return page;
}

void BM_AnalyzeTextPage(benchmark::State& state) { analyzeReused(state, textPage(), PageType::Text, 0); }
BENCHMARK(BM_AnalyzeTextPage)->Unit(benchmark::kMillisecond);

void BM_AnalyzeTextPageFresh(benchmark::State& state) { analyzeFresh(state, textPage(), PageType::Text, 0); }
BENCHMARK(BM_AnalyzeTextPageFresh)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFlatbedPage(benchmark::State& state) {
    analyzeReused(state, flatbedPage(), PageType::Photo, 3);
}
BENCHMARK(BM_AnalyzeFlatbedPage)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFlatbedPageFresh(benchmark::State& state) {
    analyzeFresh(state, flatbedPage(), PageType::Photo, 3);
}
BENCHMARK(BM_AnalyzeFlatbedPageFresh)->Unit(benchmark::kMillisecond);

void BM_AnalyzeMultiPhotoPage(benchmark::State& state) {
    analyzeReused(state, multiPhotoPage(), PageType::Photo, 3);
}
BENCHMARK(BM_AnalyzeMultiPhotoPage)->Unit(benchmark::kMillisecond);

}  // namespace
