// Gray and chroma planes: exact levels, layout and ownership.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fail_allocation.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::Rgb;
using testsupport::TestPage;

namespace {

// The defining evaluation: double weights, extended-precision products and
// sums, truncation.
int16_t referenceGray(int r, int g, int b) {
    // The weights are double literals widened afterwards, so they keep the rounding of double, and
    // together they add up to slightly less than 1. Gray 100,100,100 therefore comes to just under
    // 100 and truncates to 99. Products rounded back to double would reach 100, so the
    // multiplication must stay in the wider type.
    const long double sum = static_cast<long double>(0.3) * r + static_cast<long double>(0.59) * g;
    return static_cast<int16_t>(sum + static_cast<long double>(0.11) * b);
}

double referenceChroma(int red, int green, int blue) {
    // Half the sum of the squared differences between the scaled channels, rounded to double once,
    // at the end. Pure red has differences 1, -1 and 0, so the sum is 2 and the result 2 / 3 * 1.5
    // = 1, the top of the range; equal channels give 0.
    const long double r = red / 255.0L, g = green / 255.0L, b = blue / 255.0L;
    const long double sum = (r - g) * (r - g) + (b - r) * (b - r) + (g - b) * (g - b);
    return static_cast<double>(sum / 3.0L * 1.5L);
}

// A one-pixel page with an analyzer attached to it. The page is declared first, so it is destroyed
// last and outlives the analyzer that reads its pixels.
struct OnePixel {
    TestPage page{1, 1};
    PageAnalyzer analyzer;
    explicit OnePixel(Rgb c) {
        page.set(0, 0, c);
        page.attach(analyzer);
    }
};

// Builds one 256 x 256 page per red value, holding every (green, blue)
// pair at row green, column blue, makes a plane of it with `make`, and
// counts the triples for which `matches(r, g, b, index)` fails, reporting
// the first few.
template <class Make, class Matches>
int mismatchesOverEveryTriple(Make make, Matches matches) {
    TestPage page(256, 256);
    PageAnalyzer analyzer;
    // Attached once, before any colour is set: the analyzer reads the page's own pixels, so each
    // make below sees what the loops have just written, and one page serves all 256 rounds.
    page.attach(analyzer);
    int mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                page.set(g, b, {uint8_t(r), uint8_t(g), uint8_t(b)});
        // A failed make leaves no plane to compare. The fatal ASSERT macros cannot be used in a
        // function that returns int, so the failure is recorded and -1 returned, which also fails
        // the callers' comparison with 0.
        if (make(analyzer) != Status::Ok) {
            ADD_FAILURE() << "making the plane failed";
            return -1;
        }
        // The count rises only when matches is false, because && skips the increment otherwise.
        // The first four failures are printed; later ones are still counted.
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                if (!matches(analyzer, r, g, b, g * 256 + b) && ++mismatches < 5)
                    ADD_FAILURE() << "triple " << r << "," << g << "," << b;
    }
    return mismatches;
}

}  // namespace

TEST(GrayLevel, ListedLevels) {
    // Several colours sit on a whole number, where the rounding of the weights decides. 1,0,70 is
    // 0.3 + 7.7, which lands a hair above 8 and stays 8, while 255,255,255 lands just under 255
    // and gives 254. Others show plain truncation: 255,0,0 is 76.5 and gives 76.
    struct Case {
        Rgb colour;
        int level;
    } cases[] = {{{0, 0, 0}, 0},    {{255, 255, 255}, 254}, {{100, 100, 100}, 99}, {{1, 1, 1}, 0},
                 {{255, 0, 0}, 76}, {{0, 255, 0}, 150},     {{0, 0, 255}, 28},     {{0, 0, 100}, 11},
                 {{1, 0, 70}, 8},   {{10, 200, 30}, 124}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
        OnePixel p(c.colour);
        // No plane exists yet, so this level is computed from the attached pixels and not read
        // back from grayMap.
        EXPECT_EQ(p.analyzer.grayAt(0), c.level);
        // Fatal on failure, since grayMap is null after a failed make and the next line reads it.
        ASSERT_EQ(p.analyzer.makeGrayPlane(), Status::Ok);
        EXPECT_EQ(p.analyzer.grayMap[0], c.level);
    }
}

TEST(GrayLevel, EveryTripleMatchesExtendedPrecision) {
    // Read through grayAt as the plane reads it.
    const int mismatches =
        mismatchesOverEveryTriple([](PageAnalyzer& a) { return a.makeGrayPlane(); },
                                  [](const PageAnalyzer& a, int r, int g, int b, int index) {
                                      return a.grayMap[index] == referenceGray(r, g, b);
                                  });
    EXPECT_EQ(mismatches, 0);
}

