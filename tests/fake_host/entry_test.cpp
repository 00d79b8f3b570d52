// The analysis entry against a host of the tests' own: the per-page reset,
// the stage chain that stops at the first failure, and statuses of the
// host's services passed up unchanged.
#include <gtest/gtest.h>

#include "fail_allocation.h"
#include "fake_host.h"

using namespace pageanalyzer;

namespace {

// Starting value of every result passed to analyze in these tests. A field that still equals it
// afterwards was left alone by the run, which is how the tests tell a value that was written from
// one that was not.
constexpr AnalysisResult untouched{-7, PageType::Graphic, 5};

void expectUntouched(const AnalysisResult& result) {
    EXPECT_EQ(result.region, untouched.region);
    EXPECT_EQ(result.pageType, untouched.pageType);
    EXPECT_EQ(result.isColor, untouched.isColor);
}

// A page with one text-sized black square.
struct TextPage {
    // The constructor stores the address of context in analyzer.host, so a copied TextPage would
    // still read the pixels of the one it was copied from. Build a new one in each test instead.
    PageAnalyzer analyzer;
    HostContext context;
    TextPage() {
        fakehost::makePage(analyzer, context, 60, 50);
        // Covers rows 20 to 27 and columns 20 to 27. The 60 is the page width given to makePage
        // one line up, and the two must agree for the square to land there.
        fakehost::fill(context, 60, 20, 20, 8, 8, 0, 0, 0);
    }
};

}  // namespace

TEST(AnalyzerObject, FreshAnalyzerHoldsNoPlane) {
    PageAnalyzer analyzer;
    EXPECT_EQ(analyzer.labelMap, nullptr);
    EXPECT_EQ(analyzer.edgeMap, nullptr);
    EXPECT_EQ(analyzer.grayMap, nullptr);
    EXPECT_EQ(analyzer.chromaMap, nullptr);
    EXPECT_EQ(analyzer.componentBoxes, nullptr);
    EXPECT_EQ(analyzer.componentClass, nullptr);
    EXPECT_EQ(analyzer.regions, nullptr);
    EXPECT_EQ(analyzer.host, nullptr);
    EXPECT_EQ(analyzer.componentCount, 0);
    EXPECT_EQ(analyzer.textPixels + analyzer.photoPixels + analyzer.graphicPixels + analyzer.framePixels, 0);
    EXPECT_EQ(analyzer.refining, 0);
    EXPECT_EQ(analyzer.thresholdMode, 0);
}

TEST(AnalyzeEntry, BlankPageIsEmptyAndEachPageStartsFromZero) {
    PageAnalyzer analyzer;
    HostContext context;
    fakehost::makePage(analyzer, context, 40, 30);
    // What a previous page may have left behind.
    analyzer.textCount = analyzer.photoCount = analyzer.graphicCount = analyzer.frameCount = 9;
    // Four times 1234 would leave 4936 in the sum checked below, so a counter the reset misses
    // shows up there.
    analyzer.textPixels = analyzer.photoPixels = analyzer.graphicPixels = analyzer.framePixels = 1234;
    analyzer.refining = 1;
    analyzer.thresholdMode = 1;
    // Set against the value the reset gives: the run has to turn the edge test on again, not
    // merely keep what it finds.
    analyzer.edgeTestEnabled = false;

    AnalysisResult result = untouched;
    EXPECT_EQ(analyzer.analyze(&result), Status::EmptyPage);
    expectUntouched(result);
    EXPECT_EQ(analyzer.textCount + analyzer.photoCount + analyzer.graphicCount + analyzer.frameCount, 0);
    EXPECT_EQ(analyzer.textPixels + analyzer.photoPixels + analyzer.graphicPixels + analyzer.framePixels, 0);
    EXPECT_EQ(analyzer.refining, 0);
    EXPECT_EQ(analyzer.thresholdMode, 0);  // a white page does not qualify for one threshold
    EXPECT_TRUE(analyzer.edgeTestEnabled);
    // An empty page ends the run before the host is asked for a content box or a region fit.
    EXPECT_TRUE(context.calls.empty());
}

TEST(AnalyzeEntry, TextPageCallsContentBoxThenFitTextRegion) {
    TextPage page;
    AnalysisResult result = untouched;
    ASSERT_EQ(page.analyzer.analyze(&result), Status::Ok);
    EXPECT_EQ(result.pageType, PageType::Text);
    EXPECT_EQ(result.region, 0);
    // A successful analyze leaves isColor as the caller set it, here 5. Do not read it as an
    // answer after analyze alone.
    EXPECT_EQ(result.isColor, untouched.isColor);
    // Comparing the whole vector fixes the order and the number of calls, so a repeated or
    // additional service call fails as well.
    EXPECT_EQ(page.context.calls, (std::vector<std::string>{"contentBox", "fitTextRegion"}));
}

