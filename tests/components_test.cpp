// Connected components: labelling by the table rule, relabelling, erasure,
// containment and enclosure absorption, with exact labels, boxes and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fail_allocation.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::loadBinaryPlane;

namespace {

// top, bottom, left, right, pixelCount: the fields labelling defines.
struct Record {
    // All four bounds are inclusive. A record without pixels holds top = page height, bottom = -1,
    // left = page width, right = -1 and a count of 0, so that the first min and max taken over
    // real pixels set every bound.
    int32_t top, bottom, left, right, pixelCount;
    bool operator==(const Record&) const = default;
};

// Lets gtest print a mismatching record in words. It is found by argument-dependent lookup, so it
// has to stay in the same namespace as Record.
std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{rows " << r.top << ".." << r.bottom << ", columns " << r.left << ".." << r.right << ", "
               << r.pixelCount << " px}";
}

// Drops the remaining members of ComponentBox, so a comparison depends on nothing but the five
// fields above.
Record recordOf(const ComponentBox& box) {
    return {box.top, box.bottom, box.left, box.right, box.pixelCount};
}

// Reads exactly componentCount entries, so a count of 0 gives an empty vector without touching the
// array.
std::vector<Record> records(const PageAnalyzer& a) {
    std::vector<Record> out;
    for (int32_t i = 0; i < a.componentCount; ++i)
        out.push_back(recordOf(a.componentBoxes[i]));
    return out;
}

// A copy, so it stays valid as a "before" picture when the analyzer later changes or replaces its
// plane. The width is widened before the multiplication to keep the element count from being
// computed in 32 bits.
std::vector<int32_t> plane(const PageAnalyzer& a) {
    return std::vector<int32_t>(a.labelMap, a.labelMap + static_cast<size_t>(a.width) * a.height);
}

// The label plane as rows: '.' for 0, digits for 1 .. 9.
std::vector<std::string> labelRows(const PageAnalyzer& a) {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < a.height; ++r) {
        std::string line;
        for (int32_t c = 0; c < a.width; ++c) {
            const int32_t v = a.labelMap[r * a.width + c];
            // Labels of 10 and more all become '?', so a comparison by rows tells components apart
            // only on pages with at most eight of them (labels 2 to 9). A '1' is a pixel handed to
            // text by relabel.
            line += v == 0 ? '.' : v < 10 ? static_cast<char>('0' + v) : '?';
        }
        rows.push_back(line);
    }
    return rows;
}

// Rows of `width` background pixels with the given ones set.
std::vector<std::string> drawing(int32_t width, int32_t height, std::vector<std::pair<int, int>> pixels) {
    // The pairs are (row, column) and are not range-checked; a pair outside width x height would
    // write past a string. Repeating a pair does no harm.
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (auto [r, c] : pixels)
        rows[r][c] = '#';
    return rows;
}

// Puts an arbitrary plane into the analyzer, including values that a drawing in '.' and '#' cannot
// express. The values must hold exactly width * height entries in row order, since readers such as
// plane() take that many. Component boxes from an earlier labelling stay in place, which the
// out-of-memory tests use to see whether a failed run keeps them.
void loadPlane(PageAnalyzer& a, int32_t width, int32_t height, const std::vector<int32_t>& values) {
    // A one-row blank page gets the analyzer into the loaded state; its plane and its size are
    // then both replaced below.
    loadBinaryPlane(a, {std::string(width, '.')});
    delete[] a.labelMap;
    // The analyzer takes ownership of this array, and it is allocated with new[] to match the
    // delete[] used for the plane. The spare element means the request is never for zero elements,
    // even on a page without pixels.
    a.labelMap = new int32_t[values.size() + 1];
    std::copy(values.begin(), values.end(), a.labelMap);
    // The size is set last because loadBinaryPlane has loaded a page of a single row.
    a.width = width;
    a.height = height;
}

// Rows must all be as long as the first one, because the width is taken from there alone. An empty
// list makes at(0) throw.
void loadRows(PageAnalyzer& a, const std::vector<std::string>& rows) {
    std::vector<int32_t> values;
    for (const std::string& line : rows)
        for (char ch : line)
            values.push_back(ch == '#' ? 1 : 0);
    loadPlane(a, static_cast<int32_t>(rows.at(0).size()), static_cast<int32_t>(rows.size()), values);
}

// The labelling rule read literally: a table with an entry for every pixel,
// the window read with explicit bounds, resolution repeated until a root is
// reached and the renumbering done root by root over the whole table.
struct Reference {
    // The plane after the first pass, before equivalences are applied. It is what labelComponents
    // leaves behind when it runs out of memory after that pass.
    std::vector<int32_t> provisional;
    // The final plane: resolved and renumbered labels, gapless from 2.
    std::vector<int32_t> labels;
    // Indexed by label - 2, like componentBoxes.
    std::vector<Record> boxes;
};

// Takes the plane by value because it is also the working copy: the first pass overwrites it with
// provisional labels, the last pass with final ones. The input may hold only 0 and 1. Speed is no
// concern here; the plain loops are what make it a useful yardstick for labelComponents.
Reference referenceLabelling(std::vector<int32_t> p, int32_t w, int32_t h) {
    // Labels start at 2, so even a page where each pixel got its own label would need no index
    // above w * h + 1. Entries 0 and 1 stay mapped to themselves.
    std::vector<int32_t> entry(static_cast<size_t>(w) * h + 2);
    for (size_t i = 0; i < entry.size(); ++i)
        entry[i] = static_cast<int32_t>(i);
    // 1 still marks a dark pixel that has no label yet, so the first free label is 2.
    int32_t counter = 2;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const size_t i = static_cast<size_t>(r) * w + c;
            // Pixels behind the scan already hold labels of 2 or more; a 1 is therefore a dark
            // pixel not yet visited.
            if (p[i] != 1) continue;
            // The order left, up, up-left, up-right is part of the rule, not a matter of taste:
            // the first non-zero neighbour is treated differently from the later ones. The bounds
            // tests keep an index from wrapping into the neighbouring row at column 0 and at the
            // last column.
            const int32_t window[4] = {c > 0 ? p[i - 1] : 0, r > 0 ? p[i - w] : 0,
                                       r > 0 && c > 0 ? p[i - w - 1] : 0,
                                       r > 0 && c < w - 1 ? p[i - w + 1] : 0};
            int32_t k = 0;
            // The first neighbour gives its own label, later ones give their table entry, and only
            // if it is smaller. Say the window holds 4 and then 3, with entry[4] = 2 and entry[3]
            // = 3: k starts as 4, not 2, and becomes 3. The pixel gets 3 although 4 already
            // belongs to 2, so touching groups 2 and 3 can stay apart.
            for (int32_t v : window) {
                if (v == 0) continue;
                if (k == 0)
                    k = v;
                else if (entry[v] < k)
                    k = entry[v];
            }
            if (k == 0) {
                // No labelled neighbour: the pixel opens a new label, whose table entry already
                // points to itself.
                p[i] = counter++;
                continue;
            }
            p[i] = k;
            // Entries are only ever lowered. Lowering one replaces its old target instead of
            // joining the two groups: if entry[4] is 3 and a pixel labelled 2 meets label 4,
            // entry[4] becomes 2 and the link between 4 and 3 is lost. That is why components can
            // come out split where plain 8-connectivity would join them.
            for (int32_t v : window)
                if (v != 0 && entry[v] > entry[k]) entry[v] = entry[k];
        }
    Reference out;
    out.provisional = p;
    std::vector<int32_t> roots;
    for (int32_t L = 2; L < counter; ++L) {
        // A label that still points to itself is a root. Scanning upwards collects the roots in
        // ascending order, which the renumbering below depends on.
        if (entry[L] == L) {
            roots.push_back(L);
            continue;
        }
        // Follows the chain until it ends at a root. It must end, because an entry is never larger
        // than its index and each step moves to a smaller one.
        while (entry[entry[L]] != entry[L])
            entry[L] = entry[entry[L]];
    }
    // Gives root number i the label i + 2; roots 2 and 5 become 2 and 3. Working in place cannot
    // map an entry twice: a rewritten entry holds i + 2, while each later root j is at least j + 2
    // and so larger.
    for (size_t i = 0; i < roots.size(); ++i)
        for (int32_t L = 2; L < counter; ++L)
            if (entry[L] == roots[i]) entry[L] = static_cast<int32_t>(i) + 2;
    // Starts each record as an empty one, so that min and max need no special case for the first
    // pixel.
    out.boxes.assign(roots.size(), Record{h, -1, w, -1, 0});
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            int32_t& v = p[static_cast<size_t>(r) * w + c];
            const int32_t label = entry[v];
            // Background maps to 0 through entry[0], so it is skipped before the index label - 2
            // could go negative.
            if (label <= 1) continue;
            v = label;
            Record& b = out.boxes[label - 2];
            b.top = std::min(b.top, r), b.bottom = std::max(b.bottom, r);
            b.left = std::min(b.left, c), b.right = std::max(b.right, c);
            ++b.pixelCount;
        }
    out.labels = p;
    return out;
}

