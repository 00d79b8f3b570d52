// Binarization: threshold mode, margin caps, block grid and thresholds, the
// edge test, and the row-wise binarizers against a plain per-pixel form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "binarization.h"
#include "fail_allocation.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::Rgb;
using testsupport::TestPage;

namespace {

// An analyzer over a gray plane of its own and no raster; the edge test is
// off, so nothing reads pixels. The constructor leaves every margin at 0.
struct GrayPage {
    // The page under test, left public so that tests set margins, caps and modes directly. A
    // chooser or binarizer call works on this object and leaves its planes in it.
    PageAnalyzer a;
    GrayPage(int32_t width, int32_t height, uint8_t level, int16_t threshold = 0) {
        a.width = width;
        a.height = height;
        // Casting the width first makes the product a size_t, so large dimensions do not overflow
        // int32_t. One byte more than the pixels is allocated, and the fill below leaves it unset.
        a.grayMap = new uint8_t[static_cast<size_t>(width) * height + 1];
        std::fill(a.grayMap, a.grayMap + static_cast<size_t>(width) * height, level);
        a.threshold = threshold;
        a.edgeTestEnabled = false;
    }
    uint8_t& at(int32_t row, int32_t column) { return a.grayMap[row * a.width + column]; }
    // Both row bounds are included: fillRows(5, 24, ...) paints 20 rows. Nothing is clipped, so
    // the rows must lie on the page.
    void fillRows(int32_t first, int32_t last, uint8_t level) {
        for (int32_t row = first; row <= last; ++row)
            for (int32_t column = 0; column < a.width; ++column)
                at(row, column) = level;
    }
    // Reads the label plane, so a binarizer must have succeeded on this page first. 1 is dark and
    // 0 is light.
    int32_t label(int32_t row, int32_t column) const { return a.labelMap[row * a.width + column]; }
};

// Whether chooseThresholdMode picked one page threshold; the old threshold
// is 77 so that a page that does not qualify shows it unchanged.
struct ModeOutcome {
    bool global;
    int16_t threshold;
};

// Mode and threshold are reset before each call, so one page can be changed and judged again
// without the earlier answer showing through. The status is checked with EXPECT because gtest's
// ASSERT macros need a function that returns void.
ModeOutcome chooseMode(GrayPage& page) {
    page.a.thresholdMode = 0;
    page.a.threshold = 77;
    EXPECT_EQ(page.a.chooseThresholdMode(), Status::Ok);
    return {page.a.thresholdMode == 1, page.a.threshold};
}

using Binarize = Status (PageAnalyzer::*)();

// A member function pointer with a name for the trace, so that one loop puts the same cases to
// both binarizers. It is called as (analyzer.*run)().
struct Binarizer {
    const char* name;
    Binarize run;
};
// The order counts: EveryFailedAllocationReportsNoMemory pairs this table by index with its own
// list of allocation counts.
const Binarizer binarizers[] = {{"global", &PageAnalyzer::binarizeGlobal},
                                {"adaptive", &PageAnalyzer::binarizeAdaptive}};

}  // namespace

// ---------------------------------------------------------------- mode

TEST(ThresholdMode, UniformInteriorChangesNothing) {
    // 254 lies above the light band and 20 below it, so neither page has a light pixel and the
    // mode choice has nothing to build a threshold on.
    for (uint8_t level : {uint8_t(254), uint8_t(20)}) {
        SCOPED_TRACE(int(level));
        GrayPage page(30, 20, level);
        const ModeOutcome outcome = chooseMode(page);
        EXPECT_FALSE(outcome.global);
        EXPECT_EQ(outcome.threshold, 77);
    }
}

TEST(ThresholdMode, ThirtyPercentQualifiesAndOnePixelLessDoesNot) {
    GrayPage page(100, 100, 50);
    // The diagonal pattern puts exactly 3 light pixels in every ten along a row or a column. That
    // gives 3000 of 10000 in all and 30 in each line, so no line is sparse and the light share
    // alone decides.
    for (int32_t row = 0; row < 100; ++row)
        for (int32_t column = 0; column < 100; ++column)
            if ((row + column) % 10 < 3) page.at(row, column) = 190;
    ModeOutcome outcome = chooseMode(page);
    EXPECT_TRUE(outcome.global);
    // The threshold is the most frequent light level less 30, here 190 - 30.
    EXPECT_EQ(outcome.threshold, 160);

    page.at(0, 0) = 50;  // (0 + 0) mod 10 < 3: a light pixel turns dark
    // Now 2999 pixels are light and 7001 dark: 10 * 2999 = 29990 falls short of 3 * 10000 = 30000.
    outcome = chooseMode(page);
    EXPECT_FALSE(outcome.global);
    EXPECT_EQ(outcome.threshold, 77);
}

// The bands' edges: 160 and 224 are light, 159 dark and 225 white, on a
// page whose light pixels are exactly 30 % (the pattern above).
TEST(ThresholdMode, LightBandRunsFrom160To224) {
    const struct Case {
        // The level of the 30 % share and the level of the rest. With 159 over 0 every pixel is
        // dark, and with 225 over 0 the brighter share is white, which counts neither as light nor
        // as dark; both pages therefore have no light pixel at all.
        uint8_t light, dark;
        bool global;
    } cases[] = {{160, 159, true}, {224, 0, true}, {159, 0, false}, {225, 0, false}, {200, 159, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "light " << int{c.light} << ", dark " << int{c.dark});
        GrayPage page(100, 100, c.dark);
        for (int32_t row = 0; row < 100; ++row)
            for (int32_t column = 0; column < 100; ++column)
                if ((row + column) % 10 < 3) page.at(row, column) = c.light;
        const ModeOutcome outcome = chooseMode(page);
        EXPECT_EQ(outcome.global, c.global);
        // A qualifying page must follow its own light level, so 160 gives 130 and 224 gives 194.
        // The others keep the 77 set by chooseMode.
        EXPECT_EQ(outcome.threshold, c.global ? c.light - 30 : 77);
    }
}

