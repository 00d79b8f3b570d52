// pdf_image.cpp: a PDF image XObject decoded to its own pixels.
//   decodePdfImage  each filter to samples, the samples to RGB
//   samplesToPix    gray, RGB or indexed samples of 1 to 16 bits through the
//                   /Decode array, or a stencil in its fill colour
//   ccittToPix      CCITT fax data wrapped as a one-strip TIFF for libtiff
//   jbig2ToPix      jbig2dec, with an allocator held to the image's size
//
// The pixels must be those of the same image saved as a file and read by
// image_files.cpp: DCT goes to the same JPEG decoder, JPEG 2000 and CCITT to
// Leptonica's, and samples map to 8 bits as Leptonica widens them (a 1-bit
// 1 to 0 or 255, 4 bits times 17, 16 bits by their high byte). Colour
// profiles are read for their component count only, as the file readers
// ignore them too.
#include "pdf_image.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#if PAGEANALYZER_QUIET_CODECS
#include "quiet_decoders.h"
#endif
#if PAGEANALYZER_JBIG2
extern "C" {
#include <jbig2.h>
}
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pageanalyzer {

namespace {

// Leptonica packs a pixel as red, green, blue and a low fourth byte, so white is the top three
// bytes full and the fourth left 0. word() builds its pixels in the same layout.
constexpr l_uint32 whiteBackground = 0xffffff00;
// Colour spaces name others (an indexed one its base, a named one the
// resources' entry); real files go two deep.
constexpr int maxColourSpaceDepth = 4;

// Other is the answer for any space that cannot be turned into RGB here. decodePdfImage refuses
// it, so samplesToPix meets it only for a stencil, which has no colour space.
enum class Model { Gray, Rgb, Indexed, Other };

// Starts as Other and becomes usable only when colourSpaceOf sets model. For an Indexed space,
// lookup then holds at least hival + 1 whole entries of the base space; samplesToPix relies on
// that and reads the palette without a bounds check.
struct ColourSpace {
    Model model = Model::Other;
    Model base = Model::Other;  // an indexed space's
    int hival = 0;
    std::string lookup;
    std::string name;  // what an unsupported space is, for the warning
    // Counts samples per pixel as stored, not colours: an indexed pixel is one index even over an
    // RGB base. The default Other also counts as 1, which is right for a stencil, whose
    // ColourSpace is left unset.
    int components() const { return model == Model::Rgb ? 3 : 1; }
};

// Resolves a name or an array to a model, calling itself for a resource entry and for an Indexed
// base. An unsupported space comes back as Other with its name filled in where one is known; an
// empty name means that nothing usable was found.
ColourSpace colourSpaceOf(QPDFObjectHandle space, QPDFObjectHandle resources, int depth) {
    ColourSpace cs;
    // Ends a name that refers to itself, such as one whose resource entry is the same name: depths
    // 0 to 4 are followed and the next returns Other.
    if (depth > maxColourSpaceDepth) return cs;
    if (space.isName()) {
        const std::string name = space.getName();
        cs.name = name.substr(1);
        if (name == "/DeviceGray" || name == "/G" || name == "/CalGray") {
            cs.model = Model::Gray;
        } else if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB") {
            // The built-in names are tested before the resources, so an entry under /ColorSpace
            // called /DeviceRGB has no effect on this lookup.
            cs.model = Model::Rgb;
        } else if (resources.isDictionary()) {
            QPDFObjectHandle named = resources.getKey("/ColorSpace");
            if (named.isDictionary() && named.hasKey(name))
                return colourSpaceOf(named.getKey(name), resources, depth + 1);
        }
        return cs;
    }
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return cs;
    const std::string family = space.getArrayItem(0).getName();
    cs.name = family.substr(1);
    if (family == "/CalGray") {
        cs.model = Model::Gray;
    } else if (family == "/CalRGB") {
        cs.model = Model::Rgb;
    } else if (family == "/ICCBased" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isStream()) {
        // Only the component count picks the model: 1 is gray, 3 is RGB. With 4 the model stays
        // Other and the warning names the space "ICCBased of 4 components". The stream's alternate
        // space is not consulted.
        QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
        if (n.isInteger() && n.getIntValue() == 1) cs.model = Model::Gray;
        if (n.isInteger() && n.getIntValue() == 3) cs.model = Model::Rgb;
        if (cs.model == Model::Other)
            cs.name = "ICCBased of " + (n.isInteger() ? n.unparse() : "?") + " components";
    } else if ((family == "/Indexed" || family == "/I") && space.getArrayNItems() >= 4) {
        const ColourSpace base = colourSpaceOf(space.getArrayItem(1), resources, depth + 1);
        QPDFObjectHandle hival = space.getArrayItem(2);
        QPDFObjectHandle lookup = space.getArrayItem(3);
        // A base must be plain gray or RGB, so a palette over another palette is refused. Holding
        // hival to 0..255 lets an index fit the uint8_t tables of samplesToPix and bounds the
        // palette at 256 entries.
        if ((base.model != Model::Gray && base.model != Model::Rgb) || !hival.isInteger() ||
            hival.getIntValue() < 0 || hival.getIntValue() > 255) {
            cs.name = "Indexed over " + base.name;
            return cs;
        }
        cs.base = base.model;
        cs.hival = static_cast<int>(hival.getIntValue());
        if (lookup.isString()) {
            cs.lookup = lookup.getStringValue();
        } else if (lookup.isStream()) {
            // A palette is at most 256 x 3 bytes; more is no palette.
            std::shared_ptr<Buffer> data = lookup.getStreamData(qpdf_dl_generalized);
            // A longer stream leaves lookup empty, and the resize below then turns it into an
            // all-black palette instead of failing the image.
            if (data->getSize() <= 4096)
                cs.lookup.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        // With hival 15 over RGB this is 16 * 3 = 48 bytes; over gray it is 16. Bytes beyond that
        // are kept but not reached, because indexes are clamped to hival.
        const size_t needed = static_cast<size_t>(cs.hival + 1) * (base.model == Model::Rgb ? 3 : 1);
        // A short palette's missing entries are black, as viewers show them.
        if (cs.lookup.size() < needed) cs.lookup.resize(needed, '\0');
        // Set last, so that the early return above leaves the space as Other and no half-filled
        // palette passes for a usable one.
        cs.model = Model::Indexed;
    }
    return cs;
}

uint32_t word(uint32_t r, uint32_t g, uint32_t b) { return (r << 24) | (g << 16) | (b << 8); }

// The image's samples as 32 bpp words. `rows` holds `height` rows of
// ceil(width * components * bpc / 8) bytes each.
PixPtr samplesToPix(const uint8_t* rows, int32_t width, int32_t height, int bpc, const ColourSpace& cs,
                    const std::vector<double>& decode, bool stencil, StencilColour paint) {
    // A stencil has one sample a pixel whatever cs says. The caller must pass a bpc of 1, 2, 4, 8
    // or 16; the shifts and table sizes below depend on it.
    const int n = stencil ? 1 : cs.components();
    const uint32_t maxValue = bpc == 16 ? 65535u : (1u << bpc) - 1u;
    // Each row starts on a fresh byte. Ten 1-bit gray pixels take (10 + 7) / 8 = 2 bytes, with the
    // last six bits unused. The caller sizes its buffer by the same formula, so the two must
    // change together.
    const size_t rowBytes = (static_cast<size_t>(width) * n * bpc + 7) / 8;
    // Each component's sample to its 8-bit level (or palette index), by
    // table for samples of up to 8 bits and by the high byte for 16.
    std::vector<std::array<uint8_t, 256>> level(static_cast<size_t>(n));
    const bool indexed = cs.model == Model::Indexed && !stencil;
    const double top = indexed ? cs.hival : 1.0;
    for (int c = 0; c < n; ++c) {
        // The /Decode array counts only if it has a pair for every component; a shorter one is
        // ignored as a whole, and all components take the default range. Extra numbers are not
        // read.
        const double low = decode.size() >= 2u * n ? decode[2 * c] : 0.0;
        // An index defaults to the range 0..maxValue, so that a sample is its own palette index,
        // while a colour defaults to 0..1.
        const double high = decode.size() >= 2u * n ? decode[2 * c + 1] : (indexed ? maxValue : 1.0);
        const bool plain = low == 0.0 && high == (indexed ? static_cast<double>(maxValue) : 1.0);
        const uint32_t entries = bpc == 16 ? 256u : maxValue + 1u;
        for (uint32_t s = 0; s < entries; ++s) {
            // For 16 bits the table is keyed by the high byte alone, and times 257 spreads it over
            // the full range: 0xAB stands for 0xABAB and 255 for 65535, so both ends of a /Decode
            // range are reached exactly.
            const double sample = bpc == 16 ? s * 257.0 : s;
            double v = 0.0;
            if (indexed) {
                // A 4-bit index with /Decode [15 0] runs backwards: sample 3 gives 15 + 3 * (0 -
                // 15) / 15 = 12.
                v = plain ? sample : std::round(low + sample * (high - low) / maxValue);
                // An index past the palette takes the last entry: with hival 15, an 8-bit sample
                // of 200 reads entry 15. This clamp is what keeps the palette lookup below inside
                // cs.lookup.
                v = std::clamp(v, 0.0, top);
            } else if (plain) {
                // The division comes out whole, since 255 is a multiple of 1, 3, 15 and 255, so
                // the cast below drops no fraction. A 2-bit sample of 2 gives 170.
                v = bpc == 16 ? s : s * 255.0 / maxValue;
            } else {
                // The clamp comes before scaling because a /Decode range may reach outside 0..1.
                // With [1 0], an 8-bit sample of 51 gives 1 - 51 / 255 = 0.8, which becomes level
                // 204.
                v = std::round(std::clamp(low + sample * (high - low) / maxValue, 0.0, 1.0) * 255.0);
            }
            level[c][s] = static_cast<uint8_t>(v);
        }
    }
    // The pixels start undefined, which is sound only because the loop below writes every one of
    // them. A null here reaches the caller as out of memory.
    PixPtr pix(pixCreateNoInit(width, height, 32));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    // Fetches the table key of the row's i-th sample, counted across components, so pixel x starts
    // at x * n. 16-bit samples are stored high byte first, which makes row[2 * i] the high byte.
    const auto sampleAt = [&](const uint8_t* row, size_t i) -> uint32_t {
        switch (bpc) {
        case 8:
            return row[i];
        case 16:
            return row[2 * i];
        default: {
            const size_t bit = i * static_cast<size_t>(bpc);
            // Samples are packed from the top bit down and do not straddle bytes at 1, 2 or 4
            // bits. For the 4-bit sample 3, bit is 12, so row[1] is shifted by 8 - 4 - 4 = 0 and
            // the mask keeps its low half.
            return (row[bit / 8] >> (8 - bpc - bit % 8)) & maxValue;
        }
        }
    };
    const uint32_t white = word(255, 255, 255);
    const uint32_t ink = word(paint.rgb >> 16 & 0xff, paint.rgb >> 8 & 0xff, paint.rgb & 0xff);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * rowBytes;
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(x) * n;
            if (stencil) {
                // Level 0 is where the mask paints.
                line[x] = level[0][sampleAt(row, i)] == 0 ? ink : white;
            } else if (indexed) {
                const size_t entry = level[0][sampleAt(row, i)];
                const uint8_t* c = reinterpret_cast<const uint8_t*>(cs.lookup.data());
                line[x] = cs.base == Model::Rgb ? word(c[3 * entry], c[3 * entry + 1], c[3 * entry + 2])
                                                : word(c[entry], c[entry], c[entry]);
            } else if (n == 3) {
                line[x] = word(level[0][sampleAt(row, i)], level[1][sampleAt(row, i + 1)],
                               level[2][sampleAt(row, i + 2)]);
            } else {
                const uint32_t v = level[0][sampleAt(row, i)];
                line[x] = word(v, v, v);
            }
        }
    }
    return pix;
}

