// tiff_pages_bench.cpp: reading every page of a multi-page TIFF, the
// tool's way (openImage, then each page's header and pixels), for files of
// a hundred to four thousand small pages. Each page is found from the
// offset kept when the file was opened, so the time per page stays the
// same however long the file; were a page found by walking the directories
// from the first, it would grow with the file.
//
//   BM_TiffPages/N   pages per second through a file of N pages
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ImageFile.h"

namespace {

namespace fs = std::filesystem;

constexpr int pageSide = 8;

// A file of `pages` small gray pages, written once per size.
std::string tiffOfPages(int pages) {
    const std::string path =
        (fs::temp_directory_path() /
         ("pageanalyzer-bench-pages-" + std::to_string(getpid()) + "-" + std::to_string(pages) + ".tif"))
            .string();
    if (fs::exists(path)) return path;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    std::vector<uint8_t> row(pageSide, 255);
    for (int page = 0; page < pages && tiff != nullptr; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, pageSide);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, pageSide);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, pageSide);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        for (int y = 0; y < pageSide; ++y)
            TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
        TIFFWriteDirectory(tiff);
    }
    if (tiff != nullptr) TIFFClose(tiff);
    return path;
}

void BM_TiffPages(benchmark::State& state) {
    pageanalyzer::silenceImageLibraries();
    const int pages = static_cast<int>(state.range(0));
    const std::string path = tiffOfPages(pages);
    for (auto _ : state) {
        std::string error;
        const std::unique_ptr<pageanalyzer::ImageFile> file = pageanalyzer::openImage(path, error);
        if (!file || file->pageCount() != pages) {
            state.SkipWithError("cannot open the file of pages");
            break;
        }
        for (int32_t i = 0; i < file->pageCount(); ++i) {
            pageanalyzer::PageHeader header;
            pageanalyzer::DecodedPage page;
            if (!file->readHeader(i, header, error) || !file->readPage(i, page, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            benchmark::DoNotOptimize(page.image.pixels);
        }
    }
    state.SetItemsProcessed(state.iterations() * pages);
    std::error_code ignored;
    fs::remove(path, ignored);
}
BENCHMARK(BM_TiffPages)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
