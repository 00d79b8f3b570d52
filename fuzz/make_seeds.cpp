// make_seeds.cpp: the fuzz targets' seed corpora, drawn from the samples.
//
//   make_seeds SAMPLES_DIR CORPUS_DIR
//
// writes CORPUS_DIR/analyzer/ (raster inputs in raster_input.h's layout),
// CORPUS_DIR/page/ (the same behind page_input.h's header: the dpi, the
// working dpi and --raw), CORPUS_DIR/file/ (small image files in every
// format the tool reads) and CORPUS_DIR/cli/ (command lines in
// cli_fuzz.cpp's layout).
// Each sample gives the whole page shrunk to fit the fuzzer's 320 pixels and
// a crop at full resolution, so that the fuzzer starts from real text,
// photos and charts rather than from noise; the settings are the tool's for
// the shrunk page's resolution. The corpora are committed; rerun this only
// when the samples or the input layout change.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Host.h"
#include "page_input.h"
#include "raster_input.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t sampleDpi = 150;
// Small enough that the eight raster seeds stay under half a megabyte.
constexpr int32_t pageSide = 160;
constexpr int32_t cropSide = 128;

// Writes one raster seed and says what the analyzer makes of it, so that a
// seed that no longer reaches the page type it was made for shows.
void writeSeed(const fs::path& path, const fuzzing::RasterInput& input) {
    const std::vector<uint8_t> bytes = fuzzing::encodeRasterInput(input);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const fuzzing::RasterInput decoded = fuzzing::decodeRasterInput(bytes.data(), bytes.size());
    pageanalyzer::PageAnalyzer analyzer;
    pageanalyzer::HostContext context;
    std::string error;
    pageanalyzer::applySettings(analyzer, context, decoded.settings);
    const pageanalyzer::Raster raster{decoded.pixels.data(), decoded.width, decoded.height,
                                      decoded.bytesPerLine(), decoded.order};
    pageanalyzer::AnalysisResult result{};
    if (!pageanalyzer::attachRaster(analyzer, context, raster, error)) {
        std::printf("%s: %s\n", path.filename().c_str(), error.c_str());
        return;
    }
    const pageanalyzer::Status status = analyzer.analyze(&result);
    static const char* const types[] = {"mixed", "photo", "graphic", "text", "text only"};
    std::printf("%s: %d x %d, %s, %d photos\n", path.filename().c_str(), decoded.width, decoded.height,
                status == pageanalyzer::Status::Ok ? types[static_cast<int>(result.pageType)] : "no verdict",
                result.region);
}

