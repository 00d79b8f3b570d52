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

#include "leptonica_image.h"
#include "quiet_decoders.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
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
// PNG's four-byte integers (chunk lengths, resolutions) stay below 2^31.
constexpr uint32_t largestPngInteger = 0x7fffffff;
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
        if (length > largestPngInteger || file.size() - at - 12 < length) return false;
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
                if (x > largestPngInteger || y > largestPngInteger) return false;
                resolution = true;
                dpi = body[8] == 1 ? pngDotsPerInch(x) : 0;
            } else if (data == Data::After && !isType(type, "tEXt") && !isType(type, "zTXt") &&
                       !isType(type, "iTXt") && !isType(type, "tIME")) {
                return false;
            }
        }
        at += 12 + length;
    }
}

// The nearest of a, b, c to a + b - c, in that order of preference; written
// as selections, which compile without branches.
int paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bOrC;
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
            predicted = static_cast<uint8_t>(paethPredictor(a, b, c));
            break;
        default:
            break;
        }
        cur[i] = static_cast<uint8_t>(raw[i] + predicted);
    }
}

// The three filters that chain along a row (Sub, Average, Paeth) go a
// pixel per step, since each pixel depends on the one before: a gray pixel
// as an int, an RGB one in the low 16-bit lanes of a vector, its three
// channels at once. Two rows are done in one pass, the lower a pixel behind
// the upper, so that the two chains of dependent steps overlap. A row's
// last pixel is left to the caller, since an RGB pixel's four-byte load
// would read past the row.
template <int Bpp>
struct PixelForm;

template <>
struct PixelForm<1> {
    using Lanes = int;
    static Lanes zero() { return 0; }
    static Lanes load(const uint8_t* p) { return *p; }
    static void store(uint8_t* p, Lanes v) { *p = static_cast<uint8_t>(v); }
};

template <uint8_t F>
int unfilteredPixel(int raw, int a, int b, int c) {
    if constexpr (F == Sub) {
        return (raw + a) & 0xff;
    } else if constexpr (F == Average) {
        return (raw + ((a + b) >> 1)) & 0xff;
    } else {
        return (raw + paethPredictor(a, b, c)) & 0xff;
    }
}

#if defined(__SSE2__)
template <>
struct PixelForm<3> {
    using Lanes = __m128i;
    static Lanes zero() { return _mm_setzero_si128(); }
    static Lanes load(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
    }
    static void store(uint8_t* p, Lanes v) {
        const int32_t w = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
        std::memcpy(p, &w, 4);
    }
};

__m128i absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

template <uint8_t F>
__m128i unfilteredPixel(__m128i raw, __m128i a, __m128i b, __m128i c) {
    const __m128i low = _mm_set1_epi16(0xff);
    if constexpr (F == Sub) {
        return _mm_and_si128(_mm_add_epi16(raw, a), low);
    } else if constexpr (F == Average) {
        return _mm_and_si128(_mm_add_epi16(raw, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low);
    } else {
        // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|, and the nearest of
        // a, b, c in that order of preference.
        const __m128i da = _mm_sub_epi16(b, c), db = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(da), pb = absolute(db), pc = absolute(_mm_add_epi16(da, db));
        const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i takeA = _mm_cmpeq_epi16(pa, least), takeB = _mm_cmpeq_epi16(pb, least);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
        const __m128i predicted = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
        return _mm_and_si128(_mm_add_epi16(raw, predicted), low);
    }
}
#endif

// Bytes 0 .. end - 1 of one row, a pixel at a time: the pixel from its
// filtered levels and its neighbours to the left (a), above (b) and above
// left (c).
template <int Bpp, uint8_t F>
void unfilterPixels(const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t end) {
    using Form = PixelForm<Bpp>;
    auto a = Form::zero(), c = a;
    for (size_t i = 0; i < end; i += Bpp) {
        const auto b = Form::load(prev + i);
        a = unfilteredPixel<F>(Form::load(raw + i), a, b, c);
        Form::store(cur + i, a);
        c = b;
    }
}

// The same for two rows, the second (cur1) below the first (cur0), whose
// pixel the step before gives it as its neighbour above.
template <int Bpp, uint8_t F0, uint8_t F1>
void unfilterPixelPairs(const uint8_t* raw0, const uint8_t* raw1, const uint8_t* prev, uint8_t* cur0,
                        uint8_t* cur1, size_t end) {
    using Form = PixelForm<Bpp>;
    auto a0 = Form::zero(), c0 = a0, a1 = a0, c1 = a0;
    for (size_t i = 0; i < end; i += Bpp) {
        const auto b0 = Form::load(prev + i);
        const auto upper = unfilteredPixel<F0>(Form::load(raw0 + i), a0, b0, c0);
        a1 = unfilteredPixel<F1>(Form::load(raw1 + i), a1, upper, c1);
        Form::store(cur0 + i, upper);
        Form::store(cur1 + i, a1);
        a0 = upper;
        c0 = b0;
        c1 = upper;
    }
}

// Sub, Average and Paeth: the filters whose pixels wait on the one before.
bool chains(uint8_t filter) { return filter == Sub || filter == Average || filter == Paeth; }

// Whether the pixel forms above serve a row of `bpp` bytes a pixel.
bool hasPixelForm(int bpp) {
#if defined(__SSE2__)
    return bpp == 1 || bpp == 3;
#else
    return bpp == 1;
#endif
}

using PixelsFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, size_t);
using PairsFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, size_t);

