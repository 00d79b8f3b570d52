// settings.cpp: the settings profile, the defaults of Settings at a page's
// resolution.
//   settingsForDpi  the 300 dpi defaults with every length scaled
//   scaledSettings  any settings with every length scaled
//
// Only lengths depend on the resolution: a speck, a block or a margin is the
// same size on paper whatever the scanner's dpi, so its pixel count grows
// with the dpi. Thresholds, densities and percentages describe the ink and
// stay as they are.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Host.h"

namespace pageanalyzer {

namespace {

// A length of `pixels` at 300 dpi, measured at `dpi`. A length that was
// positive stays at least one pixel, so a coarse scan keeps its noise filter
// and block limits instead of losing them to rounding.
int16_t scaledLength(int16_t pixels, double scale) {
    if (pixels <= 0) return pixels;
    const double scaled = std::round(pixels * scale);
    constexpr double largest = std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(std::clamp(scaled, 1.0, largest));
}

// Margin depths are rows or columns held as doubles; they scale without
// rounding since the analyzer compares positions against them directly.
double scaledMargin(double depth, double scale) { return depth * scale; }

}  // namespace

Settings settingsForDpi(int32_t dpi) {
    if (dpi < 1 || dpi == referenceDpi) return Settings{};
    return scaledSettings(Settings{}, static_cast<double>(dpi) / referenceDpi);
}

Settings scaledSettings(Settings settings, double scale) {
    // A NaN would pass the clamp of a length and become an undefined int.
    if (scale == 1.0 || !(scale > 0.0) || !std::isfinite(scale)) return settings;
    settings.noiseSize = scaledLength(settings.noiseSize, scale);
    settings.minBlockWidth = scaledLength(settings.minBlockWidth, scale);
    settings.minBlockHeight = scaledLength(settings.minBlockHeight, scale);
    settings.topMargin = scaledMargin(settings.topMargin, scale);
    settings.bottomMargin = scaledMargin(settings.bottomMargin, scale);
    settings.leftMargin = scaledMargin(settings.leftMargin, scale);
    settings.rightMargin = scaledMargin(settings.rightMargin, scale);
    return settings;
}

}  // namespace pageanalyzer
