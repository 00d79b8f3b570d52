// page_report.h: what the tool says about one page.
//
//   PageReport report{.file = path, .page = 1};
//   analysePage(analyzer, pix, settings, report);   // fills type, regions, error
//   std::cout << toJson(report).dump() << '\n';     // or humanLine(report)
#pragma once

#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Host.h"
#include "PageAnalyzer.h"
#include "working_resolution.h"

namespace pagetool {

// A point in the input's pixels: x the column, y the row.
struct Point {
    double x, y;
};

// The centres of the rectangle's four corner pixels, in the order
// (0, 0), (rotWidth - 1, 0), (rotWidth - 1, rotHeight - 1), (0, rotHeight - 1)
// along its sides: the same pixels that extract samples at its edges.
std::array<Point, 4> cornersOf(const pageanalyzer::Region& region);

struct RegionReport {
    int32_t id = 0;  // photo number from 1 (the page region: 0)
    pageanalyzer::Region region{};
    bool isColor = false;
};

struct Timings {
    double decodeMs = 0.0, analyseMs = 0.0, encodeMs = 0.0;
};

struct PageReport {
    std::string file;
    int32_t page = 1;  // from 1; 0 when the file failed before its pages were known
    int32_t pageCount = 1;
    int32_t width = 0, height = 0, dpi = 0;
    std::string pageType;  // text, photo, graphic, mixed or blank
    bool isColor = false;
    std::optional<RegionReport> pageRegion;  // none on photo and blank pages
    std::vector<RegionReport> photos;
    std::string error;  // set only when the page failed
    Timings timings;
};

// What the tool does around the analysis. `raw` analyses the page as it is
// and reports exactly what the analyzer found; otherwise the page is
// analysed at `workingDpi` (0: as scanned) and the regions are put back
// on the page.
struct PageSteps {
    bool raw = false;
    int32_t workingDpi = pageanalyzer::defaultWorkingDpi;
};

// Analyses the 32 bpp `pix` of `report.dpi` with `settings` (for that dpi)
// on `analyzer` and fills the page type, regions and colours of `report`,
// or its error. The analyzer's planes stay as the analysis left them (for
// an overlay); they may be those of a reduced copy of the page.
bool analysePage(pageanalyzer::PageAnalyzer& analyzer, PIX* pix, const pageanalyzer::Settings& settings,
                 PageReport& report, const PageSteps& steps = {});

// One page as one JSON object: file, page, width, height, dpi, pageType,
// isColor, pageRegion, photos; or file, page and error.
nlohmann::ordered_json toJson(const PageReport& report);

// One line for a person: "scan.png: photo page, colour, 3 photos: ...".
std::string humanLine(const PageReport& report);

// The angle of a region in degrees, rounded as the reports print it.
double angleDegrees(const pageanalyzer::Region& region);

}  // namespace pagetool
