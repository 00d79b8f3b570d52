// memory_budget_test.cpp: pages share the memory budget without ever
// holding more than it together.
//   MemoryBudget  concurrent holders stay within the limit; requests are
//                 served in order
//   PageMemory    a worker keeps its share while alone and gives it back
//                 when another waits
//   parseMemorySize
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "memory_budget.h"

namespace {

using pagetool::MemoryBudget;
using pagetool::PageMemory;

TEST(MemoryBudget, HoldersTogetherNeverExceedTheLimit) {
    constexpr uint64_t limit = 100;
    MemoryBudget budget(limit);
    std::atomic<uint64_t> held{0}, peak{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 200; ++i) {
                // From 1 to 100 bytes: not zero and not above the limit, so any one request can be
                // met once the other holders have let go.
                const uint64_t bytes = 1 + random() % limit;
                budget.acquire(bytes);
                // The sum after this thread's own bytes went in, taken in the same atomic step, so
                // no other holder can slip between the adding and the reading.
                const uint64_t now = held += bytes;
                uint64_t seen = peak;
                // A failed exchange loads the current peak into seen, so the loop ends once the
                // peak is at least now, whichever thread raised it.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                // Taken off before the release: the other way round, a waiting thread could add
                // the freed bytes while these were still counted, and the peak would pass 100
                // although the budget kept its limit.
                held -= bytes;
                budget.release(bytes);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(peak.load(), limit);
    EXPECT_GT(peak.load(), limit / 2) << "the holders did run side by side";
}

TEST(MemoryBudget, ALargeRequestIsNotPassedOverBySmallOnes) {
    MemoryBudget budget(100);
    budget.acquire(60);
    std::atomic<bool> largeServed{false}, smallServed{false};
    std::thread large([&] {
        budget.acquire(80);
        largeServed = true;
        budget.release(80);
    });
    // The 80 must be waiting before the 30 is asked for; otherwise the small request could come
    // first and rightly be served.
    while (!budget.contended())
        std::this_thread::yield();
    // 30 would fit beside the 60 held, but the 80 asked first.
    std::thread small([&] {
        budget.acquire(30);
        smallServed = true;
        // Once the 60 is released, the 80 leaves only 20 free, so the 30 has to wait for
        // release(80), and largeServed is set before that call.
        EXPECT_TRUE(largeServed.load());
        budget.release(30);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(largeServed.load());
    EXPECT_FALSE(smallServed.load());
    budget.release(60);
    large.join();
    small.join();
    EXPECT_TRUE(smallServed.load());
}

TEST(PageMemory, KeepsItsShareWhileAloneAndGivesItBackWhenAnotherWaits) {
    MemoryBudget budget(100);
    std::optional<pageanalyzer::PageAnalyzer> analyzer;
    analyzer.emplace();
    std::string error;
    double waited = 0;
    {
        // The inner scope ends the life of first before the acquire(100) below, which would wait
        // for good on bytes still held.
        PageMemory first(&budget);
        ASSERT_TRUE(first.reserve(70, analyzer, waited, error));
        // A smaller page next: the share held covers it.
        ASSERT_TRUE(first.reserve(50, analyzer, waited, error));
        std::atomic<bool> served{false};
        std::thread other([&] {
            std::optional<pageanalyzer::PageAnalyzer> own;
            own.emplace();
            PageMemory second(&budget);
            double w = 0;
            std::string e;
            // 70 and 60 make 130, so this waits until first gives its share back; the share of
            // second goes back when it is destroyed at the thread's end.
            ASSERT_TRUE(second.reserve(60, own, w, e));
            served = true;
        });
        while (!budget.contended())
            std::this_thread::yield();
        EXPECT_FALSE(served.load());
        // Another page waits: this worker gives its 70 back and queues
        // behind it.
        ASSERT_TRUE(first.reserve(50, analyzer, waited, error));
        // 50 does not fit beside the 60 of second either, so the reserve above returned only after
        // second had been served and had let go.
        other.join();
        EXPECT_TRUE(served.load());
        EXPECT_TRUE(analyzer.has_value()) << "a fresh analyzer replaces the one with the planes";
    }
    // Everything was given back: the whole limit is free again.
    budget.acquire(100);
    budget.release(100);
}

TEST(PageMemory, APageLargerThanTheLimitFailsWithTheSizes) {
    MemoryBudget budget(uint64_t{64} << 20);
    PageMemory memory(&budget);
    std::optional<pageanalyzer::PageAnalyzer> analyzer;
    analyzer.emplace();
    std::string error;
    double waited = 0;
    EXPECT_FALSE(memory.reserve(pagetool::pageMemoryEstimate(4000, 4000), analyzer, waited, error));
    EXPECT_EQ(error, "needs about 382 MB to analyse, more than the memory limit of 64 MB (--memory-limit)");
}

TEST(MemorySize, ParsesBytesAndBinaryUnits) {
    const struct {
        const char* text;
        uint64_t bytes;  // 0: refused
    } cases[] = {
        {"300000000", 300000000},
        {"512M", 512ull << 20},
        {"2G", 2ull << 30},
        {"1.5G", 3ull << 29},
        {"64k", 64ull << 10},
        {"2GiB", 2ull << 30},
        {"1T", 1ull << 40},
        {"0", 0},
        {"-1G", 0},
        {"G", 0},
        {"12X", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 0;
        // A 0 in the table stands for a refusal, so the text "0" is refused like malformed text.
        // 1.5G is 3 x 2^29 = 1610612736 bytes.
        EXPECT_EQ(pagetool::parseMemorySize(c.text, bytes), c.bytes != 0);
        if (c.bytes != 0) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

}  // namespace
