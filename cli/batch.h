// batch.h: every page of every file through the page pipeline, on worker
// threads, each printed as soon as it and the pages before it are done.
//
//   runFiles(files, options, [&](const PageInput& in, PageOutput& out) {
//       out.lines.push_back(pageanalyzer::jsonRecord(out.report));
//   });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "Page.h"
#include "command.h"
#include "jobs.h"

namespace pagetool {

struct Timings {
    double decodeMs = 0.0, analyseMs = 0.0, encodeMs = 0.0;
    double memoryWaitMs = 0.0;  // waiting for other pages to leave room
};

// One page's report and what the tool prints for it.
struct PageOutput {
    pageanalyzer::PageReport report;
    Timings timings;
    int32_t width = 0, height = 0;    // of the decoded page
    std::vector<std::string> lines;   // stdout
    std::vector<std::string> errors;  // stderr, without the "pageanalyzer: " prefix
    // stderr as "warning: ...": what the decoder found wrong with a page it
    // read all the same; the page does not fail.
    std::vector<std::string> warnings;
};

// What a command may look at besides the report: the decoded page (empty
// when the page failed) and the analyzer that analysed it. `photosBefore`
// counts the photos of the file's earlier pages, for the command to number
// on; it waits for those pages' analyses, which other workers may still be
// making.
struct PageInput {
    const pageanalyzer::Image& image;
    const pageanalyzer::PageAnalyzer& analyzer;
    const std::function<int32_t()>& photosBefore;
};

// What a command does with each page, analysed or failed, on the worker
// that analysed it, in any order; its time counts as encoding.
using PageAction = std::function<void(const PageInput&, PageOutput&)>;

// "scan.tif: page 2" for a page of a multi-page file, else the file.
std::string pageName(const pageanalyzer::PageReport& report);

// Decodes and analyses every page of `path` with `worker`'s analyzer (only
// page `onlyPage`, from 1, when it is not 0), handing each to `action`. Each
// page first waits for room in the worker's memory budget, judged from its
// header; a page larger than the whole budget fails.
std::vector<PageOutput> processFile(const std::string& path, Worker& worker, const CommonOptions& options,
                                    const PageAction& action, int32_t onlyPage = 0);

// Prints one page as emitPages does; clears `ok` when it failed.
void emitPage(const PageOutput& page, const CommonOptions& options, bool& ok);

// Prints one file's pages: their lines on stdout, their errors (and with
// --timings their times) on stderr. False when a page failed.
bool emitPages(const std::vector<PageOutput>& pages, const CommonOptions& options);

// Every page of every file on `options.jobs` workers within
// `options.memoryLimit`, the pages of one file spread over the workers too;
// each page's lines are printed (and flushed) once it and every page before
// it in input order are done. The exit status.
int runFiles(const std::vector<std::string>& files, const CommonOptions& options, const PageAction& action);

}  // namespace pagetool
