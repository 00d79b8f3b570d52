// gutter_lines_test.cpp: the straight strip of lid between packed prints,
// found on grids drawn as two pictures beside one another.
//
// Each grid is `length` samples along and `breadth` across, how far each
// sample stands off the lid; a case draws the left and right pictures'
// levels, the strip between them (its width, level and turn), and what
// the line search must say.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gutter_lines.h"

namespace {

using pageanalyzer::gutterAcross;
using pageanalyzer::GutterLine;

constexpr int32_t kLength = 600, kBreadth = 450, kReach = 11;

struct Case {
    const char* name;
    double left, right;   // the pictures' levels off the lid
    double strip;         // the strip's level (-1: no strip)
    double width, slope;  // the strip's width and turn
    double at;            // where its middle lies along the grid
    double noise;         // picture texture, as a spread of levels
    double paleFrom;      // across the grid from here on, the right picture is lid-pale (1: nowhere)
    bool found;           // whether a line must be found there
};

std::vector<float> drawn(const Case& c) {
    std::mt19937 random(7);
    std::normal_distribution<double> texture(0.0, c.noise);
    std::vector<float> off(static_cast<size_t>(kLength) * kBreadth);
    for (int32_t u = 0; u < kBreadth; ++u)
        for (int32_t t = 0; t < kLength; ++t) {
            const double middle = c.at + c.slope * (u - 0.5 * kBreadth);
            const double right = u >= c.paleFrom * kBreadth ? 4.0 : c.right;
            double v = t < middle ? c.left : right;
            if (c.strip >= 0 && std::abs(t - middle) <= 0.5 * c.width) v = c.strip;
            if (v > 8) v += texture(random);
            off[static_cast<size_t>(u) * kLength + t] = static_cast<float>(std::max(0.0, v));
        }
    return off;
}

const Case cases[] = {
    // A 4 px strip between two mid-tone prints, and one turned by half a
    // degree between prints of unlike tone.
    {"strip", 90, 110, 20, 4, 0.0, 300, 8, 1, true},
    {"turned strip", 60, 150, 30, 5, 0.008, 280, 8, 1, true},
    // Blur leaves a 3 px strip between dark prints far off the lid, but
    // nearer it than both sides.
    {"dark blurred strip", 200, 190, 100, 3, 0.0, 310, 8, 1, true},
    // Beside a bright print for a third of the way the strip shows no dip;
    // elsewhere it does.
    {"beside a pale print", 90, 120, 25, 4, 0.0, 300, 8, 0.67, true},
    // A horizon: a step, no strip.
    {"step", 60, 160, -1, 0, 0.0, 300, 8, 1, false},
    // A light line across one picture that stands far off the lid.
    {"light line far off the lid", 200, 200, 140, 4, 0.0, 300, 8, 1, false},
    // A strip too faint to tell from the texture.
    {"faint", 60, 60, 55, 4, 0.0, 300, 8, 1, false},
};

class GutterLines : public testing::TestWithParam<Case> {};

TEST_P(GutterLines, FoundWhereDrawn) {
    const Case& c = GetParam();
    const std::vector<float> off = drawn(c);
    const std::optional<GutterLine> line = gutterAcross(off.data(), kLength, kBreadth, kReach, 100, 500);
    ASSERT_EQ(line.has_value(), c.found);
    if (!line) return;
    // The line runs inside the strip from one end of it to the other; the
    // sides are fitted again on the mask after the cut.
    for (const double u : {-0.5 * kBreadth, 0.5 * kBreadth}) {
        SCOPED_TRACE(u);
        EXPECT_NEAR(line->at + line->slope * u, c.at + c.slope * u, 0.5 * c.width + 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawn, GutterLines, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Lines are looked for only where they are asked for, and a grid too small
// for the reach gives none.
TEST(GutterLinesBounds, OnlyWithinTheRangeAsked) {
    const Case strip = cases[0];
    const std::vector<float> off = drawn(strip);
    EXPECT_TRUE(gutterAcross(off.data(), kLength, kBreadth, kReach, 290, 310));
    EXPECT_FALSE(gutterAcross(off.data(), kLength, kBreadth, kReach, 320, 500));
    EXPECT_FALSE(gutterAcross(off.data(), kLength, kBreadth, kReach, 0, kReach));
    EXPECT_FALSE(gutterAcross(off.data(), 2 * kReach, kBreadth, kReach, 0, 2 * kReach));
}

}  // namespace
