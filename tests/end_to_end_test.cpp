// The whole analysis through analyze() and the colour query after it, on
// pages drawn in memory with settings chosen by each test: empty pages,
// text, graphic, mixed and photo pages, a second page on the same
// analyzer, and which region indices regionColor answers for.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "PageAnalyzer.h"
#include "fail_allocation.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::Rgb;
using testsupport::TestPage;

namespace {

constexpr AnalysisResult untouched{-7, PageType::Graphic, 5};
constexpr int32_t pageWidth = 200, pageHeight = 150;

// Dark means a gray level below 160; the edge threshold lies above the
// largest Laplacian total (6120), so the edge plane is the dark-pixel plane
// and photo blocks come back as their own boxes.
Settings pageSettings() {
    Settings s = testsupport::neutralSettings();
    s.threshold = 160;
    s.edgeThreshold = 7000;
    s.noiseSize = 3;
    s.minBlockWidth = s.minBlockHeight = 30;
    s.sparseDensity = 0.12;
    s.correlationThreshold = 0.6;
    s.monoPhotoDensity = 0.5;
    s.colorThreshold = 0.12;
    s.photoSharePercent = 40;
    s.minTextPercentMixed = 10;
    s.minTextPercentText = 50;
    return s;
}

// A fixed-seed generator, the same on every library.
struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// A photo-like block in which every pixel is dark: neutral tones of random
// level, and with `colourful` one pixel in five tinted red (chroma about
// 0.19, well above the colour limit), so the channel histograms follow the
// gray histogram closely without repeating it.
void drawPhoto(TestPage& page, int32_t top, int32_t left, int32_t rows, int32_t columns, uint64_t seed,
               bool colourful) {
    Random random{seed};
    for (int32_t row = top; row < top + rows; ++row)
        for (int32_t column = left; column < left + columns; ++column) {
            const uint8_t k = static_cast<uint8_t>(20 + random.next() % 101);  // gray at most 148 either way
            const bool tinted = colourful && random.next() % 5 == 0;
            page.set(row, column, tinted ? Rgb{uint8_t(k + 100), k, uint8_t(k - 20)} : Rgb{k, k, k});
        }
}

// Lines of 6 x 9 black glyphs, 4 columns apart, lines 14 rows apart.
void drawText(TestPage& page, int32_t top, int32_t left, int32_t lines, int32_t glyphsPerLine) {
    for (int32_t line = 0; line < lines; ++line)
        for (int32_t glyph = 0; glyph < glyphsPerLine; ++glyph)
            page.fillRect(top + line * 14, left + glyph * 10, 9, 6, testsupport::black);
}

TestPage blankPage() { return TestPage(pageWidth, pageHeight); }

TestPage noiseAndRulesPage() {
    TestPage page(pageWidth, pageHeight);
    for (int32_t k = 0; k < 12; ++k)
        page.fillRect(10 + 9 * k, 15 + 13 * k, 2, 3, testsupport::black);
    page.fillRect(120, 20, 2, 100, testsupport::black);  // 50 times as wide as high
    page.fillRect(20, 180, 80, 2, {40, 40, 40});         // 40 times as high as wide
    return page;
}

// Three photos: colourful, neutral, colourful, in label order.
TestPage threePhotoPage() {
    TestPage page(pageWidth, pageHeight);
    drawPhoto(page, 10, 10, 40, 50, 1, true);
    drawPhoto(page, 12, 110, 45, 60, 2, false);
    drawPhoto(page, 80, 40, 50, 70, 3, true);
    return page;
}

TestPage textPage() {
    TestPage page(pageWidth, pageHeight);
    drawText(page, 20, 20, 6, 15);
    return page;
}

// One solid black block: its channel histograms repeat the gray one, so it
// is no photo.
TestPage graphicPage() {
    TestPage page(pageWidth, pageHeight);
    page.fillRect(40, 60, 40, 50, testsupport::black);
    return page;
}

TestPage mixedPage() {
    TestPage page(pageWidth, pageHeight);
    page.fillRect(30, 120, 40, 40, testsupport::black);
    drawText(page, 20, 10, 4, 10);
    return page;
}

Status analyzePage(PageAnalyzer& analyzer, TestPage& page, AnalysisResult& result) {
    page.attach(analyzer, pageSettings());
    return analyzer.analyze(&result);
}

void expectFields(const AnalysisResult& result, int16_t region, PageType type, int16_t isColor) {
    EXPECT_EQ(result.region, region);
    EXPECT_EQ(static_cast<int>(result.pageType), static_cast<int>(type));
    EXPECT_EQ(result.isColor, isColor);
}

// Asks regionColor about `index`; returns the status and the answer.
std::pair<Status, int16_t> colourOf(PageAnalyzer& analyzer, int16_t index) {
    AnalysisResult query{index, PageType::Mixed, -3};
    const Status status = analyzer.regionColor(&query);
    EXPECT_EQ(query.region, index);
    EXPECT_EQ(static_cast<int>(query.pageType), static_cast<int>(PageType::Mixed));
    return {status, query.isColor};
}

}  // namespace

