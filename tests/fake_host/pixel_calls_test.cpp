// The pixel source as the analyzer asks it, call by call, on a host that
// records every call: the planes ask for the step before each pixel and then
// for its red, green and blue, row by row; the correlation test asks for the
// step again before each channel of a component's own pixels. Hosts may
// count or log these calls, so the fast forms must keep them as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <vector>

#include "fake_host.h"

using namespace pageanalyzer;

namespace pageanalyzer {

// A call as the failure message shows it: "r@12", or "s" for the step.
void PrintTo(const PixelCall& call, std::ostream* out) {
    *out << call.reader;
    if (call.reader != 's') *out << '@' << call.offset;
}

}  // namespace pageanalyzer

namespace {

// A page of `width` x `height` pixels of `step` bytes, rows `padding` bytes
// longer than their pixels, every pixel of its own colour.
struct LaidOutPage {
    PageAnalyzer analyzer;
    HostContext context;

    LaidOutPage(int32_t width, int32_t height, int16_t step, int32_t padding) {
        fakehost::makePage(analyzer, context, width, height);
        analyzer.bytesPerLine = static_cast<uint32_t>(width * step + padding);
        analyzer.pixelFormat = step == 4 ? 2 : 1;
        context.step = step;
        context.rgb.assign(static_cast<size_t>(analyzer.bytesPerLine) * height, 0);
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column) {
                uint8_t* p = &context.rgb[static_cast<size_t>(offset(row, column))];
                p[0] = static_cast<uint8_t>(row * 37 + column * 11);
                p[1] = static_cast<uint8_t>(row * 5 + column * 3 + 40);
                p[2] = static_cast<uint8_t>(column % 7 == 0 ? p[0] : row * 19 + column);
            }
    }

    int32_t offset(int32_t row, int32_t column) const {
        return row * static_cast<int32_t>(analyzer.bytesPerLine) + column * context.step;
    }

    std::vector<PixelCall> recorded(const auto& run) {
        context.pixelCalls.clear();
        context.recordPixels = true;
        run();
        context.recordPixels = false;
        return context.pixelCalls;
    }

    // What either plane asks: the step, then the three channels, for every
    // pixel in raster order.
    std::vector<PixelCall> planeCalls() const {
        std::vector<PixelCall> calls;
        for (int32_t row = 0; row < analyzer.height; ++row)
            for (int32_t column = 0; column < analyzer.width; ++column) {
                const int32_t at = offset(row, column);
                calls.insert(calls.end(), {{'s', 0}, {'r', at}, {'g', at}, {'b', at}});
            }
        return calls;
    }
};

struct Layout {
    int32_t width, height;
    int16_t step;
    int32_t padding;
};

// Tiny pages, and rows longer than the planes' chunks of a row, of either
// pixel size.
constexpr Layout layouts[] = {{3, 2, 3, 0}, {3, 2, 4, 0}, {300, 2, 3, 5}, {300, 3, 4, 0}, {257, 1, 3, 2}};

}  // namespace

TEST(PixelCalls, ThreeByTwoPlaneAsksSixSteps) {
    LaidOutPage page(3, 2, 3, 0);
    const std::vector<PixelCall> calls =
        page.recorded([&] { ASSERT_EQ(page.analyzer.makeGrayPlane(), Status::Ok); });
    EXPECT_EQ(calls.size(), 24u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), PixelCall{'s', 0}), 6);
    EXPECT_EQ(calls, page.planeCalls());
}

TEST(PixelCalls, PlanesAskTheStepBeforeEachPixel) {
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(::testing::Message() << layout.width << " x " << layout.height << ", " << layout.step
                                          << " bytes, padding " << layout.padding);
        LaidOutPage page(layout.width, layout.height, layout.step, layout.padding);
        EXPECT_EQ(page.recorded([&] { ASSERT_EQ(page.analyzer.makeGrayPlane(), Status::Ok); }),
                  page.planeCalls());
        EXPECT_EQ(page.recorded([&] { ASSERT_EQ(page.analyzer.makeChromaPlane(), Status::Ok); }),
                  page.planeCalls());
    }
}

// A value that no byte holds takes the plain form for its pixel; it must
// still be asked for once, in its place, and give the plain form's values.
TEST(PixelCalls, AValueBeyondAByteIsAskedForOnceInItsPlace) {
    for (const int32_t column : {0, 100, 255, 256, 299}) {
        SCOPED_TRACE(column);
        LaidOutPage page(300, 2, 4, 0);
        const int32_t at = page.offset(1, column);
        page.context.wideRedAt = at;
        EXPECT_EQ(page.recorded([&] { ASSERT_EQ(page.analyzer.makeGrayPlane(), Status::Ok); }),
                  page.planeCalls());
        EXPECT_EQ(page.recorded([&] { ASSERT_EQ(page.analyzer.makeChromaPlane(), Status::Ok); }),
                  page.planeCalls());
        const size_t index = static_cast<size_t>(300 + column);
        EXPECT_EQ(page.analyzer.grayMap[index], static_cast<uint8_t>(page.analyzer.grayAt(at)));
        const long double r = 300 / 255.0L, g = page.context.rgb[at + 1] / 255.0L,
                          b = page.context.rgb[at + 2] / 255.0L;
        const long double sum = (r - g) * (r - g) + (b - r) * (b - r) + (g - b) * (g - b);
        EXPECT_EQ(page.analyzer.chromaMap[index], static_cast<double>(sum / 3.0L * 1.5L));
    }
}

