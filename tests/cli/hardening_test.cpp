// hardening_test.cpp: the tool against an unlucky user and a hostile one: a
// full disk, file names made to trick the terminal, inputs that claim far
// more than they hold, paths that climb out of their folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Page.h"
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

// Runs `shell` (a command line for sh) and returns its status and output.
ToolRun shellRun(const std::string& shell) {
    static int counter = 0;
    const fs::path out = scratch() / ("shell-out" + std::to_string(counter) + ".txt");
    const fs::path err = scratch() / ("shell-err" + std::to_string(counter++) + ".txt");
    const std::string command =
        "sh -c " + quoted(shell) + " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = readAll(out);
    run.err = readAll(err);
    return run;
}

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
