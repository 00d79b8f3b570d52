// components.cpp: connected components of the dark pixels.
//   labelComponents        8-connected labels 2.., boxes and pixel counts
//   relabel                move a component's pixels to another value
//   eraseIfSmall           erase a component below the noise size both ways
//   contains               one box inside another
//   absorbEnclosed         a block takes what its box encloses
//   absorbEnclosedRotated  the same over a rotated rectangle
//
// Labelling is a two-pass scan with an equivalence table. The first pass
// gives each dark pixel a provisional label from its four scanned neighbours,
// records equivalences with one fixed update rule and keeps the extent of
// each provisional label run by run; the table is then resolved to roots,
// the roots are numbered from 2, the extents are merged into the records,
// and the second pass only looks every pixel up in the table.
//
// Absorption first walks a ring two pixels outside the block, erasing noise
// and giving up at the first component that is not noise, then merges every
// other component met inside the block's area into the block.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "internal.h"

namespace pageanalyzer {

using detail::allocate;
using detail::release;

namespace {

// Labels at or above this value are components; 1 is text, 0 background.
constexpr int32_t firstComponentLabel = 2;
// The ring lies this many pixels outside the block's area.
constexpr int32_t ringDistance = 2;
// Offsets added to a rotated sample before truncation, per step.
constexpr double nearSideOffset = 0.0;
constexpr double farSideOffset = 1.0;
constexpr double fillOffset = 0.5;
// Samples of a fill line placed at once, and lines of the fill whose
// chunks are looked over together for labels they could absorb.
constexpr int32_t fillChunk = 256;
constexpr int32_t fillBand = 32;
// How many lines of the fill ahead its labels are asked for, and every how
// many samples of a line (the labels of one cache line).
constexpr int32_t fillPrefetchLines = 3;
constexpr int32_t fillPrefetchEvery = 16;

// A binary pixel that the first pass labels; other non-zero values are stray.
constexpr int32_t foreground = 1;
// Pixels the first pass tests at once for an empty stretch of a row: short
// enough to pass over the gaps between words, long enough that the test
// costs little inside a photograph.
constexpr int32_t blockPixels = 32;

// The table rule for one dark pixel. The neighbours are, in window order:
//
//    c  b  d      c: up-left   b: up   d: up-right
//    a  x         a: left
//
// and the first non-zero one in the order a, b, c, d is taken as it is,
// without a table look-up, while each later one offers its table entry. Then
// every neighbour's entry is lowered to the chosen label's entry, and nothing
// else changes: neither the chosen label's entry nor the entries that the
// old ones pointed to. This is not a union-find, and it leaves some touching
// groups apart (a later neighbour can be re-pointed away from a group that
// an earlier pixel had joined it to). That grouping is the analyzer's
// defined result, which classification and its thresholds rest on, so the
// rule must not be "repaired" into path-merging union-find.
//
// `quiet` tells whether the next pixel of the run, whose left neighbour is
// the label returned, changes nothing as long as its new up-right value is 0
// or points at that label: the label is its own root and every non-zero
// value of this window already points at it, so such a window offers the
// label itself at every look-up and lowers no entry.
inline int32_t takeLabel(int32_t* entry, int32_t& next, int32_t a, int32_t b, int32_t c, int32_t d,
                         bool& quiet) {
    const int32_t any = a | b | c | d;
    quiet = true;
    if (any == 0) {
        entry[next] = next;
        return next++;
    }
    // Inside a blob or a stroke the non-zero neighbours usually carry one
    // label, and when that label is its own root the rule keeps it and
    // changes nothing: every look-up offers the label itself.
    const bool uniform =
        (a == 0 || a == any) & (b == 0 || b == any) & (c == 0 || c == any) & (d == 0 || d == any);
    if (uniform && entry[any] == any) return any;
    const int32_t window[4] = {a, b, c, d};
    int32_t chosen = 0;
    for (const int32_t v : window) {
        if (v == 0) continue;
        if (chosen == 0)
            chosen = v;
        else if (entry[v] < chosen)
            chosen = entry[v];
    }
    const int32_t target = entry[chosen];
    quiet = target == chosen;
    for (const int32_t v : window) {
        if (v == 0) continue;
        if (entry[v] > target) entry[v] = target;
        quiet &= entry[v] == chosen;
    }
    return chosen;
}

// True when none of the `blockPixels` pixels from `p` on is set.
inline bool blockEmpty(const int32_t* p) {
    int32_t any = 0;
    for (int32_t k = 0; k < blockPixels; ++k)
        any |= p[k];
    return any == 0;
}

// The column of the next set pixel from `column` on, or `width`. A lone gap,
// such as a hole in a photograph, costs one test; longer ones are passed
// over a block at a time.
inline int32_t skipBackground(const int32_t* row, int32_t column, int32_t width) {
    if (column >= width || row[column] != 0) return column;
    while (column + blockPixels <= width && blockEmpty(row + column))
        column += blockPixels;
    while (column < width && row[column] == 0)
        ++column;
    return column;
}

// Fields kept per provisional label while the first pass runs: the extent of
// its own pixels, merged into its component's record once the table is
// resolved, so the second pass has no runs to follow.
constexpr std::size_t extentFields = 5;
enum ExtentField : std::size_t { extentTop, extentBottom, extentLeft, extentRight, extentCount };

// Working state of the first pass. One block holds the table's entries,
// then the extents, for `capacity` labels.
struct Scan {
    int32_t* entry;          // the equivalence table
    int32_t* extent;         // `extentFields` values per provisional label
    int32_t next;            // the counter
    std::size_t capacity;    // labels the block has room for
    std::size_t mostLabels;  // what the page can need at most
};

constexpr std::size_t slotValues = 1 + extentFields;

// A block for `capacity` labels; null when it cannot be had.
int32_t* tableBlock(std::size_t capacity) { return allocate<int32_t>(capacity * slotValues); }

// A page rarely needs more than a small part of the labels it could need
// (one per 2 x 2 cell), so the table starts at a sixteenth of that, and at
// no less than this, which covers pages up to about 128 x 128 at once.
constexpr std::size_t firstTableLabels = std::size_t{1} << 12;

// Room for every label that the row about to be scanned can hand out (one
// per two pixels); the table grows to twice its size, as far as the page
// can need, keeping the entries and extents of the labels handed out.
// False when the larger block cannot be had; the old one is kept then.
bool roomForRow(Scan& scan, int32_t width) {
    const std::size_t rowLabels = (static_cast<std::size_t>(width) + 1) / 2;
    const std::size_t used = static_cast<std::size_t>(scan.next);
    if (used + rowLabels <= scan.capacity || scan.capacity >= scan.mostLabels) return true;
    const std::size_t capacity = std::min(scan.mostLabels, std::max(2 * scan.capacity, used + rowLabels));
    int32_t* grown = tableBlock(capacity);
    if (grown == nullptr) return false;
    std::copy(scan.entry, scan.entry + used, grown);
    std::copy(scan.extent, scan.extent + used * extentFields, grown + capacity);
    release(scan.entry);
    scan.entry = grown;
    scan.extent = grown + capacity;
    scan.capacity = capacity;
    return true;
}

// A label handed out at (row, column): its first pixel is its top row, as
// every later pixel of it comes after in raster order.
inline void openExtent(int32_t* extent, int32_t label, int32_t row, int32_t column) {
    int32_t* e = extent + static_cast<std::size_t>(label) * extentFields;
    e[extentTop] = row;
    e[extentBottom] = row;
    e[extentLeft] = column;
    e[extentRight] = column;
    e[extentCount] = 0;
}

// Columns start .. end - 1 of `row` took `label`; rows come in order, so the
// row is the lowest yet.
inline void widenExtent(int32_t* extent, int32_t label, int32_t row, int32_t start, int32_t end) {
    int32_t* e = extent + static_cast<std::size_t>(label) * extentFields;
    e[extentBottom] = row;
    if (start < e[extentLeft]) e[extentLeft] = start;
    if (end - 1 > e[extentRight]) e[extentRight] = end - 1;
    e[extentCount] += end - start;
}

// Pixels of a run that takeQuietStretch looks at together.
constexpr int32_t quietStretch = 8;

// While a run is quiet, a pixel whose up-right value is 0 or the run's own
// label stays quiet and takes the label: that label is its own root, so its
// entry is itself. When all `quietStretch` pixels from `cur` on are dark and
// their up-right values `upRight` are all such, they take `label` here, as
// the pixel-by-pixel loop would give it to each, and true is returned;
// otherwise nothing is written.
inline bool takeQuietStretch(int32_t* cur, const int32_t* upRight, int32_t label) {
    int32_t fits = 1;
    for (int32_t k = 0; k < quietStretch; ++k)
        fits &= static_cast<int32_t>(cur[k] == foreground) &
                (static_cast<int32_t>(upRight[k] == 0) | static_cast<int32_t>(upRight[k] == label));
    if (fits == 0) return false;
    for (int32_t k = 0; k < quietStretch; ++k)
        cur[k] = label;
    return true;
}

// First pass over one row: provisional labels and equivalences. `up` is the
// row above, read only when `hasUp`. The left neighbour of a pixel inside a
// run is always the label just written, and it comes first in the window,
// so a run keeps its label for as long as the pixels stay quiet, and each
// quiet pixel reads one new value from the row above. A stray value (neither
// 0 nor 1, from a plane that was not binarized afresh) is cleared so that it
// can never index the table. Empty stretches of a row are passed over a
// block at a time.
template <bool hasUp>
void firstPassRow(int32_t* cur, const int32_t* up, int32_t width, int32_t row, Scan& scan) {
    const auto above = [up](int32_t column) { return hasUp ? up[column] : 0; };
    int32_t* const entry = scan.entry;
    // The last column has no up-right, column 0 no left side: the window
    // never wraps around a row end.
    const int32_t last = width - 1;
    int32_t column = 0;
    while (column < width) {
        const int32_t value = cur[column];
        if (value != foreground) {
            if (value != 0) cur[column] = 0;
            column = skipBackground(cur, column + 1, width);
            continue;
        }
        bool quiet = false;
        const int32_t handedOut = scan.next;
        int32_t label = takeLabel(entry, scan.next, 0, above(column), column > 0 ? above(column - 1) : 0,
                                  column < last ? above(column + 1) : 0, quiet);
        if (scan.next != handedOut) openExtent(scan.extent, label, row, column);
        // The run's pixels from `start` on carry `label`.
        int32_t start = column;
        cur[column++] = label;
        for (; column < last && cur[column] == foreground; ++column) {
            if constexpr (hasUp) {
                // Inside a blob whole stretches stay quiet; they take the
                // label a stretch at a time.
                if (quiet) {
                    int32_t reached = column;
                    while (reached + quietStretch <= last &&
                           takeQuietStretch(cur + reached, up + reached + 1, label))
                        reached += quietStretch;
                    if (reached != column) {
                        column = reached - 1;
                        continue;
                    }
                }
            }
            const int32_t upRight = above(column + 1);
            // Entry 0 is 0, so the look-up is safe for background too, and
            // no branch hangs on the holes in the row above.
            const bool stillQuiet = quiet & ((upRight == 0) | (entry[upRight] == label));
            if (!stillQuiet) {
                const int32_t taken =
                    takeLabel(entry, scan.next, label, above(column), above(column - 1), upRight, quiet);
                if (taken != label) {
                    widenExtent(scan.extent, label, row, start, column);
                    start = column;
                    label = taken;
                }
            }
            cur[column] = label;
        }
        if (column == last && cur[last] == foreground) {
            const int32_t taken = takeLabel(entry, scan.next, label, above(last), above(last - 1), 0, quiet);
            if (taken != label) {
                widenExtent(scan.extent, label, row, start, last);
                start = last;
                label = taken;
            }
            cur[last] = label;
            column = width;
        }
        widenExtent(scan.extent, label, row, start, column);
    }
}

// First pass over the whole plane; false when the table could not grow.
bool firstPass(int32_t* plane, int32_t width, int32_t height, Scan& scan) {
    if (width <= 0 || height <= 0) return true;
    const std::size_t stride = static_cast<std::size_t>(width);
    if (!roomForRow(scan, width)) return false;
    firstPassRow<false>(plane, nullptr, width, 0, scan);
    for (int32_t r = 1; r < height; ++r) {
        if (!roomForRow(scan, width)) return false;
        int32_t* cur = plane + static_cast<std::size_t>(r) * stride;
        firstPassRow<true>(cur, cur - stride, width, r, scan);
    }
    return true;
}

// Second pass: final labels through the table, which maps background to
// itself, so every pixel of a block with something set is looked up without
// a branch; empty blocks are passed over. Every set pixel lies in its own
// label's extent, and labels are handed out in the raster order of their
// first pixels, so their extents start row by row: a row that no extent
// opened so far reaches holds only background and is passed over whole.
void secondPass(int32_t* plane, int32_t width, int32_t height, const int32_t* entry, const int32_t* extent,
                int32_t next) {
    const std::size_t stride = static_cast<std::size_t>(width);
    int32_t opened = firstComponentLabel;
    int32_t reach = -1;  // the lowest row of the extents opened so far
    for (int32_t row = 0; row < height; ++row) {
        for (; opened < next; ++opened) {
            const int32_t* e = extent + static_cast<std::size_t>(opened) * extentFields;
            if (e[extentTop] > row) break;
            reach = std::max(reach, e[extentBottom]);
        }
        if (reach < row) continue;
        int32_t* p = plane + static_cast<std::size_t>(row) * stride;
        int32_t column = 0;
        for (; column + blockPixels <= width; column += blockPixels) {
            int32_t* block = p + column;
            // Inside a blob a block often carries one provisional label:
            // one look-up serves it all.
            const int32_t first = block[0];
            int32_t any = 0, differ = 0;
            for (int32_t k = 0; k < blockPixels; ++k) {
                any |= block[k];
                differ |= block[k] ^ first;
            }
            if (any == 0) continue;
            if (differ == 0) {
                std::fill(block, block + blockPixels, entry[first]);
                continue;
            }
            for (int32_t k = 0; k < blockPixels; ++k)
                block[k] = entry[block[k]];
        }
        for (; column < width; ++column)
            p[column] = entry[p[column]];
    }
}

// Provisional labels a page can need: one per 2 x 2 cell at most, since two
// dark pixels in one cell always touch.
std::uint64_t maxProvisionalLabels(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t columns = (static_cast<std::uint64_t>(width) + 1) / 2;
    const std::uint64_t rows = (static_cast<std::uint64_t>(height) + 1) / 2;
    return columns * rows;
}

// Truncation toward zero of a sample coordinate into 0 .. limit - 1, or
// false when it falls outside (NaN and huge values included).
inline bool samplePixel(double value, int32_t limit, int32_t& pixel) {
    // A value in (-1, 0) truncates to 0, so -1 is the exclusive lower bound.
    if (!(value > -1.0 && value < static_cast<double>(limit))) return false;
    pixel = static_cast<int32_t>(value);
    return true;
}

}  // namespace

Status PageAnalyzer::labelComponents() {
    if (labelMap == nullptr) {
        const Status status = detail::binarizePage(*this);
        if (status != Status::Ok) return status;
        // A binarizer that reported success without a plane leaves nothing
        // to label.
        if (labelMap == nullptr) return Status::NoMemory;
    }

    // The highest label is the count plus one, and entry 0 is read for every
    // background pixel: two entries beyond the count. The counter ends one
    // past the highest label and is an int32 like the labels, so a page that
    // could need more is refused like a table that cannot be had.
    const std::uint64_t entries = maxProvisionalLabels(width, height) + firstComponentLabel;
    if (entries > static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max())) return Status::NoMemory;
    // The extents of the provisional labels share the table's allocation,
    // right after the entries; only the part for labels handed out is ever
    // touched.
    if (entries > std::numeric_limits<std::size_t>::max() / slotValues) return Status::NoMemory;
    const std::size_t mostLabels = static_cast<std::size_t>(entries);
    const std::size_t capacity = std::min(mostLabels, std::max(firstTableLabels, mostLabels / 16));
    Scan scan{tableBlock(capacity), nullptr, firstComponentLabel, capacity, mostLabels};
    if (scan.entry == nullptr) return Status::NoMemory;
    scan.extent = scan.entry + capacity;
    // Only entries of labels handed out are read, so each label's entry is
    // set to itself when the counter hands it out rather than all up front;
    // its extent is opened at the same time.
    scan.entry[0] = 0;
    scan.entry[1] = 1;
    if (!firstPass(labelMap, width, height, scan)) {
        release(scan.entry);
        componentCount = 0;
        return Status::NoMemory;
    }
    int32_t* entry = scan.entry;
    const int32_t next = scan.next;

