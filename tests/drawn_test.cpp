// drawn_test.cpp: the drawn pages of drawn/. The files in samples/ and
// their truth are what the drawing code makes today, byte for byte (a
// change to the drawing that is not redrawn with tools/make-samples shows
// here), and the packed wallet prints lie as their truth says: apart, on
// the glass, 4 px from their neighbours at the nearest point.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "drawn/samples.h"

namespace drawn {
// For the test names' listing.
void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.file; }
}  // namespace drawn

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path samplesDir = SAMPLES_DIR;

std::vector<l_uint8> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DrawnSamples : public ::testing::TestWithParam<drawn::Sample> {};

TEST_P(DrawnSamples, AreTheFilesInSamples) {
    const drawn::Sample& sample = GetParam();
    const drawn::DrawnSample page = sample.draw();
    const std::vector<l_uint8> bytes = drawn::encodeSample(sample, page.page.get());
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == fileBytes(samplesDir / sample.file)) << "redraw samples/ with tools/make-samples";
    std::ifstream truth(samplesDir / ".truth.json");
    EXPECT_EQ(json(page.truth), json::parse(truth).at(sample.file));
}

std::string sampleName(const ::testing::TestParamInfo<drawn::Sample>& info) {
    return fs::path(info.param.file).stem().string();
}

INSTANTIATE_TEST_SUITE_P(Files, DrawnSamples,
                         ::testing::ValuesIn(drawn::samples().begin(), drawn::samples().end()), sampleName);

using Point = std::array<double, 2>;

std::vector<Point> cornersOf(const json& photo) {
    std::vector<Point> corners;
    for (const json& c : photo.at("corners"))
        corners.push_back({c.at(0).get<double>(), c.at(1).get<double>()});
    return corners;
}

// Along `axis` (0 across, 1 down): how far the far side of `first` lies
// from the near side of `second`, at the nearest and the farthest point of
// the span both cover. Each side is the corner pair facing the other print;
// sides are straight, so the extremes lie at the span's ends.
std::array<double, 2> gapBetween(const std::vector<Point>& first, const std::vector<Point>& second,
                                 int axis) {
    const int other = 1 - axis;
    // Corners 0..3 go round from the top left: right side 1-2, left side
    // 0-3, bottom side 3-2, top side 0-1.
    const Point a0 = axis == 0 ? first[1] : first[3], a1 = first[2];
    const Point b0 = second[0], b1 = axis == 0 ? second[3] : second[1];
    auto along = [&](Point p, Point q, double at) {
        return p[axis] + (q[axis] - p[axis]) * (at - p[other]) / (q[other] - p[other]);
    };
    const double from = std::max(std::min(a0[other], a1[other]), std::min(b0[other], b1[other]));
    const double to = std::min(std::max(a0[other], a1[other]), std::max(b0[other], b1[other]));
    const double g0 = along(b0, b1, from) - along(a0, a1, from), g1 = along(b0, b1, to) - along(a0, a1, to);
    return {std::min(g0, g1), std::max(g0, g1)};
}

TEST(DrawnWallets, LieApartOnTheGlassFourPixelsFromTheirNeighbours) {
    // The truth as recorded, which the test above holds to the drawing.
    std::ifstream file(samplesDir / ".truth.json");
    const json truth = json::parse(file);
    const json& photos = truth.at("wallets.jpg").at("photos");
    ASSERT_EQ(photos.size(), 9u);
    // A4 at 300 dpi, the whole glass.
    constexpr double width = 2480, height = 3508;
    for (const json& photo : photos)
        for (const Point& c : cornersOf(photo)) {
            EXPECT_GT(c[0], 0.0);
            EXPECT_GT(c[1], 0.0);
            EXPECT_LT(c[0], width - 1);
            EXPECT_LT(c[1], height - 1);
        }
    double nearest = 1e9, farthest = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
            const auto here = cornersOf(photos.at(row * 3 + column));
            std::vector<std::array<double, 2>> gaps;
            if (column < 2) gaps.push_back(gapBetween(here, cornersOf(photos.at(row * 3 + column + 1)), 0));
            if (row < 2) gaps.push_back(gapBetween(here, cornersOf(photos.at(row * 3 + column + 3)), 1));
            for (const auto& [low, high] : gaps) {
                // The corners are pixel centres: the lid between two prints
                // is one pixel less than their centres' distance.
                EXPECT_GE(low - 1, 4.0 - 0.05);
                nearest = std::min(nearest, low - 1), farthest = std::max(farthest, high - 1);
            }
        }
    EXPECT_NEAR(nearest, 4.0, 0.5) << "some neighbours are 4 px apart at their nearest";
    EXPECT_LE(farthest, 11.0) << "and nowhere far apart: the prints are packed";
}

}  // namespace
