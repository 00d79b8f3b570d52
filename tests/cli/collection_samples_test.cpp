// collection_samples_test.cpp: what the tool says on the samples laid out
// as real collections are (wallets, faded, album, letter and diagram, drawn
// at 300 dpi by drawn/collection_samples.cpp), against their truth in
// samples/.truth.json.
//
// One row of the table per sample and question: the page kind, and the
// photos (each drawn print found once, its rectangle within a tolerance of
// the drawn one and its colour right; none where none was drawn). A row
// the tool does not answer right yet is marked so and skipped with what is
// still missing; the work that makes it right flips the mark.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path samples = SAMPLES_DIR;

// As the 150 dpi samples' tests allow 4 px for the blurred rim and the
// JPEG ringing: the same share of an inch, 8 px at 300 dpi.
constexpr double cornerToleranceAt150 = 4.0;
constexpr double angleTolerance = 0.3;

enum class Question { PageKind, Photos };

struct Case {
    const char* file;
    Question question;
    // False while the tool gets this row wrong; the test is then skipped.
    bool found;
    // What the row asks, for the skip message.
    const char* what;
};

const Case cases[] = {
    {"wallets.jpg", Question::PageKind, true, "a photo page"},
    {"wallets.jpg", Question::Photos, true, "nine borderless prints 4 px apart, each on its own"},
    {"faded.jpg", Question::PageKind, true, "a photo page"},
    {"faded.jpg", Question::Photos, true, "the faded print alone on the lid"},
    {"album.jpg", Question::PageKind, true, "a photo page"},
    {"album.jpg", Question::Photos, true, "three white-bordered prints on black card, whole"},
    {"letter.jpg", Question::PageKind, true, "a text page, the signature and the blot part of it"},
    {"letter.jpg", Question::Photos, true, "no photo"},
    {"diagram.jpg", Question::PageKind, true, "a mixed page"},
    {"diagram.jpg", Question::Photos, true, "no photo: the diagram is drawn"},
};

const json& truth() {
    static const json t = json::parse(toolrun::readAll(samples / ".truth.json"));
    return t;
}

// The tool's record of `file`, run once per file and process.
const json& reportOf(const std::string& file) {
    static std::map<std::string, json> reports;
    auto found = reports.find(file);
    if (found == reports.end()) {
        const toolrun::ToolRun run = toolrun::tool({"analyze", "--json", (samples / file).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto lines = run.outLines();
        found = reports.emplace(file, lines.size() == 1 ? json::parse(lines[0]) : json()).first;
    }
    return found->second;
}

double distance(const json& a, const json& b) {
    return std::hypot(a.at(0).get<double>() - b.at(0).get<double>(),
                      a.at(1).get<double>() - b.at(1).get<double>());
}

json centreOf(const json& corners) {
    double x = 0, y = 0;
    for (const json& c : corners)
        x += c.at(0).get<double>() / 4, y += c.at(1).get<double>() / 4;
    return {x, y};
}

// What the tool said, in a line, for the failure messages.
std::string summary(const json& report) {
    std::string s =
        report.value("pageType", "?") + " page, " + std::to_string(report.at("photos").size()) + " photos:";
    for (const json& photo : report.at("photos"))
        s += " " + photo.at("corners").dump();
    return s;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.file << (c.question == Question::PageKind ? " page kind" : " photos");
}

class ToolCollectionSamples : public ::testing::TestWithParam<Case> {};

TEST_P(ToolCollectionSamples, AnswerAsDrawn) {
    const Case& c = GetParam();
    if (!c.found) GTEST_SKIP() << "not yet found: " << c.file << ": " << c.what;
    const json& drawn = truth().at(c.file);
    const json& report = reportOf(c.file);
    ASSERT_TRUE(report.is_object());
    ASSERT_FALSE(report.contains("error")) << report.dump();
    ASSERT_EQ(report.at("dpi"), drawn.at("dpi")) << "resolution metadata is read";
    SCOPED_TRACE(summary(report));

    if (c.question == Question::PageKind) {
        EXPECT_EQ(report.at("pageType"), drawn.at("pageType"));
        return;
    }
    const json none = json::array();
    const json& prints = drawn.contains("photos") ? drawn.at("photos") : none;
    ASSERT_EQ(report.at("photos").size(), prints.size());
    const double tolerance = cornerToleranceAt150 * drawn.at("dpi").get<double>() / 150.0;
    std::set<int> matched;
    for (const json& print : prints) {
        // A bordered print is reported whole, border and all.
        const json& corners = print.contains("outerCorners") ? print.at("outerCorners") : print.at("corners");
        SCOPED_TRACE("drawn at " + corners.dump());
        const json* nearest = nullptr;
        for (const json& photo : report.at("photos"))
            if (nearest == nullptr || distance(centreOf(photo.at("corners")), centreOf(corners)) <
                                          distance(centreOf(nearest->at("corners")), centreOf(corners)))
                nearest = &photo;
        ASSERT_NE(nearest, nullptr);
        matched.insert(nearest->at("id").get<int>());
        EXPECT_NEAR(nearest->at("angle").get<double>(), print.at("angle").get<double>(), angleTolerance);
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(distance(nearest->at("corners").at(k), corners.at(k)), tolerance) << "corner " << k;
        EXPECT_EQ(nearest->at("isColor").get<bool>(), print.value("tone", "") != "gray");
    }
    EXPECT_EQ(matched.size(), prints.size()) << "every print has a rectangle of its own";
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = fs::path(info.param.file).stem().string();
    return name + (info.param.question == Question::PageKind ? "_PageKind" : "_Photos");
}

// Every 300 dpi sample in the truth has its two rows, so that a sample
// drawn later is not left out of the table.
TEST(ToolCollectionSampleTable, CoversEverySampleAt300Dpi) {
    std::set<std::string> listed, drawn;
    for (const Case& c : cases)
        listed.insert(std::string(c.file) + (c.question == Question::PageKind ? " kind" : " photos"));
    for (const auto& [file, entry] : truth().items())
        if (entry.at("dpi") == 300) drawn.insert({file + " kind", file + " photos"});
    EXPECT_EQ(listed, drawn);
}

INSTANTIATE_TEST_SUITE_P(Truth, ToolCollectionSamples, ::testing::ValuesIn(cases), caseName);

}  // namespace
