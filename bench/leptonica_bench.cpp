// leptonica_bench.cpp: Leptonica segmenting the same A4 pages as
// analyze_bench.cpp, the peer that a whole analysis is measured against:
// the page to 8-bit luminance, tile-wise Otsu binarisation (the analyzer's
// 5 x 7 blocks), the halftone (photo) mask of pixGetRegionsBinary, and the
// 8-connected components of that mask, which gives axis-aligned boxes only.
// The page is in Leptonica's 32 bpp form before the timer starts, as a
// decoder would hand it over. photoBoxes is the number of boxes found.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdint>

#include "a4_pages.h"

namespace {

// The page as a 32 bpp Leptonica image, made once.
class LeptonicaPage {
public:
    explicit LeptonicaPage(testsupport::TestPage page) {
        pix_ = pixCreate(page.width(), page.height(), 32);
        const std::vector<uint8_t>& bytes = page.bytes();
        for (int32_t row = 0; row < page.height(); ++row) {
            l_uint32* line = pixGetData(pix_) + static_cast<size_t>(row) * pixGetWpl(pix_);
            for (int32_t column = 0; column < page.width(); ++column) {
                const uint8_t* p = &bytes[page.offset(row, column)];
                composeRGBPixel(p[0], p[1], p[2], &line[column]);
            }
        }
    }
    ~LeptonicaPage() { pixDestroy(&pix_); }
    LeptonicaPage(const LeptonicaPage&) = delete;
    LeptonicaPage& operator=(const LeptonicaPage&) = delete;
    PIX* pix() const { return pix_; }

private:
    PIX* pix_ = nullptr;
};

void segment(benchmark::State& state, const LeptonicaPage& page) {
    // Leptonica reports a page without halftone on stderr; that is a result.
    setMsgSeverity(L_SEVERITY_NONE);
    const l_int32 width = pixGetWidth(page.pix()), height = pixGetHeight(page.pix());
    l_int32 boxes = 0;
    for (auto _ : state) {
        PIX* gray = pixConvertRGBToLuminance(page.pix());
        PIX* binary = nullptr;
        if (gray == nullptr ||
            pixOtsuAdaptiveThreshold(gray, width / 5, height / 7, 0, 0, 0.1f, nullptr, &binary) != 0) {
            pixDestroy(&gray);
            state.SkipWithError("Leptonica could not binarise the page");
            return;
        }
        PIX* halftone = nullptr;
        pixGetRegionsBinary(binary, &halftone, nullptr, nullptr, nullptr);
        boxes = 0;
        if (halftone != nullptr) {
            BOXA* found = pixConnCompBB(halftone, 8);
            boxes = boxaGetCount(found);
            boxaDestroy(&found);
        }
        pixDestroy(&halftone);
        pixDestroy(&binary);
        pixDestroy(&gray);
    }
    state.counters["photoBoxes"] = boxes;
    state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}

void BM_LeptonicaSegmentTextPage(benchmark::State& state) {
    static const LeptonicaPage page(benchpages::textPage());
    segment(state, page);
}
BENCHMARK(BM_LeptonicaSegmentTextPage)->Unit(benchmark::kMillisecond);

void BM_LeptonicaSegmentFlatbedPage(benchmark::State& state) {
    static const LeptonicaPage page(benchpages::flatbedPage());
    segment(state, page);
}
BENCHMARK(BM_LeptonicaSegmentFlatbedPage)->Unit(benchmark::kMillisecond);

void BM_LeptonicaSegmentMixedPage(benchmark::State& state) {
    static const LeptonicaPage page(benchpages::mixedPage());
    segment(state, page);
}
BENCHMARK(BM_LeptonicaSegmentMixedPage)->Unit(benchmark::kMillisecond);

void BM_LeptonicaSegmentMagazinePage(benchmark::State& state) {
    static const LeptonicaPage page(benchpages::multiPhotoPage());
    segment(state, page);
}
BENCHMARK(BM_LeptonicaSegmentMagazinePage)->Unit(benchmark::kMillisecond);

}  // namespace
