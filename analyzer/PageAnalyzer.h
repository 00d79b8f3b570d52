// PageAnalyzer.h: the page analyzer, its records and its enumerations.
//
// A host fills the settings and the raster geometry, makes its raster
// readable through the pixel source (red, green, blue, pixelStep), supplies
// the region services (contentBox, fitRegion, fitTextRegion, setRegion) and
// calls analyze(). Afterwards it reads the AnalysisResult, the region list
// and, if it likes, the planes, and asks regionColor() per region.
//
// The analyzer owns every plane and array it makes; a member that holds
// nothing is null. Nothing here throws, logs or reads the environment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pageanalyzer {

namespace detail {
struct PlaneBlocks;
}

enum class Status : int16_t {
    Ok = 0,
    NoMemory = 2,
    EmptyPage = 3,
    // A colour query named a region that the last analysis did not produce.
    NoSuchRegion = 4,
};

enum class PageType : int16_t { Mixed = 0, Photo = 1, Graphic = 2, Text = 3, TextOnly = 4 };

enum class ComponentClass : int16_t {
    Photo = 1,
    Graphic = 2,
    Text = 4,
    Frame = 5,
    Rule = 6,
    Discarded = 7,
};

// Inclusive bounds: rows top..bottom, columns left..right.
struct Box {
    int32_t top, bottom, left, right;
};

// The first four fields, read in order, are a Box. An empty record has
// top = page height, bottom = -1, left = page width, right = -1.
struct ComponentBox {
    int32_t top, bottom, left, right, width, height, pixelCount;
};

// Axis-aligned extent (top, left, width, height) and a rotated rectangle:
// the point (t, u), t along rotWidth and u along rotHeight, lies at
//   column = left + originX + t*cos(angle) - u*sin(angle)
//   row    = top  + originY + t*sin(angle) + u*cos(angle).
// angle is in radians; exactly 0.0 means axis-aligned.
struct Region {
    int32_t id, top, left, width, height, rotWidth, rotHeight, originX, originY;
    double angle;
};

struct AnalysisResult {
    int16_t region;
    PageType pageType;
    int16_t isColor;
};

// Defined by the host; the analyzer only carries the pointer.
struct HostContext;

class PageAnalyzer {
public:
    PageAnalyzer();
    ~PageAnalyzer();
    PageAnalyzer(const PageAnalyzer&) = delete;
    PageAnalyzer& operator=(const PageAnalyzer&) = delete;

    int32_t photoSharePercent;
    int32_t edgeThreshold;
    double sparseDensity;
    double correlationThreshold;
    double monoPhotoDensity;
    bool edgeTestEnabled;
    int32_t width;
    int32_t height;
    uint32_t bytesPerLine;
    int16_t pixelFormat;  // 2: four bytes per pixel; anything else: three
    int32_t* labelMap;
    int32_t* edgeMap;
    ComponentClass* componentClass;
    int32_t textCount;
    int32_t photoCount;
    int32_t graphicCount;
    int32_t frameCount;
    int32_t thresholdMode;
    int32_t refining;
    int16_t threshold;
    double colorThreshold;
    double topMargin;
    uint8_t topMarginThreshold;
    double bottomMargin;
    uint8_t bottomMarginThreshold;
    double leftMargin;
    uint8_t leftMarginThreshold;
    double rightMargin;
    uint8_t rightMarginThreshold;
    int16_t noiseSize;
    int16_t minBlockWidth;
    int16_t minBlockHeight;
    double* chromaMap;
    uint8_t* grayMap;
    ComponentBox* componentBoxes;
    int32_t componentCount;
    int32_t minTextPercentMixed;
    int32_t minTextPercentText;
    int32_t textPixels;
    int32_t photoPixels;
    int32_t graphicPixels;
    int32_t framePixels;
    Region* regions;

    // Read only by the host's own operations.
    HostContext* host;

    // Entry points.
    Status analyze(AnalysisResult* result);
    Status regionColor(AnalysisResult* result);

    // Image planes.
    Status makeGrayPlane();
    Status makeChromaPlane();
    int16_t grayAt(int32_t offset);

    // Binarization.
    Status chooseThresholdMode();
    Status binarizeGlobal();
    Status binarizeAdaptive();
    bool isEdge(int32_t row, int32_t column);
    bool laplacianExceeds(int32_t offset, int32_t step);

    // Connected components.
    Status labelComponents();
    void relabel(int32_t label, int32_t newLabel);
    bool eraseIfSmall(int32_t label);
    bool contains(Box outer, Box inner);
    void absorbEnclosed(int32_t label);
    void absorbEnclosedRotated(Region region, int32_t label);

    // Classification and colour.
    Status classifyComponents();
    Status correlateChannels(int32_t label, int16_t* channelVerdict, int16_t* isColor);
    Status testColor(Region region, int16_t* isColor, int16_t ownPixelsOnly);

    // Page verdict.
    Status decidePageType(PageType* pageType);

    // Pixel source, implemented by the host.
    int16_t pixelStep();
    int32_t red(int32_t offset);
    int32_t green(int32_t offset);
    int32_t blue(int32_t offset);

    // Region services, implemented by the host.
    Status contentBox(Box* box);
    Status fitRegion(Region* region, Box box, int32_t id);
    Status fitTextRegion(Region* region, Box box);
    Status setRegion(Region* region, Box box, int32_t id, double angle);

private:
    friend struct detail::PlaneBlocks;

    // A block the analyzer allocated for a plane and how many elements it
    // holds. While a plane member still points at it, the next page's
    // analysis may overwrite it instead of taking new memory (see
    // detail::PlaneBlocks); a member that points elsewhere was set by the
    // host and is released and replaced as usual.
    template <class T>
    struct KeptBlock {
        T* block;
        std::size_t capacity;
    };
    KeptBlock<uint8_t> grayBlock;
    KeptBlock<double> chromaBlock;
    KeptBlock<int32_t> labelBlock;
    KeptBlock<int32_t> edgeBlock;
    // The first label plane of a photo page, which the refinement pass
    // leaves no member for; the next page's binarizer takes it back.
    KeptBlock<int32_t> spareBlock;
    // True while analyze runs: only a page's analysis reuses the blocks of
    // the page before, so a plane made on its own is always a new one.
    bool reusingBlocks;
    // Set by makeGrayPlane when it made the chroma plane of the page in the
    // same pass (within an analysis, over a block that holds the page).
    bool chromaMadeWithGray;
    // Set by makeGrayPlane when the chroma block it asked for could not be
    // had: makeChromaPlane then reports the failure in its place, where the
    // stages one by one would meet it, without asking again.
    bool chromaFailedWithGray;
    // The edge test's answer for every pixel, one bit each, made by the
    // gray pass of an analysis from the channels it reads anyway, for the
    // binarizer of the same page; with the threshold it was made for, and
    // set only while it holds this page's answers.
    KeptBlock<uint8_t> edgeAnswerBlock;
    bool edgeAnswersMade;
    int32_t edgeAnswerThreshold;

    // How many entries of `regions` the last successful analysis produced
    // for colour queries (the page region and the photo regions); 0 before
    // any analysis and after a failed one, so regionColor can refuse an
    // index it never produced instead of reading past the list.
    int32_t queryableRegions;
};

}  // namespace pageanalyzer
