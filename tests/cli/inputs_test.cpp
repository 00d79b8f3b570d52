// inputs_test.cpp: the inputs as users have them, through the built tool:
// phone photos stored on their side, an image piped into the standard
// input, lists of files (as find -print0 writes them), folders, pages a
// pixel wide, and the pages of long files spread over the workers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using toolrun::quoted;
using toolrun::readAll;
using toolrun::scratch;
using toolrun::tool;
using toolrun::ToolRun;
using toolrun::writeAll;

const fs::path samples = SAMPLES_DIR;

struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

std::vector<json> records(const ToolRun& run) {
    std::vector<json> out;
    for (const std::string& line : run.outLines())
        out.push_back(json::parse(line));
    return out;
}

// The tool with `input` as its standard input.
ToolRun toolReading(const std::vector<std::string>& args, const fs::path& input) {
    return tool(args, {}, input);
}

// A JPEG's bytes with an EXIF APP1 segment saying `orientation` put right
// after its start marker, as a phone writes it (big-endian TIFF header, one
// entry in the first directory).
std::string withExifOrientation(const std::string& jpeg, uint16_t orientation) {
    const std::string exif = std::string("Exif\0\0", 6) + std::string("MM\0\x2a\0\0\0\x08", 8) +
                             std::string("\0\x01", 2) +                    // one entry
                             std::string("\x01\x12\0\x03\0\0\0\x01", 8) +  // Orientation, SHORT, 1
                             std::string(1, '\0') + std::string(1, static_cast<char>(orientation)) +
                             std::string("\0\0", 2) + std::string("\0\0\0\0", 4);  // no next directory
    const size_t length = exif.size() + 2;
    const std::string segment =
        std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + exif;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// --- Orientation -------------------------------------------------------------

TEST(ToolOrientation, APhonePhotoOnItsSideIsAnalysedUpright) {
    const std::string stored = readAll(samples / "photos.jpg");
    const fs::path sideways = scratch() / "sideways.jpg";
    writeAll(sideways, withExifOrientation(stored, 6));
    const ToolRun plain = tool({"analyze", "--json", (samples / "photos.jpg").string()});
    const ToolRun turned = tool({"analyze", "--json", sideways.string()});
    const ToolRun kept = tool({"analyze", "--json", "--no-auto-orient", sideways.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(turned.status, 0) << turned.err;
    ASSERT_EQ(kept.status, 0) << kept.err;
    const json a = records(plain).at(0), b = records(turned).at(0), c = records(kept).at(0);
    EXPECT_EQ(b.at("width"), a.at("height"));
    EXPECT_EQ(b.at("height"), a.at("width"));
    EXPECT_EQ(b.at("orientation"), 6);
    EXPECT_EQ(b.at("pageType"), a.at("pageType"));
    ASSERT_EQ(b.at("photos").size(), a.at("photos").size());
    // Turned a quarter clockwise, a photo's box at (left, top) of w x h on
    // the stored page lies at (H - top - h, left) on the upright one, give
    // or take the pixels that the working copy's other rounding moves.
    const int storedHeight = a.at("height");
    auto near = [](const json& value, int expected) { return std::abs(value.get<int>() - expected) <= 6; };
    for (const json& photo : a.at("photos")) {
        const json& box = photo.at("box");
        const int left = storedHeight - box.at("top").get<int>() - box.at("height").get<int>();
        bool found = false;
        for (const json& other : b.at("photos")) {
            const json& o = other.at("box");
            found = found || (near(o.at("left"), left) && near(o.at("top"), box.at("left")) &&
                              near(o.at("width"), box.at("height")) && near(o.at("height"), box.at("width")));
        }
        EXPECT_TRUE(found) << photo.dump() << " in " << b.dump();
    }
    // Kept as stored: the stored page's own answer, and nothing said.
    EXPECT_FALSE(c.contains("orientation"));
    EXPECT_EQ(c.at("width"), a.at("width"));
    EXPECT_EQ(c.at("photos"), a.at("photos"));

    // The overlay and the crops are of the upright page.
    const fs::path overlay = scratch() / "sideways-overlay.png";
    ASSERT_EQ(tool({"overlay", sideways.string(), "-o", overlay.string()}).status, 0);
    Pix drawn(pixRead(overlay.c_str()));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(pixGetWidth(drawn.get()), b.at("width").get<int>());
    const fs::path crops = scratch() / "sideways-crops";
    ASSERT_EQ(tool({"extract", sideways.string(), "-o", crops.string()}).status, 0);
    for (size_t i = 0; i < b.at("photos").size(); ++i) {
        const json& photo = b.at("photos").at(i);
        Pix crop(pixRead(
            (crops / ("sideways-photo-" + std::to_string(photo.at("id").get<int>()) + ".png")).c_str()));
        ASSERT_TRUE(crop);
        // Each crop is as wide as its rectangle's first side on the upright page.
        const json& corners = photo.at("corners");
        const double side = std::hypot(corners.at(1).at(0).get<double>() - corners.at(0).at(0).get<double>(),
                                       corners.at(1).at(1).get<double>() - corners.at(0).at(1).get<double>());
        EXPECT_NEAR(pixGetWidth(crop.get()), side, 6.0) << photo.dump();
    }
}

TEST(ToolOrientation, ATiffOrientationTagTurnsThePageToo) {
    Pix page(pixCreate(300, 200, 8));
    ASSERT_TRUE(page);
    pixSetAll(page.get());
    pixSetResolution(page.get(), 300, 300);
    const fs::path path = scratch() / "turned.tif";
    NUMA* tags = numaCreate(1);
    SARRAY* values = sarrayCreate(1);
    SARRAY* types = sarrayCreate(1);
    numaAddNumber(tags, 274);  // Orientation
    sarrayAddString(values, "8", L_COPY);
    sarrayAddString(types, "l_uint16", L_COPY);
    const l_ok failed =
        pixWriteTiffCustom(path.c_str(), page.get(), IFF_TIFF_ZIP, "w", tags, values, types, nullptr);
    numaDestroy(&tags);
    sarrayDestroy(&values);
    sarrayDestroy(&types);
    ASSERT_EQ(failed, 0);
    for (const bool upright : {true, false}) {
        std::vector<std::string> args = {"analyze", "--json", path.string()};
        if (!upright) args.push_back("--no-auto-orient");
        const ToolRun run = tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const json record = records(run).at(0);
        EXPECT_EQ(record.at("width"), upright ? 200 : 300);
        EXPECT_EQ(record.at("height"), upright ? 300 : 200);
        EXPECT_EQ(record.contains("orientation"), upright);
    }
}

// --- The standard input and lists ----------------------------------------------

TEST(ToolInputs, AnImageOnTheStandardInputIsThatImagesAnswer) {
    const ToolRun file = tool({"analyze", "--json", (samples / "photos.jpg").string()});
    const ToolRun piped = toolReading({"analyze", "--json", "-"}, samples / "photos.jpg");
    ASSERT_EQ(piped.status, 0) << piped.err;
    json expected = records(file).at(0);
    expected["file"] = "-";
    EXPECT_EQ(records(piped).at(0), expected);

    // Crops are named after it, and overlay reads it too.
    const fs::path crops = scratch() / "stdin-crops";
    ASSERT_EQ(toolReading({"extract", "-", "-o", crops.string()}, samples / "photos.jpg").status, 0);
    EXPECT_TRUE(fs::exists(crops / "stdin-photo-3.png"));
    const fs::path overlay = scratch() / "stdin-overlay.png";
    EXPECT_EQ(toolReading({"overlay", "-", "-o", overlay.string()}, samples / "photos.jpg").status, 0);
    EXPECT_TRUE(fs::exists(overlay));

    // Nothing on it is a bad file; naming it twice is a usage error.
    const fs::path empty = scratch() / "empty-input";
    writeAll(empty, "");
    const ToolRun none = toolReading({"analyze", "-"}, empty);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "pageanalyzer: -: empty file\n");
    const ToolRun twice = toolReading({"analyze", "-", "-"}, empty);
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("only once"), std::string::npos) << twice.err;
}

TEST(ToolInputs, FilesFromAListByLinesOrNulBytesAfterTheArguments) {
    const fs::path odd = scratch() / "list names" / "a\nnewline.png";
    fs::create_directories(odd.parent_path());
    fs::copy_file(samples / "shapes.png", odd, fs::copy_options::overwrite_existing);
    const std::string text = (samples / "text.tif").string(), photos = (samples / "photos.jpg").string();
    const fs::path lines = scratch() / "list.txt";
    writeAll(lines, text + "\n\n" + photos + "\n");
    const fs::path nul = scratch() / "list.nul";
    writeAll(nul, text + std::string(1, '\0') + odd.string() + std::string(1, '\0'));

    auto files = [](const ToolRun& run) {
        std::vector<std::string> names;
        for (const json& record : records(run))
            names.push_back(record.at("file"));
        return names;
    };
    const std::string blank = (samples / "blank.jpg").string();
    const ToolRun byLines = tool({"analyze", "--json", blank, "--files-from", lines.string()});
    ASSERT_EQ(byLines.status, 0) << byLines.err;
    EXPECT_EQ(files(byLines), (std::vector<std::string>{blank, text, photos}));
    const ToolRun byNul = tool({"analyze", "--json", "--files-from", nul.string(), "--null"});
    ASSERT_EQ(byNul.status, 0) << byNul.err;
    EXPECT_EQ(files(byNul), (std::vector<std::string>{text, odd.string()}));
    const ToolRun fromStdin = toolReading({"analyze", "--json", "--files-from", "-"}, lines);
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(files(fromStdin), (std::vector<std::string>{text, photos}));

    // A missing list, --null alone, and no input at all are usage errors.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"analyze", "--files-from", (scratch() / "no-such-list").string()},
          std::vector<std::string>{"analyze", "--null", text},
          std::vector<std::string>{"extract", "-o", "out"},
          std::vector<std::string>{"review", "-o", "out"}}) {
        const ToolRun run = tool(args);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_EQ(run.errLines().size(), 1u) << run.err;
    }
}