// The raster seed again as a page seed, at the dpi its settings were made
// for, with the tool's defaults; with `variants` also raw, and at a
// working dpi of a third.
void writePageSeeds(const fs::path& dir, const std::string& name, const fuzzing::RasterInput& raster,
                    int32_t dpi, bool variants) {
    const struct {
        const char* suffix;
        int32_t workingDpi;
        bool raw;
    } kinds[] = {{"", pageanalyzer::defaultWorkingDpi, false}, {"-raw", 0, true}, {"-third", dpi / 3, false}};
    for (const auto& v : kinds) {
        if (!variants && v.suffix[0] != 0) continue;
        fuzzing::PageInput input;
        input.dpi = dpi;
        input.options.workingDpi = v.workingDpi;
        input.options.raw = v.raw;
        input.raster = raster;
        const std::vector<uint8_t> bytes = fuzzing::encodePageInput(input);
        std::ofstream out(dir / (name + v.suffix), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Command lines in cli_fuzz.cpp's layout: command, flags, counts, then the
// texts, each ended by a NUL.
void writeCommandSeeds(const fs::path& dir) {
    const struct {
        const char* name;
        uint8_t command;
        uint16_t flags;
        uint8_t counts;
        std::vector<std::string> texts;
    } seeds[] = {
        // analyze --json --dpi 300, two files, one of them in a folder above
        {"analyze-json", 0, 1 | 1 << 5, 1 << 2, {"300", "", "", "scan.png", "", "../b/scan.png"}},
        // extract --pages --format tif with a setting and a settings file
        {"extract-tif",
         1,
         2 | 1 << 9 | 1 << 11,
         1,
         {"tif",
          "\x0f"
          "4",
          "{\"noiseSize\": 3}", "crops", ".hidden.jpg", "\x01"}},
        // overlay of a TIFF's second page
        {"overlay-page", 2, 1 << 10, 0, {"2", "", "check.png", "pages.tif", "\x02"}},
        // settings --dpi 600 with a setting and a settings file
        {"settings",
         3,
         1 << 5 | 1 << 11,
         1,
         {"600",
          "\x10"
          "80",
          "{\"threshold\": 200}"}},
        // review on two workers, one file named to retitle the terminal
        {"review", 4, 1 << 7, 1 << 2, {"2", "", "review", "a\x1b]0;x\x07.png", "", "b.jpg", "\x01"}},
    };
    for (const auto& seed : seeds) {
        std::string bytes;
        bytes += static_cast<char>(seed.command);
        bytes += static_cast<char>(seed.flags & 0xff);
        bytes += static_cast<char>(seed.flags >> 8);
        bytes += static_cast<char>(seed.counts);
        for (const std::string& text : seed.texts) {
            bytes += text;
            bytes += '\0';
        }
        std::ofstream out(dir / seed.name, std::ios::binary);
        out << bytes;
    }
}

// A 32 bpp pix as an analyzer input with the given channel order and row
// padding.
fuzzing::RasterInput rasterInput(PIX* pix, int32_t dpi, pageanalyzer::ChannelOrder order, uint32_t padding,
                                 uint8_t flags) {
    fuzzing::RasterInput r;
    r.width = pixGetWidth(pix);
    r.height = pixGetHeight(pix);
    r.order = order;
    r.padding = padding;
    r.flags = flags;
    r.settings = pageanalyzer::settingsForDpi(dpi);
    const int bpp = pageanalyzer::bytesPerPixel(order);
    const uint32_t bpl = r.bytesPerLine();
    r.pixels.assign(static_cast<size_t>(bpl) * r.height, 0);
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            l_int32 red, green, blue;
            pixGetRGBPixel(pix, x, y, &red, &green, &blue);
            uint8_t* p = r.pixels.data() + static_cast<size_t>(y) * bpl + static_cast<size_t>(x) * bpp;
            const uint8_t rgb[3] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                    static_cast<uint8_t>(blue)};
            using pageanalyzer::ChannelOrder;
            switch (order) {
            case ChannelOrder::RGB:
            case ChannelOrder::RGBA:
                p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
                break;
            case ChannelOrder::BGR:
            case ChannelOrder::BGRA:
                p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
                break;
            case ChannelOrder::ARGB:
                p[1] = rgb[0], p[2] = rgb[1], p[3] = rgb[2];
                break;
            case ChannelOrder::ABGR:
                p[1] = rgb[2], p[2] = rgb[1], p[3] = rgb[0];
                break;
            }
        }
    }
    return r;
}

PIX* shrinkToFit(PIX* pix, int32_t side, int32_t& dpi) {
    const double scale =
        std::min(1.0, static_cast<double>(side) / std::max(pixGetWidth(pix), pixGetHeight(pix)));
    dpi = std::max(1, static_cast<int32_t>(sampleDpi * scale + 0.5));
    return pixScale(pix, static_cast<l_float32>(scale), static_cast<l_float32>(scale));
}

PIX* cropAt(PIX* pix, int32_t x, int32_t y, int32_t w, int32_t h) {
    BOX* box = boxCreate(x, y, w, h);
    PIX* crop = pixClipRectangle(pix, box, nullptr);
    boxDestroy(&box);
    return crop;
}