TEST(EndToEnd, PagesWithoutCountedComponentsAreEmpty) {
    struct Case {
        const char* name;
        TestPage page;
    } cases[] = {{"blank", blankPage()}, {"noise and rules", noiseAndRulesPage()}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer analyzer;
        AnalysisResult result = untouched;
        EXPECT_EQ(analyzePage(analyzer, c.page, result), Status::EmptyPage);
        expectFields(result, untouched.region, untouched.pageType, untouched.isColor);
    }
}

TEST(EndToEnd, ThreePhotoBlocksBecomeThreePhotoRegions) {
    TestPage page = threePhotoPage();
    PageAnalyzer analyzer;
    AnalysisResult result = untouched;
    ASSERT_EQ(analyzePage(analyzer, page, result), Status::Ok);
    expectFields(result, 3, PageType::Photo, untouched.isColor);
    EXPECT_EQ(analyzer.photoCount, 3);
    EXPECT_EQ(analyzer.edgeMap, nullptr);
    struct Extent {
        int32_t top, left, width, height;
    };
    const Extent blocks[] = {{10, 10, 50, 40}, {12, 110, 60, 45}, {80, 40, 70, 50}};
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const Region& region = analyzer.regions[k];
        const Extent& block = blocks[k - 1];
        EXPECT_EQ(region.id, k + 1);
        EXPECT_EQ(analyzer.componentClass[region.id - 2], ComponentClass::Photo);
        EXPECT_EQ(region.top, block.top);
        EXPECT_EQ(region.left, block.left);
        EXPECT_EQ(region.width, block.width);
        EXPECT_EQ(region.height, block.height);
        EXPECT_EQ(region.rotWidth, block.width);
        EXPECT_EQ(region.rotHeight, block.height);
        EXPECT_EQ(region.angle, 0.0);
    }
    // The page region of a photo page is the whole page.
    const Region& pageRegion = analyzer.regions[0];
    EXPECT_EQ(pageRegion.id, 0);
    EXPECT_EQ(pageRegion.top, 0);
    EXPECT_EQ(pageRegion.left, 0);
    EXPECT_EQ(pageRegion.width, pageWidth);
    EXPECT_EQ(pageRegion.height, pageHeight);
}

TEST(EndToEnd, PhotoWhoseAbsorbedBoxNoNewComponentHoldsLeavesNoRegion) {
    // A U-shaped photo absorbs a glyph in its mouth that pokes one row above
    // it (the ring two rows out stays clear), so its box grows by that row.
    // Neither the U nor the glyph alone has a box that holds the grown one.
    TestPage page(pageWidth, pageHeight);
    drawPhoto(page, 40, 50, 60, 80, 4, true);
    page.fillRect(40, 70, 40, 40, testsupport::white);
    page.fillRect(39, 85, 22, 10, testsupport::black);
    PageAnalyzer analyzer;
    AnalysisResult result = untouched;
    ASSERT_EQ(analyzePage(analyzer, page, result), Status::Ok);
    expectFields(result, 0, PageType::Photo, untouched.isColor);
    EXPECT_EQ(analyzer.photoCount, 0);
    EXPECT_EQ(colourOf(analyzer, 0), std::make_pair(Status::Ok, int16_t{1}));
    EXPECT_EQ(colourOf(analyzer, 1), std::make_pair(Status::NoSuchRegion, int16_t{-3}));
}

TEST(EndToEnd, TextGraphicAndMixedPagesReportNoRegions) {
    struct Case {
        const char* name;
        TestPage page;
        PageType type;
    } cases[] = {
        {"text", textPage(), PageType::Text},
        {"graphic", graphicPage(), PageType::Graphic},
        {"mixed", mixedPage(), PageType::Mixed},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageAnalyzer analyzer;
        AnalysisResult result = untouched;
        ASSERT_EQ(analyzePage(analyzer, c.page, result), Status::Ok);
        expectFields(result, 0, c.type, untouched.isColor);
        EXPECT_EQ(analyzer.photoCount, 0);
        EXPECT_NE(analyzer.edgeMap, nullptr);
    }
    SCOPED_TRACE("the graphic page's region is its content box");
    TestPage page = graphicPage();
    PageAnalyzer analyzer;
    AnalysisResult result = untouched;
    ASSERT_EQ(analyzePage(analyzer, page, result), Status::Ok);
    const Region& region = analyzer.regions[0];
    EXPECT_EQ(std::tie(region.id, region.top, region.left, region.width, region.height),
              std::make_tuple(0, 40, 60, 50, 40));
}

