// page_record.cpp: what is said about a page, in the two forms the front
// ends print.
//   jsonRecord  the page as one JSON object
//   humanLine   the page as one line of text
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "Page.h"

namespace pageanalyzer {

namespace {

// Corners are printed to a hundredth of a pixel: finer digits are rounding
// noise of the cosine and sine.
constexpr double cornerScale = 100.0;

double rounded(double value, double scale) { return std::round(value * scale) / scale; }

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

std::string jsonRecord(const PageReport& report, bool withFile) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (withFile) json["file"] = report.file;
    if (report.page > 0) json["page"] = report.page;
    if (!report.error.empty() || !report.analysis) {
        json["error"] = report.error;
    } else {
        const PageAnalysis& page = *report.analysis;
        json["width"] = page.width;
        json["height"] = page.height;
        json["dpi"] = page.dpi;
        if (report.dpiAssumed) json["dpiAssumed"] = true;
        json["pageType"] = pageKindName(page.kind);
        json["isColor"] = page.isColor;
        if (page.pageRegion) {
            const Region& r = page.pageRegion->region;
            json["pageRegion"] = {
                {"box", boxJson(r)}, {"corners", cornersJson(r)}, {"angle", angleDegrees(r)}};
        } else {
            json["pageRegion"] = nullptr;
        }
        json["photos"] = nlohmann::ordered_json::array();
        for (const FoundRegion& photo : page.photos) {
            const Region& r = photo.region;
            json["photos"].push_back({{"id", photo.id},
                                      {"box", boxJson(r)},
                                      {"corners", cornersJson(r)},
                                      {"angle", angleDegrees(r)},
                                      {"isColor", photo.isColor}});
        }
    }
    // File names need not be UTF-8; JSON must be.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string humanLine(const PageReport& report) {
    std::string line = report.file;
    if (report.pageCount > 1) line += " [page " + std::to_string(report.page) + "]";
    line += ": ";
    if (!report.error.empty() || !report.analysis) return line + "error: " + report.error;
    const PageAnalysis& page = *report.analysis;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s page, %s, %d x %d", pageKindName(page.kind),
                  page.isColor ? "colour" : "gray", page.width, page.height);
    line += buffer;
    if (page.pageRegion) {
        const Region& r = page.pageRegion->region;
        std::snprintf(buffer, sizeof buffer, "; content %d x %d at (%d, %d)", r.width, r.height, r.left,
                      r.top);
        line += buffer;
        if (r.angle != 0.0) {
            std::snprintf(buffer, sizeof buffer, ", skew %.2f deg", angleDegrees(r));
            line += buffer;
        }
    }
    if (page.kind == PageKind::Photo) {
        std::snprintf(buffer, sizeof buffer, "; %zu photo%s", page.photos.size(),
                      page.photos.size() == 1 ? "" : "s");
        line += buffer;
        for (const FoundRegion& photo : page.photos) {
            const Region& r = photo.region;
            std::snprintf(buffer, sizeof buffer, "%s #%d %d x %d at (%d, %d) %.2f deg %s",
                          photo.id == 1 ? ":" : ",", photo.id, r.rotWidth, r.rotHeight, r.left, r.top,
                          angleDegrees(r), photo.isColor ? "colour" : "gray");
            line += buffer;
        }
    }
    return line;
}

}  // namespace pageanalyzer
