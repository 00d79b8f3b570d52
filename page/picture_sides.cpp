// picture_sides.cpp: a picture's sides moved in past what was drawn round it.
//
// Each side of the rectangle is looked at on lines parallel to it, a pixel
// apart, from the side inwards: on each, the share of the points that keep
// within kGroundLevels of the ground (the median colour of three lines
// just outside the side) in every channel, and the share that is ink.
#include "picture_sides.h"

#include "raster_reader.h"
#include "working_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pageanalyzer {

namespace {

constexpr int32_t kGroundLevels = 16;
// The lines outside the side that give the ground's colour.
constexpr int32_t kGroundFrom = 3, kGroundTo = 5;
// How far in a side may move, as a share of the rectangle's extent across it.
constexpr double kMaxDepthShare = 0.15;
// The picture's edge: the first line that is less than half ground, with a
// line of nearly all ground at most kEdgeWidth lines before it and a line
// of little ground two lines after it.
constexpr double kEdgeGround = 0.5;
constexpr double kOpenGround = 0.8;
constexpr double kPictureGround = 0.3;
constexpr int32_t kEdgeWidth = 3;
// Most of the points change across the edge by more than kGroundLevels.
constexpr double kStepShare = 0.5;
// The band given up is paper with a few marks on it: 85 % ground, and at
// least 0.2 % ink (a channel mean below kInk), which a white border or a
// light sky does not hold.
constexpr double kBandGround = 0.85;
constexpr double kBandInk = 0.002;
constexpr int32_t kInk = 128;

struct Line {
    double ground = 0, ink = 0;
};

class Side {
public:
    // Side k of the rectangle: 0 the first row of samples (u = 0), 1 the
    // last, 2 the first column (t = 0), 3 the last.
    Side(const RasterReader& reader, const Region& region, int32_t k) : reader_(reader), k_(k) {
        c_ = std::cos(region.angle), s_ = std::sin(region.angle);
        x0_ = region.left + region.originX, y0_ = region.top + region.originY;
        along_ = k < 2 ? region.rotWidth : region.rotHeight;
        across_ = k < 2 ? region.rotHeight : region.rotWidth;
    }
    int32_t across() const { return across_; }

    // The point `i` along the side on the line `offset` in from it
    // (negative: outside), when it lies on the page.
    bool at(int32_t i, int32_t offset, uint8_t rgb[3]) const {
        const double inward = k_ % 2 == 0 ? offset : across_ - 1 - offset;
        const double t = k_ < 2 ? i : inward, u = k_ < 2 ? inward : i;
        const int64_t column = nearestPixel(x0_ + t * c_ - u * s_), row = nearestPixel(y0_ + t * s_ + u * c_);
        if (column < 0 || row < 0 || column >= reader_.width() || row >= reader_.height()) return false;
        reader_.rgb(static_cast<int32_t>(column), static_cast<int32_t>(row), rgb);
        return true;
    }

    // The ground's colour; false when the lines outside lie off the page.
    bool ground(int32_t out[3]) const { return medianOf(-kGroundTo, -kGroundFrom, out); }

    // The median colour of lines `from` to `to`; false when less than a
    // line's worth of them lies on the page.
    // Each channel's median is the level at place size / 2 of its sorted
    // levels, read off the channel's histogram.
    bool medianOf(int32_t from, int32_t to, int32_t out[3]) const {
        int64_t counts[3][256] = {};
        int64_t taken = 0;
        uint8_t rgb[3];
        for (int32_t offset = from; offset <= to; ++offset)
            for (int32_t i = 0; i < along_; ++i)
                if (at(i, offset, rgb)) {
                    for (int ch = 0; ch < 3; ++ch)
                        ++counts[ch][rgb[ch]];
                    ++taken;
                }
        if (taken == 0 || taken < along_) return false;
        for (int ch = 0; ch < 3; ++ch) {
            int64_t below = 0;
            int32_t level = 0;
            while (below + counts[ch][level] <= taken / 2)
                below += counts[ch][level++];
            out[ch] = level;
        }
        return true;
    }

