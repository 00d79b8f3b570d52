// page_fuzz.cpp: the page pipeline on arbitrary rasters, at any dpi a file
// may state, with any settings, raw or at any working resolution.
//
// Each input is a raster of up to 320 x 320 pixels (raster_input.h) behind
// the dpi, the working dpi and --raw (page_input.h). The target analyses it
// as every front end does, then does with the result what the tool does:
// cuts out each photo and the page's content, draws the overlay, and
// writes the JSON record and the human line. It checks what a caller
// relies on: a refusal or a failure with a reason, a page of the raster's
// size at the given dpi, regions that are finite and lie on the page, photo
// ids from 1, a record that is one line of valid JSON and an overlay of the
// page's size.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Page.h"
#include "fail_allocation.h"
#include "page_input.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "page_fuzz: %s\n", what.c_str());
    std::abort();
}

void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// A reported region: finite, within the page up to a pixel of rounding at
// the working resolution's scale, and cut out without a fault.
void checkRegion(const pageanalyzer::Region& r, int32_t width, int32_t height, double slack) {
    require(std::isfinite(r.angle), "a region's angle is not finite");
    require(pageanalyzer::regionProblem(r).empty(), "a reported region cannot be cut out");
    require(r.left >= -slack && r.top >= -slack && r.left + r.width <= width + slack &&
                r.top + r.height <= height + slack,
            "a region's box leaves the page");
    for (const pageanalyzer::Point& p : pageanalyzer::cornersOf(r))
        require(std::isfinite(p.x) && std::isfinite(p.y), "a corner is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzing::PageInput input = fuzzing::decodePageInput(data, size);
    const fuzzing::RasterInput& r = input.raster;
    const int bpp = pageanalyzer::bytesPerPixel(r.order);
    const uint32_t bytesPerLine = r.bytesPerLine();
    // The last row ends at its last pixel, so that AddressSanitizer sees a
    // read past the page.
    const size_t used =
        static_cast<size_t>(bytesPerLine) * (r.height - 1) + static_cast<size_t>(r.width) * bpp;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[used]);
    std::memcpy(pixels.get(), r.pixels.data(), used);
    const pageanalyzer::Raster raster{pixels.get(), r.width, r.height, bytesPerLine, r.order};

    pageanalyzer::PageAnalyzer analyzer;
    const bool allocationMayFail = r.failAllocation != 0;
    testsupport::FailAllocation failing(r.failAllocation);
    const bool refused = !pageanalyzer::pageArgumentProblem(input.dpi, r.settings, input.options).empty();
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, raster, input.dpi, r.settings, input.options);

    pageanalyzer::PageReport report;
    report.file = "input";
    if (!result) {
        const pageanalyzer::PageError& error = result.error();
        require(!error.message.empty(), "a page failed without a reason");
        require(refused == (error.code == pageanalyzer::PageErrorCode::BadArgument),
                "arguments were refused other than as their check says");
        if (error.code == pageanalyzer::PageErrorCode::NoMemory && !allocationMayFail)
            fail("out of memory without a failed allocation: " + error.message);
        require(error.code != pageanalyzer::PageErrorCode::BadRaster, "a valid raster was refused");
        report.error = error.message;
    } else {
        require(!refused, "arguments the check refuses were taken");
        const pageanalyzer::PageAnalysis& page = *result;
        require(page.width == r.width && page.height == r.height && page.dpi == input.dpi,
                "the page is reported at another size or dpi");
        // Regions found on a reduced copy are scaled back and may reach a
        // copy's pixel past the page.
        const double slack = input.options.raw ? 0.0 : std::ceil(static_cast<double>(input.dpi) / 50.0) + 2.0;
        if (page.pageRegion) checkRegion(page.pageRegion->region, page.width, page.height, slack);
        require(page.kind == pageanalyzer::PageKind::Photo || page.photos.empty(),
                "photos on a page of no photos");
        for (size_t i = 0; i < page.photos.size(); ++i) {
            require(page.photos[i].id == static_cast<int32_t>(i + 1), "photo ids do not count from 1");
            checkRegion(page.photos[i].region, page.width, page.height, slack);
            pageanalyzer::extractPhoto(raster, page.photos[i]);
        }
        pageanalyzer::extractPageContent(raster, page);
        const pageanalyzer::Image overlay = pageanalyzer::drawOverlay(raster, analyzer, page);
        require(!overlay || (overlay.width == r.width && overlay.height == r.height),
                "the overlay has another size than the page");
        report.analysis = page;
    }
    const std::string line = pageanalyzer::jsonRecord(report);
    require(line.find('\n') == std::string::npos, "a JSON record spans lines");
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    require(!parsed.is_discarded() && parsed.is_object(), "a JSON record is not an object");
    if (result) pageanalyzer::humanLine(report);
    return 0;
}
