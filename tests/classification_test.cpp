// Component classification and the channel correlation test: the class of
// each component at the boundaries of its rule, absorption and the pixel
// sums, the refinement mode, the exact correlation statistic, and every
// failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "expect_region.h"
#include "fail_allocation.h"
#include "internal.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::expectRegion;
using testsupport::Rgb;
using testsupport::TestPage;

namespace {

constexpr int16_t untouched = -7;
constexpr int16_t photoLike = 1, notPhotoLike = 2;

// ---------------------------------------------------------------------------
// The correlation test.

// One component, label 2, in row 0 of a page, whose four histograms the test
// chooses as counts per bin: pixel i takes the i-th value of each
// histogram's expansion ({1, 3} expands to 0, 1, 1, 1), or 255, which lies
// above the dark range, once that expansion has run out. The gray plane is
// overwritten with the gray expansion afterwards: apart from black, no
// colour has a gray level equal to its own channel values.
struct HistogramScene {
    TestPage page;
    PageAnalyzer analyzer;

    static std::vector<int> expand(const std::vector<int>& counts) {
        std::vector<int> values;
        for (int bin = 0; bin < static_cast<int>(counts.size()); ++bin)
            values.insert(values.end(), counts[bin], bin);
        return values;
    }

    static int32_t widthFor(std::initializer_list<std::vector<int>> histograms) {
        size_t most = 1;
        for (const auto& h : histograms)
            most = std::max(most, expand(h).size());
        return static_cast<int32_t>(most);
    }

    HistogramScene(int16_t threshold, const std::vector<int>& gray, const std::vector<int>& red,
                   const std::vector<int>& green, const std::vector<int>& blue)
        : page(widthFor({gray, red, green, blue}), 1) {
        const std::vector<int> grays = expand(gray), reds = expand(red), greens = expand(green),
                               blues = expand(blue);
        const int32_t n = page.width();
        auto at = [](const std::vector<int>& values, int32_t i) {
            return i < int32_t(values.size()) ? values[i] : 255;
        };
        for (int32_t i = 0; i < n; ++i)
            page.set(0, i, {uint8_t(at(reds, i)), uint8_t(at(greens, i)), uint8_t(at(blues, i))});
        page.attach(analyzer);
        analyzer.threshold = threshold;
        analyzer.colorThreshold = 0.12;
        EXPECT_EQ(analyzer.makeGrayPlane(), Status::Ok);
        EXPECT_EQ(analyzer.makeChromaPlane(), Status::Ok);
        for (int32_t i = 0; i < n; ++i)
            analyzer.grayMap[i] = uint8_t(at(grays, i));
        analyzer.labelMap = new int32_t[n];
        std::fill(analyzer.labelMap, analyzer.labelMap + n, 2);
        analyzer.componentCount = 1;
        analyzer.componentBoxes = new ComponentBox[1]{{0, 0, 0, n - 1, 0, 0, n}};
    }

    int16_t verdict(double correlationThreshold) {
        analyzer.correlationThreshold = correlationThreshold;
        int16_t channelVerdict = untouched, isColor = untouched;
        EXPECT_EQ(analyzer.correlateChannels(2, &channelVerdict, &isColor), Status::Ok);
        return channelVerdict;
    }

    int16_t isColor() {
        int16_t channelVerdict = untouched, isColor = untouched;
        EXPECT_EQ(analyzer.correlateChannels(2, &channelVerdict, &isColor), Status::Ok);
        return isColor;
    }
};

// ---------------------------------------------------------------------------
// Classification.

constexpr Rgb black{0, 0, 0};
// Neutral gray: its channels sit one bin above its gray level, so they
// correlate weakly but not as the gray histogram repeated; with a
// correlation threshold of -1 a block of it is photo-like and not colour.
constexpr Rgb darkGray{60, 60, 60};
// A colour whose chroma level (56) is above the limit of 0.12 (30).
constexpr Rgb brick{150, 30, 30};

constexpr int16_t blockSide = 10;

pageanalyzer::Settings classSettings() {
    pageanalyzer::Settings s = testsupport::neutralSettings();
    s.threshold = 160;
    s.noiseSize = 3;
    s.minBlockWidth = blockSide;
    s.minBlockHeight = blockSide;
    s.sparseDensity = 0.5;
    s.monoPhotoDensity = 0.5;
    s.correlationThreshold = -1.0;  // any defined correlation counts
    s.colorThreshold = 0.12;
    return s;
}

// A page on which the test paints components with labels of its choosing;
// finish() makes the planes and the component records as labelling would.
struct ClassScene {
    TestPage page;
    PageAnalyzer analyzer;

