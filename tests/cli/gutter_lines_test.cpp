// gutter_lines_test.cpp: the straight strip of lid between packed prints,
// found on grids drawn as two pictures beside one another, and the search
// on the grid's stretch sums, however they were summed, against the search
// as first written on the whole grid.
//
// Each grid is `length` samples along and `breadth` across, how far each
// sample stands off the lid; a case draws the left and right pictures'
// levels, the strip between them (its width, level and turn), and what
// the line search must say.
#include <gtest/gtest.h>

#include <algorithm>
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
using pageanalyzer::GutterProfiles;
using pageanalyzer::GutterReads;
using pageanalyzer::gutterReads;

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

// The search as first written: each stretch's profile from the whole
// grid, every line's stretches sorted.
std::optional<GutterLine> plainGutterAcross(const float* off, int32_t length, int32_t breadth, int32_t reach,
                                            int32_t from, int32_t to) {
    constexpr int32_t kStretches = 16, kSlopes = 5, kMissedStretches = 2, kWellCrossed = 12;
    constexpr double kSlopeStep = 0.0025, kLidLevel = 12.0, kPaleSide = 24.0, kMinRise = 10.0;
    constexpr double kMaxLevel = 120.0, kMaxSparseLevel = 60.0;
    from = std::max(from, reach), to = std::min(to, length - reach);
    if (from >= to || breadth < kStretches || reach < 3) return std::nullopt;
    const int32_t edge = std::max<int32_t>(2, breadth / 50);
    const int32_t span = breadth - 2 * edge;
    std::vector<double> profiles(static_cast<size_t>(kStretches) * length, 0.0);
    double middles[kStretches];
    for (int32_t s = 0; s < kStretches; ++s) {
        const int32_t first = edge + span * s / kStretches, end = edge + span * (s + 1) / kStretches;
        middles[s] = 0.5 * (first + end - 1) - 0.5 * breadth;
        double* profile = profiles.data() + static_cast<size_t>(s) * length;
        for (int32_t u = first; u < end; ++u)
            for (int32_t t = 0; t < length; ++t)
                profile[t] += off[static_cast<size_t>(u) * length + t];
        for (int32_t t = 0; t < length; ++t)
            profile[t] *= 1.0 / std::max(1, end - first);
    }
    std::vector<double> rises(profiles.size()), dips(profiles.size());
    for (int32_t s = 0; s < kStretches; ++s) {
        const double* p = profiles.data() + static_cast<size_t>(s) * length;
        for (int32_t t = 0; t < length; ++t) {
            const size_t at = static_cast<size_t>(s) * length + t;
            if (t < reach || t + reach >= length) {
                rises[at] = -HUGE_VAL;
                continue;
            }
            dips[at] = std::min({p[t - 1], p[t], p[t + 1]});
            const double left = *std::max_element(p + t - reach, p + t - 1);
            const double right = *std::max_element(p + t + 2, p + t + reach + 1);
            const double rise = std::min(left, right) - dips[at];
            const bool lidBeside =
                std::max(left, right) < kLidLevel || (rise < kMinRise && std::min(left, right) < kPaleSide);
            rises[at] = lidBeside ? std::nan("") : rise;
        }
    }
    std::optional<GutterLine> best;
    for (int32_t k = -kSlopes; k <= kSlopes; ++k)
        for (int32_t at = from; at < to; ++at) {
            std::vector<double> lineRises, lineDips;
            bool inside = true;
            for (int32_t s = 0; s < kStretches; ++s) {
                const int64_t t = std::lround(at + k * kSlopeStep * middles[s]);
                if (t < 0 || t >= length) {
                    inside = false;
                    break;
                }
                const size_t cell = static_cast<size_t>(s) * length + static_cast<size_t>(t);
                if (std::isnan(rises[cell])) continue;
                lineRises.push_back(rises[cell]);
                lineDips.push_back(dips[cell]);
            }
            const int32_t crossing = static_cast<int32_t>(lineRises.size());
            if (!inside || crossing < kStretches / 2) continue;
            std::sort(lineRises.begin(), lineRises.end());
            std::sort(lineDips.begin(), lineDips.end());
            const double rise = lineRises[kMissedStretches];
            if (rise < kMinRise || (best && rise <= best->rise)) continue;
            const double level = lineDips[crossing - 1 - kMissedStretches];
            if (level <= (crossing >= kWellCrossed ? kMaxLevel : kMaxSparseLevel))
                best = GutterLine{static_cast<double>(at), k * kSlopeStep, rise, level, crossing};
        }
    return best;
}

void expectSameLine(const std::optional<GutterLine>& line, const std::optional<GutterLine>& plain) {
    ASSERT_EQ(line.has_value(), plain.has_value());
    if (!line) return;
    EXPECT_EQ(line->at, plain->at);
    EXPECT_EQ(line->slope, plain->slope);
    EXPECT_EQ(line->rise, plain->rise);
    EXPECT_EQ(line->level, plain->level);
    EXPECT_EQ(line->crossing, plain->crossing);
}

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