    // The share of the points whose colour changes by more than
    // kGroundLevels in some channel from line `from` to line `to`.
    double changed(int32_t from, int32_t to) const {
        int64_t moved = 0, seen = 0;
        uint8_t a[3], b[3];
        for (int32_t i = 0; i < along_; ++i) {
            if (!at(i, from, a) || !at(i, to, b)) continue;
            ++seen;
            moved += std::abs(a[0] - b[0]) > kGroundLevels || std::abs(a[1] - b[1]) > kGroundLevels ||
                     std::abs(a[2] - b[2]) > kGroundLevels;
        }
        return seen == 0 ? 0.0 : static_cast<double>(moved) / static_cast<double>(seen);
    }

    int32_t along() const { return along_; }

    // The share of the points of line `offset` within `levels` of `colour`
    // in every channel.
    double near(int32_t offset, const int32_t colour[3], int32_t levels) const {
        int64_t close = 0, seen = 0;
        uint8_t rgb[3];
        for (int32_t i = 0; i < along_; ++i) {
            if (!at(i, offset, rgb)) continue;
            ++seen;
            close += std::abs(rgb[0] - colour[0]) <= levels && std::abs(rgb[1] - colour[1]) <= levels &&
                     std::abs(rgb[2] - colour[2]) <= levels;
        }
        return seen == 0 ? 0.0 : static_cast<double>(close) / static_cast<double>(seen);
    }