// A 1 bpp pix (1 black, as Leptonica has it) as rows of PDF samples: MSB
// first, whole bytes a row, 0 where it is black.
std::vector<uint8_t> samplesOfBlack(PIX* pix) {
    // Takes a coder's bitmap back to the form samplesToPix reads, so that /Decode, palettes and
    // stencil colours work for fax and JBIG2 as they do for raw samples.
    const int32_t width = pixGetWidth(pix), height = pixGetHeight(pix);
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * height);
    const l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < height; ++y) {
        // Leptonica keeps the leftmost pixel in the highest bit of a 32-bit word, so byte b of a
        // row comes from a shift of 24, 16, 8 or 0. Shifting words, not copying memory, keeps this
        // right on a little-endian machine. The inversion also turns zero padding into ones, but
        // samplesToPix stops at the width and does not read them.
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        uint8_t* out = rows.data() + static_cast<size_t>(y) * rowBytes;
        for (size_t b = 0; b < rowBytes; ++b)
            out[b] = static_cast<uint8_t>(~(line[b / 4] >> (24 - 8 * (b % 4))));
    }
    return rows;
}

// Leptonica's pix of any depth as the file readers convert it: 32 bpp RGB
// with alpha laid over white.
PixPtr rgbOverWhite(PIX* decoded) {
    // The caller keeps its own reference to `decoded`; the result is a new pix or a counted clone,
    // so both can be destroyed on their own.
    PixPtr pix;
    if (pixGetDepth(decoded) == 32 && pixGetColormap(decoded) == nullptr) {
        pix.reset(pixGetSpp(decoded) == 4 ? pixAlphaBlendUniform(decoded, whiteBackground)
                                          : pixClone(decoded));
    } else {
        pix.reset(pixConvertTo32(decoded));
    }
    // Alpha has been dealt with by now, so the pix is marked as three samples and later code does
    // not take the fourth byte for transparency. The test covers a failed conversion, which is
    // returned as null.
    if (pix) pixSetSpp(pix.get(), 3);
    return pix;
}