    int32_t roots = 0;
    for (int32_t label = firstComponentLabel; label < next; ++label)
        if (entry[label] == label) ++roots;

    int32_t* rootList = allocate<int32_t>(static_cast<std::size_t>(roots));
    if (rootList == nullptr) {
        release(entry);
        // The previous records stay until released; no count may claim more
        // of them than a partial labelling can vouch for.
        componentCount = 0;
        return Status::NoMemory;
    }
    componentCount = roots;

    // Every smaller label already points at its root, so one step reaches the
    // root, which is the group's smallest provisional label.
    int32_t found = 0;
    for (int32_t label = firstComponentLabel; label < next; ++label) {
        if (entry[label] == label)
            rootList[found++] = label;
        else
            entry[label] = entry[entry[label]];
    }
    // Roots are numbered 2, 3, .. in increasing order, and every other label
    // takes its root's number: the root is smaller, so its number is already
    // in place. Numbering by increasing root is numbering by first pixel, as
    // a group's root is the label of its first pixel in raster order.
    int32_t root = 0;
    for (int32_t label = firstComponentLabel; label < next; ++label) {
        if (root < roots && rootList[root] == label)
            entry[label] = firstComponentLabel + root++;
        else
            entry[label] = entry[entry[label]];
    }
    release(rootList);