// The forms by filter: Sub, Average and Paeth at 0, 1 and 2.
int chainIndex(uint8_t filter) { return filter == Sub ? 0 : filter == Average ? 1 : 2; }

template <int Bpp>
struct ChainForms {
    static constexpr PixelsFn rows[3] = {unfilterPixels<Bpp, Sub>, unfilterPixels<Bpp, Average>,
                                         unfilterPixels<Bpp, Paeth>};
    template <uint8_t F0>
    static constexpr PairsFn pairsAfter[3] = {unfilterPixelPairs<Bpp, F0, Sub>,
                                              unfilterPixelPairs<Bpp, F0, Average>,
                                              unfilterPixelPairs<Bpp, F0, Paeth>};
    static constexpr const PairsFn* pairs[3] = {pairsAfter<Sub>, pairsAfter<Average>, pairsAfter<Paeth>};
};

PixelsFn rowForm(int bpp, uint8_t filter) {
#if defined(__SSE2__)
    if (bpp == 3) return ChainForms<3>::rows[chainIndex(filter)];
#endif
    return ChainForms<1>::rows[chainIndex(filter)];
}

PairsFn pairForm(int bpp, uint8_t upper, uint8_t lower) {
#if defined(__SSE2__)
    if (bpp == 3) return ChainForms<3>::pairs[chainIndex(upper)][chainIndex(lower)];
#endif
    return ChainForms<1>::pairs[chainIndex(upper)][chainIndex(lower)];
}

// cur = raw + prev, byte by byte (the rows do not overlap).
void addRows(const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t bytes) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= bytes; i += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(r, p));
    }
#endif
    for (; i < bytes; ++i)
        cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);
}

// One row of `bytes` unfiltered into `cur` against `prev`, both with
// `bpp` zero bytes before them and rowPad bytes of room after.
void unfilterRow(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t bytes,
                 int bpp) {
    switch (filter) {
    case None:
        std::memcpy(cur, raw, bytes);
        return;
    case Up:
        addRows(raw, prev, cur, bytes);
        return;
    default:
        break;
    }
    if (hasPixelForm(bpp)) {
        const size_t last = bytes - bpp;
        rowForm(bpp, filter)(raw, prev, cur, last);
        unfilterBytes(filter, raw, prev, cur, last, bytes, bpp);
        return;
    }
    unfilterBytes(filter, raw, prev, cur, 0, bytes, bpp);
}

// Two rows whose filters both chain, the lower (raw1 into cur1) under the
// upper (raw0 into cur0), in one pass.
void unfilterRowPair(uint8_t upper, uint8_t lower, const uint8_t* raw0, const uint8_t* raw1,
                     const uint8_t* prev, uint8_t* cur0, uint8_t* cur1, size_t bytes, int bpp) {
    const size_t last = bytes - bpp;
    pairForm(bpp, upper, lower)(raw0, raw1, prev, cur0, cur1, last);
    unfilterBytes(upper, raw0, prev, cur0, last, bytes, bpp);
    unfilterBytes(lower, raw1, cur0, cur1, last, bytes, bpp);
}