TEST(ThresholdMode, SparseRowsUpToOneTenthOfTheBand) {
    // Level 250 is white, so a row filled with it holds no light pixel and is sparse. The columns
    // still hold at least 17 light pixels each, which leaves the decision to the rows.
    GrayPage page(30, 20, 180);
    page.fillRows(5, 5, 250);
    page.fillRows(12, 12, 250);
    ModeOutcome outcome = chooseMode(page);
    EXPECT_TRUE(outcome.global);  // 2 sparse rows of 20
    EXPECT_EQ(outcome.threshold, 150);

    // A third sparse row breaks the limit: 10 * 3 = 30 is more than the 20 rows of the band.
    page.fillRows(15, 15, 250);
    outcome = chooseMode(page);
    EXPECT_FALSE(outcome.global);
    EXPECT_EQ(outcome.threshold, 77);
}

TEST(ThresholdMode, FiveLightPixelsPullARowIntoTheBand) {
    struct Case {
        // Light pixels put into row 1, away from the light rows 5 to 24. Five of them start the
        // band at row 1, so it has 24 rows of which rows 1 to 4 are sparse, and 40 > 24 fails.
        // Four are trimmed off, leaving 20 full rows and no sparse one.
        int32_t extraPixels;
        bool global;
    } cases[] = {{5, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extraPixels);
        GrayPage page(40, 30, 254);
        page.fillRows(5, 24, 180);
        for (int32_t column = 0; column < c.extraPixels; ++column)
            page.at(1, column) = 180;
        const ModeOutcome outcome = chooseMode(page);
        EXPECT_EQ(outcome.global, c.global);
        EXPECT_EQ(outcome.threshold, c.global ? 150 : 77);
    }
}

TEST(ThresholdMode, EqualCountsTakeTheLowestLevel) {
    GrayPage page(20, 20, 0);
    // The checkerboard gives 200 pixels to each of the levels 170 and 200. The tie must go to 170,
    // hence 170 - 30 = 140 below; taking the later level would give 170.
    for (int32_t row = 0; row < 20; ++row)
        for (int32_t column = 0; column < 20; ++column)
            page.at(row, column) = (row + column) % 2 ? 200 : 170;
    const ModeOutcome outcome = chooseMode(page);
    EXPECT_TRUE(outcome.global);
    EXPECT_EQ(outcome.threshold, 140);
}

TEST(ThresholdMode, MarginsStayOutOfEveryCount) {
    // A light interior of rows and columns 11 to 29 inside a dark frame that
    // would hold the light share to 22 % if it counted.
    GrayPage page(40, 40, 30);
    for (int32_t row = 11; row <= 29; ++row)
        for (int32_t column = 11; column <= 29; ++column)
            page.at(row, column) = 180;
    // A row is inside from the first whole number not below the margin: 10.5 starts the interior
    // at row 11, and 40 - 10.5 = 29.5 ends it at row 29. That is exactly the light square.
    page.a.topMargin = page.a.bottomMargin = page.a.leftMargin = page.a.rightMargin = 10.5;
    ModeOutcome outcome = chooseMode(page);
    EXPECT_TRUE(outcome.global);
    EXPECT_EQ(outcome.threshold, 150);

    page.a.topMargin = page.a.bottomMargin = page.a.leftMargin = page.a.rightMargin = 0.0;
    outcome = chooseMode(page);
    // Without margins the 361 light pixels stand against 1239 dark ones, and 3610 is less than
    // 4800.
    EXPECT_FALSE(outcome.global);

    // A light frame wholly inside the margins, around a white interior.
    GrayPage frame(40, 40, 180);
    for (int32_t row = 3; row < 37; ++row)
        for (int32_t column = 3; column < 37; ++column)
            frame.at(row, column) = 254;
    // Whole margins leave rows and columns 3 to 36 inside, which are all white, so the light count
    // is 0.
    frame.a.topMargin = frame.a.bottomMargin = frame.a.leftMargin = frame.a.rightMargin = 3.0;
    EXPECT_FALSE(chooseMode(frame).global);
}

namespace {

// The mode choice by its definition: one visit per interior pixel for the
// counts, one more for the rows and columns, the band and sparse lines.
ModeOutcome referenceMode(const PageAnalyzer& a) {
    // Whole positions are compared with fractional margins, so a margin that covers part of a line
    // takes the whole line: on 10 rows a bottom margin of 2.5 leaves row < 7.5 and shuts out row
    // 8.
    const auto inside = [&](int32_t row, int32_t column) {
        return row >= a.topMargin && row < a.height - a.bottomMargin && column >= a.leftMargin &&
               column < a.width - a.rightMargin;
    };
    std::vector<int64_t> histogram(256, 0);
    int64_t dark = 0, light = 0;
    for (int32_t row = 0; row < a.height; ++row)
        for (int32_t column = 0; column < a.width; ++column) {
            if (!inside(row, column)) continue;
            const int level = a.grayMap[row * a.width + column];
            ++histogram[level];
            // White pixels, above 224, enter the histogram but neither count, so they do not
            // dilute the light share.
            dark += level < 160;
            light += level >= 160 && level <= 224;
        }
    // The zero test is needed by itself: on an all-white or empty interior both sides of the
    // comparison are 0 and the page would pass. Multiplying out keeps the share exact, so 30 %
    // precisely qualifies.
    if (light == 0 || 10 * light < 3 * (light + dark)) return {false, 77};
    // Light pixels per line over the whole page. Lines in the margins keep a count of 0, so the
    // trimming below drops them at the ends.
    std::vector<int32_t> rows(a.height, 0), columns(a.width, 0);
    for (int32_t row = 0; row < a.height; ++row)
        for (int32_t column = 0; column < a.width; ++column) {
            const int level = a.grayMap[row * a.width + column];
            if (inside(row, column) && level >= 160 && level <= 224) ++rows[row], ++columns[column];
        }
    // Finds the band by trimming lines with at most 4 light pixels from both ends, then counts the
    // lines inside it with fewer than 10. A tenth of the band may be sparse, so 20 lines allow 2
    // and a band of 9 or fewer allows none.
    const auto even = [](const std::vector<int32_t>& counts) {
        const int32_t size = static_cast<int32_t>(counts.size());
        int32_t first = 0, last = size - 1;
        while (first < size && counts[first] <= 4)
            ++first;
        while (last >= 0 && counts[last] <= 4)
            --last;
        // When no line has more than 4 light pixels, first has run to size and last to -1. Taking
        // the whole range makes every line sparse, so such a page is refused rather than passed
        // with an empty band.
        if (first == size) first = 0, last = size - 1;
        int32_t sparse = 0;
        for (int32_t i = first; i <= last; ++i)
            sparse += counts[i] < 10;
        return 10 * sparse <= last - first + 1;
    };
    if (!even(rows) || !even(columns)) return {false, 77};
    int peak = 160;
    // A level must be strictly more frequent to replace the peak, so equal counts keep the lowest
    // one.
    for (int level = 161; level <= 224; ++level)
        if (histogram[level] > histogram[peak]) peak = level;
    return {true, static_cast<int16_t>(peak - 30)};
}

}  // namespace