// Low byte first, to match the "II" mark that ccittToPix writes: 259, which is 0x0103, goes out as
// 03 01. putLong keeps the same order.
void putShort(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void putLong(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// CCITT fax data as one strip of a little-endian TIFF, so that libtiff's
// fax decoder reads it as it reads a fax TIFF file. 1 = black in the pix.
PixPtr ccittToPix(const std::string& fax, int32_t width, int32_t height, QPDFObjectHandle parms) {
    // Stays 0, plain one-dimensional Group 3, if the parameters have no /K. A negative value
    // selects Group 4 and a positive one Group 3 with two-dimensional rows.
    long long k = 0;
    bool byteAlign = false;
    if (parms.isDictionary()) {
        if (parms.getKey("/K").isInteger()) k = parms.getKey("/K").getIntValue();
        if (parms.getKey("/EncodedByteAlign").isBool())
            byteAlign = parms.getKey("/EncodedByteAlign").getBoolValue();
    }
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    constexpr uint16_t shortType = 3, longType = 4;
    // Must equal the number of rows in the table below, since the data offset is computed from it
    // before the table exists. Here 8 + 2 + 11 * 12 + 4 = 146: header, entry count, entries and
    // the closing link, with the fax bytes right after. Adding a tag means raising this too.
    const uint32_t entries = 11;
    const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    // TIFF wants its tags in ascending order. Rows per strip equals the height and there is one
    // offset and one byte count, which makes the whole image a single strip. Width and height come
    // from the PDF dictionary, as the fax data carries no header of its own.
    const std::vector<Entry> ifd = {
        {256, longType, static_cast<uint32_t>(width)},
        {257, longType, static_cast<uint32_t>(height)},
        {258, shortType, 1},
        {259, shortType, static_cast<uint32_t>(k < 0 ? 4 : 3)},
        {262, shortType, 0},  // white is zero: 1 is black
        {273, longType, dataOffset},
        {277, shortType, 1},
        {278, longType, static_cast<uint32_t>(height)},
        {279, longType, static_cast<uint32_t>(fax.size())},
        {k < 0 ? uint16_t{293} : uint16_t{292}, longType,
         k < 0 ? 0u : static_cast<uint32_t>((k > 0 ? 1 : 0) | (byteAlign ? 4 : 0))},
        {296, shortType, 1},
    };
    std::string tiff = "II*";
    tiff += '\0';
    putLong(tiff, 8);
    putShort(tiff, static_cast<uint16_t>(ifd.size()));
    for (const Entry& e : ifd) {
        putShort(tiff, e.tag);
        putShort(tiff, e.type);
        putLong(tiff, 1);
        // Every value field is four bytes. A short sits in the first two in little-endian order,
        // and the other two are filled with zeros to keep each entry at 12 bytes.
        if (e.type == shortType) {
            putShort(tiff, static_cast<uint16_t>(e.value));
            putShort(tiff, 0);
        } else {
            putLong(tiff, e.value);
        }
    }
    // A zero link says that no further directory follows. It must be the last thing written before
    // the fax data, or dataOffset would no longer point at its first byte.
    putLong(tiff, 0);
    tiff += fax;
    return PixPtr(pixReadMemTiff(reinterpret_cast<const l_uint8*>(tiff.data()), tiff.size(), 0));
}

#if PAGEANALYZER_JBIG2
// jbig2dec's memory, held to a budget: a segment may claim a page far
// larger than the image's dictionary says.
struct BoundedAllocator {
    // Must stay the first member: jbig2dec hands back a pointer to it, and the callbacks cast that
    // pointer to the whole struct.
    Jbig2Allocator base;
    size_t budget;
    size_t used = 0;

    static void* allocate(Jbig2Allocator* a, size_t size) {
        BoundedAllocator* self = reinterpret_cast<BoundedAllocator*>(a);
        // Written as a subtraction so that a huge size cannot wrap round. It relies on used not
        // exceeding budget, which this very test maintains.
        if (size > self->budget - self->used) return nullptr;
        // A header in front of each block holds its size, for release and reallocate to read back.
        // It is as wide as the strictest alignment, so the address handed out stays aligned for
        // any type. Headers are not charged to the budget.
        void* block = std::malloc(size + sizeof(std::max_align_t));
        if (block == nullptr) return nullptr;
        self->used += size;
        *static_cast<size_t*>(block) = size;
        return static_cast<char*>(block) + sizeof(std::max_align_t);
    }
    static void release(Jbig2Allocator* a, void* p) {
        if (p == nullptr) return;
        BoundedAllocator* self = reinterpret_cast<BoundedAllocator*>(a);
        void* block = static_cast<char*>(p) - sizeof(std::max_align_t);
        self->used -= *static_cast<size_t*>(block);
        std::free(block);
    }
    static void* reallocate(Jbig2Allocator* a, void* p, size_t size) {
        if (p == nullptr) return allocate(a, size);
        const size_t old = *reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
        // The old block is still charged while the new one is taken, so growing needs room for
        // both at once. If that fails the old block stays valid and owned by the caller, as with
        // realloc.
        void* fresh = allocate(a, size);
        if (fresh == nullptr) return nullptr;
        std::memcpy(fresh, p, std::min(old, size));
        release(a, p);
        return fresh;
    }
};

// Drops jbig2dec's messages. A bad stream shows itself by a missing page or one of the wrong size.
void ignoreJbig2(void*, const char*, Jbig2Severity, uint32_t) {}

// The page of a JBIG2 stream (with its globals) as 1 bpp, 1 black.
PixPtr jbig2ToPix(const std::string& data, const std::string& globals, int32_t width, int32_t height) {
    // Both contexts allocate through this local, so they have to be freed before the function
    // returns. The budget is about two 1 bpp pages plus 64 MiB of working room: for 1000 x 1000
    // pixels, 1008 * 1000 / 4 = 252000 bytes plus the 64 MiB.
    BoundedAllocator memory{
        {BoundedAllocator::allocate, BoundedAllocator::release, BoundedAllocator::reallocate},
        (static_cast<size_t>(width) + 8) * height / 4 + (64u << 20)};
    Jbig2Allocator* allocator = &memory.base;
    Jbig2GlobalCtx* global = nullptr;
    if (!globals.empty()) {
        // Globals are parsed in a context of their own, which jbig2_make_global_ctx then takes
        // over; that is why g is not freed here. The embedded option is for segments without a
        // file header, as PDF stores them.
        Jbig2Ctx* g = jbig2_ctx_new(allocator, JBIG2_OPTIONS_EMBEDDED, nullptr, ignoreJbig2, nullptr);
        if (g == nullptr) return nullptr;
        jbig2_data_in(g, reinterpret_cast<const unsigned char*>(globals.data()), globals.size());
        global = jbig2_make_global_ctx(g);
    }
    Jbig2Ctx* ctx = jbig2_ctx_new(allocator, JBIG2_OPTIONS_EMBEDDED, global, ignoreJbig2, nullptr);
    PixPtr pix;
    if (ctx != nullptr) {
        jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        // Closes a page whose end was not marked in the data, so that jbig2_page_out can hand it
        // over.
        jbig2_complete_page(ctx);
        Jbig2Image* page = jbig2_page_out(ctx);
        // The page size comes from the stream itself, so it is compared with the dictionary's
        // before any row is copied into a pix of the dictionary's size.
        if (page != nullptr && page->width == static_cast<uint32_t>(width) &&
            page->height == static_cast<uint32_t>(height)) {
            // pixCreate clears the pixels, which the |= below needs. Rows are copied bytewise into
            // words because the page's stride and the pix's words per line may differ.
            pix.reset(pixCreate(width, height, 1));
            if (pix) {
                l_uint32* out = pixGetData(pix.get());
                const l_int32 wpl = pixGetWpl(pix.get());
                for (int32_t y = 0; y < height; ++y) {
                    const uint8_t* row = page->data + static_cast<size_t>(y) * page->stride;
                    l_uint32* line = out + static_cast<size_t>(y) * wpl;
                    for (uint32_t b = 0; b < (page->width + 7) / 8; ++b)
                        line[b / 4] |= static_cast<l_uint32>(row[b]) << (24 - 8 * (b % 4));
                }
                // Bits past the width, if the coder left any, are no pixels.
                pixSetPadBits(pix.get(), 0);
            }
        }
        // The order matters: the page goes back to its context, then the context is freed, and
        // only then the globals it refers to.
        if (page != nullptr) jbig2_release_page(ctx, page);
        jbig2_ctx_free(ctx);
    }
    if (global != nullptr) jbig2_global_ctx_free(global);
    return pix;
}
#endif

std::string bufferText(const std::shared_ptr<Buffer>& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Collects decoded samples up to a bound: a few bytes of Flate may claim
// gigabytes.
class BoundedSink final : public Pipeline {
public:
    explicit BoundedSink(size_t limit) : Pipeline("image samples", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        const size_t room = limit_ - bytes.size();
        bytes.append(reinterpret_cast<const char*>(data), std::min(len, room));
        // Past the image's own size nothing more is wanted; stopping here
        // spares inflating the rest of a bomb.
        if (len > room) throw std::length_error("image data longer than its size");
    }
    void finish() override {}
    std::string bytes;

private:
    size_t limit_;
};

// Gives the filters in decoding order, so the last is the image coder if there is one. An entry
// that is no name is kept as "?" and not dropped, so the count stays true and the chain is not
// mistaken for a shorter one.
std::vector<std::string> filtersOf(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName()) names.push_back(filter.getName());
    if (filter.isArray())
        for (QPDFObjectHandle item : filter.aitems())
            names.push_back(item.isName() ? item.getName() : std::string("?"));
    return names;
}

// An array of parameters runs parallel to the filters, so its last entry belongs to the last
// filter. The result may be null, and callers test isDictionary before using it.
QPDFObjectHandle lastParms(QPDFObjectHandle dict) {
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() > 0) parms = parms.getArrayItem(parms.getArrayNItems() - 1);
    return parms;
}

}  // namespace