// One small file per format and depth the tool reads.
void writeFiles(PIX* rgb, PIX* gray, const fs::path& dir, const std::string& stem) {
    auto path = [&](const std::string& suffix) { return (dir / (stem + suffix)).string(); };
    PIX* binary = pixConvertTo1(gray, 128);
    PIX* colormapped = pixConvertRGBToColormap(rgb, 1);
    PIX* gray16 = pixConvert8To16(gray, 8);
    PIX* alpha = pixCopy(nullptr, rgb);
    pixSetSpp(alpha, 4);
    pixSetAlphaOverWhite(alpha);
    pixSetResolution(rgb, sampleDpi, sampleDpi);
    pixWrite(path(".png").c_str(), rgb, IFF_PNG);
    pixWrite(path("-gray.png").c_str(), gray, IFF_PNG);
    pixWrite(path("-16.png").c_str(), gray16, IFF_PNG);
    pixWrite(path("-palette.png").c_str(), colormapped, IFF_PNG);
    pixWrite(path("-alpha.png").c_str(), alpha, IFF_PNG);
    pixWrite(path("-1bit.png").c_str(), binary, IFF_PNG);
    pixWriteJpeg(path(".jpg").c_str(), rgb, 75, 0);
    pixWriteJpeg(path("-progressive.jpg").c_str(), rgb, 75, 1);
    pixWrite(path("-g4.tif").c_str(), binary, IFF_TIFF_G4);
    pixWrite(path("-lzw.tif").c_str(), rgb, IFF_TIFF_LZW);
    pixWrite(path(".pnm").c_str(), rgb, IFF_PNM);
    pixWrite(path(".bmp").c_str(), colormapped, IFF_BMP);
    // A page of one colour makes no GIF colour map: that seed is left out.
    if (pixWrite(path(".gif").c_str(), colormapped, IFF_GIF) != 0) fs::remove(path(".gif"));
    pixWrite(path(".webp").c_str(), rgb, IFF_WEBP);
    pixWrite(path(".jp2").c_str(), rgb, IFF_JP2);
    pixWrite(path(".pdf").c_str(), rgb, IFF_LPDF);
    // Two pages in one TIFF.
    pixWriteTiff(path("-pages.tif").c_str(), binary, IFF_TIFF_G4, "w");
    pixWriteTiff(path("-pages.tif").c_str(), gray, IFF_TIFF_ZIP, "a");
    pixDestroy(&binary);
    pixDestroy(&colormapped);
    pixDestroy(&gray16);
    pixDestroy(&alpha);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SAMPLES_DIR CORPUS_DIR\n");
        return 2;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    const fs::path samples = argv[1], corpus = argv[2];
    const fs::path rasterDir = corpus / "analyzer", fileDir = corpus / "file", pageDir = corpus / "page";
    fs::create_directories(rasterDir);
    fs::create_directories(fileDir);
    fs::create_directories(pageDir);
    fs::create_directories(corpus / "cli");
    writeCommandSeeds(corpus / "cli");
    using pageanalyzer::ChannelOrder;
    const ChannelOrder orders[] = {ChannelOrder::RGB, ChannelOrder::BGRA, ChannelOrder::ABGR,
                                   ChannelOrder::BGR};
    // Where each sample's second seed looks: the page at `scale`, a window
    // from (x, y) of the scaled page, chosen to hold photos, the chart and
    // full-size lines of text.
    struct Seed {
        const char* name;
        double scale;
        int32_t x, y;
    };
    const Seed seeds[] = {{"photos.jpg", 0.25, 10, 20},
                          {"mixed.png", 0.3, 120, 240},
                          {"text.tif", 1.0, 400, 300},
                          {"blank.jpg", 1.0, 500, 800}};
    int n = 0;
    for (const Seed& seed : seeds) {
        const char* name = seed.name;
        PIX* read = pixRead((samples / name).string().c_str());
        if (read == nullptr) {
            std::fprintf(stderr, "make_seeds: %s: cannot read\n", name);
            return 1;
        }
        PIX* page = pixConvertTo32(read);
        pixDestroy(&read);
        const std::string stem = fs::path(name).stem().string();
        int32_t dpi = 0;
        PIX* whole = shrinkToFit(page, pageSide, dpi);
        const ChannelOrder order = orders[n % 4];
        const fuzzing::RasterInput wholeInput = rasterInput(whole, dpi, order, 0, 0);
        writeSeed(rasterDir / (stem + "-page"), wholeInput);
        writePageSeeds(pageDir, stem + "-page", wholeInput, dpi, stem == "photos");
        // The window, with padded rows, analysed twice.
        const auto scale = static_cast<l_float32>(seed.scale);
        PIX* scaled = pixScale(page, scale, scale);
        PIX* crop = cropAt(scaled, seed.x, seed.y, cropSide, cropSide);
        pixDestroy(&scaled);
        const auto cropDpi = static_cast<int32_t>(sampleDpi * seed.scale + 0.5);
        writeSeed(rasterDir / (stem + "-crop"),
                  rasterInput(crop, cropDpi, orders[(n + 1) % 4], 5, fuzzing::flagAnalyseTwice));
        // The photos page at a true 50 dpi, the lowest resolution the tool
        // takes from a file: large enough for its photos to be found, so
        // that extraction is fuzzed too.
        if (stem == "photos") {
            PIX* third = pixScale(page, 1.0f / 3, 1.0f / 3);
            pixSetResolution(third, sampleDpi / 3, sampleDpi / 3);
            pixWriteJpeg((fileDir / "photos-50dpi.jpg").c_str(), third, 60, 0);
            pixDestroy(&third);
        }
        int32_t smallDpi = 0;
        PIX* small = shrinkToFit(page, 96, smallDpi);
        PIX* gray = pixConvertRGBToLuminance(small);
        writeFiles(small, gray, fileDir, stem);
        pixDestroy(&gray);
        pixDestroy(&small);
        pixDestroy(&crop);
        pixDestroy(&whole);
        pixDestroy(&page);
        ++n;
    }
    return 0;
}
