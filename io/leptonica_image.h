// leptonica_image.h: Leptonica's pix as our Image and back, for the code
// beside the image files that draws or cuts with Leptonica.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "Image.h"

namespace pageanalyzer {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// An image that owns `pix` (32 bpp colour or 8 bpp gray) from now on. A
// colour pix is viewed in place; a gray one is copied, since Leptonica keeps
// the bytes of a word in the machine's order rather than the row's. An
// empty image (and `pix` released) when memory runs out.
Image imageOfPix(PixPtr pix);

// A new pix with the pixels and resolution of `image`: 32 bpp colour words
// 0xRRGGBB00, or 8 bpp gray. Null when memory runs out.
PixPtr pixOfImage(const Image& image);

// A 32 bpp copy of a colour raster; null when memory runs out.
PixPtr pixOfRaster(const Raster& raster);

}  // namespace pageanalyzer
