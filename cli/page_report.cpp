// page_report.cpp: one page analysed and reported.
//   analysePage  attach, analyse, ask the colour of the page and each photo
//   toJson       the page as one JSON object
//   humanLine    the page as one line of text
//
// A blank page is the analyzer's EmptyPage: a verdict, not a failure. On a
// photo page the analyzer leaves the page region unfilled, so the page counts
// as colour when any of its photos is.
#include "page_report.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "image_io.h"
#include "photo_check.h"
#include "refine.h"

namespace pagetool {

using pageanalyzer::PageType;
using pageanalyzer::Region;
using pageanalyzer::Status;

namespace {

// Corners are printed to a hundredth of a pixel, angles to a thousandth of
// a degree: finer digits are rounding noise of the cosine and sine.
constexpr double cornerScale = 100.0;
constexpr double angleScale = 1000.0;

double rounded(double value, double scale) { return std::round(value * scale) / scale; }

const char* pageTypeName(PageType type) {
    switch (type) {
    case PageType::Photo:
        return "photo";
    case PageType::Graphic:
        return "graphic";
    case PageType::Text:
    case PageType::TextOnly:
        return "text";
    default:
        return "mixed";
    }
}

// regionColor for entry `index` of the region list; false when it fails.
bool regionIsColor(pageanalyzer::PageAnalyzer& analyzer, int16_t index, bool& isColor) {
    pageanalyzer::AnalysisResult query{};
    query.region = index;
    if (analyzer.regionColor(&query) != Status::Ok) return false;
    isColor = query.isColor != 0;
    return true;
}

nlohmann::ordered_json boxJson(const Region& region) {
    return {{"left", region.left}, {"top", region.top}, {"width", region.width}, {"height", region.height}};
}

nlohmann::ordered_json cornersJson(const Region& region) {
    nlohmann::ordered_json corners = nlohmann::ordered_json::array();
    for (const Point& p : cornersOf(region))
        corners.push_back({rounded(p.x, cornerScale), rounded(p.y, cornerScale)});
    return corners;
}

}  // namespace

std::array<Point, 4> cornersOf(const Region& region) {
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double t1 = region.rotWidth - 1, u1 = region.rotHeight - 1;
    auto at = [&](double t, double u) { return Point{x0 + t * c - u * s, y0 + t * s + u * c}; };
    return {at(0, 0), at(t1, 0), at(t1, u1), at(0, u1)};
}

double angleDegrees(const Region& region) {
    return rounded(region.angle * 180.0 / std::numbers::pi, angleScale);
}

namespace {

// One analysis of `raster` with `settings`, reported in `report` with every
// region put back on the page by `onPage`.
template <typename OnPage>
bool analyseOnce(pageanalyzer::PageAnalyzer& analyzer, const pageanalyzer::Raster& raster,
                 const pageanalyzer::Settings& settings, const OnPage& onPage, PageReport& report) {
    report.pageType.clear();
    report.isColor = false;
    report.pageRegion.reset();
    report.photos.clear();
    pageanalyzer::HostContext context;
    pageanalyzer::applySettings(analyzer, context, settings);
    std::string error;
    if (!pageanalyzer::attachRaster(analyzer, context, raster, error)) {
        report.error = error;
        return false;
    }
    pageanalyzer::AnalysisResult result{};
    const Status status = analyzer.analyze(&result);
    // The context lives on this stack frame only.
    analyzer.host = nullptr;
    if (status == Status::EmptyPage) {
        report.pageType = "blank";
        return true;
    }
    if (status != Status::Ok) {
        report.error = status == Status::NoMemory
                           ? std::string("out of memory while analysing the page")
                           : "analysis failed (status " + std::to_string(static_cast<int>(status)) + ")";
        return false;
    }
    report.pageType = pageTypeName(result.pageType);
    // regionColor reads the planes, not the raster, so it needs no context.
    if (result.pageType == PageType::Photo) {
        for (int16_t i = 1; i <= result.region; ++i) {
            RegionReport photo;
            photo.id = i;
            photo.region = onPage(analyzer.regions[i]);
            if (!regionIsColor(analyzer, i, photo.isColor)) {
                report.error = "out of memory while testing colour";
                return false;
            }
            report.photos.push_back(photo);
        }
        // On a photo page region 0 spans the whole page, so it answers for
        // all of the page's foreground: photos, and text or marks beside them.
        if (!regionIsColor(analyzer, 0, report.isColor)) {
            report.error = "out of memory while testing colour";
            return false;
        }
    } else {
        RegionReport page;
        page.region = onPage(analyzer.regions[0]);
        if (!regionIsColor(analyzer, 0, page.isColor)) {
            report.error = "out of memory while testing colour";
            return false;
        }
        report.isColor = page.isColor;
        report.pageRegion = page;
    }
    return true;
}

}  // namespace

bool analysePage(pageanalyzer::PageAnalyzer& analyzer, PIX* pix, const pageanalyzer::Settings& settings,
                 PageReport& report, const PageSteps& steps) {
    report.width = pixGetWidth(pix);
    report.height = pixGetHeight(pix);
    const double scale = steps.raw ? 1.0 : pageanalyzer::workingScale(report.dpi, steps.workingDpi);
    PixPtr reduced;
    if (scale < 1.0) {
        reduced.reset(pageanalyzer::reducedCopy(pix, scale));
        if (!reduced) {
            report.error = "out of memory while reducing the page";
            return false;
        }
    }
    auto onPage = [&](const Region& region) {
        return pageanalyzer::regionAtFullScale(region, scale, report.width, report.height);
    };
    const pageanalyzer::Raster raster = rasterOf(reduced ? reduced.get() : pix);
    const pageanalyzer::Settings working = pageanalyzer::scaledSettings(settings, scale);
    if (!analyseOnce(analyzer, raster, working, onPage, report)) return false;
    if (steps.raw || report.pageType != "photo") return true;

    std::vector<Region> found;
    for (const RegionReport& photo : report.photos)
        found.push_back(photo.region);
    std::vector<RegionReport> kept;
    for (const Region& print : pageanalyzer::refinePhotos(pix, found)) {
        if (pageanalyzer::isFlatFill(pix, print)) continue;
        for (const RegionReport& photo : report.photos)
            if (photo.region.id == print.id) {
                kept.push_back({static_cast<int32_t>(kept.size()) + 1, print, photo.isColor});
                break;
            }
    }
    report.photos = std::move(kept);
    // A photo page with no photo to show is judged again as though nothing
    // on it were a photo: what is left is text, graphics or frames.
    if (report.photos.empty())
        return analyseOnce(analyzer, raster, pageanalyzer::withoutPhotos(working), onPage, report);
    return true;
}

nlohmann::ordered_json toJson(const PageReport& report) {
    nlohmann::ordered_json json;
    json["file"] = report.file;
    if (report.page > 0) json["page"] = report.page;
    if (!report.error.empty()) {
        json["error"] = report.error;
        return json;
    }
    json["width"] = report.width;
    json["height"] = report.height;
    json["dpi"] = report.dpi;
    json["pageType"] = report.pageType;
    json["isColor"] = report.isColor;
    if (report.pageRegion) {
        const Region& r = report.pageRegion->region;
        json["pageRegion"] = {{"box", boxJson(r)}, {"corners", cornersJson(r)}, {"angle", angleDegrees(r)}};
    } else {
        json["pageRegion"] = nullptr;
    }
    json["photos"] = nlohmann::ordered_json::array();
    for (const RegionReport& photo : report.photos) {
        const Region& r = photo.region;
        json["photos"].push_back({{"id", photo.id},
                                  {"box", boxJson(r)},
                                  {"corners", cornersJson(r)},
                                  {"angle", angleDegrees(r)},
                                  {"isColor", photo.isColor}});
    }
    return json;
}

std::string humanLine(const PageReport& report) {
    std::string line = report.file;
    if (report.pageCount > 1) line += " [page " + std::to_string(report.page) + "]";
    line += ": ";
    if (!report.error.empty()) return line + "error: " + report.error;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s page, %s, %d x %d", report.pageType.c_str(),
                  report.isColor ? "colour" : "gray", report.width, report.height);
    line += buffer;
    if (report.pageRegion) {
        const Region& r = report.pageRegion->region;
        std::snprintf(buffer, sizeof buffer, "; content %d x %d at (%d, %d)", r.width, r.height, r.left,
                      r.top);
        line += buffer;
        if (r.angle != 0.0) {
            std::snprintf(buffer, sizeof buffer, ", skew %.2f deg", angleDegrees(r));
            line += buffer;
        }
    }
    if (report.pageType == "photo") {
        std::snprintf(buffer, sizeof buffer, "; %zu photo%s", report.photos.size(),
                      report.photos.size() == 1 ? "" : "s");
        line += buffer;
        for (const RegionReport& photo : report.photos) {
            const Region& r = photo.region;
            std::snprintf(buffer, sizeof buffer, "%s #%d %d x %d at (%d, %d) %.2f deg %s",
                          photo.id == 1 ? ":" : ",", photo.id, r.rotWidth, r.rotHeight, r.left, r.top,
                          angleDegrees(r), photo.isColor ? "colour" : "gray");
            line += buffer;
        }
    }
    return line;
}

}  // namespace pagetool
