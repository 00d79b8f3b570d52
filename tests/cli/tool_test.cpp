// tool_test.cpp: the pageanalyzer program, run as a user runs it.
//
// Each test starts the built tool with its arguments, collects stdout,
// stderr and the exit status, and checks them: the sample scans against the
// truth that make-samples drew (samples/.truth.json), the JSON form, the
// crops, every failure a file can cause, usage errors and the settings.
// Fixtures in other formats are written with Leptonica into a scratch
// folder.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built tool in a process of its own for each check and reads back its stdout, stderr and
// exit status. Expectations come from the drawn truth, from recorded reports, or from images and
// settings files that a test writes into the scratch folder just before the run. Status 0 means
// that all went well, 1 that some input failed while the others went on, and 2 that the command
// line or the settings were wrong. The analyses of the samples are costly, so they are made on
// first use and shared between tests as JSON that nobody changes.
const fs::path samples = SAMPLES_DIR;

// How far a reported corner may lie from the drawn one: the scan's blurred
// rim and the JPEG ringing widen a photo by a pixel or two on each side.
constexpr double cornerTolerance = 4.0;
// In degrees. Over a side of 1000 pixels this much tilt moves the far end by about 5 pixels.
constexpr double angleTolerance = 0.3;
// In pixels, applied to the width and the height of a crop separately.
constexpr int cropTolerance = 4;

using toolrun::quoted;
using toolrun::readAll;
using toolrun::scratch;
using toolrun::tool;
using toolrun::ToolRun;

// One JSON object per stdout line. A line that is not valid JSON throws and so fails the test that
// called.
std::vector<json> jsonLines(const ToolRun& run) {
    std::vector<json> objects;
    for (const std::string& line : run.outLines())
        objects.push_back(json::parse(line));
    return objects;
}

// Parsed on the first call and kept, so references and pointers into it stay valid for the whole
// process. An unreadable file gives an empty text, on which the parser throws.
const json& truth() {
    static const json t = json::parse(readAll(samples / ".truth.json"));
    return t;
}

std::string sample(const char* name) { return (samples / name).string(); }

// The reports on the samples, byte for byte: what scripts that read the
// tool's output were written against. A change that means to alter them
// updates tests/cli/expected/ with the reason.
TEST(ToolReports, OnTheSamplesAreThoseRecorded) {
    const fs::path expected = fs::path(EXPECTED_DIR);
    const std::vector<std::string> files = {"blank.jpg", "mixed.png", "photos.jpg", "text.tif"};
    for (const bool asJson : {false, true}) {
        std::vector<std::string> args = {"analyze"};
        if (asJson) args.push_back("--json");
        args.insert(args.end(), files.begin(), files.end());
        // Run from inside the samples folder with bare file names, so the recorded reports hold no
        // path of the machine they were made on.
        const ToolRun run = tool(args, samples);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, readAll(expected / (asJson ? "samples.jsonl" : "samples.txt")));
    }
}

// One analysis of all samples, shared by the tests that read it.
const std::vector<json>& sampleReports() {
    // The tool runs once, on the first call. If that run fails, the failure is booked on the test
    // that happened to call first, and later tests read whatever was cached.
    static const std::vector<json> reports = [] {
        const ToolRun run = tool({"analyze", "--json", sample("blank.jpg"), sample("mixed.png"),
                                  sample("photos.jpg"), sample("text.tif")});
        EXPECT_EQ(run.status, 0) << run.err;
        return jsonLines(run);
    }();
    return reports;
}

// Matches on the file name alone, since reports carry the path as it was given. With no match it
// records a failure and returns a null value, on which the caller's next at() throws and ends the
// test.
const json& reportOf(const char* name) {
    for (const json& r : sampleReports())
        if (fs::path(r.at("file").get<std::string>()).filename() == name) return r;
    static const json none;
    ADD_FAILURE() << "no report for " << name;
    return none;
}

// Takes two [x, y] arrays and gives the straight-line distance in pixels.
double distance(const json& a, const json& b) {
    return std::hypot(a.at(0).get<double>() - b.at(0).get<double>(),
                      a.at(1).get<double>() - b.at(1).get<double>());
}

void writePix(PIX* pix, const fs::path& path, l_int32 format) {
    // ASSERT leaves only this helper. The calling test carries on after a failed write and then
    // fails on the file it wanted to use.
    ASSERT_EQ(pixWrite(path.c_str(), pix, format), 0) << path;
}

struct PixFree {
    // pixDestroy wants the address of a pointer and sets it to null; here that is the parameter's
    // own copy, so the deleter can be called with the plain pointer.
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

// Holds null when the file cannot be read, so callers test the result before they use it.
Pix readPix(const fs::path& path) { return Pix(pixRead(path.c_str())); }

// --- The samples ----------------------------------------------------------

TEST(ToolSamples, PageTypesMatchWhatWasDrawn) {
    ASSERT_EQ(sampleReports().size(), 4u);
    for (const char* name : {"blank.jpg", "mixed.png", "photos.jpg", "text.tif"}) {
        SCOPED_TRACE(name);
        const json& report = reportOf(name);
        EXPECT_EQ(report.at("pageType"), truth().at(name).at("pageType"));
        EXPECT_EQ(report.at("dpi"), truth().at(name).at("dpi")) << "resolution metadata is read";
        EXPECT_FALSE(report.contains("error"));
    }
    // The key must be there with a null value; at() would throw if it were left out.
    EXPECT_TRUE(reportOf("blank.jpg").at("pageRegion").is_null());
    EXPECT_TRUE(reportOf("blank.jpg").at("photos").empty());
    EXPECT_TRUE(reportOf("mixed.png").at("isColor").get<bool>());
    EXPECT_FALSE(reportOf("text.tif").at("isColor").get<bool>());
}

TEST(ToolSamples, PhotoRectanglesAndAnglesMatchTheDrawnOnes) {
    const json& report = reportOf("photos.jpg");
    const json& drawn = truth().at("photos.jpg").at("photos");
    // Equal counts first: the loop below only looks for a match for each drawn photo and would not
    // notice a surplus one in the report.
    ASSERT_EQ(report.at("photos").size(), drawn.size());
    EXPECT_TRUE(report.at("pageRegion").is_null());
    EXPECT_TRUE(report.at("isColor").get<bool>());
    for (const json& expected : drawn) {
        SCOPED_TRACE(expected.dump());
        // The photo whose first corner lies nearest the drawn one.
        const json* found = nullptr;
        for (const json& photo : report.at("photos"))
            if (found == nullptr || distance(photo.at("corners").at(0), expected.at("corners").at(0)) <
                                        distance(found->at("corners").at(0), expected.at("corners").at(0)))
                found = &photo;
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->at("angle").get<double>(), expected.at("angle").get<double>(), angleTolerance);
        // Corners are compared index by index, so they must also come in the same order as in the
        // truth, not just at the same places.
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(distance(found->at("corners").at(k), expected.at("corners").at(k)), cornerTolerance)
                << "corner " << k << " at " << found->at("corners").at(k).dump();
        EXPECT_TRUE(found->at("isColor").get<bool>());
    }
}

