// page_analysis.cpp: one page analysed, as every front end reports it.
//   analyzePage  attach, analyse, ask the colour of the page and each photo
//   cornersOf    a region's rotated rectangle as four corner pixels
//
// A blank page is the analyzer's EmptyPage: a verdict, not a failure. On a
// photo page the analyzer leaves the page region unfilled, so the page counts
// as colour when its whole-page region is.
//
// Unless the options ask for the analyzer's raw answer, the page is analysed
// on a copy at the working resolution (working_resolution.h), its photos are
// fitted to their prints and flat fills dropped (refine.h, photo_check.h),
// and a photo page left without photos is analysed again with nothing
// photo-like, so that no photo page ever comes without photos.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Page.h"
#include "chart_check.h"
#include "nested_fits.h"
#include "packed_blocks.h"
#include "page_colour.h"
#include "page_kind.h"
#include "panel_check.h"
#include "photo_check.h"
#include "picture_sides.h"
#include "refine.h"
#include "screen_check.h"
#include "shade_check.h"
#include "working_resolution.h"

namespace pageanalyzer {

namespace {

// On a photo page, prints that the analysis passed over (their colours did
// not follow its gray levels closely enough) are looked for from this size
// on: the smallest prints there are, cut from a 3.5 x 5 inch sheet, are
// larger.
constexpr double kOtherPrintInches = 0.75;
// No photo is reported smaller than that: on the corpora every true photo
// is at least 1.1 inch each way, while the analysis calls photos icons,
// marks and patches of drawings from a third of an inch on.
constexpr double kMinPhotoInches = 0.75;

// A frame round prints keeps at most this share of its box in its 8
// commonest colours (on the real pages three quarters, the prints holding
// much of the rest); nine in ten graphic pages of the corpora hold no
// graphic below it and are not searched.
constexpr double kMaxFramePaletteShare = 0.85;

// A print alone on the lid may hold few colours; its colours still lie off
// the sharp peaks of flat fills. With each sample the mean of the pixels
// it stands for (so that a noisy scan's fills stay sharp peaks), such
// prints keep at most 0.91 of their samples within reach of a peak (a gray
// print of smooth facades on album card; 0.74 on the lid); the charts and
// tables that the palette test turns away and that stand alone on their
// page, 0.99 and more.
constexpr double kMaxLonePrintFillCover = 0.95;
// A flatbed scan holds nothing beside its prints: on the corpora at most
// 0.15 % of such a page stands off the lid outside its prints, grown by a
// fiftieth of an inch for blur and shadow; a page of a table or chart
// alone with its title 0.13 %, of tables and drawings among text 0.3 % and
// more, most of them over 3 %. Those alone are told by their fills above.
constexpr double kLonePrintMargin = 0.02;
// A print's white border is up to a quarter of an inch wide (the corpora's
// 0.2 inch, a postcard's or an old print's 4 to 6 mm); the lines of one
// even colour round a print are taken for its border and the lid up to
// this far out.
constexpr double kLoneBorderInches = 0.3;
// A photograph beside text or drawings, whatever its palette: next to none
// of its samples near a flat fill's peak (on the corpora at most 0.09 of
// them, where every chart and drawing that the palette test turns away
// holds a fifth or more), and its luma spreading along its rows and its
// columns alike by 3.9 levels or more, where a shaded bar or a tinted band
// keeps within 1.3 of its line's level along one of them (the scan's noise).
constexpr double kMaxPhotoFillCover = 0.1;
constexpr double kMinLineSpread = 2.5;
constexpr double kMaxOffGroundBeside = 0.002;
// A print stands off the ground over nearly all of its rectangle (on the
// corpora over 0.82 of it, the least a light print in a corner of the lid),
// a patch of lid or card that holds a corner of one over a quarter.
constexpr double kMinLonePrintOffGround = 0.5;
// No print on the glass spans the page: a band that does is the page's own
// background.
constexpr double kMaxPrintSpan = 0.9;
// Text and drawings are printed on light paper; a ground darker than the
// middle gray is an album's card (black, charcoal, navy, burgundy: 80 at
// the lightest channel on the corpora, where the warmest paper and lid
// keep 200 and more), whose grain stands off its fitted surface in specks
// and holds nothing but prints.
constexpr double kMinPaperLightness = 128.0;

// Angles are reported to a thousandth of a degree: finer digits are
// rounding noise of the cosine and sine.
constexpr double angleScale = 1000.0;

PageKind kindOf(PageType type) {
    switch (type) {
    case PageType::Photo:
        return PageKind::Photo;
    case PageType::Graphic:
        return PageKind::Graphic;
    case PageType::Text:
    case PageType::TextOnly:
        return PageKind::Text;
    default:
        return PageKind::Mixed;
    }
}

// regionColor for entry `index` of the region list; false when it fails.
bool regionIsColor(PageAnalyzer& analyzer, int16_t index, bool& isColor) {
    AnalysisResult query{};
    query.region = index;
    if (analyzer.regionColor(&query) != Status::Ok) return false;
    isColor = query.isColor != 0;
    return true;
}

// A flat or shaded fill, or a chart, table or drawing, that the analysis
// took for a photo.
bool paintedOver(const InnerColours& colours, const Raster& raster, const Region& region, int32_t dpi) {
    if (colours.isFlatFill()) return true;
    const DrawnForms measures = measureDrawnForms(raster, region, dpi);
    if (measures.plain.drawn()) return true;
    return shadedAlongAxis(measures.averaged) || paintedInFlatFills(measures.plain, measures.averaged);
}

// Whether the centre of `inner`'s rectangle lies in `outer`'s.
bool centreInside(const Region& inner, const Region& outer) {
    const std::array<Point, 4> corners = cornersOf(inner);
    const double cx = 0.25 * (corners[0].x + corners[1].x + corners[2].x + corners[3].x);
    const double cy = 0.25 * (corners[0].y + corners[1].y + corners[2].y + corners[3].y);
    const double c = std::cos(outer.angle), s = std::sin(outer.angle);
    const double x = cx - (outer.left + outer.originX), y = cy - (outer.top + outer.originY);
    const double t = x * c + y * s, u = -x * s + y * c;
    return t >= 0 && t <= outer.rotWidth - 1 && u >= 0 && u <= outer.rotHeight - 1;
}

// A fit that keeps at least this share of its region is that region's
// print, or its print less a caption or a shadow: a region round packed
// prints whose fit kept one of them kept 0.16 to 0.25 (two rows of two) of
// it on the dense scans, and at most 1/2 where two prints lie side by side.
constexpr double kMostOfRegion = 0.6;

// The regions fitted to their prints, and each print's sides taken back
// past the labels and captions that the fit took in on paper. A picture
// that passes for a photo is cut along the strips of lid that run straight
// across it (prints packed in rows that the fit took for one); a table or
// a chart, whose white rules run straight across as well, is left whole for
// the checks to turn away, and a part that another picture covers already
// is that picture.
std::vector<Region> fittedPictures(const Raster& raster, const std::vector<Region>& regions,
                                   double otherPrintSide, int32_t dpi, bool keepTiles = false) {
    std::vector<Region> pictures = refinePhotos(raster, regions, otherPrintSide, keepTiles);
    for (Region& picture : pictures)
        picture = withoutLabels(raster, picture);
    const std::vector<bool> blocks = packedBlocks(pictures, dpi);
    std::vector<Region> cut;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Region& picture = pictures[i];
        const bool large = picture.rotWidth >= 2 * otherPrintSide || picture.rotHeight >= 2 * otherPrintSide;
        // The checks on the whole picture are asked only of one that cuts.
        std::vector<Region> parts(1, picture);
        if (large) parts = partedAtGutters(raster, picture, otherPrintSide);
        if (large && parts.size() < 2 && blocks[i])
            parts = partedAtGutters(raster, picture, otherPrintSide, true);
        if (parts.size() < 2 || paintedOver(InnerColours(raster, picture), raster, picture, dpi)) {
            cut.push_back(picture);
            continue;
        }
        for (size_t k = 0; k < parts.size(); ++k) {
            Region part = parts[k];
            if (std::any_of(pictures.begin(), pictures.end(), [&](const Region& other) {
                    return &other != &picture && centreInside(part, other);
                }))
                continue;
            part.id = k == 0 ? picture.id : -2000 - static_cast<int32_t>(cut.size());
            cut.push_back(part);
        }
    }
    // A region round several packed prints whose fit kept one of them (the
    // mask joined the rest to a neighbour that another region owns, or
    // took them for lid): the region itself is cut at its gutters, and the
    // parts that no picture covers are its other prints.
    for (const Region& region : regions) {
        if (region.rotWidth < 2 * otherPrintSide && region.rotHeight < 2 * otherPrintSide) continue;
        const auto fit = std::find_if(pictures.begin(), pictures.end(),
                                      [&](const Region& picture) { return picture.id == region.id; });
        const double area = static_cast<double>(region.rotWidth) * region.rotHeight;
        if (fit != pictures.end() &&
            static_cast<double>(fit->rotWidth) * fit->rotHeight >= kMostOfRegion * area)
            continue;
        // Beside a bordered print the strip is its lid-white border too.
        std::vector<Region> parts = partedAtGutters(raster, region, otherPrintSide);
        if (parts.size() < 2) parts = partedAtGutters(raster, region, otherPrintSide, true);
        if (parts.size() < 2) continue;
        for (const Region& part : parts) {
            if (std::any_of(cut.begin(), cut.end(), [&](const Region& other) {
                    return centreInside(part, other) || centreInside(other, part);
                }))
                continue;
            cut.push_back(part);
            cut.back().id = -2000 - static_cast<int32_t>(cut.size() - 1);
        }
    }
    return grownOverPaleEnds(raster, trimmedAtGutters(raster, cut, otherPrintSide), otherPrintSide);
}

// A flatbed scan of prints and nothing else: the prints that the page
// search finds (from `seeds`, the graphics that may be prints, and on its
// own), if nothing but them stands off the lid. A faded, gray or sepia
// print holds few colours at 16 levels per channel, and the palette test
// that tells prints from charts among other content would turn it away;
// alone on the lid, a print is told from a chart by its colours lying off
// the sharp peaks that a chart's flat fills make.
std::vector<FoundRegion> lonePrints(const Raster& raster, const std::vector<Region>& seeds, int32_t dpi) {
    std::vector<FoundRegion> kept;
    std::vector<Region> accepted;
    std::vector<bool> sure;
    const double minSide = kMinPhotoInches * dpi;
    for (const Region& print : fittedPictures(raster, seeds, kOtherPrintInches * dpi, dpi)) {
        if (print.rotWidth < minSide || print.rotHeight < minSide) continue;
        const InnerColours colours(raster, print);
        if (colours.isFlatFill()) continue;
        const DrawnForms measures = measureDrawnForms(raster, print, dpi);
        if (measures.plain.drawn()) continue;
        // The middle of a graphic that no print grew from (an album's card
        // round its prints) is returned as it was, a patch of ground.
        if (offGroundWithin(raster, print) < kMinLonePrintOffGround) continue;
        const DrawnMeasures& averaged = measures.averaged;
        if (shadedAlongAxis(averaged)) continue;
        if (colours.paletteShare() >= maxPrintPaletteShare && averaged.fillCover >= kMaxLonePrintFillCover)
            continue;
        accepted.push_back(print);
        kept.push_back({static_cast<int32_t>(kept.size()) + 1, print, colours.looksColour()});
        sure.push_back(averaged.fillCover < kMaxPhotoFillCover && averaged.lineSpread >= kMinLineSpread);
    }
    if (kept.empty()) return {};
    // What lies beside a print with a white border starts past the
    // border: the specks of its lid-white band and the shadow of its edge
    // are the print's own.
    for (Region& print : accepted)
        print = grownOverEvenLines(raster, print, static_cast<int32_t>(kLoneBorderInches * dpi));
    if (groundLightness(raster) >= kMinPaperLightness &&
        offGroundBeside(raster, accepted, kLonePrintMargin * dpi) > kMaxOffGroundBeside) {
        // Among text or drawings, only the pictures that hold no flat
        // fill at all and spread along both axes, and that no tint frames.
        std::vector<FoundRegion> photographs;
        for (size_t i = 0; i < kept.size(); ++i)
            if (sure[i] && !framedByTint(raster, kept[i].region, dpi)) photographs.push_back(kept[i]);
        kept = std::move(photographs);
    }
    // A patch of a print that the search found on its own as well (a
    // light face of a clock, a sky) lies inside the print.
    std::vector<FoundRegion> prints;
    for (const FoundRegion& photo : kept) {
        const double area = static_cast<double>(photo.region.rotWidth) * photo.region.rotHeight;
        const bool inside = std::any_of(kept.begin(), kept.end(), [&](const FoundRegion& other) {
            return static_cast<double>(other.region.rotWidth) * other.region.rotHeight > area &&
                   centreInside(photo.region, other.region);
        });
        if (!inside) prints.push_back({static_cast<int32_t>(prints.size()) + 1, photo.region, photo.isColor});
    }
    return prints;
}

// The photos to report, less those that another holds (the same print
// found twice), numbered from 1.
std::vector<FoundRegion> unnested(const std::vector<FoundRegion>& photos) {
    std::vector<Region> fits;
    for (const FoundRegion& photo : photos)
        fits.push_back(photo.region);
    std::vector<FoundRegion> kept;
    for (size_t i : unnestedFits(fits)) {
        kept.push_back(photos[i]);
        kept.back().id = static_cast<int32_t>(kept.size());
    }
    return kept;
}

PageAnalysis asPhotoPage(PageAnalysis page, std::vector<FoundRegion> photos) {
    page.kind = PageKind::Photo;
    page.pageRegion.reset();
    page.photos = unnested(photos);
    return page;
}

// The photos less the screenshots, codes and shaded shapes among text.
std::vector<FoundRegion> withoutScreenshots(const Raster& raster, std::vector<FoundRegion> photos,
                                            int32_t dpi) {
    std::vector<FoundRegion> kept;
    for (const FoundRegion& photo : photos)
        if (!looksLikeScreenshot(raster, photo.region, dpi) && !looksLikeCode(raster, photo.region, dpi) &&
            !looksLikeShadedShape(raster, photo.region, dpi))
            kept.push_back({static_cast<int32_t>(kept.size()) + 1, photo.region, photo.isColor});
    return kept;
}

// The photos less the shaded shapes (a gradient band, a shaded solid) on
// a page that holds more than its prints, `pictures` (every picture fitted
// on the page) and nothing else beside them: a flatbed scan of prints alone
// keeps them all, as a bright print fitted with its border along two sides
// may pass for one.
std::vector<FoundRegion> withoutShadedShapes(const Raster& raster, std::vector<FoundRegion> photos,
                                             const std::vector<Region>& pictures, int32_t dpi) {
    std::vector<bool> shaped;
    for (const FoundRegion& photo : photos)
        shaped.push_back(looksLikeShadedShape(raster, photo.region, dpi));
    if (std::none_of(shaped.begin(), shaped.end(), [](bool s) { return s; }) ||
        offGroundBeside(raster, pictures, kLonePrintMargin * dpi) <= kMaxOffGroundBeside)
        return photos;
    std::vector<FoundRegion> kept;
    for (size_t i = 0; i < photos.size(); ++i)
        if (!shaped[i])
            kept.push_back({static_cast<int32_t>(kept.size()) + 1, photos[i].region, photos[i].isColor});
    return kept;
}

// Whether the centre of one photo lies inside another.
bool overlapping(const std::vector<FoundRegion>& photos) {
    for (const FoundRegion& a : photos)
        for (const FoundRegion& b : photos)
            if (&a != &b && centreInside(a.region, b.region)) return true;
    return false;
}

PageError colourFailure() { return PageError{PageErrorCode::NoMemory, "out of memory while testing colour"}; }

}  // namespace

