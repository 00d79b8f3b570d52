// page_verdict.cpp: the page type, the page region and the photo regions.
//   decidePageType  the verdict from the class counters and pixel shares,
//                   then the page region through the host's services, or,
//                   on a photo page, the refinement pass
//   refinePhotos    (private to this file) segments the edge plane again
//                   and keeps as photo regions the new components whose
//                   boxes hold a photo component of the first segmentation
//
// The first verdict depends only on which counters are zero; the text share
// can then demote a Mixed or Text page to Graphic, and any photo component
// makes the page a Photo page. Photo regions come from the edge plane
// because it also holds the light parts of a photograph that the dark-pixel
// plane breaks apart, so one new component can gather several first-pass
// pieces of the same photo.
#include <cstdint>
#include <cstring>

#include "internal.h"

namespace pageanalyzer {

using detail::allocate;
using detail::release;

namespace {

// Text ink from this share of the page on, a Text page with frames gets the
// fitted text region; below it the frames dominate and the content box is
// the better page region.
constexpr double minTextInkCoverage = 0.04;

constexpr int64_t percent = 100;

// Integer percentage, truncated; -1 for an empty whole. The sums are formed
// in 64 bits because a pixel sum times 100 leaves 32 bits from about 21.5
// million pixels on, which a large colour scan reaches.
int64_t sharePercent(int64_t part, int64_t whole) { return whole == 0 ? -1 : part * percent / whole; }

// The first verdict, from which counters are zero; false when no counted
// class has a component.
bool firstVerdict(int32_t text, int32_t photo, int32_t graphic, int32_t frame, PageType* verdict) {
    const bool hasText = text != 0, hasPhoto = photo != 0, hasGraphic = graphic != 0, hasFrame = frame != 0;
    if (!hasText && !hasPhoto && !hasGraphic && !hasFrame) return false;
    if (hasText) {
        if (hasPhoto || hasGraphic)
            *verdict = PageType::Mixed;
        else
            *verdict = hasFrame ? PageType::Text : PageType::TextOnly;
    } else if (hasPhoto) {
        *verdict = hasGraphic || hasFrame ? PageType::Mixed : PageType::Photo;
    } else {
        *verdict = PageType::Graphic;
    }
    return true;
}

// The whole page as a box with inclusive bounds.
Box pageBox(int32_t width, int32_t height) { return Box{0, height - 1, 0, width - 1}; }

// The first segmentation, set aside while the edge plane is segmented; the
// destructor releases it on every way out of the refinement, except that
// within an analysis the label plane's block is kept for the next page's
// edge plane.
struct SavedSegmentation {
    PageAnalyzer& owner;
    int32_t count = 0;
    ComponentClass* classes = nullptr;
    ComponentBox* boxes = nullptr;
    int32_t* labels = nullptr;
    detail::PlaneBlocks::Kept<int32_t> labelBlock{nullptr, 0};
    Region* regions = nullptr;