TEST(ChromaPlane, ListedValues) {
    // For 255,128,0 the differences are 127/255, 1 and 128/255; their squares add up to about
    // 1.500008, and half of that is 0.750004. Swapping green and blue gives the same three
    // squares, hence the same value in the last row.
    struct Case {
        Rgb colour;
        double chroma;
    } cases[] = {{{0, 0, 0}, 0.0},
                 {{77, 77, 77}, 0.0},
                 {{255, 255, 255}, 0.0},
                 {{255, 0, 0}, 1.0},
                 {{255, 255, 0}, 1.0},
                 {{255, 0, 255}, 1.0},
                 {{255, 128, 0}, 0.7500038446751249},
                 {{255, 0, 128}, 0.7500038446751249}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
        OnePixel p(c.colour);
        ASSERT_EQ(p.analyzer.makeChromaPlane(), Status::Ok);
        // Compared without a tolerance: a reordering of the arithmetic that changes the last bit
        // of a double fails here.
        EXPECT_EQ(p.analyzer.chromaMap[0], c.chroma);
    }
}

TEST(ChromaPlane, EveryTripleMatchesLiteralStepsAndStaysInRange) {
    const int mismatches = mismatchesOverEveryTriple(
        [](PageAnalyzer& a) { return a.makeChromaPlane(); },
        [](const PageAnalyzer& a, int r, int g, int b, int index) {
            const double value = a.chromaMap[index];
            // The bounds are tested apart from equality, which would accept a value above 1 if the
            // reference itself rounded to one.
            return value == referenceChroma(r, g, b) && value >= 0.0 && value <= 1.0;
        });
    EXPECT_EQ(mismatches, 0);
}

TEST(ImagePlanes, LayoutFollowsRowsAndPixelFormat) {
    // Padded rows and 4-byte pixels in every channel order: the plane index
    // is row * width + column whatever the raster's layout.
    const ChannelOrder orders[] = {ChannelOrder::RGB,  ChannelOrder::BGR,  ChannelOrder::RGBA,
                                   ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR};
    for (ChannelOrder order : orders) {
        SCOPED_TRACE(static_cast<int>(order));
        TestPage page(5, 3, order, 7);
        // Red and blue differ so that a swapped channel order shows: 30,200,10 would give 128 here
        // instead of 124, and the red pixel below would give 28 instead of 76.
        page.set(1, 2, {10, 200, 30});
        page.set(2, 4, {255, 0, 0});
        PageAnalyzer analyzer;
        page.attach(analyzer);
        ASSERT_EQ(analyzer.makeGrayPlane(), Status::Ok);
        ASSERT_EQ(analyzer.makeChromaPlane(), Status::Ok);
        // Row 1, column 2 is entry 7 and row 2, column 4 is entry 14, the last one. Counting
        // padding into the index, or swapping row and column, would miss them.
        EXPECT_EQ(analyzer.grayMap[1 * 5 + 2], 124);
        EXPECT_EQ(analyzer.grayMap[2 * 5 + 4], 76);
        // Pixel 0 was not set, so this relies on a new TestPage being white: gray 254, chroma 0.
        EXPECT_EQ(analyzer.grayMap[0], 254);
        EXPECT_EQ(analyzer.chromaMap[2 * 5 + 4], 1.0);
        EXPECT_EQ(analyzer.chromaMap[0], 0.0);
    }
}

