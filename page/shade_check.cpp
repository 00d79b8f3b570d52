// shade_check.cpp: shaded fills among the photo regions.
#include "shade_check.h"

namespace pageanalyzer {

bool shadedAlongAxis(const DrawnMeasures& averaged) {
    return averaged.measured && averaged.lineSpread < kMaxShadeSpread;
}

bool isShadedFill(const Raster& raster, const Region& region, int32_t dpi) {
    return shadedAlongAxis(measureDrawn(raster, region, dpi, true));
}

}  // namespace pageanalyzer
