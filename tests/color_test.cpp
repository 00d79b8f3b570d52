// The colour test and the host's colour query: the colour level of a pixel
// (double product, truncation, clamping), the eleven-pixel rule, the limit,
// which pixels count, boxes reaching off the page, and the query's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fail_allocation.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::Rgb;
using testsupport::TestPage;

namespace {

constexpr int16_t untouched = -7;
constexpr Rgb pureRed{255, 0, 0};
constexpr Rgb midGray{128, 128, 128};

// A page whose label plane the test draws: every pixel starts white and
// background, and paint() gives a rectangle a colour and a label.
struct ColorScene {
    TestPage page;
    PageAnalyzer analyzer;

    ColorScene(int32_t width, int32_t height) : page(width, height) {
        page.attach(analyzer);
        analyzer.labelMap = new int32_t[static_cast<size_t>(width) * height]();
    }

    void paint(int32_t top, int32_t left, int32_t rows, int32_t columns, Rgb colour, int32_t label) {
        page.fillRect(top, left, rows, columns, colour);
        for (int32_t row = top; row < top + rows; ++row)
            for (int32_t column = left; column < left + columns; ++column)
                analyzer.labelMap[row * page.width() + column] = label;
    }

    // The chroma plane of what is painted so far.
    void makeChroma() { ASSERT_EQ(analyzer.makeChromaPlane(), Status::Ok); }

    // Overwrites the chroma of `count` pixels of row 0 from column 0 and
    // labels them 1, so that a level can be set without finding a colour.
    void setChroma(int32_t count, double chroma) {
        for (int32_t column = 0; column < count; ++column) {
            analyzer.chromaMap[column] = chroma;
            analyzer.labelMap[column] = 1;
        }
    }

    Region whole() const { return Region{0, 0, 0, page.width(), page.height(), 0, 0, 0, 0, 0.0}; }

    int16_t isColor(Region region, int16_t ownPixelsOnly, double colorThreshold) {
        analyzer.colorThreshold = colorThreshold;
        int16_t answer = untouched;
        EXPECT_EQ(analyzer.testColor(region, &answer, ownPixelsOnly), Status::Ok);
        return answer;
    }

    // The colour level, read back as the highest limit that still says
    // colour: a threshold of (L + 0.5) / 255 makes the limit exactly L.
    int level(Region region, int16_t ownPixelsOnly) {
        for (int limit = 255; limit > 0; --limit)
            if (isColor(region, ownPixelsOnly, (limit + 0.5) / 255.0) == 1) return limit;
        return 0;
    }
};

}  // namespace

TEST(ColorLevel, DoubleProductTruncatedAndClamped) {
    const double third = 1.0 / 3.0;
    struct Case {
        double chroma;
        int level;
    } cases[] = {
        {0.0, 0},
        {1.0, 255},
        {0.3, 76},  // 76.5 truncates
        {third, 85},
        // Just below a third the product falls below 85: truncation, not rounding.
        {std::nextafter(third, 0.0), 84},
        {76.99 / 255.0, 76},
        {-0.25, 0},
        {1.25, 255},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "chroma " << c.chroma);
        ColorScene scene(12, 2);
        scene.makeChroma();
        scene.setChroma(11, c.chroma);
        EXPECT_EQ(scene.level(scene.whole(), 0), c.level);
    }
}

TEST(ColorLevel, PixelOfAThirdChromaIsLevel85) {
    // (0, 85, 170) has chroma 1/3; an extended-precision product would put it
    // at 84.
    ColorScene scene(11, 1);
    scene.paint(0, 0, 1, 11, {0, 85, 170}, 1);
    scene.makeChroma();
    EXPECT_EQ(scene.level(scene.whole(), 0), 85);
    EXPECT_EQ(scene.isColor(scene.whole(), 0, 85.0 / 255.0), 1);
}

TEST(ColorTest, ALevelNeedsElevenPixels) {
    struct Case {
        int redPixels, grayPixels, level;
    } cases[] = {
        {10, 0, 0},
        {11, 0, 255},
        // The highest level that eleven reach, however many pixels have less.
        {11, 500, 255},
        {10, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.redPixels << " red, " << c.grayPixels << " gray");
        ColorScene scene(50, 12);
        scene.paint(0, 0, 1, c.redPixels, pureRed, 2);
        for (int32_t i = 0; i < c.grayPixels; ++i)
            scene.paint(1 + i / 50, i % 50, 1, 1, midGray, 2);
        scene.makeChroma();
        EXPECT_EQ(scene.level(scene.whole(), 0), c.level);
        EXPECT_EQ(scene.isColor(scene.whole(), 0, 0.5), c.level == 255 ? 1 : 0);
    }
}