    ClassScene(int32_t width, int32_t height, const pageanalyzer::Settings& settings = classSettings())
        : page(width, height) {
        page.attach(analyzer, settings);
        analyzer.labelMap = new int32_t[static_cast<size_t>(width) * height]();
    }

    void paint(int32_t top, int32_t left, int32_t rows, int32_t columns, Rgb colour, int32_t label,
               const std::function<bool(int32_t, int32_t)>& where = nullptr) {
        for (int32_t row = top; row < top + rows; ++row)
            for (int32_t column = left; column < left + columns; ++column)
                if (!where || where(row - top, column - left)) {
                    page.set(row, column, colour);
                    analyzer.labelMap[row * page.width() + column] = label;
                }
    }

    // A square outline `thickness` pixels wide.
    void paintRing(int32_t top, int32_t left, int32_t side, int32_t thickness, Rgb colour, int32_t label) {
        paint(top, left, side, side, colour, label, [=](int32_t r, int32_t c) {
            return r < thickness || c < thickness || r >= side - thickness || c >= side - thickness;
        });
    }

    // `count` records for labels 2 .. count + 1, from the painted labels.
    void finish(int32_t count) {
        ASSERT_EQ(analyzer.makeGrayPlane(), Status::Ok);
        ASSERT_EQ(analyzer.makeChromaPlane(), Status::Ok);
        analyzer.componentCount = count;
        analyzer.componentBoxes = new ComponentBox[count > 0 ? count : 1];
        for (int32_t i = 0; i < count; ++i) {
            analyzer.componentBoxes[i] = ComponentBox{0, 0, 0, 0, -1, -1, 0};
            detail::makeEmpty(analyzer.componentBoxes[i], page.width(), page.height());
        }
        for (int32_t row = 0; row < page.height(); ++row)
            for (int32_t column = 0; column < page.width(); ++column) {
                const int32_t label = labelAt(row, column);
                if (label < 2) continue;
                ComponentBox& b = analyzer.componentBoxes[label - 2];
                b.top = std::min(b.top, row);
                b.bottom = std::max(b.bottom, row);
                b.left = std::min(b.left, column);
                b.right = std::max(b.right, column);
                ++b.pixelCount;
            }
    }

    Status classify() { return analyzer.classifyComponents(); }
    int32_t labelAt(int32_t row, int32_t column) const {
        return analyzer.labelMap[row * page.width() + column];
    }
    ComponentClass classOf(int32_t label) const { return analyzer.componentClass[label - 2]; }
    const ComponentBox& record(int32_t label) const { return analyzer.componentBoxes[label - 2]; }

    void expectEmptied(int32_t label) const {
        const ComponentBox& b = record(label);
        EXPECT_EQ(b.top, page.height());
        EXPECT_EQ(b.bottom, -1);
        EXPECT_EQ(b.left, page.width());
        EXPECT_EQ(b.right, -1);
        EXPECT_EQ(b.pixelCount, 0);
    }

    // Every pixel of the rectangle holds `label`.
    void expectLabels(int32_t top, int32_t left, int32_t rows, int32_t columns, int32_t label) const {
        for (int32_t row = top; row < top + rows; ++row)
            for (int32_t column = left; column < left + columns; ++column)
                ASSERT_EQ(labelAt(row, column), label) << "at row " << row << ", column " << column;
    }
};

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// The correlations of the three channels with the gray histogram by their
// definition, over the component's own pixels in its box.
std::vector<double> referenceCorrelations(PageAnalyzer& a, int32_t label) {
    const ComponentBox& box = a.componentBoxes[label - 2];
    const int32_t bins = a.threshold + 1;
    std::vector<std::vector<int64_t>> h(4, std::vector<int64_t>(bins, 0));
    for (int32_t row = box.top; row <= box.bottom; ++row)
        for (int32_t column = box.left; column <= box.right; ++column) {
            if (a.labelMap[row * a.width + column] != label) continue;
            const int32_t offset = static_cast<int32_t>(row * a.bytesPerLine) + column * a.pixelStep();
            const int32_t values[4] = {a.grayMap[row * a.width + column], a.red(offset), a.green(offset),
                                       a.blue(offset)};
            for (int k = 0; k < 4; ++k)
                if (values[k] <= a.threshold) ++h[k][values[k]];
        }
    const double n = bins;
    const auto spread = [&](const std::vector<int64_t>& bin, double& mean) {
        int64_t total = 0, squares = 0;
        for (int64_t c : bin)
            total += c, squares += c * c;
        mean = static_cast<double>(total) / n;
        return std::sqrt(n * static_cast<double>(squares) - mean * mean);
    };
    double grayMean = 0;
    const double grayRoot = spread(h[0], grayMean);
    std::vector<double> out;
    for (int k = 1; k < 4; ++k) {
        int64_t products = 0;
        for (int32_t i = 0; i < bins; ++i)
            products += h[0][i] * h[k][i];
        double mean = 0;
        const double root = spread(h[k], mean);
        out.push_back((n * static_cast<double>(products) - grayMean * mean) / (grayRoot * root));
    }
    return out;
}

}  // namespace

