// common_png_test.cpp: the whole-file PNG decoder against libpng's reader.
//   files libpng writes with each filter, gray and RGB, narrow and wide,
//     with the chunks scanners add: the same words and resolution
//   files put together chunk by chunk: every doubtful one is left to libpng
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common_png.h"
#include "leptonica_image.h"

namespace {

using pageanalyzer::PixPtr;
using Bytes = std::vector<uint8_t>;

// The process id keeps the files of two test runs at the same time apart. Each call creates the
// directory if it is missing, so a test may remove it at its end and the next one gets it back by
// asking for the path.
std::filesystem::path scratchDir() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("pageanalyzer-png-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// ASSERT_* returns from this helper alone, not from the calling test, so a failed write is
// recorded and the caller still goes on to decode whatever is at the path.
void writeFile(const std::string& path, const Bytes& bytes) {
    // Mode "wb" empties an existing file, which lets the tests reuse one name in turn without a
    // longer earlier file leaving bytes behind.
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // fwrite's buffer may not be null even for no bytes.
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
    }
    std::fclose(fp);
}

// Levels that make the Paeth predictor pick each neighbour and tie, beside
// noise: runs of a few close levels, and random bytes.
Bytes levelsOf(size_t count, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failing case can be repeated.
    std::mt19937 random(seed);
    Bytes levels(count);
    // The pattern repeats every 21 bytes: indexes 0 to 6 hold levels 0 to 3, indexes 7 to 20 hold
    // any byte, and 21 starts the close levels again.
    for (size_t i = 0; i < count; ++i)
        levels[i] = (i / 7) % 3 == 0 ? static_cast<uint8_t>(random() % 4) : static_cast<uint8_t>(random());
    return levels;
}

struct Written {
    int colourType;  // PNG_COLOR_TYPE_GRAY or PNG_COLOR_TYPE_RGB
    int width, height;
    int filters;  // PNG_FILTER_* or PNG_ALL_FILTERS
    bool extras;  // pHYs, gAMA, sRGB, cHRM, text after the data, short IDATs
};

// A file written by libpng with its own filtering and chunks.
void writeWithLibpng(const std::string& path, const Written& w, const Bytes& levels) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here with a value other
    // than 0. The assertion then fails and leaves the helper.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, fp);
    png_set_IHDR(png, info, w.width, w.height, 8, w.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, w.filters);
    if (w.extras) {
        // The unit is pixels per metre: 11811 * 0.0254 = 299.9994, which the test expects back as
        // 300 dpi.
        png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        // The compressed data goes out in IDAT chunks of at most 512 bytes. An RGB image 300 wide
        // and 9 high has 9 * 901 = 8109 filtered bytes, mostly noise, so its stream spans many
        // chunks; the narrowest images still fit in one.
        png_set_compression_buffer_size(png, 512);
    }
    // Writes the chunks that come before the image data, so the resolution and colour settings
    // have to be made by now.
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(w.width) * (w.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1);
    for (int y = 0; y < w.height; ++y)
        png_write_row(png, levels.data() + y * rowBytes);
    // Text set only after png_write_info is written by png_write_end, which puts it between the
    // last IDAT and IEND.
    if (w.extras) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("scanned");
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

// What libpng's simplified reader makes of the file, as the tool's words.
std::vector<l_uint32> libpngWords(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    // In memory the bytes run A, B, G, R. Read as a 32-bit word on a little-endian machine, that
    // puts red in the top byte and alpha in the lowest: red 1, green 2, blue 3 becomes 0x010203ff.
    // Gray 5 becomes 0x050505ff, since libpng spreads gray over the three colours and gives opaque
    // pixels alpha 255.
    image.format = PNG_FORMAT_ABGR;
    // Width and height are known only once the header has been read. If that failed they are 0 and
    // the vector is empty; the failure is recorded by EXPECT, as ASSERT cannot be used in a
    // function that returns a value.
    std::vector<l_uint32> words(static_cast<size_t>(image.width) * image.height);
    // A row stride of 0 means rows packed without gaps, the same layout wordsOf returns.
    EXPECT_NE(png_image_finish_read(&image, nullptr, words.data(), 0, nullptr), 0) << image.message;
    png_image_free(&image);
    return words;
}

std::vector<l_uint32> wordsOf(PIX* pix) {
    const size_t count = static_cast<size_t>(pixGetWidth(pix)) * pixGetHeight(pix);
    // One word a pixel and no padding at the row ends is what allows the pixels to be copied as
    // one run and compared with libpng's.
    EXPECT_EQ(pixGetWpl(pix), pixGetWidth(pix));
    return {pixGetData(pix), pixGetData(pix) + count};
}

TEST(CommonPng, IsWhatLibpngReadsForEveryFilterAndWidth) {
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                           PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    // Goes up with each file, so no two of the combinations share their levels.
    unsigned seed = 1;
    for (int colourType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB})
        for (int filter : filters)
            for (int width : {1, 2, 5, 33, 300})
                for (bool extras : {false, true}) {
                    const Written w{colourType, width, 9, filter, extras};
                    SCOPED_TRACE("colour type " + std::to_string(colourType) + ", filters " +
                                 std::to_string(filter) + ", width " + std::to_string(width) +
                                 (extras ? ", with chunks" : ""));
                    const std::string path = (scratchDir() / "written.png").string();
                    const size_t channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
                    writeWithLibpng(path, w, levelsOf(channels * width * w.height, seed++));
                    // Neither 0 nor 300, so a decoder that leaves dpi unset fails the check below.
                    int dpi = -1;
                    PixPtr pix(pageanalyzer::decodeCommonPng(path, dpi));
                    ASSERT_NE(pix, nullptr);
                    EXPECT_EQ(wordsOf(pix.get()), libpngWords(path));
                    // A file without a pHYs chunk must report 0, not a guessed resolution.
                    EXPECT_EQ(dpi, extras ? 300 : 0);
                    EXPECT_EQ(pixGetXRes(pix.get()), dpi);
                }
    std::filesystem::remove_all(scratchDir());
}