TEST(ToolSamples, TextPageRegionCarriesTheSkew) {
    const json& region = reportOf("text.tif").at("pageRegion");
    // Guards the next line: at() on a null region would throw instead of failing with a readable
    // message.
    ASSERT_TRUE(region.is_object());
    EXPECT_NEAR(region.at("angle").get<double>(), truth().at("text.tif").at("text").at("skew").get<double>(),
                angleTolerance);
}

// --- The hard cases ---------------------------------------------------------

const char* const hardCases[] = {"flatbed.jpg", "linechart.png", "shapes.png", "specks.jpg"};

// One analysis of the hard-case samples, as the tool reports them by
// default or with --raw.
const std::vector<json>& hardReports(bool raw) {
    // The two kinds of run differ only in the --raw option, so both sets of reports come from the
    // same files in the same order.
    static const auto analyse = [](bool asRaw) {
        std::vector<std::string> args{"analyze", "--json"};
        if (asRaw) args.push_back("--raw");
        for (const char* name : hardCases)
            args.push_back(sample(name));
        const ToolRun run = tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return jsonLines(run);
    };
    // Both runs happen on the first call, whichever kind it asks for. Later calls only choose
    // between the two stored results.
    static const std::vector<json> refined = analyse(false), asFound = analyse(true);
    return raw ? asFound : refined;
}

const json& hardReportOf(const char* name, bool raw = false) {
    for (const json& r : hardReports(raw))
        if (fs::path(r.at("file").get<std::string>()).filename() == name) return r;
    static const json none;
    ADD_FAILURE() << "no report for " << name;
    return none;
}

json centreOf(const json& corners) {
    // Divides by 4 as it adds, so it holds for exactly four corners: (0,0), (10,0), (10,4) and
    // (0,4) give (5, 2). The two numbers are returned as a JSON array, the form that distance
    // takes.
    double x = 0, y = 0;
    for (const json& c : corners)
        x += c.at(0).get<double>() / 4, y += c.at(1).get<double>() / 4;
    return {x, y};
}

// The reported photo whose centre lies nearest the centre of `corners`.
const json* nearestPhoto(const json& report, const json& corners) {
    // Stays null when the report has no photos, which callers check. The result points into
    // `report` and is good only as long as that lives. Of two photos equally near, the first is
    // kept.
    const json* found = nullptr;
    const json centre = centreOf(corners);
    for (const json& photo : report.at("photos"))
        if (found == nullptr || distance(centreOf(photo.at("corners")), centre) <
                                    distance(centreOf(found->at("corners")), centre))
            found = &photo;
    return found;
}

double farthestCorner(const json& found, const json& corners) {
    // The largest of the four corner distances, so one bound on it holds for every corner. Corner
    // k is compared with corner k.
    double worst = 0;
    for (int k = 0; k < 4; ++k)
        worst = std::max(worst, distance(found.at("corners").at(k), corners.at(k)));
    return worst;
}

TEST(ToolHardCases, PageTypesMatchWhatWasDrawn) {
    ASSERT_EQ(hardReports(false).size(), std::size(hardCases));
    for (const char* name : hardCases) {
        SCOPED_TRACE(name);
        const json& report = hardReportOf(name);
        EXPECT_EQ(report.at("pageType"), truth().at(name).at("pageType"));
        // Only a photo page may list photos; on the other types the list must be there and empty.
        if (report.at("pageType") != "photo") {
            EXPECT_TRUE(report.at("photos").empty());
        }
    }
    EXPECT_TRUE(hardReportOf("specks.jpg").at("pageRegion").is_null()) << "dust is no content";
}

// An over-exposed print, a white-bordered one, two 8 px apart and one tilted
// by 10 degrees: each found once, whole, with its own rectangle.
TEST(ToolHardCases, EveryPrintIsFoundWholeAndApartFromItsNeighbour) {
    const json& report = hardReportOf("flatbed.jpg");
    const json& drawn = truth().at("flatbed.jpg").at("photos");
    ASSERT_EQ(report.at("photos").size(), drawn.size());
    // Two drawn prints could both be nearest to one reported rectangle, say if neighbours were
    // merged. Their ids would then fall together and the set would come out smaller than the
    // number drawn.
    std::set<int> matched;
    for (const json& expected : drawn) {
        SCOPED_TRACE(expected.dump());
        // The search uses the picture's corners even for the bordered print; only the comparison
        // below uses the outer ones.
        const json* found = nearestPhoto(report, expected.at("corners"));
        ASSERT_NE(found, nullptr);
        matched.insert(found->at("id").get<int>());
        EXPECT_NEAR(found->at("angle").get<double>(), expected.at("angle").get<double>(), angleTolerance);
        // A bordered print is reported whole, border and all.
        const json& corners =
            expected.contains("outerCorners") ? expected.at("outerCorners") : expected.at("corners");
        EXPECT_LE(farthestCorner(*found, corners), cornerTolerance);
        EXPECT_TRUE(found->at("isColor").get<bool>()) << "all were drawn in colour, the bright one too";
    }
    EXPECT_EQ(matched.size(), drawn.size()) << "every print has a rectangle of its own";
}

// --raw gives the analyzer's own rectangles: for the bordered print only
// its picture, which the default pipeline grows to the whole print.
TEST(ToolHardCases, RawReportsTheAnalyzersRectanglesAsFound) {
    const json& raw = hardReportOf("flatbed.jpg", true);
    // Points into the truth, which lives for the whole process, so it stays good after the loop.
    const json* bordered = nullptr;
    for (const json& expected : truth().at("flatbed.jpg").at("photos"))
        if (expected.contains("outerCorners")) bordered = &expected;
    ASSERT_NE(bordered, nullptr);
    const json* found = nearestPhoto(raw, bordered->at("corners"));
    ASSERT_NE(found, nullptr);
    // The two bounds work together: the raw rectangle must fit the picture inside the border
    // within 4 pixels, and at least one of its corners must be more than 20 pixels from the outer
    // edge.
    EXPECT_LE(farthestCorner(*found, bordered->at("corners")), cornerTolerance);
    EXPECT_GT(farthestCorner(*found, bordered->at("outerCorners")), 20.0);
}

