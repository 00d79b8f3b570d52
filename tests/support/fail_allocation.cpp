// fail_allocation.cpp: the replaced nothrow array allocation.
#include "fail_allocation.h"

#include <atomic>
#include <new>

namespace {

// Counts nothrow array allocations and makes a chosen one return null. Guards share these globals,
// so a second guard overrides the first.
std::atomic<int> allocations{0};
std::atomic<int> failAt{0};
std::atomic<bool> failed{false};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    const int count = ++allocations;
    // Equality makes the failure one-shot: with failAt 2, call 2 returns null and call 3 allocates
    // normally.
    if (failAt != 0 && count == failAt) {
        failed = true;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept { ::operator delete[](pointer); }

namespace testsupport {

FailAllocation::FailAllocation(int nth) {
    allocations = 0;
    failed = false;
    failAt = nth;
}

FailAllocation::~FailAllocation() { failAt = 0; }

bool FailAllocation::triggered() const { return failed; }

int countAllocations(const std::function<void()>& work) {
    // Taking a difference avoids resetting the count, but `work` must not construct a guard, which
    // zeroes it.
    const int before = allocations;
    work();
    return allocations - before;
}

}  // namespace testsupport