// A PNG put together chunk by chunk, so that each can be made wrong.
struct Chunk {
    // Must be four bytes long, because fileOf counts exactly four for it in the checksum.
    std::string type;
    Bytes body;
    bool badChecksum = false;
};

// Appends the value with its highest byte first, as PNG stores numbers: 11811 is 0x2e23 and goes
// out as 00 00 2e 23.
void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes fileOf(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Chunk& c : chunks) {
        // The length counts the body alone, without the type or the checksum.
        put32(out, static_cast<uint32_t>(c.body.size()));
        // Kept as an index, since the inserts below may move the vector's storage and would leave
        // a pointer dangling.
        const size_t typeAt = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.body.begin(), c.body.end());
        const uint32_t crc = libdeflate_crc32(0, out.data() + typeAt, 4 + c.body.size());
        // Flipping all the bits gives a value that can never equal the right checksum, while the
        // length, type and body stay intact.
        put32(out, c.badChecksum ? ~crc : crc);
    }
    return out;
}

// Builds the 13-byte IHDR body: two 4-byte sides, then depth, colour type, compression method 0,
// filter method 0 and interlace. Nothing is checked, so that tests can ask for headers the decoder
// has to refuse.
Chunk header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
    Chunk c{"IHDR", {}};
    put32(c.body, width);
    put32(c.body, height);
    c.body.insert(c.body.end(), {depth, colourType, 0, 0, interlace});
    return c;
}

Bytes zlibOf(const Bytes& raw) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // Sized for the worst case, so the compressor cannot run out of room and return 0; the next
    // line cuts the buffer to the length really used.
    Bytes out(libdeflate_zlib_compress_bound(compressor, raw.size()));
    out.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// Filtered rows of an RGB image `width` x `height`: filter byte 0 and levels.
Bytes rawRows(uint32_t width, uint32_t height, int channels = 3, uint8_t filter = 0) {
    Bytes raw;
    const Bytes levels = levelsOf(static_cast<size_t>(width) * height * channels, 7);
    for (uint32_t y = 0; y < height; ++y) {
        // Each row is 1 + width * channels bytes, so 4 x 3 in RGB gives 3 * 13 = 39. The levels
        // stay the same whatever filter is named, as they count as already filtered.
        raw.push_back(filter);
        raw.insert(raw.end(), levels.begin() + y * width * channels,
                   levels.begin() + (y + 1) * width * channels);
    }
    return raw;
}

