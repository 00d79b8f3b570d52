// common_png.h: the common scan PNG decoded in one piece.
//
//   int dpi = 0;
//   PIX* pix = pageanalyzer::decodeCommonPng(path, dpi);   // null: libpng's turn
//
// Scanners and archives write 8-bit gray or RGB PNGs, not interlaced and
// without transparency. A page of them is mostly zlib data, and noisy scans
// compress poorly, so inflating it is most of a page's decoding: libdeflate
// inflates the whole image data in well under half of zlib's time, where
// libpng must inflate it a row at a time through zlib. Everything else, and
// every file with anything out of the ordinary (a bad checksum, a gamma
// that libpng would correct, a colour profile, a truncation), is left to
// libpng, so errors, warnings and levels stay libpng's own.
#pragma once

#include <leptonica/allheaders.h>

#include <string>

namespace pageanalyzer {

// A 32 bpp pix of the PNG at `path` as libpng's simplified reader gives it
// (0xRRGGBBFF words) with `dpi` from its pHYs chunk (0 when absent), or null
// when the file is not such a common PNG or is in any way doubtful, or when
// memory runs out: the caller then decodes it with libpng.
PIX* decodeCommonPng(const std::string& path, int& dpi);

}  // namespace pageanalyzer