TEST(PixelCalls, CorrelationAsksTheStepBeforeEachChannelOfItsOwnPixels) {
    // Label 2 owns the pixels marked 2 within its box (rows 1 to 3, columns
    // 1 to 4); label 3 and the background sit inside that box too.
    const char* const labels[] = {
        "3222..",
        ".2232.",
        ".2.22.",
        ".2222.",
    };
    struct Case {
        int16_t step;
        int16_t threshold;  // beyond a byte the counts take another path
    } const cases[] = {{3, 160}, {4, 160}, {3, 400}, {4, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.step << " bytes, threshold " << c.threshold);
        LaidOutPage page(6, 4, c.step, 1);
        PageAnalyzer& a = page.analyzer;
        ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
        ASSERT_EQ(a.makeChromaPlane(), Status::Ok);
        a.threshold = c.threshold;
        a.labelMap = new int32_t[24];
        for (int32_t i = 0; i < 24; ++i) {
            const char mark = labels[i / 6][i % 6];
            a.labelMap[i] = mark == '.' ? 0 : mark - '0';
        }
        a.componentCount = 2;
        a.componentBoxes = new ComponentBox[2]{{0, 3, 1, 4, 4, 4, 12}, {0, 1, 0, 3, 4, 2, 2}};

        std::vector<PixelCall> expected;
        for (int32_t row = 0; row <= 3; ++row)
            for (int32_t column = 1; column <= 4; ++column) {
                if (labels[row][column] != '2') continue;
                const int32_t at = page.offset(row, column);
                expected.insert(expected.end(),
                                {{'s', 0}, {'r', at}, {'s', 0}, {'g', at}, {'s', 0}, {'b', at}});
            }
        int16_t verdict = 0, isColor = 0;
        EXPECT_EQ(page.recorded([&] { ASSERT_EQ(a.correlateChannels(2, &verdict, &isColor), Status::Ok); }),
                  expected);
    }
}

// However a page's planes come about, an analysis asks the pixel source the
// same: a fresh analyzer, and one that overwrites the planes of the page
// before, see the same calls.
TEST(PixelCalls, AReusedAnalyzerAsksAsAFreshOneDoes) {
    for (const int16_t step : {3, 4}) {
        SCOPED_TRACE(step);
        LaidOutPage page(120, 100, step, 3);
        PageAnalyzer& a = page.analyzer;
        // Text, and a colourful block that the correlation test takes up.
        for (int32_t row = 0; row < 100; ++row)
            for (int32_t column = 0; column < 120; ++column) {
                uint8_t* p = &page.context.rgb[static_cast<size_t>(page.offset(row, column))];
                const bool text = row >= 5 && row < 13 && column >= 5 && column < 13;
                const bool block = row >= 30 && row < 80 && column >= 60 && column < 110;
                p[0] = text ? 0 : block ? static_cast<uint8_t>(row * 5) : 255;
                p[1] = text ? 0 : block ? static_cast<uint8_t>(column * 3 % 200) : 255;
                p[2] = text ? 0 : block ? static_cast<uint8_t>((row * column) % 150) : 255;
            }
        AnalysisResult result{};
        const std::vector<PixelCall> first =
            page.recorded([&] { ASSERT_EQ(a.analyze(&result), Status::Ok); });
        const std::vector<PixelCall> again =
            page.recorded([&] { ASSERT_EQ(a.analyze(&result), Status::Ok); });
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(again.size(), first.size());
        EXPECT_TRUE(again == first);
        // The analysis opens with the gray plane's calls.
        const std::vector<PixelCall> plane = page.planeCalls();
        ASSERT_GE(again.size(), plane.size());
        EXPECT_TRUE(std::equal(plane.begin(), plane.end(), again.begin()));
    }
}

// The gray pass of an analysis answers the edge test from the values it
// reads only where those are what the binarizer would read: every value a
// byte, every step the one pixelFormat gives. Otherwise the binarizer reads
// the rows itself, and the edge plane is what the stages give one by one.
TEST(PixelCalls, EdgeAnswersComeFromTheGrayPassOnlyWhenTheyAreTheBinarizers) {
    struct Case {
        const char* name;
        int16_t step;
        int16_t pixelFormat;
        bool wideValue;
    } const cases[] = {
        {"consistent", 3, 1, false},
        {"a value beyond a byte", 3, 1, true},
        {"a step that pixelFormat does not give", 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> edges[2];
        for (const bool inAnalysis : {true, false}) {
            LaidOutPage page(70, 20, c.step, 2);
            PageAnalyzer& a = page.analyzer;
            a.pixelFormat = c.pixelFormat;
            a.minBlockWidth = a.minBlockHeight = 1000;
            if (c.wideValue) page.context.wideRedAt = page.offset(9, 33);
            if (inAnalysis) {
                AnalysisResult result{};
                a.analyze(&result);
            } else {
                a.edgeTestEnabled = true;
                ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
                ASSERT_EQ(a.chooseThresholdMode(), Status::Ok);
                ASSERT_EQ(a.thresholdMode == 1 ? a.binarizeGlobal() : a.binarizeAdaptive(), Status::Ok);
            }
            ASSERT_NE(a.edgeMap, nullptr);
            edges[inAnalysis].assign(a.edgeMap, a.edgeMap + 70 * 20);
        }
        EXPECT_EQ(edges[true], edges[false]);
        EXPECT_GT(std::count(edges[true].begin(), edges[true].end(), 1), 100);
    }
}