// Looks at the dictionary only and decodes nothing. The first kind of transparency found sets the
// reason; for an opaque image `reason` is left as it was.
bool isOpaqueImage(QPDFObjectHandle image, std::string& reason) {
    QPDFObjectHandle dict = image.getDict();
    if (dict.hasKey("/SMask") && !dict.getKey("/SMask").isNull()) {
        reason = "soft mask";
        return false;
    }
    // Covers both forms of /Mask, a separate stencil stream and an array of colour keys, since
    // only its presence is tested.
    if (dict.hasKey("/Mask") && !dict.getKey("/Mask").isNull()) {
        reason = "mask";
        return false;
    }
    // JPEG 2000 data may carry its own alpha, which this entry announces without any mask object
    // in the dictionary.
    if (dict.getKey("/SMaskInData").isInteger() && dict.getKey("/SMaskInData").getIntValue() != 0) {
        reason = "soft mask";
        return false;
    }
    return true;
}

// On Decoded, pix is 32 bpp at exactly the dictionary's size. Otherwise pix is null and `reason`
// is set: Unsupported for a kind of image not handled here, Failed for one that should have been
// readable but is damaged, inconsistent or too large for memory.
ImageDecoding decodePdfImage(QPDFObjectHandle image, QPDFObjectHandle resources, StencilColour stencilColour,
                             PixPtr& pix, std::string& reason) {
    pix.reset();
    QPDFObjectHandle dict = image.getDict();
    const int32_t width = static_cast<int32_t>(dict.getKey("/Width").getIntValue());
    const int32_t height = static_cast<int32_t>(dict.getKey("/Height").getIntValue());
    const bool stencil = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
    const std::vector<std::string> filters = filtersOf(dict);
    const std::string last = filters.empty() ? std::string() : filters.back();
    const bool dct = last == "/DCTDecode" || last == "/DCT";
    const bool jpx = last == "/JPXDecode";
    const bool jbig2 = last == "/JBIG2Decode";
    const bool ccitt = last == "/CCITTFaxDecode" || last == "/CCF";
    const bool special = dct || jpx || jbig2 || ccitt;
    // The filters qpdf decodes itself come before an image coder, if at
    // all; two image coders in a row are no real file.
    if (special && filters.size() > 1) {
        reason = "a filter chain ending in " + last.substr(1);
        return ImageDecoding::Unsupported;
    }
    std::vector<double> decode;
    QPDFObjectHandle decodeArray = dict.getKey("/Decode");
    if (decodeArray.isArray())
        for (QPDFObjectHandle v : decodeArray.aitems())
            decode.push_back(v.isNumber() ? v.getNumericValue() : 0.0);
    bool plainDecode = true;
    // True for an absent array and for pairs of 0 and 1, such as [0 1 0 1 0 1]; [1 0] makes it
    // false. Only the JPEG and JPEG 2000 branch uses this, because samplesToPix applies the array
    // itself.
    for (size_t i = 0; i < decode.size(); ++i)
        plainDecode = plainDecode && decode[i] == (i % 2 == 0 ? 0.0 : 1.0);

    ColourSpace cs;
    // A stencil has no colour space, and JPEG 2000 data describes its own, so neither is refused
    // for lacking /ColorSpace.
    if (!stencil && !jpx) {
        cs = colourSpaceOf(dict.getKey("/ColorSpace"), resources, 0);
        if (cs.model == Model::Other) {
            reason = cs.name.empty() ? "an image without a colour space" : "the " + cs.name + " colour space";
            return ImageDecoding::Unsupported;
        }
    }

    if (dct || jpx) {
        if (!plainDecode && !(jpx && decode.empty())) {
            reason = "a " + last.substr(1) + " image with a /Decode array";
            return ImageDecoding::Unsupported;
        }
        if (cs.model == Model::Indexed) {
            reason = "an indexed " + last.substr(1) + " image";
            return ImageDecoding::Unsupported;
        }
        const std::string data = bufferText(image.getRawStreamData());
        const l_uint8* bytes = reinterpret_cast<const l_uint8*>(data.data());
        PixPtr decoded;
        if (dct) {
#if PAGEANALYZER_QUIET_CODECS
            std::string error;
            decoded.reset(decodeJpegMemory(bytes, data.size(), width, height, error));
            // An error text means damaged data, while a null result without one means a colour
            // layout the decoder does not handle. The two lead to different outcomes for the
            // caller.
            if (!decoded && !error.empty()) {
                reason = error;
                return ImageDecoding::Failed;
            }
            if (!decoded) {
                reason = "a CMYK or other JPEG colour space";
                return ImageDecoding::Unsupported;
            }
#else
            l_int32 w = 0, h = 0, spp = 0;
            // Only the header is read at this point, so a mismatched size is refused before memory
            // is taken for the pixels.
            if (readHeaderMemJpeg(bytes, data.size(), &w, &h, &spp, nullptr, nullptr) != 0 || w != width ||
                h != height) {
                reason = "cannot read image (its JPEG data and its dictionary disagree on its size)";
                return ImageDecoding::Failed;
            }
            if (spp == 4) {
                reason = "a CMYK JPEG";
                return ImageDecoding::Unsupported;
            }
            decoded.reset(pixReadMemJpeg(bytes, data.size(), 0, 1, nullptr, 0));
#endif
        } else {
            l_int32 w = 0, h = 0, bps = 0, spp = 0, codec = 0;
            if (readHeaderMemJp2k(bytes, data.size(), &w, &h, &bps, &spp, &codec) != 0 || w != width ||
                h != height) {
                reason = "cannot read image (its JPEG 2000 data and its dictionary disagree on its size)";
                return ImageDecoding::Failed;
            }
            decoded.reset(pixReadMemJp2k(bytes, data.size(), 1, nullptr, 0, 0));
        }
        if (decoded) pix = rgbOverWhite(decoded.get());
        // Catches a failed decode, a failed conversion and a size that differs from the header's.
        // The reset keeps a wrongly sized pix from leaving together with Failed.
        if (!pix || pixGetWidth(pix.get()) != width || pixGetHeight(pix.get()) != height) {
            pix.reset();
            reason = "cannot read image (damaged " + last.substr(1) + " data)";
            return ImageDecoding::Failed;
        }
        return ImageDecoding::Decoded;
    }

    // The bilevel coders imply 1 bit when the entry is missing. For other images a missing entry
    // becomes 0, which the test below turns into a failure.
    const int bpc = stencil ? 1
                            : static_cast<int>(dict.getKey("/BitsPerComponent").isInteger()
                                                   ? dict.getKey("/BitsPerComponent").getIntValue()
                                                   : (ccitt || jbig2 ? 1 : 0));
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        reason = "cannot read image (" + std::to_string(bpc) + " bits per component)";
        return ImageDecoding::Failed;
    }
    if (ccitt || jbig2) {
        // A stencil passes, and so does a two-entry palette, since both have one 1-bit sample a
        // pixel.
        if (bpc != 1 || cs.components() != 1) {
            reason = "cannot read image (a bilevel coder on samples of more than one bit)";
            return ImageDecoding::Failed;
        }
        PixPtr black;
        const std::string data = bufferText(image.getRawStreamData());
        QPDFObjectHandle parms = lastParms(dict);
        bool blackIs1 = false;
        if (ccitt) {
            black = ccittToPix(data, width, height, parms);
            if (parms.isDictionary() && parms.getKey("/BlackIs1").isBool())
                blackIs1 = parms.getKey("/BlackIs1").getBoolValue();
        } else {
#if PAGEANALYZER_JBIG2
            std::string globals;
            if (parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream())
                globals = bufferText(parms.getKey("/JBIG2Globals").getStreamData(qpdf_dl_generalized));
            black = jbig2ToPix(data, globals, width, height);
#else
            reason = "JBIG2Decode (built without jbig2dec)";
            return ImageDecoding::Unsupported;
#endif
        }
        if (!black || pixGetWidth(black.get()) != width || pixGetHeight(black.get()) != height) {
            reason = "cannot read image (damaged " + last.substr(1) + " data)";
            return ImageDecoding::Failed;
        }
        // The coders' black is sample 0, unless /BlackIs1 says 1.
        if (blackIs1) pixInvert(black.get(), black.get());
        // A black pixel is 1 in the pix and leaves as sample 0. With /BlackIs1 the inversion has
        // made it 0 already, so it leaves as 1. Inverting after this call would have no effect on
        // the rows.
        const std::vector<uint8_t> rows = samplesOfBlack(black.get());
        pix = samplesToPix(rows.data(), width, height, 1, cs, decode, stencil, stencilColour);
    } else {
        if (!filters.empty() && last != "/FlateDecode" && last != "/Fl" && last != "/LZWDecode" &&
            last != "/LZW" && last != "/RunLengthDecode" && last != "/RL" && last != "/ASCIIHexDecode" &&
            last != "/AHx" && last != "/ASCII85Decode" && last != "/A85") {
            reason = last.substr(1);
            return ImageDecoding::Unsupported;
        }
        const size_t rowBytes = (static_cast<size_t>(width) * cs.components() * bpc + 7) / 8;
        // The exact size of the image's rows, used both as the sink's limit and as the test for
        // complete data below.
        const size_t needed = rowBytes * height;
        BoundedSink sink(needed);
        bool filtered = false;
        bool ok = false;
        try {
            // This level undoes the lossless filters, run-length included, and leaves image coders
            // alone. `filtered` tells whether qpdf could apply the chain; if not, the sink holds
            // bytes that are still encoded.
            ok = image.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true);
        } catch (const std::length_error&) {
            // Overflow means that every row has arrived, so it counts as success. Other exceptions
            // pass on to the caller.
            ok = filtered = true;
        }
        if (!filters.empty() && !filtered) {
            reason = "the filters " + dict.getKey("/Filter").unparse();
            return ImageDecoding::Unsupported;
        }
        // A stream that breaks after the last needed byte is still accepted, as all the rows are
        // there. With fewer bytes it is reported as damaged, while a stream that decoded properly
        // but ran short gets the message below with the missing count.
        if (!ok && sink.bytes.size() < needed) {
            reason = "cannot read image (damaged " +
                     (filters.empty() ? std::string("image") : last.substr(1)) + " data)";
            return ImageDecoding::Failed;
        }
        if (sink.bytes.size() < needed) {
            reason = "cannot read image (its data ends " + std::to_string(needed - sink.bytes.size()) +
                     " bytes short)";
            return ImageDecoding::Failed;
        }
        pix = samplesToPix(reinterpret_cast<const uint8_t*>(sink.bytes.data()), width, height, bpc, cs,
                           decode, stencil, stencilColour);
    }
    if (!pix) {
        reason = "out of memory decoding the image";
        return ImageDecoding::Failed;
    }
    return ImageDecoding::Decoded;
}

}  // namespace pageanalyzer
