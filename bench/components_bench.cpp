// components_bench.cpp: labelling an A4 binary plane at 300 dpi
// (2480 x 3508), beside one plain read-and-write pass over an int32 plane of
// the same size, which is what labelling's two passes are measured against.
//
//   BM_PlainInt32Pass       every entry read, changed and written once
//   BM_DarkPixelScan*       one read pass branching on every pixel
//   BM_RestoreBinaryPlane   the copy that puts the binary plane back
//   BM_LabelTextPlane       lines of small glyphs: tens of thousands of parts
//   BM_LabelPhotoPlane      three large dark blocks with scattered holes
//
// The labelling runs rewrite the plane in place, so each iteration first
// copies the binary plane back with the timer paused. The count and a
// checksum of the labels are compared with the first run's every time, so a
// broken variant cannot win.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "PageAnalyzer.h"
#include "a4_pages.h"

namespace {

using benchpages::a4Height;
using benchpages::a4Width;
using pageanalyzer::PageAnalyzer;
using pageanalyzer::Status;

constexpr size_t a4Pixels = static_cast<size_t>(a4Width) * a4Height;

class BinaryPlane {
public:
    BinaryPlane() : values_(a4Pixels, 0) {}

    // Rows top .. top + rows - 1, columns left .. left + columns - 1, clipped.
    void fill(int32_t top, int32_t left, int32_t rows, int32_t columns, int32_t value = 1) {
        for (int32_t r = std::max(top, 0); r < std::min(top + rows, a4Height); ++r)
            for (int32_t c = std::max(left, 0); c < std::min(left + columns, a4Width); ++c)
                values_[static_cast<size_t>(r) * a4Width + c] = value;
    }
    const std::vector<int32_t>& values() const { return values_; }

private:
    std::vector<int32_t> values_;
};

// A glyph of about 8 pt in the box (top, left, rows, columns) with 2 px
// strokes; a quarter of them come in two parts, like i, j, ; or =.
void drawSmallGlyph(BinaryPlane& plane, benchpages::Random& random, int32_t top, int32_t left, int32_t rows,
                    int32_t columns) {
    constexpr int32_t stroke = 2;
    switch (random.uniform(0, 3)) {
    case 0:  // a stem with a foot
        plane.fill(top, left + columns / 2 - 1, rows, stroke);
        plane.fill(top + rows - stroke, left, stroke, columns);
        break;
    case 1:  // a ring
        plane.fill(top + rows / 3, left, stroke, columns);
        plane.fill(top + rows - stroke, left, stroke, columns);
        plane.fill(top + rows / 3, left, rows - rows / 3, stroke);
        plane.fill(top + rows / 3, left + columns - stroke, rows - rows / 3, stroke);
        break;
    case 2:  // a bowl with an ascender
        plane.fill(top, left, rows, stroke);
        plane.fill(top + rows / 2, left, stroke, columns);
        plane.fill(top + rows - stroke, left, stroke, columns);
        plane.fill(top + rows / 2, left + columns - stroke, rows - rows / 2, stroke);
        break;
    default:  // a stem with a dot above it
        plane.fill(top + rows / 3, left + columns / 2 - 1, rows - rows / 3, stroke);
        plane.fill(top, left + columns / 2 - 1, 3, 3);
        break;
    }
}

// Lines 26 px apart across the page inside 150 px margins: glyphs 12 to 20
// px high and 6 to 13 px wide, words of 2 to 8 letters.
const std::vector<int32_t>& textPlane() {
    static const std::vector<int32_t> values = [] {
        constexpr int32_t margin = 150, linePitch = 26, tallest = 20, widest = 13;
        BinaryPlane plane;
        benchpages::Random random(0x7e4701);
        for (int32_t line = margin; line + tallest <= a4Height - margin; line += linePitch) {
            int32_t column = margin;
            while (column + widest <= a4Width - margin) {
                const int32_t letters = random.uniform(2, 8);
                for (int32_t k = 0; k < letters && column + widest <= a4Width - margin; ++k) {
                    const int32_t rows = random.uniform(12, tallest);
                    const int32_t columns = random.uniform(6, widest);
                    drawSmallGlyph(plane, random, line + tallest - rows, column, rows, columns);
                    column += columns + random.uniform(2, 4);
                }
                column += random.uniform(8, 12);
            }
        }
        return plane.values();
    }();
    return values;
}

// Three photographs as a binarizer leaves them: solid dark areas with about
// one pixel in eight light, scattered at random.
const std::vector<int32_t>& photoPlane() {
    static const std::vector<int32_t> values = [] {
        constexpr uint64_t holesPerEight = 1;
        BinaryPlane plane;
        benchpages::Random random(0xf07001);
        plane.fill(300, 300, 1500, 1800);
        plane.fill(2000, 300, 700, 900);
        plane.fill(2000, 1400, 1200, 800);
        std::vector<int32_t> out = plane.values();
        for (int32_t& v : out)
            if (v != 0 && random.next() % 8 < holesPerEight) v = 0;
        return out;
    }();
    return values;
}

uint64_t checksum(const int32_t* plane) {
    uint64_t sum = 0;
    for (size_t i = 0; i < a4Pixels; ++i)
        sum = sum * 31 + static_cast<uint32_t>(plane[i]);
    return sum;
}

void labelPlane(benchmark::State& state, const std::vector<int32_t>& binary) {
    PageAnalyzer analyzer;
    analyzer.width = a4Width;
    analyzer.height = a4Height;
    analyzer.labelMap = new int32_t[a4Pixels];
    std::copy(binary.begin(), binary.end(), analyzer.labelMap);
    if (analyzer.labelComponents() != Status::Ok) {
        state.SkipWithError("labelComponents failed");
        return;
    }
    const int32_t expectedCount = analyzer.componentCount;
    const uint64_t expectedSum = checksum(analyzer.labelMap);

    for (auto _ : state) {
        state.PauseTiming();
        std::copy(binary.begin(), binary.end(), analyzer.labelMap);
        state.ResumeTiming();
        const Status status = analyzer.labelComponents();
        if (status != Status::Ok || analyzer.componentCount != expectedCount) {
            state.SkipWithError(("labelComponents gave status " + std::to_string(static_cast<int>(status)) +
                                 ", " + std::to_string(analyzer.componentCount) + " components")
                                    .c_str());
            return;
        }
        benchmark::DoNotOptimize(analyzer.componentBoxes);
    }
    if (checksum(analyzer.labelMap) != expectedSum) state.SkipWithError("labels differ from the first run");
    state.counters["components"] = expectedCount;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a4Pixels));
}

