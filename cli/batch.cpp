// batch.cpp: files to pages, pages to printed lines.
//   processFile  open, decode, analyse each page, hand it to the command
//   runFiles     all files on the workers, each printed once it and all
//                before it are done
//
// Every file is decoded, analysed and reported on its own: a file that
// fails is reported on stderr ("pageanalyzer: FILE: reason") and the rest go
// on.
#include "batch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>

#include "jobs.h"

namespace pagetool {

namespace {

using Clock = std::chrono::steady_clock;

// Whether a page's 32 bpp raster exceeds the 32-bit byte offsets of the
// analyzer's pixel source.
bool beyondAddressing(const pageanalyzer::PageHeader& header) {
    constexpr uint64_t bytesPerRasterPixel = 4;
    return static_cast<uint64_t>(std::max(header.width, 0)) *
               static_cast<uint64_t>(std::max(header.height, 0)) * bytesPerRasterPixel >
           static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

bool emitPages(const std::vector<PageOutput>& pages, const CommonOptions& options) {
    bool ok = true;
    for (const PageOutput& page : pages) {
        for (const std::string& line : page.lines)
            std::cout << line << '\n';
        std::cout.flush();
        for (const std::string& warning : page.warnings)
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": warning: " << warning << '\n';
        if (!page.report.error.empty()) {
            ok = false;
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << page.report.error << '\n';
        }
        for (const std::string& error : page.errors) {
            ok = false;
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << error << '\n';
        }
        if (options.timings && page.report.page > 0) {
            const Timings& t = page.timings;
            char buffer[200];
            std::snprintf(buffer, sizeof buffer, "decode %.1f ms, analyse %.1f ms, encode %.1f ms (%d x %d)",
                          t.decodeMs, t.analyseMs, t.encodeMs, page.width, page.height);
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << buffer;
            // Waits under a millisecond are the lock, not other pages.
            if (t.memoryWaitMs >= 1.0)
                std::cerr << ", waited " << std::lround(t.memoryWaitMs) << " ms for memory";
            std::cerr << '\n';
        }
    }
    return ok;
}

std::string pageName(const pageanalyzer::PageReport& report) {
    std::string name = report.file;
    if (report.pageCount > 1) name += ": page " + std::to_string(report.page);
    return name;
}

std::vector<PageOutput> processFile(const std::string& path, Worker& worker, const CommonOptions& options,
                                    const PageAction& action, int32_t onlyPage) {
    std::vector<PageOutput> pages;
    std::string error;
    int32_t photosSoFar = 0;
    const pageanalyzer::Image none;
    Clock::time_point start = Clock::now();
    std::unique_ptr<pageanalyzer::ImageFile> file = pageanalyzer::openImage(path, error, {options.dpi});
    if (file && onlyPage > file->pageCount()) {
        error = "has " + std::to_string(file->pageCount()) + " page(s), no page " + std::to_string(onlyPage);
        file.reset();
    }
    if (!file) {
        PageOutput out;
        out.report.file = path;
        out.report.page = 0;
        out.report.error = error;
        action(PageInput{none, *worker.analyzer, photosSoFar}, out);
        pages.push_back(std::move(out));
        return pages;
    }
    for (int32_t index = 0; index < file->pageCount(); ++index) {
        if (onlyPage > 0 && index + 1 != onlyPage) continue;
        PageOutput out;
        pageanalyzer::PageReport& report = out.report;
        report.file = path;
        report.page = index + 1;
        report.pageCount = file->pageCount();
        if (!pages.empty()) start = Clock::now();
        pageanalyzer::PageHeader header;
        bool decoded = file->readHeader(index, header, error);
        // A raster the analyzer cannot address at all is refused by
        // readPage from its header, with that reason, before any decoding.
        if (decoded && !beyondAddressing(header)) {
            const uint64_t needs = pageMemoryEstimate(header.width, header.height);
            decoded = worker.memory.reserve(needs, worker.analyzer, out.timings.memoryWaitMs, error);
            // The wait is not the decoder's time.
            start += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(out.timings.memoryWaitMs));
        }
        pageanalyzer::DecodedPage page;
        if (decoded) decoded = file->readPage(index, page, error);
        out.timings.decodeMs = millisecondsSince(start);
        out.warnings = std::move(page.warnings);
        report.dpiAssumed = page.dpiAssumed;
        if (!decoded) {
            report.error = error;
            action(PageInput{none, *worker.analyzer, photosSoFar}, out);
            pages.push_back(std::move(out));
            continue;
        }
        out.width = page.image.width;
        out.height = page.image.height;
        const int dpi = options.effectiveDpi(page.dpi);
        start = Clock::now();
        // A PDF page that draws nothing is its white paper, which the
        // analyzer finds blank; a book's empty pages need not be analysed.
        pageanalyzer::PageAnalysis paper;
        paper.width = page.image.width;
        paper.height = page.image.height;
        paper.dpi = dpi;
        pageanalyzer::PageResult result =
            page.drawsNothing ? pageanalyzer::PageResult(paper)
                              : pageanalyzer::analyzePage(*worker.analyzer, page.image.raster(), dpi,
                                                          options.settingsAt(dpi), options.page);
        out.timings.analyseMs = millisecondsSince(start);
        if (result) {
            report.analysis = *result;
        } else {
            report.error = result.error().message;
        }
        start = Clock::now();
        action(PageInput{page.image, *worker.analyzer, photosSoFar}, out);
        out.timings.encodeMs = millisecondsSince(start);
        pages.push_back(std::move(out));
    }
    return pages;
}

int runFiles(const std::vector<std::string>& files, const CommonOptions& options, const PageAction& action) {
    std::vector<std::vector<PageOutput>> results(files.size());
    bool ok = true;
    MemoryBudget budget(options.memoryLimit());
    // A file's size stands for its cost: decoding takes most of a page's
    // time and grows with the bytes to inflate. A file that cannot be read
    // costs nothing here and fails in its turn.
    std::vector<uint64_t> sizes(files.size(), 0);
    const unsigned workers = workerCount(files.size(), options.jobs);
    if (workers > 1) {
        for (size_t i = 0; i < files.size(); ++i) {
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(files[i], error);
            sizes[i] = error ? 0 : static_cast<uint64_t>(size);
        }
    }
    runInOrder(
        files.size(), options.jobs, &budget,
        [&](size_t i, Worker& worker) {
            try {
                results[i] = processFile(files[i], worker, options, action);
            } catch (const std::exception& e) {
                // The tool's own containers ran out of memory: one file
                // lost, not the run.
                PageOutput out;
                out.report.file = files[i];
                out.report.page = 0;
                out.report.error = dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                                       ? std::string("out of memory")
                                       : std::string("internal error (") + e.what() + ")";
                results[i].clear();
                results[i].push_back(std::move(out));
            }
        },
        [&](size_t i) {
            ok = emitPages(results[i], options) && ok;
            results[i].clear();
            results[i].shrink_to_fit();
        },
        wantProgress(files.size()), startOrder(sizes, workers));
    return ok ? exitOk : exitPageFailed;
}

}  // namespace pagetool
