// ground_field.h: what stands off the ground a page's prints lie on, for
// fitting photos to their prints (refine.h).
//
//   pageanalyzer::GroundField field;
//   pageanalyzer::fillGroundField(raster, field);   // field.mask: 1 off the ground
//
// Each channel is smoothed by a 5 x 5 mean, the ground is fitted as a
// smooth surface per channel through the even cells of the ground's colour,
// and a pixel is off the ground when some smoothed channel departs from the
// surface by more than the ground's own noise allows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Host.h"

namespace pageanalyzer {

// A quadratic surface a + b x + c y + d x^2 + e x y + f y^2 over the page,
// x and y scaled to about -1 .. 1.
struct GroundSurface {
    double k[6] = {0, 0, 0, 0, 0, 0};
    double at(double x, double y) const {
        return k[0] + k[1] * x + k[2] * y + k[3] * x * x + k[4] * x * y + k[5] * y * y;
    }
};

struct GroundField {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> mask;       // 1: off the ground
    std::vector<uint8_t> planes[3];  // smoothed channels
    GroundSurface ground[3];
    double step[3] = {0, 0, 0};  // how far a channel may stand off the ground
    // Each column's and each row's coordinate on the surfaces, x and y
    // scaled to about -1 .. 1: the sides' snapping asks the surfaces at
    // thousands of points per side, and would divide twice at each.
    std::vector<double> columnAt, rowAt;
    // How far the nearest pixel to (x, y) stands off the ground: the largest
    // difference of its channels; 0 outside the page.
    double off(double x, double y) const;
    // The same at the pixel (x, y) of the page.
    double offAt(int32_t x, int32_t y) const {
        const bool scaled =
            columnAt.size() == static_cast<size_t>(width) && rowAt.size() == static_cast<size_t>(height);
        const double fx = scaled ? columnAt[static_cast<size_t>(x)] : (x - 0.5 * width) / (0.5 * width),
                     fy = scaled ? rowAt[static_cast<size_t>(y)] : (y - 0.5 * height) / (0.5 * height);
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        double worst = 0.0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(planes[c][i] - ground[c].at(fx, fy)));
        return worst;
    }
};

// The forms of the field's passes: the widest vectors the processor has,
// or the portable forms (the tests hold the two to each other).
enum class GroundPasses { Widest, Portable };

// Which pixels of the field's rows stand off its ground by more than
// limit[c] in some channel c, as field.mask does with the field's steps:
// over a stretch of a row the surface moves by a small part of a level, so
// the levels alone tell most pixels, and the surface is evaluated only at
// those whose level lies near a limit.
class OffGroundRows {
public:
    OffGroundRows(const GroundField& field, const double limit[3],
                  GroundPasses passes = GroundPasses::Widest);
    // out[x - from] for the columns from .. to - 1 of row y: 1 off, 0 not.
    void mark(int32_t y, int32_t from, int32_t to, uint8_t* out) const;

private:
    const GroundField& field_;
    double limit_[3];
    double slack_[3];
    bool bounded_;
    bool wide_;
};

// The field of the colour `raster`, in `field`, whose buffers are reused.
void fillGroundField(const Raster& raster, GroundField& field, GroundPasses passes = GroundPasses::Widest);

}  // namespace pageanalyzer
