// Page.h: one page, from the raster to what is reported about it. Every
// front end (the tool, the Python module, the fuzz targets) goes through
// these calls, so that all of them give the same answer.
//
//   pageanalyzer::PageAnalyzer analyzer;                       // one per thread, reused
//   pageanalyzer::PageResult result =
//       pageanalyzer::analyzePage(analyzer, raster, 300, pageanalyzer::settingsForDpi(300));
//   if (!result) report(result.error().message);
//   for (const pageanalyzer::FoundRegion& photo : result->photos)
//       save(pageanalyzer::extractPhoto(raster, photo));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Host.h"
#include "Image.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// A point in the page's pixels: x the column, y the row.
struct Point {
    double x, y;
};

// The centres of the rectangle's four corner pixels, in the order
// (0, 0), (rotWidth - 1, 0), (rotWidth - 1, rotHeight - 1), (0, rotHeight - 1)
// along its sides: the same pixels that extraction samples at its edges.
std::array<Point, 4> cornersOf(const Region& region);

// The angle of a region in degrees, rounded to a thousandth as reported.
double angleDegrees(const Region& region);

// A region as reported: the page region (id 0) or a photo (id from 1).
struct FoundRegion {
    int32_t id = 0;
    Region region{};
    bool isColor = false;
};

enum class PageKind { Blank, Text, Photo, Graphic, Mixed };

// "blank", "text", "photo", "graphic" or "mixed".
const char* pageKindName(PageKind kind);

// How a page is analysed beyond its settings. By default the page is
// analysed on a copy at `workingDpi` and its photos are then fitted to
// their prints at full resolution, flat fills are taken out of them, and a
// photo page left without photos is judged again as though nothing on it
// were a photo. `raw` skips all of that: the page is analysed as scanned
// and the analyzer's answer is reported exactly as it is.
// 150 dpi keeps a 6-point letter four pixels high, enough to stay text,
// while a halftone screen or the grain of a scan averages away, and the
// analysis has a quarter of a 300 dpi page's pixels to go through.
inline constexpr int32_t defaultWorkingDpi = 150;

// The largest resolution a front end takes for a page or a working copy.
inline constexpr int32_t maxDpi = 100000;

// The dpi a page is analysed at: `requested` when it is above 0, else the
// file's own resolution when it is plausible, else 300. Metadata outside 50
// to 9600 is taken for a placeholder (some writers store 1, or a tiny aspect
// ratio, whatever the scan) rather than the scan's resolution.
int32_t pageDpi(int32_t requested, int32_t fileDpi);

struct PageOptions {
    bool raw = false;
    int32_t workingDpi = defaultWorkingDpi;  // 0: analyse as scanned
};

struct PageAnalysis {
    int32_t width = 0;
    int32_t height = 0;
    int32_t dpi = 0;
    PageKind kind = PageKind::Blank;
    // Whether the page's foreground is in colour (on a photo page: the
    // photos and whatever lies beside them).
    bool isColor = false;
    std::optional<FoundRegion> pageRegion;  // none on photo and blank pages
    std::vector<FoundRegion> photos;        // photo pages only

    // The page region's skew in degrees; 0 without a page region.
    double skewDegrees() const { return pageRegion ? angleDegrees(pageRegion->region) : 0.0; }
};

enum class PageErrorCode {
    BadRaster,  // the raster cannot be addressed (no pixels, bad size or rows)
    NoMemory,
    BadArgument,  // a dpi, option or setting out of its range
    Failed,       // any other status of the analyzer
};

struct PageError {
    PageErrorCode code = PageErrorCode::Failed;
    std::string message;
};

// The analysis of a page, or why there is none.
class PageResult {
public:
    PageResult(PageAnalysis analysis) : value_(std::move(analysis)) {}
    PageResult(PageError error) : value_(std::move(error)) {}
    explicit operator bool() const { return value_.index() == 0; }
    const PageAnalysis& operator*() const { return std::get<PageAnalysis>(value_); }
    const PageAnalysis* operator->() const { return &std::get<PageAnalysis>(value_); }
    const PageError& error() const { return std::get<PageError>(value_); }

private:
    std::variant<PageAnalysis, PageError> value_;
};

// Why `region` cannot be cut out or drawn (an angle that is not finite, an
// empty or oversized rectangle, a corner beyond the 32-bit coordinates), or
// empty when it can. straighten, extractPhoto and drawOverlay give an empty
// image for such a region.
std::string regionProblem(const Region& region);

