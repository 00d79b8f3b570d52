// memory_budget.cpp: the shared budget and each worker's share of it.
//   MemoryBudget::acquire  tickets in request order, served while they fit
//   PageMemory::reserve    keep, grow by giving back and asking anew, or wait
//
// The tool keeps freed memory in its heap (see main.cpp), each worker
// thread in an arena of its own; memory one worker gave back would stay
// with that worker's arena. So a worker that lets go of its share because
// another is waiting also hands the freed pages back to the system
// (malloc_trim), for the waiting page to be served from.
#include "memory_budget.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>

#include "Page.h"

namespace pagetool {

namespace {

constexpr uint64_t fifthsAvailable = 4;

// MemAvailable from /proc/meminfo in bytes, 0 when unknown.
uint64_t availableMemory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    while (in >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") return kilobytes * 1024;
    return 0;
}

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace

uint64_t pageMemoryEstimate(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPagePixel;
}

uint64_t defaultMemoryLimit() {
    uint64_t memory = availableMemory();
    if (memory == 0) memory = physicalMemory();
    return memory / 5 * fifthsAvailable;
}

bool parseMemorySize(const std::string& text, uint64_t& bytes) {
    static const std::regex pattern(R"(^\s*([0-9]+(\.[0-9]+)?)\s*([kKmMgGtT]?)(i?[bB])?\s*$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return false;
    double value = std::stod(match[1].str());
    const std::string unit = match[3].str();
    const std::string units = "kmgt";
    if (!unit.empty()) {
        const auto power =
            units.find(static_cast<char>(std::tolower(static_cast<unsigned char>(unit[0])))) + 1;
        value *= std::pow(1024.0, static_cast<double>(power));
    }
    if (!(value >= 1.0) || value > 1e18) return false;
    bytes = static_cast<uint64_t>(value);
    return true;
}

std::string memoryText(uint64_t bytes) {
    char text[32];
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (mb >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f GB", mb / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(mb));
    }
    return text;
}

void MemoryBudget::acquire(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && held_ + bytes <= limit_; });
    held_ += bytes;
    ++serving_;
    // The next ticket may fit too.
    changed_.notify_all();
}

void MemoryBudget::release(uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

bool MemoryBudget::contended() {
    std::lock_guard lock(mutex_);
    return serving_ != nextTicket_;
}

void trimHeap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
    malloc_trim(0);
#endif
#else
    malloc_trim(0);
#endif
}

void PageMemory::giveBack(std::optional<pageanalyzer::PageAnalyzer>& analyzer) {
    if (budget_ == nullptr || held_ == 0) return;
    analyzer.reset();
    analyzer.emplace();
    // So do the buffers the page pipeline keeps for the thread's next page.
    pageanalyzer::releasePageScratch();
    trimHeap();
    budget_->release(held_);
    held_ = 0;
}

PageMemory::~PageMemory() {
    if (budget_ != nullptr && held_ > 0) budget_->release(held_);
}

bool PageMemory::reserve(uint64_t bytes, std::optional<pageanalyzer::PageAnalyzer>& analyzer,
                         double& waitedMs, std::string& error) {
    waitedMs = 0.0;
    if (budget_ == nullptr) return true;
    if (bytes > budget_->limit()) {
        error = "needs about " + memoryText(bytes) + " to analyse, more than the memory limit of " +
                memoryText(budget_->limit()) + " (--memory-limit)";
        return false;
    }
    // The planes the analyzer keeps are no larger than what is held, and
    // each is released before its successor is made: a page that needs no
    // more than is held fits beside them.
    if (held_ > 0 && bytes <= held_ && !budget_->contended()) return true;
    giveBack(analyzer);
    const auto start = std::chrono::steady_clock::now();
    budget_->acquire(bytes);
    held_ = bytes;
    waitedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return true;
}

}  // namespace pagetool
