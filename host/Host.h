// Host.h: our host of the analyzer. It reads pages from an in-memory raster
// that the application owns and supplies the region services.
//
// One page on one analyzer:
//   pageanalyzer::HostContext context;
//   pageanalyzer::attachRaster(analyzer, context, raster, error);
//   pageanalyzer::applySettings(analyzer, context, settings);
//   analyzer.analyze(&result);
#pragma once

#include <cstdint>
#include <string>

#include "PageAnalyzer.h"

namespace pageanalyzer {

// Byte order of the channels inside one pixel; the letter X of a 4-byte
// order (the A of RGBA) is a byte the analyzer never reads.
enum class ChannelOrder { RGB, BGR, RGBA, BGRA, ARGB, ABGR };

// A raster owned by the application: `height` rows of `width` pixels, rows
// `bytesPerLine` bytes apart, 3 or 4 bytes per pixel as `order` says.
struct Raster {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerLine = 0;
    ChannelOrder order = ChannelOrder::RGB;
};

int bytesPerPixel(ChannelOrder order);

// Where each channel sits within a pixel of `order`.
struct ChannelBytes {
    uint8_t red, green, blue;
};
ChannelBytes channelBytes(ChannelOrder order);

// Every setting the analyzer reads, with the values we use for scans at
// 300 dpi. Lengths are in pixels; settingsForDpi scales them to a page.
//
// The values come from a search over simulated flatbed and document scans
// and real published pages (tools/tune-settings), judged on page types and
// photos found together, for the page pipeline that analyses a 150 dpi copy
// and fits each photo to its print afterwards. What they buy: a threshold
// of 210 takes in the light half of a print, which 160 leaves to the lid;
// no frame class (sparseDensity 0), so that the thin lines of a chart make
// a graphic beside the text instead of a frame that keeps the page a text
// page; specks up to 16 pixels are dust, not text; blocks from 100 pixels
// catch small prints; within 24 pixels (0.08 inch) of the page's edges only
// ink darker than 100 counts, so that the shadow of a sheet's edge or of the
// lid does not make an empty page a text page. The noise size stays below the letters of 6-point
// print and the block size above the clumps that touching lines of small
// text make.
struct Settings {
    // Share of the classified pixels, in percent, that photo pixels must
    // exceed for the page to be a photo page.
    int32_t photoSharePercent = 40;
    // Limit on the summed Laplacian responses above which a pixel is an edge.
    int32_t edgeThreshold = 450;
    // Density (dark pixels over box area) below which a large component is a frame.
    double sparseDensity = 0.0;
    // Correlation of channel and gray histograms below which a large component has colour.
    double correlationThreshold = 0.5;
    // Density a large component without colour must exceed to be a photo.
    double monoPhotoDensity = 0.8;
    // The page's gray threshold: darker levels are ink (a gray level).
    int16_t threshold = 210;
    // Colourfulness, as a fraction of 255, from which a pixel counts as colour.
    double colorThreshold = 0.08;
    // Depth in rows of the top margin, where the threshold is capped.
    double topMargin = 24.0;
    // Cap on the gray threshold within the top margin.
    uint8_t topMarginThreshold = 100;
    // Depth in rows of the bottom margin, where the threshold is capped.
    double bottomMargin = 24.0;
    // Cap on the gray threshold within the bottom margin.
    uint8_t bottomMarginThreshold = 100;
    // Depth in columns of the left margin, where the threshold is capped.
    double leftMargin = 24.0;
    // Cap on the gray threshold within the left margin.
    uint8_t leftMarginThreshold = 100;
    // Depth in columns of the right margin, where the threshold is capped.
    double rightMargin = 24.0;
    // Cap on the gray threshold within the right margin.
    uint8_t rightMarginThreshold = 100;
    // Side in pixels below which a component is noise rather than text.
    int16_t noiseSize = 16;
    // Width in pixels from which a component is large (a photo, graphic or frame candidate).
    int16_t minBlockWidth = 100;
    // Height in pixels from which a component is large.
    int16_t minBlockHeight = 100;
    // Text share, in percent, below which a mixed page without photos is graphic.
    int32_t minTextPercentMixed = 10;
    // Text share, in percent, below which a text page is graphic.
    int32_t minTextPercentText = 50;
};

// The resolution the defaults of Settings are tuned for.
inline constexpr int32_t referenceDpi = 300;

// The defaults of Settings for a page scanned at `dpi`: every length (noise
// size, block sizes, margin depths) scaled by dpi / 300 and rounded, the
// other settings as they are. A dpi below 1 is taken as 300.
Settings settingsForDpi(int32_t dpi);

// `settings` for pages at `scale` times the resolution they were made for:
// every length scaled and rounded as settingsForDpi scales the defaults,
// the other settings as they are. A scale that is not a positive finite
// number leaves them all as they are.
Settings scaledSettings(Settings settings, double scale);

// What the host's operations read. The application keeps it alive while the
// analyzer works on the page.
struct HostContext {
    const uint8_t* pixels = nullptr;
    uint8_t redAt = 0;  // byte of each channel within a pixel
    uint8_t greenAt = 1;
    uint8_t blueAt = 2;
    int16_t step = 3;  // bytes per pixel
    // The host's page threshold, put back before every page because the
    // analysis may replace it with the page's own.
    int16_t threshold = 0;
};

// Points the analyzer at `raster` through `context` and fills its geometry.
// Refuses, with the reason in `error`, a raster the analyzer cannot address:
// no pixels, a size below 1, rows shorter than a row of pixels, or a raster
// beyond the 32-bit byte offsets the pixel source takes.
bool attachRaster(PageAnalyzer& analyzer, HostContext& context, const Raster& raster, std::string& error);

// Copies every setting into the analyzer and remembers the threshold in
// `context`, so that the next attachRaster starts the page with it again.
void applySettings(PageAnalyzer& analyzer, HostContext& context, const Settings& settings);

}  // namespace pageanalyzer