    explicit SavedSegmentation(PageAnalyzer& a) : owner(a) {}
    SavedSegmentation(const SavedSegmentation&) = delete;
    SavedSegmentation& operator=(const SavedSegmentation&) = delete;
    ~SavedSegmentation() {
        release(classes);
        release(boxes);
        detail::PlaneBlocks::keepSpare(owner, labels, labelBlock);
        release(regions);
    }
};

// Moves the saved component's pixels that do not yet carry `label` over to
// it; returns how many moved. Pixels of other new components move too: a
// photo belongs whole to the first region that takes it. Every pixel of the
// box is rewritten, most with its own value: no branch, so whole rows go
// through vector lanes.
int32_t carryOver(int32_t* labelMap, const int32_t* savedLabels, int32_t width, const ComponentBox& saved,
                  int32_t savedLabel, int32_t label) {
    // The bounds are copied: a store into the plane could otherwise be the
    // record's own fields, and the loop would not know its length.
    const int32_t top = saved.top, bottom = saved.bottom, left = saved.left, right = saved.right;
    int32_t moved = 0;
    for (int32_t row = top; row <= bottom; ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        const int32_t* savedRow = savedLabels + rowStart;
        int32_t* labelRow = labelMap + rowStart;
        for (int32_t column = left; column <= right; ++column) {
            const bool move = savedRow[column] == savedLabel && labelRow[column] != label;
            labelRow[column] = move ? label : labelRow[column];
            moved += move;
        }
    }
    return moved;
}

// Grows `regions` from `entries` to entries + 1, keeping what it holds.
// On failure the list stays as it was.
bool growRegions(Region*& regions, int32_t entries) {
    Region* grown = allocate<Region>(static_cast<std::size_t>(entries) + 1);
    if (grown == nullptr) return false;
    std::memcpy(grown, regions, static_cast<std::size_t>(entries) * sizeof(Region));
    release(regions);
    regions = grown;
    return true;
}

// The refinement pass of a photo page; its status is the page's.
Status refinePhotos(PageAnalyzer& a) {
    // The edge plane is what gets segmented; without it labelling would
    // quietly binarize the page again.
    if (a.edgeMap == nullptr) return Status::NoMemory;

    SavedSegmentation saved(a);
    saved.count = a.componentCount;
    saved.classes = a.componentClass;
    saved.boxes = a.componentBoxes;
    saved.regions = a.regions;
    a.refining = 1;

    saved.labels = detail::PlaneBlocks::takeEdgesAsLabels(a, saved.labelBlock);
    a.componentClass = nullptr;
    a.componentBoxes = nullptr;
    a.regions = nullptr;

    Status status = a.labelComponents();
    if (status != Status::Ok) return status;
    status = a.classifyComponents();
    if (status != Status::Ok) return status;
    if (a.regions == nullptr) return Status::NoMemory;

    a.textCount = 0;
    a.photoCount = 0;
    a.graphicCount = 0;
    a.frameCount = 0;

    // Nothing fills the page region of a photo page, yet the host may ask
    // whether the page is in colour: the whole page, with the same fields a
    // region service would give an axis-aligned box, answers that.
    a.regions[0] = Region{0, 0, 0, a.width, a.height, a.width, a.height, 0, 0, 0.0};

    for (int32_t i = 0; i < a.componentCount; ++i) {
        const int32_t label = i + 2;
        ComponentBox& component = a.componentBoxes[i];
        const Box box{component.top, component.bottom, component.left, component.right};
        bool tookPhoto = false;
        for (int32_t j = 0; j < saved.count; ++j) {
            ComponentBox& photo = saved.boxes[j];
            if (photo.pixelCount == 0 || saved.classes[j] != ComponentClass::Photo) continue;
            if (!a.contains(box, Box{photo.top, photo.bottom, photo.left, photo.right})) continue;
            // Taken once: a later new component whose box also holds it
            // must not claim it again.
            photo.pixelCount = 0;
            component.pixelCount += carryOver(a.labelMap, saved.labels, a.width, photo, j + 2, label);
            tookPhoto = true;
        }
        if (!tookPhoto) {
            a.componentClass[i] = ComponentClass::Discarded;
            continue;
        }
        a.componentClass[i] = ComponentClass::Photo;
        if (!growRegions(a.regions, 1 + a.photoCount)) return Status::NoMemory;
        ++a.photoCount;
        Region* region = &a.regions[a.photoCount];
        region->id = label;
        a.fitRegion(region, box, label);
    }
    return Status::Ok;
}

}  // namespace

Status PageAnalyzer::decidePageType(PageType* pageType) {
    PageType verdict;
    if (!firstVerdict(textCount, photoCount, graphicCount, frameCount, &verdict)) return Status::EmptyPage;

    const int64_t text = textPixels, photo = photoPixels, graphic = graphicPixels, frame = framePixels;
    const int64_t textShare = sharePercent(text, text + graphic + frame);
    if (verdict == PageType::Mixed && photoCount == 0 && textShare < minTextPercentMixed)
        verdict = PageType::Graphic;
    else if (verdict == PageType::Text && textShare < minTextPercentText)
        verdict = PageType::Graphic;

    // Over an empty sum the photo share is 0: a negative setting still makes
    // every page with a counted component a Photo page.
    const int64_t classified = text + photo + graphic + frame;
    const int64_t photoShare = classified == 0 ? 0 : sharePercent(photo, classified);
    if (photoShare > photoSharePercent) verdict = PageType::Photo;
    if (photoCount != 0) verdict = PageType::Photo;

    // No host service runs between the steps above, so writing the verdict
    // once here is all the host could see of writing it step by step.
    *pageType = verdict;
    if (verdict == PageType::Photo) return refinePhotos(*this);

    if (regions == nullptr) return Status::NoMemory;
    const Box page = pageBox(width, height);
    Box content = page;
    const Status status = contentBox(&content);
    if (status != Status::Ok) return status;
    regions[0].id = 0;

    switch (verdict) {
    case PageType::TextOnly:
        *pageType = PageType::Text;
        return fitTextRegion(&regions[0], page);
    case PageType::Text: {
        const double inkCoverage =
            static_cast<double>(textPixels) / (static_cast<double>(width) * static_cast<double>(height));
        if (inkCoverage >= minTextInkCoverage) return fitTextRegion(&regions[0], page);
        setRegion(&regions[0], content, 0, 0.0);
        return Status::Ok;
    }
    default:
        setRegion(&regions[0], content, 0, 0.0);
        return Status::Ok;
    }
}

}  // namespace pageanalyzer
