// analysis.cpp: the analyzer object and the entry that runs a page.
//   PageAnalyzer / ~PageAnalyzer  every member zero or null; release all
//   analyze                       the stages in their fixed order
#include "internal.h"

namespace pageanalyzer {

using detail::release;

PageAnalyzer::PageAnalyzer()
    : photoSharePercent(0),
      edgeThreshold(0),
      sparseDensity(0.0),
      correlationThreshold(0.0),
      monoPhotoDensity(0.0),
      edgeTestEnabled(false),
      width(0),
      height(0),
      bytesPerLine(0),
      pixelFormat(0),
      labelMap(nullptr),
      edgeMap(nullptr),
      componentClass(nullptr),
      textCount(0),
      photoCount(0),
      graphicCount(0),
      frameCount(0),
      thresholdMode(0),
      refining(0),
      threshold(0),
      colorThreshold(0.0),
      topMargin(0.0),
      topMarginThreshold(0),
      bottomMargin(0.0),
      bottomMarginThreshold(0),
      leftMargin(0.0),
      leftMarginThreshold(0),
      rightMargin(0.0),
      rightMarginThreshold(0),
      noiseSize(0),
      minBlockWidth(0),
      minBlockHeight(0),
      chromaMap(nullptr),
      grayMap(nullptr),
      componentBoxes(nullptr),
      componentCount(0),
      minTextPercentMixed(0),
      minTextPercentText(0),
      textPixels(0),
      photoPixels(0),
      graphicPixels(0),
      framePixels(0),
      regions(nullptr),
      host(nullptr),
      grayBlock{nullptr, 0},
      chromaBlock{nullptr, 0},
      labelBlock{nullptr, 0},
      edgeBlock{nullptr, 0},
      spareBlock{nullptr, 0},
      reusingBlocks(false),
      chromaMadeWithGray(false),
      chromaFailedWithGray(false),
      edgeAnswerBlock{nullptr, 0},
      edgeAnswersMade(false),
      edgeAnswerThreshold(0),
      queryableRegions(0) {}

PageAnalyzer::~PageAnalyzer() {
    release(labelMap);
    release(edgeMap);
    release(componentClass);
    release(chromaMap);
    release(grayMap);
    release(componentBoxes);
    release(regions);
    detail::PlaneBlocks::releaseSpare(*this);
    detail::PlaneBlocks::releaseEdgeAnswers(*this);
}

Status PageAnalyzer::analyze(AnalysisResult* result) {
    textCount = 0;
    photoCount = 0;
    graphicCount = 0;
    frameCount = 0;
    edgeTestEnabled = true;
    // The verdict divides by this page's sums alone, the first classification
    // runs unrefined and the threshold mode is chosen afresh: start each page
    // from zero so that page after page gives what a fresh analyzer gives.
    textPixels = 0;
    photoPixels = 0;
    graphicPixels = 0;
    framePixels = 0;
    refining = 0;
    thresholdMode = 0;
    queryableRegions = 0;
    chromaMadeWithGray = false;
    chromaFailedWithGray = false;
    edgeAnswersMade = false;

    // The planes of the page before may be overwritten for this one.
    struct ReuseScope {
        bool& flag;
        explicit ReuseScope(bool& f) : flag(f) { flag = true; }
        ~ReuseScope() { flag = false; }
    } reuse(reusingBlocks);

    Status status = detail::binarizePage(*this);
    if (status != Status::Ok) return status;
    status = makeChromaPlane();
    if (status != Status::Ok) return status;
    status = labelComponents();
    if (status != Status::Ok) return status;
    status = classifyComponents();
    if (status != Status::Ok) return status;
    status = decidePageType(&result->pageType);
    if (status != Status::Ok) return status;

    const bool photoPage = result->pageType == PageType::Photo;
    result->region = photoPage ? static_cast<int16_t>(photoCount) : 0;
    queryableRegions = photoPage ? 1 + photoCount : 1;
    return Status::Ok;
}

}  // namespace pageanalyzer
