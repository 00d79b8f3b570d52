// shade_check.cpp: shaded fills among the photo regions.
#include "shade_check.h"

#include <algorithm>

namespace pageanalyzer {

bool shadedAlongAxis(const DrawnMeasures& averaged) {
    return averaged.measured && averaged.lineSpread < kMaxShadeSpread;
}

bool isShadedFill(const Raster& raster, const Region& region, int32_t dpi) {
    return shadedAlongAxis(measureDrawn(raster, region, dpi, true));
}

bool paintedInFlatFills(const DrawnMeasures& plain, const DrawnMeasures& averaged) {
    if (!plain.measured || !averaged.measured) return false;
    const double cover = std::max(plain.fillCover, averaged.fillCover);
    return cover >= kMinWholeFillCover && plain.textureShare >= kMinFillBorderTexture;
}

}  // namespace pageanalyzer
