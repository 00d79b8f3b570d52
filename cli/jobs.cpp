// jobs.cpp: the worker threads and the ordered hand-over.
//   runInOrder    workers take the next index; the caller emits in order
//   startOrder    dearest first within each stretch of a few rounds
//   ProgressBar   items done, their rate and the time left, on a terminal
//
// Workers pull indices from one atomic counter, so a slow file delays no
// other worker; only emitting waits for the earliest unfinished file, which
// keeps the output in input order without holding back the work.
#include "jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "Page.h"

namespace pagetool {

namespace {

constexpr int barWidth = 30;
// Redrawing more often than this only costs the terminal's time.
constexpr double redrawSeconds = 0.1;

std::string clockText(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

std::string progressLine(size_t done, size_t total, bool estimated, double seconds, const std::string& unit) {
    const std::string units = unit.empty() ? std::string() : " " + unit;
    total = std::max(total, done);
    const int filled = static_cast<int>(barWidth * done / std::max<size_t>(total, 1));
    char line[160];
    int length =
        std::snprintf(line, sizeof line, "[%.*s%*s] %zu/%s%zu%s", filled, "##############################",
                      barWidth - filled, "", done, estimated ? "~" : "", total, units.c_str());
    // A rate from the first second or the first item says little.
    if (done > 0 && seconds >= 1.0 && length > 0 && static_cast<size_t>(length) < sizeof line) {
        const double rate = static_cast<double>(done) / seconds;
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length), ", %.1f%s/s, %s left", rate,
                      units.c_str(), clockText(static_cast<double>(total - done) / rate).c_str());
    }
    return line;
}

void ProgressBar::draw(size_t done, size_t total, bool estimated) {
    if (!enabled_ || total < 2) return;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (drawn_ && done != total && std::chrono::duration<double>(now - lastDraw_).count() < redrawSeconds)
        return;
    // Through std::cerr, which keeps the terminal (see main.cpp).
    std::cerr << "\r" << progressLine(done, total, estimated, seconds, unit_) << "\033[K" << std::flush;
    drawn_ = true;
    lastDraw_ = now;
}

void ProgressBar::clear() {
    if (!enabled_ || !drawn_) return;
    std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
}

bool wantProgress(size_t count) { return count > 1 && isatty(STDERR_FILENO) == 1; }

unsigned workerCount(size_t count, unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, count)));
}

std::vector<size_t> startOrder(const std::vector<uint64_t>& costs, unsigned threads) {
    std::vector<size_t> order(costs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    if (threads <= 1) return order;
    // Four rounds: enough for the dearest items of the last stretch to
    // start before its cheap ones have all been handed out.
    constexpr size_t roundsPerStretch = 4;
    const size_t stretch = roundsPerStretch * threads;
    for (size_t end = order.size(); end > 0;) {
        const size_t begin = end > stretch ? end - stretch : 0;
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
                         order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](size_t a, size_t b) { return costs[a] > costs[b]; });
        end = begin;
    }
    return order;
}

void runInOrder(size_t count, unsigned threads, MemoryBudget* budget,
                const std::function<void(size_t, Worker&)>& work, const std::function<void(size_t)>& emit,
                bool progress, const std::vector<size_t>& order) {
    if (count == 0) return;
    threads = workerCount(count, threads);

    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> done(count, 0);
    size_t doneCount = 0;

    auto worker = [&] {
        {
            Worker state(budget);
            for (size_t n = next++; n < count; n = next++) {
                const size_t i = order.empty() ? n : order[n];
                work(i, state);
                std::lock_guard lock(mutex);
                done[i] = 1;
                ++doneCount;
                finished.notify_one();
            }
        }
        // A worker out of items hands its pages back to the system now, on
        // its own thread, while others finish theirs: left to the process's
        // exit, every worker's pages would be freed one after another, which
        // takes a quarter of a second on fifteen workers.
        pageanalyzer::releasePageScratch();
        trimHeap();
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    ProgressBar bar(progress);
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock lock(mutex);
        // Later files may finish while this one still runs: the bar follows
        // them, the output waits.
        while (done[i] == 0) {
            const size_t seen = doneCount;
            lock.unlock();
            bar.draw(seen, count);
            lock.lock();
            finished.wait(lock, [&] { return done[i] != 0 || doneCount != seen; });
        }
        const size_t shown = doneCount;
        lock.unlock();
        bar.clear();
        emit(i);
        bar.draw(shown, count);
    }
    bar.clear();
    for (std::thread& thread : pool)
        thread.join();
}

}  // namespace pagetool
