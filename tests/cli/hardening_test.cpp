// hardening_test.cpp: the tool against an unlucky user and a hostile one: a
// full disk, file names made to trick the terminal, inputs that claim far
// more than they hold, paths that climb out of their folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Page.h"
#include "command_input.h"
#include "page_input.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using toolrun::quoted;
using toolrun::readAll;
using toolrun::scratch;
using toolrun::tool;
using toolrun::ToolRun;
using toolrun::writeAll;

const fs::path photos = fs::path(SAMPLES_DIR) / "photos.jpg";

// Runs `line` (a command line for sh) and returns its status and output.
ToolRun shellRun(const std::string& line) { return toolrun::shell("sh -c " + quoted(line) + " </dev/null"); }

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// Every format's writer onto a disk that fills up: each crop is reported
// with the reason, the run fails, and nothing is left under a final name
// nor as a temporary. Two ways to fill it: a file size limit, which any
// process may set on itself, and a tiny tmpfs where an unprivileged user
// namespace may mount one.
TEST(ToolFullDisk, EveryFormatReportsTheFailedWriteAndLeavesNothing) {
    const std::string extract = quoted(PAGEANALYZER_TOOL) + " extract " + quoted(photos.string());
    struct Disk {
        const char* name;
        std::string setUp;  // makes DIR fill up, before the tool runs in the same shell
        bool needsNamespace;
    };
    const Disk disks[] = {
        {"file size limit", "trap '' XFSZ; ulimit -f 8", false},
        {"full tmpfs", "mount -t tmpfs -o size=8k tmpfs \"$DIR\"", true},
    };
    const bool namespaces = shellRun("unshare -rm true").status == 0;
    for (const Disk& disk : disks) {
        if (disk.needsNamespace && !namespaces) {
            std::printf("skipping the %s: no user namespace to mount it in\n", disk.name);
            continue;
        }
        for (const char* format : {"png", "jpg", "tif"}) {
            SCOPED_TRACE(std::string(disk.name) + ", " + format);
            const fs::path dir =
                scratch() / (std::string("full-") + format + (disk.needsNamespace ? "-ns" : ""));
            fs::create_directories(dir);
            const std::string body = "DIR=" + quoted(dir.string()) + "; " + disk.setUp + " && " + extract +
                                     " -o \"$DIR\" --format " + format +
                                     "; echo \"status $?\"; ls -A \"$DIR\"";
            const ToolRun run = shellRun(disk.needsNamespace ? "unshare -rm sh -c " + quoted(body) : body);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<std::string> lines = run.outLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "status 1") << run.out;
            EXPECT_EQ(lines.size(), 1u) << "left behind: " << run.out;
            EXPECT_EQ(run.errLines().size(), 3u) << run.err;
            for (const std::string& line : run.errLines())
                EXPECT_NE(line.find("cannot write "), std::string::npos) << line;
            EXPECT_TRUE(filesIn(dir).empty());
        }
    }
}