TEST(ColorTest, LevelEqualToTheLimitIsColour) {
    // A threshold of 0.3 makes the limit 76.
    struct Case {
        double chroma;
        int16_t isColor;
    } cases[] = {{76.5 / 255.0, 1}, {75.9 / 255.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "chroma " << c.chroma);
        ColorScene scene(11, 1);
        scene.makeChroma();
        scene.setChroma(11, c.chroma);
        EXPECT_EQ(scene.isColor(scene.whole(), 0, 0.3), c.isColor);
    }
}

TEST(ColorTest, BoxIsJudgedOnItsPartInsideTheImage) {
    ColorScene scene(8, 6);
    // Eleven red pixels in the top-left corner, none elsewhere.
    scene.paint(0, 0, 1, 8, pureRed, 1);
    scene.paint(1, 0, 1, 3, pureRed, 1);
    scene.makeChroma();
    const Region overTopLeft{0, -4, -5, 8, 6, 0, 0, 0, 0, 0.0};  // rows 0..1, columns 0..2 inside
    EXPECT_EQ(scene.isColor(overTopLeft, 0, 0.5), 0);            // 6 red pixels inside
    const Region overAll{0, -3, -3, 20, 20, 0, 0, 0, 0, 0.0};
    EXPECT_EQ(scene.isColor(overAll, 0, 0.5), 1);
    // Ends far beyond the image must not wrap round to nothing.
    constexpr int32_t huge = std::numeric_limits<int32_t>::max();
    const Region farBeyond{0, 0, 0, huge, huge, 0, 0, 0, 0, 0.0};
    EXPECT_EQ(scene.isColor(farBeyond, 0, 0.5), 1);
}

TEST(ColorTest, BoxWithoutCountedPixelsIsColourOnlyForALimitOfZero) {
    ColorScene scene(12, 3);
    scene.paint(0, 0, 1, 12, pureRed, 2);
    scene.makeChroma();
    struct Case {
        const char* what;
        Region region;
        int16_t own;
    } boxes[] = {
        {"empty box", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0.0}, 1},
        {"outside the image", {2, 5, 20, 4, 4, 0, 0, 0, 0, 0.0}, 1},
        {"no pixel of the id", {3, 0, 0, 12, 3, 0, 0, 0, 0, 0.0}, 1},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.what);
        EXPECT_EQ(scene.isColor(box.region, box.own, 0.0), 1);
        EXPECT_EQ(scene.isColor(box.region, box.own, 0.9 / 255.0), 1);  // limit 0
        EXPECT_EQ(scene.isColor(box.region, box.own, -0.5), 1);
        EXPECT_EQ(scene.isColor(box.region, box.own, 1.5 / 255.0), 0);  // limit 1
    }
}

TEST(ColorTest, WhichPixelsCount) {
    // Red background everywhere, a neutral text pixel row (label 1), a red
    // component 3 and a red component 4.
    ColorScene scene(12, 5);
    scene.paint(0, 0, 5, 12, pureRed, 0);
    scene.paint(1, 0, 1, 12, midGray, 1);
    scene.makeChroma();
    const Region page = scene.whole();
    EXPECT_EQ(scene.isColor(page, 0, 0.1), 0) << "coloured background made the page colour";

    scene.paint(2, 0, 1, 11, pureRed, 3);
    scene.paint(3, 0, 1, 5, pureRed, 4);
    scene.makeChroma();
    EXPECT_EQ(scene.isColor(page, 0, 0.1), 1);
    Region own = page;
    own.id = 3;
    EXPECT_EQ(scene.isColor(own, 1, 0.1), 1);
    own.id = 4;  // five pixels of its own, the rest belongs to others
    EXPECT_EQ(scene.isColor(own, 1, 0.1), 0);

    // Text pixels (label 1) count for the page like component pixels.
    ColorScene text(11, 1);
    text.paint(0, 0, 1, 11, pureRed, 1);
    text.makeChroma();
    EXPECT_EQ(text.isColor(text.whole(), 0, 0.1), 1);
}