    Line line(int32_t offset, const int32_t ground[3]) const {
        int64_t near = 0, ink = 0, seen = 0;
        uint8_t rgb[3];
        for (int32_t i = 0; i < along_; ++i) {
            if (!at(i, offset, rgb)) continue;
            ++seen;
            near += std::abs(rgb[0] - ground[0]) <= kGroundLevels &&
                    std::abs(rgb[1] - ground[1]) <= kGroundLevels &&
                    std::abs(rgb[2] - ground[2]) <= kGroundLevels;
            ink += rgb[0] + rgb[1] + rgb[2] < 3 * kInk;
        }
        if (seen == 0) return {};
        return {static_cast<double>(near) / static_cast<double>(seen),
                static_cast<double>(ink) / static_cast<double>(seen)};
    }

private:
    const RasterReader& reader_;
    int32_t k_;
    double c_ = 1, s_ = 0, x0_ = 0, y0_ = 0;
    int32_t along_ = 0, across_ = 0;
};

// How many lines side `side` moves in: 0 when it keeps its place.
int32_t depthOf(const Side& side) {
    int32_t ground[3];
    if (!side.ground(ground)) return 0;
    const int32_t deepest = static_cast<int32_t>(kMaxDepthShare * side.across());
    std::vector<Line> lines;
    lines.push_back(side.line(0, ground));
    if (lines[0].ground < kEdgeGround) return 0;
    for (int32_t offset = 1; offset <= deepest; ++offset) {
        while (static_cast<int32_t>(lines.size()) <= offset + 2)
            lines.push_back(side.line(static_cast<int32_t>(lines.size()), ground));
        if (lines[offset].ground >= kEdgeGround) continue;
        double open = 0;
        for (int32_t before = std::max(0, offset - kEdgeWidth); before < offset; ++before)
            open = std::max(open, lines[before].ground);
        if (open < kOpenGround || lines[offset + 2].ground > kPictureGround) return 0;
        // A step at each point, not a light sky's shades drifting past the
        // ground's limit together.
        if (side.changed(std::max(0, offset - kEdgeWidth - 1), offset + 2) < kStepShare) return 0;
        double bandGround = 0, bandInk = 0;
        for (int32_t before = 0; before < offset; ++before)
            bandGround += lines[before].ground, bandInk += lines[before].ink;
        return bandGround >= kBandGround * offset && bandInk >= kBandInk * offset ? offset : 0;
    }
    return 0;
}

// A print's white border: a band along the side of one light, even colour
// (every channel within kBorderLevels of the median of its lines 1 to 3,
// at least kBorderLight, its channels within kBorderTint of each other),
// kBorderEven of each line or more, that ends within kEdgeWidth lines in a
// line with under kPictureGround of it: the picture's straight edge.
constexpr int32_t kBorderLevels = 12;
constexpr int32_t kBorderLight = 200;
constexpr int32_t kBorderTint = 24;
constexpr double kBorderEven = 0.95;
// A border is as wide on opposite sides, to kBorderSlack of the wider and a
// few pixels of rounding, and of one colour all round.
constexpr double kBorderSlack = 0.35;
constexpr int32_t kBorderRounding = 4;
constexpr int32_t kBorderColours = 12;
// The narrowest border taken, in lines: a thinner band is the blur of the
// edge.
constexpr int32_t kMinBorder = 6;
// Pixels from the page's edge within which a rectangle counts as touching it.
constexpr int32_t kEdgeMargin = 2;

struct Band {
    int32_t depth = 0;
    int32_t colour[3] = {0, 0, 0};
};

Band borderOf(const Side& side) {
    const int32_t deepest = static_cast<int32_t>(kMaxDepthShare * side.across());
    if (deepest < kMinBorder + 3) return {};
    Band band;
    if (!side.medianOf(1, 3, band.colour)) return {};
    const int32_t* c = band.colour;
    if (std::min({c[0], c[1], c[2]}) < kBorderLight ||
        std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > kBorderTint)
        return {};
    int32_t lastEven = -1;
    for (int32_t offset = 0; offset <= deepest; ++offset) {
        const double even = side.near(offset, band.colour, kBorderLevels);
        if (even >= kBorderEven) {
            lastEven = offset;
            continue;
        }
        if (even >= kPictureGround) {
            if (offset - lastEven > kEdgeWidth) return {};
            continue;
        }
        if (lastEven + 1 < kMinBorder || offset - lastEven > kEdgeWidth) return {};
        band.depth = offset;
        return band;
    }
    return {};
}

bool sameBorder(const Band& a, const Band& b) {
    if (a.depth == 0 || b.depth == 0) return false;
    const int32_t wider = std::max(a.depth, b.depth);
    if (std::abs(a.depth - b.depth) > kBorderSlack * wider + kBorderRounding) return false;
    for (int ch = 0; ch < 3; ++ch)
        if (std::abs(a.colour[ch] - b.colour[ch]) > kBorderColours) return false;
    return true;
}

Region movedIn(const Raster& raster, const Region& region, const int32_t depth[4]) {
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double tc = 0.5 * (depth[2] + region.rotWidth - 1 - depth[3]);
    const double uc = 0.5 * (depth[0] + region.rotHeight - 1 - depth[1]);
    return placedRegion(x0 + tc * c - uc * s, y0 + tc * s + uc * c, region.rotWidth - depth[2] - depth[3],
                        region.rotHeight - depth[0] - depth[1], region.angle, region.id, raster.width,
                        raster.height);
}

// How many lines outside side `side`, up to `deepest`, are each of one
// even colour (kBorderEven of their points within kBorderLevels of its
// median): a border, or the lid, but not a line through text or marks.
// The first kEdgeWidth lines may be the blur of the picture's edge.
int32_t evenLinesOutside(const Side& side, int32_t deepest) {
    int32_t colour[3];
    int32_t lastEven = -1;
    for (int32_t depth = 0; depth < deepest; ++depth) {
        const int32_t offset = -1 - depth;
        if (!side.medianOf(offset, offset, colour)) break;
        if (side.near(offset, colour, kBorderLevels) >= kBorderEven)
            lastEven = depth;
        else if (lastEven >= 0 || depth >= kEdgeWidth)
            break;
    }
    return lastEven + 1;
}

// A band along one side only of the lid's own colour (every channel
// within kLidLevels of the lines just outside the side and of those as far
// out again as the band is deep), which ends at once in the picture's edge
// as a border does, is lid that the fit ran over. On the corpora such
// bands match the lid to 0 or 1 level; a border as light as the lid shows
// all round, and a light sky inside a border ends in the border's edge.
constexpr int32_t kLidLevels = 3;

Region withoutLid(const Raster& raster, const RasterReader& reader, const Region& region,
                  const Band bands[4]) {
    // A band along more than one side is a border as light as the lid,
    // which a fit that took in the whole print shows all round.
    int32_t banded = -1;
    for (int32_t k = 0; k < 4; ++k) {
        if (bands[k].depth == 0) continue;
        if (banded >= 0) return region;
        banded = k;
    }
    if (banded < 0) return region;
    const Band& band = bands[banded];
    const Side side(reader, region, banded);
    // The lid runs on past the side as far as the band is deep, where a
    // light sky's band ends in the print's border and the lid beyond it.
    int32_t near[3], far[3];
    if (!side.ground(near)) return region;
    const bool farOnPage = side.medianOf(-band.depth - kGroundTo, -band.depth - kGroundFrom, far);
    for (int ch = 0; ch < 3; ++ch)
        if (std::abs(band.colour[ch] - near[ch]) > kLidLevels ||
            (farOnPage && std::abs(band.colour[ch] - far[ch]) > kLidLevels))
            return region;
    int32_t depth[4] = {0, 0, 0, 0};
    depth[banded] = band.depth;
    return movedIn(raster, region, depth);
}

}  // namespace