Chunk imageData(const Bytes& raw) { return {"IDAT", zlibOf(raw)}; }
// Gives a chunk with a right checksum; the damaged cases below spell out the braces to set the
// third field.
Chunk chunk(const char* type, Bytes body = {}) { return {type, std::move(body)}; }
Bytes be32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}
// The 9-byte pHYs body; unit 1 is the metre.
Bytes resolution(uint32_t x, uint32_t y, uint8_t unit) {
    Bytes b = be32(x);
    put32(b, y);
    b.push_back(unit);
    return b;
}

TEST(CommonPng, UndoesEveryFilterAfterEveryOther) {
    // Rows whose filters run through every ordered pair of the five, so
    // that rows are unfiltered alone and two at a time in every mix; any
    // bytes are valid filtered data.
    Bytes filters;
    // Each pair fills an even row and the odd row after it, 0 and 1 up to 48 and 49, which gives
    // 25 pairs in 50 rows.
    for (uint8_t upper = 0; upper < 5; ++upper)
        for (uint8_t lower = 0; lower < 5; ++lower)
            filters.insert(filters.end(), {upper, lower});
    // A 51st row leaves the count odd, so a decoder that takes rows in twos has a single Paeth row
    // left over.
    filters.push_back(4);
    const uint32_t height = static_cast<uint32_t>(filters.size());
    // Colour type 0 is gray and 2 is RGB. At width 1 no pixel has a left neighbour, so the
    // predictors must take it as zero throughout; width 7 has pixels of both sorts.
    for (const auto& [colourType, channels] : {std::pair{0, 1}, std::pair{2, 3}})
        for (uint32_t width : {1u, 7u}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, width " + std::to_string(width));
            const Bytes levels = levelsOf(static_cast<size_t>(width) * channels * height, width);
            Bytes raw;
            for (uint32_t y = 0; y < height; ++y) {
                raw.push_back(filters[y]);
                raw.insert(raw.end(), levels.begin() + y * width * channels,
                           levels.begin() + (y + 1) * width * channels);
            }
            const std::string path = (scratchDir() / "filters.png").string();
            writeFile(path, fileOf({header(width, height, 8, static_cast<uint8_t>(colourType)),
                                    imageData(raw), chunk("IEND")}));
            int dpi = -1;
            PixPtr pix(pageanalyzer::decodeCommonPng(path, dpi));
            ASSERT_NE(pix, nullptr);
            EXPECT_EQ(wordsOf(pix.get()), libpngWords(path));
        }
    std::filesystem::remove_all(scratchDir());
}

