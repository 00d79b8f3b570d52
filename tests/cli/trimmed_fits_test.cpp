// trimmed_fits_test.cpp: a fit that reaches across the gutter into its
// neighbours is taken back to the gutter on every side that does, a pale
// print's fit that runs deep into its neighbour is taken back too, a
// block cut at its gutter leaves the shorter print no bare lid, and a
// block is cut beside a white-bordered print when asked to; a fit
// short of its print (a pale end the mask left out) grows back to the
// print's edge, stopping at the gutter or at another fit.
//
// The page is lid with three textured prints packed 6 px apart: A, B to
// its right and C below it. A's fit is drawn reaching into both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Host.h"
#include "refine.h"

namespace {

using pageanalyzer::Raster;
using pageanalyzer::Region;

constexpr int32_t kWidth = 1500, kHeight = 2100, kLid = 236;
constexpr double kMinSide = 225;  // three quarters of an inch at 300 dpi

struct Box {
    int32_t left, top, right, bottom;
};
constexpr Box kA{100, 100, 700, 1000}, kB{706, 100, 1306, 1000}, kC{100, 1006, 700, 1906};
constexpr Box kLongB{kB.left, kB.top, kB.right, kB.bottom + 150};

struct Page {
    std::vector<uint8_t> pixels;
    Raster raster;
    // With `sparseA`, A is a bright sky (18 levels off the lid) crossed by
    // dark poles, each 20 px wide and 40 px apart, so the mask holds only a
    // third of it; C is left out and B runs on 150 px below A's end.
    // With `borderA`, A has a white border that wide round its picture.
    // With `gutterShade`, the gutter between A and C stands that far off
    // the lid, as one blurred by the prints on its two sides does.
    explicit Page(double paleA, bool sparseA = false, int32_t borderA = 0, double gutterShade = 0)
        : pixels(static_cast<size_t>(kWidth) * kHeight * 3) {
        std::mt19937 random(11);
        std::normal_distribution<double> grain(0.0, 2.0);
        auto put = [&](int32_t x, int32_t y, double r, double g, double b) {
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * kWidth + x) * 3;
            p[0] = static_cast<uint8_t>(std::clamp(r + grain(random), 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(g + grain(random), 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(b + grain(random), 0.0, 255.0));
        };
        auto inside = [](const Box& b, int32_t x, int32_t y) {
            return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        };
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Picture texture: soft waves and a pattern of patches.
                const double wave =
                    40 * std::sin(x / 23.0) * std::cos(y / 31.0) + 25 * std::sin((x + y) / 9.0);
                const Box picture{kA.left + borderA, kA.top + borderA, kA.right - borderA,
                                  kA.bottom - borderA};
                if (inside(kA, x, y) && !inside(picture, x, y)) {
                    put(x, y, kLid, kLid, kLid - 2);
                } else if (inside(kA, x, y) && sparseA) {
                    const double level = (x / 20) % 3 == 0 ? 100 + 0.3 * wave : kLid - 18;
                    put(x, y, level, level, level + 4);
                } else if (inside(kA, x, y)) {
                    // A pale print stands some 15 to 25 levels off the lid.
                    const double level = paleA > 0 ? kLid - paleA + 0.15 * wave : 120 + wave;
                    put(x, y, level, level - 6, level - 12);
                } else if (inside(kB, x, y) || (sparseA && inside(kLongB, x, y))) {
                    put(x, y, 90 + wave, 110 + wave, 60 + wave);
                } else if (inside(kC, x, y) && !sparseA) {
                    put(x, y, 150 + wave, 80 + wave, 70 + wave);
                } else if (inside(Box{kA.left, kA.bottom, kA.right, kC.top}, x, y)) {
                    put(x, y, kLid - gutterShade, kLid - gutterShade, kLid - 2 - gutterShade);
                } else {
                    put(x, y, kLid, kLid, kLid - 2);
                }
            }
        raster = Raster{pixels.data(), kWidth, kHeight, static_cast<uint32_t>(kWidth * 3)};
        // A page drawn where the last one lay is another page.
        pageanalyzer::releaseRefineScratch();
    }
};

Region upright(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t w = right - left, h = bottom - top;
    return Region{id, top, left, w, h, w, h, 0, 0, 0.0};
}

// A's fit, reaching to `right` and `bottom`, trimmed beside B's and C's
// exact fits.
std::vector<Region> trimmedBesideBAndC(const Page& page, int32_t right, int32_t bottom) {
    const std::vector<Region> fits = {upright(1, kA.left, kA.top, right, bottom),
                                      upright(2, kB.left, kB.top, kB.right, kB.bottom),
                                      upright(3, kC.left, kC.top, kC.right, kC.bottom)};
    return pageanalyzer::trimmedAtGutters(page.raster, fits, kMinSide);
}

}  // namespace

TEST(TrimmedFits, EverySideThatReachesIntoANeighbourIsTakenBack) {
    const Page page(0);
    const std::vector<Region> trimmed = trimmedBesideBAndC(page, kA.right + 40, kA.bottom + 45);
    ASSERT_EQ(trimmed.size(), 3u);
    const Region& a = trimmed[0];
    EXPECT_NEAR(a.left + a.originX + a.rotWidth, kA.right, 4);
    EXPECT_NEAR(a.top + a.originY + a.rotHeight, kA.bottom, 4);
    EXPECT_NEAR(a.left + a.originX, kA.left, 4);
    EXPECT_NEAR(a.top + a.originY, kA.top, 4);
}

