// image_planes.cpp: the gray level and the colourfulness of every pixel.
//   grayAt           gray level of one pixel, exact integer form
//   makeGrayPlane    grayMap, one byte per pixel (and, within an analysis
//                    that overwrites a chroma block, the chroma plane too)
//   makeChromaPlane  chromaMap, one double per pixel in [0, 1]
#include <algorithm>
#include <iterator>

#include "binarization.h"
#include "internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pageanalyzer {

namespace {

// The level is the truncation of 0.3 R + 0.59 G + 0.11 B, summed in
// extended precision with the weights rounded to double. Those weights add
// up to just under 1, so where the exact sum S / 100 is a whole number the
// extended sum falls below it and truncates one level lower, except where
// the blue term's excess outweighs the deficit (B >= 20 R + 56 G). The
// integer rule reproduces that evaluation for every 8-bit triple.
int16_t grayLevel(int32_t r, int32_t g, int32_t b) {
    const int32_t s = 30 * r + 59 * g + 11 * b;
    int32_t level = s / 100;
    if (s > 0 && s % 100 == 0 && b < 20 * r + 56 * g) --level;
    return static_cast<int16_t>(level);
}

}  // namespace

int16_t PageAnalyzer::grayAt(int32_t offset) {
    const int32_t r = red(offset);
    const int32_t g = green(offset);
    const int32_t b = blue(offset);
    return grayLevel(r, g, b);
}

namespace {

// Pixels per chunk of a row. The channels of a chunk are read first, each
// pixel's three packed into one word of an array on the stack: no store of
// a plane can alias that array, so the readers' loads of the host's
// pointers stay in registers, and one store per pixel is all the reading
// costs. The arithmetic then runs over whole arrays.
constexpr int32_t chunkPixels = 256;
constexpr int32_t channelLevels = 256;

// The channels of up to `count` pixels of one row from `column` on, asked
// for as the plain form asks: the step before each pixel, then red, green
// and blue. Reading stops after a pixel with a value outside 0 .. 255,
// which the packed form cannot hold; its values stay in `outlier` for the
// caller to take by the plain form, so that no pixel is asked for twice.
// Returns how many pixels were packed.
//
// The steps are compared with `expectedStep` on the way: any step that
// differs leaves `stepsDiffer` non-zero.
struct ChunkChannels {
    uint32_t packed[chunkPixels];
    int32_t outlier[3];
    int32_t expectedStep = 0;
    int32_t stepsDiffer = 0;

    int32_t read(PageAnalyzer& a, int32_t rowOffset, int32_t column, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t step = a.pixelStep();
            stepsDiffer |= step ^ expectedStep;
            const int32_t offset = (column + k) * step + rowOffset;
            const int32_t r = a.red(offset);
            const int32_t g = a.green(offset);
            const int32_t b = a.blue(offset);
            if (static_cast<uint32_t>(r | g | b) >= channelLevels) [[unlikely]] {
                outlier[0] = r;
                outlier[1] = g;
                outlier[2] = b;
                return k;
            }
            packed[k] =
                static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
        }
        return count;
    }

    int32_t red(int32_t k) const { return static_cast<int32_t>(packed[k] & 0xff); }
    int32_t green(int32_t k) const { return static_cast<int32_t>(packed[k] >> 8 & 0xff); }
    int32_t blue(int32_t k) const { return static_cast<int32_t>(packed[k] >> 16); }

    // The first `count` pixels as bytes into the red, green and blue planes
    // of a stored row (`width` bytes each), from `column` on.
    void unpack(int32_t count, uint8_t* planes, int32_t width, int32_t column) const {
        uint8_t* red = planes + column;
        uint8_t* green = planes + width + column;
        uint8_t* blue = planes + 2 * static_cast<std::size_t>(width) + column;
        for (int32_t k = 0; k < count; ++k) {
            red[k] = static_cast<uint8_t>(packed[k]);
            green[k] = static_cast<uint8_t>(packed[k] >> 8);
            blue[k] = static_cast<uint8_t>(packed[k] >> 16);
        }
    }
};