// Properties that hold whatever the rule: labels 2 .. count + 1 all used and
// numbered in raster order of first pixels, exactly the dark pixels labelled,
// each record the exact box and count of its pixels, each label 8-connected.
void expectLabellingProperties(const PageAnalyzer& a, const std::vector<int32_t>& binary) {
    const int32_t w = a.width, h = a.height, n = a.componentCount;
    std::vector<Record> seen(n, Record{h, -1, w, -1, 0});
    // The smallest label not met so far. In raster order a pixel may carry a label already seen or
    // exactly this one; after labels 2 and 3, meeting a 5 fails because 4 has not appeared.
    int32_t nextNew = 2;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const size_t i = static_cast<size_t>(r) * w + c;
            const int32_t v = a.labelMap[i];
            ASSERT_EQ(v != 0, binary[i] == 1) << "pixel " << r << "," << c;
            if (v == 0) continue;
            ASSERT_GE(v, 2);
            ASSERT_LT(v, n + 2);
            ASSERT_LE(v, nextNew) << "label " << v << " before " << nextNew << " at " << r << "," << c;
            if (v == nextNew) ++nextNew;
            Record& b = seen[v - 2];
            b.top = std::min(b.top, r), b.bottom = std::max(b.bottom, r);
            b.left = std::min(b.left, c), b.right = std::max(b.right, c);
            ++b.pixelCount;
        }
    // Equal to n + 2 only if each label from 2 to n + 1 has turned up.
    EXPECT_EQ(nextNew, n + 2) << "unused labels";
    for (int32_t L = 0; L < n; ++L)
        EXPECT_EQ(recordOf(a.componentBoxes[L]), seen[L]) << "label " << L + 2;

    // Flood each label from its first pixel through 8-neighbours of the same
    // label; every pixel of the label must be reached.
    std::vector<char> reached(static_cast<size_t>(w) * h, 0);
    for (int32_t L = 0; L < n; ++L) {
        const Record& b = seen[L];
        // The top row of an exact box holds at least one pixel of its label, so scanning that row
        // between the box's sides finds the starting point.
        int32_t start = -1;
        for (int32_t c = b.left; c <= b.right && start < 0; ++c)
            if (a.labelMap[b.top * w + c] == L + 2) start = b.top * w + c;
        std::vector<int32_t> stack{start};
        reached[start] = 1;
        int32_t count = 0;
        while (!stack.empty()) {
            const int32_t i = stack.back();
            stack.pop_back();
            ++count;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    // Row and column are rebuilt from the index and checked separately. Testing
                    // only the flat index would let a step left from column 0 land at the end of
                    // the row above.
                    const int32_t r = i / w + dr, c = i % w + dc;
                    if (r < 0 || r >= h || c < 0 || c >= w) continue;
                    const int32_t j = r * w + c;
                    // Marked when pushed, not when popped, so no pixel can enter the stack twice
                    // and the count stays exact. This also takes care of the step (0, 0), which
                    // leads back to the pixel itself.
                    if (!reached[j] && a.labelMap[j] == L + 2) reached[j] = 1, stack.push_back(j);
                }
        }
        // Fewer pixels reached than recorded means the label consists of several separate pieces.
        EXPECT_EQ(count, b.pixelCount) << "label " << L + 2 << " is not connected";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Labelling

