// label_scan.h: scans of label-plane rows behind the host's region services.
//   firstSet, lastSet  the outermost non-zero labels of a stretch of a row
//   countTextStrips    the text pixels (label 1) of a row, per 8-column strip
//
// Label rows are mostly empty on a page of text, so each scan passes over
// empty stretches a block at a time, and counts in byte lanes; each answers
// exactly what the pixel-by-pixel scan answers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pageanalyzer::labelscan {

// Pixels tested at once for an empty stretch of a row.
inline constexpr int32_t kScanBlock = 16;
// Columns per strip of the text counts.
inline constexpr int32_t kTextStripWidth = 8;
// Strips whose text marks are taken at once.
inline constexpr int32_t kChunkStrips = 32;
// A multiply by this adds the eight bytes of a word into its top byte (no
// byte carries while every byte is 0 or 1).
inline constexpr uint64_t kByteSum = 0x0101010101010101ULL;
static_assert(kTextStripWidth == sizeof(uint64_t));

inline bool blockEmpty(const int32_t* p) {
    int32_t any = 0;
    for (int32_t k = 0; k < kScanBlock; ++k)
        any |= p[k];
    return any == 0;
}

// The first column from `begin` up to `end` - 1 whose label is not 0, or
// `end` when none is.
inline int32_t firstSet(const int32_t* line, int32_t begin, int32_t end) {
    int32_t c = begin;
    while (c + kScanBlock <= end && blockEmpty(line + c))
        c += kScanBlock;
    while (c < end && line[c] == 0)
        ++c;
    return c;
}

// The last column from `end` - 1 down to `begin` whose label is not 0, or
// `none` when none is.
inline int32_t lastSet(const int32_t* line, int32_t begin, int32_t end, int32_t none) {
    int32_t c = end;
    while (c - kScanBlock >= begin && blockEmpty(line + c - kScanBlock))
        c -= kScanBlock;
    while (c > begin && line[c - 1] == 0)
        --c;
    return c > begin ? c - 1 : none;
}

// A row's text: how many pixels, and the first and last strips holding any
// (-1 when none).
struct StripCounts {
    int64_t pixels;
    int32_t firstStrip, lastStrip;
};

// Text pixels of strip s of line[0 .. columns - 1] (columns s x 8 on, the
// last strip possibly narrower) go to counts[s x stride]. The marks of a
// chunk of strips are compared into bytes in vector lanes, and each strip's
// eight marks are summed as one 64-bit word.
inline StripCounts countTextStrips(const int32_t* line, int32_t columns, int32_t* counts,
                                   std::size_t stride) {
    StripCounts row{0, -1, -1};
    const auto store = [&](int32_t s, int32_t count) {
        counts[static_cast<std::size_t>(s) * stride] = count;
        row.pixels += count;
        if (count != 0) {
            if (row.firstStrip < 0) row.firstStrip = s;
            row.lastStrip = s;
        }
    };
    const int32_t fullStrips = columns / kTextStripWidth;
    for (int32_t first = 0; first < fullStrips; first += kChunkStrips) {
        const int32_t strips = std::min(kChunkStrips, fullStrips - first);
        const int32_t* chunk = line + static_cast<std::size_t>(first) * kTextStripWidth;
        uint8_t marks[kChunkStrips * kTextStripWidth];
        for (int32_t c = 0; c < strips * kTextStripWidth; ++c)
            marks[c] = chunk[c] == 1;
        for (int32_t k = 0; k < strips; ++k) {
            uint64_t word;
            std::memcpy(&word, marks + k * kTextStripWidth, sizeof word);
            store(first + k, static_cast<int32_t>((word * kByteSum) >> 56));
        }
    }
    if (fullStrips * kTextStripWidth < columns) {
        int32_t count = 0;
        for (int32_t c = fullStrips * kTextStripWidth; c < columns; ++c)
            count += line[c] == 1;
        store(fullStrips, count);
    }
    return row;
}

}  // namespace pageanalyzer::labelscan