TEST(AnalyzeEntry, HostServiceStatusIsPassedUpUnchanged) {
    {
        SCOPED_TRACE("contentBox fails: the verdict so far stays, region untouched");
        TextPage page;
        // The number is cast straight to Status, so the final comparison holds only if each level
        // returns the value as it came, without mapping it to another failure.
        page.context.contentBoxStatus = static_cast<Status>(77);
        AnalysisResult result = untouched;
        EXPECT_EQ(page.analyzer.analyze(&result), static_cast<Status>(77));
        EXPECT_EQ(result.region, untouched.region);
        // TextOnly is already in the result when contentBox is called. The next case ends with
        // Text, so that verdict is written after contentBox succeeds and before fitTextRegion's
        // status is returned.
        EXPECT_EQ(result.pageType, PageType::TextOnly);
        EXPECT_EQ(result.isColor, untouched.isColor);
    }
    {
        SCOPED_TRACE("fitTextRegion fails: the page is reported Text");
        TextPage page;
        // contentBoxStatus keeps its default Ok, which lets the chain get as far as the second
        // service.
        page.context.fitTextRegionStatus = static_cast<Status>(9);
        AnalysisResult result = untouched;
        EXPECT_EQ(page.analyzer.analyze(&result), static_cast<Status>(9));
        EXPECT_EQ(result.region, untouched.region);
        EXPECT_EQ(result.pageType, PageType::Text);
    }
}

// Counts the allocations of one undisturbed run, then repeats the run once per allocation with
// that one made to fail. A new allocation in any stage on this page is covered without changing
// the test.
TEST(AnalyzeEntry, EveryAllocationFailureEndsTheRunWithNoMemory) {
    // Text, a dark block and a colourful block, so that every stage and the
    // refinement have something to allocate for.
    auto build = [](PageAnalyzer& analyzer, HostContext& context) {
        fakehost::makePage(analyzer, context, 120, 100);
        fakehost::fill(context, 120, 5, 5, 8, 8, 0, 0, 0);
        // Rows 30 to 74 and columns 10 to 54. At 45 pixels a side the block exceeds the minimum
        // block size of 40 that makePage sets.
        fakehost::fill(context, 120, 30, 10, 45, 45, 40, 40, 40);
        // Each pixel gets its own colour. The casts wrap, so red climbs to 255 at row 51 and
        // restarts at 4 at row 52, while blue stays below 150.
        for (int row = 30; row < 80; ++row)
            for (int column = 60; column < 110; ++column)
                fakehost::fill(context, 120, row, column, 1, 1, uint8_t(row * 5), uint8_t(column * 3),
                               uint8_t((row * column) % 150));
    };
    int allocations = 0;
    {
        PageAnalyzer analyzer;
        HostContext context;
        build(analyzer, context);
        AnalysisResult result = untouched;
        // The page is built outside the lambda, so the count holds analyze's allocations and not
        // those of the pixel buffer.
        allocations = testsupport::countAllocations([&] { analyzer.analyze(&result); });
    }
    // With a count of zero the loop below would not run and the test would pass without checking
    // anything.
    ASSERT_GT(allocations, 5);
    for (int k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        // A new analyzer for each k keeps the sequence equal to the counted one. One that already
        // held planes from the round before could allocate differently.
        PageAnalyzer analyzer;
        HostContext context;
        build(analyzer, context);
        AnalysisResult result = untouched;
        // Created after build, so that k counts from the first allocation inside analyze, as the
        // count above does.
        testsupport::FailAllocation fail(k);
        EXPECT_EQ(analyzer.analyze(&result), Status::NoMemory);
        EXPECT_TRUE(fail.triggered());
        EXPECT_EQ(result.region, untouched.region);
        // pageType is not compared, because a verdict may already be written when a later step
        // fails, as in the contentBox case above.
        EXPECT_EQ(result.isColor, untouched.isColor);
    }
}

TEST(AnalyzeEntry, RepeatedAnalysisOfOnePageGivesTheSameResult) {
    TextPage page;
    AnalysisResult first = untouched, second = untouched;
    ASSERT_EQ(page.analyzer.analyze(&first), Status::Ok);
    // Count and region are copied out before the second run, since that run writes to the same
    // analyzer members.
    const int32_t count = page.analyzer.componentCount;
    const Region region = page.analyzer.regions[0];
    ASSERT_EQ(page.analyzer.analyze(&second), Status::Ok);
    EXPECT_EQ(second.pageType, first.pageType);
    EXPECT_EQ(second.region, first.region);
    EXPECT_EQ(page.analyzer.componentCount, count);
    EXPECT_EQ(page.analyzer.regions[0].width, region.width);
    EXPECT_EQ(page.analyzer.regions[0].height, region.height);
}