TEST(ImagePlanes, RandomPagesMatchTheDefiningEvaluations) {
    // Widths across the planes' chunks of a row, every channel order and
    // padding, colours neutral, nearly neutral (paper, scanner lids) and
    // free: each pixel against the extended-precision definitions.
    const ChannelOrder orders[] = {ChannelOrder::RGB,  ChannelOrder::BGR,  ChannelOrder::RGBA,
                                   ChannelOrder::BGRA, ChannelOrder::ARGB, ChannelOrder::ABGR};
    // The seed is fixed and values are drawn with % instead of a distribution, so a failing trial
    // number can be reproduced.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 700),
                      h = 1 + static_cast<int32_t>(random() % 5);
        const ChannelOrder order = orders[trial % 6];
        TestPage page(w, h, order, static_cast<uint32_t>(random() % 9));
        std::vector<Rgb> colours;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column) {
                const int base = static_cast<int>(random() % 256),
                          spread = 1 + static_cast<int>(random() % 12);
                // Each channel is moved on its own by -(spread / 2) up to spread - 1 - spread / 2:
                // -6 to 5 for a spread of 12, and 0 for a spread of 1, which is neutral again. The
                // draw is cast to int before the subtraction because unsigned arithmetic would
                // wrap below 0.
                const auto near = [&] {
                    return uint8_t(std::clamp(base + int(random() % spread) - spread / 2, 0, 255));
                };
                Rgb c{};
                switch (random() % 3) {
                case 0:
                    c = {uint8_t(base), uint8_t(base), uint8_t(base)};
                    break;
                case 1:
                    c = {near(), near(), near()};
                    break;
                default:
                    c = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
                }
                page.set(row, column, c);
                // Filled row by row, so entry i is the colour of plane index row * w + column.
                colours.push_back(c);
            }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        PageAnalyzer analyzer;
        page.attach(analyzer);
        ASSERT_EQ(analyzer.makeGrayPlane(), Status::Ok);
        ASSERT_EQ(analyzer.makeChromaPlane(), Status::Ok);
        int mismatches = 0;
        for (size_t i = 0; i < colours.size(); ++i) {
            const Rgb c = colours[i];
            if (analyzer.grayMap[i] != referenceGray(c.r, c.g, c.b) ||
                analyzer.chromaMap[i] != referenceChroma(c.r, c.g, c.b))
                ++mismatches;
        }
        ASSERT_EQ(mismatches, 0);
    }
}

TEST(ImagePlanes, ChromaMadeWithTheGrayPlaneMatchesTheDefinition) {
    // Within an analysis the chroma is made a chunk at a time with the gray
    // plane, into a new block on the first page and over the page before's
    // on the second: margins of paper, dark ink, near-neutral grain and free
    // colours, eight and more to a chunk.
    std::mt19937 random(2025);
    for (int trial = 0; trial < 12; ++trial) {
        const int32_t w = 9 + static_cast<int32_t>(random() % 900),
                      h = 2 + static_cast<int32_t>(random() % 40);
        // Parity picks the pixel size and the remainder by 3 the padding, so twelve trials run
        // each of the six pairs twice.
        TestPage page(w, h, trial % 2 ? ChannelOrder::BGRA : ChannelOrder::RGB,
                      static_cast<uint32_t>(trial % 3));
        std::vector<Rgb> colours;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column) {
                const int base = static_cast<int>(random() % 256);
                const auto near = [&] { return uint8_t(std::clamp(base + int(random() % 11) - 5, 0, 255)); };
                Rgb c{255, 255, 255};
                // The left third stays white as the margin. Beyond it a quarter of the pixels are
                // neutral, a quarter within 5 of a base level, and half, draws 2 and 3, are free.
                if (column >= w / 3) switch (random() % 4) {
                    case 0:
                        c = {uint8_t(base), uint8_t(base), uint8_t(base)};
                        break;
                    case 1:
                        c = {near(), near(), near()};
                        break;
                    default:
                        c = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
                    }
                page.set(row, column, c);
                colours.push_back(c);
            }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        PageAnalyzer analyzer;
        page.attach(analyzer);
        AnalysisResult result{};
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "fresh" : "reused");
            analyzer.analyze(&result);
            // The status of analyze does not matter to this test, only the chroma plane it leaves,
            // so null is ruled out before the loop reads it.
            ASSERT_NE(analyzer.chromaMap, nullptr);
            int mismatches = 0;
            for (size_t i = 0; i < colours.size(); ++i)
                mismatches +=
                    analyzer.chromaMap[i] != referenceChroma(colours[i].r, colours[i].g, colours[i].b);
            ASSERT_EQ(mismatches, 0);
        }
    }
}

