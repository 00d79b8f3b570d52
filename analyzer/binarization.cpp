// binarization.cpp: dark pixels and edges.
//   chooseThresholdMode  one page threshold for an even light-gray ground
//   binarizeGlobal       label and edge planes under the page threshold
//   binarizeAdaptive     the same under 7 x 5 overlapping block thresholds
//   isEdge               whether one pixel lies on an edge
//   laplacianExceeds     the 3 x 3 Laplacian of the raw channels at a pixel
//
// A pixel is dark when its gray level lies below its threshold, lowered by
// the caps of the margins it lies in. Every pixel that is not dark is tested
// for an edge: |L(red)| + |L(green)| + |L(blue)| > edgeThreshold, with L the
// Laplacian of the raster's channels (so an edge between two colours of the
// same gray level counts too).
//
// isEdge and laplacianExceeds are the plain per-pixel form (27 channel reads
// per pixel). The binarizers compute the same answers row by row: each
// raster row is read once, its channels packed into the label plane's row
// (which is free until the row's labels are known), and the Laplacian of a
// whole row comes out of one loop over three such rows as 9 x centre - (sum
// of the 3 x 3 window), which equals 8 x centre minus the eight neighbours.
// Answering for dark pixels too costs less than skipping them in that loop;
// a dark pixel's edge entry is 1 either way.
#include "binarization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace pageanalyzer {

using detail::allocate;
using detail::blockColumns;
using detail::blockRows;
using detail::release;

namespace {

// Bands of gray levels for the threshold mode: dark below 160, light gray
// 160 to 224, white above.
constexpr int32_t lightFirst = 160;
constexpr int32_t lightLast = 224;
constexpr int32_t histogramSize = 256;
// A row or column belongs to the band of light pixels from this count up.
constexpr int32_t bandCount = 5;
// A row or column of the band is sparse below this count.
constexpr int32_t sparseCount = 10;
// The page threshold lies this far below the most common light level.
constexpr int32_t peakOffset = 30;

// Bright levels of a block; the search for a split runs over 211 to 230
// against the split at 210.
constexpr int32_t brightFirst = 200;
constexpr int32_t brightLast = 255;
constexpr int32_t baseSplit = 210;
constexpr int32_t lastSplit = 230;
constexpr double minSeparation = 0.8;

// Pixels closer to the page edge than this are never edge-tested: two rows
// and columns at the top and left, one at the bottom and right.
constexpr int32_t firstTested = 2;

// Laplacian weights, row-major; the response of a channel is 8 x centre
// minus the eight neighbours, a whole number of at most 2040 in size, so
// integer weights give the same sums as single-precision ones.
constexpr int32_t laplacian[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};

int32_t rasterStep(const PageAnalyzer& a) { return a.pixelFormat == 2 ? 4 : 3; }

// First index from `from` up to `count` for which `inside` fails; the margin
// tests are monotone in the row or column, so the passing ones form a run.
template <class Test>
int32_t runEnd(int32_t from, int32_t count, Test inside) {
    int32_t index = from;
    while (index < count && inside(index))
        ++index;
    return index;
}

// The margin-cap rule as whole-row and whole-column ranges. The double
// margins are compared with each integer row or column as they are, so
// fractional margins cover the rows below them (2.5 covers rows 0 to 2).
struct MarginCaps {
    int32_t topEnd, bottomBegin, leftEnd, rightBegin;
    int32_t topCap, bottomCap, leftCap, rightCap;

    explicit MarginCaps(const PageAnalyzer& a) {
        const double bottomLimit = static_cast<double>(a.height) - a.bottomMargin;
        const double rightLimit = static_cast<double>(a.width) - a.rightMargin;
        topEnd = runEnd(0, a.height, [&](int32_t row) { return row < a.topMargin; });
        bottomBegin = runEnd(0, a.height, [&](int32_t row) { return !(row >= bottomLimit); });
        leftEnd = runEnd(0, a.width, [&](int32_t column) { return column < a.leftMargin; });
        rightBegin = runEnd(0, a.width, [&](int32_t column) { return !(column >= rightLimit); });
        topCap = a.topMarginThreshold;
        bottomCap = a.bottomMarginThreshold;
        leftCap = a.leftMarginThreshold;
        rightCap = a.rightMarginThreshold;
    }

    // `base` lowered by the caps of the top and bottom margins at `row`.
    int32_t forRow(int32_t base, int32_t row) const {
        if (row < topEnd) base = std::min(base, topCap);
        if (row >= bottomBegin) base = std::min(base, bottomCap);
        return base;
    }