namespace {

// Everything an analysis leaves that the host may read.
struct Snapshot {
    Status status;
    int16_t region;
    PageType pageType;
    int32_t width, height;
    std::vector<uint8_t> gray;
    std::vector<int32_t> labels, edges;
    std::vector<double> chroma;
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>> boxes;
    std::vector<ComponentClass> classes;
    std::vector<
        std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double>>
        regions;
    std::vector<int32_t> counters;
    int16_t threshold;

    Snapshot(PageAnalyzer& a, TestPage& page) {
        AnalysisResult result = untouched;
        status = analyzePage(a, page, result);
        region = result.region;
        pageType = result.pageType;
        width = a.width, height = a.height;
        const size_t pixels = static_cast<size_t>(a.width) * a.height;
        if (a.grayMap) gray.assign(a.grayMap, a.grayMap + pixels);
        if (a.labelMap) labels.assign(a.labelMap, a.labelMap + pixels);
        if (a.edgeMap) edges.assign(a.edgeMap, a.edgeMap + pixels);
        if (a.chromaMap) chroma.assign(a.chromaMap, a.chromaMap + pixels);
        for (int32_t i = 0; i < a.componentCount; ++i) {
            const ComponentBox& b = a.componentBoxes[i];
            boxes.emplace_back(b.top, b.bottom, b.left, b.right, b.width, b.height, b.pixelCount);
            classes.push_back(a.componentClass[i]);
        }
        const int32_t entries = 1 + (result.pageType == PageType::Photo ? a.photoCount : 0);
        for (int32_t k = 0; k < entries; ++k) {
            const Region& r = a.regions[k];
            regions.emplace_back(r.id, r.top, r.left, r.width, r.height, r.rotWidth, r.rotHeight, r.originX,
                                 r.originY, r.angle);
        }
        counters = {a.textCount,   a.photoCount,    a.graphicCount, a.frameCount, a.textPixels,
                    a.photoPixels, a.graphicPixels, a.framePixels,  a.refining,   a.thresholdMode};
        threshold = a.threshold;
    }
};

void expectSame(const Snapshot& got, const Snapshot& fresh) {
    EXPECT_EQ(got.status, fresh.status);
    EXPECT_EQ(got.region, fresh.region);
    EXPECT_EQ(static_cast<int>(got.pageType), static_cast<int>(fresh.pageType));
    EXPECT_EQ(got.width, fresh.width);
    EXPECT_EQ(got.height, fresh.height);
    EXPECT_TRUE(got.gray == fresh.gray);
    EXPECT_TRUE(got.labels == fresh.labels);
    EXPECT_TRUE(got.edges == fresh.edges);
    EXPECT_TRUE(got.chroma == fresh.chroma);
    EXPECT_TRUE(got.boxes == fresh.boxes);
    EXPECT_TRUE(got.classes == fresh.classes);
    EXPECT_TRUE(got.regions == fresh.regions);
    EXPECT_EQ(got.counters, fresh.counters);
    EXPECT_EQ(got.threshold, fresh.threshold);
}

// A page on a light-gray ground, binarized with one page threshold.
TestPage grayGroundPage() {
    TestPage page(120, 90, ChannelOrder::RGB, 0, {190, 190, 190});
    drawText(page, 10, 10, 3, 8);
    return page;
}

}  // namespace