// A flat gray box passes the analyzer's photo test; it is no photograph, and
// the page is reported as the graphic page it is, never as a photo page
// without photos.
TEST(ToolHardCases, AFlatFillIsNoPhotoAndNoPhotoPageComesWithoutPhotos) {
    // 1240 x 1754 pixels is an A4 page at 150 dpi, the resolution set below.
    Pix page(pixCreate(1240, 1754, 32));
    ASSERT_TRUE(page);
    // The bytes of a pixel are red, green and blue from the top, with the lowest one unused, so
    // the page is a light gray of 250 and the box a middle gray of 150.
    pixSetAllArbitrary(page.get(), 0xfafafa00);
    BOX* box = boxCreate(200, 400, 800, 400);
    pixSetInRectArbitrary(page.get(), box, 0x96969600);
    boxDestroy(&box);
    // Noise with a spread of 3 levels, so neither the page nor the box is one exact value, as in a
    // scan.
    Pix noisy(pixAddGaussianNoise(page.get(), 3.0f));
    ASSERT_TRUE(noisy);
    // Set on the noisy copy, since that is the image written to the file and the tool reads the
    // resolution from there.
    pixSetResolution(noisy.get(), 150, 150);
    const fs::path path = scratch() / "flatbox.png";
    writePix(noisy.get(), path, IFF_PNG);

    // The raw run comes first to show that the box does pass the analyzer's own test. Without
    // that, the default run below would prove nothing about the step that turns the photo down.
    const ToolRun raw = tool({"analyze", "--json", "--raw", path.string()});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(jsonLines(raw).at(0).at("pageType"), "photo") << "the analyzer's own verdict";
    EXPECT_EQ(jsonLines(raw).at(0).at("photos").size(), 1u);

    const ToolRun run = tool({"analyze", "--json", path.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = jsonLines(run).at(0);
    EXPECT_EQ(report.at("pageType"), "graphic");
    EXPECT_TRUE(report.at("photos").empty());
    ASSERT_TRUE(report.at("pageRegion").is_object());
    // Compared exactly, without a tolerance: the region must be the drawn box to the pixel in
    // spite of the noise.
    EXPECT_EQ(report.at("pageRegion").at("box"),
              json({{"left", 200}, {"top", 400}, {"width", 800}, {"height", 400}}));

    // The same rule over the default reports of all samples: a page called a photo page has at
    // least one photo.
    for (const std::vector<json>* reports : {&sampleReports(), &hardReports(false)})
        for (const json& r : *reports)
            if (r.at("pageType") == "photo") {
                EXPECT_FALSE(r.at("photos").empty()) << r.at("file");
            }
}

// --- The JSON form ----------------------------------------------------------

void expectBox(const json& box) {
    // ASSERT returns from this helper only, so a caller goes on with its remaining checks after a
    // failure here.
    ASSERT_TRUE(box.is_object());
    for (const char* key : {"left", "top", "width", "height"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(box.contains(key));
        EXPECT_TRUE(box.at(key).is_number_integer());
    }
    EXPECT_GT(box.at("width").get<int>(), 0);
    EXPECT_GT(box.at("height").get<int>(), 0);
}

// Four [x, y] pairs inside the box (they are the corner pixels' centres).
void expectCorners(const json& corners, const json& box) {
    ASSERT_TRUE(corners.is_array());
    ASSERT_EQ(corners.size(), 4u);
    const double left = box.at("left"), top = box.at("top");
    // The last pixel's centre lies one less than the width from the first: left 200 and width 800
    // end at 999. The checks allow one pixel more on each side, here 199 to 1000.
    const double right = left + box.at("width").get<double>() - 1,
                 bottom = top + box.at("height").get<double>() - 1;
    for (const json& corner : corners) {
        ASSERT_EQ(corner.size(), 2u);
        EXPECT_GE(corner.at(0).get<double>(), left - 1);
        EXPECT_LE(corner.at(0).get<double>(), right + 1);
        EXPECT_GE(corner.at(1).get<double>(), top - 1);
        EXPECT_LE(corner.at(1).get<double>(), bottom + 1);
    }
}

TEST(ToolJson, EveryPageHasTheDocumentedFields) {
    const std::set<std::string> types{"text", "photo", "graphic", "mixed", "blank"};
    for (const json& report : sampleReports()) {
        SCOPED_TRACE(report.dump());
        EXPECT_TRUE(report.at("file").is_string());
        EXPECT_TRUE(report.at("width").is_number_integer());
        EXPECT_TRUE(report.at("height").is_number_integer());
        EXPECT_TRUE(types.count(report.at("pageType").get<std::string>()));
        EXPECT_TRUE(report.at("isColor").is_boolean());
        ASSERT_TRUE(report.at("photos").is_array());
        const json& region = report.at("pageRegion");
        // Page type and region go together: photo and blank pages have a null region, while the
        // other types have a full one and no photos.
        const bool photoPage = report.at("pageType") == "photo";
        if (photoPage || report.at("pageType") == "blank") {
            EXPECT_TRUE(region.is_null());
        } else {
            EXPECT_TRUE(report.at("photos").empty());
            expectBox(region.at("box"));
            expectCorners(region.at("corners"), region.at("box"));
            EXPECT_TRUE(region.at("angle").is_number());
        }
        // Raised before each comparison, so the ids must run 1, 2, 3 in the order of the list,
        // without gaps.
        int id = 0;
        for (const json& photo : report.at("photos")) {
            EXPECT_EQ(photo.at("id"), ++id) << "photos are numbered from 1";
            expectBox(photo.at("box"));
            expectCorners(photo.at("corners"), photo.at("box"));
            EXPECT_TRUE(photo.at("angle").is_number());
            EXPECT_TRUE(photo.at("isColor").is_boolean());
        }
    }
}

TEST(ToolJson, AFileNameThatIsNotUtf8StillGivesValidJson) {
    // The byte e9 is an accented letter in Latin-1 but no complete character in UTF-8, which JSON
    // text must be.
    const fs::path latin1 = scratch() / "caf\xe9.jpg";
    fs::copy_file(samples / "blank.jpg", latin1, fs::copy_options::overwrite_existing);
    const ToolRun run = tool({"analyze", "--json", latin1.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The parser throws on text that is not UTF-8, so getting past this line shows that the name
    // was made valid on its way out.
    const std::vector<json> reports = jsonLines(run);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].at("pageType"), "blank");
}

TEST(ToolJson, HumanLinesNameEachFileInInputOrderWhateverTheThreads) {
    const std::vector<std::string> files{sample("text.tif"), sample("photos.jpg"), sample("blank.jpg"),
                                         sample("mixed.png")};
    // Four threads for four files, so the pages may finish in any order while the lines must still
    // follow the arguments.
    std::vector<std::string> args{"analyze", "-j", "4"};
    args.insert(args.end(), files.begin(), files.end());
    const ToolRun run = tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = run.outLines();
    ASSERT_EQ(lines.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(lines[i].rfind(files[i] + ": ", 0), 0u) << lines[i];
    // Index 1 is photos.jpg, the second file given.
    EXPECT_NE(lines[1].find("3 photos"), std::string::npos) << lines[1];
    // stderr goes to a file in these runs, so it is no terminal.
    EXPECT_TRUE(run.err.empty()) << "no progress bar when stderr is no terminal: " << run.err;
}

// --- Failures of a file -----------------------------------------------------

struct BadFile {
    const char* name;
    const char* reason;  // words the message must hold
};

// Writes the damaged files of the table below into the scratch folder.
void makeBadFiles() {
    const std::string png = readAll(samples / "mixed.png");
    // A third of the file keeps the signature and the header, so the damage shows only once the
    // pixel data runs out.
    std::ofstream(scratch() / "truncated.png", std::ios::binary) << png.substr(0, png.size() / 3);
    const std::string jpg = readAll(samples / "photos.jpg");
    std::ofstream(scratch() / "truncated.jpg", std::ios::binary) << jpg.substr(0, jpg.size() / 2);
    // Plain text under a picture's name: the message expected for it shows that the content
    // decides the format, not the extension.
    std::ofstream(scratch() / "notes.jpg") << "These are notes, not a picture.\n";
    // Opening and closing the stream at once leaves a file of no bytes.
    std::ofstream(scratch() / "empty.png");
    // A valid PNG header that claims 70000 x 70000 RGB pixels (19 GB once
    // decoded), followed by almost nothing.
    auto crc = [](const std::string& bytes) {
        // The CRC-32 that PNG puts on each chunk: it starts with all bits set and is inverted at
        // the end. The claimed header needs a valid one, so that the size and not a checksum is
        // what the tool refuses.
        uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            // One step per bit. Zero minus the lowest bit is all ones when that bit is set and
            // zero otherwise, so the polynomial is mixed in only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG numbers have their highest byte first: 70000 becomes the bytes 00 01 11 70.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The explicit length 5 keeps the zero bytes, at which a plain C string would end. The string
    // begins with the chunk type because the checksum covers type and data.
    const std::string ihdr = "IHDR" + be32(70000) + be32(70000) + std::string("\x08\x02\x00\x00\x00", 5);
    // The length field says 13, for the data alone: two sizes of 4 bytes and 5 single bytes. The
    // type in front of them is not counted.
    std::ofstream(scratch() / "huge.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << be32(13) << ihdr << be32(crc(ihdr)) << be32(0) << "IEND"
        << be32(crc("IEND"));
}

// The last name is deliberately not written by makeBadFiles, so opening it fails with the system's
// own message.
const BadFile badFiles[] = {
    {"truncated.png", "truncated"}, {"truncated.jpg", "truncated"}, {"notes.jpg", "unsupported image format"},
    {"empty.png", "empty file"},    {"huge.png", "too large"},      {"missing.png", "No such file"},
};

TEST(ToolErrors, EachBadFileGetsOneLineAndTheOthersAreStillAnalysed) {
    makeBadFiles();
    for (const BadFile& bad : badFiles) {
        SCOPED_TRACE(bad.name);
        const std::string path = (scratch() / bad.name).string();
        // The bad file stands before the good one, so the second report exists only if the tool
        // went on after the failure.
        const ToolRun run = tool({"analyze", "--json", path, sample("blank.jpg")});
        EXPECT_EQ(run.status, 1);
        std::vector<std::string> errors = run.errLines();
#if !PAGEANALYZER_QUIET_CODECS
        // Leptonica's stock codec handlers may print a line of their own.
        std::erase_if(errors, [](const std::string& line) { return line.rfind("pageanalyzer: ", 0) != 0; });
#endif
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_EQ(errors[0].rfind("pageanalyzer: " + path + ": ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(bad.reason), std::string::npos) << errors[0];
        const std::vector<json> reports = jsonLines(run);
        // The failed file keeps its place in the output, with an error instead of a page type.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].at("file"), path);
        EXPECT_TRUE(reports[0].at("error").is_string());
        EXPECT_FALSE(reports[0].contains("pageType"));
        EXPECT_EQ(reports[1].at("pageType"), "blank") << "the next file is still analysed";
    }
}

TEST(ToolErrors, TheHugeHeaderIsRefusedBeforeDecoding) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit allows";
#endif
    makeBadFiles();
    // Decoding would need 19 GB; refusing from the header takes no time and
    // no memory, so a tight address-space limit must not matter.
    const std::string command = "ulimit -v 1000000; " + quoted(PAGEANALYZER_TOOL) + " analyze " +
                                quoted((scratch() / "huge.png").string()) + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // Status 1 is the ordinary failure of a file. Running out of memory in a crash would end with
    // another status.
    EXPECT_EQ(WEXITSTATUS(raw), 1);
}

TEST(ToolErrors, ExtractNeverOverwritesUnlessAsked) {
    const fs::path dir = scratch() / "crops-overwrite";
    // Crops left from before would make the first run fail, since it is not allowed to overwrite.
    fs::remove_all(dir);
    ASSERT_EQ(tool({"extract", sample("photos.jpg"), "-o", dir.string()}).status, 0);
    // The time is taken before the second run and compared after it, so a file rewritten with the
    // same content would be noticed too.
    const auto written = fs::last_write_time(dir / "photos-photo-1.png");
    const ToolRun again = tool({"extract", sample("photos.jpg"), "-o", dir.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
    EXPECT_EQ(fs::last_write_time(dir / "photos-photo-1.png"), written);
    EXPECT_EQ(tool({"extract", sample("photos.jpg"), "-o", dir.string(), "--overwrite"}).status, 0);
}

// --- Usage ------------------------------------------------------------------

TEST(ToolUsage, BadOptionsAndSettingsAreUsageErrorsNamingTheCulprit) {
    const fs::path unknown = scratch() / "unknown.json", illTyped = scratch() / "ill-typed.json",
                   fraction = scratch() / "fraction.json", broken = scratch() / "broken.json";
    // The first key is right and the second misspelt: the message must name the wrong one, not
    // refuse the file in general.
    std::ofstream(unknown) << R"({"noiseSize": 3, "noiseSise": 4})";
    std::ofstream(illTyped) << R"({"minBlockWidth": "wide"})";
    // The value is a number within the range but no whole one, so it must be refused rather than
    // rounded.
    std::ofstream(fraction) << R"({"threshold": 150.5})";
    std::ofstream(broken) << R"({"threshold": )";
    // `named` is the word the message must hold to lead the user to the mistake: the option, the
    // key, the file, or the range allowed.
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"analyze", "--bogus", sample("blank.jpg")}, "--bogus"},
        {{"analyze"}, "files"},
        {{"frobnicate"}, "frobnicate"},
        {{"analyze", "-j", "x", sample("blank.jpg")}, "-j"},
        {{"analyze", "--settings", unknown.string(), sample("blank.jpg")}, "noiseSise"},
        {{"analyze", "--settings", illTyped.string(), sample("blank.jpg")}, "minBlockWidth"},
        {{"settings", "--settings", fraction.string()}, "threshold"},
        {{"settings", "--settings", broken.string()}, "JSON"},
        {{"settings", "--settings", (scratch() / "absent.json").string()}, "absent.json"},
        {{"settings", "--noise-size", "70000"}, "--noise-size"},
        {{"settings", "--threshold", "300"}, "from 0 to 255"},
        {{"extract", sample("blank.jpg"), "-o", scratch().string(), "--format", "gif"}, "--format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " ... " + c.named);
        const ToolRun run = tool(c.args);
        EXPECT_EQ(run.status, 2);
        // One line exactly, so the help text must not follow the message.
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("pageanalyzer: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // A usage error is found before any work is done, so nothing is printed on stdout, not
        // even for valid files in the same call.
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(ToolUsage, HelpOnEverySubcommandAndVersion) {
    for (const char* command : {"analyze", "extract", "overlay", "settings", "review"}) {
        SCOPED_TRACE(command);
        const ToolRun run = tool({command, "--help"});
        EXPECT_EQ(run.status, 0);
        // Each subcommand has help of its own, which names the program and the subcommand
        // together.
        EXPECT_NE(run.out.find("pageanalyzer " + std::string(command)), std::string::npos) << run.out;
    }
    const ToolRun version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pageanalyzer ", 0), 0u) << version.out;
}

// --- Settings ---------------------------------------------------------------

json settingsOf(const std::vector<std::string>& args) {
    std::vector<std::string> all{"settings"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = tool(all);
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole of stdout is one JSON object here, unlike the one line per page of `analyze`. If
    // the run failed with no output, the parser throws.
    return json::parse(run.out);
}

TEST(ToolSettings, LengthsScaleWithDpiAndFilesAndOptionsOverride) {
    // Without --dpi the settings are those for 300 dpi, so 600 must double each length exactly.
    const json at300 = settingsOf({});
    const json at600 = settingsOf({"--dpi", "600"});
    EXPECT_EQ(at300.size(), 20u) << "every setting is printed";
    EXPECT_EQ(at600.at("noiseSize"), 2 * at300.at("noiseSize").get<int>());
    EXPECT_EQ(at600.at("minBlockWidth"), 2 * at300.at("minBlockWidth").get<int>());
    EXPECT_EQ(at600.at("threshold"), at300.at("threshold")) << "levels do not scale";

    // What `settings` prints reads back as the same settings.
    const fs::path printed = scratch() / "printed.json";
    std::ofstream(printed) << at600.dump();
    // No --dpi is given on the way back, and still the values for 600 come out: lengths from a
    // file are taken as they stand and not scaled.
    EXPECT_EQ(settingsOf({"--settings", printed.string()}), at600);

    const fs::path partial = scratch() / "partial.json";
    std::ofstream(partial) << R"({"threshold": 140, "noiseSize": 5, "colorThreshold": 1})";
    // The noise size is set three ways: by default, as 5 in the file and as 7 on the command line.
    // The last wins, and keys that the file leaves out keep their defaults.
    const json merged = settingsOf({"--settings", partial.string(), "--noise-size", "7"});
    EXPECT_EQ(merged.at("threshold"), 140);
    EXPECT_EQ(merged.at("noiseSize"), 7) << "an option wins over the file";
    // Written as the whole number 1 in the file: a setting with a fraction accepts an integer as
    // well.
    EXPECT_EQ(merged.at("colorThreshold"), 1.0);
    EXPECT_EQ(merged.at("minBlockWidth"), at300.at("minBlockWidth"));
}

TEST(ToolSettings, ExplicitDpiWinsOverTheFilesMetadata) {
    const ToolRun run = tool({"analyze", "--json", "--dpi", "200", sample("blank.jpg")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(jsonLines(run).at(0).at("dpi"), 200);
}

// --- Formats ----------------------------------------------------------------

TEST(ToolFormats, DepthsAndContainersAllReachTheAnalyzer) {
    // The mixed page at a third of its size keeps these runs fast.
    Pix page = readPix(samples / "mixed.png");
    ASSERT_TRUE(page);
    Pix small(pixScale(page.get(), 0.35f, 0.35f));
    // Leptonica's functions return null when they are given null, so a failure anywhere in this
    // chain travels on and the single check below catches it.
    Pix gray(pixConvertRGBToLuminance(small.get()));
    // Shifts each value up by 8 bits, so gray 200 becomes 51200 and the picture keeps its look in
    // 16 bits.
    Pix gray16(pixConvert8To16(gray.get(), 8));
    Pix palette(pixOctreeColorQuant(small.get(), 128, 0));
    Pix bilevel(pixThresholdToBinary(gray.get(), 128));
    // A copy of its own: the next line changes the number of samples per pixel, which must not
    // touch the image the RGB files are written from.
    Pix alpha(pixCopy(nullptr, small.get()));
    // Four samples per pixel make the PNG writer store the fourth byte as an alpha channel.
    pixSetSpp(alpha.get(), 4);
    ASSERT_TRUE(small && gray && gray16 && palette && bilevel && alpha);
    // The pointers are borrowed from the owners above, which must outlive this table.
    const struct {
        const char* name;
        PIX* pix;
        l_int32 format;
    } files[] = {
        {"rgb.png", small.get(), IFF_PNG},           {"gray16.png", gray16.get(), IFF_PNG},
        {"palette.png", palette.get(), IFF_PNG},     {"alpha.png", alpha.get(), IFF_PNG},
        {"bilevel.tif", bilevel.get(), IFF_TIFF_G4}, {"rgb.bmp", small.get(), IFF_BMP},
        {"gray.pnm", gray.get(), IFF_PNM},           {"rgb.webp", small.get(), IFF_WEBP},
        {"rgb.jpg", small.get(), IFF_JFIF_JPEG},
    };
    std::vector<std::string> args{"analyze", "--json", "-j", "3"};
    for (const auto& f : files) {
        writePix(f.pix, scratch() / f.name, f.format);
        args.push_back((scratch() / f.name).string());
    }
    const ToolRun run = tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<json> reports = jsonLines(run);
    ASSERT_EQ(reports.size(), std::size(files));
    // Reports come in the order of the arguments, so index i names the format that a failure
    // belongs to.
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_FALSE(reports[i].contains("error"));
        // Each file holds the same picture, so one size is right for all of them, whatever the
        // depth or the container.
        EXPECT_EQ(reports[i].at("width"), pixGetWidth(small.get()));
        EXPECT_EQ(reports[i].at("height"), pixGetHeight(small.get()));
    }
}

TEST(ToolFormats, EachPageOfAMultiPageTiffIsReportedWithItsNumber) {
    Pix text = readPix(samples / "text.tif");
    // New images are filled with zeros, and zero is white at one bit per pixel, so this page is
    // blank without any drawing.
    Pix blank(pixCreate(400, 300, 1));
    ASSERT_TRUE(text && blank);
    const fs::path path = scratch() / "pages.tif";
    fs::remove(path);
    // The first call starts the file and the second appends to it, so their order fixes the page
    // numbers.
    ASSERT_EQ(pixWriteTiff(path.c_str(), text.get(), IFF_TIFF_G4, "w"), 0);
    ASSERT_EQ(pixWriteTiff(path.c_str(), blank.get(), IFF_TIFF_G4, "a"), 0);
    const ToolRun run = tool({"analyze", "--json", path.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> reports = jsonLines(run);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].at("page"), 1);
    EXPECT_EQ(reports[0].at("pageType"), "text");
    EXPECT_EQ(reports[1].at("page"), 2);
    EXPECT_EQ(reports[1].at("pageType"), "blank");
    // The width is the second page's own, not carried over from the first.
    EXPECT_EQ(reports[1].at("width"), 400);
}

// --- Extract and overlay ----------------------------------------------------

TEST(ToolExtract, PhotoCropsHaveTheDrawnSizesAndPagesTheirContent) {
    const fs::path dir = scratch() / "crops";
    // The folder must start empty, because its entries are counted at the end.
    fs::remove_all(dir);
    const ToolRun run = tool({"extract", sample("photos.jpg"), sample("text.tif"), sample("blank.jpg"), "-o",
                              dir.string(), "--pages", "--format", "png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json& drawn = truth().at("photos.jpg").at("photos");
    std::vector<std::pair<int, int>> sizes;
    // Crops are numbered from 1 in their file names, like the ids in the JSON report.
    for (size_t n = 1; n <= drawn.size(); ++n) {
        Pix crop = readPix(dir / ("photos-photo-" + std::to_string(n) + ".png"));
        ASSERT_TRUE(crop) << "photo " << n;
        sizes.emplace_back(pixGetWidth(crop.get()), pixGetHeight(crop.get()));
    }
    // Each drawn photo has a crop of its size, in some order.
    for (const json& photo : drawn) {
        const int w = photo.at("width"), h = photo.at("height");
        EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(),
                                [&](auto s) {
                                    // Width and height must both fit in the same crop; a match of
                                    // one side alone does not count.
                                    return std::abs(s.first - w) <= cropTolerance &&
                                           std::abs(s.second - h) <= cropTolerance;
                                }))
            << w << " x " << h;
    }
    Pix textPage = readPix(dir / "text-page-1.png");
    ASSERT_TRUE(textPage);
    EXPECT_EQ(pixGetDepth(textPage.get()), 8) << "a page without colour is saved as gray";
    // Even with --pages a blank page gives no file, since it has no content region to cut out.
    EXPECT_FALSE(fs::exists(dir / "blank-page-1.png"));
    // Three photos and one text page. The iterator also lists names that start with a dot, so a
    // temporary file left behind would be counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST(ToolExtract, StraightenedCropHasNoPageAroundIt) {
    // Every pixel of a crop is photo: none is as light as the scanner lid.
    const fs::path dir = scratch() / "crops-jpg";
    fs::remove_all(dir);
    ASSERT_EQ(tool({"extract", sample("photos.jpg"), "-o", dir.string(), "--format", "jpg"}).status, 0);
    for (int n = 1; n <= 3; ++n) {
        Pix crop = readPix(dir / ("photos-photo-" + std::to_string(n) + ".jpg"));
        ASSERT_TRUE(crop);
        const l_int32 w = pixGetWidth(crop.get()), h = pixGetHeight(crop.get());
        // Only the four corner pixels are looked at: when a tilted photo is cut out, the page
        // around it shows at the corners first.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(crop.get(), x, y, &r, &g, &b);
            // The three channels together must stay below 705, an average of 235 each.
            EXPECT_LT(r + g + b, 3 * 235) << "photo " << n << " corner " << x << "," << y;
        }
    }
}

TEST(ToolOverlay, DrawsOnAPageOfTheSameSize) {
    const fs::path out = scratch() / "overlay.png";
    const ToolRun run = tool({"overlay", sample("photos.jpg"), "-o", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("3 photos"), std::string::npos) << run.out;
    Pix drawn = readPix(out);
    ASSERT_TRUE(drawn);
    // The size of photos.jpg itself: the overlay is drawn over the full page and not scaled.
    EXPECT_EQ(pixGetWidth(drawn.get()), 1200);
    EXPECT_EQ(pixGetHeight(drawn.get()), 1600);
}

// --- Messages of the image libraries ----------------------------------------

// `png` with one more chunk right after its header; `damaged` spoils the
// chunk's checksum.
std::string withChunk(const std::string& png, const std::string& type, const std::string& data,
                      bool damaged = false) {
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // 33 bytes: the signature of 8, then the header chunk with 4 for its length, 4 for its type,
    // 13 of data and 4 of checksum. The new chunk goes in there because the header has to come
    // first.
    const size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    // Flipping the lowest bit of the checksum is enough to make the chunk count as damaged, while
    // its length stays right and the chunks after it can still be found.
    const std::string chunk =
        be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data) ^ (damaged ? 1u : 0u));
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

TEST(ToolMessages, LibraryWarningsBecomeOneLineOfOursOrNothing) {
    const std::string png = readAll(samples / "mixed.png");
    // Each case adds chunks to one good PNG and leaves its pixels alone, so the page can be
    // analysed whatever becomes of the addition. The resolution case carries 3 bytes where that
    // chunk needs 9.
    const struct {
        const char* name;
        std::string bytes;
        const char* told;  // the warning the tool gives, or null for none
    } cases[] = {
        {"profile.png", withChunk(png, "iCCP", std::string("icc\0\0", 5) + "xx"), nullptr},
        {"gamma.png", withChunk(withChunk(png, "gAMA", std::string("\0\x01\x86\xa0", 4)), "sRGB", "\0"),
         nullptr},
        {"comment.png", withChunk(png, "tEXt", std::string("Comment\0scanned", 15), true),
         "warning: ignored a damaged chunk (tEXt: CRC error)"},
        {"resolution.png", withChunk(png, "pHYs", std::string("\0\0\x17", 3)),
         "warning: ignored the resolution (pHYs: invalid)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const ToolRun run = tool({"analyze", "--json", path.string()});
        EXPECT_EQ(run.status, 0) << "a warning does not fail the page: " << run.err;
        ASSERT_EQ(jsonLines(run).size(), 1u);
        EXPECT_TRUE(jsonLines(run)[0].contains("pageType")) << "the page is still analysed";
        const std::vector<std::string> errors = run.errLines();
        // With no text to expect, the tool must stay silent; otherwise the one line must match in
        // full, path included.
        if (c.told == nullptr) {
            EXPECT_TRUE(errors.empty()) << run.err;
        } else {
            ASSERT_EQ(errors.size(), 1u) << run.err;
            EXPECT_EQ(errors[0], "pageanalyzer: " + path.string() + ": " + c.told);
        }
    }
}

TEST(ToolMessages, ADamagedJpegHeaderGetsOnlyTheToolsLine) {
    // Stray bytes before a marker and a table that cannot be: libjpeg's own
    // handlers, which Leptonica's header reader uses, print both.
    const std::string jpg = readAll(samples / "photos.jpg");
    // The marker of the first quantization table. The stray byte is put right in front of it,
    // where the reader expects a marker.
    const size_t tables = jpg.find("\xff\xdb");
    const size_t huffman = jpg.find("\xff\xc4");
    ASSERT_NE(tables, std::string::npos);
    ASSERT_NE(huffman, std::string::npos);
    std::string bogusHuffman = jpg;
    // Two bytes of marker and two of length come before the byte that holds the table's class and
    // id, hence the 4.
    bogusHuffman[huffman + 4] = '\x1f';  // table class 1, id 15
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"stray.jpg", jpg.substr(0, tables) + std::string(1, '\0') + jpg.substr(tables)},
        {"huffman.jpg", bogusHuffman},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const ToolRun run = tool({"analyze", path.string()});
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> errors = run.errLines();
        ASSERT_EQ(errors.size(), 1u) << run.err;
        // Only the start of the line is compared, as the tool's reason may follow it.
        EXPECT_EQ(errors[0].rfind("pageanalyzer: " + path.string() + ": cannot read image", 0), 0u)
            << errors[0];
    }
}

// --- Memory-bounded batches -------------------------------------------------

// A white page of `side` x `side` pixels with a block of text-sized marks,
// written as PNG.
fs::path largePage(const std::string& name, int side) {
    const fs::path path = scratch() / name;
    Pix page(pixCreate(side, side, 8));
    // New 8-bit pixels are zero, which is black; setting all bits makes the page white.
    pixSetAll(page.get());
    // For a side of 1500 the marks fill rows 375 to 750 and columns 375 to 1125: 16 lines of 47
    // marks, each 9 x 12 pixels.
    for (int y = side / 4; y < side / 2; y += 24)
        for (int x = side / 4; x < 3 * side / 4; x += 16) {
            BOX* mark = boxCreate(x, y, 9, 12);
            pixClearInRect(page.get(), mark);
            boxDestroy(&mark);
        }
    pixWrite(path.c_str(), page.get(), IFF_PNG);
    return path;
}

TEST(ToolMemory, LargePagesWaitForEachOtherWithinTheLimit) {
    // Each 1500 x 1500 page needs about 54 MB: under an 80 MB limit no two
    // run at the same time, whatever -j says.
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(largePage("large-" + std::to_string(i) + ".png", 1500).string());
    const std::string tooLarge = largePage("too-large.png", 2000).string();  // about 95 MB
    // Placed second, so pages that fit come both before and after the one that is refused.
    files.insert(files.begin() + 1, tooLarge);

    // One thread and no limit given: this run supplies the records that the bounded one is
    // compared with, and the large page passes in it.
    std::vector<std::string> alone = {"analyze", "--json", "-j", "1"};
    alone.insert(alone.end(), files.begin(), files.end());
    // Four threads would allow all pages at once, so it is the limit alone that holds them back.
    // Two pages of 54 MB make 108, above the 80 allowed, while one fits.
    std::vector<std::string> together = {"analyze",        "--json", "-j",       "4",
                                         "--memory-limit", "80M",    "--timings"};
    together.insert(together.end(), files.begin(), files.end());
    const ToolRun free = tool(alone);
    const ToolRun bounded = tool(together);
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(bounded.status, 1) << "the page above the limit fails";

    // The same records in the same order, but for the page that did not fit.
    const std::vector<std::string> expected = free.outLines(), got = bounded.outLines();
    ASSERT_EQ(got.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        if (files[i] == tooLarge) {
            EXPECT_NE(got[i].find("more than the memory limit of 80 MB"), std::string::npos) << got[i];
        } else {
            // The lines must be equal to the byte, so neither waiting nor --timings may leave a
            // trace on stdout.
            EXPECT_EQ(got[i], expected[i]);
        }
    }
    int waited = 0, refused = 0;
    for (const std::string& line : bounded.errLines()) {
        if (line.find("waited") != std::string::npos) ++waited;
        // The whole line is compared, so the message must give the need, the limit and the option
        // that changes it.
        if (line ==
            "pageanalyzer: " + tooLarge +
                ": needs about 96 MB to analyse, more than the memory limit of 80 MB (--memory-limit)")
            ++refused;
    }
    EXPECT_EQ(refused, 1) << bounded.err;
    // Three pages that fit one at a time: the second and third waited for
    // the one before.
    EXPECT_EQ(waited, 2) << bounded.err;
}

// --- Outputs ----------------------------------------------------------------

// Copies of photos.jpg under the same name in folders a/ and b/.
std::pair<std::string, std::string> twinInputs(const fs::path& dir) {
    // The two files have the same content and the same name, and differ only in their folder, so
    // any difference in the output names must come from the path.
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(samples / "photos.jpg", dir / "a" / "photos.jpg", fs::copy_options::overwrite_existing);
    fs::copy_file(samples / "photos.jpg", dir / "b" / "photos.jpg", fs::copy_options::overwrite_existing);
    return {(dir / "a" / "photos.jpg").string(), (dir / "b" / "photos.jpg").string()};
}

TEST(ToolOutputs, InputsSharingAFileNameGetCropsOfTheirOwn) {
    const fs::path dir = scratch() / "twins", out = dir / "crops";
    fs::remove_all(dir);
    const auto [a, b] = twinInputs(dir);
    const ToolRun run = tool({"extract", "-j", "2", a, b, "-o", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // Where names would clash, the folder's name is put in front, as in a-photos-photo-1.png. With
    // two threads both inputs may be at work at the same time.
    for (const char* folder : {"a", "b"})
        for (int n = 1; n <= 3; ++n)
            EXPECT_TRUE(
                fs::exists(out / (std::string(folder) + "-photos-photo-" + std::to_string(n) + ".png")))
                << folder << " " << n;
    // Three crops for each input and nothing else, so no crop was written a second time under a
    // plain name.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 6);
}

TEST(ToolOutputs, OverwriteReplacesOnlyTheSameInputsEarlierCrops) {
    const fs::path dir = scratch() / "overwrite-own", out = dir / "crops";
    fs::remove_all(dir);
    const auto [a, b] = twinInputs(dir);
    // The input is alone in this run, so its crops get plain names without the folder in front.
    ASSERT_EQ(tool({"extract", a, "-o", out.string()}).status, 0);
    const std::string before = readAll(out / "photos-photo-1.png");
    // b/photos.jpg alone would take the same names: a's crops stay.
    const ToolRun other = tool({"extract", b, "-o", out.string(), "--overwrite"});
    EXPECT_EQ(other.status, 1);
    // One line for each of the three photos: every crop is checked by itself, not the folder as a
    // whole.
    ASSERT_EQ(other.errLines().size(), 3u) << other.err;
    EXPECT_EQ(other.errLines()[0], "pageanalyzer: " + b + ": " + (out / "photos-photo-1.png").string() +
                                       " exists and is no earlier output of this input: kept");
    EXPECT_EQ(readAll(out / "photos-photo-1.png"), before);
    // The same input again, by another path to it, replaces its own.
    const ToolRun same = tool({"extract", "a/../a/photos.jpg", "-o", out.string(), "--overwrite"}, dir);
    EXPECT_EQ(same.status, 0) << same.err;
}

TEST(ToolOutputs, AnInterruptedRunLeavesNoHalfWrittenFileUnderItsName) {
    const fs::path dir = scratch() / "interrupted";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> inputs;
    // Twelve inputs keep the run busy long enough for the later kills to find it still writing.
    for (int i = 0; i < 12; ++i) {
        const fs::path copy = dir / ("scan" + std::to_string(i) + ".jpg");
        fs::copy_file(samples / "photos.jpg", copy);
        // Quoted here because the command below is put together by hand and not by tool().
        inputs.push_back(quoted(copy.string()));
    }
    // Killed at several moments; each crop takes a few milliseconds to
    // write, so some of the kills land in the middle of one.
    for (const int ms : {120, 200, 280, 360, 440, 520, 600}) {
        SCOPED_TRACE(ms);
        // A folder for each delay, so what one killed run left behind cannot affect the next.
        const fs::path out = dir / ("crops-" + std::to_string(ms));
        // The tool runs in the background so that the shell can kill it after the delay with a
        // signal that it cannot catch. The wait afterwards makes sure that the process is gone
        // before the folder is read.
        std::string command =
            quoted(PAGEANALYZER_TOOL) + " extract -j 4 --format tif -o " + quoted(out.string());
        for (const std::string& input : inputs)
            command += " " + input;
        // The shell's own word on the kill goes nowhere either.
        command = "exec 2>/dev/null; " + command + " >/dev/null & pid=$!; sleep " +
                  std::to_string(ms / 1000.0) + "; kill -9 $pid; wait $pid";
        std::system(command.c_str());
        // An early kill may come before the output folder is made; then there is nothing to check.
        if (!fs::exists(out)) continue;
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            // A dot in front marks a file still being written. Such leftovers are allowed, but
            // they must end in the five characters of .part, so they are not taken for crops.
            if (name.front() == '.') {
                EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
                continue;
            }
            // Every file under its final name is whole.
            Pix crop = readPix(entry.path());
            EXPECT_TRUE(crop) << name;
        }
    }
}

// --- What the fuzzers found -------------------------------------------------

// Each file in tests/cli/fuzz-findings is an input that a fuzz target once
// failed on, kept under a name that says what it holds. The tool gives each
// its answer or its one error line, and nothing else reaches stderr.
TEST(ToolFuzzFindings, EachGetsAnAnswerOrTheToolsOwnLine) {
    for (const auto& entry : fs::directory_iterator(FUZZ_FINDINGS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        // Each file has a run of its own, so a crash on one is pinned to its name and does not
        // keep the others from being tried.
        const ToolRun run = tool({"analyze", "--json", entry.path().string()});
        // A death by signal gives a status above 128, so it fails here.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
        // Whether the answer is a report or an error, it must be exactly one record.
        EXPECT_EQ(jsonLines(run).size(), 1u);
        for (const std::string& line : run.errLines())
            EXPECT_EQ(line.rfind("pageanalyzer: " + entry.path().string() + ": ", 0), 0u) << line;
    }
}

}  // namespace