    // A row's threshold lowered by the caps of the side margins at `column`.
    int32_t forColumn(int32_t rowThreshold, int32_t column) const {
        if (column < leftEnd) rowThreshold = std::min(rowThreshold, leftCap);
        if (column >= rightBegin) rowThreshold = std::min(rowThreshold, rightCap);
        return rowThreshold;
    }
};

// The base thresholds of one row: segment k covers the columns from
// end[k - 1] (0 for the first) to end[k] - 1.
struct RowThresholds {
    int32_t segments;
    int32_t end[blockColumns];
    int32_t base[blockColumns];
};

// While the edge test runs, the label plane is the pass's rolling store:
// the 4 x width bytes of a row hold its red, green and blue values and its
// darkness, one byte plane after the other, until the edge test of the row
// below has read them; then the darkness becomes the row's labels.
enum StorePlane { RedBytes = 0, GreenBytes = 1, BlueBytes = 2, DarkBytes = 3 };

// Columns per chunk of the edge loop, whose 16-bit totals live on the stack.
constexpr int32_t edgeChunk = 256;

// The bytes of one row's red, green and blue planes.
std::size_t storedRowBytes(int32_t width) { return 3 * static_cast<std::size_t>(width); }

// The gray pass's edge answers are kept a bit per pixel, bit i of byte j
// for column 8 j + i, rows answerBytes(width) apart. After them come the
// three stored rows and a row of one byte per answer (and eight more, as
// rows are packed and unpacked eight at a time), in which a row is made
// before it is packed and unpacked before it is joined with the darkness.
std::size_t answerBytes(int32_t width) { return (static_cast<std::size_t>(width) + 7) / 8; }

struct AnswerLayout {
    std::size_t rows, flags, total;
    explicit AnswerLayout(const PageAnalyzer& a)
        : rows(answerBytes(a.width) * static_cast<std::size_t>(a.height)),
          flags(rows + 3 * storedRowBytes(a.width)),
          total(flags + static_cast<std::size_t>(a.width) + 8) {}
};

// Eight answers of 0 or 1, one a byte, as eight bits and back: the
// multiplier adds each byte's bit into the top byte at its place.
constexpr uint64_t packMultiplier = 0x0102040810204080ull;

struct Unpacked {
    uint64_t bytes[256];
};

constexpr Unpacked makeUnpacked() {
    Unpacked table{};
    for (uint32_t bits = 0; bits < 256; ++bits)
        for (uint32_t i = 0; i < 8; ++i)
            table.bytes[bits] |= static_cast<uint64_t>(bits >> i & 1) << (8 * i);
    return table;
}

constexpr Unpacked unpacked = makeUnpacked();

// A row of `width` answers, a byte each, as bits; up to seven bytes past
// the row are read and must be 0.
void packAnswers(const uint8_t* flags, int32_t width, uint8_t* bits) {
    const std::size_t bytes = answerBytes(width);
    for (std::size_t j = 0; j < bytes; ++j) {
        uint64_t eight = 0;
        std::memcpy(&eight, flags + 8 * j, sizeof eight);
        bits[j] = static_cast<uint8_t>(eight * packMultiplier >> 56);
    }
}

// A row of bits back to a byte per answer (eight more bytes are written).
void unpackAnswers(const uint8_t* bits, int32_t width, uint8_t* flags) {
    const std::size_t bytes = answerBytes(width);
    for (std::size_t j = 0; j < bytes; ++j)
        std::memcpy(flags + 8 * j, &unpacked.bytes[bits[j]], sizeof(uint64_t));
}
// The largest summed response: 3 channels x 8 x 255.
constexpr int32_t maxResponse = 6120;

// Row `row` of the raster, read through the host's readers, as byte planes.
// The values pass through a 32-bit stack buffer: byte stores may alias
// anything, also what the inlined readers load (the host's pointers), which
// the compiler would then fetch again for every channel.
void packRow(PageAnalyzer& a, int32_t row, int32_t step, uint8_t* out) {
    const int32_t width = a.width;
    uint8_t* red = out + RedBytes * width;
    uint8_t* green = out + GreenBytes * width;
    uint8_t* blue = out + BlueBytes * width;
    uint32_t values[edgeChunk];
    int32_t offset = row * static_cast<int32_t>(a.bytesPerLine);
    for (int32_t first = 0; first < width; first += edgeChunk) {
        const int32_t count = std::min(edgeChunk, width - first);
        for (int32_t k = 0; k < count; ++k, offset += step)
            values[k] = static_cast<uint32_t>(a.red(offset)) | static_cast<uint32_t>(a.green(offset)) << 8 |
                        static_cast<uint32_t>(a.blue(offset)) << 16;
        for (int32_t k = 0; k < count; ++k) {
            red[first + k] = static_cast<uint8_t>(values[k]);
            green[first + k] = static_cast<uint8_t>(values[k] >> 8);
            blue[first + k] = static_cast<uint8_t>(values[k] >> 16);
        }
    }
}

// The calls that packRow makes for row `row`, for a pass that has the
// row's values already: the pixel source is asked the same either way.
void askRow(PageAnalyzer& a, int32_t row, int32_t step) {
    int32_t offset = row * static_cast<int32_t>(a.bytesPerLine);
    for (int32_t column = 0; column < a.width; ++column, offset += step) {
        static_cast<void>(a.red(offset));
        static_cast<void>(a.green(offset));
        static_cast<void>(a.blue(offset));
    }
}

// total[k] += |9 x centre - window sum| of one channel for columns
// begin + k; every term fits 16 bits (at most 9 x 255 and 6120 in sum).
// The window is summed as three column sums of the three rows, each column
// sum shared by the three windows that hold it.
void addResponses(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t begin, int32_t count,
                  int16_t* total) {
    int16_t columnSum[edgeChunk + 2];
    for (int32_t k = 0; k < count + 2; ++k) {
        const int32_t c = begin - 1 + k;
        columnSum[k] = static_cast<int16_t>(up[c] + mid[c] + down[c]);
    }
    for (int32_t k = 0; k < count; ++k) {
        const int16_t window = static_cast<int16_t>(columnSum[k] + columnSum[k + 1] + columnSum[k + 2]);
        const int16_t response = static_cast<int16_t>(9 * mid[begin + k] - window);
        total[k] = static_cast<int16_t>(total[k] + (response < 0 ? -response : response));
    }
}

// Totals run from 0 to 6120, so a limit outside -1 .. 6120 answers alike
// for every pixel and can be held in 16 bits.
int16_t responseLimit(int32_t limit) { return static_cast<int16_t>(std::clamp(limit, -1, maxResponse)); }

// The summed Laplacian totals of the stored row `mid` for columns first ..
// first + count - 1 (count at most edgeChunk); `up` and `down` are the
// stored rows around it.
void rowTotals(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width, int32_t first,
               int32_t count, int16_t* total) {
    std::fill(total, total + count, 0);
    for (int32_t channel = RedBytes; channel <= BlueBytes; ++channel)
        addResponses(up + channel * width, mid + channel * width, down + channel * width, first, count,
                     total);
}

// edges[c] = 1 for the dark pixels of the stored row `mid` and, among the
// others, for those of columns begin .. end - 1 whose summed Laplacian
// exceeds `limit`; `up` and `down` are the stored rows around it.
void markEdges(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width, int32_t begin,
               int32_t end, int32_t limit, int32_t* edges) {
    const uint8_t* dark = mid + DarkBytes * width;
    for (int32_t column = 0; column < begin; ++column)
        edges[column] = dark[column];
    for (int32_t column = std::max(begin, end); column < width; ++column)
        edges[column] = dark[column];
    const int16_t limit16 = responseLimit(limit);
    int16_t total[edgeChunk];
    for (int32_t first = begin; first < end; first += edgeChunk) {
        const int32_t count = std::min(edgeChunk, end - first);
        rowTotals(up, mid, down, width, first, count, total);
        for (int32_t k = 0; k < count; ++k)
            edges[first + k] = dark[first + k] | (total[k] > limit16);
    }
}

// Whether the binarizers' edge test tests any pixel of the page, and the
// columns it tests.
struct TestedArea {
    int32_t lastRow, begin, end;
    bool any;
    explicit TestedArea(const PageAnalyzer& a)
        : lastRow(a.height - 2),
          begin(firstTested),
          end(std::max(a.width - 1, firstTested)),
          any(a.edgeTestEnabled && firstTested <= lastRow && begin < end) {}
};

// The stored darkness of a row becomes its labels. The int32 labels of
// columns up to c cover bytes below 4 (c + 1), which never reach the dark
// byte of a later column (at 3 x width + c + 1 or above), so a chunk copied
// out first can be widened in place, chunks in increasing order.
void storeLabels(int32_t* row, int32_t width) {
    const uint8_t* dark = reinterpret_cast<const uint8_t*>(row) + DarkBytes * width;
    uint8_t chunk[edgeChunk];
    for (int32_t first = 0; first < width; first += edgeChunk) {
        const int32_t count = std::min(edgeChunk, width - first);
        std::copy(dark + first, dark + first + count, chunk);
        for (int32_t k = 0; k < count; ++k)
            row[first + k] = chunk[k];
    }
}

// dark[c] = 1 when gray[c] < limit, for columns first .. last - 1. Gray
// levels are bytes, so a limit at or below 0 marks none and one above 255
// marks all; between, the comparison is made in bytes, 16 pixels a lane
// rather than the 4 that a comparison with the int32 limit would take.
void markDark(const uint8_t* gray, int32_t first, int32_t last, int32_t limit, uint8_t* dark) {
    if (limit <= 0 || limit > UINT8_MAX) {
        std::fill(dark + first, dark + last, static_cast<uint8_t>(limit > 0));
        return;
    }
    const auto below = static_cast<uint8_t>(limit);
    for (int32_t column = first; column < last; ++column)
        dark[column] = gray[column] < below;
}

// Calls `run(begin, end, threshold)` for the pieces of columns begin .. end - 1
// over which the side margins' caps stay the same, `threshold` being the
// row's threshold lowered by them.
template <class Run>
void forEachCapRun(const MarginCaps& caps, int32_t begin, int32_t end, int32_t rowThreshold, Run run) {
    int32_t cuts[4] = {begin, std::clamp(caps.leftEnd, begin, end), std::clamp(caps.rightBegin, begin, end),
                       end};
    if (cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    for (int32_t k = 0; k < 3; ++k)
        if (cuts[k] < cuts[k + 1]) run(cuts[k], cuts[k + 1], caps.forColumn(rowThreshold, cuts[k]));
}

// Writes labelMap and edgeMap from the gray plane: `plan(row, thresholds)`
// gives each row's base thresholds, the margin caps lower them, and every
// pixel that is not dark gets the edge test's answer.
template <class Plan>
void writePlanes(PageAnalyzer& a, Plan plan) {
    const MarginCaps caps(a);
    const int32_t width = a.width;
    const int32_t height = a.height;
    const int32_t step = rasterStep(a);
    const TestedArea area(a);
    const int32_t lastTestedRow = area.lastRow;
    const int32_t testBegin = area.begin;
    const int32_t testEnd = area.end;
    const bool edgeTest = area.any;
    const auto rowOf = [&](int32_t* plane, int32_t row) {
        return plane + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    };
    const auto forEachRun = [&](int32_t row, RowThresholds& thresholds, auto run) {
        plan(row, thresholds);
        int32_t segmentBegin = 0;
        for (int32_t s = 0; s < thresholds.segments; ++s) {
            const int32_t begin = segmentBegin;
            const int32_t end = std::min(thresholds.end[s], width);
            segmentBegin = end;
            if (begin >= end) continue;
            forEachCapRun(caps, begin, end, caps.forRow(thresholds.base[s], row), run);
        }
    };

    // With the gray pass's answers a pixel's edge entry is its darkness or
    // its answer; the rows are still asked for as the row pass asks.
    if (uint8_t* answers = edgeTest ? detail::PlaneBlocks::edgeAnswers(a) : nullptr) {
        const AnswerLayout layout(a);
        uint8_t* const answer = answers + layout.flags;
        RowThresholds thresholds;
        for (int32_t row = 0; row < height; ++row) {
            const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
            const uint8_t* gray = a.grayMap + rowStart;
            unpackAnswers(answers + static_cast<std::size_t>(row) * answerBytes(width), width, answer);
            int32_t* label = a.labelMap + rowStart;
            int32_t* edges = a.edgeMap + rowStart;
            if (row + 1 < height) askRow(a, row + 1, step);
            forEachRun(row, thresholds, [&](int32_t first, int32_t last, int32_t limit) {
                for (int32_t column = first; column < last; ++column) {
                    const int32_t dark = gray[column] < limit;
                    label[column] = dark;
                    edges[column] = dark | answer[column];
                }
            });
        }
        return;
    }
    const auto stored = [&](int32_t row) { return reinterpret_cast<uint8_t*>(rowOf(a.labelMap, row)); };

    // Row 0 lies in no tested pixel's window: its channels are never read.
    RowThresholds thresholds;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* gray = a.grayMap + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        int32_t* label = rowOf(a.labelMap, row);
        int32_t* edges = rowOf(a.edgeMap, row);
        uint8_t* dark = stored(row) + DarkBytes * width;
        if (edgeTest && row + 1 < height) packRow(a, row + 1, step, stored(row + 1));

        forEachRun(row, thresholds, [&](int32_t first, int32_t last, int32_t limit) {
            if (edgeTest) {
                markDark(gray, first, last, limit, dark);
            } else {
                for (int32_t column = first; column < last; ++column) {
                    label[column] = gray[column] < limit;
                    edges[column] = label[column];
                }
            }
        });
        if (!edgeTest) continue;

        const bool tested = row >= firstTested && row <= lastTestedRow;
        markEdges(tested ? stored(row - 1) : nullptr, stored(row), tested ? stored(row + 1) : nullptr, width,
                  testBegin, tested ? testEnd : testBegin, a.edgeThreshold, edges);
        // The row above has served its last window.
        if (row > 0) storeLabels(rowOf(a.labelMap, row - 1), width);
    }
    if (edgeTest && height > 0) storeLabels(rowOf(a.labelMap, height - 1), width);
}

// New label and edge planes (or the page before's blocks); false when
// either allocation failed (that member is then null).
bool remakePlanes(PageAnalyzer& a) { return detail::PlaneBlocks::remakeBinary(a); }

constexpr int32_t brightLevels = brightLast - brightFirst + 1;
constexpr int32_t blockCount = blockRows * blockColumns;

// The bright-level counts of every block.
using BlockCounts = int32_t[blockCount][brightLevels];

// Where blocks along one axis begin and end, clipped to the page, sorted
// and without repeats; the stretches between two cuts lie wholly inside or
// wholly outside each block. Returns how many cuts there are.
int32_t gridCuts(int32_t size, int32_t step, int32_t blocks, int32_t extent, int32_t* cuts) {
    int32_t count = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        const int64_t first = static_cast<int64_t>(k) * step;
        cuts[count++] = static_cast<int32_t>(std::min<int64_t>(first, extent));
        cuts[count++] = static_cast<int32_t>(std::min<int64_t>(first + size, extent));
    }
    std::sort(cuts, cuts + count);
    return static_cast<int32_t>(std::unique(cuts, cuts + count) - cuts);
}