TEST(ThresholdMode, RandomPagesMatchTheDefinition) {
    // Light-gray grounds with dark marks and white holes in varying shares,
    // some qualifying and some not, under random fractional margins.
    std::mt19937 random(31);
    // Counts the pages that got a page threshold, so that the end of the test can tell whether
    // both outcomes were really met.
    int qualified = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 90),
                      h = 1 + static_cast<int32_t>(random() % 60);
        GrayPage page(w, h, 0);
        // Percentages: dark is at most 59 and white at most 19, so on average at least 22 % of the
        // pixels stay light. That puts pages on both sides of the 30 % rule.
        const uint32_t darkShare = random() % 60, whiteShare = random() % 20;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column) {
                // One draw chooses the kind of pixel and a second its level. The C++ standard
                // fixes the output of mt19937, and plain remainders keep the pages the same with
                // every standard library.
                const uint32_t pick = random() % 100;
                page.at(row, column) = pick < darkShare                ? uint8_t(random() % 160)
                                       : pick < darkShare + whiteShare ? uint8_t(225 + random() % 31)
                                                                       : uint8_t(160 + random() % 65);
            }
        // Quarter steps from 0 to 4.75. On pages a few pixels wide opposite margins can meet, so
        // the empty interior is covered as well.
        page.a.topMargin = (random() % 20) / 4.0;
        page.a.bottomMargin = (random() % 20) / 4.0;
        page.a.leftMargin = (random() % 20) / 4.0;
        page.a.rightMargin = (random() % 20) / 4.0;
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        const ModeOutcome expected = referenceMode(page.a);
        const ModeOutcome got = chooseMode(page);
        ASSERT_EQ(got.global, expected.global);
        ASSERT_EQ(got.threshold, expected.threshold);
        qualified += got.global;
    }
    // Guards the test itself: if nearly all pages fell on one side, agreement with the reference
    // would prove little.
    EXPECT_GT(qualified, 20);
    EXPECT_LT(qualified, 280);
}

TEST(ThresholdMode, NoMemoryLeavesModeAndThreshold) {
    // Allocations: histogram, row counts, column counts.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // A uniform light page passes the share rule and has no sparse lines, so a run without
        // failures would change both mode and threshold. Finding them unchanged therefore shows
        // that the failure stopped the update.
        GrayPage page(20, 20, 180);
        page.a.threshold = 77;
        // Created after the page, so that the storage of the page itself is not among the
        // allocations counted.
        testsupport::FailAllocation fail(k);
        EXPECT_EQ(page.a.chooseThresholdMode(), Status::NoMemory);
        EXPECT_TRUE(fail.triggered());
        EXPECT_EQ(page.a.thresholdMode, 0);
        EXPECT_EQ(page.a.threshold, 77);
    }
    // Without a gray plane there is nothing to look at: refused before any
    // scratch storage is taken, mode and threshold as they were.
    PageAnalyzer a;
    a.width = 20;
    a.height = 20;
    a.threshold = 77;
    Status status = Status::Ok;
    // countAllocations returns the number of allocations, so the status comes out through the
    // captured variable.
    EXPECT_EQ(testsupport::countAllocations([&] { status = a.chooseThresholdMode(); }), 0);
    EXPECT_EQ(status, Status::NoMemory);
    EXPECT_EQ(a.thresholdMode, 0);
    EXPECT_EQ(a.threshold, 77);
}

// ---------------------------------------------------------------- margins

TEST(MarginCaps, BothBinarizersLowerThresholdsTheSameWay) {
    // Levels below 200 keep every block at the page threshold, so both
    // binarizers must give the same answers.
    struct Case {
        const char* what;
        int16_t threshold;
        double top, bottom, left, right;
        // Caps can only lower the threshold, and where margins overlap the lowest wins: in the
        // corner with 150, 100 and 90 the limit is 90. Darkness is strictly below the limit, so
        // level 89 is dark and 90 is light.
        uint8_t topCap, bottomCap, leftCap, rightCap;
        int32_t row, column;
        // The level of the single pixel under test; the rest of the page is at 190.
        uint8_t level;
        bool dark;
    } cases[] = {
        {"no margins, below", 128, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 127, true},
        {"no margins, equal", 128, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 128, false},
        {"top row 1 capped", 150, 2.0, 0, 0, 0, 100, 0, 0, 0, 1, 5, 120, false},
        {"top row 2 free", 150, 2.0, 0, 0, 0, 100, 0, 0, 0, 2, 5, 120, true},
        {"fractional top covers row 2", 150, 2.5, 0, 0, 0, 100, 0, 0, 0, 2, 5, 120, false},
        {"fractional top leaves row 3", 150, 2.5, 0, 0, 0, 100, 0, 0, 0, 3, 5, 120, true},
        {"fractional bottom covers row 8", 150, 0, 2.5, 0, 0, 0, 100, 0, 0, 8, 5, 120, false},
        {"fractional bottom leaves row 7", 150, 0, 2.5, 0, 0, 0, 100, 0, 0, 7, 5, 120, true},
        {"corner takes the lower cap", 150, 2, 0, 2, 0, 100, 0, 90, 0, 0, 0, 89, true},
        {"corner at the lower cap", 150, 2, 0, 2, 0, 100, 0, 90, 0, 0, 0, 90, false},
        {"fractional right covers column 9", 150, 0, 0, 0, 1.5, 0, 0, 0, 60, 5, 9, 60, false},
        {"fractional right leaves column 8", 150, 0, 0, 0, 1.5, 0, 0, 0, 60, 5, 8, 60, true},
        {"high cap changes nothing", 150, 2, 0, 0, 0, 200, 0, 0, 0, 0, 5, 149, true},
        {"high cap does not raise", 150, 2, 0, 0, 0, 200, 0, 0, 0, 0, 5, 150, false},
        {"cap 0 leaves black light", 150, 2, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0, false},
        {"threshold 0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 0, false},
        {"negative threshold", -5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 0, false},
    };
    for (const Binarizer& binarizer : binarizers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << binarizer.name << ": " << c.what);
            // 190 is light under every threshold in the table, and no level reaches the range from
            // 200 up in which a block could split off a threshold of its own.
            GrayPage page(10, 10, 190, c.threshold);
            page.a.topMargin = c.top;
            page.a.bottomMargin = c.bottom;
            page.a.leftMargin = c.left;
            page.a.rightMargin = c.right;
            page.a.topMarginThreshold = c.topCap;
            page.a.bottomMarginThreshold = c.bottomCap;
            page.a.leftMarginThreshold = c.leftCap;
            page.a.rightMarginThreshold = c.rightCap;
            page.at(c.row, c.column) = c.level;
            ASSERT_EQ((page.a.*binarizer.run)(), Status::Ok);
            EXPECT_EQ(page.label(c.row, c.column), c.dark ? 1 : 0);
            // With the edge test off, the edge plane holds nothing but the dark pixels and must
            // agree with the label.
            EXPECT_EQ(page.a.edgeMap[c.row * 10 + c.column], c.dark ? 1 : 0);
        }
    }
}