TEST(ChannelCorrelation, RandomComponentsMatchTheDefinition) {
    // Wide boxes across the gathering's chunks, the component's pixels
    // mixed with others' and background; the verdict is asked at each
    // channel's own correlation, where one bit more or less flips it.
    std::mt19937 random(57);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t w = 2 + static_cast<int32_t>(random() % 600),
                      h = 1 + static_cast<int32_t>(random() % 8);
        TestPage page(w, h, trial % 2 ? ChannelOrder::BGRA : ChannelOrder::RGB);
        const int tint = static_cast<int>(random() % 60);
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column) {
                const int k = static_cast<int>(random() % 200);
                page.set(row, column,
                         {uint8_t(std::min(255, k + tint)), uint8_t(k),
                          uint8_t(std::max(0, k - int(random() % 40)))});
            }
        PageAnalyzer a;
        page.attach(a, classSettings());
        a.threshold = static_cast<int16_t>(100 + random() % 156);
        ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
        ASSERT_EQ(a.makeChromaPlane(), Status::Ok);
        a.labelMap = new int32_t[static_cast<size_t>(w) * h];
        // Every fifth component owns its whole box, whose chunks are then
        // all its own.
        for (int32_t i = 0; i < w * h; ++i) {
            const int32_t mark = random() % 4 == 0 ? static_cast<int32_t>(random() % 3) + 1 : 2;
            a.labelMap[i] = trial % 5 == 0 ? 2 : mark;
        }
        a.componentCount = 1;
        a.componentBoxes = new ComponentBox[1]{{0, h - 1, 0, w - 1, w, h, 0}};
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h);
        const std::vector<double> r = referenceCorrelations(a, 2);
        for (double threshold : r) {
            a.correlationThreshold = threshold;
            int above = 0;
            for (double value : r)
                above += value > threshold;
            const bool repeats = std::all_of(r.begin(), r.end(), [](double v) { return float(v) == 1.0f; });
            int16_t verdict = 0, isColor = 0;
            ASSERT_EQ(a.correlateChannels(2, &verdict, &isColor), Status::Ok);
            ASSERT_EQ(verdict, above >= 2 && !repeats ? 1 : 2);
        }
    }
}