// Bit k set when block k along the axis holds all of begin .. end - 1.
uint32_t coveringBlocks(int32_t begin, int32_t end, int32_t size, int32_t step, int32_t blocks,
                        int32_t extent) {
    uint32_t mask = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        const int64_t first = std::min<int64_t>(static_cast<int64_t>(k) * step, extent);
        const int64_t last = std::min<int64_t>(static_cast<int64_t>(k) * step + size, extent);
        if (first <= begin && end <= last) mask |= 1u << k;
    }
    return mask;
}

// Level counts in four interleaved tables, which break the store-to-load
// chain that a run of equal levels (white paper) would otherwise put on one
// counter.
struct LevelCounts {
    int32_t partial[4][histogramSize] = {};

    // Adds the levels of gray[left .. right - 1].
    void add(const uint8_t* gray, int32_t left, int32_t right) {
        int32_t column = left;
        for (; column + 4 <= right; column += 4) {
            ++partial[0][gray[column]];
            ++partial[1][gray[column + 1]];
            ++partial[2][gray[column + 2]];
            ++partial[3][gray[column + 3]];
        }
        for (; column < right; ++column)
            ++partial[0][gray[column]];
    }

    int32_t operator[](int32_t level) const {
        return partial[0][level] + partial[1][level] + partial[2][level] + partial[3][level];
    }
};