    release(componentBoxes);
    componentBoxes = allocate<ComponentBox>(static_cast<std::size_t>(roots));
    if (componentBoxes == nullptr) {
        release(entry);
        componentCount = 0;
        return Status::NoMemory;
    }
    // Width and height belong to classification; zero until it fills them.
    for (int32_t i = 0; i < roots; ++i) {
        detail::makeEmpty(componentBoxes[i], width, height);
        componentBoxes[i].width = 0;
        componentBoxes[i].height = 0;
    }

    // Each provisional label's extent joins its component's record.
    for (int32_t label = firstComponentLabel; label < next; ++label) {
        const int32_t* e = scan.extent + static_cast<std::size_t>(label) * extentFields;
        ComponentBox& box = componentBoxes[entry[label] - firstComponentLabel];
        if (e[extentTop] < box.top) box.top = e[extentTop];
        if (e[extentBottom] > box.bottom) box.bottom = e[extentBottom];
        if (e[extentLeft] < box.left) box.left = e[extentLeft];
        if (e[extentRight] > box.right) box.right = e[extentRight];
        box.pixelCount += e[extentCount];
    }

    secondPass(labelMap, width, height, entry, scan.extent, next);
    release(entry);
    return Status::Ok;
}

void PageAnalyzer::relabel(int32_t label, int32_t newLabel) {
    // Moving a component onto itself would count its pixels twice; a label
    // below 2 has no record. Labels are the plane's own values, so they are
    // not checked against componentCount: records may be set up by a caller.
    if (componentBoxes == nullptr || label < firstComponentLabel || newLabel < 0 || newLabel == label) return;

    ComponentBox& source = componentBoxes[label - firstComponentLabel];
    // A box from labelling lies inside the page; clipping keeps a record
    // that was set by hand from reading past the plane.
    const int32_t top = source.top < 0 ? 0 : source.top;
    const int32_t bottom = source.bottom >= height ? height - 1 : source.bottom;
    const int32_t left = source.left < 0 ? 0 : source.left;
    const int32_t right = source.right >= width ? width - 1 : source.right;
    // Every pixel of the box is rewritten, most of them with their own
    // value: no branch, so whole rows go through vector lanes.
    int32_t moved = 0;
    for (int32_t r = top; r <= bottom; ++r) {
        int32_t* row = labelMap + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int32_t column = left; column <= right; ++column) {
            const bool match = row[column] == label;
            row[column] = match ? newLabel : row[column];
            moved += match;
        }
    }

    if (newLabel >= firstComponentLabel) {
        // The target covers the source's whole box, not just the pixels that
        // moved: callers read the merged box as the block's extent.
        ComponentBox& target = componentBoxes[newLabel - firstComponentLabel];
        target.pixelCount += moved;
        if (source.top < target.top) target.top = source.top;
        if (source.bottom > target.bottom) target.bottom = source.bottom;
        if (source.left < target.left) target.left = source.left;
        if (source.right > target.right) target.right = source.right;
    }
    // Text keeps its record: the page verdict still counts its pixels.
    if (newLabel != 1) detail::makeEmpty(source, width, height);
}

