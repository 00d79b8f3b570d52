// region_geometry.cpp: the region services the analysis asks for.
//   contentBox     the box of the page's content
//   fitRegion      the rectangle a photo lies in
//   fitTextRegion  the region of a text page
//   setRegion      a region from a box and an angle
//
// First form: every region is the box it is given, axis-aligned.
#include "Host.h"

namespace pageanalyzer {

namespace {

void fillFromBox(Region* region, Box box, double angle) {
    region->top = box.top;
    region->left = box.left;
    region->width = box.right - box.left + 1;
    region->height = box.bottom - box.top + 1;
    region->rotWidth = region->width;
    region->rotHeight = region->height;
    region->originX = 0;
    region->originY = 0;
    region->angle = angle;
}

}  // namespace

Status PageAnalyzer::contentBox(Box*) { return Status::Ok; }

Status PageAnalyzer::fitRegion(Region* region, Box box, int32_t) {
    fillFromBox(region, box, 0.0);
    return Status::Ok;
}

Status PageAnalyzer::fitTextRegion(Region* region, Box box) {
    fillFromBox(region, box, 0.0);
    return Status::Ok;
}

Status PageAnalyzer::setRegion(Region* region, Box box, int32_t id, double angle) {
    region->id = id;
    fillFromBox(region, box, angle);
    return Status::Ok;
}

}  // namespace pageanalyzer