// Adds the bright levels of rows top .. bottom - 1, columns left .. right - 1
// to `counts`.
void countBright(const PageAnalyzer& a, int32_t top, int32_t bottom, int32_t left, int32_t right,
                 int32_t* counts) {
    LevelCounts levels;
    for (int32_t row = top; row < bottom; ++row)
        levels.add(a.grayMap + static_cast<std::size_t>(row) * static_cast<std::size_t>(a.width), left,
                   right);
    for (int32_t level = brightFirst; level <= brightLast; ++level)
        counts[level - brightFirst] += levels[level];
}

// The counts of all blocks in one pass: the grid's cuts split the page into
// cells that lie wholly inside or outside each block, so every pixel is
// counted once however much the blocks overlap, and each cell's counts go
// to the blocks that hold it.
void countBlocks(const PageAnalyzer& a, const detail::BlockGeometry& g, BlockCounts& counts) {
    for (auto& block : counts)
        std::fill(block, block + brightLevels, 0);
    int32_t rowCuts[2 * blockRows];
    int32_t columnCuts[2 * blockColumns];
    const int32_t rowCutCount = gridCuts(g.blockHeight, g.rowStep, blockRows, a.height, rowCuts);
    const int32_t columnCutCount = gridCuts(g.blockWidth, g.columnStep, blockColumns, a.width, columnCuts);
    for (int32_t r = 0; r + 1 < rowCutCount; ++r) {
        const int32_t top = rowCuts[r], bottom = rowCuts[r + 1];
        const uint32_t rows = coveringBlocks(top, bottom, g.blockHeight, g.rowStep, blockRows, a.height);
        if (rows == 0) continue;
        for (int32_t c = 0; c + 1 < columnCutCount; ++c) {
            const int32_t left = columnCuts[c], right = columnCuts[c + 1];
            const uint32_t columns =
                coveringBlocks(left, right, g.blockWidth, g.columnStep, blockColumns, a.width);
            if (columns == 0) continue;
            int32_t cell[brightLevels] = {};
            countBright(a, top, bottom, left, right, cell);
            for (int32_t i = 0; i < blockRows; ++i) {
                if (!(rows >> i & 1)) continue;
                for (int32_t j = 0; j < blockColumns; ++j) {
                    if (!(columns >> j & 1)) continue;
                    int32_t* block = counts[i * blockColumns + j];
                    for (int32_t level = 0; level < brightLevels; ++level)
                        block[level] += cell[level];
                }
            }
        }
    }
}

}  // namespace