TEST(TrimmedFits, APaleFitRunningDeepIntoItsNeighbourIsTakenBack) {
    const Page page(20);
    // A third of the least print side is 75 px; the fit runs 130 px on.
    const std::vector<Region> trimmed = trimmedBesideBAndC(page, kA.right + 130, kA.bottom);
    ASSERT_EQ(trimmed.size(), 3u);
    const Region& a = trimmed[0];
    EXPECT_NEAR(a.left + a.originX + a.rotWidth, kA.right, 4);
    // The neighbour is left as it was.
    EXPECT_EQ(trimmed[1].rotWidth, kB.right - kB.left);
}

TEST(TrimmedFits, ABlockCutAtItsGutterLeavesTheShorterPrintNoBareLid) {
    const Page page(0, true);
    const Region block = upright(1, kA.left, kA.top, kLongB.right, kLongB.bottom);
    const std::vector<Region> parts = pageanalyzer::partedAtGutters(page.raster, block, kMinSide);
    ASSERT_EQ(parts.size(), 2u);
    for (const Region& part : parts) {
        const double left = part.left + part.originX;
        if (std::abs(left - kA.left) > 4) continue;
        EXPECT_NEAR(left + part.rotWidth, kA.right, 4);
        EXPECT_NEAR(part.top + part.originY, kA.top, 4);
        EXPECT_NEAR(part.top + part.originY + part.rotHeight, kA.bottom, 4);
    }
}

TEST(TrimmedFits, ABlockIsCutBesideABorderedPrintWhenAskedTo) {
    // A's border is as white as the lid: its edge does not show.
    const Page page(0, false, 60);
    const Region block = upright(1, kA.left, kA.top, kB.right, kB.bottom);
    EXPECT_EQ(pageanalyzer::partedAtGutters(page.raster, block, kMinSide).size(), 1u);
    const std::vector<Region> parts = pageanalyzer::partedAtGutters(page.raster, block, kMinSide, true);
    ASSERT_EQ(parts.size(), 2u);
    // A is its picture; B holds no more of A than its lid-white border.
    const Region& a = parts[0].left < parts[1].left ? parts[0] : parts[1];
    const Region& b = &a == &parts[0] ? parts[1] : parts[0];
    EXPECT_NEAR(a.left + a.originX + a.rotWidth, kA.right - 60, 4);
    EXPECT_NEAR(b.left + b.originX + b.rotWidth, kB.right, 4);
    EXPECT_GE(b.left + b.originX, kA.right - 60 - 4);
    EXPECT_LE(b.left + b.originX, kB.left + 4);
}

double rightOf(const Region& r) { return r.left + r.originX + r.rotWidth; }
double bottomOf(const Region& r) { return r.top + r.originY + r.rotHeight; }

TEST(GrownFits, AFitShortOfAPaleEndGrowsToThePrintsEdgeAndNoFurther) {
    // A stands 18 levels off the lid, below the field's step: its fit is
    // drawn 150 px short of its end and 120 px short of its right side,
    // where 6 px of lid part it from C and B.
    for (const double pale : {18.0, 0.0}) {
        SCOPED_TRACE(pale);
        const Page page(pale);
        const std::vector<Region> fits = {upright(1, kA.left, kA.top, kA.right - 120, kA.bottom - 150),
                                          upright(2, kB.left, kB.top, kB.right, kB.bottom),
                                          upright(3, kC.left, kC.top, kC.right, kC.bottom)};
        const std::vector<Region> grown = pageanalyzer::grownOverPaleEnds(page.raster, fits, kMinSide);
        ASSERT_EQ(grown.size(), 3u);
        EXPECT_NEAR(rightOf(grown[0]), kA.right, 4);
        EXPECT_NEAR(bottomOf(grown[0]), kA.bottom, 4);
        EXPECT_NEAR(grown[0].left + grown[0].originX, kA.left, 4);
        EXPECT_NEAR(grown[0].top + grown[0].originY, kA.top, 4);
        // Fits that end on their prints' edges keep them: the blur past an
        // edge is no pale end.
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(grown[i].rotWidth, fits[i].rotWidth);
            EXPECT_EQ(grown[i].rotHeight, fits[i].rotHeight);
        }
    }
}

TEST(GrownFits, AFitStopsAtAnotherFitThatReachesOverTheGutter) {
    // B's fit is drawn 40 px into A; A's short fit grows up to it, not over
    // it, and neither is grown across bare lid.
    const Page page(0);
    const std::vector<Region> fits = {upright(1, kA.left, kA.top, kA.right - 120, kA.bottom),
                                      upright(2, kA.right - 40, kB.top, kB.right, kB.bottom)};
    const std::vector<Region> grown = pageanalyzer::grownOverPaleEnds(page.raster, fits, kMinSide);
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_NEAR(rightOf(grown[0]), kA.right - 40, 2);
    EXPECT_EQ(grown[1].rotWidth, fits[1].rotWidth);
    EXPECT_NEAR(bottomOf(grown[0]), kA.bottom, 1);
}

TEST(GrownFits, AFitStopsAtABlurredGutterThatStandsOffTheLid) {
    // The gutter below A stands 25 levels off the lid, as far as a pale
    // end does, but far below the prints on its two sides; C has no fit.
    const Page page(0, false, 0, 25);
    const std::vector<Region> fits = {upright(1, kA.left, kA.top, kA.right, kA.bottom - 150),
                                      upright(2, kB.left, kB.top, kB.right, kB.bottom)};
    const std::vector<Region> grown = pageanalyzer::grownOverPaleEnds(page.raster, fits, kMinSide);
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_NEAR(bottomOf(grown[0]), kA.bottom, 4);
}
