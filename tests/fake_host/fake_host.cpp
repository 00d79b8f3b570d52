// fake_host.cpp: the fake host's pixel source and region services.
#include "fake_host.h"

namespace pageanalyzer {

namespace {

// Box edges are inclusive, hence the + 1: left 10 and right 49 give a width of 40. The region's id
// is left as it was; only setRegion writes one.
void fromBox(Region* region, Box box) {
    region->top = box.top;
    region->left = box.left;
    region->width = box.right - box.left + 1;
    region->height = box.bottom - box.top + 1;
    region->rotWidth = region->width;
    region->rotHeight = region->height;
    region->originX = region->originY = 0;
    region->angle = 0.0;
}

void record(HostContext* host, char reader, int32_t offset) {
    if (host->recordPixels) host->pixelCalls.push_back({reader, offset});
}

}  // namespace

int16_t PageAnalyzer::pixelStep() {
    record(host, 's', 0);
    return host->step;
}
int32_t PageAnalyzer::red(int32_t offset) {
    record(host, 'r', offset);
    // The default wideRedAt of -1 matches no pixel offset. at() throws on an offset outside the
    // buffer, so a stray read ends the test instead of returning garbage.
    return offset == host->wideRedAt ? 300 : host->rgb.at(static_cast<size_t>(offset));
}
int32_t PageAnalyzer::green(int32_t offset) {
    record(host, 'g', offset);
    return host->rgb.at(static_cast<size_t>(offset) + 1);
}
int32_t PageAnalyzer::blue(int32_t offset) {
    record(host, 'b', offset);
    return host->rgb.at(static_cast<size_t>(offset) + 2);
}

// The caller's box is left as it was; only the status is chosen by the test.
Status PageAnalyzer::contentBox(Box*) {
    host->calls.push_back("contentBox");
    return host->contentBoxStatus;
}

Status PageAnalyzer::fitRegion(Region* region, Box box, int32_t) {
    host->calls.push_back("fitRegion");
    fromBox(region, box);
    return Status::Ok;
}

// The region is filled even when the test has set a failing status.
Status PageAnalyzer::fitTextRegion(Region* region, Box box) {
    host->calls.push_back("fitTextRegion");
    fromBox(region, box);
    return host->fitTextRegionStatus;
}

Status PageAnalyzer::setRegion(Region* region, Box box, int32_t id, double angle) {
    host->calls.push_back("setRegion");
    fromBox(region, box);
    // The angle must be set after fromBox, which resets it to 0.
    region->id = id;
    region->angle = angle;
    return Status::Ok;
}

}  // namespace pageanalyzer

namespace fakehost {

using namespace pageanalyzer;

void makePage(PageAnalyzer& analyzer, HostContext& context, int width, int height) {
    context.rgb.assign(static_cast<size_t>(width) * height * 3, 255);
    // The analyzer holds a pointer to the context, so the context must stay in place while the
    // analyzer uses it. context.step is not touched here, so a test with another layout sets step,
    // bytesPerLine and rgb after this call.
    analyzer.host = &context;
    analyzer.width = width;
    analyzer.height = height;
    analyzer.bytesPerLine = static_cast<uint32_t>(width) * 3;
    analyzer.pixelFormat = 1;
    analyzer.threshold = 160;
    analyzer.edgeThreshold = 600;
    analyzer.noiseSize = 3;
    analyzer.minBlockWidth = 40;
    analyzer.minBlockHeight = 40;
    analyzer.sparseDensity = 0.1;
    analyzer.monoPhotoDensity = 0.5;
    analyzer.correlationThreshold = 0.5;
    analyzer.colorThreshold = 0.1;
    analyzer.photoSharePercent = 50;
    analyzer.minTextPercentMixed = 10;
    analyzer.minTextPercentText = 50;
    analyzer.topMarginThreshold = analyzer.bottomMarginThreshold = 255;
    analyzer.leftMarginThreshold = analyzer.rightMarginThreshold = 255;
}

// `width` is the page's width, not the rectangle's, and serves as the row stride.
void fill(HostContext& context, int width, int top, int left, int rows, int columns, uint8_t r, uint8_t g,
          uint8_t b) {
    for (int row = top; row < top + rows; ++row)
        for (int column = left; column < left + columns; ++column) {
            // Assumes tight RGB rows, whatever step or bytesPerLine say: on a page 100 wide, row
            // 2, column 5 starts at byte 615. Nothing is clipped, so the rectangle must lie within
            // the page.
            uint8_t* p = &context.rgb[(static_cast<size_t>(row) * width + column) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
}

}  // namespace fakehost
