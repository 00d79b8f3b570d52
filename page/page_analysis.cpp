// page_analysis.cpp: one page analysed, as every front end reports it.
//   analyzePage  attach, analyse, ask the colour of the page and each photo
//   cornersOf    a region's rotated rectangle as four corner pixels
//
// A blank page is the analyzer's EmptyPage: a verdict, not a failure. On a
// photo page the analyzer leaves the page region unfilled, so the page counts
// as colour when its whole-page region is.
#include <cmath>
#include <numbers>

#include "Page.h"

namespace pageanalyzer {

namespace {

// Angles are reported to a thousandth of a degree: finer digits are
// rounding noise of the cosine and sine.
constexpr double angleScale = 1000.0;

PageKind kindOf(PageType type) {
    switch (type) {
    case PageType::Photo:
        return PageKind::Photo;
    case PageType::Graphic:
        return PageKind::Graphic;
    case PageType::Text:
    case PageType::TextOnly:
        return PageKind::Text;
    default:
        return PageKind::Mixed;
    }
}

// regionColor for entry `index` of the region list; false when it fails.
bool regionIsColor(PageAnalyzer& analyzer, int16_t index, bool& isColor) {
    AnalysisResult query{};
    query.region = index;
    if (analyzer.regionColor(&query) != Status::Ok) return false;
    isColor = query.isColor != 0;
    return true;
}

PageError colourFailure() { return PageError{PageErrorCode::NoMemory, "out of memory while testing colour"}; }

}  // namespace

const char* pageKindName(PageKind kind) {
    switch (kind) {
    case PageKind::Blank:
        return "blank";
    case PageKind::Text:
        return "text";
    case PageKind::Photo:
        return "photo";
    case PageKind::Graphic:
        return "graphic";
    case PageKind::Mixed:
        return "mixed";
    }
    return "mixed";
}

std::array<Point, 4> cornersOf(const Region& region) {
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double t1 = region.rotWidth - 1, u1 = region.rotHeight - 1;
    auto at = [&](double t, double u) { return Point{x0 + t * c - u * s, y0 + t * s + u * c}; };
    return {at(0, 0), at(t1, 0), at(t1, u1), at(0, u1)};
}

double angleDegrees(const Region& region) {
    return std::round(region.angle * 180.0 / std::numbers::pi * angleScale) / angleScale;
}

PageResult analyzePage(PageAnalyzer& analyzer, const Raster& raster, int32_t dpi, const Settings& settings,
                       const PageOptions&) {
    PageAnalysis page;
    page.width = raster.width;
    page.height = raster.height;
    page.dpi = dpi;
    HostContext context;
    applySettings(analyzer, context, settings);
    std::string error;
    if (!attachRaster(analyzer, context, raster, error)) return PageError{PageErrorCode::BadRaster, error};
    AnalysisResult result{};
    const Status status = analyzer.analyze(&result);
    // The context lives on this stack frame only.
    analyzer.host = nullptr;
    if (status == Status::EmptyPage) {
        page.kind = PageKind::Blank;
        return page;
    }
    if (status == Status::NoMemory)
        return PageError{PageErrorCode::NoMemory, "out of memory while analysing the page"};
    if (status != Status::Ok)
        return PageError{PageErrorCode::Failed,
                         "analysis failed (status " + std::to_string(static_cast<int>(status)) + ")"};
    page.kind = kindOf(result.pageType);
    // regionColor reads the planes, not the raster, so it needs no context.
    if (result.pageType == PageType::Photo) {
        for (int16_t i = 1; i <= result.region; ++i) {
            FoundRegion photo;
            photo.id = i;
            photo.region = analyzer.regions[i];
            if (!regionIsColor(analyzer, i, photo.isColor)) return colourFailure();
            page.photos.push_back(photo);
        }
        // On a photo page region 0 spans the whole page, so it answers for
        // all of the page's foreground: photos, and text or marks beside them.
        if (!regionIsColor(analyzer, 0, page.isColor)) return colourFailure();
    } else {
        FoundRegion region;
        region.region = analyzer.regions[0];
        if (!regionIsColor(analyzer, 0, region.isColor)) return colourFailure();
        page.isColor = region.isColor;
        page.pageRegion = region;
    }
    return page;
}

}  // namespace pageanalyzer
