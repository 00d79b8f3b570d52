// image_files.cpp: reading and writing image files through Leptonica.
//   openImage     the format from the file's first bytes, and its pages
//   readPage      one page, its size checked from the header before decoding
//                 (PNG and JPEG through quiet_decoders, the rest Leptonica)
//   imageOfPix    a pix as our Image (a 32 bpp one without a copy)
//   writeImage    PNG, JPEG, TIFF, WebP or BMP, refusing to replace a file unasked
//
// Sizes are judged from the header alone: a forged 70000 x 70000 PNG header
// would otherwise have the decoder ask for gigabytes before anyone notices.
#include "ImageFile.h"
#include "OutputFile.h"
#include "leptonica_image.h"
#include "pdf_file.h"
#include "webp_size.h"

#if PAGEANALYZER_QUIET_CODECS
#include "quiet_decoders.h"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace pageanalyzer {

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
// Lossy WebP at the JPEG's quality.
constexpr l_int32 webpQuality = 92;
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

// The formats Leptonica decodes for the tool (PDF goes to poppler);
// Leptonica also recognises PostScript and its own serialisations, which
// are no scans.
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

}  // namespace

bool checkPageSize(int64_t width, int64_t height, std::string& error) {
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

namespace {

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

// The raster formats Leptonica decodes: the page count from the file (a
// TIFF's directories), each page decoded on its own.
class LeptonicaFile final : public ImageFile {
public:
    LeptonicaFile(std::string path, int32_t format, int32_t pageCount)
        : ImageFile(std::move(path), pageCount), format_(format) {}

    bool readHeader(int32_t index, PageHeader& header, std::string& error) const override {
#if PAGEANALYZER_QUIET_CODECS
        if (format_ == IFF_JFIF_JPEG) return readJpegHeader(path(), header.width, header.height, error);
#endif
        l_int32 width = 0, height = 0, bps = 0, spp = 0, colormap = 0, format = 0, res = 0;
        const char* file = path().c_str();
        const l_ok failed =
            isTiff(format_)
                ? readHeaderTiff(file, index, &width, &height, &bps, &spp, &res, &colormap, &format)
                : pixReadHeader(file, &format, &width, &height, &bps, &spp, &colormap);
        if (failed != 0) {
            error = "cannot read image header (truncated or damaged file)";
            return false;
        }
        header.width = width;
        header.height = height;
        return format_ != IFF_WEBP || webpHoldsItsSize(path(), width, height, error);
    }

    bool readPage(int32_t index, DecodedPage& page, std::string& error) const override {
        page = DecodedPage{};
        PageHeader header;
        if (!readHeader(index, header, error) || !checkPageSize(header.width, header.height, error))
            return false;
        const char* file = path().c_str();
        PixPtr decoded;
        int32_t dpi = 0;
        error.clear();
#if PAGEANALYZER_QUIET_CODECS
        if (format_ == IFF_PNG) {
            decoded.reset(decodePng(path(), dpi, page.warnings, error));
        } else if (format_ == IFF_JFIF_JPEG) {
            decoded.reset(decodeJpeg(path(), dpi, error));
        }
#endif
        if (!decoded && !error.empty()) return false;
        if (!decoded) {
            decoded.reset(isTiff(format_) ? pixReadTiff(file, index) : pixRead(file));
            if (decoded) dpi = pixGetXRes(decoded.get());
        }
        if (!decoded) {
            error = "cannot read image (truncated or damaged file)";
            return false;
        }
        // The header was read in a separate pass; a file that changed in
        // between must not slip a larger raster past the check.
        if (pixGetWidth(decoded.get()) != header.width || pixGetHeight(decoded.get()) != header.height) {
            error = "cannot read image (header and data disagree)";
            return false;
        }
        page.image = imageOfPix(PixPtr(toRgb(decoded.get())));
        if (!page.image) {
            error = "cannot convert image to RGB (out of memory or unsupported depth)";
            return false;
        }
        page.dpi = dpi;
        return true;
    }

private:
    int32_t format_;
};

}  // namespace

void silenceImageLibraries() {
    setMsgSeverity(L_SEVERITY_NONE);
    silencePdfLibrary();
}

std::unique_ptr<ImageFile> openImage(const std::string& path, std::string& error,
                                     const OpenOptions& options) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        error = "cannot open file (" + code.message() + ")";
        return nullptr;
    }
    if (std::filesystem::is_directory(status)) {
        error = "is a directory";
        return nullptr;
    }
    // A pipe or device could block the read for ever, or never end.
    if (!std::filesystem::is_regular_file(status)) {
        error = "not a regular file";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open file (") + std::strerror(errno) + ")";
        return nullptr;
    }
    std::vector<l_uint8> head(signatureBytes, 0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const std::streamsize got = in.gcount();
    if (got == 0) {
        error = "empty file";
        return nullptr;
    }
    l_int32 format = IFF_UNKNOWN;
    findFileFormatBuffer(head.data(), &format);
    if (format == IFF_LPDF) return openPdf(path, options, error);
    if (!isSupported(format)) {
        error = got < static_cast<std::streamsize>(signatureBytes) && format == IFF_UNKNOWN
                    ? "not an image (file too short)"
                    : "unsupported image format (" + formatName(format) + ")";
        return nullptr;
    }
    int32_t pageCount = 1;
    if (isTiff(format)) {
        FILE* fp = std::fopen(path.c_str(), "rb");
        l_int32 count = 0;
        const bool counted = fp != nullptr && tiffGetCount(fp, &count) == 0 && count > 0;
        if (fp != nullptr) std::fclose(fp);
        if (!counted) {
            error = "cannot read image (damaged TIFF directory)";
            return nullptr;
        }
        pageCount = count;
    }
    return std::make_unique<LeptonicaFile>(path, format, pageCount);
}