namespace detail {

// The block is laid out as AnswerLayout says; the stored rows have the
// layout of the row pass's rows in the label plane.
EdgeRecorder::EdgeRecorder(PageAnalyzer& analyzer) : a_(analyzer) {
    if (!PlaneBlocks::inAnalysis(a_) || !TestedArea(a_).any) return;
    const AnswerLayout layout(a_);
    uint8_t* block = PlaneBlocks::remakeEdgeAnswers(a_, layout.total);
    if (block == nullptr) {
        ready_ = false;
        return;
    }
    answers_ = block;
    rows_ = block + layout.rows;
    flags_ = block + layout.flags;
    // Packing reads up to seven bytes past the row's answers.
    std::fill(flags_ + a_.width, flags_ + a_.width + 8, 0);
}

uint8_t* EdgeRecorder::channels(int32_t row) const {
    return rows_ + static_cast<std::size_t>(row % 3) * storedRowBytes(a_.width);
}

// Every row is either tested, and answered once the row below it is in, or
// answers 0 throughout, as the row pass leaves such a row's edges to its
// darkness alone.
void EdgeRecorder::rowRead(int32_t row) {
    if (answers_ == nullptr) return;
    const TestedArea area(a_);
    const auto answerRow = [&](int32_t r) {
        return answers_ + static_cast<std::size_t>(r) * answerBytes(a_.width);
    };
    if (row < firstTested || row > area.lastRow)
        std::fill(answerRow(row), answerRow(row) + answerBytes(a_.width), 0);
    const int32_t tested = row - 1;
    if (tested < firstTested || tested > area.lastRow) return;
    uint8_t* answer = flags_;
    std::fill(answer, answer + area.begin, 0);
    std::fill(answer + area.end, answer + a_.width, 0);
    const int16_t limit16 = responseLimit(a_.edgeThreshold);
    int16_t total[edgeChunk];
    for (int32_t first = area.begin; first < area.end; first += edgeChunk) {
        const int32_t count = std::min(edgeChunk, area.end - first);
        rowTotals(channels(tested - 1), channels(tested), channels(row), a_.width, first, count, total);
        for (int32_t k = 0; k < count; ++k)
            answer[first + k] = total[k] > limit16;
    }
    packAnswers(answer, a_.width, answerRow(tested));
}

void EdgeRecorder::finish(bool exact) { PlaneBlocks::edgeAnswersDone(a_, answers_ != nullptr && exact); }

// The grid's sizes are 3 x height / 14 and 3 x width / 10, its steps two
// thirds of them through a constant just below two thirds: a size that is
// a multiple of 3 steps one less than 2 x size / 3, which is what
// (2 x size - 1) / 3 gives for every size.
BlockGeometry blockGeometry(int32_t width, int32_t height) {
    const auto size = [](int32_t extent, int32_t parts) {
        return static_cast<int32_t>(3 * static_cast<int64_t>(extent) / (2 * static_cast<int64_t>(parts)));
    };
    const auto stepOf = [](int32_t blockSize) { return blockSize > 0 ? (2 * blockSize - 1) / 3 : 0; };
    BlockGeometry g{};
    g.blockHeight = size(height, blockRows);
    g.rowStep = stepOf(g.blockHeight);
    g.blockWidth = size(width, blockColumns);
    g.columnStep = stepOf(g.blockWidth);
    return g;
}

// (position - size / 2) / step + 0.5 truncated, in integers: for a
// non-negative distance d that is floor((2d + step) / (2 step)); a negative
// distance ends at block 0 after the clamp either way.
int32_t nearestBlock(int32_t position, int32_t blockSize, int32_t step, int32_t lastBlock) {
    if (step == 0) return 0;
    const int64_t distance = static_cast<int64_t>(position) - blockSize / 2;
    if (distance < 0) return 0;
    const int64_t block = (2 * distance + step) / (2 * static_cast<int64_t>(step));
    return static_cast<int32_t>(std::min<int64_t>(block, lastBlock));
}

// Between-class search over the bright levels. The class sums are whole
// numbers kept as integers, so a level without pixels changes neither them
// nor the running weights and its split repeats the previous value to the
// last bit: the strict comparison then keeps the earlier split.
int32_t blockThreshold(const int32_t* histogram, int32_t fallback) {
    int64_t count = 0;
    int64_t weighted = 0;
    for (int32_t level = brightFirst; level <= brightLast; ++level) {
        count += histogram[level];
        weighted += static_cast<int64_t>(level - brightFirst) * histogram[level];
    }
    if (count == 0) return fallback;
    const double n = static_cast<double>(count);
    const double mean = static_cast<double>(weighted) / n;
    double spread = 0.0;
    for (int32_t level = brightFirst; level <= brightLast; ++level) {
        const double x = level - brightFirst - mean;
        spread += histogram[level] * x * x;
    }
    const double variance = spread / n;

    int64_t lowerCount = 0, lowerSum = 0, upperCount = 0, upperSum = 0;
    for (int32_t level = brightFirst; level <= brightLast; ++level) {
        const int64_t h = histogram[level];
        const int64_t x = level - brightFirst;
        if (level < baseSplit) {
            lowerCount += h;
            lowerSum += x * h;
        } else {
            upperCount += h;
            upperSum += x * h;
        }
    }
    double w0 = static_cast<double>(lowerCount) / n;
    double w1 = static_cast<double>(upperCount) / n;
    if (w0 == 0.0 || w1 == 0.0) return fallback;
    const auto between = [&] {
        const double m0 = static_cast<double>(lowerSum) / (n * w0);
        const double m1 = static_cast<double>(upperSum) / (n * w1);
        return w0 * (m0 - mean) * (m0 - mean) + w1 * (m1 - mean) * (m1 - mean);
    };
    double best = between();
    int32_t chosen = baseSplit;
    for (int32_t split = baseSplit + 1; split <= lastSplit; ++split) {
        const int64_t h = histogram[split - 1];
        const double p = static_cast<double>(h) / n;
        w0 += p;
        w1 -= p;
        lowerSum += static_cast<int64_t>(split - 1 - brightFirst) * h;
        upperSum -= static_cast<int64_t>(split - 1 - brightFirst) * h;
        upperCount -= h;
        // An empty upper class has no mean (0 / 0): no value, never chosen,
        // and it stays empty for every later split.
        if (upperCount == 0) break;
        const double value = between();
        if (value > best && value / variance >= minSeparation) {
            best = value;
            chosen = split;
        }
    }
    return chosen != baseSplit ? chosen : fallback;
}

}  // namespace detail

