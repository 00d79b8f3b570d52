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
//   BM_Stage<Stage>/<page>  one stage of the analysis on its own, the stages
//                           before it run once (or, where the stage changes
//                           what it works on, again with the timer stopped)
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
#include <vector>

#include "Host.h"
#include "a4_pages.h"

// Every array the analyzer allocates comes from new[] (nothrow); these
// replacements count the bytes held. They serve every array new[] of the
// binary, so that each block goes back to the allocator that made it.
//
// While a stage benchmark runs, large blocks that are released are kept
// and handed out again for a request they can hold: a stage called on its
// own makes its plane anew every time, and without this the figure would be
// the system mapping and clearing fresh memory, not the stage's own work,
// which in an analysis overwrites the page before's block.
namespace {

std::size_t heldBytes = 0;
std::size_t peakBytes = 0;

constexpr std::size_t keptFrom = std::size_t{1} << 20;
bool keepingBlocks = false;
std::vector<void*> keptBlocks;

void* countedAllocation(std::size_t size) {
    void* block = nullptr;
    if (keepingBlocks && size >= keptFrom) {
        for (auto it = keptBlocks.begin(); it != keptBlocks.end(); ++it) {
            if (malloc_usable_size(*it) >= size) {
                block = *it;
                keptBlocks.erase(it);
                break;
            }
        }
    }
    if (block == nullptr) block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    heldBytes += malloc_usable_size(block);
    if (heldBytes > peakBytes) peakBytes = heldBytes;
    return block;
}

void countedRelease(void* block) {
    if (block == nullptr) return;
    const std::size_t size = malloc_usable_size(block);
    heldBytes -= size;
    if (keepingBlocks && size >= keptFrom) {
        keptBlocks.push_back(block);
        return;
    }
    std::free(block);
}

// Large blocks are kept while it lives and freed when it ends.
struct KeptBlocks {
    KeptBlocks() {
        keptBlocks.reserve(64);
        keepingBlocks = true;
    }
    ~KeptBlocks() {
        keepingBlocks = false;
        for (void* block : keptBlocks)
            std::free(block);
        keptBlocks.clear();
    }
    KeptBlocks(const KeptBlocks&) = delete;
    KeptBlocks& operator=(const KeptBlocks&) = delete;
};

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

// ---------------------------------------------------------------- stages

// The analysis's stages in its order; a stage benchmark times one of them.
enum class Stage { Gray, Mode, Binarize, Chroma, Label, Classify, Verdict };

// An analyzer on the page with every per-page member as analyze sets it.
void startPage(PageAnalyzer& analyzer, testsupport::TestPage& page) {
    static const pageanalyzer::Settings settings;
    page.attach(analyzer, settings);
    analyzer.textCount = analyzer.photoCount = analyzer.graphicCount = analyzer.frameCount = 0;
    analyzer.textPixels = analyzer.photoPixels = analyzer.graphicPixels = analyzer.framePixels = 0;
    analyzer.refining = 0;
    analyzer.thresholdMode = 0;
    analyzer.edgeTestEnabled = true;
}

Status runStage(PageAnalyzer& analyzer, Stage stage) {
    AnalysisResult result{};
    switch (stage) {
    case Stage::Gray:
        return analyzer.makeGrayPlane();
    case Stage::Mode:
        return analyzer.chooseThresholdMode();
    case Stage::Binarize:
        return analyzer.thresholdMode == 1 ? analyzer.binarizeGlobal() : analyzer.binarizeAdaptive();
    case Stage::Chroma:
        return analyzer.makeChromaPlane();
    case Stage::Label:
        return analyzer.labelComponents();
    case Stage::Classify:
        return analyzer.classifyComponents();
    case Stage::Verdict:
        return analyzer.decidePageType(&result.pageType);
    }
    return Status::Ok;
}

// The stages before `stage`, from the start of the page.
Status runUpTo(PageAnalyzer& analyzer, testsupport::TestPage& page, Stage stage) {
    startPage(analyzer, page);
    for (int s = 0; s < static_cast<int>(stage); ++s) {
        const Status status = runStage(analyzer, static_cast<Stage>(s));
        if (status != Status::Ok) return status;
    }
    return Status::Ok;
}

void timeStage(benchmark::State& state, testsupport::TestPage& page, Stage stage) {
    const KeptBlocks kept;
    PageAnalyzer analyzer;
    // Labelling rewrites the label plane, classification the labels and
    // records, the verdict refines a photo page: those start each time
    // from the stages before them. The others can simply run again.
    const bool rerun = stage >= Stage::Label;
    if (runUpTo(analyzer, page, stage) != Status::Ok) {
        state.SkipWithError("a stage before the timed one failed");
        return;
    }
    for (auto _ : state) {
        if (rerun) {
            state.PauseTiming();
            const Status status = runUpTo(analyzer, page, stage);
            state.ResumeTiming();
            if (status != Status::Ok) {
                state.SkipWithError("a stage before the timed one failed");
                return;
            }
        } else if (stage == Stage::Mode) {
            analyzer.thresholdMode = 0;
        }
        const Status status = runStage(analyzer, stage);
        // A page whose classes are all empty ends at the verdict; that is
        // no failure of the stage.
        if (status != Status::Ok && status != Status::EmptyPage) {
            state.SkipWithError("the stage failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{page.width()} * page.height());
}

template <Stage stage>
void BM_Stage(benchmark::State& state) {
    timeStage(state, state.range(0) == 0 ? textPage() : flatbedPage(), stage);
}

// Argument 0: the text page, 1: the flatbed page.
#define PAGEANALYZER_STAGE(name, stage) \
    BENCHMARK(BM_Stage<stage>)->Name(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
PAGEANALYZER_STAGE("BM_StageGray", Stage::Gray);
PAGEANALYZER_STAGE("BM_StageMode", Stage::Mode);
PAGEANALYZER_STAGE("BM_StageBinarize", Stage::Binarize);
PAGEANALYZER_STAGE("BM_StageChroma", Stage::Chroma);
PAGEANALYZER_STAGE("BM_StageLabel", Stage::Label);
PAGEANALYZER_STAGE("BM_StageClassify", Stage::Classify);
PAGEANALYZER_STAGE("BM_StageVerdict", Stage::Verdict);

}  // namespace