TEST(LabelComponents, Shapes) {
    // The labels list may be shorter than the page: only the leading rows given are compared, and
    // an empty list compares none. The boxes are compared in full.
    struct Case {
        const char* name;
        std::vector<std::string> page;
        std::vector<std::string> labels;  // rows shown, the rest stays 0
        std::vector<Record> boxes;
    };
    // The two "apart" cases pin the table rule where it differs from true connectivity. In the
    // last one, row 1 column 2 opens label 4 and row 2 column 1 points 4 to 2. Row 2 column 3 then
    // sees 4 up-left and 3 up-right and takes 3. Pixels (1, 2) and (2, 3) touch, yet end as 2 and
    // 3. In the U-shape, label 3 at (0, 2) is pointed to 2 by the bar below, so one component
    // remains.
    const std::vector<Case> cases = {
        {"empty page", drawing(8, 8, {}), {"........"}, {}},
        {"single pixel", drawing(8, 8, {{4, 6}}), {"........"}, {{4, 4, 6, 6, 1}}},
        {"corner touch", drawing(8, 8, {{2, 2}, {3, 3}}), {}, {{2, 3, 2, 3, 2}}},
        {"U-shape closes through the table",
         drawing(8, 8, {{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}),
         {"2.2.....", "222....."},
         {{0, 1, 0, 2, 5}}},
        {"last column has no up-right across the row end",
         drawing(5, 8, {{1, 0}, {1, 4}}),
         {".....", "2...3"},
         {{1, 1, 0, 0, 1}, {1, 1, 4, 4, 1}}},
        {"column 0 has no left across the row end",
         drawing(5, 8, {{1, 4}, {2, 0}}),
         {".....", "....2", "3...."},
         {{1, 1, 4, 4, 1}, {2, 2, 0, 0, 1}}},
        {"2 wide: a diagonal touch", drawing(2, 8, {{1, 1}, {2, 0}}), {"..", ".2", "2."}, {{1, 2, 0, 1, 2}}},
        {"apart: a later neighbour re-pointed away",
         drawing(8, 8, {{0, 0}, {0, 4}, {1, 0}, {1, 2}, {1, 3}, {2, 1}}),
         {"2...3...", "2.23....", ".2......"},
         {{0, 2, 0, 2, 4}, {0, 1, 3, 4, 2}}},
        {"apart: the first neighbour taken without a look-up",
         drawing(8, 8, {{0, 0}, {0, 4}, {1, 0}, {1, 2}, {1, 4}, {2, 1}, {2, 3}}),
         {"2...3...", "2.2.3...", ".2.3...."},
         {{0, 2, 0, 2, 4}, {0, 2, 3, 4, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer a;
        loadRows(a, c.page);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        ASSERT_NE(a.componentBoxes, nullptr);
        EXPECT_EQ(records(a), c.boxes);
        const std::vector<std::string> rows = labelRows(a);
        for (size_t r = 0; r < c.labels.size(); ++r)
            EXPECT_EQ(rows[r], c.labels[r]) << "row " << r;
    }
}

TEST(LabelComponents, EmptyPagesAreNoFailure) {
    // A page of no pixels at all asks for empty arrays too.
    for (auto [w, h] : {std::pair{8, 8}, std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 3}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        PageAnalyzer a;
        loadPlane(a, w, h, std::vector<int32_t>(static_cast<size_t>(w) * h, 0));
        // A stale count, so that the 0 expected below must have been written by labelComponents.
        a.componentCount = 7;
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        EXPECT_EQ(a.componentCount, 0);
        // Even with nothing to record the array exists, so a null pointer is left to mean that
        // there is no labelling result.
        EXPECT_NE(a.componentBoxes, nullptr);
        EXPECT_EQ(plane(a), std::vector<int32_t>(static_cast<size_t>(w) * h, 0));
    }
}

TEST(LabelComponents, MatchesTheLiteralRuleOnRandomPlanes) {
    // The fixed seed makes a reported trial reproducible with the same standard library. The
    // generator's numbers are fixed by the standard, but the distributions are not, so another
    // library may draw other planes.
    std::mt19937 random(20261222);
    const double densities[] = {0.15, 0.35, 0.5, 0.65, 0.85};
    for (int trial = 0; trial < 4000; ++trial) {
        // Mostly small planes, where borders and corners dominate; now and
        // then a larger one, for long chains of equivalences.
        const int32_t side = trial % 50 == 0 ? 80 : 13;
        const int32_t w = 1 + static_cast<int32_t>(random() % side);
        const int32_t h = 1 + static_cast<int32_t>(random() % side);
        std::bernoulli_distribution dark(densities[trial % 5]);
        std::vector<int32_t> binary(static_cast<size_t>(w) * h);
        for (int32_t& v : binary)
            v = dark(random) ? 1 : 0;
        // Every third plane has empty rows, as between lines of text.
        if (trial % 3 == 0)
            for (int32_t r = 0; r < h; ++r)
                if (random() % 2 == 0) std::fill_n(binary.begin() + static_cast<size_t>(r) * w, w, 0);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);

        PageAnalyzer a;
        loadPlane(a, w, h, binary);
        // Status, plane and boxes are asserted rather than expected, so the first differing plane
        // ends the test and its trial number and size are all that is printed.
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        const Reference expected = referenceLabelling(binary, w, h);
        ASSERT_EQ(plane(a), expected.labels);
        ASSERT_EQ(records(a), expected.boxes);
        expectLabellingProperties(a, binary);

        // The first pass's own labels show when the root list cannot be had.
        {
            // The labelling above has overwritten the plane with labels, so the binary values have
            // to be put back first.
            loadPlane(a, w, h, binary);
            // Allocation 1 is the table and allocation 2 the root list, so this failure falls
            // between the two passes. The guard is built after loadPlane, which allocates as well,
            // and its block ends before the next trial loads a plane.
            testsupport::FailAllocation fail(2);
            ASSERT_EQ(a.labelComponents(), Status::NoMemory);
            ASSERT_EQ(plane(a), expected.provisional);
        }
        // Ends the trials after a failure inside expectLabellingProperties, whose ASSERTs cannot
        // return from this function.
        if (HasFailure()) return;
    }
}

TEST(LabelComponents, MatchesTheLiteralRuleOnWidePagesWithEmptyStretches) {
    // Patches of random pixels on wide, mostly empty pages, where whole
    // stretches of a row are empty and the labelling passes over them.
    std::mt19937 random(4711);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 160);
        const int32_t h = 1 + static_cast<int32_t>(random() % 40);
        std::vector<int32_t> binary(static_cast<size_t>(w) * h, 0);
        const int patches = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < patches; ++k) {
            // A patch may start anywhere and hang over the right or bottom edge; the min() limits
            // in the loops below clip it.
            const int32_t top = static_cast<int32_t>(random() % h), left = static_cast<int32_t>(random() % w);
            const int32_t rows = 1 + static_cast<int32_t>(random() % 12);
            const int32_t columns = 1 + static_cast<int32_t>(random() % 50);
            // Densities run from 0.3 to 0.9 over the first seven patches; an eighth starts again
            // at 0.3.
            std::bernoulli_distribution dark(0.3 + 0.1 * (k % 7));
            // Patches only add dark pixels, so where two overlap the area gets denser.
            for (int32_t r = top; r < std::min(h, top + rows); ++r)
                for (int32_t c = left; c < std::min(w, left + columns); ++c)
                    if (dark(random)) binary[static_cast<size_t>(r) * w + c] = 1;
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        PageAnalyzer a;
        loadPlane(a, w, h, binary);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        const Reference expected = referenceLabelling(binary, w, h);
        ASSERT_EQ(plane(a), expected.labels);
        ASSERT_EQ(records(a), expected.boxes);
        loadPlane(a, w, h, binary);
        // The second allocation is the root list only while the table keeps its first size. On a
        // page with enough labels to make it grow, number 2 would be a growth and the plane would
        // not yet hold the complete first pass.
        testsupport::FailAllocation fail(2);
        ASSERT_EQ(a.labelComponents(), Status::NoMemory);
        ASSERT_EQ(plane(a), expected.provisional);
    }
}

TEST(LabelComponents, MatchesTheLiteralRuleOnSolidBlobs) {
    // Nearly solid blocks with a few holes and ragged edges, as photographs
    // binarize: long runs under runs of one label, taken a stretch at a time.
    std::mt19937 random(20270103);
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 120);
        const int32_t h = 1 + static_cast<int32_t>(random() % 40);
        std::vector<int32_t> binary(static_cast<size_t>(w) * h, 0);
        const int blobs = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < blobs; ++k) {
            const int32_t top = static_cast<int32_t>(random() % h), left = static_cast<int32_t>(random() % w);
            const int32_t rows = 1 + static_cast<int32_t>(random() % 40);
            const int32_t columns = 1 + static_cast<int32_t>(random() % 100);
            // Blobs alternate between 1% and 6% of holes, so unbroken runs come out long in some
            // and short in others.
            std::bernoulli_distribution hole(k % 2 == 0 ? 0.01 : 0.06);
            for (int32_t r = top; r < std::min(h, top + rows); ++r) {
                // Each row is drawn in by 0 to 2 pixels at both ends, so consecutive rows start
                // and stop at different columns. In a blob of 4 columns or fewer, a row drawn in
                // by 2 disappears entirely.
                const int32_t ragged = static_cast<int32_t>(random() % 3);
                // Writes both values, unlike the patches of the test before: a later blob that
                // overlaps an earlier one also punches its holes into it.
                for (int32_t c = left + ragged; c < std::min(w, left + columns - ragged); ++c)
                    binary[static_cast<size_t>(r) * w + c] = hole(random) ? 0 : 1;
            }
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        PageAnalyzer a;
        loadPlane(a, w, h, binary);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        const Reference expected = referenceLabelling(binary, w, h);
        ASSERT_EQ(plane(a), expected.labels);
        ASSERT_EQ(records(a), expected.boxes);
        loadPlane(a, w, h, binary);
        testsupport::FailAllocation fail(2);
        ASSERT_EQ(a.labelComponents(), Status::NoMemory);
        ASSERT_EQ(plane(a), expected.provisional);
    }
}

TEST(LabelComponents, TableSufficesForTheWorstPages) {
    // Isolated pixels on every other row and column need the most labels: one
    // per 2 x 2 cell, more than a quarter of the pixels on odd sizes.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3},  {1, 2},
                                                 {2, 1}, {5, 5}, {7, 9}, {9, 7}, {31, 3}, {255, 255}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        std::vector<int32_t> dots(static_cast<size_t>(w) * h, 0), full(static_cast<size_t>(w) * h, 1);
        for (int32_t r = 0; r < h; r += 2)
            for (int32_t c = 0; c < w; c += 2)
                dots[static_cast<size_t>(r) * w + c] = 1;
        // Rounded up, because an odd width has a dot in its last column too. A 7 x 9 page has 4 *
        // 5 = 20 dots, more than a quarter of its 63 pixels.
        const int32_t perRow = (w + 1) / 2;

        PageAnalyzer a;
        loadPlane(a, w, h, dots);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        ASSERT_EQ(a.componentCount, perRow * ((h + 1) / 2));
        for (int32_t r = 0; r < h; r += 2)
            for (int32_t c = 0; c < w; c += 2) {
                // Isolated dots are numbered in raster order without gaps. At width 5 a row has 3
                // dots, so the dot at row 2, column 4 is 2 + 1 * 3 + 2 = 7.
                const int32_t label = 2 + (r / 2) * perRow + c / 2;
                ASSERT_EQ(a.labelMap[static_cast<size_t>(r) * w + c], label);
                // The outer parentheses keep the preprocessor from splitting the braced list at
                // its commas into extra macro arguments.
                ASSERT_EQ(recordOf(a.componentBoxes[label - 2]), (Record{r, r, c, c, 1}));
            }

        // Diagonal chessboards and full pages against the literal rule.
        std::vector<int32_t> chess(static_cast<size_t>(w) * h);
        // Dark where row plus column is even, so dark pixels touch only at corners and labels can
        // join only through the diagonal neighbours.
        for (int32_t i = 0; i < w * h; ++i)
            chess[i] = (i / w + i % w) % 2 == 0;
        // The same analyzer is used again for each plane, so results left over from the previous
        // labelling must not show through.
        for (const std::vector<int32_t>* binary : {&chess, &full}) {
            loadPlane(a, w, h, *binary);
            ASSERT_EQ(a.labelComponents(), Status::Ok);
            const Reference expected = referenceLabelling(*binary, w, h);
            EXPECT_EQ(plane(a), expected.labels);
            EXPECT_EQ(records(a), expected.boxes);
        }
    }
}

