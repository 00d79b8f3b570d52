// pdf_image.h: one image XObject of a PDF decoded to its own pixels.
//   decodePdfImage  the image's samples through its filters, colour space,
//                   /Decode array or stencil colour, as 32 bpp RGB
#pragma once

#include <leptonica/allheaders.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <string>

#include "leptonica_image.h"

namespace pageanalyzer {

enum class ImageDecoding {
    Decoded,      // `pix` holds the image
    Unsupported,  // a filter or colour space not decoded here: render the page
    Failed,       // damaged data or no memory: `reason` says which
};

// How an image mask (a stencil) is painted: the fill colour in force where
// it is drawn, as 0xRRGGBB.
struct StencilColour {
    uint32_t rgb = 0;
};

// Decodes `image` (an image XObject whose /Width and /Height the caller has
// checked against the page limits) with `resources` naming its colour
// space. `pix` is 32 bpp, 0xRRGGBB00 words, at the image's own size. On
// Unsupported, `reason` names what was not decoded (a filter's name).
ImageDecoding decodePdfImage(QPDFObjectHandle image, QPDFObjectHandle resources, StencilColour stencil,
                             PixPtr& pix, std::string& reason);

// Whether `image` can be decoded here as the whole of a scanned page: no
// soft mask, colour-key mask or explicit mask that would let the page show
// through. False with the reason otherwise.
bool isOpaqueImage(QPDFObjectHandle image, std::string& reason);

}  // namespace pageanalyzer