TEST(CommonPng, LeavesEveryDoubtfulFileToLibpng) {
    const Chunk ihdr = header(4, 3, 8, 2), end = chunk("IEND");
    const Bytes raw = rawRows(4, 3);
    Bytes split = zlibOf(raw);
    // Each half has its own valid checksum, but neither is a whole zlib stream: the decoder has to
    // join the bodies before inflating.
    const Chunk firstHalf{"IDAT", Bytes(split.begin(), split.begin() + split.size() / 2)},
        secondHalf{"IDAT", Bytes(split.begin() + split.size() / 2, split.end())};
    const struct {
        const char* why;
        std::vector<Chunk> chunks;
        // True if the decoder must take the file itself, false if it must return null. Wrong files
        // are often right in other respects, so that the named flaw is what counts: the 16-bit
        // case uses rows 8 pixels wide because 4 pixels of 6 bytes fill the same 24 bytes as 8 of
        // 3.
        bool common;
    } cases[] = {
        {"a plain RGB file", {ihdr, imageData(raw), end}, true},
        {"the data split over two chunks", {ihdr, firstHalf, secondHalf, end}, true},
        {"a suggested palette and gamma near sRGB's",
         {ihdr, chunk("gAMA", be32(45455)), chunk("PLTE", Bytes(6, 9)), imageData(raw), end},
         true},
        {"private and text chunks",
         {ihdr, chunk("prVt", {1}), imageData(raw), chunk("tEXt", {'a', 0, 'b'}), end},
         true},
        {"16 bits a channel", {header(4, 3, 16, 2), imageData(rawRows(8, 3)), end}, false},
        {"a palette image",
         {header(4, 3, 8, 3), chunk("PLTE", Bytes(768, 0)), imageData(rawRows(4, 3, 1)), end},
         false},
        {"an RGBA image", {header(4, 3, 8, 6), imageData(rawRows(4, 3, 4)), end}, false},
        {"gray with alpha", {header(4, 3, 8, 4), imageData(rawRows(4, 3, 2)), end}, false},
        {"interlaced", {header(4, 3, 8, 2, 1), imageData(raw), end}, false},
        {"a transparent colour", {ihdr, chunk("tRNS", Bytes(6, 0)), imageData(raw), end}, false},
        {"a gamma libpng corrects", {ihdr, chunk("gAMA", be32(55555)), imageData(raw), end}, false},
        {"a colour profile", {ihdr, chunk("iCCP", {'p', 0, 0, 0}), imageData(raw), end}, false},
        {"a damaged data chunk", {ihdr, {"IDAT", zlibOf(raw), true}, end}, false},
        {"a damaged text chunk", {ihdr, {"tEXt", {'a', 0, 'b'}, true}, imageData(raw), end}, false},
        {"no end chunk", {ihdr, imageData(raw)}, false},
        {"an end chunk with a body", {ihdr, imageData(raw), chunk("IEND", {0})}, false},
        {"no data", {ihdr, end}, false},
        {"data too short", {ihdr, imageData(rawRows(4, 2)), end}, false},
        {"data too long", {ihdr, imageData(rawRows(4, 4)), end}, false},
        {"an unknown filter", {ihdr, imageData(rawRows(4, 3, 3, 5)), end}, false},
        {"data broken by another chunk", {ihdr, firstHalf, chunk("tEXt", {'a', 0}), secondHalf, end}, false},
        {"an unknown critical chunk", {ihdr, chunk("CRIT"), imageData(raw), end}, false},
        {"a palette in a gray image",
         {header(4, 3, 8, 0), chunk("PLTE", Bytes(6, 0)), imageData(rawRows(4, 3, 1)), end},
         false},
        {"two resolutions",
         {ihdr, chunk("pHYs", resolution(1, 1, 1)), chunk("pHYs", resolution(1, 1, 1)), imageData(raw), end},
         false},
        {"a resolution out of range",
         {ihdr, chunk("pHYs", resolution(0x80000000u, 1, 1)), imageData(raw), end},
         false},
        {"a resolution after the data",
         {ihdr, imageData(raw), chunk("pHYs", resolution(1, 1, 1)), end},
         false},
        {"a side past libpng's limit", {header(1000001, 1, 8, 2), imageData(rawRows(1, 1)), end}, false},
        {"a chunk type that is not letters", {ihdr, chunk("a1bc"), imageData(raw), end}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = (scratchDir() / "built.png").string();
        writeFile(path, fileOf(c.chunks));
        int dpi = -1;
        PixPtr pix(pageanalyzer::decodeCommonPng(path, dpi));
        EXPECT_EQ(pix != nullptr, c.common);
        // A refused file has no image to compare.
        if (pix) {
            EXPECT_EQ(wordsOf(pix.get()), libpngWords(path));
        }
    }
    // A file cut short at any byte.
    const Bytes whole = fileOf({ihdr, chunk("pHYs", resolution(11811, 11811, 1)), imageData(raw), end});
    // Stops one byte short of the full file. Cuts inside the last 12 bytes, the IEND chunk, leave
    // the image data complete and must be refused all the same; size 0 gives an empty file.
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::string path = (scratchDir() / "cut.png").string();
        writeFile(path, Bytes(whole.begin(), whole.begin() + size));
        int dpi = -1;
        EXPECT_EQ(PixPtr(pageanalyzer::decodeCommonPng(path, dpi)), nullptr) << size << " bytes";
    }
    std::filesystem::remove_all(scratchDir());
}

}  // namespace