TEST(LabelComponents, TableGrowsOnPagesThatNeedManyLabels) {
    // Dots on every other row and column need one label per 2 x 2 cell, far
    // more than the table's first size on this page: it grows twice while
    // the first pass runs, and a failed growth ends the labelling like a
    // failed table.
    const int32_t w = 200, h = 200;
    std::vector<int32_t> dots(static_cast<size_t>(w) * h, 0);
    for (int32_t r = 0; r < h; r += 2)
        for (int32_t c = 0; c < w; c += 2)
            dots[static_cast<size_t>(r) * w + c] = 1;
    // Some dots joined, so that groups and roots are not all alike.
    std::mt19937 random(99);
    // Some of these fall on existing dots and change nothing; the others sit between dots and join
    // their neighbours.
    for (int k = 0; k < 300; ++k)
        dots[static_cast<size_t>(random() % h) * w + random() % w] = 1;
    const Reference expected = referenceLabelling(dots, w, h);

    // A run without failures fixes the order of allocations that the loop below relies on.
    PageAnalyzer probe;
    loadPlane(probe, w, h, dots);
    // The table, two growths, the root list and the boxes.
    EXPECT_EQ(testsupport::countAllocations([&] { ASSERT_EQ(probe.labelComponents(), Status::Ok); }), 5);
    EXPECT_EQ(plane(probe), expected.labels);
    EXPECT_EQ(records(probe), expected.boxes);

    // Allocation numbers, not counts of growths: 1 is the table, so 2 and 3 are its first and
    // second growth.
    for (int growth : {2, 3}) {
        SCOPED_TRACE(growth);
        PageAnalyzer a;
        loadRows(a, drawing(8, 5, {{0, 7}}));
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        // Kept only for comparing addresses. The small page is labelled first so that there is an
        // old array whose survival can be observed.
        const ComponentBox* previous = a.componentBoxes;
        loadPlane(a, w, h, dots);
        {
            testsupport::FailAllocation fail(growth);
            EXPECT_EQ(a.labelComponents(), Status::NoMemory);
            EXPECT_TRUE(fail.triggered());
        }
        // The old box array is left in place, but with a count of 0, so none of its records can be
        // taken for a result of the failed run.
        EXPECT_EQ(a.componentBoxes, previous);
        EXPECT_EQ(a.componentCount, 0);
        // The failed run may have labelled part of the plane, so a retry needs the binary values
        // again.
        loadPlane(a, w, h, dots);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        EXPECT_EQ(plane(a), expected.labels);
    }
}

TEST(LabelComponents, SecondRunOnAFreshPlaneReplacesEverything) {
    PageAnalyzer a;
    loadRows(a, drawing(8, 8, {{0, 0}, {3, 3}, {6, 6}}));
    ASSERT_EQ(a.labelComponents(), Status::Ok);
    ASSERT_EQ(a.componentCount, 3);
    // Fewer components than before, so a leftover record or count from the first run would show.
    loadRows(a, drawing(8, 8, {{5, 1}, {5, 2}}));
    ASSERT_EQ(a.labelComponents(), Status::Ok);
    EXPECT_EQ(records(a), (std::vector<Record>{{5, 5, 1, 2, 2}}));
}

TEST(LabelComponents, StrayValuesNeverReachTheTable) {
    // A plane that already holds labels is out of contract; its values other
    // than 1 are cleared instead of being used as table indices.
    PageAnalyzer a;
    // In rows of four: 1 1 0 900000, then -5 1 0 1, then 7 0 0 1. The 1 at row 1, column 3 lies
    // directly below 900000 and the 1 at row 1, column 1 directly right of -5. Both would pick up
    // a stray value as a neighbour's label if it were not cleared before it is read.
    loadPlane(a, 4, 3, {1, 1, 0, 900000, -5, 1, 0, 1, 7, 0, 0, 1});
    ASSERT_EQ(a.labelComponents(), Status::Ok);
    EXPECT_EQ(plane(a), (std::vector<int32_t>{2, 2, 0, 0, 0, 2, 0, 3, 0, 0, 0, 3}));
    EXPECT_EQ(records(a), (std::vector<Record>{{0, 1, 0, 1, 3}, {1, 2, 3, 3, 2}}));
}

