// record_test.cpp: the JSON record's rotated rectangles against each other
// and against the crops extract writes, so that a script may take a photo's
// centre, size and angle, or its corners, and mean the same pixels.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using toolrun::scratch;
using toolrun::tool;
using toolrun::ToolRun;

const fs::path samples = SAMPLES_DIR;

// Corners and centres are printed to a hundredth of a pixel, so a length
// between two of them is off by up to about 0.014.
constexpr double printedTolerance = 0.02;
// extract leaves the blurred rim of a photo out, and keeps a tenth of an
// inch of the page around a page's content.
constexpr int photoInset = 2;

struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

double coordinate(const json& point, int axis) { return point.at(axis).get<double>(); }

double distance(const json& a, const json& b) {
    return std::hypot(coordinate(a, 0) - coordinate(b, 0), coordinate(a, 1) - coordinate(b, 1));
}

// The centre is the middle of the corners, the sides between them are the
// size less a pixel (the corners are pixel centres), and the first side
// runs at the angle.
void expectConsistentRectangle(const json& region) {
    SCOPED_TRACE(region.dump());
    const json& corners = region.at("corners");
    const json& center = region.at("center");
    ASSERT_EQ(center.size(), 2u);
    for (int axis = 0; axis < 2; ++axis) {
        double sum = 0;
        for (const json& corner : corners)
            sum += coordinate(corner, axis);
        EXPECT_NEAR(coordinate(center, axis), sum / 4, printedTolerance) << "axis " << axis;
    }
    const int width = region.at("width"), height = region.at("height");
    EXPECT_NEAR(distance(corners[0], corners[1]), width - 1, printedTolerance);
    EXPECT_NEAR(distance(corners[3], corners[2]), width - 1, printedTolerance);
    EXPECT_NEAR(distance(corners[0], corners[3]), height - 1, printedTolerance);
    const double side = std::atan2(coordinate(corners[1], 1) - coordinate(corners[0], 1),
                                   coordinate(corners[1], 0) - coordinate(corners[0], 0));
    EXPECT_NEAR(side * 180 / std::numbers::pi, region.at("angle").get<double>(), 0.01);
}

std::pair<int, int> sizeOf(const fs::path& path) {
    Pix pix(pixRead(path.c_str()));
    if (!pix) return {-1, -1};
    return {pixGetWidth(pix.get()), pixGetHeight(pix.get())};
}

TEST(ToolRecord, RectanglesAgreeWithTheirCornersAndWithTheCropsExtracted) {
    // Tilted and upright photos, a skewed text page and an upright one.
    const std::vector<std::string> names = {"photos.jpg", "flatbed.jpg", "text.tif", "mixed.png"};
    std::vector<std::string> args = {"analyze", "--json"};
    args.insert(args.end(), names.begin(), names.end());
    const ToolRun analysed = tool(args, samples);
    ASSERT_EQ(analysed.status, 0) << analysed.err;
    const fs::path dir = scratch() / "record-crops";
    fs::remove_all(dir);
    args = {"extract", "--pages", "--format", "png", "-o", dir.string()};
    args.insert(args.end(), names.begin(), names.end());
    const ToolRun extracted = tool(args, samples);
    ASSERT_EQ(extracted.status, 0) << extracted.err;

    const std::vector<std::string> lines = analysed.outLines();
    ASSERT_EQ(lines.size(), names.size());
    int photos = 0, regions = 0;
    for (const std::string& line : lines) {
        const json record = json::parse(line);
        SCOPED_TRACE(record.at("file").get<std::string>());
        const std::string stem = fs::path(record.at("file").get<std::string>()).stem().string();
        for (const json& photo : record.at("photos")) {
            expectConsistentRectangle(photo);
            const int id = photo.at("id");
            EXPECT_EQ(sizeOf(dir / (stem + "-photo-" + std::to_string(id) + ".png")),
                      std::pair(photo.at("width").get<int>() - 2 * photoInset,
                                photo.at("height").get<int>() - 2 * photoInset))
                << "photo " << id;
            ++photos;
        }
        const json& region = record.at("pageRegion");
        if (region.is_null()) continue;
        expectConsistentRectangle(region);
        const int outset = record.at("dpi").get<int>() / 10;
        EXPECT_EQ(sizeOf(dir / (stem + "-page-1.png")),
                  std::pair(region.at("width").get<int>() + 2 * outset,
                            region.at("height").get<int>() + 2 * outset));
        ++regions;
    }
    EXPECT_EQ(photos, 8);
    EXPECT_EQ(regions, 2);
}

TEST(ToolRecord, EveryRecordSaysItsVersionErrorsToo) {
    const ToolRun run =
        tool({"analyze", "--json", (samples / "blank.jpg").string(), "/nonexistent/scan.png"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = run.outLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
        EXPECT_EQ(record.begin().key(), "version")
            << "first, so that a reader sees it before the rest: " << line;
        EXPECT_EQ(record.at("version"), 1) << line;
    }
    EXPECT_TRUE(json::parse(lines[1]).contains("error"));
}

}  // namespace
