// mask_pieces.h: the pieces of a mask and the rectangles they are grown
// from, for fitting photos to their prints (refine.cpp).
//
//   pageanalyzer::Pieces pieces;
//   pieces.label(mask, stride, width, height);   // pieces.root[i]: run i's piece
//   frame.rowInside(y, left, slackT, slackU, from, to);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pageanalyzer {

// The forms of the scans along a mask's rows: sixteen pixels to a vector
// where the processor has them, or eight to a word (the tests hold the two
// to each other).
enum class MaskScan { Vectors, Portable };

// The first column from `x` on, before `end`, whose pixel of `row` is set
// (`set` false) or clear (`set` true); `end` when there is none. Ground
// and pieces are crossed many pixels at a time.
inline int32_t scanPast(const uint8_t* row, int32_t x, int32_t end, bool set,
                        MaskScan form = MaskScan::Vectors) {
#if defined(__SSE2__)
    if (form == MaskScan::Vectors) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= end; x += 16) {
            const int clear = _mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), zero));
            const int stops = set ? clear : clear ^ 0xffff;
            if (stops != 0) return x + __builtin_ctz(static_cast<unsigned>(stops));
        }
    }
#endif
    // Masks of 0s and 1s: a word of eight pixels is all ground or all set.
    const uint64_t across = set ? 0x0101010101010101ull : 0;
    for (uint64_t word; x + 8 <= end && (std::memcpy(&word, row + x, 8), word == across);)
        x += 8;
    while (x < end && (row[x] != 0) == set)
        ++x;
    return x;
}

namespace detail {

// The columns from .. to narrowed to those where the monotone `holds` is
// true, with `bracket(first, lo, hi)` first drawing lo and hi in towards
// the turn, keeping holds(lo) == first and holds(hi) != first; halving
// does the rest.
template <typename Holds, typename Bracket>
void narrowWith(const Holds& holds, const Bracket& bracket, int32_t& from, int32_t& to) {
    if (from > to) return;
    const bool first = holds(from), last = holds(to);
    if (first == last) {
        if (!first) to = from - 1;
        return;
    }
    int32_t lo = from, hi = to;  // holds(lo) == first, holds(hi) == last
    bracket(first, lo, hi);
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        (holds(mid) == first ? lo : hi) = mid;
    }
    if (first)
        to = lo;
    else
        from = hi;
}

}  // namespace detail

// Narrows the columns from .. to to those where `holds`, which is monotone
// along them, is true; to < from when it holds nowhere.
template <typename Holds>
void narrow(const Holds& holds, int32_t& from, int32_t& to) {
    detail::narrowWith(
        holds, [](bool, int32_t&, int32_t&) {}, from, to);
}

// narrow, where `guess` is about the column at which `holds` turns: the
// search starts there and widens its steps until it brackets the turn, so
// that a good guess takes a few tests where halving takes a dozen. Any
// guess (NaN too) gives narrow's columns.
template <typename Holds>
void narrowFrom(const Holds& holds, double guess, int32_t& from, int32_t& to) {
    const auto fromGuess = [&](bool first, int32_t& lo, int32_t& hi) {
        if (hi - lo <= 1) return;
        const int32_t at = !(guess >= lo + 1.0)   ? lo + 1
                           : !(guess <= hi - 1.0) ? hi - 1
                                                  : static_cast<int32_t>(guess);
        if (holds(at) == first) {
            lo = at;
            for (int32_t step = 1; step < hi - lo; step *= 2) {
                if (holds(lo + step) != first) {
                    hi = lo + step;
                    break;
                }
                lo += step;
            }
        } else {
            hi = at;
            for (int32_t step = 1; step < hi - lo; step *= 2) {
                if (holds(hi - step) == first) {
                    lo = hi - step;
                    break;
                }
                hi -= step;
            }
        }
    };
    detail::narrowWith(holds, fromGuess, from, to);
}