Status PageAnalyzer::chooseThresholdMode() {
    // A page whose gray plane was never made has no levels to count; like
    // the binarizers, refuse it rather than read through a null plane.
    if (grayMap == nullptr) return Status::NoMemory;
    int32_t* histogram = allocate<int32_t>(histogramSize);
    if (histogram == nullptr) return Status::NoMemory;
    std::fill(histogram, histogram + histogramSize, 0);

    const double bottomLimit = static_cast<double>(height) - bottomMargin;
    const double rightLimit = static_cast<double>(width) - rightMargin;
    const int32_t rowBegin = runEnd(0, height, [&](int32_t row) { return !(row >= topMargin); });
    const int32_t rowEnd = runEnd(rowBegin, height, [&](int32_t row) { return row < bottomLimit; });
    const int32_t columnBegin = runEnd(0, width, [&](int32_t column) { return !(column >= leftMargin); });
    const int32_t columnEnd = runEnd(columnBegin, width, [&](int32_t column) { return column < rightLimit; });

    // The dark and light pixels are the histogram's counts below and in the
    // light band, counted here by comparison alone, in byte lanes; the
    // histogram's only other use is the peak of a page that qualifies, so
    // its levels are counted only for such a page.
    int64_t dark = 0;
    int64_t light = 0;
    for (int32_t row = rowBegin; row < rowEnd; ++row) {
        const uint8_t* gray = grayMap + static_cast<std::size_t>(row) * width;
        int32_t rowDark = 0, rowLight = 0;
        for (int32_t column = columnBegin; column < columnEnd; ++column) {
            rowDark += gray[column] < lightFirst;
            rowLight += static_cast<uint8_t>(gray[column] - lightFirst) <= lightLast - lightFirst;
        }
        dark += rowDark;
        light += rowLight;
    }
    // A share of exactly 30 % goes on.
    if (light == 0 || 10 * light < 3 * (light + dark)) {
        release(histogram);
        return Status::Ok;
    }

    int32_t* rowCounts = allocate<int32_t>(static_cast<std::size_t>(height));
    int32_t* columnCounts = allocate<int32_t>(static_cast<std::size_t>(width));
    if (rowCounts == nullptr || columnCounts == nullptr) {
        release(histogram);
        release(rowCounts);
        release(columnCounts);
        return Status::NoMemory;
    }
    std::fill(rowCounts, rowCounts + height, 0);
    std::fill(columnCounts, columnCounts + width, 0);
    for (int32_t row = rowBegin; row < rowEnd; ++row) {
        const uint8_t* gray = grayMap + static_cast<std::size_t>(row) * width;
        for (int32_t column = columnBegin; column < columnEnd; ++column) {
            if (gray[column] >= lightFirst && gray[column] <= lightLast) {
                ++rowCounts[row];
                ++columnCounts[column];
            }
        }
    }

    // The band runs from the first to the last line holding bandCount light
    // pixels (the whole page when none does); its sparse lines are counted.
    const auto sparseShare = [](const int32_t* counts, int32_t size) {
        int32_t first = 0;
        while (first < size && counts[first] < bandCount)
            ++first;
        int32_t last = size - 1;
        while (last >= 0 && counts[last] < bandCount)
            --last;
        if (first == size) {
            first = 0;
            last = size - 1;
        }
        int64_t sparse = 0;
        for (int32_t index = first; index <= last; ++index)
            sparse += counts[index] < sparseCount;
        // At most one tenth of the band may be sparse.
        return 10 * sparse <= static_cast<int64_t>(last) - first + 1;
    };
    const bool rowsEven = sparseShare(rowCounts, height);
    const bool columnsEven = sparseShare(columnCounts, width);
    release(rowCounts);
    release(columnCounts);

    if (rowsEven && columnsEven) {
        thresholdMode = 1;
        LevelCounts levels;
        for (int32_t row = rowBegin; row < rowEnd; ++row)
            levels.add(grayMap + static_cast<std::size_t>(row) * width, columnBegin, columnEnd);
        for (int32_t level = 0; level < histogramSize; ++level)
            histogram[level] = levels[level];
        // The lowest of equally common levels wins.
        int32_t peak = lightFirst;
        for (int32_t level = lightFirst + 1; level <= lightLast; ++level)
            if (histogram[level] > histogram[peak]) peak = level;
        threshold = static_cast<int16_t>(peak - peakOffset);
    }
    release(histogram);
    return Status::Ok;
}