// Names as ls and git print them; the ones without anything to hide stay
// as they are.
TEST(ToolNames, AreEscapedForTheTerminalOnlyWhenTheyHoldWhatItWouldActOn) {
    const struct {
        std::string name, printed;
    } cases[] = {
        {"scan.png", "scan.png"},
        {"caf\xc3\xa9 scan.png", "caf\xc3\xa9 scan.png"},
        {"a\\b.png", "a\\b.png"},
        {"\x1b]0;owned\x07x.png", "\"\\033]0;owned\\ax.png\""},
        {"two\nlines\r.png", "\"two\\nlines\\r.png\""},
        {"del\x7f.png", "\"del\\177.png\""},
        {"csi\xc2\x9b"
         "2J.png",
         "\"csi\\302\\2332J.png\""},
        {"gnp.\xe2\x80\xae"
         "exe",
         "\"gnp.\\342\\200\\256exe\""},
        {"caf\xe9.png", "\"caf\\351.png\""},
        {"q\"\\\t.png", "\"q\\\"\\\\\\t.png\""},
        {"\"quoted\".png", "\"\\\"quoted\\\".png\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageanalyzer::terminalName(c.name), c.printed) << c.printed;
        // Messages carry the same escapes, without the quotes.
        const std::string text = pageanalyzer::terminalText(c.name);
        EXPECT_EQ(text.find_first_of("\x1b\n\r\x07\x7f"), std::string::npos) << text;
    }
}

// A byte a terminal acts on, anywhere in what the tool prints for people.
bool holdsControl(const std::string& text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return true;
    return false;
}

TEST(ToolNames, ReachTheTerminalEscapedAndTheJsonExact) {
    const fs::path dir = scratch() / "names";
    fs::create_directories(dir);
    const std::vector<std::string> names = {"\x1b]2;owned\x07.jpg", "line\nbreak.jpg", "bell\x07\x1b[2J.jpg",
                                            "caf\xe9.jpg"};
    for (const std::string& name : names)
        fs::copy_file(fs::path(SAMPLES_DIR) / "blank.jpg", dir / name);
    std::vector<std::string> args = {"analyze"};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("missing\x1b[31m.jpg");

    const ToolRun human = tool(args, dir);
    EXPECT_EQ(human.status, 1);
    EXPECT_FALSE(holdsControl(human.out)) << human.out;
    EXPECT_FALSE(holdsControl(human.err)) << human.err;
    ASSERT_EQ(human.outLines().size(), names.size()) << human.out;
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(human.outLines()[i].rfind(pageanalyzer::terminalName(names[i]) + ": blank page", 0), 0u)
            << human.outLines()[i];
    ASSERT_EQ(human.errLines().size(), 1u);
    EXPECT_EQ(human.errLines()[0],
              "pageanalyzer: \"missing\\033[31m.jpg\": cannot open file (No such file or directory)");

    args.insert(args.begin() + 1, "--json");
    const ToolRun json = tool(args, dir);
    EXPECT_FALSE(holdsControl(json.err)) << json.err;
    ASSERT_EQ(json.outLines().size(), names.size() + 1) << json.out;
    for (size_t i = 0; i < names.size(); ++i) {
        const nlohmann::json record = nlohmann::json::parse(json.outLines()[i]);
        const bool utf8 = i + 1 < names.size();
        // A name that is UTF-8 is the record's file exactly; any other is
        // there as base64 beside its readable form.
        EXPECT_EQ(record["file"] == names[i], utf8);
        EXPECT_EQ(record.contains("fileBytes"), !utf8);
    }
    const nlohmann::json odd = nlohmann::json::parse(json.outLines()[names.size() - 1]);
    EXPECT_EQ(odd["file"], "caf\xef\xbf\xbd.jpg");
    EXPECT_EQ(odd["fileBytes"], "Y2Fm6S5qcGc=");  // base64 of "caf\xe9.jpg"

    // The review page's closing line names its folder as it was typed.
    const ToolRun review = tool({"review", names[0], "-o", "out\x1b]0;x\x07"}, dir);
    EXPECT_EQ(review.status, 0) << review.err;
    EXPECT_FALSE(holdsControl(review.out)) << review.out;
    EXPECT_FALSE(holdsControl(review.err)) << review.err;
}

// A crop lands in the output folder under a visible name, however its
// input was named or reached.
TEST(ToolNames, CropsAreNeverHiddenNorNamedAfterAFolderAbove) {
    const fs::path root = scratch() / "climb";
    fs::create_directories(root / "in");
    fs::create_directories(root / "work" / "in");
    for (const fs::path& input : {root / "in" / "scan.jpg", root / "work" / "in" / "scan.jpg",
                                  root / "work" / ".scan.jpg", root / "work" / "...jpg"})
        fs::copy_file(photos, input);
    const ToolRun run =
        tool({"extract", "../in/scan.jpg", "in/scan.jpg", ".scan.jpg", "...jpg", "-o", "out"}, root / "work");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> crops = filesIn(root / "work" / "out");
    EXPECT_EQ(crops.size(), 12u);
    for (const std::string& crop : crops) {
        EXPECT_NE(crop.front(), '.') << crop;
        EXPECT_EQ(crop.find(".."), std::string::npos) << crop;
    }
}

// Small inputs that claim or hold far more than their kind can need are
// refused at once, with the reason.
TEST(ToolLimits, InputsThatCannotBeWhatTheyClaimAreRefused) {
    const fs::path dir = scratch() / "limits";
    fs::create_directories(dir);
    writeAll(dir / "nul.json", std::string("{\"noiseSize\": 4}\0{\"junk\"", 24));
    const ToolRun endless = tool({"settings", "--settings", "/dev/zero"});
    EXPECT_EQ(endless.status, 2);
    EXPECT_NE(endless.err.find("/dev/zero: settings file larger than"), std::string::npos) << endless.err;
    const ToolRun nul = tool({"settings", "--settings", (dir / "nul.json").string()});
    EXPECT_EQ(nul.status, 2);
    EXPECT_NE(nul.err.find("not valid JSON (a NUL byte at offset 16)"), std::string::npos) << nul.err;

    // A lossless WebP header claiming 16384 x 16384 over 10 bytes of data.
    const unsigned char webp[30] = {'R',  'I',  'F',  'F',  22,   0,   0,  0, 'W', 'E',
                                    'B',  'P',  'V',  'P',  '8',  'L', 10, 0, 0,   0,
                                    0x2f, 0xff, 0xff, 0xff, 0x0f, 0,   0,  0, 0,   0};
    writeAll(dir / "claims.webp", std::string(reinterpret_cast<const char*>(webp), sizeof webp));
    const ToolRun claims = tool({"analyze", (dir / "claims.webp").string()});
    EXPECT_EQ(claims.status, 1);
    EXPECT_NE(claims.err.find("a WebP of 30 bytes cannot hold the 16384 x 16384 pixels its header claims"),
              std::string::npos)
        << claims.err;
}

}  // namespace

