// internal.h: helpers shared by the analyzer's source files.
//
// Every plane, array and scratch table comes from allocate(), so that one
// form of allocation can be failed on purpose by the tests.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

#include "PageAnalyzer.h"

namespace pageanalyzer::detail {

// A request for no elements still gets a block of its own: an empty page
// must not look like a failed allocation.
template <class T>
T* allocate(std::size_t count) {
    return new (std::nothrow) T[count == 0 ? 1 : count];
}

template <class T>
void release(T*& pointer) {
    delete[] pointer;
    pointer = nullptr;
}

inline std::size_t pixelCount(const PageAnalyzer& analyzer) {
    return static_cast<std::size_t>(analyzer.width) * static_cast<std::size_t>(analyzer.height);
}

// The state of a record with no pixels: min/max over pixel positions
// starting here yields the bounds.
inline void makeEmpty(ComponentBox& box, int32_t width, int32_t height) {
    box.top = height;
    box.bottom = -1;
    box.left = width;
    box.right = -1;
    box.pixelCount = 0;
}

// Pixels per unit of a rectangle's area, the area a 32-bit product (formed
// without overflow and wrapped to 32 bits). A rectangle of no area makes
// any component infinitely dense rather than dividing by zero.
inline double density(int32_t pixels, int32_t sideA, int32_t sideB) {
    const auto area = static_cast<int32_t>(static_cast<int64_t>(sideA) * static_cast<int64_t>(sideB));
    if (area == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(pixels) / static_cast<double>(area);
}

// The first three stages of a page: the gray plane, the threshold mode, and
// the binarizer that the mode picks. Both the analysis and labelling of a
// page without a label plane start this way.
Status binarizePage(PageAnalyzer& analyzer);

}  // namespace pageanalyzer::detail
