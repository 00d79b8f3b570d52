// jobs.h: many files on a few worker threads, reported in input order.
//
//   runInOrder(files.size(), threads,
//              [&](size_t i, PageAnalyzer& analyzer) { results[i] = work(files[i], analyzer); },
//              [&](size_t i) { print(results[i]); });
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PageAnalyzer.h"
#include "memory_budget.h"

namespace pagetool {

// What a worker thread keeps from one item to the next: its analyzer, which
// keeps its planes for the next page, and its share of the memory budget.
struct Worker {
    explicit Worker(MemoryBudget* budget) : memory(budget) { analyzer.emplace(); }
    std::optional<pageanalyzer::PageAnalyzer> analyzer;  // always holds one
    PageMemory memory;
};

// The order in which to start items of the given costs on `threads`
// workers: in input order, except that each stretch of a few rounds of
// items, counted back from the last, starts its dearest first. A batch
// then ends on its cheapest items, instead of on one large scan that keeps
// a single worker busy while the others wait, and no item starts more than
// a stretch after its turn, so output still flows early. One worker keeps
// the input order.
std::vector<size_t> startOrder(const std::vector<uint64_t>& costs, unsigned threads);

// Runs work(i) for every i below `count` on `threads` workers (0: one per
// core), each a Worker of its own drawing on `budget` (null: no limit),
// starting them in the order of `order` (empty: input order; else a
// permutation of 0 .. count - 1), and calls emit(i) on the calling
// thread in the order of i, each as soon as it and all before it are done.
// With `progress`, a bar on stderr counts the finished items; it is cleared
// before every emit, so that emit may write to stderr. `work` must not
// throw.
void runInOrder(size_t count, unsigned threads, MemoryBudget* budget,
                const std::function<void(size_t, Worker&)>& work, const std::function<void(size_t)>& emit,
                bool progress, const std::vector<size_t>& order = {});

// The worker threads runInOrder starts for `count` items when asked for
// `threads` (0: one per core).
unsigned workerCount(size_t count, unsigned threads);

// A bar on stderr: "[####      ] 120/300 pages, 4.2 pages/s, 0:43 left"
// (with `unit` "pages"). Drawn at most ten times a second, and only for
// more than one item; `clear` takes it off the line, so that the line can
// be written to stderr.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled, std::string unit = {})
        : enabled_(enabled), unit_(std::move(unit)), start_(std::chrono::steady_clock::now()) {}
    // `done` of `total` items, the total a guess when `estimated`.
    void draw(size_t done, size_t total, bool estimated = false);
    void clear();

private:
    bool enabled_;
    std::string unit_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

// The bar's text after `seconds`: the rate and the time left once a second
// has passed and an item is done.
std::string progressLine(size_t done, size_t total, bool estimated, double seconds,
                         const std::string& unit = {});

// Whether a progress bar makes sense: stderr is a terminal and there is more
// than one item.
bool wantProgress(size_t count);

}  // namespace pagetool