void BM_PlainInt32Pass(benchmark::State& state) {
    std::vector<int32_t> plane = textPlane();
    for (auto _ : state) {
        int32_t* p = plane.data();
        for (size_t i = 0; i < a4Pixels; ++i)
            p[i] = p[i] * 3 + 1;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(plane.data());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a4Pixels));
}
BENCHMARK(BM_PlainInt32Pass)->Unit(benchmark::kMillisecond);

// The floor for any labeller that decides pixel by pixel: one read pass that
// branches on every pixel being dark, as both labelling passes must.
void darkPixelScan(benchmark::State& state, const std::vector<int32_t>& binary) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < a4Pixels; ++i)
            if (binary[i] == 1) sum += static_cast<int64_t>(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a4Pixels));
}

void BM_DarkPixelScanText(benchmark::State& state) { darkPixelScan(state, textPlane()); }
BENCHMARK(BM_DarkPixelScanText)->Unit(benchmark::kMillisecond);

void BM_DarkPixelScanPhoto(benchmark::State& state) { darkPixelScan(state, photoPlane()); }
BENCHMARK(BM_DarkPixelScanPhoto)->Unit(benchmark::kMillisecond);

void BM_RestoreBinaryPlane(benchmark::State& state) {
    const std::vector<int32_t>& binary = textPlane();
    std::vector<int32_t> plane(a4Pixels);
    for (auto _ : state) {
        std::copy(binary.begin(), binary.end(), plane.begin());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a4Pixels));
}
BENCHMARK(BM_RestoreBinaryPlane)->Unit(benchmark::kMillisecond);

void BM_LabelTextPlane(benchmark::State& state) { labelPlane(state, textPlane()); }
BENCHMARK(BM_LabelTextPlane)->Unit(benchmark::kMillisecond);

void BM_LabelPhotoPlane(benchmark::State& state) { labelPlane(state, photoPlane()); }
BENCHMARK(BM_LabelPhotoPlane)->Unit(benchmark::kMillisecond);

}  // namespace
