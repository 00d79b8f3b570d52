// jobs.cpp: the worker threads and the ordered hand-over.
//   runInOrder    workers take the next index; the caller emits in order
//   wantProgress  a bar only on a terminal
//
// Workers pull indices from one atomic counter, so a slow file delays no
// other worker; only emitting waits for the earliest unfinished file, which
// keeps the output in input order without holding back the work.
#include "jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace pagetool {

namespace {

constexpr int barWidth = 30;

class ProgressBar {
public:
    ProgressBar(bool enabled, size_t total) : enabled_(enabled), total_(total) {}

    void draw(size_t done) {
        if (!enabled_) return;
        const int filled = static_cast<int>(barWidth * done / std::max<size_t>(total_, 1));
        char line[96];
        std::snprintf(line, sizeof line, "\r[%.*s%*s] %zu/%zu", filled, "##############################",
                      barWidth - filled, "", done, total_);
        // Through std::cerr, which keeps the terminal (see main.cpp).
        std::cerr << line << std::flush;
        drawn_ = true;
    }

    void clear() {
        if (!enabled_ || !drawn_) return;
        std::cerr << "\r\033[K" << std::flush;
        drawn_ = false;
    }

private:
    bool enabled_;
    size_t total_;
    bool drawn_ = false;
};

}  // namespace

bool wantProgress(size_t count) { return count > 1 && isatty(STDERR_FILENO) == 1; }

void runInOrder(size_t count, unsigned threads, MemoryBudget* budget,
                const std::function<void(size_t, Worker&)>& work, const std::function<void(size_t)>& emit,
                bool progress) {
    if (count == 0) return;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, count));

    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> done(count, 0);
    size_t doneCount = 0;

    auto worker = [&] {
        Worker state(budget);
        for (size_t i = next++; i < count; i = next++) {
            work(i, state);
            std::lock_guard lock(mutex);
            done[i] = 1;
            ++doneCount;
            finished.notify_one();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    ProgressBar bar(progress, count);
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock lock(mutex);
        // Later files may finish while this one still runs: the bar follows
        // them, the output waits.
        while (done[i] == 0) {
            const size_t seen = doneCount;
            lock.unlock();
            bar.draw(seen);
            lock.lock();
            finished.wait(lock, [&] { return done[i] != 0 || doneCount != seen; });
        }
        const size_t shown = doneCount;
        lock.unlock();
        bar.clear();
        emit(i);
        bar.draw(shown);
    }
    bar.clear();
    for (std::thread& thread : pool)
        thread.join();
}

}  // namespace pagetool
