// binarization_bench.cpp: binarizing an A4 page at 300 dpi (mostly white,
// lines of text-like marks and one photo-like block) with the edge test on,
// beside one plain pass over the raster: every pixel read once through the
// host's readers into one int32 plane, the least any full-page stage costs.
// The per-pixel edge test over the same page shows what the row-wise
// Laplacian saves, and the replacement of the two planes what any
// binarizer pays before it computes. Inputs are built once; each figure is
// in pixels per second, and the binarizer's planes must match a checksum
// taken from the plain per-pixel form, so that a broken variant can't win.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "Host.h"
#include "a4_pages.h"

namespace {

using pageanalyzer::PageAnalyzer;
using pageanalyzer::Status;

constexpr int32_t realisticEdgeThreshold = 600;

testsupport::TestPage& benchPage() {
    static testsupport::TestPage page = benchpages::mixedPage();
    return page;
}

// An analyzer on the page with its gray plane made and the edge test on.
struct Prepared {
    PageAnalyzer analyzer;
    Prepared() {
        pageanalyzer::Settings settings = testsupport::neutralSettings();
        settings.edgeThreshold = realisticEdgeThreshold;
        benchPage().attach(analyzer, settings);
        analyzer.edgeTestEnabled = true;
        analyzer.makeGrayPlane();
    }
    int64_t pixels() const { return int64_t{analyzer.width} * analyzer.height; }
};

// Dark pixels and edge-only pixels of the planes, as one number.
int64_t planeChecksum(const PageAnalyzer& a) {
    int64_t dark = 0, edge = 0;
    const int64_t count = int64_t{a.width} * a.height;
    for (int64_t i = 0; i < count; ++i) {
        dark += a.labelMap[i];
        edge += a.edgeMap[i];
    }
    return dark * 100000000 + (edge - dark);
}

// The planes of binarizeAdaptive by the per-pixel definition: isEdge for
// every pixel that binarizeAdaptive left light.
void perPixelEdges(PageAnalyzer& a) {
    for (int32_t row = 0; row < a.height; ++row) {
        for (int32_t column = 0; column < a.width; ++column) {
            const int64_t i = int64_t{row} * a.width + column;
            a.edgeMap[i] = a.labelMap[i] || a.isEdge(row, column);
        }
    }
}

int64_t referenceChecksum() {
    static const int64_t checksum = [] {
        Prepared p;
        p.analyzer.binarizeAdaptive();
        perPixelEdges(p.analyzer);
        return planeChecksum(p.analyzer);
    }();
    return checksum;
}

void reportPlanes(benchmark::State& state, const Prepared& p) {
    const int64_t checksum = planeChecksum(p.analyzer);
    if (checksum != referenceChecksum()) state.SkipWithError("planes differ from the per-pixel edge test");
    state.counters["darkPixels"] = static_cast<double>(checksum / 100000000);
    state.counters["edgePixels"] = static_cast<double>(checksum % 100000000);
    state.SetItemsProcessed(state.iterations() * p.pixels());
}

void BM_BinarizeAdaptive(benchmark::State& state) {
    Prepared p;
    for (auto _ : state) {
        if (p.analyzer.binarizeAdaptive() != Status::Ok) {
            state.SkipWithError("binarizeAdaptive failed");
            return;
        }
        benchmark::DoNotOptimize(p.analyzer.edgeMap);
        benchmark::ClobberMemory();
    }
    reportPlanes(state, p);
}
BENCHMARK(BM_BinarizeAdaptive)->Unit(benchmark::kMillisecond);

// The edge plane by isEdge, pixel by pixel (27 channel reads each): the
// definition that the binarizers reproduce.
void BM_EdgeTestPerPixel(benchmark::State& state) {
    Prepared p;
    p.analyzer.binarizeAdaptive();
    for (auto _ : state) {
        perPixelEdges(p.analyzer);
        benchmark::DoNotOptimize(p.analyzer.edgeMap);
        benchmark::ClobberMemory();
    }
    reportPlanes(state, p);
}
BENCHMARK(BM_EdgeTestPerPixel)->Unit(benchmark::kMillisecond);

void BM_PlainRasterPass(benchmark::State& state) {
    Prepared p;
    PageAnalyzer& a = p.analyzer;
    std::vector<int32_t> plane(static_cast<size_t>(p.pixels()));
    const int32_t step = a.pixelStep();
    const int32_t line = static_cast<int32_t>(a.bytesPerLine);
    for (auto _ : state) {
        int32_t* out = plane.data();
        for (int32_t row = 0; row < a.height; ++row) {
            int32_t offset = row * line;
            for (int32_t column = 0; column < a.width; ++column, offset += step)
                *out++ = a.red(offset) + a.green(offset) + a.blue(offset);
        }
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
    int64_t sum = 0;
    for (int32_t v : plane)
        sum += v;
    state.counters["channelSum"] = static_cast<double>(sum);
    state.SetItemsProcessed(state.iterations() * p.pixels());
}
BENCHMARK(BM_PlainRasterPass)->Unit(benchmark::kMillisecond);

// What every binarizer pays before it computes anything: the two planes it
// replaces are released and two fresh ones allocated and written once. At
// A4 size each plane is above the allocator's mapping threshold, so this is
// mostly the kernel handing out and clearing new pages.
void BM_ReplacePlanes(benchmark::State& state) {
    Prepared p;
    PageAnalyzer& a = p.analyzer;
    const size_t count = static_cast<size_t>(p.pixels());
    for (auto _ : state) {
        delete[] a.labelMap;
        delete[] a.edgeMap;
        a.labelMap = new (std::nothrow) int32_t[count];
        a.edgeMap = new (std::nothrow) int32_t[count];
        if (a.labelMap == nullptr || a.edgeMap == nullptr) {
            state.SkipWithError("no memory");
            return;
        }
        std::fill(a.labelMap, a.labelMap + count, 0);
        std::fill(a.edgeMap, a.edgeMap + count, 1);
        benchmark::DoNotOptimize(a.edgeMap);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * p.pixels());
}
BENCHMARK(BM_ReplacePlanes)->Unit(benchmark::kMillisecond);

void BM_BinarizeGlobal(benchmark::State& state) {
    Prepared p;
    p.analyzer.threshold = 160;
    for (auto _ : state) {
        if (p.analyzer.binarizeGlobal() != Status::Ok) {
            state.SkipWithError("binarizeGlobal failed");
            return;
        }
        benchmark::DoNotOptimize(p.analyzer.edgeMap);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * p.pixels());
}
BENCHMARK(BM_BinarizeGlobal)->Unit(benchmark::kMillisecond);

void BM_ChooseThresholdMode(benchmark::State& state) {
    Prepared p;
    for (auto _ : state) {
        p.analyzer.thresholdMode = 0;
        benchmark::DoNotOptimize(p.analyzer.chooseThresholdMode());
    }
    state.SetItemsProcessed(state.iterations() * p.pixels());
}
BENCHMARK(BM_ChooseThresholdMode)->Unit(benchmark::kMillisecond);

}  // namespace
