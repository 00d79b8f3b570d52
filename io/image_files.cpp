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
#include "orientation.h"
#include "pdf_file.h"
#include "webp_size.h"

#if PAGEANALYZER_QUIET_CODECS
#include "quiet_decoders.h"
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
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

struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffDeleter>;

// One directory of a TIFF: where it lies and what its header says.
struct TiffPage {
    uint64_t offset = 0;
    int32_t width = 0, height = 0;  // as stored; 0 when the directory gives none
    int32_t orientation = 1;
};

// Every directory of a TIFF, walked once when the file is opened: a page is
// then found from its offset at once, where finding it by number walks the
// chain from the first directory, so that a file of n pages took n * n / 2
// steps. Empty for a TIFF whose first directory cannot be read; a damaged
// later directory ends the pages there, as it ends libtiff's count.
std::vector<TiffPage> tiffPages(const std::string& path) {
    std::vector<TiffPage> pages;
    const TiffPtr tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) return pages;
    do {
        TiffPage page;
        page.offset = TIFFCurrentDirOffset(tiff.get());
        uint32_t width = 0, height = 0;
        uint16_t orientation = 1;
        if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) == 1 &&
            TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) == 1 &&
            width <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) &&
            height <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            page.width = static_cast<int32_t>(width);
            page.height = static_cast<int32_t>(height);
        }
        if (TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 1 &&
            orientation <= 8)
            page.orientation = orientation;
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff.get()) == 1);
    return pages;
}

// The TIFF page whose directory lies at `offset`, decoded by Leptonica
// from a private mapping of the file whose header names that directory as
// the first. Leptonica opens the file anew for each page, and libtiff,
// asked for a directory it has not met on that handle, walks the whole
// chain to number it: every page would cost as much as the file has pages.
// As the first directory it is met on opening. Copy-on-write keeps the
// change in this process's page of the header. Null when the page cannot
// be read that way, for Leptonica's reading by name.
PIX* tiffPageAt(const std::string& path, uint64_t offset) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    PIX* pix = nullptr;
    constexpr size_t classicHeader = 8, bigHeader = 16;
    if (fstat(fd, &status) == 0 && status.st_size >= static_cast<off_t>(bigHeader)) {
        const size_t size = static_cast<size_t>(status.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            auto* bytes = static_cast<uint8_t*>(mapped);
            const bool little = bytes[0] == 'I';
            const bool big = (little ? bytes[2] : bytes[3]) == 43;  // BigTIFF
            const size_t at = big ? 8 : 4, width = big ? 8 : 4;
            if (size >= (big ? bigHeader : classicHeader) && (big || offset <= UINT32_MAX)) {
                for (size_t i = 0; i < width; ++i) {
                    const uint8_t byte = static_cast<uint8_t>(offset >> (8 * i));
                    bytes[at + (little ? i : width - 1 - i)] = byte;
                }
                size_t next = static_cast<size_t>(offset);
                pix = pixReadMemFromMultipageTiff(bytes, size, &next);
            }
            munmap(mapped, size);
        }
    }
    close(fd);
    return pix;
}

// The raster formats Leptonica decodes: the page count from the file (a
// TIFF's directories), each page decoded on its own. Leptonica turns a TIFF
// page upright itself, as its Orientation tag says; a JPEG's EXIF
// orientation is applied here.
class LeptonicaFile final : public ImageFile {
public:
    LeptonicaFile(std::string path, int32_t format, int32_t pageCount, std::vector<TiffPage> tiffPages,
                  bool autoOrient)
        : ImageFile(std::move(path), pageCount),
          format_(format),
          tiffPages_(std::move(tiffPages)),
          autoOrient_(autoOrient) {
        if (format_ == IFF_JFIF_JPEG) storedOrientation_ = jpegOrientation(this->path());
    }

    bool readHeader(int32_t index, PageHeader& header, std::string& error) const override {
        int32_t orientation = 1;
        if (!readStoredHeader(index, header, orientation, error)) return false;
        if (autoOrient_ && swapsSides(orientation)) std::swap(header.width, header.height);
        return true;
    }

