// overlay.cpp: drawing the analysis over the page.
//   drawOverlay  tint every classified pixel, outline the regions
//
// The tint is a half-and-half mix of the page and the class colour, so the
// page stays readable under it; the label plane says which pixels belong to
// which component (label 1: pixels handed to text).
#include "Page.h"
#include "leptonica_image.h"

#include <algorithm>
#include <string>

namespace pageanalyzer {

namespace {

struct Colour {
    l_uint8 r, g, b;
};

constexpr Colour textColour{0, 60, 255};
constexpr Colour photoColour{255, 140, 0};
constexpr Colour graphicColour{0, 170, 0};
constexpr Colour frameColour{200, 0, 200};
constexpr Colour ruleColour{0, 170, 170};
constexpr Colour pageRegionColour{0, 200, 0};
constexpr Colour photoRectColour{230, 0, 0};
// Lines about a millimetre wide at 300 dpi, and never thinner than 2 px.
constexpr l_int32 lineWidthDivisor = 800;
constexpr l_int32 minLineWidth = 2;
constexpr l_int32 labelFontSize = 20;

// The colour of a label's class, or null for pixels left as they are.
const Colour* colourOf(const PageAnalyzer& analyzer, int32_t label) {
    if (label == 1) return &textColour;
    if (label < 2 || analyzer.componentClass == nullptr || label - 2 >= analyzer.componentCount)
        return nullptr;
    switch (analyzer.componentClass[label - 2]) {
    case ComponentClass::Text:
        return &textColour;
    case ComponentClass::Photo:
        return &photoColour;
    case ComponentClass::Graphic:
        return &graphicColour;
    case ComponentClass::Frame:
        return &frameColour;
    case ComponentClass::Rule:
        return &ruleColour;
    default:
        return nullptr;
    }
}

// Halfway between the page's pixel and the class colour.
l_uint32 tinted(l_uint32 word, const Colour& colour) {
    const l_uint32 r = (((word >> 24) & 0xff) + colour.r) / 2;
    const l_uint32 g = (((word >> 16) & 0xff) + colour.g) / 2;
    const l_uint32 b = (((word >> 8) & 0xff) + colour.b) / 2;
    return (r << 24) | (g << 16) | (b << 8);
}

// The planes may be those of a reduced copy of the page: each page pixel
// takes the label of the copy's pixel it falls in.
void tintComponents(PIX* pix, const PageAnalyzer& analyzer) {
    const l_int32 width = pixGetWidth(pix), height = pixGetHeight(pix);
    if (analyzer.labelMap == nullptr || analyzer.width < 1 || analyzer.height < 1 || analyzer.width > width ||
        analyzer.height > height)
        return;
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (l_int32 row = 0; row < height; ++row) {
        const int64_t labelRow = static_cast<int64_t>(row) * analyzer.height / height;
        const int32_t* labels = analyzer.labelMap + static_cast<size_t>(labelRow) * analyzer.width;
        l_uint32* line = data + static_cast<size_t>(row) * wpl;
        for (l_int32 column = 0; column < width; ++column) {
            const Colour* colour =
                colourOf(analyzer, labels[static_cast<int64_t>(column) * analyzer.width / width]);
            if (colour != nullptr) line[column] = tinted(line[column], *colour);
        }
    }
}

void outline(PIX* pix, const Region& region, l_int32 width, const Colour& colour) {
    PTA* corners = ptaCreate(4);
    if (corners == nullptr) return;
    for (const Point& p : cornersOf(region))
        ptaAddPt(corners, static_cast<l_float32>(p.x), static_cast<l_float32>(p.y));
    pixRenderPolylineArb(pix, corners, width, colour.r, colour.g, colour.b, 1);
    ptaDestroy(&corners);
}

}  // namespace

Image drawOverlay(const Raster& raster, const PageAnalyzer& analyzer, const PageAnalysis& analysis) {
    if (analysis.pageRegion && !regionProblem(analysis.pageRegion->region).empty()) return Image{};
    for (const FoundRegion& photo : analysis.photos)
        if (!regionProblem(photo.region).empty()) return Image{};
    PixPtr page = pixOfRaster(raster);
    if (!page) return Image{};
    PIX* out = page.get();
    if (analysis.kind == PageKind::Blank) return imageOfPix(std::move(page));
    tintComponents(out, analyzer);
    const l_int32 lineWidth =
        std::max(minLineWidth, std::max(raster.width, raster.height) / lineWidthDivisor);
    if (analysis.pageRegion) outline(out, analysis.pageRegion->region, lineWidth, pageRegionColour);
    L_BMF* font = analysis.photos.empty() ? nullptr : bmfCreate(nullptr, labelFontSize);
    const l_uint32 labelWord = (l_uint32{photoRectColour.r} << 24) | (l_uint32{photoRectColour.g} << 16) |
                               (l_uint32{photoRectColour.b} << 8);
    for (const FoundRegion& photo : analysis.photos) {
        outline(out, photo.region, lineWidth, photoRectColour);
        if (font != nullptr) {
            const Point corner = cornersOf(photo.region)[0];
            const std::string number = std::to_string(photo.id);
            pixSetTextline(
                out, font, number.c_str(), labelWord, static_cast<l_int32>(corner.x) + 2 * lineWidth,
                static_cast<l_int32>(corner.y) + 2 * lineWidth + font->baselinetab[static_cast<int>('0')],
                nullptr, nullptr);
        }
    }
    bmfDestroy(&font);
    return imageOfPix(std::move(page));
}

}  // namespace pageanalyzer
