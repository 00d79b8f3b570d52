// image_io.cpp: reading and writing image files through Leptonica.
//   probeImage    the format from the file's first bytes, and its pages
//   readPage      one page, its size checked from the header before decoding
//                 (PNG and JPEG through quiet_decoders, the rest Leptonica)
//   rasterOf      a 32 bpp pix as the analyzer's raster, without a copy
//   writeImage    PNG, JPEG or TIFF, refusing to replace a file unasked
//
// Sizes are judged from the header alone: a forged 70000 x 70000 PNG header
// would otherwise have the decoder ask for gigabytes before anyone notices.
#include "image_io.h"

#if PAGEANALYZER_QUIET_CODECS
#include "quiet_decoders.h"
#endif

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace pagetool {

namespace {

// The analyzer forms byte offsets in 32 bits (the check attachRaster makes,
// repeated here so that we refuse before decoding).
constexpr uint64_t maxRasterBytes = std::numeric_limits<int32_t>::max();
constexpr uint64_t bytesPerRasterPixel = 4;
// What one pixel costs while a page is analysed: the 32 bpp raster, the gray
// plane (1), label and edge planes (4 + 4), the chroma plane (8), and up to
// 4 more for the decoder's own copy before conversion.
constexpr uint64_t bytesPerAnalysedPixel = 4 + 1 + 4 + 4 + 8 + 4;
// Leptonica recognises a format from at most this many leading bytes.
constexpr size_t signatureBytes = 12;
// White, as Leptonica's 0xRRGGBB00 words have it, for blending alpha.
constexpr l_uint32 whiteBackground = 0xffffff00;
constexpr l_int32 jpegQuality = 92;
// Scans compress poorly whatever the effort: level 3 writes a photo crop in a
// third of the time of zlib's default 6, for files about a tenth larger.
constexpr l_int32 pngCompression = 3;

bool isTiff(int32_t format) {
    switch (format) {
    case IFF_TIFF:
    case IFF_TIFF_PACKBITS:
    case IFF_TIFF_RLE:
    case IFF_TIFF_G3:
    case IFF_TIFF_G4:
    case IFF_TIFF_LZW:
    case IFF_TIFF_ZIP:
    case IFF_TIFF_JPEG:
        return true;
    default:
        return false;
    }
}

// The formats the tool decodes; Leptonica also recognises PostScript, PDF
// and its own serialisations, which are no scans.
bool isSupported(int32_t format) {
    switch (format) {
    case IFF_BMP:
    case IFF_JFIF_JPEG:
    case IFF_PNG:
    case IFF_PNM:
    case IFF_GIF:
    case IFF_WEBP:
    case IFF_JP2:
        return true;
    default:
        return isTiff(format);
    }
}

std::string formatName(int32_t format) {
    switch (format) {
    case IFF_PS:
        return "PostScript";
    case IFF_LPDF:
        return "PDF";
    case IFF_SPIX:
        return "serialized pix";
    default:
        return "unrecognised";
    }
}

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Refuses a page that the analyzer cannot address or this machine cannot
// hold, from its header's dimensions.
bool checkSize(int64_t width, int64_t height, std::string& error) {
    if (width < 1 || height < 1) {
        error = "image has no pixels (" + sizeText(width, height) + ")";
        return false;
    }
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    if (w * bytesPerRasterPixel * h > maxRasterBytes) {
        error = "image too large (" + sizeText(w, h) + " pixels exceed the 2 GiB raster limit)";
        return false;
    }
    if (w * h * bytesPerAnalysedPixel > physicalMemory()) {
        error = "not enough memory to analyse " + sizeText(w, h) + " pixels";
        return false;
    }
    return true;
}

// The decoded page as 32 bpp RGB over white; null when Leptonica fails.
PIX* toRgb(PIX* decoded) {
    PIX* pix = nullptr;
    if (pixGetDepth(decoded) == 32 && pixGetColormap(decoded) == nullptr) {
        pix = pixGetSpp(decoded) == 4 ? pixAlphaBlendUniform(decoded, whiteBackground) : pixClone(decoded);
    } else {
        pix = pixConvertTo32(decoded);
    }
    if (pix != nullptr) pixSetSpp(pix, 3);
    return pix;
}

}  // namespace

void silenceImageLibraries() { setMsgSeverity(L_SEVERITY_NONE); }

bool probeImage(const std::string& path, ImageFile& file, std::string& error) {
    file = ImageFile{};
    file.path = path;
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        error = "cannot open file (" + code.message() + ")";
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error = "is a directory";
        return false;
    }
    // A pipe or device could block the read for ever, or never end.
    if (!std::filesystem::is_regular_file(status)) {
        error = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open file (") + std::strerror(errno) + ")";
        return false;
    }
    std::vector<l_uint8> head(signatureBytes, 0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const std::streamsize got = in.gcount();
    if (got == 0) {
        error = "empty file";
        return false;
    }
    l_int32 format = IFF_UNKNOWN;
    findFileFormatBuffer(head.data(), &format);
    if (!isSupported(format)) {
        error = got < static_cast<std::streamsize>(signatureBytes) && format == IFF_UNKNOWN
                    ? "not an image (file too short)"
                    : "unsupported image format (" + formatName(format) + ")";
        return false;
    }
    file.format = format;
    file.pageCount = 1;
    if (isTiff(format)) {
        FILE* fp = std::fopen(path.c_str(), "rb");
        l_int32 count = 0;
        const bool counted = fp != nullptr && tiffGetCount(fp, &count) == 0 && count > 0;
        if (fp != nullptr) std::fclose(fp);
        if (!counted) {
            error = "cannot read image (damaged TIFF directory)";
            return false;
        }
        file.pageCount = count;
    }
    return true;
}

DecodedPage readPage(const ImageFile& file, int32_t index, std::string& error) {
    DecodedPage page;
    l_int32 width = 0, height = 0, bps = 0, spp = 0, colormap = 0, format = 0, res = 0;
    const char* path = file.path.c_str();
    const bool tiff = isTiff(file.format);
    const l_ok header =
        tiff ? readHeaderTiff(path, index, &width, &height, &bps, &spp, &res, &colormap, &format)
             : pixReadHeader(path, &format, &width, &height, &bps, &spp, &colormap);
    if (header != 0) {
        error = "cannot read image header (truncated or damaged file)";
        return page;
    }
    if (!checkSize(width, height, error)) return page;

    PixPtr decoded;
    int32_t dpi = 0;
    error.clear();
#if PAGEANALYZER_QUIET_CODECS
    if (file.format == IFF_PNG) {
        decoded.reset(decodePng(file.path, dpi, error));
    } else if (file.format == IFF_JFIF_JPEG) {
        decoded.reset(decodeJpeg(file.path, dpi, error));
    }
#endif
    if (!decoded && !error.empty()) return page;
    if (!decoded) {
        decoded.reset(tiff ? pixReadTiff(path, index) : pixRead(path));
        if (decoded) dpi = pixGetXRes(decoded.get());
    }
    if (!decoded) {
        error = "cannot read image (truncated or damaged file)";
        return page;
    }
    // The header was read in a separate pass; a file that changed in between
    // must not slip a larger raster past the check.
    if (pixGetWidth(decoded.get()) != width || pixGetHeight(decoded.get()) != height) {
        error = "cannot read image (header and data disagree)";
        return page;
    }
    page.pix.reset(toRgb(decoded.get()));
    if (!page.pix) {
        error = "cannot convert image to RGB (out of memory or unsupported depth)";
        return page;
    }
    page.dpi = dpi;
    return page;
}

pageanalyzer::Raster rasterOf(PIX* pix) {
    pageanalyzer::Raster raster;
    raster.pixels = reinterpret_cast<const uint8_t*>(pixGetData(pix));
    raster.width = pixGetWidth(pix);
    raster.height = pixGetHeight(pix);
    raster.bytesPerLine = static_cast<uint32_t>(pixGetWpl(pix)) * 4u;
    raster.order = std::endian::native == std::endian::little ? pageanalyzer::ChannelOrder::ABGR
                                                              : pageanalyzer::ChannelOrder::RGBA;
    return raster;
}

bool parseOutputFormat(const std::string& name, OutputFormat& format) {
    if (name == "png") {
        format = OutputFormat::Png;
    } else if (name == "jpg" || name == "jpeg") {
        format = OutputFormat::Jpeg;
    } else if (name == "tif" || name == "tiff") {
        format = OutputFormat::Tiff;
    } else {
        return false;
    }
    return true;
}

const char* extensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Jpeg:
        return "jpg";
    case OutputFormat::Tiff:
        return "tif";
    default:
        return "png";
    }
}

bool writeImage(PIX* pix, const std::string& path, OutputFormat format, bool overwrite, std::string& error) {
    // "x" creates the file or fails if it exists, in one step, so that two
    // workers never both take the same name.
    FILE* fp = std::fopen(path.c_str(), overwrite ? "wb+" : "wb+x");
    if (fp == nullptr) {
        error = errno == EEXIST ? path + " exists (use --overwrite to replace it)"
                                : "cannot write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    l_ok failed = 1;
    switch (format) {
    case OutputFormat::Png:
        pixSetZlibCompression(pix, pngCompression);
        failed = pixWriteStreamPng(fp, pix, 0.0f);
        break;
    case OutputFormat::Jpeg:
        failed = pixWriteStreamJpeg(fp, pix, jpegQuality, 0);
        break;
    case OutputFormat::Tiff:
        failed = pixWriteStreamTiff(fp, pix, IFF_TIFF_LZW);
        break;
    }
    const bool closed = std::fclose(fp) == 0;
    if (failed != 0 || !closed) {
        std::remove(path.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace pagetool