TEST(EndToEnd, SecondPageOnTheSameAnalyzerGivesWhatAFreshOneGives) {
    // Each pair leaves behind what could spoil the next page: a refined
    // photo page (refining 1, no edge plane), a page threshold of its own.
    struct Case {
        const char* name;
        TestPage (*first)();
        TestPage (*second)();
    } cases[] = {
        {"photo, then mixed", threePhotoPage, mixedPage},
        {"mixed, then photo", mixedPage, threePhotoPage},
        {"gray ground, then text", grayGroundPage, textPage},
        {"photo, then photo", threePhotoPage, threePhotoPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage first = c.first(), second = c.second(), again = c.second();
        PageAnalyzer reused, fresh;
        const Snapshot firstSnapshot(reused, first);
        EXPECT_EQ(firstSnapshot.status, Status::Ok);
        const Snapshot onReused(reused, second);
        const Snapshot onFresh(fresh, again);
        EXPECT_EQ(onFresh.status, Status::Ok);
        expectSame(onReused, onFresh);
    }
}

namespace {

// Larger than the other pages both ways: text above, a photo below.
TestPage largePage() {
    TestPage page(260, 190);
    drawText(page, 10, 10, 3, 20);
    drawPhoto(page, 70, 30, 60, 90, 5, true);
    return page;
}

}  // namespace

TEST(EndToEnd, PagesThatShrinkAndGrowOnOneAnalyzerGiveWhatFreshOnesGive) {
    // The planes of a page overwrite the blocks of the page before when
    // those are large enough, the label plane a photo page's refinement let
    // go included; a larger page gets new blocks.
    struct Step {
        const char* name;
        TestPage (*make)();
    } steps[] = {
        {"photo", threePhotoPage},
        {"smaller gray ground", grayGroundPage},
        {"text", textPage},
        {"text again", textPage},
        {"photo", threePhotoPage},
        {"photo again", threePhotoPage},
        {"mixed", mixedPage},
        {"larger", largePage},
        {"smaller photo", threePhotoPage},
    };
    PageAnalyzer reused;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        TestPage page = step.make(), again = step.make();
        const uint8_t* grayBefore = reused.grayMap;
        const double* chromaBefore = reused.chromaMap;
        const bool sameSize = reused.width == page.width() && reused.height == page.height();
        const Snapshot onReused(reused, page);
        PageAnalyzer fresh;
        const Snapshot onFresh(fresh, again);
        expectSame(onReused, onFresh);
        if (sameSize) {
            EXPECT_EQ(reused.grayMap, grayBefore);
            EXPECT_EQ(reused.chromaMap, chromaBefore);
        }
    }
}

TEST(EndToEnd, RandomPagesOnOneAnalyzerGiveWhatFreshOnesGive) {
    // Sizes up and down, channel orders, paper of no colour or faintly
    // tinted, text, neutral and colourful photos: page after page on one
    // analyzer, whose planes are overwritten (the chroma plane made in the
    // gray plane's pass), against a fresh analyzer for each.
    const ChannelOrder orders[] = {ChannelOrder::RGB, ChannelOrder::BGRA, ChannelOrder::ARGB};
    Random random{77};
    PageAnalyzer reused;
    for (int trial = 0; trial < 16; ++trial) {
        const int32_t w = 60 + static_cast<int32_t>(random.next() % 200);
        const int32_t h = 40 + static_cast<int32_t>(random.next() % 150);
        const int tint = static_cast<int>(random.next() % 4);
        const Rgb paper{255, uint8_t(255 - tint), uint8_t(253 - tint)};
        const auto make = [&](uint64_t seed) {
            Random content{seed};
            TestPage page(w, h, orders[trial % 3], 0, paper);
            drawText(page, 5, 5, 1 + static_cast<int32_t>(content.next() % 3), 1 + (w - 20) / 10);
            if (content.next() % 3 != 0)
                drawPhoto(page, h / 3, w / 4, h / 2, w / 2, content.next(), content.next() % 2 == 0);
            return page;
        };
        const uint64_t seed = random.next();
        TestPage page = make(seed), again = make(seed);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        const Snapshot onReused(reused, page);
        PageAnalyzer fresh;
        const Snapshot onFresh(fresh, again);
        expectSame(onReused, onFresh);
        if (HasFailure()) return;
    }
}

TEST(EndToEnd, EveryAllocationOfALaterPageFailsCleanly) {
    // What a reused analyzer still allocates: scratch and records on a page
    // of the same size, the planes too on a larger one. Each failure ends
    // that page with NoMemory, and the next page on the same analyzer gives
    // what a fresh analyzer gives.
    struct Case {
        const char* name;
        TestPage (*first)();
        TestPage (*second)();
    } cases[] = {
        {"photo, then photo", threePhotoPage, threePhotoPage},
        {"photo, then mixed", threePhotoPage, mixedPage},
        {"text, then larger", textPage, largePage},
    };
    for (const Case& c : cases) {
        TestPage first = c.first(), second = c.second();
        int allocations = 0;
        {
            PageAnalyzer a;
            AnalysisResult result = untouched;
            ASSERT_EQ(analyzePage(a, first, result), Status::Ok);
            allocations = testsupport::countAllocations([&] { analyzePage(a, second, result); });
        }
        PageAnalyzer fresh;
        const Snapshot expected(fresh, second);
        for (int k = 1; k <= allocations; ++k) {
            SCOPED_TRACE(::testing::Message() << c.name << ", allocation " << k);
            PageAnalyzer a;
            AnalysisResult result = untouched;
            ASSERT_EQ(analyzePage(a, first, result), Status::Ok);
            {
                testsupport::FailAllocation fail(k);
                EXPECT_EQ(analyzePage(a, second, result), Status::NoMemory);
                EXPECT_TRUE(fail.triggered());
            }
            expectSame(Snapshot(a, second), expected);
        }
    }
}