namespace {

// The page calls refuse numbers of a caller's making that they cannot
// honour, and say why, instead of casting a NaN or overflowing a sum.
TEST(PageArguments, WhatCannotBeHonouredIsRefusedWithTheReason) {
    std::vector<uint8_t> white(64 * 48 * 3, 255);
    const pageanalyzer::Raster raster{white.data(), 64, 48, 64 * 3, pageanalyzer::ChannelOrder::RGB};
    const pageanalyzer::Region good{1, 4, 4, 20, 10, 20, 10, 0, 0, 0.1};
    ASSERT_TRUE(pageanalyzer::regionProblem(good).empty());
    ASSERT_TRUE(pageanalyzer::straighten(raster, good));
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const struct {
        pageanalyzer::Region region;
        const char* reason;
    } regions[] = {
        {{1, 4, 4, 20, 10, 20, 10, 0, 0, nan}, "not a finite"},
        {{1, 4, 4, 20, 10, 20, 10, 0, 0, -inf}, "not a finite"},
        {{1, 4, big, 20, 10, 20, 10, big, 0, 0.0}, "beyond"},
        {{1, 4, big, 20, 10, 20, 10, big, 0, 0.1}, "beyond"},
        {{1, -big, 4, 20, 10, 20, 10, 0, -big, 0.0}, "beyond"},
        {{1, 4, 4, 20, 10, 0, 10, 0, 0, 0.1}, "empty"},
        {{1, 4, 4, 20, 10, big, big, 0, 0, 0.1}, "too large"},
    };
    pageanalyzer::PageAnalysis analysis;
    analysis.width = 64;
    analysis.height = 48;
    analysis.kind = pageanalyzer::PageKind::Photo;
    pageanalyzer::PageAnalyzer analyzer;
    for (const auto& c : regions) {
        EXPECT_NE(pageanalyzer::regionProblem(c.region).find(c.reason), std::string::npos) << c.reason;
        EXPECT_FALSE(pageanalyzer::straighten(raster, c.region));
        EXPECT_FALSE(pageanalyzer::extractPhoto(raster, pageanalyzer::FoundRegion{1, c.region, true}));
        analysis.photos = {pageanalyzer::FoundRegion{1, c.region, true}};
        EXPECT_FALSE(pageanalyzer::drawOverlay(raster, analyzer, analysis));
    }

    // Nor does a scale that is no positive number reach a length's cast.
    for (const double scale : {nan, inf, -2.0, 0.0})
        EXPECT_EQ(pageanalyzer::scaledSettings(pageanalyzer::Settings{}, scale).noiseSize,
                  pageanalyzer::Settings{}.noiseSize);

    pageanalyzer::Settings notFinite = pageanalyzer::settingsForDpi(300);
    notFinite.leftMargin = nan;
    pageanalyzer::Settings noGrayLevel = pageanalyzer::settingsForDpi(300);
    noGrayLevel.threshold = 300;
    const struct {
        int32_t dpi;
        pageanalyzer::Settings settings;
        pageanalyzer::PageOptions options;
        const char* reason;
    } pages[] = {
        {0, pageanalyzer::settingsForDpi(300), {}, "dpi: expected a whole number from 1"},
        {pageanalyzer::maxDpi + 1, pageanalyzer::settingsForDpi(300), {}, "dpi: expected"},
        {300, pageanalyzer::settingsForDpi(300), {false, -1}, "working dpi"},
        {300, notFinite, {}, "leftMargin: not a finite number"},
        {300, noGrayLevel, {true, 0}, "threshold: expected a whole number from 0 to 255"},
    };
    for (const auto& c : pages) {
        const pageanalyzer::PageResult result =
            pageanalyzer::analyzePage(analyzer, raster, c.dpi, c.settings, c.options);
        ASSERT_FALSE(result) << c.reason;
        EXPECT_EQ(result.error().code, pageanalyzer::PageErrorCode::BadArgument);
        EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
    }
}

}  // namespace