TEST(LabelComponents, NoMemoryAtEachAllocation) {
    const std::vector<std::string> page = {"#...#...", "#.#.#...", ".#.#....", "........", "..####.."};
    PageAnalyzer probe;
    loadRows(probe, page);
    // Three allocations on a page this small, where the table does not have to grow: table, root
    // list, boxes.
    EXPECT_EQ(testsupport::countAllocations([&] { ASSERT_EQ(probe.labelComponents(), Status::Ok); }), 3);

    std::vector<int32_t> binary;
    for (const std::string& line : page)
        for (char ch : line)
            binary.push_back(ch == '#');
    const Reference expected = referenceLabelling(binary, 8, 5);

    struct Case {
        // The number of the allocation that fails, counted from 1 within labelComponents.
        int allocation;
        const char* name;
        bool provisional;  // the plane holds the first pass's labels
        // The old array survives a failure up to the root list. By the time the new boxes are
        // requested it has been released, and the pointer is null.
        bool keepsOldBoxes;
    } cases[] = {{1, "table", false, true}, {2, "root list", true, true}, {3, "boxes", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer a;
        // Gives the analyzer one component and a box array of its own, so that keeping it and
        // dropping it can be told apart.
        loadRows(a, drawing(8, 5, {{0, 7}}));
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        const ComponentBox* previous = a.componentBoxes;
        loadRows(a, page);
        {
            testsupport::FailAllocation fail(c.allocation);
            EXPECT_EQ(a.labelComponents(), Status::NoMemory);
            EXPECT_TRUE(fail.triggered());
        }
        // When the table itself fails, the plane is still the untouched binary one and could be
        // labelled again as it is.
        EXPECT_EQ(plane(a), c.provisional ? expected.provisional : binary);
        EXPECT_EQ(a.componentBoxes, c.keepsOldBoxes ? previous : nullptr);
        // The count never claims more records than the array holds.
        if (c.allocation > 1) {
            EXPECT_EQ(a.componentCount, 0);
        }
        // The scratch tables are gone (the leak checker sees to that) and the
        // next labelling of a fresh plane works.
        loadRows(a, page);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        EXPECT_EQ(plane(a), expected.labels);
    }
}

TEST(LabelComponents, RefusesAPageWhoseLabelsWouldOverflow) {
    // 100000 x 100000 could need 2.5e9 labels; nothing is read or allocated.
    PageAnalyzer a;
    // The real plane has one pixel while the size claims 10^10. Any read by the claimed size would
    // leave the array, so the refusal has to come from the size alone. Isolated dots would need
    // 50000 * 50000 = 2.5e9 labels, above the int32 limit of 2147483647.
    loadPlane(a, 1, 1, {1});
    a.width = 100000;
    a.height = 100000;
    EXPECT_EQ(testsupport::countAllocations([&] { EXPECT_EQ(a.labelComponents(), Status::NoMemory); }), 0);
    EXPECT_EQ(a.labelMap[0], 1);
}

TEST(LabelComponents, MakesTheMissingPlaneItself) {
    testsupport::TestPage page(40, 30);
    // The arguments are top, left, height and width, as the record below shows: rows 3..7, columns
    // 4..9, 30 pixels.
    page.fillRect(3, 4, 5, 6, testsupport::black);
    page.fillRect(20, 30, 2, 9, testsupport::black);
    PageAnalyzer a;
    page.attach(a);
    ASSERT_EQ(a.labelMap, nullptr);
    ASSERT_EQ(a.labelComponents(), Status::Ok);
    ASSERT_NE(a.labelMap, nullptr);
    // Labelling a page without a plane builds what the binary plane needs and leaves the chroma
    // plane unmade.
    EXPECT_EQ(a.chromaMap, nullptr);
    EXPECT_EQ(records(a), (std::vector<Record>{{3, 7, 4, 9, 30}, {20, 21, 30, 38, 18}}));
}

TEST(LabelComponents, MissingPlanePathPassesFailuresUp) {
    testsupport::TestPage page(40, 30);
    page.fillRect(3, 4, 5, 6, testsupport::black);
    int total = 0;
    {
        PageAnalyzer a;
        page.attach(a);
        // Counted on an analyzer of its own, because the planes made on the way remain and a
        // second run on the same one would allocate less.
        total = testsupport::countAllocations([&] { ASSERT_EQ(a.labelComponents(), Status::Ok); });
    }
    ASSERT_GE(total, 4);  // gray plane, binary planes, table, root list, boxes
    // Fails each allocation of the whole path in turn, so a step that swallowed the failure of an
    // earlier one would return Ok here.
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(::testing::Message() << "allocation " << k);
        // Starts without planes on each turn, so allocation k is the same request as in the
        // counting run.
        PageAnalyzer a;
        page.attach(a);
        testsupport::FailAllocation fail(k);
        EXPECT_EQ(a.labelComponents(), Status::NoMemory);
        if (k == 1) {
            // The gray plane failed: nothing of the labelling has happened.
            EXPECT_EQ(a.grayMap, nullptr);
            EXPECT_EQ(a.labelMap, nullptr);
            EXPECT_EQ(a.componentBoxes, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Relabelling, erasure, containment

namespace {

// Three components: t, an L (label 2); x, a bar beside t reaching further
// right (label 3); y, a bar further down (label 4).
const std::vector<std::string> relabelPage = {
    "..........",  //
    ".#........",  //
    ".#........",  //
    ".#..####..",  //
    ".#........",  //
    ".#........",  //
    ".#####....",  //
    "..........",  //
    ".......###",  //
    "..........",
};

// An emptied record on the 10 x 10 page: top and left hold the page's height and width, bottom and
// right hold -1. Merging it elsewhere by min and max changes nothing.
constexpr Record emptied{10, -1, 10, -1, 0};

}  // namespace

TEST(Relabel, ThreeKindsOfTarget) {
    struct Step {
        int32_t source, target;
    };
    // Rows 3, 6 and 8 are enough: one crosses t and x, one the foot of t, one y.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> rows;  // rows 3, 6 and 8 after the steps
        std::vector<Record> records;
    };
    // t has 6 pixels in column 1 and 4 more in row 6, which makes 10.
    const Record t{1, 6, 1, 5, 10}, x{3, 3, 4, 7, 4}, y{8, 8, 7, 9, 3};
    // Target 0 clears the pixels and empties the record, target 1 rewrites the pixels but keeps
    // the record, and a target of 2 or more joins box and count. The last case shows the count
    // following pixels that really change: after 3 went to 1 no pixel carries 3, so y gets x's
    // box, rows 3..8 and columns 4..9, but keeps its 3 pixels.
    const std::vector<Case> cases = {
        {"erased", {{3, 0}}, {".2........", ".22222....", ".......444"}, {t, emptied, y}},
        {"handed to text", {{3, 1}}, {".2..1111..", ".22222....", ".......444"}, {t, x, y}},
        {"merged, reaching beyond one side",
         {{3, 2}},
         {".2..2222..", ".22222....", ".......444"},
         {{1, 6, 1, 7, 14}, emptied, y}},
        {"merged the other way",
         {{2, 3}},
         {".3..3333..", ".33333....", ".......444"},
         {emptied, {1, 6, 1, 7, 14}, y}},
        {"merged into a distant box",
         {{4, 3}},
         {".2..3333..", ".22222....", ".......333"},
         {t, {3, 8, 4, 9, 7}, emptied}},
        {"an emptied source changes nothing",
         {{3, 0}, {3, 2}, {3, 1}},
         {".2........", ".22222....", ".......444"},
         {t, emptied, y}},
        {"text then merge: only the box moves",
         {{3, 1}, {3, 4}},
         {".2..1111..", ".22222....", ".......444"},
         {t, emptied, {3, 8, 4, 9, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer a;
        loadRows(a, relabelPage);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        ASSERT_EQ(records(a), (std::vector<Record>{t, x, y}));
        // The steps run in order on one analyzer, so a later step sees the pixels and records its
        // predecessors left.
        for (const Step& s : c.steps)
            a.relabel(s.source, s.target);
        const std::vector<std::string> rows = labelRows(a);
        EXPECT_EQ(rows[3], c.rows[0]);
        EXPECT_EQ(rows[6], c.rows[1]);
        EXPECT_EQ(rows[8], c.rows[2]);
        EXPECT_EQ(records(a), c.records);
    }
}

TEST(Relabel, LabelsWithoutARecordChangeNothing) {
    PageAnalyzer a;
    loadRows(a, relabelPage);
    ASSERT_EQ(a.labelComponents(), Status::Ok);
    const std::vector<int32_t> before = plane(a);
    const std::vector<Record> recordsBefore = records(a);
    // Source equal to target, three sources below 2 that have no record, and a negative target.
    const std::pair<int32_t, int32_t> calls[] = {{3, 3}, {1, 2}, {0, 2}, {-1, 0}, {3, -2}};
    for (auto [source, target] : calls)
        a.relabel(source, target);
    // Large enough for any component on this page, so a refusal below can only come from the
    // label.
    a.noiseSize = 100;
    for (int32_t label : {0, 1, -7})
        EXPECT_FALSE(a.eraseIfSmall(label));
    EXPECT_EQ(plane(a), before);
    EXPECT_EQ(records(a), recordsBefore);
}

TEST(EraseIfSmall, BothSpansBelowTheNoiseSize) {
    // 4 x 4 block (label 2), 2 columns x 5 rows (3), 5 columns x 1 row (4).
    const std::vector<std::string> page = {
        "####..##..", "####..##..", "####..##..", "####..##..", "......##..", "..........", ".....#####",
    };
    // The comparison is strict and both spans must pass it. At noise size 5 the 4 x 4 block goes,
    // while the 2 x 5 bar stays because its 5 rows are not below 5; at 6 it goes as well. Sizes of
    // 1 and less erase nothing, since each span is at least 1.
    struct Case {
        int16_t noiseSize;
        int32_t label;
        bool erased;
    } cases[] = {{5, 2, true},  {5, 3, false}, {5, 4, false}, {6, 3, true},
                 {4, 2, false}, {1, 2, false}, {0, 4, false}, {-3, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "noiseSize " << c.noiseSize << ", label " << c.label);
        PageAnalyzer a;
        loadRows(a, page);
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        ASSERT_EQ(a.componentCount, 3);
        a.noiseSize = c.noiseSize;
        const std::vector<Record> before = records(a);
        EXPECT_EQ(a.eraseIfSmall(c.label), c.erased);
        // All other records must stay as they were; only the erased one turns into the empty form
        // for this page of 7 rows and 10 columns.
        std::vector<Record> expected = before;
        if (c.erased) expected[c.label - 2] = {7, -1, 10, -1, 0};
        EXPECT_EQ(records(a), expected);
        const std::vector<int32_t> now = plane(a);
        // Looks at the plane as well, since pixels and record have to change together.
        EXPECT_EQ(std::count(now.begin(), now.end(), c.label), c.erased ? 0 : before[c.label - 2].pixelCount);
    }
}

TEST(Contains, SharedEdgesCountAsInside) {
    // Rows 2..8, columns 3..9. Each of the four failing boxes below leaves it by a single row or
    // column, one per side, so each comparison is tested alone.
    const Box outer{2, 8, 3, 9};
    struct Case {
        Box inner;
        bool inside;
    } cases[] = {
        {outer, true},         {{3, 7, 4, 8}, true},  {{2, 8, 3, 10}, false}, {{1, 8, 3, 9}, false},
        {{2, 9, 3, 9}, false}, {{2, 8, 2, 9}, false}, {{5, 5, 5, 5}, true},
    };
    // No page is loaded: the answer depends on the two boxes alone.
    PageAnalyzer a;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.inner.top << "," << c.inner.bottom << "," << c.inner.left << "," << c.inner.right);
        EXPECT_EQ(a.contains(outer, c.inner), c.inside);
    }
    // An empty record holds no box of a component with pixels.
    EXPECT_FALSE(a.contains(Box{30, -1, 20, -1}, Box{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Enclosure absorption

namespace {

// Draws components by letter: 'A' is label 2, 'B' label 3, and so on; '.'
// is background. Records are the exact boxes of the letters' pixels.
void drawComponents(PageAnalyzer& a, const std::vector<std::string>& rows, int16_t noiseSize = 3) {
    // Labels are written directly instead of being computed by labelComponents. Letters may
    // therefore touch without being joined, and one letter may lie in separate pieces.
    const int32_t w = static_cast<int32_t>(rows.at(0).size()), h = static_cast<int32_t>(rows.size());
    std::vector<int32_t> values;
    int32_t count = 0;
    for (const std::string& line : rows)
        for (char ch : line) {
            // 'A' becomes 2 and 'C' becomes 4. Only '.' and capital letters starting at 'A' fit
            // this mapping.
            values.push_back(ch == '.' ? 0 : ch - 'A' + 2);
            // The count follows the highest letter, so a skipped letter still gets a record, which
            // stays empty.
            if (ch != '.') count = std::max(count, ch - 'A' + 1);
        }
    loadPlane(a, w, h, values);
    // Replaced by hand to match the drawn plane; the analyzer owns the array, hence new[] and
    // delete[]. The extra element keeps the request above zero for a blank page.
    delete[] a.componentBoxes;
    a.componentBoxes = new ComponentBox[count + 1];
    a.componentCount = count;
    for (int32_t i = 0; i < count; ++i)
        a.componentBoxes[i] = {h, -1, w, -1, 0, 0, 0};
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const int32_t v = values[static_cast<size_t>(r) * w + c];
            if (v == 0) continue;
            ComponentBox& b = a.componentBoxes[v - 2];
            b.top = std::min(b.top, r), b.bottom = std::max(b.bottom, r);
            b.left = std::min(b.left, c), b.right = std::max(b.right, c);
            ++b.pixelCount;
        }
    a.noiseSize = noiseSize;
}

// The plane as letters again.
std::vector<std::string> letterRows(const PageAnalyzer& a) {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < a.height; ++r) {
        std::string line;
        for (int32_t c = 0; c < a.width; ++c) {
            const int32_t v = a.labelMap[r * a.width + c];
            // The reverse of drawComponents, for comparing with a drawing. A pixel of value 1
            // would show as '@', the character before 'A'.
            line += v == 0 ? '.' : static_cast<char>('A' + v - 2);
        }
        rows.push_back(line);
    }
    return rows;
}

}  // namespace

TEST(AbsorbEnclosed, RingThenFill) {
    // The block A has the box rows 3..7, columns 3..10; its ring is row 1 and
    // row 9 (columns 3..10), column 1 and column 12 (rows 3..7).
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
    };
    // With noise size 3 a component is noise when it spans at most 2 rows and 2 columns, so three
    // pixels in a line already block. The sides are read in the order top, bottom, left, right.
    // Erasures made before a blocker is met are not undone, and the fill starts only when all four
    // sides have passed.
    const std::vector<Case> cases = {
        {"a clean ring: the inside is merged, noise included",
         {"..............", "..............", "..............", "...AAAAAAAA...", "...A.BB...A...",
          "...A....C.A...", "...A......A...", "...AAAAAAAA...", "..............", "..............",
          ".............."},
         {"..............", "..............", "..............", "...AAAAAAAA...", "...A.AA...A...",
          "...A....A.A...", "...A......A...", "...AAAAAAAA...", "..............", "..............",
          ".............."}},
        {"a blocker on the ring: nothing is absorbed",
         {"..............", "....DDDD......", "..............", "...AAAAAAAA...", "...A.BB...A...",
          "...A......A...", "...A......A...", "...AAAAAAAA...", "..............", "..............",
          ".............."},
         {"..............", "....DDDD......", "..............", "...AAAAAAAA...", "...A.BB...A...",
          "...A......A...", "...A......A...", "...AAAAAAAA...", "..............", "..............",
          ".............."}},
        {"noise before the blocker is erased, noise after it stays",
         // Side 1 noise C and side 2 noise E go; the blocker D on side 2
         // stops the ring before F (side 2) and G (side 4).
         {"..............", "...C..........", "..............", "...AAAAAAAA...", "...A.BB...A...",
          "...A......A.G.", "...A......A...", "...AAAAAAAA...", "..............", "....E.DDD.F...",
          ".............."},
         {"..............", "..............", "..............", "...AAAAAAAA...", "...A.BB...A...",
          "...A......A.G.", "...A......A...", "...AAAAAAAA...", "..............", "......DDD.F...",
          ".............."}},
        {"only the ring line counts: not the band, not the corner points",
         // B passes the corner point (1, 1), C and D lie in the band, F on
         // the corner point (9, 12); all would be erased or block if read.
         {".B............", ".B............", "..CCCCCCCCCC..", "...AAAAAAAA...", "..DA.E....A...",
          "..DA......A...", "..DA......A...", "...AAAAAAAA...", "..............", "............FF",
          "............FF"},
         {".B............", ".B............", "..CCCCCCCCCC..", "...AAAAAAAA...", "..DA.A....A...",
          "..DA......A...", "..DA......A...", "...AAAAAAAA...", "..............", "............FF",
          "............FF"}},
        {"a component partly inside is merged whole",
         {"..............", "..............", "..............", "...AAAAAAAA...", "...A.....BBB..",
          "...A......AB..", "...A......A...", "...AAAAAAAA...", "..............", "..............",
          ".............."},
         {"..............", "..............", "..............", "...AAAAAAAA...", "...A.....AAA..",
          "...A......AA..", "...A......A...", "...AAAAAAAA...", "..............", "..............",
          ".............."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer a;
        drawComponents(a, c.before);
        a.absorbEnclosed(2);
        EXPECT_EQ(letterRows(a), c.after);
        // The block's record covers exactly what it now holds.
        const std::vector<int32_t> now = plane(a);
        // Merging must add the count of each absorbed component, including pixels outside the
        // block's original box.
        EXPECT_EQ(a.componentBoxes[0].pixelCount, std::count(now.begin(), now.end(), 2));
    }
}

TEST(AbsorbEnclosed, MergedRecordsAndGrownBox) {
    // B reaches out through the corner diagonal, which the ring never reads.
    PageAnalyzer a;
    drawComponents(a, {
                          "B.........",
                          ".B........",
                          "..B.......",
                          "...BAAA...",
                          "...A...A..",
                          "...A.CC...",
                          "...AAAA...",
                          "..........",
                          "..........",
                      });
    // A's box is rows 3..6, columns 3..7, so the ring uses rows 1 and 8 and columns 1 and 9. B
    // crosses that frame only at the corner point (1, 1), which is not read, and its pixel (3, 3)
    // lies in the box. All of B is merged, so the count is 10 + 4 + 2 = 16 and the box grows up to
    // row 0 and column 0.
    a.absorbEnclosed(2);
    EXPECT_EQ(recordOf(a.componentBoxes[0]), (Record{0, 6, 0, 7, 16}));
    EXPECT_EQ(recordOf(a.componentBoxes[1]), (Record{9, -1, 10, -1, 0}));
    EXPECT_EQ(recordOf(a.componentBoxes[2]), (Record{9, -1, 10, -1, 0}));
    EXPECT_EQ(a.labelMap[0], 2);
}

TEST(AbsorbEnclosed, SidesOutsideThePageAreSkipped) {
    // The block touches or nearly touches one page edge; a long component
    // lies in the band there or, for the left and right edges, at the far end
    // of the row, where a wrapped column index would land.
    struct Case {
        const char* name;
        std::vector<std::string> page;
    };
    // A is the block, B one pixel inside it, and C a component too long to be noise. In "left" the
    // ring column would be 0 - 2 = -2, which as a flat index means column 8 of the row above,
    // where C stands. In "right" it would be 9 + 2 = 11, column 1 of the row below. Reading either
    // would stop the absorption.
    const std::vector<Case> cases = {
        {"top", {"CCCCCCCCCC", "..AAAAA...", "..A.B.A...", "..AAAAA...", "..........", ".........."}},
        {"top edge row",
         {"..AAAAA...", "..A.B.A...", "..AAAAA...", "..........", "..........", "CCCCCCCCCC"}},
        {"bottom", {"..........", "..........", "..AAAAA...", "..A.B.A...", "..AAAAA...", "CCCCCCCCCC"}},
        {"bottom edge row",
         {"CCCCCCCCCC", "..........", "..........", "..AAAAA...", "..A.B.A...", "..AAAAA..."}},
        {"left", {"........CC", "AAAA....CC", "A.BA....CC", "AAAA....CC", "........CC", "........CC"}},
        {"left edge column",
         {".........C", ".AAAA....C", ".A.BA....C", ".AAAA....C", ".........C", ".........C"}},
        {"right", {"CC........", "CC....AAAA", "CC....A.BA", "CC....AAAA", "CC........", "CC........"}},
        {"right edge column",
         {"C.........", "C....AAAA.", "C....A.BA.", "C....AAAA.", "C.........", "C........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer a;
        drawComponents(a, c.page);
        const int32_t before = a.componentBoxes[0].pixelCount;
        a.absorbEnclosed(2);
        // B's single pixel arriving in A shows that the fill ran, so no missing side was taken for
        // a blocker.
        EXPECT_EQ(a.componentBoxes[0].pixelCount, before + 1);
        EXPECT_EQ(recordOf(a.componentBoxes[1]).pixelCount, 0);
        EXPECT_GT(a.componentBoxes[2].pixelCount, 0);
    }
}

namespace {

// A 40 x 40 page where every pixel is a component of its own (label 2 +
// row * 40 + column), all of them noise at noise size 2. The block is the
// pixel (0, 0), label 2.
void pixelPerComponent(PageAnalyzer& a) {
    // One label per pixel makes each sample visible: afterwards the plane tells exactly which
    // pixels the ring erased and which the fill merged.
    constexpr int32_t side = 40;
    std::vector<int32_t> values(side * side);
    for (int32_t i = 0; i < side * side; ++i)
        values[i] = 2 + i;
    loadPlane(a, side, side, values);
    delete[] a.componentBoxes;
    a.componentBoxes = new ComponentBox[side * side];
    a.componentCount = side * side;
    for (int32_t i = 0; i < side * side; ++i)
        a.componentBoxes[i] = {i / side, i / side, i % side, i % side, 0, 0, 1};
    // One-pixel components span 1 row and 1 column, below 2, so the ring erases them instead of
    // stopping.
    a.noiseSize = 2;
}

// The example rectangle: X0 = 20, Y0 = 30, 10 x 5, angle 0.001.
Region exampleRegion(double angle = 0.001) {
    // X0 is left + originX = 15 + 5 and Y0 is top + originY = 27 + 3. The odd values in width,
    // height and id would show up in the result if the rotated form used them.
    Region r{};
    r.top = 27, r.originY = 3, r.left = 15, r.originX = 5;
    r.rotWidth = 10, r.rotHeight = 5;
    r.width = 99, r.height = 99, r.id = 77;  // not read
    r.angle = angle;
    return r;
}

// The ring samples of the example, in ring order.
std::vector<std::pair<int, int>> exampleRing() {
    // Side 2 shows how truncation shapes the ring. Its samples lie at row 30 + 6 cos + t sin + 1,
    // and with angle 0.001 that is just under 37 for t = 0 and above it from t = 1 on. So the
    // first sample falls in row 36 and the rest in row 37. Side 3 starts at column 18 and slips to
    // 17 after one step for the same reason.
    std::vector<std::pair<int, int>> ring;
    for (int c = 20; c <= 29; ++c)
        ring.push_back({28, c});  // side 1
    ring.push_back({36, 20});     // side 2
    for (int c = 21; c <= 29; ++c)
        ring.push_back({37, c});
    ring.push_back({29, 18});  // side 3
    for (int r = 30; r <= 33; ++r)
        ring.push_back({r, 17});
    for (int r = 31; r <= 35; ++r)
        ring.push_back({r, 31});  // side 4
    return ring;
}

}  // namespace

TEST(AbsorbEnclosedRotated, SamplingExample) {
    PageAnalyzer a;
    pixelPerComponent(a);
    a.absorbEnclosedRotated(exampleRegion(), 2);

    // Ring samples are erased as noise; the fill then merges every pixel of
    // rows 28..36 and columns 18..31 (126 of them) that is left.
    const std::vector<std::pair<int, int>> ring = exampleRing();
    const std::set<std::pair<int, int>> ringSet(ring.begin(), ring.end());
    // 10 + 10 + 5 + 5 samples, all on different pixels; a repeated pair would upset the arithmetic
    // below.
    ASSERT_EQ(ringSet.size(), 30u);
    int32_t filled = 0;
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 40; ++c) {
            const int32_t v = a.labelMap[r * 40 + c];
            const bool onRing = ringSet.count({r, c}) > 0;
            const bool inFill = r >= 28 && r <= 36 && c >= 18 && c <= 31;
            if (onRing)
                EXPECT_EQ(v, 0) << r << "," << c;
            else if (inFill || (r == 0 && c == 0))
                EXPECT_EQ(v, 2) << r << "," << c;
            else
                EXPECT_EQ(v, 2 + r * 40 + c) << r << "," << c;
            filled += inFill && !onRing;
        }
    // Of the 30 ring pixels, 17 lie within the filled rectangle: 10 from side 1, (36, 20) from
    // side 2, (29, 18) from side 3 and 5 from side 4. They were erased before the fill, which
    // leaves 109 to merge.
    EXPECT_EQ(filled, 126 - 17);
    EXPECT_EQ(recordOf(a.componentBoxes[0]), (Record{0, 36, 0, 31, 1 + filled}));
}

TEST(AbsorbEnclosedRotated, BlockerEndsTheRingInOrder) {
    const std::vector<std::pair<int, int>> ring = exampleRing();
    // Sample 0 starts side 1 and 10 starts side 2; 22 lies on side 3 and 29 is the very last
    // sample. Together they cover all four sides and both ends of the ring.
    for (size_t blocker : {size_t{0}, size_t{5}, size_t{10}, size_t{14}, size_t{22}, size_t{29}}) {
        SCOPED_TRACE(::testing::Message() << "blocker at ring sample " << blocker);
        PageAnalyzer a;
        pixelPerComponent(a);
        // The blocker's record claims a wider box, which makes it no noise.
        auto [br, bc] = ring[blocker];
        ComponentBox& box = a.componentBoxes[br * 40 + bc];
        // The record spans 4 columns, no longer below the noise size of 2, while the plane stays
        // as it was. The min() keeps the box on the page.
        box.right = std::min(39, bc + 3);
        const std::vector<int32_t> before = plane(a);
        a.absorbEnclosedRotated(exampleRegion(), 2);
        std::vector<int32_t> expected = before;
        // Samples before the blocker are erased, while the blocker, the samples after it and the
        // whole interior stay.
        for (size_t i = 0; i < blocker; ++i)
            expected[ring[i].first * 40 + ring[i].second] = 0;
        EXPECT_EQ(plane(a), expected);
        EXPECT_EQ(a.componentBoxes[0].pixelCount, 1);
    }
}

TEST(AbsorbEnclosedRotated, ZeroAngleIsTheBoxForm) {
    // The region lies over C; the block's own box holds B.
    const std::vector<std::string> page = {
        "AAAAA.......", "A.B.A.......", "AAAAA.......", "............",
        "............", ".......C....", "............", "............",
    };
    Region region{};
    region.top = 4, region.left = 6, region.rotWidth = 3, region.rotHeight = 3;
    // Both zeros compare equal to 0.0 and take the block's own box, which holds B. Any other
    // angle, however tiny, takes the region, which lies over C. Testing for "nearly zero" would
    // break the last two cases.
    struct Case {
        double angle;
        char b, c;  // what B and C become
    } cases[] = {{0.0, 'A', 'C'}, {-0.0, 'A', 'C'}, {1e-300, 'B', 'A'}, {-1e-9, 'B', 'A'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "angle " << c.angle << (std::signbit(c.angle) ? " (negative)" : ""));
        PageAnalyzer a;
        // Noise size 1 erases nothing, so a letter can only change by being absorbed.
        drawComponents(a, page, 1);
        region.angle = c.angle;
        a.absorbEnclosedRotated(region, 2);
        const std::vector<std::string> rows = letterRows(a);
        EXPECT_EQ(rows[1][2], c.b);
        EXPECT_EQ(rows[5][7], c.c);
    }
}

TEST(AbsorbEnclosedRotated, TruncatesTowardZeroAtThePageEdge) {
    // Angle -0.1 and X0 = 1: ring side 3 samples column -0.99 + 0.0998 u,
    // rows 2..4. Toward zero that is column 0, where the blocker A stands;
    // rounding down would pass it over and absorb C into the block B.
    PageAnalyzer a;
    drawComponents(a,
                   {
                       "..........",
                       "..........",
                       "A.........",
                       "A..C......",
                       "A.........",
                       "..........",
                       "..........",
                       ".........B",
                   },
                   2);
    Region region{};
    region.left = 1, region.top = 2, region.rotWidth = 5, region.rotHeight = 3, region.angle = -0.1;
    const std::vector<int32_t> before = plane(a);
    a.absorbEnclosedRotated(region, 3);
    EXPECT_EQ(plane(a), before);

    // The counter-check: with the blocker A gone, the same region does absorb C into B. This shows
    // that A alone stopped the first call.
    a.relabel(2, 0);
    a.absorbEnclosedRotated(region, 3);
    EXPECT_EQ(a.labelMap[3 * 10 + 3], 3);
    EXPECT_EQ(a.componentBoxes[1].pixelCount, 2);
}

TEST(AbsorbEnclosedRotated, SamplesOffThePageArePassedOver) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t huge = std::numeric_limits<int32_t>::max();
    const std::vector<std::string> page = {"A.........", "..........", "..........", ".......B..",
                                           ".........."};
    struct Case {
        const char* name;
        Region region;
        char b;  // what B becomes
    } cases[] = {
        // Rows 0 .. 4 and columns 4 .. 9 are sampled, the rest falls off the
        // page to the right and below.
        {"partly off the page", Region{0, 1, 6, 0, 0, 20, 2, 0, 0, 0.05}, 'A'},
        {"beyond the right edge", Region{0, 0, 30, 0, 0, 20, 4, 0, 0, 0.3}, 'B'},
        {"left and above", Region{0, -50, -50, 0, 0, 20, 20, 0, 0, 0.3}, 'B'},
        {"int32 limits", Region{0, huge, huge, 0, 0, 10, 10, huge, huge, 0.5}, 'B'},
        {"negative int32 limits", Region{0, -huge, -huge, 0, 0, 10, 10, -huge, -huge, 0.5}, 'B'},
        {"NaN angle", Region{0, 0, 0, 0, 0, 10, 10, 0, 0, nan}, 'B'},
        {"infinite angle", Region{0, 0, 0, 0, 0, 10, 10, 0, 0, inf}, 'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer a;
        // With noise size 1 no component counts as noise, so a changed B can only come from the
        // fill.
        drawComponents(a, page, 1);
        a.absorbEnclosedRotated(c.region, 2);
        std::vector<std::string> expected = page;
        // The rest of the page must stay as drawn in each case, including the block's own pixel.
        expected[3][7] = c.b;
        EXPECT_EQ(letterRows(a), expected);
    }
}

namespace {

// absorbEnclosedRotated read literally: every ring and fill sample placed
// and looked at on its own.
void plainAbsorbRotated(PageAnalyzer& a, Region region, int32_t label) {
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    // Converted before adding, because left + originX can exceed int32 for regions near its
    // limits.
    const double x0 = static_cast<double>(region.left) + region.originX;
    const double y0 = static_cast<double>(region.top) + region.originY;
    // t runs along the turned rectangle's width and u along its height, both in pixels from (x0,
    // y0); d shifts both page coordinates alike. Returns null for a sample off the page.
    const auto at = [&](int64_t t, int64_t u, double d) -> int32_t* {
        const double x = x0 + static_cast<double>(t) * c - static_cast<double>(u) * s + d;
        const double y = y0 + static_cast<double>(t) * s + static_cast<double>(u) * c + d;
        // The lower limit is -1, not 0, because the cast below truncates toward zero and maps
        // -0.99 to 0. Writing the test as a negated "inside" sends NaN off the page too, since
        // each comparison with NaN is false; casting NaN to an integer would be undefined.
        if (!(x > -1.0 && x < a.width) || !(y > -1.0 && y < a.height)) return nullptr;
        return a.labelMap + static_cast<int64_t>(y) * a.width + static_cast<int64_t>(x);
    };
    // Background (0), text (1) and the block itself neither block the ring nor get absorbed.
    const auto foreign = [&](int32_t v) { return v >= 2 && v != label; };
    const auto passes = [&](int64_t t, int64_t u, double d) {
        int32_t* p = at(t, u, d);
        // The order of the tests matters, because eraseIfSmall changes the page: it may run only
        // for a foreign label on the page. It returns true when it has erased the component, and
        // the ring goes on; false means a blocker.
        return p == nullptr || !foreign(*p) || a.eraseIfSmall(*p);
    };
    const int64_t w = region.rotWidth, h = region.rotHeight;
    // Top, bottom, left, right, the order that decides which noise is erased before a blocker ends
    // the walk. The near sides use offset 0 and the far sides offset 1.
    for (int64_t t = 0; t < w; ++t)
        if (!passes(t, -2, 0.0)) return;
    for (int64_t t = 0; t < w; ++t)
        if (!passes(t, h + 1, 1.0)) return;
    for (int64_t u = 0; u < h; ++u)
        if (!passes(-2, u, 0.0)) return;
    for (int64_t u = 0; u < h; ++u)
        if (!passes(w + 1, u, 1.0)) return;
    // Reaches two samples beyond the rectangle on each side, taken at the pixel centres by the
    // offset 0.5.
    for (int64_t u = -2; u < h + 2; ++u)
        for (int64_t t = -2; t < w + 2; ++t) {
            int32_t* p = at(t, u, 0.5);
            // Moves the whole component at once, so later samples that meet it find the block's
            // own label and do nothing.
            if (p != nullptr && foreign(*p)) a.relabel(*p, label);
        }
}

}  // namespace

// The fill's chunked placement against placing each sample on its own, on
// random labelled pages and turned rectangles, some longer than a chunk and
// some reaching off the page.
TEST(AbsorbEnclosedRotated, ChunkedFillMatchesSampleBySample) {
    std::mt19937 random(20261224);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    int absorbed = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t width = pick(4, 330), height = pick(4, 70);
        std::vector<std::string> rows(height, std::string(width, '.'));
        const int density = pick(1, 30);
        for (std::string& line : rows)
            for (char& ch : line)
                if (pick(0, 99) < density) ch = '#';
        PageAnalyzer fast, plain;
        // Both analyzers are labelled from the same rows, so any later difference comes from the
        // absorption itself.
        for (PageAnalyzer* a : {&fast, &plain}) {
            loadRows(*a, rows);
            ASSERT_EQ(a->labelComponents(), Status::Ok);
            a->noiseSize = static_cast<int16_t>(pick(0, 1) ? 2 : 12);
        }
        // The loop above draws a noise size for each analyzer separately; this makes the two
        // agree.
        plain.noiseSize = fast.noiseSize;
        if (fast.componentCount == 0) continue;
        const int32_t label = 2 + pick(0, fast.componentCount - 1);
        Region region{};
        region.left = pick(-20, width), region.top = pick(-10, height);
        region.originX = pick(0, 5), region.originY = pick(0, 5);
        // One region in five is 250 to 600 wide, the others at most 60.
        region.rotWidth = pick(0, 4) == 0 ? pick(250, 600) : pick(1, 60);
        region.rotHeight = pick(1, 40);
        // The angle is never 0, which would switch to the block's own box. One in four goes up to
        // 1 radian in either direction, the rest stay within 0.01, as on slightly skewed pages.
        region.angle =
            (pick(0, 1) ? 1 : -1) * (pick(0, 3) == 0 ? pick(1, 1000) / 1000.0 : pick(1, 100) / 1e4);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << width << " x " << height << ", label "
                                        << label << ", angle " << region.angle);
        const int32_t before = fast.componentBoxes[label - 2].pixelCount;
        fast.absorbEnclosedRotated(region, label);
        plainAbsorbRotated(plain, region, label);
        ASSERT_EQ(plane(fast), plane(plain));
        ASSERT_EQ(records(fast), records(plain));
        // Adds 1 for each trial in which the block grew.
        absorbed += fast.componentBoxes[label - 2].pixelCount > before;
    }
    // Guards the comparison against becoming hollow: if blockers ended nearly all the trials, both
    // versions would agree without the fill having done any work.
    EXPECT_GT(absorbed, 60);
}

// Pages of a few specks on empty ground, where most tiles of the fill hold
// nothing to absorb and are passed over: the specks that the samples meet,
// at any turn and also at the tiles' edges, are absorbed all the same.
TEST(AbsorbEnclosedRotated, PassingOverEmptyTilesMatchesSampleBySample) {
    std::mt19937 random(20270102);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    int absorbed = 0, kept = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t width = pick(40, 700), height = pick(40, 300);
        std::vector<std::string> rows(height, std::string(width, '.'));
        const int specks = pick(1, 400);
        // Specks may fall on the same pixel or touch, so there can be fewer components than
        // specks.
        for (int k = 0; k < specks; ++k)
            rows[pick(0, height - 1)][pick(0, width - 1)] = '#';
        PageAnalyzer fast, plain;
        for (PageAnalyzer* a : {&fast, &plain}) {
            loadRows(*a, rows);
            ASSERT_EQ(a->labelComponents(), Status::Ok);
            // Nothing counts as noise, so any foreign speck on the ring ends the call and the page
            // stays unchanged.
            a->noiseSize = 0;
        }
        if (fast.componentCount == 0) continue;
        const int32_t label = 2 + pick(0, fast.componentCount - 1);
        Region region{};
        region.left = pick(-50, width / 2), region.top = pick(-50, height / 2);
        region.originX = pick(0, 40), region.originY = pick(0, 40);
        region.rotWidth = pick(1, 800);
        region.rotHeight = pick(1, 400);
        // From 0.001 to 1.6 radians in either direction, a little past a right angle.
        region.angle = (pick(0, 1) ? 1 : -1) * pick(1, 1600) / 1000.0;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << width << " x " << height << ", label "
                                        << label << ", angle " << region.angle);
        const int32_t before = fast.componentBoxes[label - 2].pixelCount;
        fast.absorbEnclosedRotated(region, label);
        plainAbsorbRotated(plain, region, label);
        ASSERT_EQ(plane(fast), plane(plain));
        ASSERT_EQ(records(fast), records(plain));
        const int32_t gained = fast.componentBoxes[label - 2].pixelCount - before;
        absorbed += gained;
        kept += fast.componentCount - 1 - gained;
    }
    // Both totals must be substantial: specks have to be absorbed for the skipping of tiles to be
    // tested at all, and others have to stay so that absorbing everything would not pass.
    EXPECT_GT(absorbed, 300);
    EXPECT_GT(kept, 300);
}
