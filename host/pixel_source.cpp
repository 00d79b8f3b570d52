// pixel_source.cpp: the analyzer's view of the application's raster.
//   red, green, blue  one channel of the pixel that starts at a byte offset
//   pixelStep         bytes per pixel, agreeing with pixelFormat
//
// These run hundreds of millions of times per page; they are plain loads so
// that link-time optimisation can inline them into the analyzer's loops.
#include <limits>

#include "Host.h"

namespace pageanalyzer {

// Connects a caller's raster to the analyzer. attachRaster checks the raster, then stores its
// channel positions and pixel step in the HostContext, whose address the analyzer keeps. From then
// on red, green, blue and pixelStep read through that pointer, so attachRaster must succeed before
// they are called, and the context must outlive their use. applySettings copies the tuning values
// and shares only the threshold with the context.
int bytesPerPixel(ChannelOrder order) {
    switch (order) {
    case ChannelOrder::RGB:
    case ChannelOrder::BGR:
        return 3;
    default:
        return 4;
    }
}

int16_t PageAnalyzer::pixelStep() { return host->step; }
// The offset is that of the pixel's first byte, and the stored channel position is added to it:
// with BGR, a pixel at offset 300 has its red at 302. Neither the pointer nor the range is tested
// here, so callers must stay inside the raster.
int32_t PageAnalyzer::red(int32_t offset) { return host->pixels[offset + host->redAt]; }
int32_t PageAnalyzer::green(int32_t offset) { return host->pixels[offset + host->greenAt]; }
int32_t PageAnalyzer::blue(int32_t offset) { return host->pixels[offset + host->blueAt]; }

// Positions count from the pixel's first byte. Alpha gets no position; where it comes first, as in
// ARGB, the colours start at 1.
ChannelBytes channelBytes(ChannelOrder order) {
    switch (order) {
    case ChannelOrder::RGB:
        return {0, 1, 2};
    case ChannelOrder::BGR:
        return {2, 1, 0};
    case ChannelOrder::RGBA:
        return {0, 1, 2};
    case ChannelOrder::BGRA:
        return {2, 1, 0};
    case ChannelOrder::ARGB:
        return {1, 2, 3};
    case ChannelOrder::ABGR:
        return {3, 2, 1};
    }
    return {0, 1, 2};
}

// All checks come before the first write to analyzer or context, so a refused raster changes
// nothing but the error text.
bool attachRaster(PageAnalyzer& analyzer, HostContext& context, const Raster& raster, std::string& error) {
    const int step = bytesPerPixel(raster.order);
    if (raster.pixels == nullptr) {
        error = "no pixels";
        return false;
    }
    if (raster.width < 1 || raster.height < 1) {
        error = "image has no pixels (" + std::to_string(raster.width) + " x " +
                std::to_string(raster.height) + ")";
        return false;
    }
    // Rows may be longer than their pixels need, but not shorter: 100 pixels of 3 bytes need 300,
    // so 299 is refused. The product is taken in 64 bits so that a wide row cannot wrap.
    if (static_cast<uint64_t>(raster.bytesPerLine) < static_cast<uint64_t>(raster.width) * step) {
        error = "rows of " + std::to_string(raster.bytesPerLine) + " bytes cannot hold " +
                std::to_string(raster.width) + " pixels of " + std::to_string(step) + " bytes";
        return false;
    }
    // The analyzer forms offsets row * bytesPerLine + column * step in 32 bits.
    constexpr uint64_t maxOffset = std::numeric_limits<int32_t>::max();
    // At 40000 bytes per line, 53687 rows (2147480000 bytes) pass and 53688 are refused.
    if (static_cast<uint64_t>(raster.bytesPerLine) * static_cast<uint64_t>(raster.height) > maxOffset) {
        error = "image too large (" + std::to_string(raster.width) + " x " + std::to_string(raster.height) +
                " pixels exceed 2 GiB of raster)";
        return false;
    }
    const ChannelBytes bytes = channelBytes(raster.order);
    context.pixels = raster.pixels;
    context.redAt = bytes.red;
    context.greenAt = bytes.green;
    context.blueAt = bytes.blue;
    context.step = static_cast<int16_t>(step);
    analyzer.host = &context;
    analyzer.width = raster.width;
    analyzer.height = raster.height;
    analyzer.bytesPerLine = raster.bytesPerLine;
    // Derived from the same step as context.step, which keeps the two in agreement.
    analyzer.pixelFormat = step == 4 ? 2 : 1;
    analyzer.threshold = context.threshold;
    return true;
}

void applySettings(PageAnalyzer& analyzer, HostContext& context, const Settings& settings) {
    analyzer.photoSharePercent = settings.photoSharePercent;
    analyzer.edgeThreshold = settings.edgeThreshold;
    analyzer.sparseDensity = settings.sparseDensity;
    analyzer.correlationThreshold = settings.correlationThreshold;
    analyzer.monoPhotoDensity = settings.monoPhotoDensity;
    analyzer.threshold = settings.threshold;
    analyzer.colorThreshold = settings.colorThreshold;
    analyzer.topMargin = settings.topMargin;
    analyzer.topMarginThreshold = settings.topMarginThreshold;
    analyzer.bottomMargin = settings.bottomMargin;
    analyzer.bottomMarginThreshold = settings.bottomMarginThreshold;
    analyzer.leftMargin = settings.leftMargin;
    analyzer.leftMarginThreshold = settings.leftMarginThreshold;
    analyzer.rightMargin = settings.rightMargin;
    analyzer.rightMarginThreshold = settings.rightMarginThreshold;
    analyzer.noiseSize = settings.noiseSize;
    analyzer.minBlockWidth = settings.minBlockWidth;
    analyzer.minBlockHeight = settings.minBlockHeight;
    analyzer.minTextPercentMixed = settings.minTextPercentMixed;
    analyzer.minTextPercentText = settings.minTextPercentText;
    // attachRaster copies this value back into the analyzer, so a raster attached later with this
    // context keeps the chosen threshold.
    context.threshold = settings.threshold;
}

}  // namespace pageanalyzer
