// webp_size.cpp: a WebP's claimed size held against its bytes.
//
// A WebP header states the picture's size in 28 bits, and libwebp (through
// Leptonica) allocates the whole raster before it reads a pixel: 30 bytes
// claiming 16384 x 16384 cost a gigabyte before they are refused as
// damaged. What even the most compressible page costs sets a floor: a page
// of one colour, the best case of either kind, takes libwebp about one byte
// per 560 pixels when lossy (every 16 x 16 block is coded) and one per
// 26 000 pixels when lossless. A file below a fifteenth of that floor (a
// fifth for lossless, whose best case depends on the encoder's effort) is
// no picture of that size.
#include "webp_size.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace pageanalyzer {

namespace {

constexpr int64_t lossyPixelsPerByte = 8192;
constexpr int64_t losslessPixelsPerByte = 131072;
// "RIFF", its size, "WEBP", then the first chunk's four letters.
constexpr size_t firstChunkAt = 12;

}  // namespace

bool webpHoldsItsSize(const std::string& path, int64_t width, int64_t height, std::string& error) {
    std::error_code code;
    const uintmax_t bytes = std::filesystem::file_size(path, code);
    if (code) return true;  // left to the decoder, which reports it
    char head[firstChunkAt + 4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    // An extended file (VP8X) may hold either kind: the generous floor.
    const bool lossy = in.gcount() == sizeof head && std::memcmp(head + firstChunkAt, "VP8 ", 4) == 0;
    const int64_t perByte = lossy ? lossyPixelsPerByte : losslessPixelsPerByte;
    if (width <= 0 || height <= 0 || width * height / perByte <= static_cast<int64_t>(bytes)) return true;
    error = "cannot read image (a WebP of " + std::to_string(bytes) + " bytes cannot hold the " +
            std::to_string(width) + " x " + std::to_string(height) + " pixels its header claims)";
    return false;
}

}  // namespace pageanalyzer