// Rectangle geometry of a region in the page's pixel-index frame.
struct Frame {
    double x0, y0, c, s;  // corner sample and direction
    double length, breadth;
    bool contains(double x, double y, double slackT, double slackU) const {
        return atOrPastStart(along(x, y), slackT) && atOrBeforeEnd(along(x, y), length, slackT) &&
               atOrPastStart(across(x, y), slackU) && atOrBeforeEnd(across(x, y), breadth, slackU);
    }
    // The four tests of contains, each monotone along a row of the page.
    double along(double x, double y) const { return (x - x0) * c + (y - y0) * s; }
    double across(double x, double y) const { return -(x - x0) * s + (y - y0) * c; }
    static bool atOrPastStart(double v, double slack) { return v >= -0.5 - slack; }
    static bool atOrBeforeEnd(double v, double side, double slack) { return v <= side - 0.5 + slack; }
    // Narrows the columns from .. to of row `y`, counted from column
    // `left`, to those where contains(left + x, y, slackT, slackU) holds: an
    // interval, since each of its tests is monotone along the row.
    void rowInside(int32_t y, int32_t left, double slackT, double slackU, int32_t& from, int32_t& to) const {
        const double py = y;
        // Each test turns about the column where the line of its bound
        // crosses the row.
        const double alongRow = (py - y0) * s, acrossRow = (py - y0) * c;
        auto alongAt = [&](double bound) { return x0 + (bound - alongRow) / c - left; };
        auto acrossAt = [&](double bound) { return x0 + (acrossRow - bound) / s - left; };
        narrowFrom([&](int32_t x) { return atOrPastStart(along(x + left, py), slackT); },
                   alongAt(-0.5 - slackT), from, to);
        narrowFrom([&](int32_t x) { return atOrBeforeEnd(along(x + left, py), length, slackT); },
                   alongAt(length - 0.5 + slackT), from, to);
        narrowFrom([&](int32_t x) { return atOrPastStart(across(x + left, py), slackU); },
                   acrossAt(-0.5 - slackU), from, to);
        narrowFrom([&](int32_t x) { return atOrBeforeEnd(across(x + left, py), breadth, slackU); },
                   acrossAt(breadth - 0.5 + slackU), from, to);
    }
    double centreX() const { return x0 + 0.5 * (length - 1) * c - 0.5 * (breadth - 1) * s; }
    double centreY() const { return y0 + 0.5 * (length - 1) * s + 0.5 * (breadth - 1) * c; }
};

// The 8-connected pieces of a mask as runs of each row. The runs lie in
// raster order, and each piece's root is its first run, so the pieces come
// in the order of their first pixels.
struct Pieces {
    static constexpr int32_t kRowsAhead = 4;
    struct Run {
        int32_t y, start, end;  // columns start .. end - 1 of row y
    };
    std::vector<Run> runs;
    std::vector<int32_t> rowStart;  // runs of row y: rowStart[y] .. rowStart[y + 1] - 1
    std::vector<int32_t> root;

    int32_t find(int32_t i) {
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    }
    void join(int32_t a, int32_t b) {
        a = find(a), b = find(b);
        if (a != b) root[std::max(a, b)] = std::min(a, b);
    }

    // The pieces of the mask of `width` x `height` at `mask`, rows `stride`
    // apart, whose pixels are 0 or 1.
    void label(const uint8_t* mask, size_t stride, int32_t width, int32_t height,
               MaskScan form = MaskScan::Vectors) {
        runs.clear();
        rowStart.assign(static_cast<size_t>(height) + 1, 0);
        for (int32_t y = 0; y < height; ++y) {
            rowStart[y] = static_cast<int32_t>(runs.size());
            const uint8_t* row = mask + static_cast<size_t>(y) * stride;
            // A window's rows lie apart in a mask freshly written and long
            // out of the cache: a row a few ahead is asked for as this one
            // is crossed.
            if (y + kRowsAhead < height)
                for (int32_t x = 0; x < width; x += 64)
                    __builtin_prefetch(row + kRowsAhead * stride + static_cast<size_t>(x));
            int32_t x = 0;
            while (x < width) {
                x = scanPast(row, x, width, false, form);
                if (x == width) break;
                const int32_t start = x;
                x = scanPast(row, x, width, true, form);
                runs.push_back({y, start, x});
            }
        }
        rowStart[height] = static_cast<int32_t>(runs.size());
        root.resize(runs.size());
        for (size_t i = 0; i < runs.size(); ++i)
            root[i] = static_cast<int32_t>(i);
        for (int32_t y = 1; y < height; ++y) {
            int32_t above = rowStart[y - 1];
            const int32_t aboveEnd = rowStart[y];
            for (int32_t j = rowStart[y]; j < rowStart[y + 1]; ++j) {
                // Runs touch, diagonally too, when each starts at most one
                // column past the other's end.
                while (above < aboveEnd && runs[above].end < runs[j].start)
                    ++above;
                for (int32_t k = above; k < aboveEnd && runs[k].start <= runs[j].end; ++k)
                    join(k, j);
            }
        }
        for (size_t i = 0; i < runs.size(); ++i)
            root[i] = find(static_cast<int32_t>(i));
    }
};

}  // namespace pageanalyzer
