// pdf_corpus_test.cpp: PDFs of the sample scans as real writers store them
// (img2pdf, qpdf's object streams, Ghostscript, Cairo, an incremental
// update, a turned page, strips, CCITT, JPEG 2000, an indexed palette, a
// /Decode array, a stencil mask, JBIG2), made by pdf_corpus.py at test time.
// Each must give the records of the image it holds, to the pixel. A case
// whose writer is not installed is skipped, with its reason.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using nlohmann::json;
using namespace toolrun;

const char* const python = "/usr/bin/python3";

// The corpus's entry for case `name`, made on first use (ctest runs each
// case in a process of its own); null when the corpus cannot be made here.
const json* corpus(const std::string& name) {
    static std::map<std::string, json> made;
    if (made.count(name) == 0) {
        const fs::path dir = scratch() / ("pdf-corpus-" + name);
        json manifest;
        const std::string command = quoted(python) + " " + quoted(PDF_CORPUS_SCRIPT) + " " +
                                    quoted(SAMPLES_DIR) + " " + quoted(dir.string()) + " " + quoted(name) +
                                    " >/dev/null 2>&1";
        if (fs::exists(python) && std::system(command.c_str()) == 0)
            manifest = json::parse(readAll(dir / "manifest.json"), nullptr, false);
        made[name] = manifest.is_object() && manifest.contains(name) ? manifest.at(name) : json();
    }
    const json& entry = made[name];
    return entry.is_object() ? &entry : nullptr;
}

// The records of a run with what names the input removed.
std::vector<json> pageRecords(const ToolRun& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<json> records;
    for (const std::string& line : lines(run.out)) {
        json record = json::parse(line);
        record.erase("file");
        record.erase("page");
        records.push_back(record);
    }
    return records;
}

class PdfCorpus : public testing::TestWithParam<const char*> {};

TEST_P(PdfCorpus, GivesTheRecordsOfTheImageItHolds) {
    const json* made = corpus(GetParam());
    if (made == nullptr) GTEST_SKIP() << "the corpus cannot be made here (no " << python << ")";
    const json& entry = *made;
    if (entry.contains("skip")) GTEST_SKIP() << entry.at("skip").get<std::string>();
    ASSERT_FALSE(entry.contains("error")) << entry.at("error").get<std::string>();
    ASSERT_TRUE(entry.contains("pdf")) << entry.dump();
    std::vector<std::string> images;
    if (entry.contains("images")) {
        images = entry.at("images").get<std::vector<std::string>>();
    } else {
        images.push_back(entry.at("image").get<std::string>());
    }
    // An image file that records no resolution is given the PDF's.
    std::vector<std::string> args = {"analyze", "--json"};
    if (entry.contains("dpi")) args.insert(args.end(), {"--dpi", std::to_string(entry.at("dpi").get<int>())});
    std::vector<std::string> imageArgs = args;
    imageArgs.insert(imageArgs.end(), images.begin(), images.end());
    const std::vector<json> expected = pageRecords(tool(imageArgs));
    args.push_back(entry.at("pdf").get<std::string>());
    const ToolRun pdf = tool(args);
    EXPECT_EQ(pdf.err, "") << "a scan is decoded, not rendered";
    const std::vector<json> actual = pageRecords(pdf);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "page " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Writers, PdfCorpus,
                         testing::Values("img2pdf-jpeg", "img2pdf-png", "img2pdf-ccitt", "indexed",
                                         "jpeg2000", "rotated", "qpdf-object-streams", "ghostscript", "cairo",
                                         "pdftocairo", "strips", "incremental-update", "decode-and-stencil",
                                         "jbig2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