// ---------------------------------------------------------------- planes

TEST(Binarization, EdgePlaneIsLabelPlaneWithoutEdgeTest) {
    TestPage page =
        TestPage::fromRows({"..##....", ".#..#.#.", "#.#.#..#", "..##..#.", "#...##..", "...#.#.."});
    for (const Binarizer& binarizer : binarizers) {
        SCOPED_TRACE(binarizer.name);
        PageAnalyzer a;
        page.attach(a);
        a.edgeThreshold = -1;  // would mark every tested pixel
        a.edgeTestEnabled = false;
        // The binarizers read the gray plane and not the raster, so it has to be made after the
        // page is attached and before they run.
        ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
        ASSERT_EQ((a.*binarizer.run)(), Status::Ok);
        int32_t dark = 0;
        for (int32_t i = 0; i < 48; ++i) {
            EXPECT_EQ(a.edgeMap[i], a.labelMap[i]);
            dark += a.labelMap[i];
        }
        // The 17 marks drawn above. Without this count two planes that are both empty would pass
        // the comparison.
        EXPECT_EQ(dark, 17);
    }
}

TEST(Binarization, NoGrayPlaneKeepsTheOldPlanes) {
    for (const Binarizer& binarizer : binarizers) {
        SCOPED_TRACE(binarizer.name);
        PageAnalyzer a;
        a.width = 2;
        a.height = 1;
        // The pointers are kept so that the test can tell the old planes from new ones: the
        // refusal must come before anything is released or replaced. The two values read at the
        // end show that the contents were not overwritten either.
        int32_t* oldLabels = a.labelMap = new int32_t[2]{7, 8};
        int32_t* oldEdges = a.edgeMap = new int32_t[2]{9, 10};
        EXPECT_EQ((a.*binarizer.run)(), Status::NoMemory);
        EXPECT_EQ(a.labelMap, oldLabels);
        EXPECT_EQ(a.edgeMap, oldEdges);
        EXPECT_EQ(a.labelMap[1], 8);
        EXPECT_EQ(a.edgeMap[0], 9);
    }
}

TEST(Binarization, EveryFailedAllocationReportsNoMemory) {
    // global: label plane, edge plane; adaptive: also the block table and
    // the histogram. Scratch left behind shows as a leak under ASan.
    const int allocations[] = {2, 4};
    for (int b = 0; b < 2; ++b) {
        const Binarizer& binarizer = binarizers[b];
        GrayPage probe(30, 30, 210);
        // Checks the listed counts against a run without failures. If a binarizer gained an
        // allocation, the loop below would miss it, and this line reports that.
        EXPECT_EQ(testsupport::countAllocations([&] { (probe.a.*binarizer.run)(); }), allocations[b]);
        for (int k = 1; k <= allocations[b]; ++k) {
            SCOPED_TRACE(::testing::Message() << binarizer.name << " allocation " << k);
            GrayPage page(30, 30, 210);
            // A one-element plane stands in for the result of an earlier run, which the binarizer
            // has to release before it stores its own.
            page.a.labelMap = new int32_t[1];
            // Armed after the page and its old label plane exist, so allocation 1 is the label
            // plane of the binarizer.
            testsupport::FailAllocation fail(k);
            EXPECT_EQ((page.a.*binarizer.run)(), Status::NoMemory);
            EXPECT_TRUE(fail.triggered());
            // The member whose allocation failed is null; the old label
            // plane is gone either way.
            EXPECT_EQ(page.a.labelMap == nullptr, k == 1);
            // With k = 1 this demands an edge plane that is not null, so the edge plane is still
            // allocated after the label plane failed. For k = 3 and 4, the scratch storage, both
            // planes must be present.
            EXPECT_EQ(page.a.edgeMap == nullptr, k == 2);
        }
    }
}

// ---------------------------------------------------------------- blocks