Region withoutBorder(const Raster& raster, const Region& region) {
    // A print cut by the edge of the glass shows no border on that side,
    // and what lies along the edge (the lid's rim, its shadow) is no border.
    if (region.left <= kEdgeMargin || region.top <= kEdgeMargin ||
        region.left + region.width >= raster.width - kEdgeMargin ||
        region.top + region.height >= raster.height - kEdgeMargin)
        return region;
    const RasterReader reader(raster);
    Band bands[4];
    for (int32_t k = 0; k < 4; ++k)
        bands[k] = borderOf(Side(reader, region, k));
    // A border runs all round the picture: two opposite sides must show
    // it alike, and each other side shows it too, in its colour, or starts
    // at the picture itself (the fit stopped at the picture there).
    int32_t pair = -1;
    for (int32_t k = 0; k < 4; k += 2)
        if (sameBorder(bands[k], bands[k + 1])) pair = k;
    // A fit turned off the print's own angle, or shifted along its
    // diagonal, takes in the border along two sides that meet, each to its
    // own depth; they show it in one colour.
    for (int32_t k = 0; k < 2 && pair < 0; ++k)
        for (int32_t j = 2; j < 4 && pair < 0; ++j)
            if (bands[k].depth > 0 && bands[j].depth > 0 &&
                std::abs(bands[k].colour[0] - bands[j].colour[0]) <= kBorderColours &&
                std::abs(bands[k].colour[1] - bands[j].colour[1]) <= kBorderColours &&
                std::abs(bands[k].colour[2] - bands[j].colour[2]) <= kBorderColours)
                pair = k;
    if (pair < 0) return withoutLid(raster, reader, region, bands);
    const Band& border = bands[pair];
    int32_t depth[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
        const Band& b = bands[k];
        bool sameColour = b.depth > 0;
        for (int ch = 0; ch < 3 && sameColour; ++ch)
            sameColour = std::abs(b.colour[ch] - border.colour[ch]) <= kBorderColours;
        if (sameColour) {
            depth[k] = b.depth;
            continue;
        }
        const Side side(reader, region, k);
        for (int32_t offset = 0; offset < border.depth; ++offset)
            if (side.near(offset, border.colour, kBorderLevels) >= kPictureGround) return region;
    }
    // Taken in all round, the border is the whole print's, which is as
    // good a crop as the picture and the one a user who keeps borders wants.
    if (depth[0] > 0 && depth[1] > 0 && depth[2] > 0 && depth[3] > 0) return region;
    return movedIn(raster, region, depth);
}

Region grownOverEvenLines(const Raster& raster, const Region& region, int32_t deepest) {
    const RasterReader reader(raster);
    int32_t depth[4];
    for (int32_t k = 0; k < 4; ++k)
        depth[k] = -evenLinesOutside(Side(reader, region, k), deepest);
    return movedIn(raster, region, depth);
}

Region withoutLabels(const Raster& raster, const Region& region) {
    const RasterReader reader(raster);
    int32_t depth[4];
    for (int32_t k = 0; k < 4; ++k)
        depth[k] = depthOf(Side(reader, region, k));
    if (depth[0] == 0 && depth[1] == 0 && depth[2] == 0 && depth[3] == 0) return region;
    return movedIn(raster, region, depth);
}

}  // namespace pageanalyzer