const char* pageKindName(PageKind kind) {
    switch (kind) {
    case PageKind::Blank:
        return "blank";
    case PageKind::Text:
        return "text";
    case PageKind::Photo:
        return "photo";
    case PageKind::Graphic:
        return "graphic";
    case PageKind::Mixed:
        return "mixed";
    }
    return "mixed";
}

int32_t pageDpi(int32_t requested, int32_t fileDpi) {
    constexpr int32_t minMetadataDpi = 50;
    constexpr int32_t maxMetadataDpi = 9600;
    if (requested > 0) return requested;
    if (fileDpi >= minMetadataDpi && fileDpi <= maxMetadataDpi) return fileDpi;
    return referenceDpi;
}

std::array<Point, 4> cornersOf(const Region& region) {
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double t1 = region.rotWidth - 1, u1 = region.rotHeight - 1;
    auto at = [&](double t, double u) { return Point{x0 + t * c - u * s, y0 + t * s + u * c}; };
    return {at(0, 0), at(t1, 0), at(t1, u1), at(0, u1)};
}

double angleDegrees(const Region& region) {
    return std::round(region.angle * 180.0 / std::numbers::pi * angleScale) / angleScale;
}

namespace {

// One analysis of `raster` with `settings`, every region put back on the
// page by `onPage`. The analyzer's colours are asked only `withColours`:
// the refined page judges every colour on the scan instead.
template <typename OnPage>
PageResult analyseOnce(PageAnalyzer& analyzer, const Raster& raster, const Settings& settings,
                       const OnPage& onPage, PageAnalysis page, bool withColours) {
    page.isColor = false;
    page.pageRegion.reset();
    page.photos.clear();
    HostContext context;
    applySettings(analyzer, context, settings);
    std::string error;
    if (!attachRaster(analyzer, context, raster, error)) return PageError{PageErrorCode::BadRaster, error};
    AnalysisResult result{};
    const Status status = analyzer.analyze(&result);
    // The context lives on this stack frame only.
    analyzer.host = nullptr;
    if (status == Status::EmptyPage) {
        page.kind = PageKind::Blank;
        return page;
    }
    if (status == Status::NoMemory)
        return PageError{PageErrorCode::NoMemory, "out of memory while analysing the page"};
    if (status != Status::Ok)
        return PageError{PageErrorCode::Failed,
                         "analysis failed (status " + std::to_string(static_cast<int>(status)) + ")"};
    page.kind = kindOf(result.pageType);
    // regionColor reads the planes, not the raster, so it needs no context.
    if (result.pageType == PageType::Photo) {
        for (int16_t i = 1; i <= result.region; ++i) {
            FoundRegion photo;
            photo.id = i;
            photo.region = onPage(analyzer.regions[i]);
            if (withColours && !regionIsColor(analyzer, i, photo.isColor)) return colourFailure();
            page.photos.push_back(photo);
        }
        // On a photo page region 0 spans the whole page, so it answers for
        // all of the page's foreground: photos, and text or marks beside them.
        if (withColours && !regionIsColor(analyzer, 0, page.isColor)) return colourFailure();
    } else {
        FoundRegion region;
        region.region = onPage(analyzer.regions[0]);
        if (withColours && !regionIsColor(analyzer, 0, region.isColor)) return colourFailure();
        page.isColor = region.isColor;
        page.pageRegion = region;
    }
    return page;
}

// The analysis with its page type reviewed on the analysis's components.
// A page that the first analysis found a photo on is never made blank:
// what its second analysis leaves may be specks, but the page holds
// something large.
PageResult reviewed(const PageAnalyzer& analyzer, PageAnalysis page, bool mayBeBlank = true) {
    const PageKind kind = reviewedKind(analyzer, page.kind);
    if (kind != PageKind::Blank || mayBeBlank) page.kind = kind;
    if (page.kind == PageKind::Blank) {
        page.isColor = false;
        page.pageRegion.reset();
    }
    return page;
}

// The page's type and photos, refined and reviewed; the page's colour is
// left to the caller, from `colour`, which the working copy's pass may
// already have read.
PageResult refinedPage(PageAnalyzer& analyzer, const Raster& raster, int32_t dpi, const Settings& settings,
                       const PageOptions& options, PageAnalysis page, PageColourCells& colour,
                       bool keepTiles = false) {
    double scale = workingScale(dpi, options.workingDpi);
    // A page narrower than a pixel of the working copy has nothing to
    // average, and the copy would have no pixels.
    if (raster.width * scale < 1.0 || raster.height * scale < 1.0) scale = 1.0;
    Image reduced;
    if (scale < 1.0) {
        reduced = reducedCopy(raster, scale, &colour);
        if (!reduced) return PageError{PageErrorCode::NoMemory, "out of memory while reducing the page"};
    }
    auto onPage = [&](const Region& region) {
        return regionAtFullScale(region, scale, raster.width, raster.height);
    };
    const Raster working = reduced ? reduced.raster() : raster;
    const Settings workingSettings = scaledSettings(settings, scale);
    PageResult result = analyseOnce(analyzer, working, workingSettings, onPage, page, false);
    if (!result) return result;
    if (result->kind == PageKind::Graphic || result->kind == PageKind::Mixed) {
        // A print whose colours do not follow its gray levels (a red flower,
        // a green leaf) is a graphic to the analyzer, and a flatbed scan of
        // nothing else a graphic page; its large graphics that hold no
        // palette are taken for prints and fitted as photos are.
        std::vector<Region> prints, fewColoured;
        const double minSide = kOtherPrintInches * dpi;
        double leastPalette = 1.0;
        for (int32_t i = 0; i < analyzer.componentCount; ++i) {
            const ComponentBox& box = analyzer.componentBoxes[i];
            if (box.pixelCount == 0 || analyzer.componentClass[i] != ComponentClass::Graphic) continue;
            const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
            const Region onCopy{i + 2, box.top, box.left, w, h, w, h, 0, 0, 0.0};
            const Region print = onPage(onCopy);
            if (print.rotWidth < minSide || print.rotHeight < minSide) continue;
            const double palette = paletteShare(raster, print);
            leastPalette = std::min(leastPalette, palette);
            // The fit starts from the middle of the box, which lies in the
            // print however it is turned; the box's corners may not.
            const int32_t insetW = w / 4, insetH = h / 4;
            const Region middle{i + 2,
                                box.top + insetH,
                                box.left + insetW,
                                w - 2 * insetW,
                                h - 2 * insetH,
                                w - 2 * insetW,
                                h - 2 * insetH,
                                0,
                                0,
                                0.0};
            (palette >= maxPrintPaletteShare ? fewColoured : prints).push_back(onPage(middle));
        }
        // Prints inside a drawn frame (a flyer's border, a box round a
        // figure) are absorbed by the frame, which is a graphic of paper
        // and lines, so a graphic page is searched for prints even when no
        // graphic is like one, if one holds a fair share of other colours,
        // as a frame round prints does: the search fits the whole page.
        const bool framedOnly =
            prints.empty() && result->kind == PageKind::Graphic && leastPalette < kMaxFramePaletteShare;
        if (!prints.empty() || framedOnly) {
            // The prints that no graphic led to are judged as on a photo
            // page, once a graphic has proved to be a print: a gray or
            // faded print holds few colours at 16 levels per channel, so
            // the palette test, there to tell prints from charts, would
            // turn it away. With no graphic to prove one, each must pass
            // it.
            std::vector<FoundRegion> kept;
            bool printFromGraphic = false;
            size_t fewColouredPrints = 0;
            for (const Region& print : fittedPictures(raster, prints, kOtherPrintInches * dpi, dpi)) {
                const InnerColours colours(raster, print);
                if (paintedOver(colours, raster, print, dpi)) continue;
                const bool fromGraphic = print.id >= 0;
                if ((fromGraphic || framedOnly) && colours.paletteShare() >= maxPrintPaletteShare) {
                    ++fewColouredPrints;
                    continue;
                }
                printFromGraphic = printFromGraphic || fromGraphic;
                kept.push_back({static_cast<int32_t>(kept.size()) + 1, print, colours.looksColour()});
            }
            kept = withoutTintedPanels(raster, std::move(kept), dpi);
            // Prints on an album page are framed by the card, which the
            // analysis takes for one graphic round them all; its gray and
            // faded prints hold few colours, and are told from charts as
            // prints alone on the lid are, when nothing else is on the page.
            if (framedOnly && fewColouredPrints > 0) {
                prints.insert(prints.end(), fewColoured.begin(), fewColoured.end());
                std::vector<FoundRegion> alone = lonePrints(raster, prints, dpi);
                if (alone.size() > kept.size()) return asPhotoPage(*result, std::move(alone));
            }
            if ((printFromGraphic || framedOnly) && !kept.empty()) {
                page = *result;
                page.kind = PageKind::Photo;
                page.pageRegion.reset();
                page.photos = unnested(kept);
                return page;
            }
        }
        prints.insert(prints.end(), fewColoured.begin(), fewColoured.end());
        if (std::vector<FoundRegion> alone = lonePrints(raster, prints, dpi); !alone.empty())
            return asPhotoPage(*result, std::move(alone));
    }
    if (result->kind == PageKind::Blank) {
        if (std::vector<FoundRegion> alone = lonePrints(raster, {}, dpi); !alone.empty())
            return asPhotoPage(*result, std::move(alone));
    }
    if (result->kind != PageKind::Photo) {
        const PageResult page = reviewed(analyzer, *result);
        // Prints as light as the lid leave the analysis a speck or two to
        // see: a page of nothing else that does not keep to the paper's
        // gray is searched for prints, as a photo page is for those that
        // its analysis passed over.
        if (!page || page->kind != PageKind::Text || !holdsOnlySpecks(analyzer)) return page;
        std::vector<FoundRegion> kept;
        for (const Region& print : fittedPictures(raster, {}, kOtherPrintInches * dpi, dpi)) {
            const InnerColours colours(raster, print);
            if (!paintedOver(colours, raster, print, dpi))
                kept.push_back({static_cast<int32_t>(kept.size()) + 1, print, colours.looksColour()});
        }
        if (kept.empty()) {
            std::vector<FoundRegion> alone = lonePrints(raster, {}, dpi);
            return alone.empty() ? page : asPhotoPage(*page, std::move(alone));
        }
        PageAnalysis withPrints = *page;
        withPrints.kind = PageKind::Photo;
        withPrints.pageRegion.reset();
        withPrints.photos = unnested(kept);
        return withPrints;
    }

    page = *result;
    std::vector<Region> found;
    for (const FoundRegion& photo : page.photos)
        found.push_back(photo.region);
    std::vector<FoundRegion> kept;
    // Each print's colour is judged on the scan, over the print as fitted:
    // the analyzer's colour test counts a region as colour from eleven
    // colourful pixels of its own, which a gray print's coloured speck or
    // JPEG fringe reaches, and it has nothing to say on the prints it
    // passed over.
    // A region smaller than the smallest print or inline picture is an
    // icon, a mark or a patch of a drawing.
    const double minSide = kMinPhotoInches * dpi;
    // A print of next to nothing (a wall, a sheet of paper, a low-contrast
    // print of a blank sky) is one flat colour, as a tinted box is; on a
    // flatbed scan that holds nothing but prints it is a print all the same.
    std::vector<Region> prints;
    std::vector<FoundRegion> flat;
    for (const Region& print : fittedPictures(raster, found, kOtherPrintInches * dpi, dpi, keepTiles)) {
        if (print.rotWidth < minSide || print.rotHeight < minSide) continue;
        const InnerColours colours(raster, print);
        prints.push_back(print);
        if (!paintedOver(colours, raster, print, dpi))
            kept.push_back({static_cast<int32_t>(kept.size()) + 1, print, colours.looksColour()});
        else if (colours.isFlatFill() && print.width < kMaxPrintSpan * raster.width &&
                 print.height < kMaxPrintSpan * raster.height)
            flat.push_back({0, print, colours.looksColour()});
    }
    kept = withoutTintedPanels(raster, std::move(kept), dpi);
    if (!flat.empty() && !kept.empty() &&
        offGroundBeside(raster, prints, kLonePrintMargin * dpi) <= kMaxOffGroundBeside)
        for (FoundRegion& print : flat) {
            print.id = static_cast<int32_t>(kept.size()) + 1;
            kept.push_back(print);
        }
    // A screenshot, a QR code or a shaded plot among prose is no photograph; prints alone on
    // the lid may hold as few colours, or be fitted with their white border, and are not judged so.
    if (pageHoldsText(analyzer))
        kept = withoutScreenshots(raster, std::move(kept), dpi);
    else
        kept = withoutShadedShapes(raster, std::move(kept), prints, dpi);
    // A photo page with no photo to show is judged again as though nothing
    // on it were a photo: what is left is text, graphics or frames.
    if (kept.empty()) {
        result = analyseOnce(analyzer, working, withoutPhotos(workingSettings), onPage, page, false);
        return result ? reviewed(analyzer, *result, false) : result;
    }
    page.photos = unnested(kept);
    return page;
}

}  // namespace

