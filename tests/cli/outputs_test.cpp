// outputs_test.cpp: what the tool writes and where, through the built tool:
// overlay's formats and folders, the review page never written through a
// planted link, and extract --regions cutting the rectangles of a
// corrections file as the review page exports it.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using nlohmann::json;
using namespace toolrun;

// Fixed at build time by the SAMPLES_DIR macro, so the inputs are found whatever folder the tests
// start in. One test below also hands it to the tool as the folder to run in.
const fs::path samples = SAMPLES_DIR;

// Lets unique_ptr own a Leptonica image. pixDestroy wants the address of the pointer because it
// nulls it; here that is only the parameter's own copy. unique_ptr never calls the deleter on
// null, so a failed read needs no special case.
struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

std::string sample(const char* name) { return (samples / name).string(); }

// Empties the folder before making it, so files left by an earlier run can neither satisfy an
// "exists" check nor break an "absent" one. Each use needs its own name: a second call with the
// same name wipes what the first one holds.
fs::path fresh(const std::string& name) {
    const fs::path dir = scratch() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// --- overlay -o ------------------------------------------------------------

TEST(ToolOverlay, WritesTheFormatItsExtensionNamesInAnyCase) {
    const fs::path dir = fresh("overlay-formats");
    const struct {
        const char* name;
        l_int32 format;
    } cases[] = {{"a.png", IFF_PNG},        {"b.PNG", IFF_PNG},   {"c.jpg", IFF_JFIF_JPEG},
                 {"d.JPEG", IFF_JFIF_JPEG}, {"e.tif", IFF_TIFF},  {"f.Tiff", IFF_TIFF},
                 {"g.webp", IFF_WEBP},      {"h.WebP", IFF_WEBP}, {"i.bmp", IFF_BMP},
                 {"j.BMP", IFF_BMP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        const ToolRun run = tool({"overlay", sample("shapes.png"), "-o", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // findFileFormat judges by the bytes at the start of the file, not by its name, so a PNG
        // written under the name c.jpg would fail here.
        l_int32 format = IFF_UNKNOWN;
        ASSERT_EQ(findFileFormat(out.c_str(), &format), 0);
        // Leptonica names the TIFF it writes by its compression.
        if (c.format == IFF_TIFF)
            EXPECT_TRUE(format == IFF_TIFF || format == IFF_TIFF_LZW) << format;
        else
            EXPECT_EQ(format, c.format);
        Pix drawn(pixRead(out.c_str()));
        ASSERT_TRUE(drawn);
        // The full width of shapes.png, so the overlay is drawn at the page's own size and not on
        // a reduced copy.
        EXPECT_EQ(pixGetWidth(drawn.get()), 1240);
    }
}

TEST(ToolOverlay, RefusesAnUnknownExtensionAndMakesTheFolder) {
    const fs::path dir = fresh("overlay-refused");
    // A foreign extension, none at all, and a known one followed by another: in the last only .txt
    // counts, although .png stands in the name.
    for (const char* name : {"check.gif", "check", "check.png.txt"}) {
        SCOPED_TRACE(name);
        const ToolRun run = tool({"overlay", sample("shapes.png"), "-o", (dir / name).string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("extension"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / name));
    }
    // Two levels are missing here, so making just the last folder would not be enough.
    const fs::path deep = dir / "new" / "deeper" / "check.png";
    const ToolRun made = tool({"overlay", sample("shapes.png"), "-o", deep.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::is_regular_file(deep));
    // A file where the folder should be.
    writeAll(dir / "file", "x");
    // The parent of the output is a regular file, so no folder can be made there, whatever rights
    // the test runs with.
    const ToolRun blocked =
        tool({"overlay", sample("shapes.png"), "-o", (dir / "file" / "check.png").string()});
    EXPECT_EQ(blocked.status, 2);
    EXPECT_NE(blocked.err.find("cannot make output directory"), std::string::npos) << blocked.err;
}

// --- Links planted in a shared output folder -------------------------------

TEST(ToolLinks, AtAnOutputsNameAreReplacedAndNeverWrittenThrough) {
    const fs::path dir = fresh("planted");
    const fs::path victim = dir / "victim.txt";
    // The text is read back after both runs. Writing through any of the four links would change
    // it, so this one check covers them all.
    writeAll(victim, "keep me");
    const fs::path review = dir / "review";
    // The folder has to be there first, as a link is planted inside it. It is a real folder,
    // unlike the linked one further down.
    fs::create_directories(review / "images");
    // At the page's name, at its old fixed temporary name, and at an image's.
    for (const fs::path& link : {review / "index.html", review / "index.html.part",
                                 review / "images" / "f1-p1-thumb.jpg", dir / "check.png"})
        fs::create_symlink(victim, link);
    const ToolRun run = tool({"review", sample("shapes.png"), "-o", review.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const ToolRun overlay = tool({"overlay", sample("shapes.png"), "-o", (dir / "check.png").string()});
    EXPECT_EQ(overlay.status, 0) << overlay.err;
    EXPECT_EQ(readAll(victim), "keep me");
    // is_symlink looks at the name itself and does not follow it, so it tells a replaced link from
    // one that still points at the victim.
    EXPECT_FALSE(fs::is_symlink(review / "index.html"));
    EXPECT_FALSE(fs::is_symlink(review / "images" / "f1-p1-thumb.jpg"));
    EXPECT_FALSE(fs::is_symlink(dir / "check.png"));
    // A name that was merely removed is no symlink either; this shows that a page was really
    // written in the link's place.
    EXPECT_NE(readAll(review / "index.html").find("<!DOCTYPE html>"), std::string::npos);

    // A folder of images that is a link is refused.
    const fs::path elsewhere = fresh("planted-elsewhere");
    const fs::path second = dir / "second";
    fs::create_directories(second);
    fs::create_directory_symlink(elsewhere, second / "images");
    const ToolRun refused = tool({"review", sample("shapes.png"), "-o", second.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("symbolic link"), std::string::npos) << refused.err;
    // The refusal has to come before the first image is written, or something would already lie
    // behind the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// --- extract --regions -----------------------------------------------------

// The photos the tool finds on photos.jpg, as its records give them.
json analysedPhotos() {
    const ToolRun run = tool({"analyze", "--json", sample("photos.jpg")});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns json. If the run failed and left no JSON, parse throws and the calling
    // test fails there.
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out).at("photos");
}

// An upright rectangle's corners, as the records give them.
json upright(double x, double y, double w, double h) {
    // Corners are the centres of the outermost pixels, hence the - 1: upright(10, 20, 120, 80)
    // ends at (129, 99). They run from the top left to the top right, bottom right and bottom
    // left; the order matters, as the "backwards" case below shows.
    return {{x, y}, {x + w - 1, y}, {x + w - 1, y + h - 1}, {x, y + h - 1}};
}

// Holds null when the file is missing or unreadable, so callers assert on it before asking for its
// size.
Pix cropOf(const fs::path& path) { return Pix(pixRead(path.c_str())); }

TEST(ToolExtractRegions, CutsTheCorrectedRectanglesAndTheRestAsAnalysed) {
    const json photos = analysedPhotos();
    // The corrections below pick photos by index and the expected file names rest on this count,
    // so another number ends the test here.
    ASSERT_EQ(photos.size(), 3u);
    // Photo 1 is replaced by a turned rectangle of 301 x 201, photo 2 is
    // kept as it was found, photo 3 deleted and an upright one added; the
    // text page is made a blank one, so --pages cuts nothing of it (it is
    // named as the folder the tool runs in sees it, not as the input is
    // given), the mixed page is left alone.
    const double turn = 10.0 * std::numbers::pi / 180.0, c = std::cos(turn), s = std::sin(turn);
    // Goes t pixels along the turned top side and u down the turned left side from (200, 300).
    // With 10 degrees, at(300, 0) is about (495.4, 352.1) and at(0, 200) about (165.3, 497.0).
    auto at = [&](double t, double u) { return json{200 + t * c - u * s, 300 + t * s + u * c}; };
    const json turned = {at(0, 0), at(300, 0), at(300, 200), at(0, 200)};
    // The list of photos stands for the whole page: the third is deleted simply by leaving it out,
    // and the added one carries no id. The last entry matches no input; that earns a message but
    // does not fail the run.
    const json corrections = {
        {"version", 1},
        {"corrections",
         {{{"file", sample("photos.jpg")},
           {"page", 1},
           {"width", 1200},
           {"height", 1600},
           {"pageType", "photo"},
           {"photos",
            {{{"id", 1}, {"corners", turned}}, photos[1], {{"corners", upright(10, 20, 120, 80)}}}}},
          {{"file", "text.tif"}, {"page", 1}, {"pageType", "blank"}, {"photos", json::array()}},
          {{"file", "elsewhere.png"}, {"page", 1}, {"pageType", "blank"}, {"photos", json::array()}}}}};
    const fs::path file = scratch() / "corrections.json";
    writeAll(file, corrections.dump());
    const fs::path dir = fresh("regions");
    const fs::path plain = fresh("regions-plain");
    const ToolRun run = tool({"extract", "--regions", file.string(), sample("photos.jpg"), sample("text.tif"),
                              sample("mixed.png"), "--pages", "-o", dir.string()},
                             samples);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("entry 3 (elsewhere.png page 1) is no page of the inputs"), std::string::npos)
        << run.err;
    // The reference run, without --regions. It has the same --pages, so its files can be compared
    // byte for byte with those of the corrected run.
    ASSERT_EQ(
        tool({"extract", sample("photos.jpg"), sample("mixed.png"), "--pages", "-o", plain.string()}).status,
        0);

    // The crop leaves a 2-pixel rim: 301 x 201 less 4.
    const struct {
        const char* name;
        int width, height;
    } sizes[] = {{"photos-photo-1.png", 297, 197}, {"photos-photo-3.png", 116, 76}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        // Photo 3 is the added rectangle, 120 x 80 less the rim of 4, which gives 116 x 76. It
        // takes the number after the kept photo 2, not one after the deleted third.
        Pix crop = cropOf(dir / size.name);
        ASSERT_TRUE(crop);
        EXPECT_EQ(pixGetWidth(crop.get()), size.width);
        EXPECT_EQ(pixGetHeight(crop.get()), size.height);
    }
    EXPECT_FALSE(fs::exists(dir / "photos-photo-4.png"));
    // Kept and untouched pages are cut exactly as without corrections.
    for (const char* same : {"photos-photo-2.png", "mixed-page-1.png"}) {
        SCOPED_TRACE(same);
        ASSERT_TRUE(fs::exists(dir / same));
        EXPECT_EQ(readAll(dir / same), readAll(plain / same));
    }
    EXPECT_FALSE(fs::exists(dir / "text-page-1.png"));
    EXPECT_NE(run.out.find("text.tif: blank page (corrected), nothing to extract"), std::string::npos)
        << run.out;
}

TEST(ToolExtractRegions, ABadFileIsRefusedBeforeAnyPageNamingTheEntry) {
    // scan.png is not among the inputs of the runs below, so each refusal comes from checking the
    // file itself and not from matching an entry to a page.
    auto entry = [](json photos, const char* type = "photo") {
        return json{{"file", "scan.png"}, {"page", 1}, {"pageType", type}, {"photos", photos}};
    };
    auto fileOf = [](json entries) { return json{{"version", 1}, {"corrections", entries}}.dump(); };
    const json square = upright(10, 10, 50, 50);
    json withColour = entry({{{"corners", square}}});
    withColour["colour"] = 1;
    // Opposite sides are equal and parallel, so comparing their lengths would let it pass. The
    // angle gives it away: the sides (49, 0) and (10, 49) have a dot product of 490 instead of 0.
    const json skewed = {{10, 10}, {59, 10}, {69, 59}, {20, 59}};  // a parallelogram, 10 px off
    // The same four points as `square`, listed the other way round. All angles are right, so only
    // the order is at fault.
    const json backwards = {{10, 10}, {10, 59}, {59, 59}, {59, 10}};
    const struct {
        const char* name;
        // A std::string because one case holds a NUL. That case gives its length, 41: 33
        // characters of valid JSON, the NUL and 7 more. Without the length the string would end at
        // the NUL and be a good file.
        std::string text;
        // A part of the expected message. In "skewed" a good entry comes first, so the message has
        // to count to entry 2.
        const char* says;
    } cases[] = {
        {"not json", "{\"version\": 1, ", "not JSON"},
        {"nul", std::string("{\"version\": 1, \"corrections\": []}\0garbage", 41), "not JSON"},
        {"no list", "{\"version\": 1}", "not a corrections file"},
        {"version", json{{"version", 2}, {"corrections", json::array()}}.dump(), "unknown version"},
        {"field", fileOf({withColour}), "entry 1: unknown field"},
        {"page", fileOf({json{{"file", "a"}, {"page", 0}, {"pageType", "text"}, {"photos", json::array()}}}),
         "entry 1: \"page\""},
        {"type", fileOf({entry(json::array(), "picture")}), "entry 1: \"pageType\""},
        {"photos on text", fileOf({entry({{{"corners", square}}}, "text")}), "photos on a text page"},
        {"three corners", fileOf({entry({{{"corners", {{0, 0}, {1, 0}, {1, 1}}}}})}), "four [x, y] points"},
        {"far off", fileOf({entry({{{"corners", {{0, 0}, {1e300, 0}, {1, 1}, {0, 1}}}}})}),
         "a corner out of any page"},
        {"skewed", fileOf({entry({{{"corners", square}}}), entry({{{"corners", skewed}}})}),
         "entry 2: photo 1: the corners are no rectangle"},
        {"backwards", fileOf({entry({{{"corners", backwards}}})}), "make no rectangle"},
        {"twice", fileOf({entry(json::array(), "text"), entry(json::array(), "text")}), "a second entry"},
    };
    const fs::path dir = fresh("regions-bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "corrections.json";
        writeAll(file, c.text);
        const ToolRun run =
            tool({"extract", "--regions", file.string(), sample("photos.jpg"), "-o", (dir / "out").string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The input itself is good and would yield this photo, so its absence shows that nothing
        // was cut before the corrections were refused.
        EXPECT_FALSE(fs::exists(dir / "out" / "photos-photo-1.png"));
    }
    // An endless file is read only so far.
    const ToolRun endless =
        tool({"extract", "--regions", "/dev/zero", sample("photos.jpg"), "-o", dir.string()});
    EXPECT_EQ(endless.status, 2);
    EXPECT_NE(endless.err.find("larger than"), std::string::npos) << endless.err;
}

TEST(ToolExtractRegions, ACorrectionThatDoesNotFitThePageFailsThatPageOnly) {
    // update() overwrites keys that are already there, so `extra` can replace the empty photo list
    // or add a width and height.
    auto entry = [](const char* name, json extra) {
        json e = {{"file", sample(name)}, {"page", 1}, {"pageType", "photo"}, {"photos", json::array()}};
        e.update(extra);
        return e;
    };
    // photos.jpg is 1200 x 1600. The rectangle starts at x = 1100 and is 200 wide, so it ends at
    // 1299, past the right edge, while its bottom at 1549 still fits.
    const json corrections = {
        {"version", 1},
        {"corrections",
         {entry("photos.jpg", {{"photos", {{{"corners", upright(1100, 1500, 200, 50)}}}}}),
          entry("shapes.png", {{"width", 600}, {"height", 800}})}}};
    const fs::path file = scratch() / "misfit.json";
    writeAll(file, corrections.dump());
    const fs::path dir = fresh("regions-misfit");
    const ToolRun run = tool({"extract", "--regions", file.string(), sample("photos.jpg"),
                              sample("shapes.png"), sample("flatbed.jpg"), "-o", dir.string()});
    // Status 1 and not 2: the corrections file is well formed and the run goes on, but some pages
    // failed.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("photos.jpg: " + file.string() + " entry 1: photo 1 reaches out of the page"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("entry 2: made for a page of 600 x 800, this one is 1240 x 1754"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(dir / "flatbed-photo-1.png")) << "the other inputs go on";
}

TEST(ToolExtractRegions, LaterPagesNumberOnFromTheCorrectedPhotos) {
    // Two pages of photos.jpg in one TIFF; the first corrected to four
    // photos. The second page's three are 5 to 7 on any number of workers,
    // not 4 to 6 over the first page's fourth.
    const fs::path dir = fresh("regions-pages");
    const fs::path book = dir / "book.tif";
    Pix page(pixRead(sample("photos.jpg").c_str()));
    ASSERT_TRUE(page);
    // "w" starts the file and "a" adds a second page. ZIP compression is lossless, so both pages
    // hold the same pixels and must give the same photos.
    ASSERT_EQ(pixWriteTiff(book.c_str(), page.get(), IFF_TIFF_ZIP, "w"), 0);
    ASSERT_EQ(pixWriteTiff(book.c_str(), page.get(), IFF_TIFF_ZIP, "a"), 0);
    json photos = analysedPhotos();
    ASSERT_EQ(photos.size(), 3u);
    // Makes four photos on page 1. Page 2 has no entry and is analysed as usual, giving three
    // more.
    photos.push_back({{"corners", upright(10, 20, 120, 80)}});
    const json corrections = {
        {"version", 1},
        {"corrections", {{{"file", book.string()}, {"page", 1}, {"pageType", "photo"}, {"photos", photos}}}}};
    const fs::path file = dir / "corrections.json";
    writeAll(file, corrections.dump());
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const fs::path out = dir / (std::string("out-") + jobs);
        const ToolRun run =
            tool({"extract", "--regions", file.string(), book.string(), "-j", jobs, "-o", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        for (int n = 1; n <= 7; ++n)
            EXPECT_TRUE(fs::exists(out / ("book-photo-" + std::to_string(n) + ".png"))) << n;
        // Four and three make seven, so an eighth would mean that a number was skipped or a photo
        // cut twice.
        EXPECT_FALSE(fs::exists(out / "book-photo-8.png"));
        // The second page's first photo is the first page's first as found.
        EXPECT_EQ(readAll(out / "book-photo-5.png"), readAll(out / "book-photo-1.png"));
    }
}

}  // namespace