TEST(ImagePlanes, RunsOfOneColourMatchTheDefinition) {
    // Rows of long runs of one colour, as tinted grounds and scanner lids
    // give: chunks of one colour throughout, chunks that one pixel breaks,
    // and colours neutral, nearly neutral and free, on their own and in an
    // analysis, where the gray pass makes the chroma too.
    const std::vector<Rgb> listed = {{248, 248, 246}, {1, 0, 0},     {255, 254, 254}, {128, 129, 128},
                                     {0, 0, 255},     {85, 170, 0},  {7, 7, 7},       {200, 10, 90},
                                     {254, 255, 255}, {100, 101, 99}};
    std::mt19937 random(2026);
    for (int trial = 0; trial < 10; ++trial) {
        const int32_t w = 257 + static_cast<int32_t>(random() % 900), h = 3;
        TestPage page(w, h, trial % 2 ? ChannelOrder::BGRA : ChannelOrder::RGB);
        std::vector<Rgb> colours;
        for (int32_t row = 0; row < h; ++row) {
            Rgb run = listed[random() % listed.size()];
            for (int32_t column = 0; column < w; ++column) {
                // The run changes about once in 300 pixels, half the time to a listed colour and
                // half to a free one, so even the widest rows, 1156 pixels, hold only a few runs.
                if (random() % 300 == 0)
                    run = random() % 2 ? listed[random() % listed.size()]
                                       : Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())};
                // Now and then one pixel of another colour within the run.
                const Rgb c = random() % 500 == 0 ? listed[random() % listed.size()] : run;
                // A stray pixel goes into c and leaves run alone, so the same run goes on right
                // after it.
                page.set(row, column, c);
                colours.push_back(c);
            }
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        const auto mismatches = [&](const PageAnalyzer& a) {
            int count = 0;
            for (size_t i = 0; i < colours.size(); ++i)
                count += a.chromaMap[i] != referenceChroma(colours[i].r, colours[i].g, colours[i].b);
            return count;
        };
        // A separate analyzer keeps the plane made on its own apart from the one made within an
        // analysis, which starts below with none.
        PageAnalyzer alone;
        page.attach(alone);
        ASSERT_EQ(alone.makeChromaPlane(), Status::Ok);
        EXPECT_EQ(mismatches(alone), 0);
        PageAnalyzer analyzer;
        page.attach(analyzer);
        AnalysisResult result{};
        // Only the plane left by the second pass is compared, the one made when a chroma plane
        // already existed.
        for (int pass = 0; pass < 2; ++pass)
            analyzer.analyze(&result);
        ASSERT_NE(analyzer.chromaMap, nullptr);
        EXPECT_EQ(mismatches(analyzer), 0);
    }
}

TEST(ImagePlanes, FourBytePixelAtRowOneColumnTwo) {
    TestPage page(4, 2, ChannelOrder::RGBA, 4);
    PageAnalyzer analyzer;
    page.attach(analyzer);
    // Set after attach on purpose or not, the order works because the analyzer reads the page's
    // pixels in place.
    page.set(1, 2, {1, 0, 70});
    EXPECT_EQ(analyzer.pixelStep(), 4);
    EXPECT_EQ(analyzer.pixelFormat, 2);
    // The offset is in bytes: one full row, padding included, plus column 2 times 4 bytes. The
    // expected 8 is the gray level of 1,0,70 and has nothing to do with the + 8.
    EXPECT_EQ(analyzer.grayAt(static_cast<int32_t>(analyzer.bytesPerLine) + 8), 8);
    EXPECT_EQ(analyzer.red(static_cast<int32_t>(analyzer.bytesPerLine) + 8), 1);
    EXPECT_EQ(analyzer.blue(static_cast<int32_t>(analyzer.bytesPerLine) + 8), 70);
}

TEST(ImagePlanes, MakingTwiceKeepsOnePlaneAndFailureLeavesNull) {
    TestPage page(6, 4);
    PageAnalyzer analyzer;
    page.attach(analyzer);
    EXPECT_EQ(analyzer.grayMap, nullptr);
    EXPECT_EQ(analyzer.chromaMap, nullptr);
    // Under the leak checker a second make that kept the first plane fails.
    ASSERT_EQ(analyzer.makeGrayPlane(), Status::Ok);
    ASSERT_EQ(analyzer.makeGrayPlane(), Status::Ok);
    ASSERT_EQ(analyzer.makeChromaPlane(), Status::Ok);
    ASSERT_EQ(analyzer.makeChromaPlane(), Status::Ok);
    {
        // Makes the first allocation within this block fail; the block ends before the later
        // makes, which must succeed again.
        testsupport::FailAllocation fail(1);
        EXPECT_EQ(analyzer.makeGrayPlane(), Status::NoMemory);
        EXPECT_TRUE(fail.triggered());
    }
    // A failed make does not fall back on the plane from before: the old one is gone too, so
    // callers must not read grayMap after NoMemory.
    EXPECT_EQ(analyzer.grayMap, nullptr);
    {
        testsupport::FailAllocation fail(1);
        EXPECT_EQ(analyzer.makeChromaPlane(), Status::NoMemory);
    }
    EXPECT_EQ(analyzer.chromaMap, nullptr);
    // The failure is not lasting: the same analyzer, still attached, can make the plane again.
    EXPECT_EQ(analyzer.makeGrayPlane(), Status::Ok);
    EXPECT_NE(analyzer.grayMap, nullptr);
}
