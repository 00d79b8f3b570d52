// common_png.cpp: an 8-bit gray or RGB PNG inflated whole by libdeflate.
//   readChunks      the chunks checked and the image data gathered, or a
//                   reason to leave the file to libpng
//   unfilterRow     one row's filter undone against the row above
//   decodeCommonPng the file read, inflated into the pix's own rows,
//                   unfiltered and spread to words a row at a time
//
// The image data is inflated into the tail of the pix's own buffer: a row
// of words (4 w bytes) is never shorter than a filtered row (1 + 3 w), so
// writing the words of row y, from the front, never reaches the filtered
// rows after y, and no second page-sized buffer is needed.
//
// What libpng's simplified reader would do to such a file, and which files
// it handles otherwise, was measured rather than assumed: a gAMA chunk
// within 44000 .. 47000 of 100000 (sRGB's 45455 with room) leaves every
// level as stored, as do sRGB, cHRM, sBIT and text chunks; a transparent
// colour, a colour profile or any other gamma is left to libpng.
#include "common_png.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace pageanalyzer {

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Signature, then IHDR's length, type, 13 bytes of fields and checksum.
constexpr size_t headBytes = 8 + 4 + 4 + 13 + 4;
// libpng's default limits on each side; larger files get libpng's error.
constexpr uint32_t maxSide = 1000000;
constexpr uint32_t maxChunkLength = 0x7fffffff;
// gAMA values (times 100000) that libpng's reader leaves uncorrected, as
// measured, with sRGB's 45455 inside.
constexpr uint32_t leastPlainGamma = 44000, mostPlainGamma = 47000;
// Room after the image data's own size for chunk framing, deflate's stored
// blocks and ancillary chunks before a file is thought odd.
constexpr uint64_t slackBytes = 1 << 20;
// Bytes past a row that the four-byte loads and stores may touch.
constexpr size_t rowPad = 16;

enum Filter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool isType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Chunk types are ASCII letters; libpng refuses anything else.
bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct PixFree {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};

struct Header {
    uint32_t width = 0, height = 0;
    int bytesPerPixel = 0;
};

// IHDR of an 8-bit gray or RGB image, not interlaced, within libpng's
// limits; false for anything else.
bool commonHeader(const uint8_t* head, Header& header) {
    if (std::memcmp(head, signature, sizeof signature) != 0) return false;
    const uint8_t* chunk = head + 8;
    if (bigEndian32(chunk) != 13 || !isType(chunk + 4, "IHDR")) return false;
    const uint8_t* fields = chunk + 8;
    header.width = bigEndian32(fields);
    header.height = bigEndian32(fields + 4);
    const uint8_t depth = fields[8], colourType = fields[9];
    const uint8_t compression = fields[10], filterMethod = fields[11], interlace = fields[12];
    if (header.width == 0 || header.height == 0 || header.width > maxSide || header.height > maxSide)
        return false;
    if (depth != 8 || (colourType != 0 && colourType != 2)) return false;
    if (compression != 0 || filterMethod != 0 || interlace != 0) return false;
    header.bytesPerPixel = colourType == 2 ? 3 : 1;
    return true;
}

// Leptonica's rounding of a pHYs count per metre, as libpng's path has it.
int dotsPerInch(uint32_t perMetre) {
    constexpr double inchesPerMetre = 39.37;
    return static_cast<int>(static_cast<double>(static_cast<float>(perMetre)) / inchesPerMetre + 0.5);
}