bool PageAnalyzer::eraseIfSmall(int32_t label) {
    if (componentBoxes == nullptr || label < firstComponentLabel) return false;
    const ComponentBox& box = componentBoxes[label - firstComponentLabel];
    const int64_t columns = static_cast<int64_t>(box.right) - box.left + 1;
    const int64_t rows = static_cast<int64_t>(box.bottom) - box.top + 1;
    if (columns >= noiseSize || rows >= noiseSize) return false;
    relabel(label, 0);
    return true;
}

bool PageAnalyzer::contains(Box outer, Box inner) {
    return outer.top <= inner.top && outer.bottom >= inner.bottom && outer.left <= inner.left &&
           outer.right >= inner.right;
}

namespace {

// What the ring and the fill look for: a component of the segmentation
// other than the block itself.
inline bool isForeign(int32_t value, int32_t own) { return value >= firstComponentLabel && value != own; }

}  // namespace

void PageAnalyzer::absorbEnclosed(int32_t label) {
    if (componentBoxes == nullptr || labelMap == nullptr || label < firstComponentLabel) return;
    // The loops keep to the box as it was: merging widens the block's record
    // as it goes.
    const ComponentBox block = componentBoxes[label - firstComponentLabel];
    const int32_t top = block.top < 0 ? 0 : block.top;
    const int32_t bottom = block.bottom >= height ? height - 1 : block.bottom;
    const int32_t left = block.left < 0 ? 0 : block.left;
    const int32_t right = block.right >= width ? width - 1 : block.right;
    const std::size_t stride = static_cast<std::size_t>(width);
    const auto at = [this, stride](int32_t r, int32_t column) -> int32_t& {
        return labelMap[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(column)];
    };
    // A foreign component on the ring either is noise and goes, or ends the
    // absorption; returns false in the second case.
    const auto ringPasses = [this, label](int32_t value) {
        return !isForeign(value, label) || eraseIfSmall(value);
    };

    // Wide arithmetic: a record set by hand may sit at the int32 limits.
    const int64_t aboveRow = static_cast<int64_t>(block.top) - ringDistance;
    const int64_t belowRow = static_cast<int64_t>(block.bottom) + ringDistance;
    const int64_t leftColumn = static_cast<int64_t>(block.left) - ringDistance;
    const int64_t rightColumn = static_cast<int64_t>(block.right) + ringDistance;
    if (aboveRow >= 0 && aboveRow < height)
        for (int32_t column = left; column <= right; ++column)
            if (!ringPasses(at(static_cast<int32_t>(aboveRow), column))) return;
    if (belowRow >= 0 && belowRow < height)
        for (int32_t column = left; column <= right; ++column)
            if (!ringPasses(at(static_cast<int32_t>(belowRow), column))) return;
    if (leftColumn >= 0 && leftColumn < width)
        for (int32_t r = top; r <= bottom; ++r)
            if (!ringPasses(at(r, static_cast<int32_t>(leftColumn)))) return;
    if (rightColumn >= 0 && rightColumn < width)
        for (int32_t r = top; r <= bottom; ++r)
            if (!ringPasses(at(r, static_cast<int32_t>(rightColumn)))) return;

    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t column = left; column <= right; ++column) {
            const int32_t value = at(r, column);
            if (isForeign(value, label)) relabel(value, label);
        }
}