// Both counts stop once more pixels reach the limit than ten for each level
// from it up, as one of those levels then holds eleven. Ten on every such
// level is one pixel short of that and no colour; the answers must match
// the full count in every case, whichever count gives them.
TEST(ColorTest, StoppingEarlyAnswersAsTheFullCount) {
    constexpr int32_t width = 300, height = 20;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int limit;  // the levels that fill() spreads over start here
        int extraAtTop;
        bool spreadEverywhere;
    };
    const Case cases[] = {{"ten on each level from 1", 1, 0, false},
                          {"ten on each level from 20", 20, 0, false},
                          {"ten on each level from 20 and one more at 255", 20, 1, false},
                          {"ten on each level from 255", 255, 0, false},
                          {"every pixel from 20 up, in turn", 20, 0, true},
                          {"every pixel from 200 up, in turn", 200, 0, true}};
    const double shifts[] = {0.5, -0.5, 1.5};
    for (const Case& c : cases) {
        std::vector<double> chroma(static_cast<size_t>(width) * height, 0.0);
        size_t next = 0;
        for (int extra = 0; extra < c.extraAtTop; ++extra)
            chroma[next++] = 255.5 / 255.0;
        if (c.spreadEverywhere) {
            for (; next < chroma.size(); ++next)
                chroma[next] = (c.limit + static_cast<int>(next % (256 - c.limit)) + 0.5) / 255.0;
        } else {
            for (int level = 255; level >= c.limit; --level)
                for (int k = 0; k < 10; ++k)
                    chroma[next++] = (level + 0.5) / 255.0;
        }
        int counts[256] = {};
        for (double value : chroma)
            ++counts[static_cast<int>(value * 255.0)];
        int level = 255;
        while (level > 0 && counts[level] < 11)
            --level;

        std::vector<double> thresholds = {0.0, -1.0, nan, inf, 256.5 / 255.0};
        for (double shift : shifts)
            thresholds.push_back((c.limit + shift) / 255.0);
        for (double threshold : thresholds) {
            SCOPED_TRACE(::testing::Message() << c.name << ", threshold " << threshold * 255.0 << " / 255");
            const int16_t expected = static_cast<double>(level) >= std::trunc(threshold * 255.0) ? 1 : 0;
            ColorScene scene(width, height);
            scene.paint(0, 0, height, width, midGray, 2);
            scene.makeChroma();
            ASSERT_EQ(scene.analyzer.makeGrayPlane(), Status::Ok);
            std::copy(chroma.begin(), chroma.end(), scene.analyzer.chromaMap);
            Region own = scene.whole();
            own.id = 2;
            EXPECT_EQ(scene.isColor(own, 1, threshold), expected);
            EXPECT_EQ(scene.isColor(scene.whole(), 0, threshold), expected);

            scene.analyzer.threshold = 210;
            scene.analyzer.componentCount = 1;
            scene.analyzer.componentBoxes = new ComponentBox[1]{{0, height - 1, 0, width - 1, 0, 0, 0}};
            int16_t verdict = untouched, fromPass = untouched;
            ASSERT_EQ(scene.analyzer.correlateChannels(2, &verdict, &fromPass), Status::Ok);
            EXPECT_EQ(fromPass, expected);
        }
    }
}

TEST(ColorTest, NoMemoryLeavesTheAnswerAlone) {
    ColorScene scene(11, 1);
    scene.paint(0, 0, 1, 11, pureRed, 1);
    scene.makeChroma();
    int16_t answer = untouched;
    testsupport::FailAllocation guard(1);
    EXPECT_EQ(scene.analyzer.testColor(scene.whole(), &answer, 0), Status::NoMemory);
    EXPECT_TRUE(guard.triggered());
    EXPECT_EQ(answer, untouched);
}

TEST(RegionColor, RefusedBeforeAnyAnalysis) {
    PageAnalyzer analyzer;
    for (int16_t index : {0, 1, -1}) {
        SCOPED_TRACE(index);
        AnalysisResult result{index, PageType::Graphic, untouched};
        EXPECT_EQ(analyzer.regionColor(&result), Status::NoSuchRegion);
        EXPECT_EQ(result.isColor, untouched);
        EXPECT_EQ(result.region, index);
        EXPECT_EQ(result.pageType, PageType::Graphic);
    }
}
