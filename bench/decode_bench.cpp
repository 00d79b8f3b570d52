// decode_bench.cpp: decoding an A4 scan at 300 dpi, the tool's way and the
// codecs' own fastest ways side by side, so that "as fast as the format
// allows" is a measurement rather than a claim.
//
//   BM_DecodePng/tool        openImage + readPage: what the tool does per page
//   BM_DecodePng/libpngRows  libpng's row reader straight into a buffer
//   BM_DecodePng/spng        libspng (where installed)
//   BM_DecodeJpeg/tool       the same for a JPEG
//   BM_DecodeJpeg/turbojpeg  libjpeg-turbo's TurboJPEG interface (where installed)
//
// The tool keeps freed pages in the heap (see keepPlanesInTheHeap in
// cli/main.cpp), so its next page's buffer needs no fresh mapping from the
// kernel; these benchmarks run under the same allocator settings, and the
// references keep their buffer from round to round, so that all of them
// measure decoding rather than page faults.
//
// The scan is the mixed benchmark page with a level or two of sensor noise
// on every pixel, which is what makes real scans compress poorly and decode
// slowly; clean white paper would flatter every decoder alike.
#include <benchmark/benchmark.h>
#include <png.h>
#if PAGEANALYZER_BENCH_SPNG
#include <spng.h>
#endif
#if PAGEANALYZER_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "a4_pages.h"
#include "leptonica_image.h"

namespace {

namespace fs = std::filesystem;

struct ScanFiles {
    std::string png, jpeg;
};

// Named after this process, so that runs at the same time each decode the
// file they wrote.
std::string scanPath(const char* extension) {
    return (fs::temp_directory_path() / ("pageanalyzer-bench-scan-" + std::to_string(getpid()) + extension))
        .string();
}

// The noisy scan written once as PNG (zlib's default level, as scanners
// write) and as JPEG at quality 90.
const ScanFiles& scanFiles() {
    static const ScanFiles files = [] {
        testsupport::TestPage page = benchpages::mixedPage();
        benchpages::Random random(0x5ca9);
        pageanalyzer::PixPtr pix = pageanalyzer::pixOfRaster(page.raster());
        l_uint32* data = pixGetData(pix.get());
        const size_t words = static_cast<size_t>(pixGetWpl(pix.get())) * pixGetHeight(pix.get());
        for (size_t i = 0; i < words; ++i) {
            const uint64_t noise = random.next();
            l_uint32 word = 0;
            for (int k = 0; k < 3; ++k) {
                const int shift = 24 - 8 * k;
                const int level = static_cast<int>((data[i] >> shift) & 0xff) +
                                  static_cast<int>((noise >> (8 * k)) % 5) - 2;
                word |= static_cast<l_uint32>(benchpages::clampLevel(level)) << shift;
            }
            data[i] = word;
        }
        pixSetResolution(pix.get(), 300, 300);
        const fs::path dir = fs::temp_directory_path();
        ScanFiles f{(dir / "pageanalyzer-bench-scan.png").string(),
                    (dir / "pageanalyzer-bench-scan.jpg").string()};
        pixWrite(f.png.c_str(), pix.get(), IFF_PNG);
        pixWriteJpeg(f.jpeg.c_str(), pix.get(), 90, 0);
        std::atexit([] {
            std::error_code ignored;
            fs::remove(scanPath(".png"), ignored);
            fs::remove(scanPath(".jpg"), ignored);
        });
        return f;
    }();
    return files;
}

// The tool's allocator settings, for every benchmark of this binary.
class ToolAllocator {
public:
    ToolAllocator() {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
};

void decodeWithTool(benchmark::State& state, const std::string& path) {
    const ToolAllocator allocator;
    std::string error;
    for (auto _ : state) {
        std::unique_ptr<pageanalyzer::ImageFile> file = pageanalyzer::openImage(path, error);
        pageanalyzer::DecodedPage page;
        if (!file || !file->readPage(0, page, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(page.image.pixels);
    }
}

void BM_DecodePng_tool(benchmark::State& state) { decodeWithTool(state, scanFiles().png); }
BENCHMARK(BM_DecodePng_tool)->Name("BM_DecodePng/tool")->Unit(benchmark::kMillisecond);

void BM_DecodePng_libpngRows(benchmark::State& state) {
    const std::string& path = scanFiles().png;
    const ToolAllocator allocator;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        FILE* fp = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (fp == nullptr || png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            return;
        }
        png_init_io(png, fp);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        pixels.resize(static_cast<size_t>(width) * height * 4);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels.data() + static_cast<size_t>(y) * width * 4;
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodePng_libpngRows)->Name("BM_DecodePng/libpngRows")->Unit(benchmark::kMillisecond);

#if PAGEANALYZER_BENCH_SPNG
void BM_DecodePng_spng(benchmark::State& state) {
    const std::string& path = scanFiles().png;
    const ToolAllocator allocator;
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        FILE* fp = std::fopen(path.c_str(), "rb");
        spng_ctx* ctx = spng_ctx_new(0);
        size_t size = 0;
        if (fp == nullptr || ctx == nullptr || spng_set_png_file(ctx, fp) != 0 ||
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) {
            state.SkipWithError("spng failed");
            return;
        }
        pixels.resize(size);
        const int failed = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0);
        spng_ctx_free(ctx);
        std::fclose(fp);
        if (failed != 0) {
            state.SkipWithError("spng failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodePng_spng)->Name("BM_DecodePng/spng")->Unit(benchmark::kMillisecond);
#endif

void BM_DecodeJpeg_tool(benchmark::State& state) { decodeWithTool(state, scanFiles().jpeg); }
BENCHMARK(BM_DecodeJpeg_tool)->Name("BM_DecodeJpeg/tool")->Unit(benchmark::kMillisecond);

#if PAGEANALYZER_BENCH_TURBOJPEG
void BM_DecodeJpeg_turbojpeg(benchmark::State& state) {
    std::ifstream in(scanFiles().jpeg, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        // The file is read on every round, as the tool reads it.
        std::ifstream file(scanFiles().jpeg, std::ios::binary);
        const std::vector<unsigned char> data((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (handle == nullptr || tjDecompressHeader3(handle, data.data(), data.size(), &width, &height,
                                                     &subsampling, &colourspace) != 0) {
            state.SkipWithError("turbojpeg failed");
            return;
        }
        pixels.resize(static_cast<size_t>(width) * height * 4);
        const int failed =
            tjDecompress2(handle, data.data(), data.size(), pixels.data(), width, 0, height, TJPF_XBGR, 0);
        tjDestroy(handle);
        if (failed != 0) {
            state.SkipWithError("turbojpeg failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodeJpeg_turbojpeg)->Name("BM_DecodeJpeg/turbojpeg")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
