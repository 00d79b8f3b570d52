// page_arguments.cpp: the numbers a caller hands the page calls, checked
// before any of them is used.
//   regionProblem        a rectangle to cut out or draw
//   pageArgumentProblem  a page's dpi, settings and options
//
// The calls are reached from Python and from applications with numbers of
// their own making: a NaN angle survives every clamp and becomes an
// undefined integer, and a left edge near the top of the 32-bit range
// overflows once the origin is added. What cannot be honoured is refused
// with the reason instead.
#include <cmath>
#include <cstdint>
#include <limits>

#include "Page.h"

namespace pageanalyzer {

namespace {

// A crop is an image of its own: its 32 bpp pixels stay within the 2 GiB a
// raster may take.
constexpr int64_t maxRegionPixels = std::numeric_limits<int32_t>::max() / 4;
// The page's coordinates, with room left for an inset and a crop's side
// within 32 bits.
constexpr int64_t maxCoordinate = int64_t{1} << 30;

std::string dpiText(int32_t dpi) { return std::to_string(dpi); }

}  // namespace

std::string regionProblem(const Region& region) {
    if (!std::isfinite(region.angle)) return "the angle is not a finite number";
    if (region.rotWidth < 1 || region.rotHeight < 1)
        return "the rectangle is empty (" + std::to_string(region.rotWidth) + " x " +
               std::to_string(region.rotHeight) + ")";
    if (static_cast<int64_t>(region.rotWidth) * region.rotHeight > maxRegionPixels)
        return "the rectangle is too large (" + std::to_string(region.rotWidth) + " x " +
               std::to_string(region.rotHeight) + ")";
    const int64_t x = static_cast<int64_t>(region.left) + region.originX;
    const int64_t y = static_cast<int64_t>(region.top) + region.originY;
    if (x < -maxCoordinate || x > maxCoordinate || y < -maxCoordinate || y > maxCoordinate)
        return "the rectangle's corner lies beyond the page's coordinates (left + originX " +
               std::to_string(x) + ", top + originY " + std::to_string(y) + ")";
    return {};
}

std::string pageArgumentProblem(int32_t dpi, const Settings& settings, const PageOptions& options) {
    if (dpi < 1 || dpi > maxDpi)
        return "dpi: expected a whole number from 1 to " + dpiText(maxDpi) + ", got " + dpiText(dpi);
    if (options.workingDpi < 0 || options.workingDpi > maxDpi)
        return "working dpi: expected a whole number from 0 to " + dpiText(maxDpi) + ", got " +
               dpiText(options.workingDpi);
    const struct {
        const char* name;
        double value;
    } reals[] = {{"sparseDensity", settings.sparseDensity},
                 {"correlationThreshold", settings.correlationThreshold},
                 {"monoPhotoDensity", settings.monoPhotoDensity},
                 {"colorThreshold", settings.colorThreshold},
                 {"topMargin", settings.topMargin},
                 {"bottomMargin", settings.bottomMargin},
                 {"leftMargin", settings.leftMargin},
                 {"rightMargin", settings.rightMargin}};
    // A gray level; the analyzer's histograms grow with it.
    if (settings.threshold < 0 || settings.threshold > 255)
        return "settings: threshold: expected a whole number from 0 to 255, got " +
               std::to_string(settings.threshold);
    for (const auto& real : reals)
        if (!std::isfinite(real.value))
            return std::string("settings: ") + real.name + ": not a finite number";
    return {};
}

}  // namespace pageanalyzer