Image imageOfPix(PixPtr pix) {
    Image image;
    if (!pix || (pixGetDepth(pix.get()) != 32 && pixGetDepth(pix.get()) != 8) || pixGetColormap(pix.get()))
        return image;
    image.width = pixGetWidth(pix.get());
    image.height = pixGetHeight(pix.get());
    image.xDpi = pixGetXRes(pix.get());
    image.yDpi = pixGetYRes(pix.get());
    if (pixGetDepth(pix.get()) == 32) {
        image.pixels = reinterpret_cast<const uint8_t*>(pixGetData(pix.get()));
        image.bytesPerLine = static_cast<uint32_t>(pixGetWpl(pix.get())) * 4u;
        // Each pixel is one native word 0xRRGGBBAA.
        image.order = std::endian::native == std::endian::little ? ChannelOrder::ABGR : ChannelOrder::RGBA;
        image.storage = std::shared_ptr<PIX>(pix.release(), PixDeleter{});
        return image;
    }
    const size_t rowBytes = static_cast<size_t>(image.width);
    std::shared_ptr<uint8_t[]> levels(new (std::nothrow) uint8_t[rowBytes * image.height]);
    if (!levels) return Image{};
    const l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        uint8_t* out = levels.get() + static_cast<size_t>(y) * rowBytes;
        for (int32_t x = 0; x < image.width; ++x)
            out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    }
    image.gray = true;
    image.pixels = levels.get();
    image.bytesPerLine = static_cast<uint32_t>(rowBytes);
    image.storage = std::move(levels);
    return image;
}

PixPtr pixOfRaster(const Raster& raster) {
    const int step = bytesPerPixel(raster.order);
    if (raster.pixels == nullptr || raster.width < 1 || raster.height < 1 || step == 0) return nullptr;
    PixPtr pix(pixCreateNoInit(raster.width, raster.height, 32));
    if (!pix) return nullptr;
    const ChannelBytes at = channelBytes(raster.order);
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int32_t y = 0; y < raster.height; ++y) {
        const uint8_t* row = raster.pixels + static_cast<size_t>(y) * raster.bytesPerLine;
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int32_t x = 0; x < raster.width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * step;
            line[x] =
                (l_uint32{p[at.red]} << 24) | (l_uint32{p[at.green]} << 16) | (l_uint32{p[at.blue]} << 8);
        }
    }
    return pix;
}

PixPtr pixOfImage(const Image& image) {
    if (!image) return nullptr;
    PixPtr pix;
    if (image.gray) {
        pix.reset(pixCreateNoInit(image.width, image.height, 8));
        if (!pix) return nullptr;
        l_uint32* data = pixGetData(pix.get());
        const l_int32 wpl = pixGetWpl(pix.get());
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.bytesPerLine;
            l_uint32* line = data + static_cast<size_t>(y) * wpl;
            for (int32_t x = 0; x < image.width; ++x)
                SET_DATA_BYTE(line, x, row[x]);
        }
    } else {
        pix = pixOfRaster(image.raster());
        if (!pix) return nullptr;
    }
    pixSetResolution(pix.get(), image.xDpi, image.yDpi);
    return pix;
}

bool parseImageFormat(const std::string& name, ImageFormat& format) {
    if (name == "png") {
        format = ImageFormat::Png;
    } else if (name == "jpg" || name == "jpeg") {
        format = ImageFormat::Jpeg;
    } else if (name == "tif" || name == "tiff") {
        format = ImageFormat::Tiff;
    } else if (name == "webp") {
        format = ImageFormat::Webp;
    } else if (name == "bmp") {
        format = ImageFormat::Bmp;
    } else {
        return false;
    }
    return true;
}

