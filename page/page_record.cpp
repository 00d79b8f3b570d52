// page_record.cpp: what is said about a page, in the two forms the front
// ends print.
//   jsonRecord  the page as one JSON object
//   humanLine   the page as one line of text
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>

#include "Page.h"
#include "file_names.h"

namespace pageanalyzer {

namespace {

// Corners are printed to a hundredth of a pixel: finer digits are rounding
// noise of the cosine and sine.
constexpr double cornerScale = 100.0;

// Scales up, rounds to a whole number and scales back: with a scale of 100, 12.3456 becomes
// 1234.56, then 1235, then 12.35.
double rounded(double value, double scale) { return std::round(value * scale) / scale; }

nlohmann::ordered_json boxJson(const Region& region) {
    // A braced list made up of pairs that each begin with a string becomes a JSON object; the
    // ordered type keeps the keys as written here.
    return {{"left", region.left}, {"top", region.top}, {"width", region.width}, {"height", region.height}};
}

// The rotated rectangle as a record gives it: its corners, then its centre
// and size as a RotatedRect of OpenCV holds them (the size in whole pixels,
// the corners' centres half a pixel inside its outline), then its angle.
void addRectangle(nlohmann::ordered_json& json, const Region& region) {
    const std::array<Point, 4> points = cornersOf(region);
    nlohmann::ordered_json corners = nlohmann::ordered_json::array();
    for (const Point& p : points)
        corners.push_back({rounded(p.x, cornerScale), rounded(p.y, cornerScale)});
    json["corners"] = std::move(corners);
    // Opposite corners are the ends of a diagonal, whose middle is the centre.
    json["center"] = {rounded((points[0].x + points[2].x) / 2, cornerScale),
                      rounded((points[0].y + points[2].y) / 2, cornerScale)};
    json["width"] = region.rotWidth;
    json["height"] = region.rotHeight;
    json["angle"] = angleDegrees(region);
}

}  // namespace

std::string jsonRecord(const PageReport& report, bool withFile) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // On every record, first, so that a consumer reading any one line, or
    // lines merged from several runs, knows what it holds.
    json["version"] = recordVersion;
    if (withFile) json["file"] = report.file;
    // The record's file is UTF-8, so a name that is not loses bytes to
    // U+FFFD; its bytes as they are go beside it.
    if (withFile && !isUtf8(report.file)) json["fileBytes"] = base64Of(report.file);
    if (report.page > 0) json["page"] = report.page;
    if (!report.error.empty() || !report.analysis) {
        json["error"] = report.error;
    } else {
        const PageAnalysis& page = *report.analysis;
        json["width"] = page.width;
        json["height"] = page.height;
        json["dpi"] = page.dpi;
        if (report.orientation != 1) json["orientation"] = report.orientation;
        if (report.dpiAssumed) json["dpiAssumed"] = true;
        json["pageType"] = pageKindName(page.kind);
        json["isColor"] = page.isColor;
        if (page.pageRegion) {
            const Region& r = page.pageRegion->region;
            nlohmann::ordered_json region = {{"box", boxJson(r)}};
            addRectangle(region, r);
            json["pageRegion"] = std::move(region);
        } else {
            json["pageRegion"] = nullptr;
        }
        json["photos"] = nlohmann::ordered_json::array();
        for (const FoundRegion& photo : page.photos) {
            const Region& r = photo.region;
            nlohmann::ordered_json entry = {{"id", photo.id}, {"box", boxJson(r)}};
            addRectangle(entry, r);
            entry["isColor"] = photo.isColor;
            json["photos"].push_back(std::move(entry));
        }
    }
    // File names need not be UTF-8; JSON must be.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string humanLine(const PageReport& report) {
    std::string line = terminalName(report.file);
    if (report.pageCount > 1) line += " [page " + std::to_string(report.page) + "]";
    line += ": ";
    if (!report.error.empty() || !report.analysis) return line + "error: " + report.error;
    const PageAnalysis& page = *report.analysis;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s page, %s, %d x %d", pageKindName(page.kind),
                  page.isColor ? "colour" : "gray", page.width, page.height);
    line += buffer;
    if (report.orientation != 1)
        line += " (turned upright from orientation " + std::to_string(report.orientation) + ")";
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