    bool readPage(int32_t index, DecodedPage& page, std::string& error) const override {
        page = DecodedPage{};
        PageHeader header;
        int32_t orientation = 1;
        if (!readStoredHeader(index, header, orientation, error) ||
            !checkPageSize(header.width, header.height, error))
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
        // Leptonica reads a TIFF page already turned upright.
        bool upright = false;
        if (!decoded) {
            if (isTiff(format_)) {
                const uint64_t at = tiffPages_.at(static_cast<size_t>(index)).offset;
                decoded.reset(tiffPageAt(path(), at));
                size_t offset = static_cast<size_t>(at);
                if (!decoded) decoded.reset(pixReadFromMultipageTiff(file, &offset));
                upright = true;
            } else {
                decoded.reset(pixRead(file));
            }
            if (decoded) dpi = pixGetXRes(decoded.get());
        }
        if (!decoded) {
            error = "cannot read image (truncated or damaged file)";
            return false;
        }
        // The header was read in a separate pass; a file that changed in
        // between must not slip a larger raster past the check.
        const bool swapped = upright && swapsSides(orientation);
        if (pixGetWidth(decoded.get()) != (swapped ? header.height : header.width) ||
            pixGetHeight(decoded.get()) != (swapped ? header.width : header.height)) {
            error = "cannot read image (header and data disagree)";
            return false;
        }
        if (orientation != 1 && upright != autoOrient_) {
            decoded = autoOrient_ ? turnedUpright(decoded.get(), orientation)
                                  : turnedBack(decoded.get(), orientation);
            if (!decoded) {
                error = "out of memory turning the page upright";
                return false;
            }
            // The resolution goes with the sides.
            if (swapsSides(orientation)) dpi = pixGetXRes(decoded.get());
        } else if (swapped) {
            dpi = pixGetXRes(decoded.get());
        }
        page.image = imageOfPix(PixPtr(toRgb(decoded.get())));
        if (!page.image) {
            error = "cannot convert image to RGB (out of memory or unsupported depth)";
            return false;
        }
        page.dpi = dpi;
        page.orientation = autoOrient_ ? orientation : 1;
        return true;
    }

    // Each call opens the file anew and keeps nothing.
    bool readsPagesConcurrently() const override { return true; }

private:
    // The size as stored, and the page's Orientation tag (1 without one).
    bool readStoredHeader(int32_t index, PageHeader& header, int32_t& orientation, std::string& error) const {
        orientation = 1;
        if (isTiff(format_)) return readTiffHeader(index, header, orientation, error);
#if PAGEANALYZER_QUIET_CODECS
        if (format_ == IFF_JFIF_JPEG) {
            orientation = storedOrientation_;
            return readJpegHeader(path(), header.width, header.height, error);
        }
#endif
        if (format_ == IFF_JFIF_JPEG) orientation = storedOrientation_;
        l_int32 width = 0, height = 0, bps = 0, spp = 0, colormap = 0, format = 0;
        if (pixReadHeader(path().c_str(), &format, &width, &height, &bps, &spp, &colormap) != 0) {
            error = "cannot read image header (truncated or damaged file)";
            return false;
        }
        header.width = width;
        header.height = height;
        return format_ != IFF_WEBP || webpHoldsItsSize(path(), width, height, error);
    }

    bool readTiffHeader(int32_t index, PageHeader& header, int32_t& orientation, std::string& error) const {
        if (index < 0 || static_cast<size_t>(index) >= tiffPages_.size() ||
            tiffPages_[static_cast<size_t>(index)].width == 0) {
            error = "cannot read image header (truncated or damaged file)";
            return false;
        }
        const TiffPage& page = tiffPages_[static_cast<size_t>(index)];
        header.width = page.width;
        header.height = page.height;
        orientation = page.orientation;
        return true;
    }

    int32_t format_;
    std::vector<TiffPage> tiffPages_;
    bool autoOrient_;
    int32_t storedOrientation_ = 1;  // a JPEG's EXIF orientation
};

}  // namespace

void silenceImageLibraries() {
    setMsgSeverity(L_SEVERITY_NONE);
    // Directories are read through libtiff directly, whose stock handlers
    // print to stderr.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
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
    std::vector<TiffPage> pages;
    if (isTiff(format)) {
        pages = tiffPages(path);
        if (pages.empty() || pages.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            error = "cannot read image (damaged TIFF directory)";
            return nullptr;
        }
    }
    const int32_t pageCount = pages.empty() ? 1 : static_cast<int32_t>(pages.size());
    return std::make_unique<LeptonicaFile>(path, format, pageCount, std::move(pages), options.autoOrient);
}

bool isImageFile(const std::string& path) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<l_uint8> head(signatureBytes, 0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (in.gcount() == 0) return false;
    l_int32 format = IFF_UNKNOWN;
    findFileFormatBuffer(head.data(), &format);
    return format == IFF_LPDF || isSupported(format);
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