// A row of levels as 0xRRGGBBFF words, as libpng's reader writes an opaque
// image: R, G and B of each pixel, or the gray level three times.
void spreadRowPortable(const uint8_t* __restrict levels, uint32_t width, int bpp,
                       l_uint32* __restrict words) {
    if (bpp == 1) {
        for (uint32_t x = 0; x < width; ++x)
            words[x] = levels[x] * 0x01010100u | 0xffu;
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = levels + 3 * static_cast<size_t>(x);
        words[x] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | 0xffu;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PAGEANALYZER_SPREAD_SSSE3 1
// Four RGB pixels a shuffle: each word's bytes, lowest first, are the
// alpha (from the or), B, G and R. The 16-byte loads read up to four bytes
// past the row's last pixel, which the row's room covers.
__attribute__((target("ssse3"))) void spreadRgbRowSsse3(const uint8_t* __restrict levels, uint32_t width,
                                                        l_uint32* __restrict words) {
    const __m128i order = _mm_setr_epi8(-128, 2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9);
    const __m128i alpha = _mm_set1_epi32(0xff);
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i in =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 3 * static_cast<size_t>(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + x),
                         _mm_or_si128(_mm_shuffle_epi8(in, order), alpha));
    }
    spreadRowPortable(levels + 3 * static_cast<size_t>(x), width - x, 3, words + x);
}
#endif

void spreadRow(const uint8_t* levels, uint32_t width, int bpp, l_uint32* words) {
#if defined(PAGEANALYZER_SPREAD_SSSE3)
    static const bool shuffles = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    if (bpp == 3 && shuffles) {
        spreadRgbRowSsse3(levels, width, words);
        return;
    }
#endif
    spreadRowPortable(levels, width, bpp, words);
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
    PixPtr pix{pixCreateNoInit(static_cast<l_int32>(width), static_cast<l_int32>(height), 32)};
    if (!pix || static_cast<size_t>(pixGetWpl(pix.get())) != width) return nullptr;
    l_uint32* words = pixGetData(pix.get());
    uint8_t* const tail = reinterpret_cast<uint8_t*>(words) + (4 * width - filteredRow) * height;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater{libdeflate_alloc_decompressor()};
    if (!inflater || libdeflate_zlib_decompress(inflater.get(), file.data(), compressed, tail,
                                                filteredRow * height, nullptr) != LIBDEFLATE_SUCCESS)
        return nullptr;
    file = {};

    // Three rows with bpp zero bytes before each, for the filters' left
    // neighbours of the first pixel; the row above the first is zeros.
    const size_t stride = bpp + rowBytes + rowPad;
    std::vector<uint8_t> rows;
    try {
        rows.assign(3 * stride, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint8_t* prev = rows.data() + bpp;
    uint8_t* cur = prev + stride;
    uint8_t* next = cur + stride;
    for (size_t y = 0; y < height;) {
        const uint8_t* line = tail + y * filteredRow;
        if (line[0] > Paeth) return nullptr;
        const uint8_t* below = line + filteredRow;
        if (hasPixelForm(bpp) && y + 1 < height && chains(line[0]) && chains(below[0])) {
            unfilterRowPair(line[0], below[0], line + 1, below + 1, prev, cur, next, rowBytes, bpp);
            // The lower row's words only now: they may lie over the upper
            // row's filtered levels.
            spreadRow(cur, header.width, bpp, words + y * width);
            spreadRow(next, header.width, bpp, words + (y + 1) * width);
            std::swap(prev, next);
            y += 2;
            continue;
        }
        unfilterRow(line[0], line + 1, prev, cur, rowBytes, bpp);
        spreadRow(cur, header.width, bpp, words + y * width);
        std::swap(prev, cur);
        ++y;
    }
    dpi = fileDpi;
    pixSetResolution(pix.get(), dpi, dpi);
    return pix.release();
}

}  // namespace pageanalyzer