Status PageAnalyzer::binarizeGlobal() {
    if (grayMap == nullptr) return Status::NoMemory;
    if (!remakePlanes(*this)) return Status::NoMemory;
    const int32_t pageThreshold = threshold;
    const int32_t pageWidth = width;
    writePlanes(*this, [&](int32_t, RowThresholds& row) {
        row.segments = 1;
        row.end[0] = pageWidth;
        row.base[0] = pageThreshold;
    });
    return Status::Ok;
}

Status PageAnalyzer::binarizeAdaptive() {
    if (grayMap == nullptr) return Status::NoMemory;
    if (!remakePlanes(*this)) return Status::NoMemory;

    const detail::BlockGeometry g = detail::blockGeometry(width, height);
    int32_t* table = allocate<int32_t>(blockRows * blockColumns);
    int32_t* histogram = allocate<int32_t>(histogramSize);
    if (table == nullptr || histogram == nullptr) {
        release(table);
        release(histogram);
        return Status::NoMemory;
    }
    // Only the bright levels enter the split search; the histogram keeps the
    // others at zero.
    BlockCounts counts;
    countBlocks(*this, g, counts);
    std::fill(histogram, histogram + histogramSize, 0);
    for (int32_t block = 0; block < blockCount; ++block) {
        std::copy(counts[block], counts[block] + brightLevels, histogram + brightFirst);
        table[block] = detail::blockThreshold(histogram, threshold);
    }
    release(histogram);

    // Block columns change at fixed columns: find where each one starts.
    int32_t columnEnd[blockColumns];
    for (int32_t j = 0; j < blockColumns; ++j)
        columnEnd[j] = 0;
    for (int32_t column = 0; column < width; ++column)
        columnEnd[detail::nearestBlock(column, g.blockWidth, g.columnStep, blockColumns - 1)] = column + 1;
    for (int32_t j = 1; j < blockColumns; ++j)
        columnEnd[j] = std::max(columnEnd[j], columnEnd[j - 1]);

    writePlanes(*this, [&](int32_t row, RowThresholds& plan) {
        const int32_t i = detail::nearestBlock(row, g.blockHeight, g.rowStep, blockRows - 1);
        plan.segments = blockColumns;
        for (int32_t j = 0; j < blockColumns; ++j) {
            plan.end[j] = columnEnd[j];
            plan.base[j] = table[i * blockColumns + j];
        }
    });
    release(table);
    return Status::Ok;
}