// c / 255 in long double for every channel value, the quotients the chroma
// starts from; dividing once per value instead of three times per pixel.
struct UnitChannels {
    long double value[channelLevels];
    UnitChannels() {
        for (int32_t c = 0; c < channelLevels; ++c)
            value[c] = c / 255.0L;
    }
};

const UnitChannels& unitChannels() {
    static const UnitChannels table;
    return table;
}

// The squares are summed in the order (r-g), (b-r), (g-b) in long double and
// rounded to double once: the literal steps.
double chroma(long double r, long double g, long double b) {
    const long double sum = (r - g) * (r - g) + (b - r) * (b - r) + (g - b) * (g - b);
    return static_cast<double>(sum / 3.0L * 1.5L);
}

// The chroma of 8-bit channels is x = D / C with D the sum of the squared
// channel differences (0 .. C) and C = 2 x 255^2. The literal steps give x
// with an error that this bound covers; where the whole interval
// x (1 -+ bound) rounds to one double, that double is x correctly rounded
// and the literal steps give it too, so a table holds it. The D whose
// interval straddles a rounding boundary hold -1: those pixels take the
// literal steps. D is even, as the three differences add up to zero: with
// d1 = R - G and d2 = G - B, D / 2 = d1^2 + d1 d2 + d2^2, at most 255^2, so
// the table is indexed by D / 2, which 16-bit arithmetic forms exactly.
//
// The bound, with u = 2^-64 the unit roundoff of long double: each quotient
// c / 255 is at most 1 and so off by at most half a unit in the last place
// of [1/2, 1), u / 2. A difference d = (c1 - c2) / 255 then comes out as
// d + e with |e| <= u (|d| + 1 + u) after its own rounding, and its square
// is off by at most 2u (d^2 + |d|) + O(u^2). The square, the two additions
// (of non-negative terms), / 3 and x 1.5 each round once more: a factor
// within (1 -+ u)^5. With x = (sum of d^2) / 2 the result is off by at
// most u (7.02 x + 1.0001 sum |d|), and for three channels of range w
// (largest minus smallest) sum |d| = 2 w / 255, so relative to x the error
// is at most u (7.02 + 1020.1 w / D). Three values of range w have
// D >= 1.5 w^2, which bounds w by D alone.
constexpr int32_t chromaScale = 2 * 255 * 255;
constexpr int32_t halfScale = chromaScale / 2;

// Where the channels differ by little the bound is wide and many D have no
// table value, yet such pixels are common: paper, scanner lids and the
// noise on them are nearly neutral. For a range of at most nearRange the
// table holds the literal steps' result of every triple instead, indexed by
// the smallest channel m and the three offsets from it, ahead of the part
// indexed by D / 2.
constexpr int32_t nearRange = 5;
constexpr int32_t nearOffsets = nearRange + 1;
constexpr int32_t nearEntries = nearOffsets * nearOffsets * nearOffsets * channelLevels;

struct ChromaTable {
    double value[nearEntries + halfScale + 1];
    ChromaTable() {
        const long double* unit = unitChannels().value;
        for (int32_t index = 0; index < nearEntries; ++index) {
            const int32_t m = index % channelLevels, pattern = index / channelLevels;
            const int32_t r = m + pattern / (nearOffsets * nearOffsets);
            const int32_t g = m + pattern / nearOffsets % nearOffsets;
            const int32_t b = m + pattern % nearOffsets;
            const bool valid = r < channelLevels && g < channelLevels && b < channelLevels;
            value[index] = valid ? chroma(unit[r], unit[g], unit[b]) : 0.0;
        }
        double* byHalf = value + nearEntries;
        const long double u = 1.0L / 18446744073709551616.0L;  // 2^-64
        byHalf[0] = 0.0;
        int32_t range = 0;
        for (int32_t half = 1; half <= halfScale; ++half) {
            const int32_t d = 2 * half;
            while (3 * (range + 1) * (range + 1) <= 2 * d)
                ++range;
            // 8 and 1050 round the bound's constants up; 4u more covers the
            // rounding of x and of the two ends formed here.
            const long double bound = u * (8.0L + 1050.0L * range / d) + 4.0L * u;
            const long double x = static_cast<long double>(d) / chromaScale;
            const double low = static_cast<double>(x * (1.0L - bound));
            const double high = static_cast<double>(x * (1.0L + bound));
            const double nearest = static_cast<double>(d) / chromaScale;
            byHalf[half] = low == high && low == nearest ? nearest : -1.0;
        }
    }