void PageAnalyzer::absorbEnclosedRotated(Region region, int32_t label) {
    // Negative zero compares equal too: both mean an axis-aligned rectangle.
    if (region.angle == 0.0) {
        absorbEnclosed(label);
        return;
    }
    if (componentBoxes == nullptr || labelMap == nullptr || label < firstComponentLabel) return;
    const double cosine = std::cos(region.angle);
    const double sine = std::sin(region.angle);
    const double originColumn = static_cast<double>(region.left) + region.originX;
    const double originRow = static_cast<double>(region.top) + region.originY;
    const std::size_t stride = static_cast<std::size_t>(width);
    // The pixel under the sample (t, u) shifted by `offset`, or null when it
    // lies outside the page.
    const auto sample = [&](int64_t t, int64_t u, double offset) -> int32_t* {
        const double tt = static_cast<double>(t);
        const double uu = static_cast<double>(u);
        const double x = originColumn + tt * cosine - uu * sine + offset;
        const double y = originRow + tt * sine + uu * cosine + offset;
        int32_t column = 0, r = 0;
        if (!samplePixel(x, width, column) || !samplePixel(y, height, r)) return nullptr;
        return labelMap + static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(column);
    };
    const auto ringPasses = [&](int64_t t, int64_t u, double offset) {
        const int32_t* pixel = sample(t, u, offset);
        return pixel == nullptr || !isForeign(*pixel, label) || eraseIfSmall(*pixel);
    };

    // Sides and extents in 64 bits, so that `rotWidth + 1` cannot overflow.
    const int64_t sideT = region.rotWidth;
    const int64_t sideU = region.rotHeight;
    for (int64_t t = 0; t < sideT; ++t)
        if (!ringPasses(t, -ringDistance, nearSideOffset)) return;
    for (int64_t t = 0; t < sideT; ++t)
        if (!ringPasses(t, sideU + ringDistance - 1, farSideOffset)) return;
    for (int64_t u = 0; u < sideU; ++u)
        if (!ringPasses(-ringDistance, u, nearSideOffset)) return;
    for (int64_t u = 0; u < sideU; ++u)
        if (!ringPasses(sideT + ringDistance - 1, u, farSideOffset)) return;

    // The fill goes along lines of constant u, a chunk of t at a time: the
    // chunk's positions come out of one vector loop, each the same sum in the
    // same order as `sample` forms it, so they fall on the same pixels.
    //
    // The lines are taken a band of fillBand at a time, chunk by chunk, and
    // a tile of the band whose samples all lie in a stretch of the plane
    // that holds no foreign label is passed over: there the fill would only
    // read. Inside a photograph and on the ground around it that is nearly
    // every tile, and scanning the stretch row by row costs less than
    // placing its samples. Taking the tiles in another order than the lines
    // changes nothing: a sample relabels only the component under it, whole,
    // and only foreign labels, so which components are absorbed depends on
    // where the samples fall, not on when, and the records merge the same.
    const int64_t endT = sideT + ringDistance;
    const int64_t endU = sideU + ringDistance;
    // The samples of lines u0..u1, t0..t1 lie in the box spanned by the four
    // corners (the positions are affine in t and u), widened by a pixel for
    // the rounding of each sum; false when no pixel of it holds a foreign
    // label, or it lies off the page.
    const auto tileMayAbsorb = [&](int64_t t0, int64_t t1, int64_t u0, int64_t u1) {
        double lowX = std::numeric_limits<double>::infinity(), highX = -lowX;
        double lowY = lowX, highY = highX;
        for (const int64_t t : {t0, t1})
            for (const int64_t u : {u0, u1}) {
                const double tt = static_cast<double>(t), uu = static_cast<double>(u);
                const double x = originColumn + tt * cosine - uu * sine + fillOffset;
                const double y = originRow + tt * sine + uu * cosine + fillOffset;
                // A position that is no number cannot be bounded: look.
                if (!std::isfinite(x) || !std::isfinite(y)) return true;
                lowX = std::min(lowX, x), highX = std::max(highX, x);
                lowY = std::min(lowY, y), highY = std::max(highY, y);
            }
        const double firstColumn = std::max(std::floor(lowX) - 1.0, 0.0);
        const double lastColumn = std::min(std::floor(highX) + 1.0, static_cast<double>(width) - 1.0);
        const double firstRow = std::max(std::floor(lowY) - 1.0, 0.0);
        const double lastRow = std::min(std::floor(highY) + 1.0, static_cast<double>(height) - 1.0);
        if (firstColumn > lastColumn || firstRow > lastRow) return false;
        const auto left = static_cast<int32_t>(firstColumn), right = static_cast<int32_t>(lastColumn);
        const auto bottom = static_cast<int32_t>(lastRow);
        for (auto r = static_cast<int32_t>(firstRow); r <= bottom; ++r) {
            const int32_t* row = labelMap + static_cast<std::size_t>(r) * stride;
            int32_t foreign = 0;
            for (int32_t column = left; column <= right; ++column)
                foreign |= static_cast<int32_t>(row[column] >= firstComponentLabel) &
                           static_cast<int32_t>(row[column] != label);
            if (foreign != 0) return true;
        }
        return false;
    };
    double columns[fillChunk], rows[fillChunk];
    for (int64_t band = -ringDistance; band < endU; band += fillBand)
        for (int64_t first = -ringDistance; first < endT; first += fillChunk) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(fillChunk, endT - first));
            const int64_t bandEnd = std::min<int64_t>(band + fillBand, endU);
            if (!tileMayAbsorb(first, first + count - 1, band, bandEnd - 1)) continue;
            for (int64_t u = band; u < bandEnd; ++u) {
                const double uu = static_cast<double>(u);
                const double firstT = static_cast<double>(first);
                for (int32_t k = 0; k < count; ++k) {
                    // Whole numbers below 2^53 add exactly: tt is t as a double.
                    const double tt = firstT + static_cast<double>(k);
                    columns[k] = originColumn + tt * cosine - uu * sine + fillOffset;
                    rows[k] = originRow + tt * sine + uu * cosine + fillOffset;
                }
                // A tilted line of the fill crosses many rows a few pixels at a
                // time, a pattern the cache's own fetching does not follow: the
                // label lines of the same stretch a few lines of u on are asked
                // for now, one sample per line of labels.
                const double aheadU = uu + static_cast<double>(fillPrefetchLines);
                for (int32_t k = 0; k < count; k += fillPrefetchEvery) {
                    const double tt = firstT + static_cast<double>(k);
                    int32_t column = 0, r = 0;
                    if (samplePixel(originColumn + tt * cosine - aheadU * sine + fillOffset, width, column) &&
                        samplePixel(originRow + tt * sine + aheadU * cosine + fillOffset, height, r))
                        detail::prefetch(labelMap + static_cast<std::size_t>(r) * stride +
                                         static_cast<std::size_t>(column));
                }
                for (int32_t k = 0; k < count; ++k) {
                    int32_t column = 0, r = 0;
                    if (!samplePixel(columns[k], width, column) || !samplePixel(rows[k], height, r)) continue;
                    const int32_t value =
                        labelMap[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(column)];
                    if (isForeign(value, label)) relabel(value, label);
                }
            }
        }
}

}  // namespace pageanalyzer
