// screen_check.cpp: screenshots and codes among text that the analysis took for photos.
#include "screen_check.h"

#include "chart_check.h"
#include "photo_check.h"

namespace pageanalyzer {

// A region that could not be measured is never a screenshot, whatever its palette.
bool looksLikeScreenshot(const Raster& raster, const Region& region, int32_t dpi) {
    if (paletteShare(raster, region) < kMinScreenPalette) return false;
    const DrawnMeasures averaged = measureDrawn(raster, region, dpi, true);
    return averaged.measured && averaged.fillCover >= kMinScreenFillCover;
}

// Takes unaveraged samples, since averaging neighbouring pixels would soften the edges counted
// here.
bool looksLikeCode(const Raster& raster, const Region& region, int32_t dpi) {
    const DrawnMeasures plain = measureDrawn(raster, region, dpi);
    return plain.measured && plain.edgeShare >= kMinCodeEdgeShare;
}

// The area test keeps an empty page from passing as 0 >= 0. A page of 1000 x 1000 pixels needs
// 10,000 text pixels.
bool pageHoldsText(const PageAnalyzer& analyzer) {
    const double area = static_cast<double>(analyzer.width) * static_cast<double>(analyzer.height);
    return area > 0 && analyzer.textPixels >= kMinTextInk * area;
}

}  // namespace pageanalyzer