    // The entry of an 8-bit triple: the near-neutral one where the range
    // allows, else nearEntries + D / 2, which wraps around in 16 bits on the
    // way and ends exact.
    static int32_t entry(int32_t r, int32_t g, int32_t b) {
        // Both entries are formed and one is picked: within a photograph
        // which one applies changes from pixel to pixel.
        const int32_t low = std::min(std::min(r, g), b);
        const int32_t high = std::max(std::max(r, g), b);
        const int32_t near =
            (((r - low) * nearOffsets + (g - low)) * nearOffsets + (b - low)) * channelLevels + low;
        // The products are formed unsigned: promoted to int, a difference
        // that wrapped (r < g) would overflow it. Modulo 2^16 the sum is the
        // same either way.
        const uint32_t rg = static_cast<uint16_t>(r - g);
        const uint32_t gb = static_cast<uint16_t>(g - b);
        const int32_t far = nearEntries + static_cast<uint16_t>(rg * rg + rg * gb + gb * gb);
        return high - low <= nearRange ? near : far;
    }
};

const ChromaTable& chromaTable() {
    static const ChromaTable table;
    return table;
}

// The literal steps' results for the last colours that needed them, by a
// hash of the colour, for the other pixels without a table value: in a
// photograph some colours recur.
class RecentChroma {
public:
    RecentChroma() { std::fill(std::begin(colours_), std::end(colours_), noColour); }

    double literal(const long double* unit, int32_t r, int32_t g, int32_t b) {
        const uint32_t colour =
            static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
        const uint32_t slot = (colour * 2654435761u) >> (32 - slotBits);
        if (colours_[slot] != colour) {
            colours_[slot] = colour;
            values_[slot] = chroma(unit[r], unit[g], unit[b]);
        }
        return values_[slot];
    }

private:
    static constexpr int32_t slotBits = 10;
    static constexpr uint32_t noColour = 0xffffffffu;  // no 8-bit colour packs to it
    uint32_t colours_[1 << slotBits];
    double values_[1 << slotBits];
};

// ChromaTable::entry of each of the first `count` pixels of a chunk, eight
// at a time in 16-bit lanes where the machine has them: the differences
// wrap in those lanes as they do in entry's own 16-bit step, and the
// near-neutral entry, below 2^16, is formed whether or not it is taken.
void chromaEntries(const ChunkChannels& chunk, int32_t count, int32_t* entries) {
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xff), offsets = _mm_set1_epi16(nearOffsets);
    const __m128i widest = _mm_set1_epi16(nearRange), farFrom = _mm_set1_epi32(nearEntries);
    for (; k + 8 <= count; k += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.packed + k));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.packed + k + 4));
        // Every channel lies in 0 .. 255, which packing keeps.
        const __m128i r = _mm_packs_epi32(_mm_and_si128(p0, byte), _mm_and_si128(p1, byte));
        const __m128i g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), byte),
                                          _mm_and_si128(_mm_srli_epi32(p1, 8), byte));
        const __m128i b = _mm_packs_epi32(_mm_srli_epi32(p0, 16), _mm_srli_epi32(p1, 16));
        const __m128i low = _mm_min_epi16(_mm_min_epi16(r, g), b);
        const __m128i high = _mm_max_epi16(_mm_max_epi16(r, g), b);
        const __m128i pattern = _mm_add_epi16(
            _mm_mullo_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(r, low), offsets), _mm_sub_epi16(g, low)),
                offsets),
            _mm_sub_epi16(b, low));
        const __m128i near = _mm_add_epi16(_mm_slli_epi16(pattern, 8), low);
        const __m128i rg = _mm_sub_epi16(r, g), gb = _mm_sub_epi16(g, b);
        const __m128i half = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rg, rg), _mm_mullo_epi16(rg, gb)),
                                           _mm_mullo_epi16(gb, gb));
        const __m128i far = _mm_cmpgt_epi16(_mm_sub_epi16(high, low), widest);
        const __m128i chosen = _mm_or_si128(_mm_and_si128(far, half), _mm_andnot_si128(far, near));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + k),
                         _mm_add_epi32(_mm_unpacklo_epi16(chosen, zero),
                                       _mm_and_si128(_mm_unpacklo_epi16(far, far), farFrom)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + k + 4),
                         _mm_add_epi32(_mm_unpackhi_epi16(chosen, zero),
                                       _mm_and_si128(_mm_unpackhi_epi16(far, far), farFrom)));
    }
