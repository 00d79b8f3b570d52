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

// A hint that the cache line holding `address` will be read soon, where the
// compiler can give it: a pass over short stretches of many rows asks for
// its next stretch while it works on this one. No effect on any value.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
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

// The blocks behind the planes. Within a page's analysis a plane whose
// member still holds the block made for it, and whose block is large
// enough, is overwritten where it lies: the host sees the same contents and
// the same ownership, and page after page of one size costs no new memory,
// which the system would otherwise map and clear afresh for every plane.
// Outside an analysis, and for blocks the host put into a member, every
// plane is released and allocated anew.
struct PlaneBlocks {
    template <class T>
    using Kept = PageAnalyzer::KeptBlock<T>;

    // A request for no elements still takes a block of one.
    static std::size_t blockSize(std::size_t count) { return count == 0 ? 1 : count; }

    template <class T>
    static bool fits(const PageAnalyzer& a, const T* member, const Kept<T>& kept, std::size_t count) {
        return a.reusingBlocks && member != nullptr && member == kept.block &&
               kept.capacity >= blockSize(count);
    }

    template <class T>
    static void drop(T*& member, Kept<T>& kept) {
        release(member);
        kept = {nullptr, 0};
    }

    template <class T>
    static bool allocateInto(T*& member, Kept<T>& kept, std::size_t count) {
        member = allocate<T>(count);
        if (member == nullptr) return false;
        kept = {member, blockSize(count)};
        return true;
    }

    // `member` holds `count` elements, its old block reused or released;
    // false when a new block was needed and could not be had (member null).
    template <class T>
    static bool remake(PageAnalyzer& a, T*& member, Kept<T>& kept, std::size_t count) {
        if (fits(a, member, kept, count)) return true;
        drop(member, kept);
        return allocateInto(member, kept, count);
    }

    static bool remakeGray(PageAnalyzer& a) { return remake(a, a.grayMap, a.grayBlock, pixelCount(a)); }
    static bool remakeChroma(PageAnalyzer& a) { return remake(a, a.chromaMap, a.chromaBlock, pixelCount(a)); }

    // The chroma plane for the gray pass of an analysis, which makes it from
    // the channels it reads anyway: the page before's block where it holds
    // the page, else a new one, made here rather than after the binarizer
    // so that a fresh analyzer's first page reads the raster for it only
    // once. Null outside an analysis, and when the block cannot be had, which
    // chromaFailedWithGray then records for makeChromaPlane to report.
    static double* chromaForGrayPass(PageAnalyzer& a) {
        a.chromaFailedWithGray = false;
        if (!a.reusingBlocks) return nullptr;
        if (remakeChroma(a)) return a.chromaMap;
        a.chromaFailedWithGray = true;
        return nullptr;
    }

    // The label and the edge plane, either of them served by the spare
    // block when its own block cannot serve. Blocks that cannot serve go
    // first, so a larger page never holds old and new planes at once. Both
    // planes are tried even when the first fails; false when either failed.
    static bool remakeBinary(PageAnalyzer& a) {
        const std::size_t count = pixelCount(a);
        const bool keepLabels = fits(a, a.labelMap, a.labelBlock, count);
        const bool keepEdges = fits(a, a.edgeMap, a.edgeBlock, count);
        if (!keepLabels) drop(a.labelMap, a.labelBlock);
        if (!keepEdges) drop(a.edgeMap, a.edgeBlock);
        if (!fits(a, a.spareBlock.block, a.spareBlock, count)) drop(a.spareBlock.block, a.spareBlock);
        const auto provide = [&](int32_t*& member, Kept<int32_t>& kept) {
            if (a.spareBlock.block != nullptr) {
                member = a.spareBlock.block;
                kept = a.spareBlock;
                a.spareBlock = {nullptr, 0};
                return true;
            }
            return allocateInto(member, kept, count);
        };
        const bool labels = keepLabels || provide(a.labelMap, a.labelBlock);
        const bool edges = keepEdges || provide(a.edgeMap, a.edgeBlock);
        drop(a.spareBlock.block, a.spareBlock);
        return labels && edges;
    }

    // The refinement pass segments the edge plane: it becomes the label
    // plane, and the first labels are handed back with their block's size.
    static int32_t* takeEdgesAsLabels(PageAnalyzer& a, Kept<int32_t>& firstLabels) {
        int32_t* labels = a.labelMap;
        firstLabels = labels == a.labelBlock.block ? a.labelBlock : Kept<int32_t>{nullptr, 0};
        a.labelMap = a.edgeMap;
        a.labelBlock = a.edgeMap == a.edgeBlock.block ? a.edgeBlock : Kept<int32_t>{nullptr, 0};
        a.edgeMap = nullptr;
        a.edgeBlock = {nullptr, 0};
        return labels;
    }

    // A label plane that no member holds any more: kept as the spare
    // during an analysis when it is the analyzer's own block, else released.
    static void keepSpare(PageAnalyzer& a, int32_t*& block, Kept<int32_t> kept) {
        if (a.reusingBlocks && block != nullptr && block == kept.block && a.spareBlock.block == nullptr) {
            a.spareBlock = kept;
            block = nullptr;
            return;
        }
        release(block);
    }

    static void releaseSpare(PageAnalyzer& a) { drop(a.spareBlock.block, a.spareBlock); }

    static bool inAnalysis(const PageAnalyzer& a) { return a.reusingBlocks; }

    // The edge answers of a page: a block that no member shows, kept from
    // page to page while it holds `count` bytes; null when it cannot be had.
    static uint8_t* remakeEdgeAnswers(PageAnalyzer& a, std::size_t count) {
        a.edgeAnswersMade = false;
        if (a.edgeAnswerBlock.capacity < blockSize(count)) {
            drop(a.edgeAnswerBlock.block, a.edgeAnswerBlock);
            if (!allocateInto(a.edgeAnswerBlock.block, a.edgeAnswerBlock, count)) return nullptr;
        }
        return a.edgeAnswerBlock.block;
    }
    static void edgeAnswersDone(PageAnalyzer& a, bool made) {
        a.edgeAnswersMade = made;
        a.edgeAnswerThreshold = a.edgeThreshold;
    }
    // The answers that the gray pass of this analysis made for the edge
    // test as it stands, or null.
    static uint8_t* edgeAnswers(const PageAnalyzer& a) {
        const bool valid = a.reusingBlocks && a.edgeAnswersMade && a.edgeTestEnabled &&
                           a.edgeAnswerThreshold == a.edgeThreshold;
        return valid ? a.edgeAnswerBlock.block : nullptr;
    }
    static void releaseEdgeAnswers(PageAnalyzer& a) { drop(a.edgeAnswerBlock.block, a.edgeAnswerBlock); }
};

// The first three stages of a page: the gray plane, the threshold mode, and
// the binarizer that the mode picks. Both the analysis and labelling of a
// page without a label plane start this way.
Status binarizePage(PageAnalyzer& analyzer);

}  // namespace pageanalyzer::detail