TEST(BlockGeometry, ListedPages) {
    struct Case {
        int32_t width, height;
        // In the order block height, row step, block width, column step. For 50 x 49 the height is
        // 49 * 1.5 / 7 = 10.5, cut to 10, with step 6, and the width is 50 * 1.5 / 5 = 15 with
        // step 9. Pages too small for the grid get blocks and steps of 0.
        detail::BlockGeometry g;
    } cases[] = {
        {50, 49, {10, 6, 15, 9}}, {47, 28, {6, 3, 14, 9}}, {6, 9, {1, 0, 1, 0}},
        {7, 10, {2, 1, 2, 1}},    {3, 4, {0, 0, 0, 0}},    {1, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const detail::BlockGeometry g = detail::blockGeometry(c.width, c.height);
        EXPECT_EQ(g.blockHeight, c.g.blockHeight);
        EXPECT_EQ(g.rowStep, c.g.rowStep);
        EXPECT_EQ(g.blockWidth, c.g.blockWidth);
        EXPECT_EQ(g.columnStep, c.g.columnStep);
    }
}

TEST(BlockGeometry, StepsFollowTheExtendedPrecisionDefinition) {
    // size = extent / 0.6666666666666666 / parts, step = size * the same
    // constant, both truncated, in extended precision.
    const long double twoThirds = 0.6666666666666666;
    const auto size = [&](int32_t extent, int parts) {
        return static_cast<int32_t>(static_cast<long double>(extent) / twoThirds / parts);
    };
    const auto step = [&](int32_t s) { return static_cast<int32_t>(s * twoThirds); };
    // Block sizes with the steps they must give, which checks the step formula of the test before
    // it serves as the reference.
    const int32_t steps[][2] = {{3, 1}, {6, 3}, {9, 5}, {15, 9}, {1, 0}, {2, 1}, {4, 2}, {10, 6}};
    for (const auto& s : steps)
        EXPECT_EQ(step(s[0]), s[1]) << s[0];
    int mismatches = 0;
    for (int32_t extent = 0; extent <= 40000; ++extent) {
        const detail::BlockGeometry g = detail::blockGeometry(extent, extent);
        const int32_t bh = size(extent, 7), bw = size(extent, 5);
        // The count is raised only after a mismatch, because && stops earlier otherwise. All
        // mismatches are counted but just the first four are printed.
        if ((g.blockHeight != bh || g.rowStep != step(bh) || g.blockWidth != bw ||
             g.columnStep != step(bw)) &&
            ++mismatches < 5)
            ADD_FAILURE() << "extent " << extent;
    }
    // Too large to reach by the loop. The last is the largest int32_t, where arithmetic in that
    // type would overflow.
    for (int32_t extent : {1 << 20, 99999999, 715827882, 2147483647}) {
        const detail::BlockGeometry g = detail::blockGeometry(extent, extent);
        EXPECT_EQ(g.blockHeight, size(extent, 7)) << extent;
        EXPECT_EQ(g.columnStep, step(size(extent, 5))) << extent;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(BlockGeometry, NearestBlockTakesTheLaterAtEqualDistance) {
    // 50 x 49: block rows of 10 every 6 rows, centres at rows 5, 11, ..., 41.
    struct Case {
        // Row 8 lies 3 below the centre of block 0 and 3 above that of block 1: (8 - 5) / 6 + 0.5
        // = 1.0, so the later block wins. Row 48 gives 7.67, and the result is held at the last
        // block, 6.
        int32_t position, block;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {9, 1}, {14, 2}, {41, 6}, {45, 6}, {48, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(detail::nearestBlock(c.position, 10, 6, 6), c.block) << c.position;
    EXPECT_EQ(detail::nearestBlock(5, 1, 0, 6), 0);  // no step: block 0
    // The column direction of the same page: (49 - 7) / 9 + 0.5 = 5.17, held at the last block, 4.
    EXPECT_EQ(detail::nearestBlock(49, 15, 9, 4), 4);
}

TEST(BlockThreshold, ListedHistograms) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> counts;  // level, pixels
        // Thirds at 205, 215 and 240 have a variance of 216.7, of which the split below 240
        // explains 200, about 0.92. The threshold is 216, one above the last dark level, as
        // darkness is strictly below it. Equal counts on all levels from 200 to 255 have a
        // variance of 261.25, and the best split explains 196, about 0.75, which is below the 0.8
        // needed.
        int32_t threshold;
    } cases[] = {
        {"thirds at 205, 215, 240: B(216) and its ties", {{205, 10}, {215, 10}, {240, 10}}, 216},
        {"halves at 205 and 240 tie with B(210)", {{205, 7}, {240, 7}}, 99},
        {"all bright levels below 210", {{200, 4}, {209, 5}, {150, 9}}, 99},
        {"all bright levels from 210", {{210, 4}, {254, 5}, {255, 1}}, 99},
        {"no bright level", {{0, 3}, {199, 8}}, 99},
        {"dark levels do not count", {{205, 10}, {215, 10}, {240, 10}, {120, 500}}, 216},
        {"a better split below 0.8 of the variance", {}, 99},
        {"empty levels tie and never win", {{205, 1}, {212, 1}, {250, 1}}, 213},
    };
    // Fills the case left empty in the table, which is found by its index: inserting a case before
    // it means changing the 6 below.
    for (int32_t level = 200; level <= 255; ++level)
        cases[6].counts.push_back({level, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t histogram[256] = {};
        for (const auto& [level, pixels] : c.counts)
            histogram[level] += pixels;
        // 99 plays the page threshold that is returned when no split is accepted. It lies below
        // all bright levels, so it cannot be mistaken for a split.
        EXPECT_EQ(detail::blockThreshold(histogram, 99), c.threshold);
    }
}

TEST(AdaptiveBinarization, BlockThresholdDecidesDarkness) {
    // Every block sees about a third each of 205, 215 and 240 and splits at
    // 216: 205 and 215 turn dark under a page threshold that would keep
    // them light. Halves of 205 and 240 keep the page threshold.
    GrayPage thirds(50, 49, 0, 100);
    GrayPage halves(50, 49, 0, 100);
    const uint8_t thirdLevels[] = {205, 215, 240};
    for (int32_t row = 0; row < 49; ++row) {
        for (int32_t column = 0; column < 50; ++column) {
            // Walking the three levels along diagonals mixes them evenly in every block, wherever
            // the overlapping blocks begin.
            thirds.at(row, column) = thirdLevels[(row + column) % 3];
            halves.at(row, column) = (row + column) % 2 ? 205 : 240;
        }
    }
    ASSERT_EQ(thirds.a.binarizeAdaptive(), Status::Ok);
    ASSERT_EQ(halves.a.binarizeAdaptive(), Status::Ok);
    int32_t wrong = 0;
    for (int32_t row = 0; row < 49; ++row) {
        for (int32_t column = 0; column < 50; ++column) {
            // With the page threshold of 100 alone nothing would be dark here, so each label of 1
            // must come from the threshold of a block. Errors are summed to give one message
            // rather than one for each pixel.
            wrong += thirds.label(row, column) != (thirds.at(row, column) < 240 ? 1 : 0);
            wrong += halves.label(row, column) != 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(AdaptiveBinarization, RowsBelowTheGridUseTheLastBlockRow) {
    // 50 x 49: block row 6 covers rows 36 to 45, and rows 46 to 48 lie in no
    // block. Rows 40 to 48 hold the thirds, so block row 6 splits at 216
    // while block row 5 (rows 30 to 39, white) keeps the page threshold.
    GrayPage page(50, 49, 254, 100);
    const uint8_t levels[] = {205, 215, 240};
    for (int32_t row = 40; row < 49; ++row)
        for (int32_t column = 0; column < 50; ++column)
            page.at(row, column) = levels[(row + column) % 3];
    ASSERT_EQ(page.a.binarizeAdaptive(), Status::Ok);
    // Row 48 gives (48 - 5) / 6 + 0.5 = 7.67 and must be held at block row 6. Falling back to the
    // page threshold of 100 would leave 205 and 215 light.
    for (int32_t row = 46; row < 49; ++row)
        for (int32_t column = 0; column < 50; ++column)
            EXPECT_EQ(page.label(row, column), page.at(row, column) < 240 ? 1 : 0) << row << "," << column;
}

// ---------------------------------------------------------------- edges

TEST(EdgeTest, OneBlackPixelOnWhite) {
    struct Case {
        int32_t edgeThreshold;
        // A neighbour differs from one pixel by 3 channels * 255 = 765, the black pixel from all
        // eight around it by 8 * 765 = 6120. The limit must be exceeded: 764 still marks the
        // neighbours and 765 does not, and the centre goes out between 6119 and 6120.
        int32_t centre, neighbours;  // edge pixels at the black one / around it
    } cases[] = {{700, 1, 8}, {764, 1, 8}, {765, 1, 0}, {800, 1, 0}, {6119, 1, 0}, {6120, 0, 0}};
    const pageanalyzer::ChannelOrder orders[] = {ChannelOrder::RGB, ChannelOrder::BGR, ChannelOrder::RGBA,
                                                 ChannelOrder::ABGR};
    for (ChannelOrder order : orders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "order " << int(order) << ", limit " << c.edgeThreshold);
            TestPage page(9, 8, order, 5);
            page.set(4, 4, testsupport::black);
            PageAnalyzer a;
            page.attach(a);
            a.edgeTestEnabled = true;
            a.edgeThreshold = c.edgeThreshold;
            int32_t centre = 0, neighbours = 0, elsewhere = 0;
            for (int32_t row = 0; row < 8; ++row) {
                for (int32_t column = 0; column < 9; ++column) {
                    // No gray plane is made in this test: isEdge answers from the attached raster,
                    // so the channel order matters.
                    const bool edge = a.isEdge(row, column);
                    if (row == 4 && column == 4)
                        centre += edge;
                    else if (std::abs(row - 4) <= 1 && std::abs(column - 4) <= 1)
                        neighbours += edge;
                    else
                        elsewhere += edge;
                }
            }
            EXPECT_EQ(centre, c.centre);
            EXPECT_EQ(neighbours, c.neighbours);
            EXPECT_EQ(elsewhere, 0);
        }
    }
}

TEST(EdgeTest, BorderRowsAndColumnsAreNeverTested) {
    // 9 rows, 12 columns: with a negative limit every tested pixel is an
    // edge, even on a uniform page; with limit 0 none is.
    TestPage page(12, 9, ChannelOrder::RGB, 3, {90, 140, 200});
    PageAnalyzer a;
    page.attach(a);
    a.edgeTestEnabled = true;
    a.edgeThreshold = -1;
    a.threshold = 0;  // nothing dark: every pixel goes to the edge test
    ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
    ASSERT_EQ(a.binarizeGlobal(), Status::Ok);
    for (int32_t row = 0; row < 9; ++row) {
        for (int32_t column = 0; column < 12; ++column) {
            // Two rows and columns are left out at the top and left but only one at the bottom and
            // right: rows 0, 1 and 8, and columns 0, 1 and 11.
            const bool tested = row >= 2 && row <= 7 && column >= 2 && column <= 10;
            EXPECT_EQ(a.isEdge(row, column), tested) << row << "," << column;
            EXPECT_EQ(a.edgeMap[row * 12 + column], tested ? 1 : 0) << row << "," << column;
            EXPECT_EQ(a.labelMap[row * 12 + column], 0);
        }
    }
    a.edgeThreshold = 0;
    EXPECT_FALSE(a.isEdge(4, 4));
    a.edgeThreshold = -1;
    a.edgeTestEnabled = false;
    // The switch outranks the limit: -1 would mark this pixel if the test were on.
    EXPECT_FALSE(a.isEdge(4, 4));
}

TEST(EdgeTest, ColoursOfOneGrayLevelMakeAnEdge) {
    // Red against a green of nearly the same gray level: the raw channels,
    // not the gray plane, decide.
    TestPage page(8, 8, ChannelOrder::BGRA, 0, {255, 0, 0});
    page.fillRect(0, 4, 8, 4, {0, 130, 0});
    PageAnalyzer a;
    page.attach(a);
    a.edgeTestEnabled = true;
    // At the boundary three neighbours lie across it, each differing by 255 in red and 130 in
    // green: 3 * 385 = 1155, well over 600. Columns 2 and 5 touch only their own colour and differ
    // by 0.
    a.edgeThreshold = 600;
    EXPECT_TRUE(a.isEdge(4, 4));
    EXPECT_TRUE(a.isEdge(4, 3));
    EXPECT_FALSE(a.isEdge(4, 2));
    EXPECT_FALSE(a.isEdge(4, 5));
}

// ---------------------------------------------------------------- fast path

namespace {

// The plain evaluation: per pixel, the nearest block by the defining
// floating-point formula, the margin rule as written, and isEdge for every
// pixel that is not dark.
struct Planes {
    std::vector<int32_t> label, edge;
};

// Each margin is tested separately and can only lower the base, so the order of the four lines
// does not matter and a negative base stays as it is. The caps are uint8_t, which is why std::min
// is given its type.
int32_t plainCap(const PageAnalyzer& a, int32_t base, int32_t row, int32_t column) {
    int32_t t = base;
    if (row < a.topMargin) t = std::min<int32_t>(t, a.topMarginThreshold);
    if (row >= a.height - a.bottomMargin) t = std::min<int32_t>(t, a.bottomMarginThreshold);
    if (column < a.leftMargin) t = std::min<int32_t>(t, a.leftMarginThreshold);
    if (column >= a.width - a.rightMargin) t = std::min<int32_t>(t, a.rightMarginThreshold);
    return t;
}

// Measures from the block's centre, adds a half and truncates, so equal distances go to the later
// block. A step of 0, as on pages 1 pixel high, must leave first, before the division. Row 45 with
// blocks of 10 every 6 gives 7.17, clamped to 6.
int32_t plainBlock(int32_t position, int32_t size, int32_t step, int32_t last) {
    if (step == 0) return 0;
    const int32_t block = static_cast<int32_t>(static_cast<double>(position - size / 2) / step + 0.5);
    return std::clamp(block, 0, last);
}

// Blocks that split off their own threshold, over all plain evaluations,
// so that the random pages are known to reach the split search.
int splitBlocks = 0;

// Computes the expected planes from the gray plane, the raster and the settings of the analyzer,
// without using its label or edge plane. It can therefore run after a binarizer on the same
// object.
Planes plainPlanes(PageAnalyzer& a, bool adaptive) {
    const int32_t w = a.width, h = a.height;
    // 7 block rows of 5 blocks, all starting at the page threshold.
    std::vector<int32_t> table(35, a.threshold);
    const detail::BlockGeometry g = detail::blockGeometry(w, h);
    if (adaptive) {
        for (int32_t i = 0; i < 7; ++i) {
            for (int32_t j = 0; j < 5; ++j) {
                int32_t histogram[256] = {};
                // Blocks overlap because the step is shorter than the block, and the last ones can
                // pass the border: on 1026 columns the blocks are 307 wide with step 204, so the
                // fifth would end at 1123 and is cut at 1026.
                for (int32_t row = i * g.rowStep; row < std::min(h, i * g.rowStep + g.blockHeight); ++row)
                    for (int32_t c = j * g.columnStep; c < std::min(w, j * g.columnStep + g.blockWidth); ++c)
                        ++histogram[a.grayMap[row * w + c]];
                table[i * 5 + j] = detail::blockThreshold(histogram, a.threshold);
                splitBlocks += table[i * 5 + j] != a.threshold;
            }
        }
    }
    Planes p{std::vector<int32_t>(static_cast<size_t>(w) * h),
             std::vector<int32_t>(static_cast<size_t>(w) * h)};
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t column = 0; column < w; ++column) {
            const int32_t i = plainBlock(row, g.blockHeight, g.rowStep, 6);
            const int32_t j = plainBlock(column, g.blockWidth, g.columnStep, 4);
            const int32_t base = adaptive ? table[i * 5 + j] : a.threshold;
            // Strictly below: a limit of 0 or less makes nothing dark, and one above 255 makes
            // everything dark.
            const bool dark = a.grayMap[row * w + column] < plainCap(a, base, row, column);
            p.label[row * w + column] = dark;
            // A dark pixel is an edge pixel at once, so isEdge is asked for light pixels only and
            // its border rule does not remove dark pixels from the edge plane.
            p.edge[row * w + column] = dark || a.isEdge(row, column);
        }
    }
    return p;
}

// Paper of one light level, rectangles of bright and dark colours, and
// noise, so that thresholds, block splits and edges all vary.
void paint(TestPage& page, std::mt19937& random) {
    // The result is narrowed to uint8_t, so both bounds have to stay within 0 to 255.
    auto level = [&](int lo, int hi) {
        return static_cast<uint8_t>(std::uniform_int_distribution<>(lo, hi)(random));
    };
    const uint8_t paper = level(190, 255);
    page.fillRect(0, 0, page.height(), page.width(), {paper, paper, paper});
    const int rectangles = std::uniform_int_distribution<>(0, 6)(random);
    for (int k = 0; k < rectangles; ++k) {
        // The remainder keeps the corner on the page, but the rectangle may reach past the border.
        // As the draw ends at 255, on wider pages rectangles begin within the first 256 columns.
        const int32_t top = level(0, 255) % page.height(), left = level(0, 255) % page.width();
        const int32_t rows = 1 + level(0, 255) % page.height(), columns = 1 + level(0, 255) % page.width();
        page.fillRect(top, left, rows, columns, {level(0, 255), level(0, 255), level(0, 255)});
    }
    const int noise = std::uniform_int_distribution<>(0, 3)(random);
    for (int32_t row = 0; row < page.height(); ++row) {
        for (int32_t column = 0; column < page.width(); ++column) {
            // A noise of 0 leaves the page as it is and draws nothing. Otherwise 3, 6 or 9 pixels
            // in ten are repainted for noise 1, 2 or 3.
            if (noise == 0 || level(0, 9) >= noise * 3) continue;
            page.set(row, column, {level(0, 255), level(150, 255), level(180, 255)});
        }
    }
}

}  // namespace

TEST(FastPath, RowPassMatchesThePlainPerPixelEvaluation) {
    const int32_t sizes[] = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14,
                             15, 18, 19, 27, 28, 29, 33, 42, 47, 49, 50, 71};
    const int32_t wide[] = {255, 256, 257, 513, 1026};
    const ChannelOrder orders[] = {ChannelOrder::RGB, ChannelOrder::BGR, ChannelOrder::RGBA,
                                   ChannelOrder::ARGB};
    std::mt19937 random(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    int pages = 0;
    int64_t darkPixels = 0, edgePixels = 0;
    // The counter is shared by all callers of plainPlanes, so it is cleared to count this test's
    // blocks alone.
    splitBlocks = 0;
    for (int round = 0; round < 360; ++round) {
        int32_t width = sizes[pick(0, int(std::size(sizes)) - 1)];
        int32_t height = sizes[pick(0, int(std::size(sizes)) - 1)];
        // The first four rounds are forced to 1 x 1 and 2 x 2, so the smallest pages are covered
        // whatever the generator draws.
        if (round < 4) width = height = round < 2 ? 1 : 2;
        // Every twelfth round takes a wide page of at most 8 rows, which covers long rows at
        // little cost.
        if (round % 12 == 11) {
            width = wide[pick(0, int(std::size(wide)) - 1)];
            height = pick(1, 8);
        }
        const ChannelOrder order = orders[pick(0, 3)];
        TestPage page(width, height, order, static_cast<uint32_t>(pick(0, 3) == 0 ? pick(1, 9) : 0));
        paint(page, random);
        PageAnalyzer a;
        page.attach(a);
        a.edgeTestEnabled = pick(0, 9) != 0;
        // One round in five draws a limit from -2 to 1, where either every tested pixel is an edge
        // or the slightest difference makes one.
        a.edgeThreshold = pick(0, 4) == 0 ? pick(-2, 1) : pick(0, 1800);
        // Goes beyond the gray levels on both sides: at -3 no pixel is dark, and from 256 up every
        // pixel is unless a block or cap lowers the limit.
        a.threshold = static_cast<int16_t>(pick(-3, 260));
        double* margins[] = {&a.topMargin, &a.bottomMargin, &a.leftMargin, &a.rightMargin};
        uint8_t* caps[] = {&a.topMarginThreshold, &a.bottomMarginThreshold, &a.leftMarginThreshold,
                           &a.rightMarginThreshold};
        // About half of the margins are 0 and the rest go up to 10 in quarter steps, so on small
        // pages they can cover everything and overlap.
        for (int m = 0; m < 4; ++m) {
            *margins[m] = pick(0, 1) ? pick(0, 40) / 4.0 : 0.0;
            *caps[m] = static_cast<uint8_t>(pick(0, 255));
        }
        ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
        // Both binarizers run on the same analyzer and gray plane, so the second also has to
        // replace the planes of the first.
        for (bool adaptive : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << width << " x " << height
                                              << (adaptive ? " adaptive" : " global"));
            ASSERT_EQ(adaptive ? a.binarizeAdaptive() : a.binarizeGlobal(), Status::Ok);
            const Planes expected = plainPlanes(a, adaptive);
            // The vectors set the length of the comparison, so the analyzer's planes must hold
            // width * height entries.
            ASSERT_TRUE(std::equal(expected.label.begin(), expected.label.end(), a.labelMap));
            ASSERT_TRUE(std::equal(expected.edge.begin(), expected.edge.end(), a.edgeMap));
            for (size_t i = 0; i < expected.label.size(); ++i) {
                darkPixels += expected.label[i];
                // The edge plane includes the dark pixels, so the difference counts those that the
                // edge test alone has marked.
                edgePixels += expected.edge[i] - expected.label[i];
            }
            ++pages;
        }
    }
    // 360 rounds with two binarizers each. The counts below make sure that the random pages really
    // had split blocks, dark pixels and edges to compare.
    EXPECT_EQ(pages, 720);
    EXPECT_GT(splitBlocks, 500);
    EXPECT_GT(darkPixels, 10000);
    EXPECT_GT(edgePixels, 10000);
}

// Within an analysis the gray pass answers the edge test from the channels
// it reads, and the binarizer joins those answers with the darkness: page
// after page on one analyzer, of every size and channel order, the edge
// plane is the plain per-pixel evaluation's. No component is large, so no
// photo refinement takes the edge plane.
TEST(FastPath, EdgeAnswersOfTheGrayPassMatchThePlainEvaluation) {
    const int32_t sizes[] = {1, 2, 3, 4, 5, 7, 14, 29, 50, 71, 255, 256, 257, 513};
    const ChannelOrder orders[] = {ChannelOrder::RGB, ChannelOrder::BGR, ChannelOrder::RGBA,
                                   ChannelOrder::ARGB};
    std::mt19937 random(20270102);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    // Declared outside the loop so that planes and edge answers left from one page meet the next,
    // which may have another size and channel order. Anything stale would show as a difference.
    PageAnalyzer a;
    int64_t edgePixels = 0;
    for (int round = 0; round < 160; ++round) {
        const int32_t width = sizes[pick(0, int(std::size(sizes)) - 1)];
        // Every fourth page has at most 6 rows; the others take one of the first ten sizes, so
        // heights stop at 71 while widths go up to 513.
        const int32_t height = round % 4 == 0 ? pick(1, 6) : sizes[pick(0, 9)];
        TestPage page(width, height, orders[pick(0, 3)],
                      static_cast<uint32_t>(pick(0, 3) == 0 ? pick(1, 9) : 0));
        paint(page, random);
        page.attach(a);
        a.edgeThreshold = pick(0, 4) == 0 ? pick(-2, 1) : pick(0, 1800);
        a.threshold = static_cast<int16_t>(pick(120, 240));
        // Far above the largest page drawn, 513 x 71, so no component can reach the minimum size.
        a.minBlockWidth = a.minBlockHeight = 30000;
        a.noiseSize = 1;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << width << " x " << height
                                          << ", edge threshold " << a.edgeThreshold);
        AnalysisResult result{};
        a.analyze(&result);
        ASSERT_NE(a.edgeMap, nullptr);
        // Computed after the analysis because the mode choice may have replaced the page
        // threshold. Mode 1 means that one threshold served the whole page; otherwise the block
        // table is expected.
        const Planes expected = plainPlanes(a, a.thresholdMode != 1);
        ASSERT_TRUE(std::equal(expected.edge.begin(), expected.edge.end(), a.edgeMap));
        for (size_t i = 0; i < expected.edge.size(); ++i)
            edgePixels += expected.edge[i] - expected.label[i];
    }
    // This test does not switch the edge test on itself. Were it off, both sides would agree on
    // the dark pixels alone, and this count would be 0.
    EXPECT_GT(edgePixels, 10000);
}