const char* extensionOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::Jpeg:
        return "jpg";
    case ImageFormat::Tiff:
        return "tif";
    case ImageFormat::Webp:
        return "webp";
    case ImageFormat::Bmp:
        return "bmp";
    default:
        return "png";
    }
}

namespace {

constexpr const char* originMarker = "pageanalyzer output of ";

// Whether the file at `path` records `marker`. Leptonica stores a pix's
// text as a PNG tEXt chunk or a JPEG comment ahead of the pixels, and as a
// TIFF image description beside the directory, which libtiff writes after
// them; each holds the bytes themselves. So the marker lies near the start
// or near the end, and only those are read.
bool recordsMarker(const std::string& path, const std::string& marker) {
    constexpr off_t span = 1 << 16;
    // The output folder may be shared: a link or a pipe planted under the
    // name is not followed nor waited on, and counts as no earlier output.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool found = false;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        auto holds = [&](off_t from, off_t length) {
            std::string bytes(static_cast<size_t>(length), '\0');
            const ssize_t got = pread(fd, bytes.data(), bytes.size(), from);
            bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
            return bytes.find(marker) != std::string::npos;
        };
        const off_t size = status.st_size;
        found = size <= 2 * span ? holds(0, size) : holds(0, span) || holds(size - span, span);
    }
    close(fd);
    return found;
}

// The file is encoded in memory and written here, where every byte's fate
// is seen: Leptonica's TIFF writer rewinds the stream when libtiff closes
// it, which drops the error of a write that failed (a full disk) and
// leaves fclose nothing to report, and its PNG writer loses its row buffer
// when libpng gives up on a failed write.
l_ok writeEncoded(FILE* fp, PIX* pix, ImageFormat format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    l_ok failed = 1;
    switch (format) {
    case ImageFormat::Webp:
        failed = pixWriteMemWebP(&data, &size, pix, webpQuality, 0);
        break;
    case ImageFormat::Bmp:
        failed = pixWriteMemBmp(&data, &size, pix);
        break;
    case ImageFormat::Png:
        pixSetZlibCompression(pix, pngCompression);
        failed = pixWriteMemPng(&data, &size, pix, 0.0f);
        break;
    case ImageFormat::Jpeg:
        failed = pixWriteMemJpeg(&data, &size, pix, jpegQuality, 0);
        break;
    case ImageFormat::Tiff:
        failed = pixWriteMemTiff(&data, &size, pix, IFF_TIFF_LZW);
        break;
    }
    const bool written =
        failed == 0 && data != nullptr && std::fwrite(data, 1, size, fp) == size && std::fflush(fp) == 0;
    lept_free(data);
    return written ? 0 : 1;
}

}  // namespace

bool writeImage(const Image& image, const std::string& path, ImageFormat format, const WriteOptions& options,
                std::string& error) {
    PixPtr owned = pixOfImage(image);
    if (!owned) {
        error = "cannot write " + path + " (" + (image ? "out of memory" : "empty image") + ")";
        return false;
    }
    PIX* pix = owned.get();
    const std::string marker = options.origin.empty() ? std::string() : originMarker + options.origin;
    if (!marker.empty()) pixSetText(pix, marker.c_str());
    std::error_code code;
    if (!options.overwrite && std::filesystem::exists(path, code)) {
        error = path + " exists (use --overwrite to replace it)";
        return false;
    }
    if (options.overwrite && !marker.empty() && std::filesystem::exists(path, code) &&
        !recordsMarker(path, marker)) {
        error = path + " exists and is no earlier output of this input: kept";
        return false;
    }
    const std::string temporary = temporaryBeside(path);
    FILE* fp = std::fopen(temporary.c_str(), "wb+x");
    if (fp == nullptr) {
        error = "cannot write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    errno = 0;
    const l_ok failed = writeEncoded(fp, pix, format);
    const bool closed = std::fclose(fp) == 0;
    if (failed != 0 || !closed) {
        // A failed write leaves its reason (a full disk, a file size limit).
        const int reason = errno;
        std::remove(temporary.c_str());
        error = "cannot write " + path + (reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : "");
        return false;
    }
    const bool moved =
        options.overwrite ? std::rename(temporary.c_str(), path.c_str()) == 0 : moveIfAbsent(temporary, path);
    if (!moved) {
        const int reason = errno;
        std::remove(temporary.c_str());
        error = reason == EEXIST ? path + " exists (use --overwrite to replace it)"
                                 : "cannot write " + path + " (" + std::strerror(reason) + ")";
        return false;
    }
    return true;
}

}  // namespace pageanalyzer