namespace {

// Each file in tests/cli/cli-fuzz-findings is a command line that the cli
// fuzz target once failed on, in its layout (fuzz/command_input.h), named
// after what it exposed:
//   setting-option-not-utf8  an option's value that is not UTF-8 made the
//                            settings' error message throw, and the tool
//                            abort
// Each runs to an exit status of its own, says what it has to say in
// printable lines, and leaves no temporary file behind.
TEST(ToolFuzzFindings, EachCommandLineRunsToItsOwnStatus) {
    const fuzzing::Scratch at(scratch() / "command-lines");
    const std::vector<std::string> seeds = fuzzing::seedPages(scratch() / "command-line-seed.tif");
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(CLI_FUZZ_FINDINGS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = readAll(entry.path());
        const fuzzing::CommandInput input = fuzzing::decodeCommandInput(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at, seeds);
        fuzzing::setUp(at, input);
        const ToolRun run = tool(input.args, at.work);
        EXPECT_TRUE(run.status >= 0 && run.status <= 2) << run.status << run.err;
        EXPECT_FALSE(holdsControl(run.err)) << run.err;
        for (const auto& file : fs::recursive_directory_iterator(at.root))
            EXPECT_NE(file.path().extension(), ".part") << file.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace

namespace {

// Each file in tests/cli/page-fuzz-findings is a page that the page fuzz
// target once failed on, in its layout (fuzz/page_input.h), named after
// what it exposed:
//   working-copy-narrower-than-a-pixel  a page 1 pixel wide at 15 dpi,
//                                       for a working copy at 5 dpi that
//                                       would have had no pixels: the
//                                       page failed as out of memory
//   print-window-left-of-its-row        packed prints parted in a window
//                                       away from the page's left edge:
//                                       the first row's address was taken
//                                       before the start of its buffer
// Each is analysed, or refused for its arguments, never lost to memory.
TEST(PageFuzzFindings, EachIsAnalysedOrRefusedForItsArguments) {
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(PAGE_FUZZ_FINDINGS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = readAll(entry.path());
        const fuzzing::PageInput input =
            fuzzing::decodePageInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const fuzzing::RasterInput& r = input.raster;
        const pageanalyzer::Raster raster{r.pixels.data(), r.width, r.height, r.bytesPerLine(), r.order};
        pageanalyzer::PageAnalyzer analyzer;
        const pageanalyzer::PageResult result =
            pageanalyzer::analyzePage(analyzer, raster, input.dpi, r.settings, input.options);
        EXPECT_TRUE(result || result.error().code == pageanalyzer::PageErrorCode::BadArgument)
            << result.error().message;
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace

namespace {

// An output folder may be shared: what another user planted under a
// crop's name, a pipe or a link to a file of the victim's, is neither
// waited on nor followed by --overwrite, and is kept and reported.
TEST(ToolOutputs, APlantedPipeOrLinkIsKeptEvenWithOverwrite) {
    const fs::path dir = scratch() / "planted";
    fs::create_directories(dir);
    const fs::path victim = scratch() / "victim.txt";
    writeAll(victim, "keep me\n");
    ASSERT_EQ(mkfifo((dir / "photos-photo-1.png").c_str(), 0644), 0);
    fs::create_symlink(victim, dir / "photos-photo-2.png");
    // Bounded, so that a tool waiting on the pipe fails the test rather than hanging it.
    const ToolRun run = shellRun("timeout 60 " + quoted(PAGEANALYZER_TOOL) + " extract --overwrite " +
                                 quoted(photos.string()) + " -o " + quoted(dir.string()));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.errLines().size(), 2u) << run.err;
    for (const std::string& line : run.errLines())
        EXPECT_NE(line.find("is no earlier output of this input: kept"), std::string::npos) << line;
    EXPECT_EQ(readAll(victim), "keep me\n");
    EXPECT_TRUE(fs::is_fifo(dir / "photos-photo-1.png"));
    EXPECT_TRUE(fs::is_symlink(dir / "photos-photo-2.png"));
}

}  // namespace