// Walks the chunks of the file in `file` (whose head was read as `header`),
// checking each one's checksum, and moves the image data to the front of
// the buffer, `compressed` bytes long. False, with the file to be left to
// libpng, at anything libpng would warn of, refuse or decode otherwise.
bool readChunks(std::vector<uint8_t>& file, bool gray, size_t& compressed, int& dpi) {
    enum class Data { Before, Within, After };
    Data data = Data::Before;
    bool palette = false, resolution = false;
    compressed = 0;
    dpi = 0;
    size_t at = 8;
    for (;;) {
        if (file.size() - at < 12) return false;
        const uint32_t length = bigEndian32(&file[at]);
        if (length > maxChunkLength || file.size() - at - 12 < length) return false;
        const uint8_t* type = &file[at + 4];
        const uint8_t* body = type + 4;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
        if (libdeflate_crc32(0, type, length + 4) != bigEndian32(body + length)) return false;
#endif
        for (int i = 0; i < 4; ++i)
            if (!isLetter(type[i])) return false;
        const bool critical = (type[0] & 0x20) == 0;
        if (at == 8) {
            if (!isType(type, "IHDR")) return false;
        } else if (isType(type, "IDAT")) {
            if (data == Data::After) return false;
            data = Data::Within;
            // The data's bytes only ever move towards the front, over
            // chunks already read.
            std::memmove(file.data() + compressed, body, length);
            compressed += length;
        } else if (isType(type, "IEND")) {
            return length == 0 && data != Data::Before;
        } else {
            if (data == Data::Within) data = Data::After;
            if (isType(type, "PLTE")) {
                if (gray || palette || data != Data::Before) return false;
                palette = true;
            } else if (critical || isType(type, "tRNS") || isType(type, "iCCP")) {
                return false;
            } else if (isType(type, "gAMA")) {
                if (length != 4 || data != Data::Before) return false;
                const uint32_t gamma = bigEndian32(body);
                if (gamma < leastPlainGamma || gamma > mostPlainGamma) return false;
            } else if (isType(type, "pHYs")) {
                if (length != 9 || resolution || data != Data::Before) return false;
                const uint32_t x = bigEndian32(body), y = bigEndian32(body + 4);
                if (x > maxChunkLength || y > maxChunkLength) return false;
                resolution = true;
                dpi = body[8] == 1 ? dotsPerInch(x) : 0;
            } else if (data == Data::After && !isType(type, "tEXt") && !isType(type, "zTXt") &&
                       !isType(type, "iTXt") && !isType(type, "tIME")) {
                return false;
            }
        }
        at += 12 + length;
    }
}

uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Bytes from .. to - 1 of a row unfiltered, byte by byte; cur and prev have
// `bpp` zero bytes before them.
void unfilterBytes(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t from,
                   size_t to, int bpp) {
    for (size_t i = from; i < to; ++i) {
        const int a = cur[static_cast<std::ptrdiff_t>(i) - bpp], b = prev[i],
                  c = prev[static_cast<std::ptrdiff_t>(i) - bpp];
        uint8_t predicted = 0;
        switch (filter) {
        case Sub:
            predicted = static_cast<uint8_t>(a);
            break;
        case Up:
            predicted = static_cast<uint8_t>(b);
            break;
        case Average:
            predicted = static_cast<uint8_t>((a + b) >> 1);
            break;
        case Paeth:
            predicted = paethPredictor(a, b, c);
            break;
        default:
            break;
        }
        cur[i] = static_cast<uint8_t>(raw[i] + predicted);
    }
}

#if defined(__SSE2__)
// The three filters that chain along an RGB row, a pixel per step in the
// low bytes of a vector: each pixel depends on the one before, so the gain
// is doing its three channels at once. The last pixel is left to the
// caller, since its four-byte load would read past the row.
__m128i load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

void store4(uint8_t* p, __m128i v) {
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

void unfilterRgbPixels(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t end) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;
    switch (filter) {
    case Sub:
        for (size_t i = 0; i < end; i += 3) {
            a = _mm_add_epi8(load4(raw + i), a);
            store4(cur + i, a);
        }
        break;
    case Average: {
        const __m128i one = _mm_set1_epi8(1);
        for (size_t i = 0; i < end; i += 3) {
            const __m128i b = load4(prev + i);
            // The rounded-up mean less the bit it rounded up by.
            const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            a = _mm_add_epi8(load4(raw + i), mean);
            store4(cur + i, a);
        }
        break;
    }
    case Paeth: {
        // In 16-bit lanes: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|,
        // and the nearest of a, b, c in that order of preference.
        __m128i c = zero;
        const __m128i low = _mm_set1_epi16(0xff);
        for (size_t i = 0; i < end; i += 3) {
            const __m128i b = _mm_unpacklo_epi8(load4(prev + i), zero);
            const __m128i da = _mm_sub_epi16(b, c), db = _mm_sub_epi16(a, c);
            const __m128i dc = _mm_add_epi16(da, db);
            const __m128i pa = _mm_max_epi16(da, _mm_sub_epi16(zero, da));
            const __m128i pb = _mm_max_epi16(db, _mm_sub_epi16(zero, db));
            const __m128i pc = _mm_max_epi16(dc, _mm_sub_epi16(zero, dc));
            const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
            const __m128i takeA = _mm_cmpeq_epi16(pa, least), takeB = _mm_cmpeq_epi16(pb, least);
            const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
            const __m128i predicted = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
            const __m128i raws = _mm_unpacklo_epi8(load4(raw + i), zero);
            a = _mm_and_si128(_mm_add_epi16(raws, predicted), low);
            store4(cur + i, _mm_packus_epi16(a, zero));
            c = b;
        }
        break;
    }
    default:
        break;
    }
}
#endif