void releasePageScratch() {
    releaseWorkingCopyScratch();
    releaseRefineScratch();
}

PageResult analyzePage(PageAnalyzer& analyzer, const Raster& raster, int32_t dpi, const Settings& settings,
                       const PageOptions& options) {
    if (std::string problem = pageArgumentProblem(dpi, settings, options); !problem.empty())
        return PageError{PageErrorCode::BadArgument, std::move(problem)};
    const OnePageFields onePage;
    PageAnalysis page;
    page.width = raster.width;
    page.height = raster.height;
    page.dpi = dpi;
    auto asScanned = [](const Region& region) { return region; };
    if (options.raw) return analyseOnce(analyzer, raster, settings, asScanned, page, true);
    PageColourCells colour(raster, dpi);
    PageResult result = refinedPage(analyzer, raster, dpi, settings, options, page, colour);
    // Prints packed closer than the working copy resolves come out as one
    // rectangle round their block with others inside it; analysed as
    // scanned, the gaps between them show.
    if (result && result->kind == PageKind::Photo && overlapping(result->photos) &&
        workingScale(dpi, options.workingDpi) < 1.0) {
        PageOptions asScanned = options;
        asScanned.workingDpi = 0;
        PageResult again = refinedPage(analyzer, raster, dpi, settings, asScanned, page, colour, true);
        if (again && again->kind == PageKind::Photo && !overlapping(again->photos)) result = std::move(again);
    }
    // The page's colour is judged on the scan with the paper's tint taken
    // out: the analyzer's colour test counts the whole-page region as colour
    // from a few colourful pixels of its components, which a tinted stock,
    // the lamp's cast or a gray page's fringes reach.
    if (!result || result->kind == PageKind::Blank) return result;
    page = *result;
    // A print whose fit took in its white border along two sides only is
    // taken in to its picture: neither the print nor the picture would be
    // cut out otherwise. This comes last, as the page's verdict weighs the
    // prints as fitted against what lies beside them.
    for (FoundRegion& photo : page.photos)
        photo.region = withoutBorder(raster, photo.region);
    page.isColor = colour.looksColour();
    if (page.pageRegion) page.pageRegion->isColor = page.isColor;
    return page;
}

}  // namespace pageanalyzer
