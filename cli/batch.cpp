// batch.cpp: files to pages, pages to printed lines.
//   processFile  one file's pages in turn on one worker (overlay)
//   runFiles     every page of every file on the workers, each printed once
//                it and all before it are done
//
// Pages are the unit of work: a worker takes the next page of the earliest
// file that has one left, or opens the next file; the pages of one long
// file go to every worker. Every page is decoded, analysed and reported on
// its own: a file or page that fails is reported on stderr ("pageanalyzer:
// FILE: reason") and the rest go on.
//
// The pages of one file take their memory in page order (a page waits for
// its turn), so that a page that holds memory never waits for an earlier
// page of its file that has none: a command that numbers on from the
// earlier pages' photos (extract) waits only for pages that can finish.
#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include "inputs.h"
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

// The report of a file that could not be opened, handed to the command.
PageOutput failedFile(const std::string& path, const std::string& error, Worker& worker,
                      const PageAction& action) {
    PageOutput out;
    out.report.file = path;
    out.report.page = 0;
    out.report.error = error;
    const pageanalyzer::Image none;
    const std::function<int32_t()> noPhotos = [] { return int32_t{0}; };
    action(PageInput{none, *worker.analyzer, noPhotos}, out);
    return out;
}

// A page's first step: its header read and its memory reserved. False, with
// the reason in `error`, when the page failed at that.
bool reservePage(const pageanalyzer::ImageFile& file, int32_t index, std::mutex* reading, Worker& worker,
                 PageOutput& out, Clock::time_point& start, std::string& error) {
    pageanalyzer::PageHeader header;
    bool ok = false;
    {
        std::unique_lock lock =
            reading != nullptr ? std::unique_lock(*reading) : std::unique_lock<std::mutex>();
        ok = file.readHeader(index, header, error);
    }
    // A raster the analyzer cannot address at all is refused by readPage
    // from its header, with that reason, before any decoding.
    if (ok && !beyondAddressing(header)) {
        const uint64_t needs = pageMemoryEstimate(header.width, header.height);
        ok = worker.memory.reserve(needs, worker.analyzer, out.timings.memoryWaitMs, error);
        // The wait is not the decoder's time.
        start += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(out.timings.memoryWaitMs));
    }
    return ok;
}

// The rest of the page: decoded, analysed, handed to the command, its
// photos counted through `analysed` (0 for a page that failed).
void finishPage(const pageanalyzer::ImageFile& file, int32_t index, std::mutex* reading, bool reserved,
                std::string error, Worker& worker, const CommonOptions& options, const PageAction& action,
                const std::function<int32_t()>& photosBefore, const std::function<void(int32_t)>& analysed,
                Clock::time_point start, PageOutput& out) {
    pageanalyzer::PageReport& report = out.report;
    const pageanalyzer::Image none;
    pageanalyzer::DecodedPage page;
    bool decoded = false;
    if (reserved) {
        std::unique_lock lock =
            reading != nullptr ? std::unique_lock(*reading) : std::unique_lock<std::mutex>();
        decoded = file.readPage(index, page, error);
    }
    out.timings.decodeMs = millisecondsSince(start);
    out.warnings = std::move(page.warnings);
    report.dpiAssumed = page.dpiAssumed;
    if (!decoded) {
        report.error = error;
        analysed(0);
        action(PageInput{none, *worker.analyzer, photosBefore}, out);
        return;
    }
    report.orientation = page.orientation;
    out.width = page.image.width;
    out.height = page.image.height;
    const int dpi = options.effectiveDpi(page.dpi);
    start = Clock::now();
    // A PDF page that draws nothing is its white paper, which the analyzer
    // finds blank; a book's empty pages need not be analysed.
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
    action(PageInput{page.image, *worker.analyzer, photosBefore}, out);
    out.timings.encodeMs = millisecondsSince(start);
    // Counted after the command, which may have corrected the page's photos
    // (extract --regions): the next pages number on from what it cut out.
    analysed(out.report.error.empty() && out.report.analysis
                 ? static_cast<int32_t>(out.report.analysis->photos.size())
                 : 0);
}

std::string errorOf(const std::exception& e) {
    // The tool's own containers ran out of memory: one page lost, not the run.
    return dynamic_cast<const std::bad_alloc*>(&e) != nullptr
               ? std::string("out of memory")
               : std::string("internal error (") + e.what() + ")";
}

}  // namespace