TEST(ChannelCorrelation, ColourCountedWithTheHistogramsMatchesTheColourTest) {
    // The colour answer comes from the same pass as the histograms; here it
    // is held against the colour test run on its own over the component's
    // box and against the level by its definition. Each page draws its
    // chroma from a few values, so that levels reach eleven pixels: level
    // edges, NaN, signed zeros, infinities and values past 1 among them.
    const double third = 1.0 / 3.0;
    const double specials[] = {0.0,
                               -0.0,
                               1.0,
                               1.25,
                               -0.25,
                               third,
                               std::nextafter(third, 0.0),
                               std::nextafter(1.0, 0.0),
                               254.0 / 255.0,
                               std::nextafter(254.0 / 255.0, 0.0),
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min()};
    const int16_t thresholds[] = {0, 1, 160, 254, 255, 256, 300};
    std::mt19937 random(20261224);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    int colourAnswers = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int32_t w = pick(1, 600), h = pick(1, 6);
        TestPage page(w, h, trial % 3 ? ChannelOrder::RGB : ChannelOrder::ARGB);
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column)
                page.set(row, column, {uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))});
        PageAnalyzer a;
        page.attach(a, classSettings());
        a.threshold = thresholds[pick(0, int(std::size(thresholds)) - 1)];
        ASSERT_EQ(a.makeGrayPlane(), Status::Ok);
        ASSERT_EQ(a.makeChromaPlane(), Status::Ok);
        double values[5];
        for (double& value : values)
            value = pick(0, 2) == 0 ? specials[pick(0, int(std::size(specials)) - 1)]
                                    : std::uniform_real_distribution<>(0.0, 1.0)(random);
        a.labelMap = new int32_t[static_cast<size_t>(w) * h];
        // Every fourth component owns its whole box, whose chunks are then
        // all its own.
        for (int32_t i = 0; i < w * h; ++i) {
            a.chromaMap[i] = values[pick(0, 4)];
            const int32_t mark = pick(0, 3) == 0 ? pick(0, 3) : 2;
            a.labelMap[i] = trial % 4 == 0 ? 2 : mark;
        }
        const int32_t top = pick(0, h - 1), left = pick(0, w - 1);
        const int32_t bottom = pick(top, h - 1), right = pick(left, w - 1);
        a.componentCount = 1;
        a.componentBoxes = new ComponentBox[1]{{top, bottom, left, right, 0, 0, 0}};

        int counts[256] = {};
        for (int32_t row = top; row <= bottom; ++row)
            for (int32_t column = left; column <= right; ++column) {
                if (a.labelMap[row * w + column] != 2) continue;
                const double scaled = a.chromaMap[row * w + column] * 255.0;
                ++counts[!(scaled > 0.0) ? 0 : scaled >= 255.0 ? 255 : static_cast<int>(scaled)];
            }
        int level = 255;
        while (level > 0 && counts[level] < 11)
            --level;
        const Region own{2, top, left, right - left + 1, bottom - top + 1, 0, 0, 0, 0, 0.0};
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << w << " x " << h << ", level "
                                          << level << ", threshold " << a.threshold);
        for (int limit : {level, level + 1}) {
            a.colorThreshold = (limit + 0.5) / 255.0;
            int16_t verdict = untouched, fromPass = untouched, alone = untouched;
            ASSERT_EQ(a.correlateChannels(2, &verdict, &fromPass), Status::Ok);
            ASSERT_EQ(a.testColor(own, &alone, 1), Status::Ok);
            EXPECT_EQ(fromPass, level >= limit ? 1 : 0);
            EXPECT_EQ(alone, fromPass);
            colourAnswers += fromPass;
        }
    }
    EXPECT_GT(colourAnswers, 60);
}

TEST(ChannelCorrelation, IdenticalHistogramsAreNeverPhotoLike) {
    // Some of these come out a rounding error above 1 and some below; all
    // are 1 in single precision.
    const std::vector<std::vector<int>> histograms = {{1, 3}, {1, 2}, {2, 7}, {4, 9, 1}, {5, 0}};
    for (const auto& h : histograms) {
        HistogramScene scene(static_cast<int16_t>(h.size() - 1), h, h, h, h);
        for (double threshold : {-1.0, 0.0, 0.5, 0.9999, 1.0}) {
            SCOPED_TRACE(::testing::Message()
                         << h.size() << " bins from " << h[0] << ", threshold " << threshold);
            EXPECT_EQ(scene.verdict(threshold), notPhotoLike);
        }
    }
}