#endif
    for (; k < count; ++k)
        entries[k] = ChromaTable::entry(chunk.red(k), chunk.green(k), chunk.blue(k));
}

// The chroma of one pixel from its channel values.
class PixelChroma {
public:
    PixelChroma() : unit_(unitChannels().value), exact_(chromaTable().value) {}

    // The chroma of the first `count` pixels of a chunk, whose channels all
    // lie in 0 .. 255.
    void chunk(const ChunkChannels& channels, int32_t count, double* out) {
        // A chunk of paper and ink of no colour, as a page's margins are;
        // or of one colour throughout, as a tinted ground or a scanner's lid
        // can be, whose pixels all share the first one's chroma.
        uint32_t colourful = 0, mixed = 0;
        const uint32_t first = channels.packed[0];
        for (int32_t k = 0; k < count; ++k) {
            colourful |= channels.packed[k] ^ (channels.packed[k] & 0xff) * 0x010101u;
            mixed |= channels.packed[k] ^ first;
        }
        if (colourful == 0) {
            std::fill(out, out + count, 0.0);
            return;
        }
        if (mixed == 0) {
            std::fill(out, out + count, (*this)(channels.red(0), channels.green(0), channels.blue(0)));
            return;
        }
        int32_t entries[chunkPixels];
        chromaEntries(channels, count, entries);
        // Paper and ink of no colour among colours need no test of their
        // own: their entry is a near-neutral one, whose literal steps give 0.
        for (int32_t k = 0; k < count; ++k) {
            const double value = exact_[entries[k]];
            out[k] = value >= 0.0
                         ? value
                         : recent_.literal(unit_, channels.red(k), channels.green(k), channels.blue(k));
        }
    }

    double operator()(int32_t r, int32_t g, int32_t b) {
        // Paper and ink of no colour: every difference is exactly zero.
        if (r == g && g == b) return 0.0;
        if (static_cast<uint32_t>(r | g | b) >= channelLevels)
            return chroma(r / 255.0L, g / 255.0L, b / 255.0L);
        const double value = exact_[ChromaTable::entry(r, g, b)];
        if (value >= 0.0) [[likely]]
            return value;
        return recent_.literal(unit_, r, g, b);
    }

private:
    const long double* unit_;
    const double* exact_;
    RecentChroma recent_;
};

}  // namespace