// The sums taken by grid rows, and by columns as a pass over the turned
// grid takes them, give the plain search's line to the bit, over the
// whole grid and near one end of it, as the trim at a gutter asks.
TEST_P(GutterLines, SumsGiveThePlainLine) {
    const Case& c = GetParam();
    const std::vector<float> off = drawn(c);
    std::vector<float> turned(off.size());
    for (int32_t u = 0; u < kBreadth; ++u)
        for (int32_t t = 0; t < kLength; ++t)
            turned[static_cast<size_t>(t) * kBreadth + u] = off[static_cast<size_t>(u) * kLength + t];
    GutterProfiles byColumns(kLength, kBreadth), byStrides(kLength, kBreadth);
    for (int32_t t = kLength - 1; t >= 0; --t) {
        byColumns.addColumn(t, turned.data() + static_cast<size_t>(t) * kBreadth);
        byStrides.addColumn(t, off.data() + t, kLength);
    }
    byColumns.finish(), byStrides.finish();
    for (const auto& [from, to] :
         {std::pair{100, 500}, std::pair{0, 200}, std::pair{400, kLength}, std::pair{270, 330}}) {
        SCOPED_TRACE(testing::Message() << from << " .. " << to);
        const std::optional<GutterLine> plain =
            plainGutterAcross(off.data(), kLength, kBreadth, kReach, from, to);
        expectSameLine(gutterAcross(off.data(), kLength, kBreadth, kReach, from, to), plain);
        expectSameLine(gutterAcross(byColumns, kReach, from, to), plain);
        expectSameLine(gutterAcross(byStrides, kReach, from, to), plain);
        // Left out beyond the places the search reads, the grid gives the
        // same line, by rows and by columns.
        const GutterReads reads = gutterReads(kLength, kBreadth, kReach, from, to);
        std::vector<float> band(off.size(), 0.0f);
        GutterProfiles bandColumns(kLength, kBreadth);
        for (int32_t t = reads.first; t < reads.end; ++t) {
            for (int32_t u = 0; u < kBreadth; ++u)
                band[static_cast<size_t>(u) * kLength + t] = off[static_cast<size_t>(u) * kLength + t];
            bandColumns.addColumn(t, off.data() + t, kLength);
        }
        bandColumns.finish();
        expectSameLine(gutterAcross(band.data(), kLength, kBreadth, kReach, from, to), plain);
        expectSameLine(gutterAcross(bandColumns, kReach, from, to), plain);
    }
}

// Grids of many strips of every depth, where lines compete and most fall
// short in a few stretches only: the search that stops reading a line once
// it falls short must pick the plain search's line.
TEST(GutterLinesSums, CompetingStripsGiveThePlainLine) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> level(0.0, 220.0), depth(0.0, 40.0);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const int32_t length = 200 + trial * 7, breadth = 16 + trial * 5;
        std::vector<float> off(static_cast<size_t>(length) * breadth);
        const double base = level(random);
        std::vector<double> dip(static_cast<size_t>(length), 0.0);
        for (int32_t t = 0; t < length; t += 1 + static_cast<int32_t>(random() % 9))
            dip[static_cast<size_t>(t)] = depth(random);
        for (int32_t u = 0; u < breadth; ++u)
            for (int32_t t = 0; t < length; ++t) {
                const double v = base - dip[static_cast<size_t>(t)] * (random() % 5 == 0 ? 0.2 : 1.0) +
                                 static_cast<double>(random() % 13);
                off[static_cast<size_t>(u) * length + t] = static_cast<float>(std::max(0.0, v));
            }
        const int32_t reach = 3 + trial % 9;
        const std::optional<GutterLine> plain =
            plainGutterAcross(off.data(), length, breadth, reach, 0, length);
        expectSameLine(gutterAcross(off.data(), length, breadth, reach, 0, length), plain);
        // A narrow stretch of places, as the trim at one side asks, on the
        // grid left out beyond what the search reads.
        const int32_t from = static_cast<int32_t>(random() % static_cast<uint32_t>(length - 20)),
                      to = from + 20;
        const GutterReads reads = gutterReads(length, breadth, reach, from, to);
        std::vector<float> band(off.size(), 0.0f);
        for (int32_t u = 0; u < breadth; ++u)
            for (int32_t t = reads.first; t < reads.end; ++t)
                band[static_cast<size_t>(u) * length + t] = off[static_cast<size_t>(u) * length + t];
        expectSameLine(gutterAcross(band.data(), length, breadth, reach, from, to),
                       plainGutterAcross(off.data(), length, breadth, reach, from, to));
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
