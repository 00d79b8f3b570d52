// image_io.h: image files in and out through Leptonica.
//
//   ImageFile file;
//   if (!probeImage(path, file, error)) ...          // format, page count
//   DecodedPage page = readPage(file, 0, error);     // 32 bpp RGB, checked size
//   pageanalyzer::Raster raster = rasterOf(page.pix.get());
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Host.h"

namespace pagetool {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Turns off Leptonica's messages on stderr; the tool reports for itself.
void silenceImageLibraries();

struct ImageFile {
    std::string path;
    int32_t format = IFF_UNKNOWN;  // Leptonica's IFF_* code
    int32_t pageCount = 0;
};

// Recognises the file by its first bytes and counts its pages. Fails, with
// the reason in `error`, on a missing, empty, unreadable or unsupported file.
bool probeImage(const std::string& path, ImageFile& file, std::string& error);

struct DecodedPage {
    PixPtr pix;       // 32 bpp, words 0xRRGGBBAA, alpha blended over white
    int32_t dpi = 0;  // horizontal resolution from the file, 0 when absent
};

// Page `index` (from 0) of `file`. The header is read first, so that an
// image whose raster the analyzer cannot address, or that does not fit in
// memory, is refused before anything is decoded.
DecodedPage readPage(const ImageFile& file, int32_t index, std::string& error);

// The analyzer's view of a 32 bpp pix, without copying: Leptonica keeps
// each pixel as one native word, so on a little-endian machine the bytes
// are A, B, G, R.
pageanalyzer::Raster rasterOf(PIX* pix);

enum class OutputFormat { Png, Jpeg, Tiff };

// Parses "png", "jpg"/"jpeg" or "tif"/"tiff"; false for anything else.
bool parseOutputFormat(const std::string& name, OutputFormat& format);
const char* extensionOf(OutputFormat format);

// Writes `pix` to `path`; without `overwrite`, an existing file is kept and
// the call fails.
bool writeImage(PIX* pix, const std::string& path, OutputFormat format, bool overwrite, std::string& error);

}  // namespace pagetool
