// quiet_decoders.h: PNG and JPEG decoding that keeps the codecs' own
// messages off stderr.
//
// Leptonica hands PNG and JPEG files to libpng and libjpeg with their stock
// error handlers, which print "libpng error: ..." or "Premature end of JPEG
// file" whatever Leptonica's own message level; the tool promises one line
// per failed file. These decoders give the codecs handlers that keep quiet
// and report through `error` instead.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pageanalyzer {

// Both return a 32 bpp pix (0xRRGGBB00 words, alpha blended over white) and
// set `dpi` from the file (0 when absent), or null with the reason. A PNG's
// warnings worth telling are added to `warnings`, one line each.
PIX* decodePng(const std::string& path, int& dpi, std::vector<std::string>& warnings, std::string& error);
// Null with an empty `error` for a JPEG these decoders leave to Leptonica
// (CMYK and other colour spaces libjpeg cannot turn into RGB), once the
// whole file has been decoded without a complaint here: Leptonica's own
// reading then has nothing to print.
PIX* decodeJpeg(const std::string& path, int& dpi, std::string& error);

// A JPEG held in memory (a PDF's DCT-encoded image) decoded as decodeJpeg
// decodes a file, refused unless its header gives `width` x `height`; null
// with an empty `error` for a colour space left to others.
PIX* decodeJpegMemory(const uint8_t* data, size_t size, int32_t width, int32_t height, std::string& error);

// A PNG pHYs count per metre in dots per inch, rounded as Leptonica's own
// PNG reader rounds it.
int pngDotsPerInch(uint32_t perMetre);

// The size from a JPEG's header, read without Leptonica, whose header
// reader prints libjpeg's complaints about a damaged file.
bool readJpegHeader(const std::string& path, int32_t& width, int32_t& height, std::string& error);

}  // namespace pageanalyzer