// Within an analysis the chroma plane is made in the same pass, so the
// raster is read once for both; makeChromaPlane then finds it made. The
// analysis reads the same raster throughout and no stage between touches
// the chroma plane. Its block is taken once the gray pass can no longer
// fail, so that a failed pass leaves the chroma plane as it found it.
Status PageAnalyzer::makeGrayPlane() {
    if (!detail::PlaneBlocks::remakeGray(*this)) return Status::NoMemory;
    chromaMadeWithGray = false;
    chromaFailedWithGray = false;
    detail::EdgeRecorder edges(*this);
    if (!edges.ready()) return Status::NoMemory;
    double* const chromaPlane = detail::PlaneBlocks::chromaForGrayPass(*this);
    ChunkChannels chunk;
    // The edge test forms its offsets with this step.
    chunk.expectedStep = pixelFormat == 2 ? 4 : 3;
    bool outliers = false;
    PixelChroma chromaOf;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t rowOffset = static_cast<int32_t>(row * bytesPerLine);
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        uint8_t* out = grayMap + rowStart;
        uint8_t* const channels = edges.active() ? edges.channels(row) : nullptr;
        for (int32_t column = 0; column < width;) {
            const int32_t count = std::min(chunkPixels, width - column);
            const int32_t packed = chunk.read(*this, rowOffset, column, count);
            if (channels != nullptr) chunk.unpack(packed, channels, width, column);
            // grayAt's rule in 16-bit lanes: S is at most 25500.
            for (int32_t k = 0; k < packed; ++k) {
                const uint16_t r = static_cast<uint16_t>(chunk.red(k));
                const uint16_t g = static_cast<uint16_t>(chunk.green(k));
                const uint16_t b = static_cast<uint16_t>(chunk.blue(k));
                const uint16_t sum = static_cast<uint16_t>(30 * r + 59 * g + 11 * b);
                const uint16_t level = static_cast<uint16_t>(sum / 100);
                const bool whole = sum != 0 && static_cast<uint16_t>(level * 100) == sum;
                const bool below = b < static_cast<uint16_t>(20 * r + 56 * g);
                out[column + k] = static_cast<uint8_t>(level - (whole & below));
            }
            if (chromaPlane != nullptr && packed > 0)
                chromaOf.chunk(chunk, packed, chromaPlane + rowStart + column);
            column += packed;
            if (packed < count) {
                const int32_t* v = chunk.outlier;
                out[column] = static_cast<uint8_t>(grayLevel(v[0], v[1], v[2]));
                if (chromaPlane != nullptr) chromaPlane[rowStart + column] = chromaOf(v[0], v[1], v[2]);
                // A value beyond a byte has no place in the stored rows:
                // the binarizer then reads the rows itself.
                outliers = true;
                ++column;
            }
        }
        edges.rowRead(row);
    }
    edges.finish(!outliers && chunk.stepsDiffer == 0);
    chromaMadeWithGray = chromaPlane != nullptr;
    return Status::Ok;
}

// Outside an analysis, or when the gray pass could not make it, the chroma
// plane is made on its own, a chunk of a row at a time as with the gray
// plane: the chunk's table entries come out of vector lanes.
Status PageAnalyzer::makeChromaPlane() {
    const bool made = chromaMadeWithGray;
    const bool failed = chromaFailedWithGray;
    chromaMadeWithGray = false;
    chromaFailedWithGray = false;
    // The one request for the block was the gray pass's; the stages one by
    // one would have made it here and failed, before asking for any pixel.
    if (failed && detail::PlaneBlocks::inAnalysis(*this)) return Status::NoMemory;
    if (made && detail::PlaneBlocks::fits(*this, chromaMap, chromaBlock, detail::pixelCount(*this))) {
        // The gray pass made the plane from the values that the pixel source
        // gives here too, as an offset keeps its values throughout an
        // analysis. The source is still asked as the plain form asks it, so
        // that a host sees the same calls whichever pass made the plane;
        // readers that inline into this loop, as plain loads do, leave
        // nothing of it.
        for (int32_t row = 0; row < height; ++row) {
            const int32_t rowOffset = static_cast<int32_t>(row * bytesPerLine);
            for (int32_t column = 0; column < width; ++column) {
                const int32_t offset = column * pixelStep() + rowOffset;
                static_cast<void>(red(offset));
                static_cast<void>(green(offset));
                static_cast<void>(blue(offset));
            }
        }
        return Status::Ok;
    }
    if (!detail::PlaneBlocks::remakeChroma(*this)) return Status::NoMemory;
    ChunkChannels chunk;
    PixelChroma chromaOf;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t rowOffset = static_cast<int32_t>(row * bytesPerLine);
        double* out = chromaMap + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int32_t column = 0; column < width;) {
            const int32_t count = std::min(chunkPixels, width - column);
            const int32_t packed = chunk.read(*this, rowOffset, column, count);
            if (packed > 0) chromaOf.chunk(chunk, packed, out + column);
            column += packed;
            if (packed < count) {
                const int32_t* v = chunk.outlier;
                out[column] = chromaOf(v[0], v[1], v[2]);
                ++column;
            }
        }
    }
    return Status::Ok;
}

}  // namespace pageanalyzer