TEST(EndToEnd, EveryAllocationOfAFirstPageFailsCleanly) {
    // A fresh analyzer takes every plane anew, the chroma block among them
    // within the gray pass: each failure ends the page with NoMemory, and
    // the same analyzer then gives what a fresh one gives.
    for (TestPage (*make)() : {threePhotoPage, mixedPage}) {
        TestPage page = make();
        int allocations = 0;
        {
            PageAnalyzer a;
            AnalysisResult result = untouched;
            allocations = testsupport::countAllocations([&] { analyzePage(a, page, result); });
        }
        PageAnalyzer fresh;
        const Snapshot expected(fresh, page);
        for (int k = 1; k <= allocations; ++k) {
            SCOPED_TRACE(::testing::Message() << "allocation " << k);
            PageAnalyzer a;
            AnalysisResult result = untouched;
            {
                testsupport::FailAllocation fail(k);
                EXPECT_EQ(analyzePage(a, page, result), Status::NoMemory);
                EXPECT_TRUE(fail.triggered());
            }
            expectSame(Snapshot(a, page), expected);
        }
    }
}

TEST(EndToEnd, AGrayGroundPageUsesOnePageThreshold) {
    TestPage page = grayGroundPage();
    PageAnalyzer analyzer;
    AnalysisResult result = untouched;
    ASSERT_EQ(analyzePage(analyzer, page, result), Status::Ok);
    EXPECT_EQ(analyzer.thresholdMode, 1);
    EXPECT_EQ(analyzer.threshold, 189 - 30);  // (190, 190, 190) has gray level 189
    expectFields(result, 0, PageType::Text, untouched.isColor);
}

TEST(EndToEnd, RegionColourAfterAnalysis) {
    TestPage page = threePhotoPage();
    PageAnalyzer analyzer;
    AnalysisResult result = untouched;
    ASSERT_EQ(analyzePage(analyzer, page, result), Status::Ok);
    ASSERT_EQ(result.region, 3);
    const std::pair<Status, int16_t> expected[] = {
        {Status::Ok, 1},  // the page: its tinted photos count
        {Status::Ok, 1},
        {Status::Ok, 0},  // the neutral photo
        {Status::Ok, 1},
    };
    for (int16_t index = 0; index <= 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(colourOf(analyzer, index), expected[index]);
    }

    SCOPED_TRACE("indices the analysis did not produce");
    for (int16_t index : {int16_t{-1}, int16_t{4}, int16_t{1000}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(colourOf(analyzer, index), std::make_pair(Status::NoSuchRegion, int16_t{-3}));
    }
}

TEST(EndToEnd, RegionColourOfNonPhotoPagesAndBeforeAnyAnalysis) {
    {
        SCOPED_TRACE("a fresh analyzer has no region");
        PageAnalyzer analyzer;
        for (int16_t index : {int16_t{0}, int16_t{1}, int16_t{-1}})
            EXPECT_EQ(colourOf(analyzer, index), std::make_pair(Status::NoSuchRegion, int16_t{-3}));
    }
    {
        SCOPED_TRACE("a black text page has only its neutral page region");
        TestPage page = textPage();
        PageAnalyzer analyzer;
        AnalysisResult result = untouched;
        ASSERT_EQ(analyzePage(analyzer, page, result), Status::Ok);
        EXPECT_EQ(colourOf(analyzer, 0), std::make_pair(Status::Ok, int16_t{0}));
        EXPECT_EQ(colourOf(analyzer, 1), std::make_pair(Status::NoSuchRegion, int16_t{-3}));
    }
    {
        SCOPED_TRACE("a failed analysis leaves no region to ask about");
        TestPage photo = threePhotoPage(), blank = blankPage();
        PageAnalyzer analyzer;
        AnalysisResult result = untouched;
        ASSERT_EQ(analyzePage(analyzer, photo, result), Status::Ok);
        ASSERT_EQ(analyzePage(analyzer, blank, result), Status::EmptyPage);
        EXPECT_EQ(colourOf(analyzer, 0), std::make_pair(Status::NoSuchRegion, int16_t{-3}));
    }
}