TEST(ChannelCorrelation, TwoChannelsStrictlyAboveTheThreshold) {
    // Gray (1, 3) against a channel (3, 1) gives exactly 0.5 with the mean
    // counts in the statistic (the textbook coefficient would be -1), and
    // against (1, 3) exactly 1. An empty channel histogram is undefined.
    const std::vector<int> up{1, 3}, down{3, 1}, none{};
    struct Case {
        const char* what;
        std::vector<int> red, green, blue;
        double threshold;
        int16_t verdict;
    } cases[] = {
        {"two at 0.5, just above", down, down, none, 0.49, photoLike},
        {"two equal to it", down, down, none, 0.5, notPhotoLike},
        {"one at 1 above, one equal", down, up, none, 0.5, notPhotoLike},
        {"one at 1, one at 0.5, both above", none, up, down, 0.49, photoLike},
        {"blue and red", down, none, down, 0.49, photoLike},
        {"only one defined", down, none, none, -1.0, notPhotoLike},
        {"all three above, not all 1", down, up, down, 0.3, photoLike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistogramScene scene(1, up, c.red, c.green, c.blue);
        EXPECT_EQ(scene.verdict(c.threshold), c.verdict);
    }
}

TEST(ChannelCorrelation, UndefinedCorrelationsNeverCount) {
    struct Case {
        const char* what;
        int16_t threshold;
        std::vector<int> gray, red, green, blue;
    } cases[] = {
        {"threshold 0: one bin", 0, {4}, {2}, {3}, {1}},
        {"threshold 0, identical", 0, {4}, {4}, {4}, {4}},
        {"no gray value in the dark range", 1, {}, {1, 3}, {3, 1}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistogramScene scene(c.threshold, c.gray, c.red, c.green, c.blue);
        EXPECT_EQ(scene.verdict(-1.0), notPhotoLike);
        EXPECT_EQ(scene.verdict(-std::numeric_limits<double>::infinity()), notPhotoLike);
    }
}

TEST(ChannelCorrelation, SquaredCountsDoNotWrapAround) {
    // 150,000 pixels in one bin: their square leaves 32 bits.
    constexpr int c = 50'000;
    HistogramScene scene(1, {c, 3 * c}, {3 * c, c}, {3 * c, c}, {});
    EXPECT_EQ(scene.verdict(0.49), photoLike);
    EXPECT_EQ(scene.verdict(0.5), notPhotoLike);
}

TEST(ChannelCorrelation, OnlyTheComponentsOwnPixelsCount) {
    // Four pixels with identical histograms and a fifth, with only a blue
    // value in the dark range, that breaks them: once the fifth belongs to
    // another component the histograms are identical again.
    HistogramScene scene(1, {1, 3}, {1, 3}, {1, 3}, {1, 4});
    ASSERT_EQ(scene.verdict(-1.0), photoLike);
    scene.analyzer.labelMap[4] = 3;
    EXPECT_EQ(scene.verdict(-1.0), notPhotoLike);

    // Colour from the component's own pixels: eleven of pure blue are
    // colour, ten are not.
    HistogramScene blue(1, {11}, {11}, {11}, {});
    EXPECT_EQ(blue.isColor(), 1);
    blue.analyzer.labelMap[5] = 3;
    EXPECT_EQ(blue.isColor(), 0);
}

TEST(ChannelCorrelation, NegativeThresholdAllocatesNoHistogramsButAsksColour) {
    HistogramScene scene(1, {11}, {11}, {11}, {});  // eleven pure blue pixels
    scene.analyzer.threshold = -1;
    scene.analyzer.correlationThreshold = -1.0;
    int16_t channelVerdict = untouched, isColor = untouched;
    const int allocations = testsupport::countAllocations(
        [&] { EXPECT_EQ(scene.analyzer.correlateChannels(2, &channelVerdict, &isColor), Status::Ok); });
    EXPECT_EQ(allocations, 1) << "only the colour test's counts";
    EXPECT_EQ(channelVerdict, notPhotoLike);
    EXPECT_EQ(isColor, 1);
}

TEST(ChannelCorrelation, NoMemory) {
    HistogramScene scene(1, {11}, {11}, {11}, {});
    scene.analyzer.correlationThreshold = -1.0;
    int16_t channelVerdict = untouched, isColor = untouched;
    const int total = testsupport::countAllocations(
        [&] { ASSERT_EQ(scene.analyzer.correlateChannels(2, &channelVerdict, &isColor), Status::Ok); });
    ASSERT_EQ(total, 5) << "four histograms and the colour counts";
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(::testing::Message() << "allocation " << k << " fails");
        channelVerdict = untouched, isColor = untouched;
        testsupport::FailAllocation guard(k);
        EXPECT_EQ(scene.analyzer.correlateChannels(2, &channelVerdict, &isColor), Status::NoMemory);
        EXPECT_TRUE(guard.triggered());
        // The verdict is reached before the colour test allocates.
        EXPECT_EQ(channelVerdict, k == total ? photoLike : untouched);
        EXPECT_EQ(isColor, untouched);
    }
}

// ---------------------------------------------------------------------------

TEST(Classification, SparseDensityBoundary) {
    // A 10 x 10 checkerboard of black: density exactly 0.5, never photo-like.
    struct Case {
        double sparseDensity;
        int32_t refining;
        ComponentClass expected;
    } cases[] = {
        {0.5, 0, ComponentClass::Graphic},
        {0.5000001, 0, ComponentClass::Frame},
        {0.5000001, 1, ComponentClass::Graphic},  // refining makes no frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "sparseDensity " << c.sparseDensity << ", refining " << c.refining);
        ClassScene scene(16, 16);
        scene.analyzer.sparseDensity = c.sparseDensity;
        scene.analyzer.refining = c.refining;
        scene.paint(3, 3, blockSide, blockSide, black, 2,
                    [](int32_t r, int32_t col) { return (r + col) % 2 == 0; });
        scene.finish(1);
        ASSERT_EQ(scene.classify(), Status::Ok);
        EXPECT_EQ(scene.classOf(2), c.expected);
        const bool frame = c.expected == ComponentClass::Frame;
        EXPECT_EQ(scene.analyzer.frameCount, frame ? 1 : 0);
        EXPECT_EQ(scene.analyzer.framePixels, frame ? 50 : 0);
        EXPECT_EQ(scene.analyzer.graphicCount, frame ? 0 : 1);
        EXPECT_EQ(scene.analyzer.graphicPixels, frame ? 0 : 50);
        EXPECT_EQ(scene.record(2).width, blockSide);
        EXPECT_EQ(scene.record(2).height, blockSide);
    }
}

TEST(Classification, PhotoCandidatesByColourAndFittedDensity) {
    // Solid blocks are photo-like (correlation threshold -1) and fit their
    // own box, so their density is exactly 1.
    struct Case {
        const char* what;
        Rgb colour;
        double monoPhotoDensity;
        ComponentClass expected;
    } cases[] = {
        {"no colour, density equal", darkGray, 1.0, ComponentClass::Graphic},
        {"no colour, density above", darkGray, 0.999, ComponentClass::Photo},
        {"colour, density not above", brick, 1.0, ComponentClass::Photo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassScene scene(30, 20);
        scene.analyzer.monoPhotoDensity = c.monoPhotoDensity;
        scene.paint(4, 5, 12, 15, c.colour, 2);
        scene.finish(1);
        ASSERT_EQ(scene.classify(), Status::Ok);
        EXPECT_EQ(scene.classOf(2), c.expected);
        const bool photo = c.expected == ComponentClass::Photo;
        EXPECT_EQ(scene.analyzer.photoCount, photo ? 1 : 0);
        EXPECT_EQ(scene.analyzer.photoPixels, photo ? 180 : 0);
        EXPECT_EQ(scene.analyzer.graphicCount, photo ? 0 : 1);
        EXPECT_EQ(scene.analyzer.graphicPixels, photo ? 0 : 180);
        // The region is appended whichever class the candidate ends in.
        expectRegion(scene.analyzer.regions[1], 2, 4, 5, 15, 12);
        EXPECT_EQ(scene.analyzer.regions[1].rotWidth, 15);
        EXPECT_EQ(scene.analyzer.regions[1].rotHeight, 12);
        scene.expectLabels(4, 5, 12, 15, 2);
    }
}

TEST(Classification, RegionsFollowLabelOrderAndMayOutnumberPhotos) {
    ClassScene scene(50, 20);
    scene.analyzer.monoPhotoDensity = 1.0;
    scene.paint(2, 2, 10, 12, brick, 2);      // Photo
    scene.paint(3, 20, 11, 10, black, 3);     // not photo-like: no region
    scene.paint(6, 33, 12, 10, darkGray, 4);  // photo-like, ends Graphic
    scene.finish(3);
    ASSERT_EQ(scene.classify(), Status::Ok);
    EXPECT_EQ(scene.classOf(2), ComponentClass::Photo);
    EXPECT_EQ(scene.classOf(3), ComponentClass::Graphic);
    EXPECT_EQ(scene.classOf(4), ComponentClass::Graphic);
    EXPECT_EQ(scene.analyzer.photoCount, 1);
    EXPECT_EQ(scene.analyzer.graphicCount, 2);
    expectRegion(scene.analyzer.regions[1], 2, 2, 2, 12, 10);
    expectRegion(scene.analyzer.regions[2], 4, 6, 33, 10, 12);
}

TEST(Classification, DensityOfAFittedRectangle) {
    EXPECT_EQ(detail::density(6, 2, 3), 1.0);
    EXPECT_EQ(detail::density(3, 4, 3), 0.25);
    // A rectangle of no area makes the candidate infinitely dense, so it is
    // a Photo whatever monoPhotoDensity holds.
    EXPECT_EQ(detail::density(40, 0, 7), std::numeric_limits<double>::infinity());
    EXPECT_EQ(detail::density(40, 12, 0), std::numeric_limits<double>::infinity());
}

TEST(Classification, SmallAndElongatedComponentsBySize) {
    struct Case {
        int32_t columns, rows;
        int16_t minBlockWidth, minBlockHeight;
        ComponentClass expected;
    } cases[] = {
        {31, 1, 30, 5, ComponentClass::Rule},      {30, 1, 30, 5, ComponentClass::Text},
        {1, 31, 5, 30, ComponentClass::Rule},      {1, 30, 5, 30, ComponentClass::Text},
        {62, 2, 30, 5, ComponentClass::Rule},      {3, 3, 10, 10, ComponentClass::Discarded},
        {2, 1, 10, 10, ComponentClass::Discarded}, {4, 3, 10, 10, ComponentClass::Text},
        {3, 4, 10, 10, ComponentClass::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows << " with block limits "
                                          << c.minBlockWidth << " x " << c.minBlockHeight);
        ClassScene scene(70, 40);
        scene.analyzer.minBlockWidth = c.minBlockWidth;
        scene.analyzer.minBlockHeight = c.minBlockHeight;
        scene.paint(4, 3, c.rows, c.columns, black, 2);
        scene.finish(1);
        ASSERT_EQ(scene.classify(), Status::Ok);
        EXPECT_EQ(scene.classOf(2), c.expected);
        const int32_t pixels = c.columns * c.rows;
        if (c.expected == ComponentClass::Text) {
            EXPECT_EQ(scene.analyzer.textCount, 1);
            EXPECT_EQ(scene.analyzer.textPixels, pixels);
            scene.expectLabels(4, 3, c.rows, c.columns, 1);
            EXPECT_EQ(scene.record(2).pixelCount, pixels) << "text keeps its record";
            EXPECT_EQ(scene.record(2).right, 3 + c.columns - 1);
        } else {
            EXPECT_EQ(scene.analyzer.textCount, 0);
            EXPECT_EQ(scene.analyzer.textPixels, 0);
            scene.expectLabels(4, 3, c.rows, c.columns, 0);
            scene.expectEmptied(2);
        }
        EXPECT_EQ(scene.analyzer.graphicCount + scene.analyzer.photoCount + scene.analyzer.frameCount, 0);
        // The sides stay stored even where the record was emptied.
        EXPECT_EQ(scene.record(2).width, c.columns);
        EXPECT_EQ(scene.record(2).height, c.rows);
    }
}

TEST(Classification, AbsorbedComponentsStayDiscardedAndCountInTheAbsorber) {
    // A 14 x 14 black outline (52 pixels, density 0.265) around a 3 x 3
    // square that would be noise and a 2 x 6 bar that would be text. As a
    // frame or as a graphic (judged on its density before absorption) the
    // outline takes both, and its sum holds their pixels.
    struct Case {
        double sparseDensity;
        ComponentClass expected;
    } cases[] = {{0.5, ComponentClass::Frame}, {0.2, ComponentClass::Graphic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sparseDensity " << c.sparseDensity);
        ClassScene scene(24, 24);
        scene.analyzer.sparseDensity = c.sparseDensity;
        scene.paintRing(4, 4, 14, 1, black, 2);
        scene.paint(7, 7, 3, 3, black, 3);
        scene.paint(12, 8, 2, 6, black, 4);
        scene.finish(3);
        ASSERT_EQ(scene.classify(), Status::Ok);
        EXPECT_EQ(scene.classOf(2), c.expected);
        for (int32_t label : {3, 4}) {
            SCOPED_TRACE(label);
            EXPECT_EQ(scene.classOf(label), ComponentClass::Discarded);
            scene.expectEmptied(label);
        }
        scene.expectLabels(7, 7, 3, 3, 2);
        scene.expectLabels(12, 8, 2, 6, 2);
        const int32_t sum = 52 + 9 + 12;
        EXPECT_EQ(scene.record(2).pixelCount, sum);
        EXPECT_EQ(
            c.expected == ComponentClass::Frame ? scene.analyzer.framePixels : scene.analyzer.graphicPixels,
            sum);
        EXPECT_EQ(scene.analyzer.textCount, 0);
    }
}

TEST(Classification, RefinementAbsorbsNothingPhotoLikeAndFitsNoRegion) {
    // A thick dark-gray outline is photo-like; in the refinement pass it
    // neither absorbs the bar inside it nor gets a region, and is judged on
    // its box density (108 / 144 > 0.5). A black outline, not photo-like,
    // still absorbs.
    struct Case {
        Rgb outline;
        ComponentClass outlineClass, barClass;
    } cases[] = {{darkGray, ComponentClass::Photo, ComponentClass::Text},
                 {black, ComponentClass::Graphic, ComponentClass::Discarded}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outline == black ? "black outline" : "dark-gray outline");
        ClassScene scene(20, 20);
        scene.analyzer.refining = 1;
        scene.paintRing(3, 3, 12, 3, c.outline, 2);
        scene.paint(8, 7, 2, 4, black, 3);
        scene.finish(2);
        // Region list, class array, four histograms and the colour counts;
        // growing the region list would be one more.
        int allocations = testsupport::countAllocations([&] { ASSERT_EQ(scene.classify(), Status::Ok); });
        EXPECT_EQ(allocations, 7);
        EXPECT_EQ(scene.classOf(2), c.outlineClass);
        EXPECT_EQ(scene.classOf(3), c.barClass);
        EXPECT_EQ(scene.analyzer.frameCount, 0);
        EXPECT_EQ(scene.analyzer.textCount, c.barClass == ComponentClass::Text ? 1 : 0);
        scene.expectLabels(8, 7, 2, 4, c.barClass == ComponentClass::Text ? 1 : 2);
    }
}

TEST(Classification, NoComponentsAndEmptyRecords) {
    ClassScene none(8, 8);
    none.finish(0);
    ASSERT_EQ(none.classify(), Status::Ok);
    EXPECT_NE(none.analyzer.componentClass, nullptr);
    EXPECT_NE(none.analyzer.regions, nullptr);

    // A record without pixels stays Discarded and touches nothing.
    ClassScene empty(8, 8);
    empty.paint(1, 1, 2, 5, black, 3);
    empty.finish(2);
    ASSERT_EQ(empty.classify(), Status::Ok);
    EXPECT_EQ(empty.classOf(2), ComponentClass::Discarded);
    EXPECT_EQ(empty.classOf(3), ComponentClass::Text);
    empty.expectEmptied(2);
    for (const PageAnalyzer* a : {&none.analyzer, &empty.analyzer}) {
        EXPECT_EQ(a->photoCount + a->graphicCount + a->frameCount, 0);
        EXPECT_EQ(a->photoPixels + a->graphicPixels + a->framePixels, 0);
    }
    EXPECT_EQ(empty.analyzer.textCount, 1);
}

TEST(Classification, NoMemory) {
    // A frame, then a photo candidate: region list (1), class array (2),
    // histograms (3-6), colour counts (7), the grown region list (8).
    auto build = [](ClassScene& scene) {
        scene.paintRing(2, 2, 12, 1, black, 2);
        scene.paint(4, 20, 10, 10, brick, 3);
        scene.finish(2);
    };
    {
        ClassScene scene(34, 18);
        build(scene);
        ASSERT_EQ(testsupport::countAllocations([&] { ASSERT_EQ(scene.classify(), Status::Ok); }), 8);
    }
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(::testing::Message() << "allocation " << k << " fails");
        ClassScene scene(34, 18);
        build(scene);
        testsupport::FailAllocation guard(k);
        EXPECT_EQ(scene.classify(), Status::NoMemory);
        EXPECT_TRUE(guard.triggered());
        if (k == 1 || k == 8) {
            EXPECT_EQ(scene.analyzer.regions, nullptr);
        }
        if (k == 2) {
            EXPECT_EQ(scene.analyzer.componentClass, nullptr);
            EXPECT_NE(scene.analyzer.regions, nullptr);
        }
        if (k >= 3) {
            // What was done for the frame before the failure stays.
            EXPECT_EQ(scene.classOf(2), ComponentClass::Frame);
            EXPECT_EQ(scene.analyzer.frameCount, 1);
            EXPECT_EQ(scene.analyzer.photoCount, 0);
        }
    }
}