bool PageAnalyzer::isEdge(int32_t row, int32_t column) {
    if (!edgeTestEnabled) return false;
    if (row < firstTested || column < firstTested || row > height - 2 || column > width - 2) return false;
    const int32_t step = rasterStep(*this);
    return laplacianExceeds(row * static_cast<int32_t>(bytesPerLine) + column * step, step);
}

bool PageAnalyzer::laplacianExceeds(int32_t offset, int32_t step) {
    const int32_t line = static_cast<int32_t>(bytesPerLine);
    int32_t redSum = 0, greenSum = 0, blueSum = 0;
    for (int32_t k = 0; k < 9; ++k) {
        const int32_t at = offset + (k / 3 - 1) * line + (k % 3 - 1) * step;
        redSum += laplacian[k] * red(at);
        greenSum += laplacian[k] * green(at);
        blueSum += laplacian[k] * blue(at);
    }
    return std::abs(redSum) + std::abs(greenSum) + std::abs(blueSum) > edgeThreshold;
}

Status detail::binarizePage(PageAnalyzer& analyzer) {
    Status status = analyzer.makeGrayPlane();
    if (status != Status::Ok) return status;
    status = analyzer.chooseThresholdMode();
    if (status != Status::Ok) return status;
    return analyzer.thresholdMode == 1 ? analyzer.binarizeGlobal() : analyzer.binarizeAdaptive();
}

}  // namespace pageanalyzer
