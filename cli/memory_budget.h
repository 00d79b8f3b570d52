// memory_budget.h: how much memory the pages being worked on may take
// together.
//
//   MemoryBudget budget(limit);                     // shared by the workers
//   PageMemory memory(&budget);                     // one per worker
//   if (!memory.reserve(pageMemoryEstimate(w, h), analyzer, error)) ...  // too large
//   ... decode and analyse the page ...
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "PageAnalyzer.h"

namespace pagetool {

// What analysing a page of `width` x `height` pixels takes at its peak, from
// the header alone: the 32 bpp raster (4 bytes a pixel), the decoder's own
// copy before conversion (up to 4), and the analyzer's gray (1), label (4),
// edge (4) and chroma (8) planes. Crops and the overlay are cut from the
// raster while the planes are no larger, so they fit in the same sum.
inline constexpr uint64_t bytesPerPagePixel = 4 + 4 + 1 + 4 + 4 + 8;
uint64_t pageMemoryEstimate(int64_t width, int64_t height);

// The default of --memory-limit: four fifths of the memory available when
// the tool starts (MemAvailable), or of the physical memory when that is
// not known.
uint64_t defaultMemoryLimit();

// Parses a size such as "512M", "2G", "1.5G" or "300000000" (bytes; K, M,
// G and T are powers of 1024, an optional B or iB after them). False for
// anything else or for 0.
bool parseMemorySize(const std::string& text, uint64_t& bytes);

// "8.2 GB", "512 MB": a size for a person.
std::string memoryText(uint64_t bytes);

// The memory all pages being worked on may take together. Requests are
// served in the order they were made, so a large page is not passed over
// for ever by small ones.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    uint64_t limit() const { return limit_; }
    // Waits until `bytes` (at most the limit) fit beside what is held.
    void acquire(uint64_t bytes);
    void release(uint64_t bytes);
    // Whether a request is waiting.
    bool contended();

private:
    const uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t held_ = 0;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};

// Hands the heap's free pages back to the system (malloc_trim). Not under
// a sanitizer, whose allocator replaces the heap: glibc would trim arenas
// it never set up, and workers trimming at once crash in its first setup.
void trimHeap();

// One worker's share of a budget. A worker holds what its page needs, and
// keeps holding it from page to page, since its analyzer keeps the planes
// of the last page for the next one; it gives everything back, planes and
// all, when its next page needs more or another worker is waiting, and only
// then waits itself, so no worker ever waits while holding memory.
class PageMemory {
public:
    explicit PageMemory(MemoryBudget* budget) : budget_(budget) {}  // null: no limit
    ~PageMemory();
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    // Makes room for a page that needs `bytes`; may replace `analyzer` by a
    // fresh one to let go of its planes. False, with the reason, when the
    // page needs more than the whole limit. `waitedMs` is how long it waited.
    bool reserve(uint64_t bytes, std::optional<pageanalyzer::PageAnalyzer>& analyzer, double& waitedMs,
                 std::string& error);
    // Whether this worker holds a share, and whether another worker waits
    // for memory: a worker about to wait for something else gives its share
    // back first when both are true, so that it never keeps memory from the
    // page it waits for.
    bool holds() const { return held_ > 0; }
    bool othersWait() const { return budget_ != nullptr && budget_->contended(); }
    // Gives everything back, the planes of `analyzer` too.
    void giveBack(std::optional<pageanalyzer::PageAnalyzer>& analyzer);

private:
    MemoryBudget* budget_;
    uint64_t held_ = 0;
};

}  // namespace pagetool