TEST(ToolInputs, RecursiveTakesTheImagesBelowAFolderSortedAndSkipsTheRest) {
    const fs::path root = scratch() / "tree";
    fs::remove_all(root);
    fs::create_directories(root / "b" / "deeper");
    fs::create_directories(root / "a");
    fs::create_directories(root / ".hidden");
    fs::copy_file(samples / "text.tif", root / "b" / "deeper" / "page.tif");
    fs::copy_file(samples / "photos.jpg", root / "a" / "scan.jpg");
    fs::copy_file(samples / "blank.jpg", root / "b" / "blank.jpg");
    fs::copy_file(samples / "blank.jpg", root / ".hidden" / "kept-out.jpg");
    writeAll(root / "a" / "notes.txt", "not an image\n");
    writeAll(root / "b" / "image.png", "not really a PNG");
    const ToolRun run = tool({"analyze", "--json", "-r", root.string(), (samples / "shapes.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> names;
    for (const json& record : records(run))
        names.push_back(record.at("file"));
    EXPECT_EQ(names, (std::vector<std::string>{
                         (root / "a" / "scan.jpg").string(), (root / "b" / "blank.jpg").string(),
                         (root / "b" / "deeper" / "page.tif").string(), (samples / "shapes.png").string()}));
    // Without -r a folder is still a file that cannot be read.
    EXPECT_EQ(tool({"analyze", root.string()}).status, 1);
    // Review takes them as well.
    const fs::path out = scratch() / "tree-review";
    const ToolRun review = tool({"review", "-r", root.string(), "-o", out.string()});
    EXPECT_EQ(review.status, 0) << review.err;
    EXPECT_NE(review.out.find("(3 pages)"), std::string::npos) << review.out;
}

// --- Tiny pages ------------------------------------------------------------------

TEST(ToolTinyPages, PagesAPixelWideOrTallAreAnalysed) {
    struct Case {
        int width, height, dpi;
    };
    const Case cases[] = {{1, 1, 300},  {1, 2000, 300}, {2000, 1, 300},  {2, 2, 300},
                          {1, 50, 600}, {3, 3, 600},    {2, 3000, 1200}, {7, 7, 1200}};
    std::vector<std::string> args = {"analyze", "--json"};
    for (const Case& c : cases) {
        for (const bool black : {false, true}) {
            Pix page(pixCreate(c.width, c.height, 8));
            ASSERT_TRUE(page);
            if (!black) pixSetAll(page.get());
            pixSetResolution(page.get(), c.dpi, c.dpi);
            const fs::path path =
                scratch() / ("tiny-" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                             std::to_string(c.dpi) + (black ? "-black" : "") + ".png");
            ASSERT_EQ(pixWrite(path.c_str(), page.get(), IFF_PNG), 0);
            args.push_back(path.string());
        }
    }
    const ToolRun run = tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> found = records(run);
    ASSERT_EQ(found.size(), args.size() - 2);
    for (size_t i = 0; i < found.size(); ++i) {
        const Case& c = cases[i / 2];
        EXPECT_FALSE(found[i].contains("error")) << found[i].dump();
        EXPECT_EQ(found[i].value("width", 0), c.width) << found[i].dump();
        EXPECT_EQ(found[i].value("height", 0), c.height) << found[i].dump();
    }
}

// --- Pages as the unit of work -----------------------------------------------------

TEST(ToolStreaming, PagesOfLongFilesComeOutInOrderAndPhotosNumberOnAcrossWorkers) {
    // Four files, two of them of several pages; each page of the photo file
    // is the sample of three photos.
    Pix photos(pixRead((samples / "photos.jpg").c_str()));
    Pix text(pixRead((samples / "text.tif").c_str()));
    ASSERT_TRUE(photos && text);
    const fs::path album = scratch() / "album.tif";
    const fs::path book = scratch() / "book.tif";
    fs::remove(album);
    fs::remove(book);
    constexpr int albumPages = 5, bookPages = 9;
    for (int i = 0; i < albumPages; ++i)
        ASSERT_EQ(pixWriteTiff(album.c_str(), photos.get(), IFF_TIFF_ZIP, i == 0 ? "w" : "a"), 0);
    for (int i = 0; i < bookPages; ++i)
        ASSERT_EQ(pixWriteTiff(book.c_str(), text.get(), IFF_TIFF_G4, i == 0 ? "w" : "a"), 0);
    const std::string shapes = (samples / "shapes.png").string();
    const std::vector<std::string> inputs = {book.string(), shapes, album.string(), shapes};
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 1; i <= bookPages; ++i)
        expected.emplace_back(book.string(), i);
    expected.emplace_back(shapes, 1);
    for (int i = 1; i <= albumPages; ++i)
        expected.emplace_back(album.string(), i);
    expected.emplace_back(shapes, 1);

    std::vector<json> one;
    for (const char* jobs : {"1", "4", "16"}) {
        std::vector<std::string> args = {"analyze", "--json", "-j", jobs};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ToolRun run = tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<json> found = records(run);
        ASSERT_EQ(found.size(), expected.size()) << jobs;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].at("file"), expected[i].first) << jobs << " line " << i;
            EXPECT_EQ(found[i].at("page"), expected[i].second) << jobs << " line " << i;
        }
        // The same answers whatever the workers.
        if (one.empty()) one = found;
        EXPECT_EQ(found, one) << jobs;
    }

    // Crops are numbered on across the pages even when the pages are cut
    // on different workers: page p's photo i is photo 3 (p - 1) + i.
    const fs::path serial = scratch() / "album-1", spread = scratch() / "album-8";
    ASSERT_EQ(tool({"extract", "-j", "1", album.string(), "-o", serial.string()}).status, 0);
    const ToolRun run = tool({"extract", "-j", "8", album.string(), "-o", spread.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.outLines().size(), 3u * albumPages);
    for (int n = 1; n <= 3 * albumPages; ++n) {
        const std::string name = "album-photo-" + std::to_string(n) + ".png";
        EXPECT_NE(run.outLines()[static_cast<size_t>(n - 1)].find(name), std::string::npos) << run.out;
        EXPECT_EQ(readAll(spread / name), readAll(serial / name)) << name;
    }
}

TEST(ToolStreaming, EachRecordIsOutBeforeTheRunGoesOn) {
    // The second input is the standard input, a FIFO that this test keeps
    // open until it has read the first file's record: a record held back
    // until the run ends would never come, and the test would time out.
    const fs::path fifo = scratch() / "held-open";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string photos = (samples / "photos.jpg").string();
    for (const char* jobs : {"1", "3"}) {
        const std::string command = quoted(PAGEANALYZER_TOOL) + " analyze --json -j " + jobs + " " +
                                    quoted(photos) + " - <" + quoted(fifo.string()) + " 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        const int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        char line[1 << 16];
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        EXPECT_EQ(json::parse(line).at("file"), photos);
        const std::string bytes = readAll(samples / "blank.jpg");
        EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(writer);
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        EXPECT_EQ(json::parse(line).at("file"), "-");
        EXPECT_EQ(json::parse(line).at("pageType"), "blank");
        EXPECT_EQ(pclose(out), 0);
    }
}

}  // namespace
