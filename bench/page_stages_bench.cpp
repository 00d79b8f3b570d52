// page_stages_bench.cpp: the page pipeline's own passes over a flatbed
// scan at full resolution, each on its own, for telling which of them a
// change of the whole page call moved.
//
//   BM_PageWorkingCopy    the 150 dpi copy the analyzer runs on
//   BM_PageGroundField    what stands off the lid, for fitting prints
//   BM_PageMaskPieces     the field's mask parted into pieces, as the search
//                         for prints no photo led to parts it
//   BM_PageRefine         each photo fitted to its print, the field included,
//                         and the lid searched for prints no photo led to
//   BM_PageGutters        each photo searched for the strips of lid between
//                         packed prints, and the prints trimmed at them
//   BM_PageInnerColours   each photo's colours sampled for the flat-fill test
//   BM_PageDrawnTest      each photo weighed as a chart or drawing
//   BM_PageDrawnForms     each photo's drawn-picture measures with its samples
//                         alone and averaged, as the page call weighs them
#include <benchmark/benchmark.h>

#include <vector>

#include "Page.h"
#include "a4_pages.h"
#include "chart_check.h"
#include "ground_field.h"
#include "mask_pieces.h"
#include "photo_check.h"
#include "refine.h"
#include "working_resolution.h"

namespace {

using pageanalyzer::Region;

const testsupport::TestPage& flatbed() {
    static const testsupport::TestPage page = benchpages::flatbedPage();
    return page;
}

// The photos the page call reports on the flatbed page, on its pixels.
const std::vector<Region>& flatbedPhotos() {
    static const std::vector<Region> photos = [] {
        pageanalyzer::PageAnalyzer analyzer;
        const pageanalyzer::PageResult result =
            pageanalyzer::analyzePage(analyzer, flatbed().raster(), 300, pageanalyzer::settingsForDpi(300));
        std::vector<Region> regions;
        if (result)
            for (const pageanalyzer::FoundRegion& photo : result->photos)
                regions.push_back(photo.region);
        return regions;
    }();
    return photos;
}

void perPixel(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * int64_t{flatbed().width()} * flatbed().height());
}

void BM_PageWorkingCopy(benchmark::State& state) {
    const double scale = pageanalyzer::workingScale(300, 150);
    for (auto _ : state) {
        pageanalyzer::Image copy = pageanalyzer::reducedCopy(flatbed().raster(), scale);
        benchmark::DoNotOptimize(copy);
    }
    perPixel(state);
}
BENCHMARK(BM_PageWorkingCopy)->Unit(benchmark::kMillisecond);

void BM_PageGroundField(benchmark::State& state) {
    pageanalyzer::GroundField field;
    for (auto _ : state) {
        pageanalyzer::fillGroundField(flatbed().raster(), field);
        benchmark::DoNotOptimize(field.mask.data());
    }
    perPixel(state);
}
BENCHMARK(BM_PageGroundField)->Unit(benchmark::kMillisecond);

void BM_PageMaskPieces(benchmark::State& state) {
    static const pageanalyzer::GroundField field = [] {
        pageanalyzer::GroundField filled;
        pageanalyzer::fillGroundField(flatbed().raster(), filled);
        return filled;
    }();
    pageanalyzer::Pieces pieces;
    for (auto _ : state) {
        pieces.label(field.mask.data(), static_cast<size_t>(field.width), field.width, field.height);
        benchmark::DoNotOptimize(pieces.root.data());
    }
    perPixel(state);
}
BENCHMARK(BM_PageMaskPieces)->Unit(benchmark::kMillisecond);

bool havePhotos(benchmark::State& state) {
    if (flatbedPhotos().size() == 3) return true;
    state.SkipWithError("the page call did not find the three photos drawn");
    return false;
}

void BM_PageRefine(benchmark::State& state) {
    if (!havePhotos(state)) return;
    for (auto _ : state) {
        const std::vector<Region> prints =
            pageanalyzer::refinePhotos(flatbed().raster(), flatbedPhotos(), 0.75 * 300);
        if (prints.size() != flatbedPhotos().size()) {
            state.SkipWithError("the refit did not keep the three prints");
            return;
        }
    }
    perPixel(state);
}
BENCHMARK(BM_PageRefine)->Unit(benchmark::kMillisecond);

void BM_PageGutters(benchmark::State& state) {
    if (!havePhotos(state)) return;
    const pageanalyzer::Raster raster = flatbed().raster();
    constexpr double minSide = 0.75 * 300;
    // The field the searches read is kept for the page while the page call
    // lasts; it is made here, outside the loop, as the fit made it before
    // them in the page call.
    const pageanalyzer::OnePageFields onePage;
    benchmark::DoNotOptimize(pageanalyzer::groundLightness(raster));
    for (auto _ : state) {
        std::vector<Region> parts;
        for (const Region& photo : flatbedPhotos())
            for (const Region& part : pageanalyzer::partedAtGutters(raster, photo, minSide))
                parts.push_back(part);
        if (parts.size() != flatbedPhotos().size()) {
            state.SkipWithError("a print of the flatbed page was cut at a gutter");
            return;
        }
        benchmark::DoNotOptimize(pageanalyzer::trimmedAtGutters(raster, parts, minSide).data());
    }
    perPixel(state);
}
BENCHMARK(BM_PageGutters)->Unit(benchmark::kMillisecond);

void BM_PageInnerColours(benchmark::State& state) {
    if (!havePhotos(state)) return;
    for (auto _ : state)
        for (const Region& photo : flatbedPhotos()) {
            const pageanalyzer::InnerColours colours(flatbed().raster(), photo);
            benchmark::DoNotOptimize(colours.isFlatFill());
        }
    perPixel(state);
}
BENCHMARK(BM_PageInnerColours)->Unit(benchmark::kMillisecond);

void BM_PageDrawnTest(benchmark::State& state) {
    if (!havePhotos(state)) return;
    for (auto _ : state)
        for (const Region& photo : flatbedPhotos())
            if (pageanalyzer::looksDrawn(flatbed().raster(), photo, 300)) {
                state.SkipWithError("a photo of the flatbed page was taken for a drawing");
                return;
            }
    perPixel(state);
}
BENCHMARK(BM_PageDrawnTest)->Unit(benchmark::kMillisecond);

void BM_PageDrawnForms(benchmark::State& state) {
    if (!havePhotos(state)) return;
    for (auto _ : state)
        for (const Region& photo : flatbedPhotos()) {
            const pageanalyzer::DrawnForms forms =
                pageanalyzer::measureDrawnForms(flatbed().raster(), photo, 300);
            if (!forms.plain.measured || !forms.averaged.measured) {
                state.SkipWithError("a photo of the flatbed page was too small to measure");
                return;
            }
            benchmark::DoNotOptimize(forms.averaged.lineSpread);
        }
    perPixel(state);
}
BENCHMARK(BM_PageDrawnForms)->Unit(benchmark::kMillisecond);

}  // namespace
