// jobs_test.cpp: items start dearest first near the end of a batch and are
// still emitted in input order.
//   startOrder  stretches counted back from the last item, each dearest first
//   runInOrder  every item worked once, started as asked, emitted in order
//   progressLine  the bar's count, rate and time left
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "jobs.h"

namespace {

using pagetool::runInOrder;
using pagetool::startOrder;
using pagetool::Worker;

TEST(StartOrder, StartsEachStretchDearestFirstCountedFromTheEnd) {
    const struct {
        std::vector<uint64_t> costs;
        unsigned threads;
        std::vector<size_t> order;
    } cases[] = {
        {{}, 4, {}},
        // One worker: the input order, however the costs fall.
        {{1, 9, 5}, 1, {0, 1, 2}},
        // One stretch (4 rounds of 2 workers) holds them all; equal costs
        // keep their input order.
        {{3, 9, 3, 7, 1}, 2, {1, 3, 0, 2, 4}},
        // Ten items, stretches of eight: the last eight are sorted, the
        // first two on their own.
        {{1, 2, 5, 0, 9, 4, 8, 3, 7, 6}, 2, {1, 0, 4, 6, 8, 9, 2, 5, 7, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startOrder(c.costs, c.threads), c.order) << c.costs.size() << " items on " << c.threads;
}

TEST(RunInOrder, StartsItemsAsAskedAndEmitsThemInInputOrder) {
    constexpr size_t count = 40;
    std::vector<size_t> order(count);
    for (size_t n = 0; n < count; ++n)
        order[n] = count - 1 - n;
    for (unsigned threads : {1u, 3u}) {
        std::mutex mutex;
        std::vector<size_t> started, emitted;
        std::vector<std::atomic<int>> worked(count);
        runInOrder(
            count, threads, nullptr,
            [&](size_t i, Worker&) {
                {
                    std::lock_guard lock(mutex);
                    started.push_back(i);
                }
                ++worked[i];
            },
            [&](size_t i) { emitted.push_back(i); }, false, order);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(worked[i], 1) << "item " << i << " on " << threads;
            EXPECT_EQ(emitted[i], i) << threads;
        }
        // Alone, a worker takes them exactly in the order given.
        if (threads == 1) {
            EXPECT_EQ(started, order);
        }
    }
}

}  // namespace

namespace {

TEST(ProgressLine, GivesTheRateAndTheTimeLeftOnceASecondHasPassed) {
    using pagetool::progressLine;
    EXPECT_EQ(progressLine(0, 10, false, 0.0), "[                              ] 0/10");
    // Before a second the rate says little and is left out.
    EXPECT_EQ(progressLine(3, 10, false, 0.5), "[#########                     ] 3/10");
    EXPECT_EQ(progressLine(50, 200, true, 10.0, "pages"),
              "[#######                       ] 50/~200 pages, 5.0 pages/s, 0:30 left");
    EXPECT_EQ(progressLine(1, 7201, false, 1.0, "pages"),
              "[                              ] 1/7201 pages, 1.0 pages/s, 2:00:00 left");
    // A guessed total below what is done already is no total.
    EXPECT_EQ(progressLine(12, 10, true, 2.0), "[##############################] 12/~12, 6.0/s, 0:00 left");
}

}  // namespace
