// analyzer_fuzz.cpp: the analyzer and our host on arbitrary rasters.
//
// Each input is a raster of up to 320 x 320 pixels in any channel order
// and row padding, with every setting raw (negative, zero, huge, NaN), and
// optionally one allocation made to fail. The target analyses it, then
// asks the colour of every region index from -1 to one past the last, and
// checks what a caller relies on: a status of the documented set, a page
// type that is reported, regions inside the page, answers only for regions
// that exist, and the same answer from a reused analyzer.
//
// The raster is copied into a block that ends with the last pixel, so that
// AddressSanitizer sees any read past the page.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Host.h"
#include "fail_allocation.h"
#include "raster_input.h"

using pageanalyzer::AnalysisResult;
using pageanalyzer::PageAnalyzer;
using pageanalyzer::PageType;
using pageanalyzer::Region;
using pageanalyzer::Status;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "analyzer_fuzz: %s\n", what);
    std::abort();
}

void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

bool knownStatus(Status s) {
    return s == Status::Ok || s == Status::NoMemory || s == Status::EmptyPage || s == Status::NoSuchRegion;
}

bool reportedPageType(PageType t) {
    return t == PageType::Mixed || t == PageType::Photo || t == PageType::Graphic || t == PageType::Text;
}

bool insidePage(const Region& r, int32_t width, int32_t height) {
    return r.top >= 0 && r.left >= 0 && r.width >= 0 && r.height >= 0 &&
           static_cast<int64_t>(r.top) + r.height <= height &&
           static_cast<int64_t>(r.left) + r.width <= width && std::isfinite(r.angle);
}

bool sameRegion(const Region& a, const Region& b) {
    return a.id == b.id && a.top == b.top && a.left == b.left && a.width == b.width && a.height == b.height &&
           a.rotWidth == b.rotWidth && a.rotHeight == b.rotHeight && a.originX == b.originX &&
           a.originY == b.originY && std::memcmp(&a.angle, &b.angle, sizeof a.angle) == 0;
}

struct Outcome {
    Status status = Status::Ok;
    AnalysisResult result{};
    int32_t regionCount = 0;  // queryable: the page region and the photos
};

Outcome analyse(PageAnalyzer& analyzer, pageanalyzer::HostContext& context,
                const pageanalyzer::Raster& raster, const pageanalyzer::Settings& settings) {
    std::string error;
    pageanalyzer::applySettings(analyzer, context, settings);
    require(pageanalyzer::attachRaster(analyzer, context, raster, error), "a valid raster was refused");
    Outcome out;
    // Fields the analysis must leave alone when it fails.
    out.result = AnalysisResult{-7, PageType::Graphic, -9};
    out.status = analyzer.analyze(&out.result);
    require(knownStatus(out.status) && out.status != Status::NoSuchRegion,
            "analyze returned an unknown status");
    require(out.result.isColor == -9, "analyze touched isColor");
    if (out.status != Status::Ok) {
        require(out.result.region == -7, "a failed analysis changed the region count");
        return out;
    }
    require(reportedPageType(out.result.pageType), "analyze reported an internal page type");
    if (out.result.pageType == PageType::Photo) {
        require(out.result.region >= 0 && out.result.region == analyzer.photoCount,
                "the photo count differs from the analyzer's");
        out.regionCount = 1 + out.result.region;
    } else {
        require(out.result.region == 0, "a page that is not a photo page reported regions");
        out.regionCount = 1;
    }
    for (int32_t i = 1; i < out.regionCount; ++i)
        require(insidePage(analyzer.regions[i], analyzer.width, analyzer.height),
                "a photo region leaves the page");
    if (out.result.pageType != PageType::Photo)
        require(insidePage(analyzer.regions[0], analyzer.width, analyzer.height),
                "the page region leaves the page");
    return out;
}

// Asks every index from -1 to one past the last; an index the analysis
// did not produce must be refused and leave the record alone.
void askColours(PageAnalyzer& analyzer, const Outcome& outcome, bool allocationMayFail) {
    const int32_t last = outcome.status == Status::Ok ? outcome.regionCount : 1;
    for (int32_t index = -1; index <= last; ++index) {
        AnalysisResult query = outcome.result;
        query.region = static_cast<int16_t>(index);
        query.isColor = -5;
        const Status s = analyzer.regionColor(&query);
        require(query.region == index && query.pageType == outcome.result.pageType,
                "regionColor changed region or pageType");
        const bool exists = outcome.status == Status::Ok && index >= 0 && index < outcome.regionCount;
        if (!exists) {
            require(s == Status::NoSuchRegion && query.isColor == -5,
                    "regionColor answered for a missing region");
        } else if (s == Status::Ok) {
            require(query.isColor == 0 || query.isColor == 1, "isColor is neither 0 nor 1");
        } else {
            require(allocationMayFail && s == Status::NoMemory && query.isColor == -5,
                    "regionColor failed on a region that exists");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzing::RasterInput input = fuzzing::decodeRasterInput(data, size);
    const int bpp = pageanalyzer::bytesPerPixel(input.order);
    const uint32_t bytesPerLine = input.bytesPerLine();
    // The last row ends at its last pixel: its padding is not there to read.
    const size_t used =
        static_cast<size_t>(bytesPerLine) * (input.height - 1) + static_cast<size_t>(input.width) * bpp;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[used]);
    std::memcpy(pixels.get(), input.pixels.data(), used);
    const pageanalyzer::Raster raster{pixels.get(), input.width, input.height, bytesPerLine, input.order};

    PageAnalyzer analyzer;
    pageanalyzer::HostContext context;
    const bool allocationMayFail = input.failAllocation != 0;
    testsupport::FailAllocation failing(input.failAllocation);
    const Outcome first = analyse(analyzer, context, raster, input.settings);
    if (!allocationMayFail) require(first.status != Status::NoMemory, "NoMemory without a failed allocation");
    askColours(analyzer, first, allocationMayFail);

    if ((input.flags & fuzzing::flagAnalyseTwice) != 0 && !allocationMayFail) {
        // The same page again on the used analyzer: a long-running host
        // relies on page after page giving what a fresh analyzer gives.
        Region firstRegions[8];
        const int32_t kept = first.status == Status::Ok ? std::min<int32_t>(first.regionCount, 8) : 0;
        for (int32_t i = 0; i < kept; ++i)
            firstRegions[i] = analyzer.regions[i];
        const Outcome second = analyse(analyzer, context, raster, input.settings);
        require(second.status == first.status, "a reused analyzer returned another status");
        if (first.status == Status::Ok) {
            require(second.result.pageType == first.result.pageType &&
                        second.result.region == first.result.region,
                    "a reused analyzer reached another verdict");
            for (int32_t i = first.result.pageType == PageType::Photo ? 1 : 0; i < kept; ++i)
                require(sameRegion(firstRegions[i], analyzer.regions[i]),
                        "a reused analyzer placed a region elsewhere");
        }
        askColours(analyzer, second, false);
    }
    return 0;
}