void emitPage(const PageOutput& page, const CommonOptions& options, bool& ok) {
    for (const std::string& line : page.lines)
        std::cout << line << '\n';
    // A run that is stopped keeps every record printed so far.
    std::cout.flush();
    for (const std::string& warning : page.warnings)
        std::cerr << "pageanalyzer: " << pageName(page.report)
                  << ": warning: " << pageanalyzer::terminalText(warning) << '\n';
    if (!page.report.error.empty()) {
        ok = false;
        std::cerr << "pageanalyzer: " << pageName(page.report) << ": "
                  << pageanalyzer::terminalText(page.report.error) << '\n';
    }
    for (const std::string& error : page.errors) {
        ok = false;
        std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << pageanalyzer::terminalText(error)
                  << '\n';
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

bool emitPages(const std::vector<PageOutput>& pages, const CommonOptions& options) {
    bool ok = true;
    for (const PageOutput& page : pages)
        emitPage(page, options, ok);
    return ok;
}

std::string pageName(const pageanalyzer::PageReport& report) {
    std::string name = pageanalyzer::terminalName(report.file);
    if (report.pageCount > 1) name += ": page " + std::to_string(report.page);
    return name;
}

std::vector<PageOutput> processFile(const std::string& path, Worker& worker, const CommonOptions& options,
                                    const PageAction& action, int32_t onlyPage) {
    std::vector<PageOutput> pages;
    std::string error;
    Clock::time_point start = Clock::now();
    std::unique_ptr<pageanalyzer::ImageFile> file =
        openInput(path, options.openOptions(), options.memoryLimit(), error);
    if (file && onlyPage > file->pageCount()) {
        error = "has " + std::to_string(file->pageCount()) + " page(s), no page " + std::to_string(onlyPage);
        file.reset();
    }
    if (!file) {
        pages.push_back(failedFile(path, error, worker, action));
        return pages;
    }
    int32_t photosSoFar = 0;
    const std::function<int32_t()> photosBefore = [&] { return photosSoFar; };
    const std::function<void(int32_t)> analysed = [](int32_t) {};
    for (int32_t index = 0; index < file->pageCount(); ++index) {
        if (onlyPage > 0 && index + 1 != onlyPage) continue;
        PageOutput out;
        out.report.file = path;
        out.report.page = index + 1;
        out.report.pageCount = file->pageCount();
        if (!pages.empty()) start = Clock::now();
        error.clear();
        const bool reserved = reservePage(*file, index, nullptr, worker, out, start, error);
        finishPage(*file, index, nullptr, reserved, error, worker, options, action, photosBefore, analysed,
                   start, out);
        if (out.report.error.empty() && out.report.analysis)
            photosSoFar += static_cast<int32_t>(out.report.analysis->photos.size());
        pages.push_back(std::move(out));
    }
    return pages;
}

namespace {

// One input of a run and its pages on their way to the output.
struct Input {
    enum class State { Waiting, Opening, Open };
    std::string path;
    size_t startPosition = 0;  // its place in the start order
    State state = State::Waiting;
    std::unique_ptr<pageanalyzer::ImageFile> file;  // let go of once its last page is done
    int32_t pages = 0;                // outputs: its pages, or the one error of a file that did not open
    int32_t handedOut = 0;            // pages given to workers
    int32_t turn = 0;                 // the page whose turn it is to take memory
    int32_t finished = 0;             // pages done
    int32_t photosKnown = 0;          // pages from the first whose photos are counted
    std::vector<int32_t> photoCount;  // per page; -1 until analysed
    std::vector<int32_t> photosUpTo;  // photos of the pages before each, up to photosKnown
    std::vector<char> done;
    std::vector<PageOutput> outputs;
    std::mutex readingMutex;

    // What a worker locks to read one of its pages, null when they may be
    // read at once.
    std::mutex* reading() { return file->readsPagesConcurrently() ? nullptr : &readingMutex; }
};

class PageRun {
public:
    PageRun(const std::vector<std::string>& files, const CommonOptions& options, const PageAction& action)
        : options_(options), action_(action), budget_(options.memoryLimit()), inputs_(files.size()) {
        for (size_t i = 0; i < files.size(); ++i)
            inputs_[i].path = files[i];
    }

    int run() {
        const size_t count = inputs_.size();
        if (count == 0) return exitOk;
        // A file's size stands for its cost: decoding takes most of a
        // page's time and grows with the bytes to inflate. A file that
        // cannot be read costs nothing here and fails in its turn.
        const unsigned workers = workerCount(std::numeric_limits<size_t>::max(), options_.jobs);
        std::vector<uint64_t> sizes(count, 0);
        if (workers > 1) {
            for (size_t i = 0; i < count; ++i) {
                std::error_code error;
                const uintmax_t size = std::filesystem::file_size(inputs_[i].path, error);
                sizes[i] = error ? 0 : static_cast<uint64_t>(size);
            }
        }
        order_ = startOrder(sizes, workers);
        for (size_t n = 0; n < count; ++n)
            inputs_[order_[n]].startPosition = n;
        std::vector<std::thread> pool;
        pool.reserve(workers);
        for (unsigned t = 0; t < workers; ++t)
            pool.emplace_back([this] { work(); });
        const bool ok = emitAll();
        for (std::thread& thread : pool)
            thread.join();
        return ok ? exitOk : exitPageFailed;
    }

private:
    // Waits on `changed_` for `ready`, first giving back the worker's
    // memory whenever another worker waits for some: what this worker waits
    // for may be that worker's page.
    template <class Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, Worker& worker, Ready ready) {
        while (!ready()) {
            if (worker.memory.holds() && worker.memory.othersWait()) {
                lock.unlock();
                worker.memory.giveBack(worker.analyzer);
                lock.lock();
                continue;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    void work() {
        {
            Worker worker(&budget_);
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!active_.empty()) {
                    Input& input = inputs_[active_.front()];
                    const int32_t index = input.handedOut++;
                    if (input.handedOut == input.pages) active_.pop_front();
                    runPage(lock, input, index, worker);
                } else if (nextOpen_ < inputs_.size()) {
                    openNext(lock, worker);
                } else if (opening_ > 0) {
                    waitFor(lock, worker, [&] { return !active_.empty() || opening_ == 0; });
                } else {
                    break;
                }
            }
        }
        // A worker out of pages hands its memory back to the system now, on
        // its own thread, while others finish theirs: left to the process's
        // exit, every worker's pages would be freed one after another, which
        // takes a quarter of a second on fifteen workers.
        pageanalyzer::releasePageScratch();
        trimHeap();
    }

    void openNext(std::unique_lock<std::mutex>& lock, Worker& worker) {
        Input& input = inputs_[order_[nextOpen_++]];
        input.state = Input::State::Opening;
        ++opening_;
        lock.unlock();
        std::string error;
        std::unique_ptr<pageanalyzer::ImageFile> file;
        try {
            file = openInput(input.path, options_.openOptions(), options_.memoryLimit(), error);
        } catch (const std::exception& e) {
            error = errorOf(e);
        }
        std::optional<PageOutput> failed;
        if (!file) {
            try {
                failed = failedFile(input.path, error, worker, action_);
            } catch (const std::exception& e) {
                failed = PageOutput{};
                failed->report.file = input.path;
                failed->report.page = 0;
                failed->report.error = error + "; " + errorOf(e);
            }
        }
        lock.lock();
        --opening_;
        input.state = Input::State::Open;
        if (failed) {
            input.pages = 1;
            input.handedOut = input.finished = 1;
            input.outputs.push_back(std::move(*failed));
            input.done.assign(1, 1);
            ++donePages_;
        } else {
            input.pages = file->pageCount();
            input.file = std::move(file);
            input.outputs.resize(static_cast<size_t>(input.pages));
            input.done.assign(static_cast<size_t>(input.pages), 0);
            input.photoCount.assign(static_cast<size_t>(input.pages), -1);
            input.photosUpTo.assign(static_cast<size_t>(input.pages) + 1, 0);
            // Files opened by other workers meanwhile stay in start order.
            const size_t me = static_cast<size_t>(&input - inputs_.data());
            auto at = std::find_if(active_.begin(), active_.end(), [&](size_t other) {
                return inputs_[other].startPosition > input.startPosition;
            });
            if (input.pages > 0) active_.insert(at, me);
        }
        ++filesOpen_;
        pagesKnown_ += static_cast<size_t>(input.pages);
        changed_.notify_all();
    }

    // Page `index` of `input`, with the lock held on entry and on return.
    void runPage(std::unique_lock<std::mutex>& lock, Input& input, int32_t index, Worker& worker) {
        waitFor(lock, worker, [&] { return input.turn == index; });
        lock.unlock();
        PageOutput out;
        out.report.file = input.path;
        out.report.page = index + 1;
        out.report.pageCount = input.pages;
        Clock::time_point start = Clock::now();
        std::string error;
        bool reserved = false;
        bool counted = false;
        const std::function<void(int32_t)> analysed = [&](int32_t photos) {
            std::lock_guard guard(mutex_);
            counted = true;
            input.photoCount[static_cast<size_t>(index)] = photos;
            while (input.photosKnown < input.pages &&
                   input.photoCount[static_cast<size_t>(input.photosKnown)] >= 0) {
                const size_t k = static_cast<size_t>(input.photosKnown);
                input.photosUpTo[k + 1] = input.photosUpTo[k] + input.photoCount[k];
                ++input.photosKnown;
            }
            changed_.notify_all();
        };
        const std::function<int32_t()> photosBefore = [&] {
            std::unique_lock wait(mutex_);
            changed_.wait(wait, [&] { return input.photosKnown >= index; });
            return input.photosUpTo[static_cast<size_t>(index)];
        };
        try {
            reserved = reservePage(*input.file, index, input.reading(), worker, out, start, error);
        } catch (const std::exception& e) {
            error = errorOf(e);
        }
        {
            std::lock_guard guard(mutex_);
            ++input.turn;
            changed_.notify_all();
        }
        try {
            finishPage(*input.file, index, input.reading(), reserved, error, worker, options_, action_,
                       photosBefore, analysed, start, out);
        } catch (const std::exception& e) {
            out.report.analysis.reset();
            out.report.error = errorOf(e);
        }
        if (!counted) analysed(0);
        lock.lock();
        input.outputs[static_cast<size_t>(index)] = std::move(out);
        input.done[static_cast<size_t>(index)] = 1;
        ++donePages_;
        if (++input.finished == input.pages) input.file.reset();
        changed_.notify_all();
    }

    // The pages in input order, each as soon as it is done; the exit status.
    bool emitAll() {
        bool ok = true;
        ProgressBar bar(isatty(STDERR_FILENO) == 1, "pages");
        std::unique_lock lock(mutex_);
        auto waitUntil = [&](auto ready) {
            while (!ready()) {
                drawBar(lock, bar);
                changed_.wait_for(lock, std::chrono::milliseconds(200));
            }
        };
        for (Input& input : inputs_) {
            waitUntil([&] { return input.state == Input::State::Open; });
            for (size_t k = 0; k < static_cast<size_t>(input.pages); ++k) {
                waitUntil([&] { return input.done[k] != 0; });
                PageOutput out = std::move(input.outputs[k]);
                input.outputs[k] = PageOutput{};
                lock.unlock();
                bar.clear();
                emitPage(out, options_, ok);
                lock.lock();
                drawBar(lock, bar);
            }
            input.outputs.clear();
            input.outputs.shrink_to_fit();
        }
        lock.unlock();
        bar.clear();
        return ok;
    }

    // The bar with the lock held: pages done of the pages known, and for
    // the files not opened yet as many as the opened ones have on average.
    void drawBar(std::unique_lock<std::mutex>& lock, ProgressBar& bar) {
        const size_t unopened = inputs_.size() - filesOpen_;
        const size_t perFile = filesOpen_ > 0 ? std::max<size_t>(1, pagesKnown_ / filesOpen_) : 1;
        const size_t total = pagesKnown_ + unopened * perFile;
        const size_t done = donePages_;
        lock.unlock();
        bar.draw(done, total, unopened > 0);
        lock.lock();
    }

    const CommonOptions& options_;
    const PageAction& action_;
    MemoryBudget budget_;
    std::vector<Input> inputs_;
    std::vector<size_t> order_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> active_;  // open inputs with pages to hand out, in start order
    size_t nextOpen_ = 0;        // in the start order
    size_t opening_ = 0;
    size_t filesOpen_ = 0, pagesKnown_ = 0, donePages_ = 0;
};

}  // namespace

int runFiles(const std::vector<std::string>& files, const CommonOptions& options, const PageAction& action) {
    return PageRun(files, options, action).run();
}

}  // namespace pagetool
