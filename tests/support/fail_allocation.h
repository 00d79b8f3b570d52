// fail_allocation.h: fail one of the analyzer's allocations on purpose.
//
// Every plane, array and scratch table of the analyzer comes from
// new (std::nothrow) T[n]; this test binary replaces that operator so that
// a test can make the k-th such allocation from now on return null.
#pragma once

#include <functional>

namespace testsupport {

// While alive, the nth nothrow array allocation (1-based, counted from the
// guard's construction) returns null. n = 0 fails none.
class FailAllocation {
public:
    explicit FailAllocation(int nth);
    ~FailAllocation();
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
    // Whether the chosen allocation was reached (and failed).
    bool triggered() const;
};

// How many nothrow array allocations `work` makes.
int countAllocations(const std::function<void()>& work);

}  // namespace testsupport