// One row of `bytes` unfiltered into `cur` against `prev`, both with
// `bpp` zero bytes before them and rowPad bytes of room after.
void unfilterRow(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t bytes,
                 int bpp) {
    switch (filter) {
    case None:
        std::memcpy(cur, raw, bytes);
        return;
    case Up:
        for (size_t i = 0; i < bytes; ++i)
            cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);
        return;
    default:
        break;
    }
#if defined(__SSE2__)
    if (bpp == 3) {
        const size_t last = bytes - 3;
        unfilterRgbPixels(filter, raw, prev, cur, last);
        unfilterBytes(filter, raw, prev, cur, last, bytes, bpp);
        return;
    }
#endif
    unfilterBytes(filter, raw, prev, cur, 0, bytes, bpp);
}

// A row of levels as 0xRRGGBBFF words, as libpng's reader writes an opaque
// image: R, G and B of each pixel, or the gray level three times.
void spreadRow(const uint8_t* levels, uint32_t width, int bpp, l_uint32* words) {
    if (bpp == 1) {
        for (uint32_t x = 0; x < width; ++x)
            words[x] = levels[x] * 0x01010100u | 0xffu;
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        // Four bytes from R on (the row has room after its last pixel).
        uint32_t v;
        std::memcpy(&v, levels + 3 * static_cast<size_t>(x), 4);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        words[x] = (v & 0xffffff00u) | 0xffu;
    }
}

}  // namespace

PIX* decodeCommonPng(const std::string& path, int& dpi) {
    dpi = 0;
    std::unique_ptr<FILE, FileCloser> fp{std::fopen(path.c_str(), "rb")};
    if (!fp) return nullptr;
    struct stat info {};
    if (fstat(fileno(fp.get()), &info) != 0 || info.st_size < static_cast<off_t>(headBytes)) return nullptr;
    std::vector<uint8_t> file;
    Header header;
    try {
        file.resize(headBytes);
        if (std::fread(file.data(), 1, headBytes, fp.get()) != headBytes ||
            !commonHeader(file.data(), header))
            return nullptr;
        const uint64_t rowBytes = uint64_t{header.width} * header.bytesPerPixel;
        const uint64_t imageBytes = uint64_t{header.height} * (1 + rowBytes);
        const uint64_t fileBytes = static_cast<uint64_t>(info.st_size);
        if (fileBytes > imageBytes + imageBytes / 64 + slackBytes) return nullptr;
        file.resize(fileBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const size_t rest = file.size() - headBytes;
    if (std::fread(file.data() + headBytes, 1, rest, fp.get()) != rest) return nullptr;
    fp.reset();

    size_t compressed = 0;
    int fileDpi = 0;
    if (!readChunks(file, header.bytesPerPixel == 1, compressed, fileDpi)) return nullptr;

    const int bpp = header.bytesPerPixel;
    const size_t width = header.width, height = header.height;
    const size_t rowBytes = width * bpp, filteredRow = 1 + rowBytes;
    std::unique_ptr<PIX, PixFree> pix{
        pixCreateNoInit(static_cast<l_int32>(width), static_cast<l_int32>(height), 32)};
    if (!pix || static_cast<size_t>(pixGetWpl(pix.get())) != width) return nullptr;
    l_uint32* words = pixGetData(pix.get());
    uint8_t* const tail = reinterpret_cast<uint8_t*>(words) + (4 * width - filteredRow) * height;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater{libdeflate_alloc_decompressor()};
    if (!inflater || libdeflate_zlib_decompress(inflater.get(), file.data(), compressed, tail,
                                                filteredRow * height, nullptr) != LIBDEFLATE_SUCCESS)
        return nullptr;
    file = {};

    // Two rows with bpp zero bytes before each, for the filters' left
    // neighbours of the first pixel; the row above the first is zeros.
    const size_t stride = bpp + rowBytes + rowPad;
    std::vector<uint8_t> rows;
    try {
        rows.assign(2 * stride, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint8_t* prev = rows.data() + bpp;
    uint8_t* cur = prev + stride;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* line = tail + y * filteredRow;
        if (line[0] > Paeth) return nullptr;
        unfilterRow(line[0], line + 1, prev, cur, rowBytes, bpp);
        spreadRow(cur, header.width, bpp, words + y * width);
        std::swap(prev, cur);
    }
    dpi = fileDpi;
    pixSetResolution(pix.get(), dpi, dpi);
    return pix.release();
}

}  // namespace pageanalyzer