// Why analyzePage refuses these arguments (a dpi or working dpi out of
// range, a setting that is not finite, a threshold that is no gray level),
// or empty when it takes them; analyzePage reports it as BadArgument.
std::string pageArgumentProblem(int32_t dpi, const Settings& settings, const PageOptions& options = {});

// Analyses the colour raster at `dpi` (reported as given; `settings` are
// already those of that resolution) and asks the colour of the page and of
// each photo. `analyzer`'s planes and records stay as the analysis left
// them, for drawOverlay (they may be those of the working copy, smaller
// than the raster); it holds no pointer to `raster` afterwards.
PageResult analyzePage(PageAnalyzer& analyzer, const Raster& raster, int32_t dpi, const Settings& settings,
                       const PageOptions& options = {});

// analyzePage keeps buffers of a page's size for the calling thread's next
// page (the working copy and the planes of the print fit); this lets go of
// them, as a front end does when it gives up the memory an analyzer held.
void releasePageScratch();

// The rectangle of `region` cut out of `raster` and made upright, less
// `inset` pixels on every side: rotWidth - 2 inset columns and
// rotHeight - 2 inset rows, output pixel (u, t) taken at the rectangle's
// point (t + inset, u + inset) by bilinear interpolation. With an inset of
// 0 or more every sample lies inside the rectangle, so no corner of the
// crop shows the page around it; a negative inset takes that much of the
// page around it too (edge pixels repeat beyond the raster of a turned
// rectangle, an upright one is cut at the page's edge). An axis-aligned
// rectangle is copied exactly. A colour image; empty when nothing is left or
// memory runs out.
Image straighten(const Raster& raster, const Region& region, int inset = 0);

// A photo as extract saves it: straightened, its blurred rim left out, gray
// when it has no colour. Empty when nothing is left or memory runs out.
Image extractPhoto(const Raster& raster, const FoundRegion& photo);

// The content of a page without photos, straightened with a margin of the
// page around it; gray when it has no colour. Empty without a page region.
Image extractPageContent(const Raster& raster, const PageAnalysis& analysis);

// A copy of `raster` with the components tinted by class (text blue, photo
// orange, graphic green, frame magenta, rule cyan), the page region outlined
// in green and each photo's rectangle in red with its number. `analyzer`
// holds the planes of the analysis that made `analysis`. Empty when memory
// runs out.
Image drawOverlay(const Raster& raster, const PageAnalyzer& analyzer, const PageAnalysis& analysis);

// What is reported for one page of a file: its analysis, or its error.
struct PageReport {
    std::string file;
    int32_t page = 1;  // from 1; 0 when the file failed before its pages were known
    int32_t pageCount = 1;
    std::optional<PageAnalysis> analysis;
    std::string error;  // set only when the page failed
    // The EXIF or TIFF Orientation the page was turned upright from before
    // it was analysed (2 to 8); 1 when it was stored upright or kept as
    // stored. The analysis is of the upright page.
    int32_t orientation = 1;
    // The page had no resolution of its own: its dpi is the default.
    bool dpiAssumed = false;
};

// The version of the record's format (doc/record.schema.json), given in
// every record. It goes up when a field changes its meaning or goes away;
// a field may be added without it.
inline constexpr int32_t recordVersion = 1;

// The page as one JSON object on one line: version, file, page, width,
// height, dpi, orientation (only when the page was turned upright),
// dpiAssumed (when true), pageType, isColor, pageRegion, photos; or
// version, file, page and error. Bytes of the file name that are not UTF-8
// become U+FFFD, and the name's bytes as they are follow it as "fileBytes",
// in base64. Without `withFile` the file is left out.
std::string jsonRecord(const PageReport& report, bool withFile = true);

// The page as one line for a person: "scan.png: photo page, colour, ...",
// the file named by terminalName.
std::string humanLine(const PageReport& report);

// A file name to print on a terminal: as it is, unless it holds a control
// character (an escape sequence, a newline), a mark that turns the text's
// direction, a byte that is not UTF-8, or starts with a double quote; then
// in double quotes with C escapes, as ls and git print such names:
// "scan\033]0;x\007.png", "two\nlines.png", "caf\351.png".
std::string terminalName(std::string_view name);

// `text` with those characters escaped the same way, without quotes: for a
// message that may hold a name.
std::string terminalText(std::string_view text);

}  // namespace pageanalyzer
