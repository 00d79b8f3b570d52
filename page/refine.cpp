// refine.cpp: photo rectangles fitted to the print's real border.
//   refinePhotos  each photo region grown to the print it lies in
//
// The analysis finds a photo by its dark pixels, so on a print whose picture
// is light (a bright sky, a white border) it finds only the dark part. The
// print itself still stands off the ground it lies on: a white print on a
// gray lid, a picture on paper, by a few levels at least and all the way
// round. So around each region the page is smoothed, the ground's colour is
// taken from the rim of a window around the region (per side, so that the
// lamp's fall-off across the window cancels), and every pixel that differs
// from the ground by more than its noise joins the region when it touches
// it. The smallest rectangle around what joined is the print.
//
// Two prints a few pixels apart can be joined by their shadows and the
// scanner's blur. When the print grown from one region holds the centre of
// another region, the join is eroded step by step; if the two fall apart
// before the join has shrunk to nothing, each is fitted on its own and grown
// back by the erosion, which parts them along the strip of ground between
// them. If they never fall apart they are one print.
#include "refine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "geometry.h"
#include "ground_field.h"
#include "gutter_lines.h"
#include "mask_erosion.h"
#include "mask_pieces.h"
#include "raster_reader.h"
#include "sharp_rows.h"
#include "working_resolution.h"

namespace pageanalyzer {

namespace {

// The window reaches this share of the region's larger side beyond it, and
// at least kMinReach pixels; it doubles when the print reaches its edge.
constexpr double kReachShare = 0.25;
constexpr int32_t kMinReach = 60;
constexpr int kMaxWidenings = 4;
// The seed of a print: the region's rectangle shrunk by this share per side.
constexpr double kSeedInset = 0.15;
// A print is a rectangle: its hull fills nearly all of the fitted one.
constexpr double kMinHullFill = 0.93;
// The region must lie in the print, up to this share of the print's sides
// and a few pixels of rounding.
constexpr double kContainSlackShare = 0.02;
constexpr double kContainSlack = 3.0;
// Side snapping: how far a side may move either way, how many points along
// it are averaged, and the least step between print and ground it acts on.
constexpr int32_t kSnapReach = 12;
constexpr int32_t kSnapSamples = 48;
constexpr double kMinSnapContrast = 2.0;
// The stretch of a side that is looked at (shares of its length: its ends
// may be rounded corners), and for its turn, the two halves of it less a
// gap at the middle.
constexpr double kSideFrom = 0.1, kSideTo = 0.9, kSideMiddle = 0.5, kSideGap = 0.05;
// A turn found from the edges is taken when it is below this (a larger one
// means the hull was fooled by something else than the print) and, for an
// upright rectangle, above kUprightTurn (an upright print stays upright).
constexpr double kMaxTurn = 1.0 * std::numbers::pi / 180;
constexpr double kUprightTurn = 0.05 * std::numbers::pi / 180;
// A print that no region led to must fill this share of its rectangle
// itself: a ruled table or a frame around text has a rectangular hull too,
// but holds little more than its lines.
constexpr double kMinOtherFill = 0.6;
// Erosion steps tried to part two prints.
constexpr int32_t kMaxErosion = 8;
// Prints side by side: the cores of their pictures stand off the ground by
// more than this, and are at least this share of the least print side each
// way.
constexpr double kStrongOff = 24.0;
constexpr double kMinCoreShare = 0.5;
// Where the cores meet: half way across the strip between two pictures,
// kMaxHalfStrip out from them for prints without a border, and further,
// across two white borders, in a piece that fits no rectangle at all (a
// single print always does).
constexpr double kMaxHalfStrip = 16.0;
constexpr double kMaxHalfBorderedStrip = 48.0;

struct Window {
    int32_t left, top, width, height;
};

using Field = GroundField;

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The shadow along the edge of the lid: a band of rows or columns at the
// page's edge that stands off the ground across nearly all of the page, and
// ends within kMaxEdgeShadow pixels of the edge. Prints that touch it would
// join through it into one piece; it is cleared from the mask, with
// kEdgeShadowFade pixels more where it fades out. A band that reaches
// deeper is something on the page (a picture that bleeds off it), and stays.
constexpr int32_t kMaxEdgeShadow = 90;
constexpr int32_t kEdgeShadowFade = 12;
constexpr double kEdgeShadowCover = 0.9;

// The mask's lines that clearEdgeShadows cleared, as they were: their
// values side after side, each side with the lines it cleared.
struct ClearedLines {
    std::vector<uint8_t> values;
    std::vector<std::pair<int, int32_t>> sides;
};

// Walks the lines `clear` deep on `side` of the mask, calling visit(pixel).
template <typename Visit>
void visitSideLines(Field& field, int side, int32_t clear, const Visit& visit) {
    const int32_t width = field.width, height = field.height;
    const bool rows = side < 2;
    const int32_t lines = rows ? height : width, length = rows ? width : height;
    for (int32_t d = 0; d < clear; ++d) {
        const int32_t line = side % 2 == 0 ? d : lines - 1 - d;
        for (int32_t i = 0; i < length; ++i) {
            const int32_t x = rows ? i : line, y = rows ? line : i;
            visit(field.mask[static_cast<size_t>(y) * width + x]);
        }
    }
}

// The mask as it was before clearEdgeShadows cleared `cleared`.
void restoreEdgeShadows(Field& field, const ClearedLines& cleared) {
    size_t end = cleared.values.size();
    // The sides meet at the corners: each is put back over those after it.
    for (auto side = cleared.sides.rbegin(); side != cleared.sides.rend(); ++side) {
        const int32_t length = side->first < 2 ? field.width : field.height;
        size_t at = end - static_cast<size_t>(side->second) * static_cast<size_t>(length);
        end = at;
        visitSideLines(field, side->first, side->second,
                       [&](uint8_t& pixel) { pixel = cleared.values[at++]; });
    }
}

void clearEdgeShadows(Field& field, ClearedLines* record = nullptr) {
    if (record) record->values.clear(), record->sides.clear();
    const int32_t width = field.width, height = field.height;
    // Side 0 the top, 1 the bottom (lines are rows), 2 the left, 3 the
    // right (lines are columns).
    for (int side = 0; side < 4; ++side) {
        const bool rows = side < 2;
        const int32_t lines = rows ? height : width, length = rows ? width : height;
        auto at = [&](int32_t depth, int32_t along) -> uint8_t& {
            const int32_t line = side % 2 == 0 ? depth : lines - 1 - depth;
            const int32_t x = rows ? along : line, y = rows ? line : along;
            return field.mask[static_cast<size_t>(y) * width + x];
        };
        int32_t depth = 0;
        while (depth < kMaxEdgeShadow && depth < lines) {
            int32_t off = 0;
            for (int32_t i = 0; i < length; ++i)
                off += at(depth, i);
            if (off < kEdgeShadowCover * length) break;
            ++depth;
        }
        if (depth == 0 || depth >= kMaxEdgeShadow) continue;
        const int32_t clear = std::min(lines, depth + kEdgeShadowFade);
        if (record) {
            record->sides.push_back({side, clear});
            visitSideLines(field, side, clear, [&](uint8_t& pixel) { record->values.push_back(pixel); });
        }
        for (int32_t d = 0; d < clear; ++d)
            for (int32_t i = 0; i < length; ++i)
                at(d, i) = 0;
    }
}

// The mask (of 0s and 1s) eroded by one pixel: a pixel stays when its
// 3 x 3 neighbourhood within the window is off the ground. `scratch` holds
// the rows eroded across. The ends of a row are taken apart, so that the
// loops over the rest have no branch and vectorise.
void erodeOnce(std::vector<uint8_t>& mask, std::vector<uint8_t>& scratch, int32_t width, int32_t height) {
    scratch.resize(mask.size());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = mask.data() + static_cast<size_t>(y) * width;
        uint8_t* out = scratch.data() + static_cast<size_t>(y) * width;
        if (width == 1) {
            out[0] = in[0];
            continue;
        }
        out[0] = in[0] & in[1];
        for (int32_t x = 1; x + 1 < width; ++x)
            out[x] = in[x - 1] & in[x] & in[x + 1];
        out[width - 1] = in[width - 2] & in[width - 1];
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* above = scratch.data() + static_cast<size_t>(y > 0 ? y - 1 : y) * width;
        const uint8_t* here = scratch.data() + static_cast<size_t>(y) * width;
        const uint8_t* below = scratch.data() + static_cast<size_t>(y < height - 1 ? y + 1 : y) * width;
        uint8_t* out = mask.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x)
            out[x] = above[x] & here[x] & below[x];
    }
}

Frame frameOf(const Region& r) {
    return {static_cast<double>(r.left + r.originX),
            static_cast<double>(r.top + r.originY),
            std::cos(r.angle),
            std::sin(r.angle),
            static_cast<double>(r.rotWidth),
            static_cast<double>(r.rotHeight)};
}

// What grew from a seed: the pixels' outline per row, and whether it reached
// the window's edge where the window does not end at the page's.
struct Grown {
    std::vector<int32_t> first, last;  // per window row, -1 when empty
    bool reachedEdge = false;
    int64_t pixels = 0;
};

// What grows from the mask's pixels inside the seed area of `seed`: every
// piece of the mask in the window (as `pieces` labelled it) that holds such
// a pixel.
Grown grow(const Pieces& pieces, Window w, const Frame& seed, int32_t pageWidth, int32_t pageHeight) {
    Grown g;
    g.first.assign(static_cast<size_t>(w.height), -1);
    g.last.assign(static_cast<size_t>(w.height), -1);
    const double insetT = -kSeedInset * seed.length, insetU = -kSeedInset * seed.breadth;
    std::vector<uint8_t> seeded(pieces.runs.size(), 0);
    bool any = false;
    for (int32_t y = 0; y < w.height; ++y) {
        if (pieces.rowStart[y] == pieces.rowStart[y + 1]) continue;
        int32_t from = 0, to = w.width - 1;
        seed.rowInside(y + w.top, w.left, insetT, insetU, from, to);
        for (int32_t i = pieces.rowStart[y]; i < pieces.rowStart[y + 1] && from <= to; ++i) {
            const Pieces::Run& run = pieces.runs[i];
            if (run.start <= to && run.end > from) seeded[pieces.root[i]] = 1, any = true;
        }
    }
    if (!any) return g;
    const bool edgeLeft = w.left > 0, edgeTop = w.top > 0;
    const bool edgeRight = w.left + w.width < pageWidth, edgeBottom = w.top + w.height < pageHeight;
    for (size_t i = 0; i < pieces.runs.size(); ++i) {
        if (!seeded[pieces.root[i]]) continue;
        const Pieces::Run& run = pieces.runs[i];
        g.pixels += run.end - run.start;
        if (g.first[run.y] < 0 || run.start < g.first[run.y]) g.first[run.y] = run.start;
        g.last[run.y] = std::max(g.last[run.y], run.end - 1);
        if ((run.start == 0 && edgeLeft) || (run.y == 0 && edgeTop) || (run.end == w.width && edgeRight) ||
            (run.y == w.height - 1 && edgeBottom))
            g.reachedEdge = true;
    }
    return g;
}

// Moves the side of the rectangle that lies at t = `side` along the unit
// direction (dx, dy) (the rectangle's extent along it from `low` to
// `side`, across it from `acrossLow` to `acrossHigh` along (-dy, dx)) to
// the print's real edge: where, going outwards, the page falls below half
// way between the print just inside the side and the ground beyond.
// Grown pixels reach past the edge where blur, a shadow or a JPEG block's
// ringing stands off the ground; the mean over the side's length does not.
// Only the stretch of the side from `from` to `to` (shares of its length)
// is looked at; no answer when print and ground are too alike there.
std::optional<double> edgeOf(const Field& field, double dx, double dy, double low, double side,
                             double acrossLow, double acrossHigh, double from, double to) {
    const double length = acrossHigh - acrossLow;
    if (side - low < 4 * kSnapReach || length < 8) return std::nullopt;
    // The samples lie at the same points across the side at every offset.
    double acrossX[kSnapSamples], acrossY[kSnapSamples];
    for (int32_t k = 0; k < kSnapSamples; ++k) {
        const double a = acrossLow + length * (from + (to - from) * (k + 0.5) / kSnapSamples);
        acrossX[k] = a * dy, acrossY[k] = a * dx;
    }
    // The mean at each offset from -2 kSnapReach to kSnapReach. Across a
    // side along the rows each offset's samples lie on a row of their own,
    // and across one down the columns each sample does: they wait on
    // memory, so the next offset's samples are asked for while this one's
    // are summed.
    constexpr int32_t kOffsets = 3 * kSnapReach + 1;
    struct Spot {
        int32_t x, y;  // x < 0: off the page
    };
    Spot spots[2][kSnapSamples];
    auto locate = [&](int32_t offset, Spot* at) {
        // Continuous frame to pixel indices: half a pixel back.
        const double t = side + offset - 0.5, alongX = t * dx, alongY = t * dy;
        for (int32_t k = 0; k < kSnapSamples; ++k) {
            const int64_t x = nearestPixel(alongX - acrossX[k] - 0.5),
                          y = nearestPixel(alongY + acrossY[k] - 0.5);
            if (x < 0 || y < 0 || x >= field.width || y >= field.height) {
                at[k] = {-1, -1};
                continue;
            }
            at[k] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(field.width) + static_cast<size_t>(x);
            for (const std::vector<uint8_t>& plane : field.planes)
                __builtin_prefetch(plane.data() + i);
        }
    };
    double profiles[kOffsets];
    locate(-2 * kSnapReach, spots[0]);
    for (int32_t n = 0; n < kOffsets; ++n) {
        if (n + 1 < kOffsets) locate(-2 * kSnapReach + n + 1, spots[(n + 1) % 2]);
        double sum = 0;
        for (const Spot& at : spots[n % 2])
            sum += at.x < 0 ? 0.0 : field.offAt(at.x, at.y);
        profiles[n] = sum / kSnapSamples;
    }
    const std::vector<double> inside(profiles, profiles + kSnapReach + 1);
    const double within = medianOf(inside);
    double beyond = within;
    const std::vector<double> scan(profiles + kSnapReach, profiles + kOffsets);
    for (const double p : scan)
        beyond = std::min(beyond, p);
    if (within - beyond < kMinSnapContrast) return std::nullopt;
    const double middle = 0.5 * (within + beyond);
    // Sample o covers the layer of pixels centred at side + o - 0.5; the edge
    // lies where the profile crosses the middle, between two layers.
    double previous = within;
    for (int32_t o = -kSnapReach; o <= kSnapReach; ++o) {
        const double here = scan[static_cast<size_t>(o + kSnapReach)];
        if (here < middle) return side + o - 1.5 + (previous - middle) / (previous - here);
        previous = here;
    }
    return std::nullopt;
}

double snapSide(const Field& field, double dx, double dy, double low, double side, double acrossLow,
                double acrossHigh) {
    return edgeOf(field, dx, dy, low, side, acrossLow, acrossHigh, kSideFrom, kSideTo).value_or(side);
}

// How far the side's real edge turns from the side: its edge found on the
// side's first and last stretch, as the turn of the rectangle that would
// bring the side onto it. A turn by d moves the far stretch of a side
// against the near one by -tan d per unit of length, on every side alike.
std::optional<double> turnOf(const Field& field, double dx, double dy, double low, double side,
                             double acrossLow, double acrossHigh) {
    const auto near =
        edgeOf(field, dx, dy, low, side, acrossLow, acrossHigh, kSideFrom, kSideMiddle - kSideGap);
    const auto far = edgeOf(field, dx, dy, low, side, acrossLow, acrossHigh, kSideMiddle + kSideGap, kSideTo);
    if (!near || !far) return std::nullopt;
    const double apart = (acrossHigh - acrossLow) * (kSideTo - kSideFrom) / 2;
    return -std::atan((*far - *near) / apart);
}

// The smallest rectangle around what grew, grown by `outset` pixels per
// side and each side moved to the print's edge; false when nothing grew or
// its hull is far from a rectangle.
bool fitGrown(const Field& field, const Grown& g, Window w, int32_t outset, int32_t id, Region& out) {
    const int32_t pageWidth = field.width, pageHeight = field.height;
    std::vector<geometry::Point> points;
    int32_t aboveFirst = -1, aboveLast = -1;
    for (int32_t y = 0; y <= w.height; ++y) {
        const int32_t first = y < w.height ? g.first[y] : -1, last = y < w.height ? g.last[y] : -1;
        int64_t low = -1, high = -1;
        if (aboveFirst >= 0) low = aboveFirst, high = aboveLast + 1;
        if (first >= 0) {
            low = low < 0 ? first : std::min<int64_t>(low, first);
            high = std::max<int64_t>(high, last + 1);
        }
        if (low >= 0) {
            points.push_back({low, y});
            if (high != low) points.push_back({high, y});
        }
        aboveFirst = first, aboveLast = last;
    }
    if (points.size() < 3) return false;
    std::vector<geometry::Point> hull;
    geometry::convexHull(points, hull);
    if (hull.size() < 3) return false;
    const geometry::Caliper best = geometry::minimumAreaDirection(hull);
    long double hullArea = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const geometry::Point a = hull[i], b = hull[(i + 1) % hull.size()];
        hullArea += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
    }
    hullArea = std::abs(hullArea) / 2;
    if (best.area <= 0 || hullArea < kMinHullFill * best.area) return false;
    const geometry::Point edge = geometry::quarterTurn(best.edge);
    double angle = edge.y == 0 ? 0.0 : std::atan2(static_cast<double>(edge.y), static_cast<double>(edge.x));
    double c = 0, s = 0, tLow = 0, tHigh = 0, uLow = 0, uHigh = 0;
    auto place = [&] {
        c = std::cos(angle), s = std::sin(angle);
        tLow = HUGE_VAL, tHigh = -HUGE_VAL, uLow = HUGE_VAL, uHigh = -HUGE_VAL;
        for (const geometry::Point& p : hull) {
            // Hull points are pixel corners; the continuous frame of the page.
            const double x = static_cast<double>(p.x + w.left), y = static_cast<double>(p.y + w.top);
            const double t = x * c + y * s, u = -x * s + y * c;
            tLow = std::min(tLow, t), tHigh = std::max(tHigh, t);
            uLow = std::min(uLow, u), uHigh = std::max(uHigh, u);
        }
        tLow -= outset, uLow -= outset, tHigh += outset, uHigh += outset;
    };
    place();
    // The hull's direction follows the outermost pixels, which blur and
    // noise make ragged; the sides' edges, each the mean of a long stretch,
    // give the print's own turn.
    std::vector<double> turns;
    for (const auto& t :
         {turnOf(field, c, s, tLow, tHigh, uLow, uHigh), turnOf(field, -c, -s, -tHigh, -tLow, -uHigh, -uLow),
          turnOf(field, -s, c, uLow, uHigh, -tHigh, -tLow), turnOf(field, s, -c, -uHigh, -uLow, tLow, tHigh)})
        if (t) turns.push_back(*t);
    if (turns.size() >= 2) {
        const double turn = medianOf(turns);
        if (std::abs(turn) < kMaxTurn && (angle != 0.0 || std::abs(turn) > kUprightTurn)) {
            angle += turn;
            place();
        }
    }
    {
        // Each side in turn, against the extents as they were.
        const double tl = tLow, th = tHigh, ul = uLow, uh = uHigh;
        tHigh = snapSide(field, c, s, tl, th, ul, uh);
        tLow = -snapSide(field, -c, -s, -th, -tl, -uh, -ul);
        uHigh = snapSide(field, -s, c, ul, uh, -th, -tl);
        uLow = -snapSide(field, s, -c, -uh, -ul, tl, th);
    }
    const double tc = 0.5 * (tLow + tHigh), uc = 0.5 * (uLow + uHigh);
    // Back from the continuous frame to pixel indices.
    const double cx = tc * c - uc * s - 0.5, cy = tc * s + uc * c - 0.5;
    out = placedRegion(cx, cy, tHigh - tLow, uHigh - uLow, angle, id, pageWidth, pageHeight);
    return true;
}

Window windowAround(const Region& r, double reach, int32_t pageWidth, int32_t pageHeight) {
    const int32_t m = static_cast<int32_t>(std::ceil(reach));
    const int32_t left = std::max(0, r.left - m), top = std::max(0, r.top - m);
    const int32_t right = std::min(pageWidth - 1, r.left + r.width - 1 + m);
    const int32_t bottom = std::min(pageHeight - 1, r.top + r.height - 1 + m);
    return {left, top, right - left + 1, bottom - top + 1};
}

bool holds(const Region& print, const Region& region) {
    const Frame f = frameOf(print);
    const double slackT = kContainSlack + kContainSlackShare * f.length;
    const double slackU = kContainSlack + kContainSlackShare * f.breadth;
    const Frame r = frameOf(region);
    for (const double t : {0.0, r.length - 1})
        for (const double u : {0.0, r.breadth - 1})
            if (!f.contains(r.x0 + t * r.c - u * r.s, r.y0 + t * r.s + u * r.c, slackT, slackU)) return false;
    return true;
}

// The print that `region` lies in, or the region itself.
struct Refined {
    Region print;
    Window window;
    bool grown = false;
};

Refined refineOne(const Field& field, const Region& region, Pieces& pieces) {
    Refined result{region, {}, false};
    double reach = std::max<double>(kMinReach, kReachShare * std::max(region.width, region.height));
    for (int widening = 0; widening <= kMaxWidenings; ++widening, reach *= 2) {
        const Window w = windowAround(region, reach, field.width, field.height);
        const uint8_t* origin = field.mask.data() + static_cast<size_t>(w.top) * field.width + w.left;
        pieces.label(origin, static_cast<size_t>(field.width), w.width, w.height);
        const Grown g = grow(pieces, w, frameOf(region), field.width, field.height);
        if (g.pixels == 0) return result;
        if (g.reachedEdge) continue;
        Region print;
        if (!fitGrown(field, g, w, 0, region.id, print) || !holds(print, region)) return result;
        return {print, w, true};
    }
    return result;
}

// Regions `others` whose centres lie in the print grown from `region`:
// the join is eroded a pixel at a time, and a region whose centre the print
// grown from `region` no longer covers lies in a print of its own, parted
// from it along the ground between them. Each such print is fitted on the
// erosion that parted it and grown back by that erosion; `region`'s own
// print on the deepest erosion that parted one. `apart[i]` tells whether
// others[i] was parted, and if so its print is in `prints[i]`.
void part(const Field& field, const Region& region, const std::vector<Region>& others, Refined& joined,
          std::vector<bool>& apart, std::vector<Region>& prints, Pieces& pieces) {
    const Window w = joined.window;
    std::vector<uint8_t> mask(static_cast<size_t>(w.width) * w.height), scratch;
    for (int32_t y = 0; y < w.height; ++y)
        std::copy_n(field.mask.data() + static_cast<size_t>(y + w.top) * field.width + w.left, w.width,
                    mask.data() + static_cast<size_t>(y) * w.width);
    apart.assign(others.size(), false);
    prints.assign(others.size(), Region{});
    const size_t stride = static_cast<size_t>(w.width);
    const Frame own = frameOf(region);
    size_t together = others.size();
    for (int32_t k = 1; k <= kMaxErosion && together > 0; ++k) {
        erodeOnce(mask, scratch, w.width, w.height);
        pieces.label(mask.data(), stride, w.width, w.height);
        const Grown g = grow(pieces, w, own, field.width, field.height);
        if (g.pixels == 0) return;
        bool parted = false;
        for (size_t j = 0; j < others.size(); ++j) {
            if (apart[j]) continue;
            const Frame f = frameOf(others[j]);
            const int32_t x = static_cast<int32_t>(std::lround(f.centreX())) - w.left;
            const int32_t y = static_cast<int32_t>(std::lround(f.centreY())) - w.top;
            // Still joined when what grew covers the other's centre.
            if (y >= 0 && y < w.height && g.first[y] >= 0 && g.first[y] <= x && g.last[y] >= x) continue;
            const Grown other = grow(pieces, w, f, field.width, field.height);
            Region print;
            if (other.pixels == 0 || !fitGrown(field, other, w, k, others[j].id, print) ||
                !holds(print, others[j]))
                continue;
            apart[j] = true, prints[j] = print, parted = true;
            --together;
        }
        Region print;
        if (parted && fitGrown(field, g, w, k, region.id, print) && holds(print, region))
            joined.print = print;
    }
}

// Whether neither rectangle holds the other's centre.
bool apart(const Region& a, const Region& b) {
    const Frame fa = frameOf(a), fb = frameOf(b);
    return !fa.contains(fb.centreX(), fb.centreY(), 0, 0) && !fb.contains(fa.centreX(), fa.centreY(), 0, 0);
}

// The rows and columns a piece of a mask spans.
struct Extent {
    int32_t top, bottom, left, right;
};

// Each piece's extent, kept at its root.
void extentsOf(const Pieces& pieces, std::vector<Extent>& extents) {
    const std::vector<Pieces::Run>& runs = pieces.runs;
    extents.resize(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const Pieces::Run& run = runs[i];
        Extent& e = extents[static_cast<size_t>(pieces.root[i])];
        if (pieces.root[i] == static_cast<int32_t>(i)) {
            e = {run.y, run.y, run.start, run.end - 1};
        } else {
            e.bottom = std::max(e.bottom, run.y);
            e.left = std::min(e.left, run.start), e.right = std::max(e.right, run.end - 1);
        }
    }
}

// The outline per row of the piece whose root is run `root` and whose
// extent is `e`, in a window of `rows` rows.
Grown outlineOf(const Pieces& pieces, size_t root, const Extent& e, int32_t rows) {
    const std::vector<Pieces::Run>& runs = pieces.runs;
    Grown g;
    g.first.assign(static_cast<size_t>(rows), -1);
    g.last.assign(static_cast<size_t>(rows), -1);
    for (size_t i = root; i < runs.size() && runs[i].y <= e.bottom; ++i) {
        if (pieces.root[i] != static_cast<int32_t>(root)) continue;
        const Pieces::Run& run = runs[i];
        if (g.first[run.y] < 0 || run.start < g.first[run.y]) g.first[run.y] = run.start;
        g.last[run.y] = std::max(g.last[run.y], run.end - 1);
        g.pixels += run.end - run.start;
    }
    return g;
}

// The prints in a piece of the mask that fits no rectangle: prints joined
// at a corner, by a speck or by the thin outline of a white-bordered
// print. The piece (its runs `piece`, inside `box`) is eroded a pixel at
// a time until every part of it at least `minSide` each way, less the
// erosion, fits a rectangle; each is fitted on that erosion, grown back by
// it, with the pixels it held. None when no erosion up to kMaxErosion gets
// there.
struct Piece {
    Region print;
    int64_t pixels;
};

std::vector<Piece> partedPrints(const Field& field, const std::vector<Pieces::Run>& piece, Window box,
                                double minSide) {
    std::vector<uint8_t> mask(static_cast<size_t>(box.width) * box.height, 0), scratch;
    for (const Pieces::Run& run : piece) {
        // Indexed from the window's row, as run.start - box.left >= 0.
        const size_t row = static_cast<size_t>(run.y - box.top) * box.width;
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(row + (run.start - box.left)),
                  mask.begin() + static_cast<std::ptrdiff_t>(row + (run.end - box.left)), uint8_t{1});
    }
    // The eroded mask's pieces, labelled as runs: in the order of their
    // first pixels, as a scan of the window meets them.
    Pieces parts;
    std::vector<Extent> extents;
    for (int32_t k = 1; k <= kMaxErosion; ++k) {
        erodeOnce(mask, scratch, box.width, box.height);
        parts.label(mask.data(), static_cast<size_t>(box.width), box.width, box.height);
        const std::vector<Pieces::Run>& runs = parts.runs;
        extentsOf(parts, extents);
        std::vector<Piece> pieces;
        bool fits = true;
        for (size_t start = 0; start < runs.size() && fits; ++start) {
            if (parts.root[start] != static_cast<int32_t>(start)) continue;
            const Extent& e = extents[start];
            if (e.right - e.left + 1 < minSide - 2 * k || e.bottom - e.top + 1 < minSide - 2 * k) continue;
            const Grown g = outlineOf(parts, start, e, box.height);
            Region print;
            if (!fitGrown(field, g, box, k, 0, print)) fits = false;
            pieces.push_back({print, g.pixels});
        }
        if (fits && !pieces.empty()) return pieces;
    }
    return {};
}

// Prints packed a few pixels apart are joined by the smoothing of the
// field, which spreads each print over the strip of lid between them, and
// a faded or light print is nowhere far off the lid. The lid still shows
// in the strip at the scan's own sharpness: over 3 x 3 pixels, the middle
// of a strip 4 to 5 pixels wide comes within some 10 levels of the lid
// (blur leaves the rest of the prints' levels there), while most of a
// print's picture stands further off. So the cores are the pixels of the
// piece whose 3 x 3 mean stands off the ground by more than kSharpSpread
// times the field's step (the step is four spreads of the 5 x 5 mean, a
// 3 x 3 mean's spread 5/3 of that), and never by less than kMinSharpOff
// levels: at 10 levels the dense corpus's strips show in dashes only. A
// light patch of a picture falls out of its core as well; the cores are
// parts of prints, grown back over the whole piece.
constexpr double kSharpSpread = 4.0;
constexpr double kMinSharpOff = 20.0;
constexpr int32_t kSharpErosion = 3;
// A strip between prints that their shadows darken still stands nearer the
// lid's colour than the prints on either side, by kRidgeRise levels or more
// within kRidgeReach pixels each way: lighter than dark prints on a light
// lid, darker than light prints on dark album card, and less tinted than a
// light print whose edge is as bright as the strip.
constexpr int32_t kRidgeReach = 6;
constexpr double kRidgeRise = 10.0;
// ... and keeps near the lid's colour, as a light line across a picture
// (a horizon, a lit edge) seldom does.
constexpr double kMaxRidgeOff = 48.0;
constexpr double kMaxPrintAspect = 2.0;
// Regions that cover this share of the print grown from them tile it.
constexpr double kMinTiling = 0.9;
// Prints fitted core by core that hold this share of the block they were
// parted from tile it.
constexpr double kMinCoreTiling = 0.8;
// A piece that fits one rectangle is taken for a block of packed prints
// parted on ridges only when it parts into this many: a drawing's panel
// parts in two along a light rule as readily as two prints do.
constexpr size_t kMinPackedPrints = 3;

// Both forms of the cores over `piece` in `box`: `plain` from the pixels'
// levels alone, `ridged` also without the middles of strips.
struct SharpCores {
    std::vector<uint8_t> plain, ridged;
};

// The planes markSharpCores fills, kept for the calling thread's next
// print.
struct SharpScratch {
    std::vector<int16_t> nearness;      // less 9 times the largest channel's distance from the ground
    std::vector<int32_t> rows[3][3];    // per channel, three rows of sums along the row
    std::vector<int32_t> kept;          // per channel, the 3 x 3 sums of the last rows
    std::vector<uint8_t> levels;        // a row's channels, one after another
    std::vector<double> columns;        // a run's columns on the surfaces
    std::vector<double> windowColumns;  // the window's columns on the surfaces
    std::vector<uint8_t> nearLid;       // a run's pixels off the ground, but not far
    std::vector<uint8_t> ridges;        // a run's pixels in the middle of a strip
};
thread_local SharpScratch keptSharp;

// The piece's runs must come in raster order, as a scan of the window
// meets them.
SharpCores markSharpCores(const Field& field, const Raster& raster, const std::vector<Pieces::Run>& piece,
                          Window box) {
    double limit[3];
    for (int c = 0; c < 3; ++c)
        limit[c] = std::max(kMinSharpOff, kSharpSpread * field.step[c]);
    const double farOff[3] = {9 * limit[0], 9 * limit[1], 9 * limit[2]};
    const bool scaled = field.columnAt.size() == static_cast<size_t>(field.width) &&
                        field.rowAt.size() == static_cast<size_t>(field.height);
    // The window's 3 x 3 sums, kRidgeReach pixels wider each way: how near
    // the ground they lie over all of it (less the largest channel's
    // distance from it, so that the ridges are the plane's crests), each
    // channel's sums from the sums along three rows, kept for the last
    // kKeptRows rows for the cores, which are marked kRidgeReach rows behind.
    const int32_t left = std::max(0, box.left - kRidgeReach - 1),
                  top = std::max(0, box.top - kRidgeReach - 1);
    const int32_t right = std::min(raster.width - 1, box.left + box.width + kRidgeReach);
    const int32_t bottom = std::min(raster.height - 1, box.top + box.height + kRidgeReach);
    const int32_t w = right - left + 1, h = bottom - top + 1;
    const size_t width = static_cast<size_t>(w);
    constexpr int32_t kKeptRows = kRidgeReach + 2;
    SharpScratch& scratch = keptSharp;
    std::vector<int16_t>& nearness = scratch.nearness;
    nearness.resize(width * h);
    std::vector<uint8_t>& levels = scratch.levels;
    levels.resize(3 * width);
    for (auto& channel : scratch.rows)
        for (auto& r : channel)
            r.resize(width);
    std::vector<int32_t>& kept = scratch.kept;
    kept.resize(3 * kKeptRows * width);
    auto keptRow = [&](int c, int32_t y) {
        return kept.data() +
               (static_cast<size_t>(c) * kKeptRows + static_cast<size_t>(y % kKeptRows)) * width;
    };
    // Sums along row y (clamped to the window) into slot y mod 3.
    auto sumRow = [&](int32_t y) {
        const int32_t yy = std::clamp(y, 0, h - 1);
        uint8_t* split[3] = {levels.data(), levels.data() + width, levels.data() + 2 * width};
        channelsOfRow(raster, left, top + yy, w, split[0], split[1], split[2]);
        for (int c = 0; c < 3; ++c)
            sumsOfThree(split[c], w, scratch.rows[c][static_cast<size_t>((y + 3) % 3)].data());
    };
    // Nearer the ground than some point on either side within reach, along
    // a row or a column: the middle of a strip between two prints.
    const int16_t rise = static_cast<int16_t>(9 * kRidgeRise);
    SharpCores cores;
    cores.plain.assign(static_cast<size_t>(box.width) * box.height, 0);
    cores.ridged.assign(cores.plain.size(), 0);
    // The runs of window row wy; the rows of nearness to kRidgeReach below it are
    // summed by then.
    size_t next = 0;
    auto coresOfRow = [&](int32_t wy) {
        for (; next < piece.size() && piece[next].y - top == wy; ++next) {
            const Pieces::Run& run = piece[next];
            const int32_t y = run.y;
            const double fy = scaled ? field.rowAt[static_cast<size_t>(y)]
                                     : (y - 0.5 * field.height) / (0.5 * field.height);
            // Along a row each surface is a quadratic in x alone, of 9 times
            // the levels, as the sums are.
            double a[3], b[3], q[3];
            for (int c = 0; c < 3; ++c) {
                const double* k = field.ground[c].k;
                a[c] = 9 * (k[0] + k[2] * fy + k[5] * fy * fy), b[c] = 9 * (k[1] + k[4] * fy),
                q[c] = 9 * k[3];
            }
            const size_t row = static_cast<size_t>(y - box.top) * box.width;
            const int32_t count = run.end - run.start, wx0 = run.start - left;
            // The field's own columns where it has them.
            const double* fx = scaled ? field.columnAt.data() + run.start : nullptr;
            if (!scaled) {
                std::vector<double>& columns = scratch.columns;
                columns.resize(static_cast<size_t>(count));
                for (int32_t i = 0; i < count; ++i)
                    columns[static_cast<size_t>(i)] =
                        (run.start + i - 0.5 * field.width) / (0.5 * field.width);
                fx = columns.data();
            }
            std::vector<uint8_t>& nearLid = scratch.nearLid;
            nearLid.resize(static_cast<size_t>(count));
            uint8_t* plain = cores.plain.data() + row + (run.start - box.left);
            uint8_t* ridged = cores.ridged.data() + row + (run.start - box.left);
            // Which pixels stand off, and which of those not far off, in a
            // pass without branches; the ridges are looked for at the
            // second only.
            const int32_t* sums[3] = {keptRow(0, wy) + wx0, keptRow(1, wy) + wx0, keptRow(2, wy) + wx0};
            offAndNear(sums, fx, count, a, b, q, farOff, 9 * kMaxRidgeOff, plain, nearLid.data());
            std::vector<uint8_t>& ridges = scratch.ridges;
            ridges.resize(static_cast<size_t>(count));
            ridgesOfRow<kRidgeReach>(nearness.data(), w, h, wx0, wy, count, rise, ridges.data());
            withoutRidges(plain, nearLid.data(), ridges.data(), count, ridged);
        }
    };
    // The window's columns on the surfaces, the field's own where it has them.
    const double* windowColumns = scaled ? field.columnAt.data() + left : nullptr;
    if (!scaled) {
        std::vector<double>& columns = scratch.windowColumns;
        columns.resize(width);
        for (int32_t x = 0; x < w; ++x)
            columns[static_cast<size_t>(x)] = (left + x - 0.5 * field.width) / (0.5 * field.width);
        windowColumns = columns.data();
    }
    sumRow(-1);
    sumRow(0);
    for (int32_t y = 0; y < h; ++y) {
        sumRow(y + 1);
        int16_t* out = nearness.data() + static_cast<size_t>(y) * w;
        int32_t* channel[3] = {keptRow(0, y), keptRow(1, y), keptRow(2, y)};
        for (int c = 0; c < 3; ++c)
            sumsOfRows(scratch.rows[c][0].data(), scratch.rows[c][1].data(), scratch.rows[c][2].data(), w,
                       channel[c]);
        const int32_t py = top + y;
        const double fy =
            scaled ? field.rowAt[static_cast<size_t>(py)] : (py - 0.5 * field.height) / (0.5 * field.height);
        double a[3], b[3], q[3];
        for (int c = 0; c < 3; ++c) {
            const double* k = field.ground[c].k;
            a[c] = 9 * (k[0] + k[2] * fy + k[5] * fy * fy), b[c] = 9 * (k[1] + k[4] * fy), q[c] = 9 * k[3];
        }
        const int32_t* sums[3] = {channel[0], channel[1], channel[2]};
        nearnessOfRow(sums, windowColumns, w, a, b, q, out);
        if (y >= kRidgeReach) coresOfRow(y - kRidgeReach);
    }
    for (int32_t wy = std::max(0, h - kRidgeReach); wy < h; ++wy)
        coresOfRow(wy);
    return cores;
}

struct StrengthScratch {
    std::vector<int32_t> owner, queue, next, coreOf, coreStart, coreEnd;
    std::vector<int16_t> narrowOwner;
    std::vector<uint8_t> steps, meets, beside;
    std::vector<Extent> extents;
    std::vector<uint8_t> strong, row;
    Pieces strongPieces;
};
// Every print of every page comes to partedByStrength below; its planes are kept
// for the next.
thread_local StrengthScratch keptStrength;

// The growth's steps are kept to a byte: only whether the median meeting
// step exceeds the strip's half width is asked, and a step held at the
// byte's top answers that as the step itself would.
constexpr int32_t kMaxStep = 255;
static_assert(kMaxHalfStrip < kMaxStep && kMaxHalfBorderedStrip < kMaxStep);

// beside[i] for 0 < i < count - 1: whether owner[i] or a pixel next to it
// in the row is unreached (-1). The pointers alias nothing, so that the
// pass vectorises.
template <typename Owner>
void markBeside(const Owner* __restrict owner, size_t count, uint8_t* __restrict beside) {
    for (size_t i = 1; i + 1 < count; ++i)
        beside[i] = static_cast<uint8_t>((owner[i - 1] == -1) | (owner[i] == -1) | (owner[i + 1] == -1));
}

// flags[x] for the `width` pixels of a row of owners: 1 where a core owns
// the pixel and another core the one to its right, 2 where another core
// owns the one `stride` on, below it; both where both.
template <typename Owner>
void markMeetings(const Owner* __restrict here, size_t stride, int32_t width, uint8_t* __restrict flags) {
    const Owner* right = here + 1;
    const Owner* below = here + stride;
    for (int32_t x = 0; x < width; ++x) {
        const bool owned = here[x] >= 0;
        const bool toRight = owned & (right[x] >= 0) & (right[x] != here[x]);
        const bool toBelow = owned & (below[x] >= 0) & (below[x] != here[x]);
        flags[x] = static_cast<uint8_t>(toRight | (toBelow << 1));
    }
}

// partedByStrength from its cores on: `corePieces` the pieces of the
// strong mask over `box`, numbered `coreOf` (-1: too small to be a
// print's core), `cores` of them. A core's number fits an Owner, with -1
// and -2 besides.
template <typename Owner>
std::vector<Piece> grownFromCores(const Field& field, const std::vector<Pieces::Run>& piece, Window box,
                                  double maxHalfStrip, const Pieces& corePieces,
                                  const std::vector<int32_t>& coreOf, int32_t cores,
                                  std::vector<Owner>& owner, StrengthScratch& scratch) {
    const std::vector<Pieces::Run>& coreRuns = corePieces.runs;
    const std::vector<int32_t>& root = corePieces.root;
    // -2: not in the piece; -1: in it, not yet reached; else a core's
    // number. The window is laid out with a border of -2 a pixel wide, so
    // that the growth asks no pixel whether its neighbours lie inside.
    const int32_t stride = box.width + 2;
    const size_t padded = static_cast<size_t>(stride) * (box.height + 2);
    auto at = [&](int32_t x, int32_t y) { return static_cast<size_t>(y + 1) * stride + (x + 1); };
    owner.assign(padded, Owner{-2});
    for (const Pieces::Run& run : piece) {
        Owner* row = owner.data() + at(run.start - box.left, run.y - box.top);
        std::fill(row, row + (run.end - run.start), Owner{-1});
    }
    // The steps are read only where a core owns the pixel: its own pixels,
    // set to 0 here, and those it reached, set as it reaches them.
    std::vector<uint8_t>& steps = scratch.steps;
    steps.resize(padded);
    // The queue starts with the cores' pixels, core by core. Where the
    // cores grow, a pixel goes to the first pixel of the queue next to it,
    // which is then of the lowest core among those that reach it at that
    // step: the order of the pixels within a core does not matter.
    std::vector<int32_t>& queue = scratch.queue;
    std::vector<int32_t>& next = scratch.next;
    std::vector<int32_t>& coreStart = scratch.coreStart;
    coreStart.assign(static_cast<size_t>(cores) + 1, 0);
    for (size_t i = 0; i < coreRuns.size(); ++i)
        if (const int32_t k = coreOf[static_cast<size_t>(root[i])]; k >= 0)
            coreStart[static_cast<size_t>(k) + 1] += coreRuns[i].end - coreRuns[i].start;
    for (int32_t k = 0; k < cores; ++k)
        coreStart[static_cast<size_t>(k) + 1] += coreStart[static_cast<size_t>(k)];
    for (size_t i = 0; i < coreRuns.size(); ++i) {
        const int32_t k = coreOf[static_cast<size_t>(root[i])];
        if (k < 0) continue;
        const Pieces::Run& run = coreRuns[i];
        const size_t from = at(run.start, run.y);
        std::fill_n(owner.data() + from, run.end - run.start, static_cast<Owner>(k));
        std::fill_n(steps.data() + from, run.end - run.start, uint8_t{0});
    }
    // A core's pixel with no unreached neighbour would reach nothing at the
    // first step: only the cores' rims go into the queue, in the order
    // they have in it. Whether a pixel's row has an unreached pixel at it
    // or beside it is marked for all rows in one pass without branches,
    // and a rim pixel has such a mark above, at or below it.
    std::vector<uint8_t>& beside = scratch.beside;
    beside.resize(padded);
    beside[0] = beside[padded - 1] = 0;
    markBeside(owner.data(), padded, beside.data());
    queue.resize(static_cast<size_t>(coreStart[static_cast<size_t>(cores)]));
    std::vector<int32_t>& coreEnd = scratch.coreEnd;
    coreEnd.assign(coreStart.begin(), coreStart.end() - 1);
    for (size_t i = 0; i < coreRuns.size(); ++i) {
        const int32_t k = coreOf[static_cast<size_t>(root[i])];
        if (k < 0) continue;
        const Pieces::Run& run = coreRuns[i];
        int32_t& end = coreEnd[static_cast<size_t>(k)];
        const size_t from = at(run.start, run.y);
        const uint8_t* above = beside.data() + from - static_cast<size_t>(stride);
        const uint8_t* level = beside.data() + from;
        const uint8_t* under = beside.data() + from + static_cast<size_t>(stride);
        for (int32_t x = 0; x < run.end - run.start; ++x)
            if (above[x] | level[x] | under[x])
                queue[static_cast<size_t>(end++)] = static_cast<int32_t>(from + x);
    }
    {
        // Each core's rim, moved up against the rims before it.
        size_t kept = 0;
        for (int32_t k = 0; k < cores; ++k)
            for (int32_t j = coreStart[static_cast<size_t>(k)]; j < coreEnd[static_cast<size_t>(k)]; ++j)
                queue[kept++] = queue[static_cast<size_t>(j)];
        queue.resize(kept);
    }
    // The cores grow through the piece a step at a time, all at once, each
    // pixel to its neighbours row by row above to below.
    const int32_t around[8] = {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    for (int32_t step = 1; !queue.empty(); ++step) {
        next.clear();
        const uint8_t held = static_cast<uint8_t>(std::min(step, kMaxStep));
        for (const int32_t i : queue) {
            const Owner from = owner[static_cast<size_t>(i)];
            for (const int32_t d : around) {
                const size_t j = static_cast<size_t>(i + d);
                if (owner[j] != -1) continue;
                owner[j] = from;
                steps[j] = held;
                next.push_back(static_cast<int32_t>(j));
            }
        }
        queue.swap(next);
    }
    // Where two cores meet, each has grown half way across the strip
    // between them: a strip between prints is a few pixels wide, while a
    // light band across one picture (a sky between hills and clouds) is
    // wider. The meeting pixels' steps are counted per step, for their
    // median.
    int64_t meetingSteps[kMaxStep + 1] = {};
    int64_t meetings = 0;
    // How long a border each pair of cores shares.
    std::vector<int64_t> shared(static_cast<size_t>(cores) * cores, 0);
    // Each row's pixels flagged where they meet another core to the right
    // (1) or below (2), in a pass without branches; most rows meet none.
    std::vector<uint8_t>& meets = scratch.meets;
    meets.resize(static_cast<size_t>(box.width) + 8);
    for (int32_t y = 0; y < box.height; ++y) {
        uint8_t* flags = meets.data();
        // The border is never owned.
        markMeetings(owner.data() + at(0, y), static_cast<size_t>(stride), box.width, flags);
        for (int32_t x = 0; x < box.width;) {
            uint64_t word = 0;
            if (x + 8 <= box.width) {
                std::memcpy(&word, flags + x, 8);
                if (word == 0) {
                    x += 8;
                    continue;
                }
            }
            const uint8_t f = flags[x];
            if (f != 0) {
                const size_t i = at(x, y);
                const size_t a = static_cast<size_t>(owner[i]);
                if (f & 1) {
                    const size_t b = static_cast<size_t>(owner[i + 1]);
                    ++shared[a * cores + b], ++shared[b * cores + a];
                }
                if (f & 2) {
                    const size_t b = static_cast<size_t>(owner[i + static_cast<size_t>(stride)]);
                    ++shared[a * cores + b], ++shared[b * cores + a];
                }
                ++meetingSteps[steps[i]];
                ++meetings;
            }
            ++x;
        }
    }
    if (meetings == 0) return {};
    {
        // The median as medianOf takes it: the value at the middle place of
        // the sorted steps.
        int64_t below = 0;
        int32_t median = 0;
        while (below + meetingSteps[median] <= meetings / 2)
            below += meetingSteps[median++];
        if (median > maxHalfStrip) return {};
    }
    // Each core's pixels fitted; a core that fits no rectangle is a part of
    // a picture split by a light patch, and joins the core it shares the
    // longest border with, once.
    auto fitted = [&](const std::vector<int32_t>& group, std::vector<Piece>& pieces, int32_t& failed) {
        const int32_t groups = *std::max_element(group.begin(), group.end()) + 1;
        std::vector<Grown> grown(static_cast<size_t>(groups));
        for (Grown& g : grown) {
            g.first.assign(static_cast<size_t>(box.height), -1);
            g.last.assign(static_cast<size_t>(box.height), -1);
        }
        for (int32_t y = 0; y < box.height; ++y)
            for (int32_t x = 0; x < box.width; ++x) {
                const int32_t o = owner[at(x, y)];
                if (o < 0) continue;
                Grown& g = grown[static_cast<size_t>(group[static_cast<size_t>(o)])];
                ++g.pixels;
                if (g.first[y] < 0) g.first[y] = x;
                g.last[y] = x;
            }
        pieces.clear();
        for (int32_t k = 0; k < groups; ++k) {
            Region print;
            if (grown[static_cast<size_t>(k)].pixels == 0) continue;
            if (!fitGrown(field, grown[static_cast<size_t>(k)], box, 0, 0, print)) {
                failed = k;
                return false;
            }
            pieces.push_back({print, grown[static_cast<size_t>(k)].pixels});
        }
        return true;
    };
    std::vector<int32_t> group(static_cast<size_t>(cores));
    for (int32_t k = 0; k < cores; ++k)
        group[static_cast<size_t>(k)] = k;
    std::vector<Piece> pieces;
    int32_t failed = -1;
    if (fitted(group, pieces, failed)) return pieces;
    int32_t partner = -1;
    for (int32_t k = 0; k < cores; ++k)
        if (k != failed && shared[static_cast<size_t>(failed) * cores + k] > 0 &&
            (partner < 0 || shared[static_cast<size_t>(failed) * cores + k] >
                                shared[static_cast<size_t>(failed) * cores + partner]))
            partner = k;
    if (partner < 0 || cores < 3) return {};
    group[static_cast<size_t>(failed)] = partner;
    if (!fitted(group, pieces, failed)) return {};
    return pieces;
}

// partedByStrength on the cores that `corePieces` labelled over `box`.
std::vector<Piece> partedOnLabelledCores(const Field& field, const std::vector<Pieces::Run>& piece,
                                         Window box, double minSide, double maxHalfStrip,
                                         const Pieces& corePieces) {
    StrengthScratch& scratch = keptStrength;
    const std::vector<Pieces::Run>& coreRuns = corePieces.runs;
    const std::vector<int32_t>& root = corePieces.root;
    std::vector<Extent>& extents = scratch.extents;
    extentsOf(corePieces, extents);
    // The cores are numbered in the order of their first pixels.
    std::vector<int32_t>& coreOf = scratch.coreOf;
    coreOf.assign(coreRuns.size(), -1);
    int32_t cores = 0;
    for (size_t i = 0; i < coreRuns.size(); ++i) {
        const Extent& e = extents[i];
        if (root[i] != static_cast<int32_t>(i) || e.right - e.left + 1 < kMinCoreShare * minSide ||
            e.bottom - e.top + 1 < kMinCoreShare * minSide)
            continue;
        coreOf[i] = cores++;
    }
    if (cores < 2) return {};
    // Two bytes a pixel hold the owners of all but absurd pages' pieces,
    // and halve what the growth walks through.
    if (cores <= std::numeric_limits<int16_t>::max())
        return grownFromCores(field, piece, box, maxHalfStrip, corePieces, coreOf, cores, scratch.narrowOwner,
                              scratch);
    return grownFromCores(field, piece, box, maxHalfStrip, corePieces, coreOf, cores, scratch.owner, scratch);
}

// The prints in a piece of the mask that fits no rectangle and that no
// erosion parts: prints that lie side by side, joined along a whole side by
// the strip of shadow and blur between them. That strip stands off the lid
// by a few levels only, the prints' pictures by far more over most of them:
// the parts of the piece that stand off by more than kStrongOff and are at
// least half of `minSide` each way are the prints' cores, every pixel of the
// piece goes to the core it is nearest to within the piece, and each core's
// pixels are fitted. None unless two cores or more are found and all fit.
// The piece is given by its runs on the page, in raster order, inside `box`.
std::vector<Piece> partedByStrength(const Field& field, const std::vector<Pieces::Run>& piece, Window box,
                                    double minSide, double maxHalfStrip) {
    const size_t size = static_cast<size_t>(box.width) * box.height;
    StrengthScratch& scratch = keptStrength;
    std::vector<uint8_t>& strong = scratch.strong;
    strong.assign(size, 0);
    // Each row is marked from its first run to its last, and the marks
    // kept on the runs.
    const double limits[3] = {kStrongOff, kStrongOff, kStrongOff};
    const OffGroundRows offRows(field, limits);
    std::vector<uint8_t>& row = scratch.row;
    row.resize(static_cast<size_t>(box.width));
    for (size_t r = 0; r < piece.size();) {
        size_t end = r;
        while (end < piece.size() && piece[end].y == piece[r].y)
            ++end;
        const int32_t y = piece[r].y, from = piece[r].start;
        offRows.mark(y, from, piece[end - 1].end, row.data());
        uint8_t* out = strong.data() + static_cast<size_t>(y - box.top) * box.width;
        for (; r < end; ++r)
            std::copy(row.begin() + (piece[r].start - from), row.begin() + (piece[r].end - from),
                      out + (piece[r].start - box.left));
    }
    Pieces& strongPieces = scratch.strongPieces;
    strongPieces.label(strong.data(), static_cast<size_t>(box.width), box.width, box.height);
    return partedOnLabelledCores(field, piece, box, minSide, maxHalfStrip, strongPieces);
}

// The prints packed side by side in a piece, parted as partedByStrength
// parts them, on cores that the sharp strips of lid between them bound
// (markSharpCores): eroded a pixel at a time from kSharpErosion on, until
// the cores part into prints that each fit a rectangle. None when no
// erosion up to kMaxErosion gets there.
std::vector<Piece> partedOnCores(const Field& field, const std::vector<Pieces::Run>& piece, Window box,
                                 double minSide, double maxHalfStrip, std::vector<uint8_t> cores,
                                 bool ridged) {
    std::vector<uint8_t> scratch;
    Pieces parts;
    std::vector<Extent> extents;
    // The cores are first looked at eroded by kSharpErosion, in one go.
    for (int32_t k = kSharpErosion; k <= kMaxErosion; ++k) {
        if (k == kSharpErosion)
            erodeSquare<kSharpErosion>(cores, scratch, box.width, box.height);
        else
            erodeOnce(cores, scratch, box.width, box.height);
        // Too few cores large enough to be prints' to part anything.
        parts.label(cores.data(), static_cast<size_t>(box.width), box.width, box.height);
        extentsOf(parts, extents);
        int32_t large = 0;
        for (size_t i = 0; i < parts.runs.size() && large < 2; ++i) {
            const Extent& e = extents[i];
            large += parts.root[i] == static_cast<int32_t>(i) &&
                     e.right - e.left + 1 >= kMinCoreShare * minSide &&
                     e.bottom - e.top + 1 >= kMinCoreShare * minSide;
        }
        // A piece of a further erosion lies within one of this erosion's
        // and spans no more than it: with none large enough now, none
        // ever will be.
        if (large == 0) return {};
        if (large < 2) continue;
        // The cores as labelled here are the strong pieces partedByStrength
        // would label.
        std::vector<Piece> pieces = partedOnLabelledCores(field, piece, box, minSide, maxHalfStrip, parts);
        if (pieces.empty()) continue;
        // A light line across one picture (a horizon under a band of
        // cloud) parts it as a strip between prints would, into a strip
        // and the rest; prints are cut at 1 : 1 to 1 : 1.6.
        if (ridged && !std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) {
                const double longer = std::max(p.print.rotWidth, p.print.rotHeight);
                const double shorter = std::min(p.print.rotWidth, p.print.rotHeight);
                return longer <= kMaxPrintAspect * shorter;
            }))
            return {};
        return pieces;
    }
    return {};
}

// The prints packed in a piece, each fitted to a core of its own. The cores
// are eroded a pixel at a time from kSharpErosion on; a core at least
// kMinCoreShare of `minSide` each way that fits a rectangle of a print's
// shape, grown back by the erosion, is a print, and one that fits none (two
// prints still joined where a shadow hides the strip between them for a
// stretch) is eroded further. A core that a light patch parted from the
// rest of its print lies in the print that the larger core gave, as the
// cores are fitted largest first. Each print is counted with the pixels of
// the piece in its rectangle.
std::vector<Piece> printsOfCores(const Field& field, const std::vector<Pieces::Run>& piece, Window box,
                                 double minSide, std::vector<uint8_t> cores) {
    std::vector<uint8_t> scratch;
    Pieces parts;
    std::vector<Extent> extents;
    std::vector<Piece> found;
    std::vector<Frame> frames;
    std::vector<std::pair<int64_t, size_t>> largestFirst;
    // The cores are first looked at eroded by kSharpErosion, in one go.
    for (int32_t k = kSharpErosion; k <= kMaxErosion; ++k) {
        if (k == kSharpErosion)
            erodeSquare<kSharpErosion>(cores, scratch, box.width, box.height);
        else
            erodeOnce(cores, scratch, box.width, box.height);
        parts.label(cores.data(), static_cast<size_t>(box.width), box.width, box.height);
        extentsOf(parts, extents);
        largestFirst.clear();
        for (size_t i = 0; i < parts.runs.size(); ++i) {
            const Extent& e = extents[i];
            const int64_t across = e.right - e.left + 1, down = e.bottom - e.top + 1;
            if (parts.root[i] == static_cast<int32_t>(i) && across >= kMinCoreShare * minSide &&
                down >= kMinCoreShare * minSide)
                largestFirst.push_back({-across * down, i});
        }
        std::sort(largestFirst.begin(), largestFirst.end());
        bool unfitted = false;
        for (const auto& [area, i] : largestFirst) {
            const Extent& e = extents[i];
            const double cx = box.left + 0.5 * (e.left + e.right), cy = box.top + 0.5 * (e.top + e.bottom);
            if (std::any_of(frames.begin(), frames.end(),
                            [&](const Frame& f) { return f.contains(cx, cy, 0, 0); }))
                continue;
            Region print;
            if (!fitGrown(field, outlineOf(parts, i, e, box.height), box, k, 0, print) ||
                std::max(print.rotWidth, print.rotHeight) >
                    kMaxPrintAspect * std::min(print.rotWidth, print.rotHeight)) {
                unfitted = true;
                continue;
            }
            found.push_back({print, 0});
            frames.push_back(frameOf(print));
        }
        if (!unfitted) break;
    }
    for (size_t j = 0; j < found.size(); ++j)
        for (const Pieces::Run& run : piece) {
            int32_t from = run.start - box.left, to = run.end - 1 - box.left;
            frames[j].rowInside(run.y, box.left, 0, 0, from, to);
            if (from <= to) found[j].pixels += to - from + 1;
        }
    return found;
}

// Whether `prints` tile the piece of `runs`: they hold kMinCoreTiling of
// its pixels. A core of a white-bordered print is its picture, which holds
// some 85 % of the print, and the strips between prints are in no print.
bool tilePiece(const std::vector<Piece>& prints, const std::vector<Pieces::Run>& runs) {
    int64_t total = 0, held = 0;
    for (const Pieces::Run& run : runs)
        total += run.end - run.start;
    for (const Piece& print : prints)
        held += print.pixels;
    return static_cast<double>(held) >= kMinCoreTiling * static_cast<double>(total);
}

// The prints packed side by side in a piece, parted on its sharp cores:
// first on the ridged ones, as accepted by `accept(pieces, true)`, else on
// the plain ones, as accepted by `accept(pieces, false)`. The ridged cores
// are left in `ridged` when it is given, for printsOfCores.
template <typename Accept>
std::vector<Piece> partedBySharpness(const Field& field, const Raster& raster,
                                     const std::vector<Pieces::Run>& piece, Window box, double minSide,
                                     double maxHalfStrip, const Accept& accept,
                                     std::vector<uint8_t>* ridged = nullptr) {
    SharpCores cores = markSharpCores(field, raster, piece, box);
    if (ridged) *ridged = cores.ridged;
    std::vector<Piece> pieces =
        partedOnCores(field, piece, box, minSide, maxHalfStrip, std::move(cores.ridged), true);
    if (!pieces.empty() && accept(pieces, true)) return pieces;
    pieces = partedOnCores(field, piece, box, minSide, maxHalfStrip, std::move(cores.plain), false);
    if (!pieces.empty() && accept(pieces, false)) return pieces;
    return {};
}

// The prints side by side in the fitted `print`, as partedByStrength finds
// them in the mask inside its rectangle; none when it is one print. Each
// part must be at least `minSide` each way and fill most of its rectangle.
std::vector<Piece> partedPrint(const Field& field, const Raster& raster, const Region& print,
                               double minSide) {
    const Frame f = frameOf(print);
    const Window box{print.left, print.top, print.width, print.height};
    std::vector<Pieces::Run> runs;
    for (int32_t y = box.top; y < box.top + box.height; ++y) {
        int32_t from = 0, to = box.width - 1;
        f.rowInside(y, box.left, 0, 0, from, to);
        const uint8_t* mask = field.mask.data() + static_cast<size_t>(y) * field.width + box.left;
        for (int32_t x = from; x <= to;) {
            x = scanPast(mask, x, to + 1, false);
            if (x > to) break;
            const int32_t start = x;
            x = scanPast(mask, x, to + 1, true);
            runs.push_back({y, box.left + start, box.left + x});
        }
    }
    auto allFill = [&](const std::vector<Piece>& pieces) {
        for (const Piece& piece : pieces) {
            const double area = static_cast<double>(piece.print.rotWidth) * piece.print.rotHeight;
            if (piece.print.rotWidth < minSide || piece.print.rotHeight < minSide ||
                piece.pixels < kMinOtherFill * area)
                return false;
        }
        return true;
    };
    std::vector<Piece> pieces = partedByStrength(field, runs, box, minSide, kMaxHalfStrip);
    if (!pieces.empty()) return allFill(pieces) ? pieces : std::vector<Piece>{};
    std::vector<uint8_t> ridged;
    pieces = partedBySharpness(
        field, raster, runs, box, minSide, kMaxHalfStrip,
        [&](const std::vector<Piece>& parts, bool) { return allFill(parts); }, &ridged);
    // The parting on cores may leave prints packed tighter than the rest
    // joined in one part that fits their block; fitted core by core, they
    // come apart, and are taken when there are more of them, kMinPackedPrints
    // at least (a light line across one picture parts it in two as readily
    // as a strip between prints would), and they tile the print.
    std::vector<Piece> fitted = printsOfCores(field, runs, box, minSide, std::move(ridged));
    if (fitted.size() >= kMinPackedPrints && fitted.size() > pieces.size() && allFill(fitted) &&
        tilePiece(fitted, runs))
        return fitted;
    return pieces;
}

// The prints packed in a piece that fits one rectangle: parted on the
// strips of lid between them, also where shadows darken those strips
// (ridges) if that gives kMinPackedPrints prints or more, else where the
// strips show the lid itself. Each must fill its rectangle (`fills`).
template <typename Fills>
std::vector<Piece> packedPrints(const Field& field, const Raster& raster,
                                const std::vector<Pieces::Run>& runs, Window box, double minSide,
                                const Fills& fills) {
    auto allFill = [&](const std::vector<Piece>& pieces) {
        return std::all_of(pieces.begin(), pieces.end(), fills);
    };
    return partedBySharpness(field, raster, runs, box, minSide, kMaxHalfStrip,
                             [&](const std::vector<Piece>& pieces, bool ridged) {
                                 return pieces.size() >= (ridged ? kMinPackedPrints : 2) && allFill(pieces);
                             });
}

// Prints packed tighter than the field resolves, side by side in rows, are
// fitted as one rectangle round their block whatever parted the piece: the
// strip between two of them is blurred off the lid as far as a light
// picture's edge is. The strip still runs straight from one side of the
// block to the other, nearer the lid than both pictures beside it
// (gutterAcross), and the block is cut along it, the strongest such line
// first, and each part fitted again to the mask's pixels on its side and
// cut again, kMaxCuts deep. A cut is kept only when both parts fit a
// rectangle, are at least `minSide` each way, fill it, and end in prints
// no longer than kMaxCutAspect to 1.
constexpr int32_t kMaxCuts = 4;
// Across white borders the strip of lid between two pictures is the
// borders and the gutter together, up to 2 x 64 + 10 px on the dense
// scans, and a side within 1/20 of the least print side of the line lies
// on the lid-white border: the sides are looked for within 0.4 of it
// (90 px at 300 dpi) instead.
constexpr double kBorderReach = 0.4;
// Prints come at 1 : 1 to 1 : 1.8 (a 16 : 9 print at 1.78); a cut that
// leaves a longer strip has parted one picture along a light line of its
// own (a horizon's glow), as the dense corpus's two wrong cuts did, at
// 1.89 and 1.97.
constexpr double kMaxCutAspect = 1.8;

// How far each sample of the block's grid stands off the ground, a grid
// row at a time: onRow(u, row) with row[t] at the pixel nearest to t along
// the block, u across, rows in ascending order; a sample off the page, and
// a row with none on it, stand at 0. The grid is never kept: the gutter
// search reads only its stretches' sums. Only the samples of rows `rows`
// and places `places` along them are read (the others stand at 0), and
// only those rows handed on.
template <typename OnRow>
void offRows(const Field& field, const Raster& raster, const Frame& f, int32_t length, int32_t breadth,
             const OnRow& onRow, GutterReads places = {0, INT32_MAX}, GutterReads rows = {0, INT32_MAX}) {
    places.first = std::max(0, places.first), places.end = std::min(length, places.end);
    rows.first = std::max(0, rows.first), rows.end = std::min(breadth, rows.end);
    if (places.first >= places.end || rows.first >= rows.end) return;
    std::vector<float> row(static_cast<size_t>(length), 0.0f);
    std::vector<double> alongX(static_cast<size_t>(length)), alongY(static_cast<size_t>(length));
    for (int32_t t = 0; t < length; ++t)
        alongX[static_cast<size_t>(t)] = f.x0 + t * f.c, alongY[static_cast<size_t>(t)] = f.y0 + t * f.s;
    // Along a grid row the ground, quadratic over the page, is quadratic in
    // t: it is read at three points of the row and carried between them.
    std::vector<double> ground(3 * static_cast<size_t>(length));
    auto groundOfRow = [&](int32_t u) {
        const double ends[3] = {0.0, 0.5 * (length - 1), static_cast<double>(length - 1)};
        double at[3][3];
        for (int p = 0; p < 3; ++p) {
            const double x = f.x0 + ends[p] * f.c - u * f.s, y = f.y0 + ends[p] * f.s + u * f.c;
            const double fx = (x - 0.5 * field.width) / (0.5 * field.width);
            const double fy = (y - 0.5 * field.height) / (0.5 * field.height);
            for (int c = 0; c < 3; ++c)
                at[c][p] = field.ground[c].at(fx, fy);
        }
        const double h = 0.5 * (length - 1);
        for (int c = 0; c < 3; ++c) {
            // Through (0, a), (h, b), (2h, d).
            const double a = at[c][0], b = at[c][1], d = at[c][2];
            const double lin = h > 0 ? (4 * b - 3 * a - d) / (2 * h) : 0.0;
            const double sq = h > 0 ? (a - 2 * b + d) / (2 * h * h) : 0.0;
            double* g = ground.data() + static_cast<size_t>(c) * length;
            for (int32_t t = 0; t < length; ++t)
                g[t] = a + t * (lin + sq * t);
        }
    };
    // A row's samples are rounded to pixels as visitGridRows rounds them,
    // read, and only then compared with the ground, all the row at once:
    // the comparison then runs without a branch per sample. The next row's
    // pixels are asked for ahead, as a tilted row crosses raster rows.
    const RasterReader reader(raster);
    const size_t n = static_cast<size_t>(length);
    // The samples read: places first .. end - 1 of each row.
    const size_t first = static_cast<size_t>(places.first), end = static_cast<size_t>(places.end);
    const int32_t count = places.end - places.first;
    std::vector<double> xs(n), ys(n);
    std::vector<int32_t> spots(4 * n);
    int32_t* here = spots.data();
    int32_t* ahead = here + 2 * n;
    auto locate = [&](int32_t j, int32_t* at) {
        const double u = static_cast<double>(j), us = u * f.s, uc = u * f.c;
        for (size_t i = first; i < end; ++i)
            xs[i] = alongX[i] - us, ys[i] = alongY[i] + uc;
        nearestInRange(xs.data() + first, count, reader.width(), at + first);
        nearestInRange(ys.data() + first, count, reader.height(), at + n + first);
    };
    std::vector<uint8_t> channels(3 * n), onPage(n);
    locate(rows.first, here);
    for (int32_t j = rows.first; j < rows.end; std::swap(here, ahead), ++j) {
        if (j + 1 < rows.end) {
            locate(j + 1, ahead);
            for (size_t i = first; i < end; i += 8)
                if (ahead[i] >= 0 && ahead[n + i] >= 0) reader.prefetch(ahead[i], ahead[n + i]);
        }
        const int32_t* at = here;
        size_t read = 0;
        for (size_t i = first; i < end; ++i) {
            uint8_t rgb[3] = {0, 0, 0};
            onPage[i] = at[i] >= 0 && at[n + i] >= 0;
            if (onPage[i]) reader.rgb(at[i], at[n + i], rgb), ++read;
            channels[i] = rgb[0], channels[n + i] = rgb[1], channels[2 * n + i] = rgb[2];
        }
        if (read == 0) continue;
        groundOfRow(j);
        // The largest of three distances, none of them NaN or -0, is the
        // same whichever way it is taken, which lets the loop run on
        // vectors.
        const uint8_t* __restrict r = channels.data();
        const double* __restrict g = ground.data();
        float* __restrict out = row.data();
        for (size_t i = first; i < end; ++i) {
            const double dr = std::abs(r[i] - g[i]), dg = std::abs(r[n + i] - g[n + i]),
                         db = std::abs(r[2 * n + i] - g[2 * n + i]);
            out[i] = static_cast<float>(std::max(dr, std::max(dg, db)));
        }
        if (read < static_cast<size_t>(count))
            for (size_t i = first; i < end; ++i)
                if (!onPage[i]) out[i] = 0.0f;
        onRow(j, row.data());
    }
}

// The mask's pixels in `block` on one side of the line t = at + slope (u -
// breadth / 2) of its frame (below it when `low`), fitted.
std::optional<Piece> sideOf(const Field& field, const Region& block, bool acrossT, double at, double slope,
                            bool low) {
    const Frame f = frameOf(block);
    const Window box{block.left, block.top, block.width, block.height};
    Grown g;
    g.first.assign(static_cast<size_t>(box.height), -1);
    g.last.assign(static_cast<size_t>(box.height), -1);
    const double half = 0.5 * (acrossT ? f.breadth : f.length);
    for (int32_t y = 0; y < box.height; ++y) {
        int32_t from = 0, to = box.width - 1;
        f.rowInside(y + box.top, box.left, 0, 0, from, to);
        const uint8_t* mask = field.mask.data() + static_cast<size_t>(y + box.top) * field.width + box.left;
        for (int32_t x = from; x <= to; ++x) {
            if (!mask[x]) continue;
            const double px = x + box.left, py = y + box.top;
            const double t = acrossT ? f.along(px, py) : f.across(px, py);
            const double u = acrossT ? f.across(px, py) : f.along(px, py);
            if ((t < at + slope * (u - half)) != low) continue;
            ++g.pixels;
            if (g.first[y] < 0) g.first[y] = x;
            g.last[y] = x;
        }
    }
    Piece piece{Region{}, g.pixels};
    if (g.pixels == 0 || !fitGrown(field, g, box, 0, block.id, piece.print)) return std::nullopt;
    return piece;
}

// A line along a print's end whose mean stands less than this off the lid
// is bare lid: a bright print's edge stands 15 to 23 levels off it on the
// dense scans, bare lid beside a print a few.
constexpr double kBareLidLevel = 8.0;

// The side of `block` below the line at `at` of its frame (above it when
// not `low`) as a rectangle at the block's turn, its side along the line
// moved to the print's edge: a print pale over much of it stands off the
// lid too little for the mask to fill it, while the block's other sides
// were fitted on the whole block already. Counted as filled.
Piece geometricSideOf(const Field& field, const Region& block, bool acrossT, double at, bool low) {
    const Frame f = frameOf(block);
    // The continuous frame: sample (t, u) of the block's grid covers the
    // pixel whose centre lies half a pixel past its index.
    const double t0 = (f.x0 + 0.5) * f.c + (f.y0 + 0.5) * f.s, u0 = -(f.x0 + 0.5) * f.s + (f.y0 + 0.5) * f.c;
    double tLow = t0 - 0.5, tHigh = t0 + f.length - 0.5, uLow = u0 - 0.5, uHigh = u0 + f.breadth - 0.5;
    const double c = f.c, s = f.s;
    if (acrossT) {
        (low ? tHigh : tLow) = t0 + at;
        if (low)
            tHigh = snapSide(field, c, s, tLow, tHigh, uLow, uHigh);
        else
            tLow = -snapSide(field, -c, -s, -tHigh, -tLow, -uHigh, -uLow);
    } else {
        (low ? uHigh : uLow) = u0 + at;
        if (low)
            uHigh = snapSide(field, -s, c, uLow, uHigh, -tHigh, -tLow);
        else
            uLow = -snapSide(field, s, -c, -uHigh, -uLow, tLow, tHigh);
    }
    // The block's sides across the line were fitted round both prints;
    // where this one is the shorter, bare lid lies along its end, and the
    // side is taken in across it.
    auto lidAlong = [&](double t0Line, double t1Line, double u0Line, double u1Line) {
        double sum = 0;
        int32_t count = 0;
        for (int32_t k = 0; k < kSnapSamples; ++k) {
            const double share = kSideFrom + (kSideTo - kSideFrom) * (k + 0.5) / kSnapSamples;
            const double t = t0Line + (t1Line - t0Line) * share, u = u0Line + (u1Line - u0Line) * share;
            const int64_t x = nearestPixel(t * c - u * s - 0.5), y = nearestPixel(t * s + u * c - 0.5);
            if (x < 0 || y < 0 || x >= field.width || y >= field.height) continue;
            sum += field.offAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
            ++count;
        }
        return count > 0 && sum / count < kBareLidLevel;
    };
    if (acrossT) {
        const double most = 0.5 * (uHigh - uLow);
        for (double in = 0; in < most && lidAlong(tLow, tHigh, uLow + 0.5, uLow + 0.5); in += 1)
            uLow += 1;
        for (double in = 0; in < most && lidAlong(tLow, tHigh, uHigh - 0.5, uHigh - 0.5); in += 1)
            uHigh -= 1;
    } else {
        const double most = 0.5 * (tHigh - tLow);
        for (double in = 0; in < most && lidAlong(tLow + 0.5, tLow + 0.5, uLow, uHigh); in += 1)
            tLow += 1;
        for (double in = 0; in < most && lidAlong(tHigh - 0.5, tHigh - 0.5, uLow, uHigh); in += 1)
            tHigh -= 1;
    }
    const double tc = 0.5 * (tLow + tHigh), uc = 0.5 * (uLow + uHigh);
    const double cx = tc * c - uc * s - 0.5, cy = tc * s + uc * c - 0.5;
    const Region r =
        placedRegion(cx, cy, tHigh - tLow, uHigh - uLow, block.angle, block.id, field.width, field.height);
    return {r, static_cast<int64_t>(r.rotWidth) * r.rotHeight};
}

std::vector<Piece> cutAtGutters(const Field& field, const Raster& raster, const Piece& block, double minSide,
                                bool acrossBorders, int32_t depth = 0) {
    const Region& print = block.print;
    auto printShaped = [](const Region& r) {
        return std::max(r.rotWidth, r.rotHeight) <= kMaxCutAspect * std::min(r.rotWidth, r.rotHeight);
    };
    const std::vector<Piece> alone(1, block);
    if (depth >= kMaxCuts || (print.rotWidth < 2 * minSide && print.rotHeight < 2 * minSide)) return alone;
    const Frame f = frameOf(print);
    const int32_t length = print.rotWidth, breadth = print.rotHeight;
    // One pass over the block serves the lines both ways: across t from
    // the grid's rows, across u from its columns.
    const bool linesAcrossT = length >= 2 * minSide, linesAcrossU = breadth >= 2 * minSide;
    GutterProfiles rows(linesAcrossT ? length : 0, linesAcrossT ? breadth : 0);
    GutterProfiles columns(linesAcrossU ? breadth : 0, linesAcrossU ? length : 0);
    offRows(field, raster, f, length, breadth, [&](int32_t u, const float* row) {
        if (linesAcrossT) rows.addRow(u, row);
        if (linesAcrossU) columns.addColumn(u, row);
    });
    rows.finish(), columns.finish();
    // The gutter's strip is at most some 10 px at 300 dpi, and blur and a
    // print's turn widen it: the sides are looked for within a 20th of the
    // least print side.
    const int32_t reach =
        std::max(4, static_cast<int32_t>(std::lround(minSide * (acrossBorders ? kBorderReach : 0.05))));
    const int32_t margin = static_cast<int32_t>(std::ceil(minSide));
    std::optional<GutterLine> acrossT, acrossU;
    if (linesAcrossT) acrossT = gutterAcross(rows, reach, margin, length - margin);
    if (linesAcrossU) acrossU = gutterAcross(columns, reach, margin, breadth - margin);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool alongT = acrossT && (!acrossU || acrossT->rise >= acrossU->rise);
        std::optional<GutterLine>& line = alongT ? acrossT : acrossU;
        if (!line) break;
        const GutterLine cut = *line;
        line.reset();
        std::vector<Piece> parts;
        bool kept = true;
        std::optional<Piece> sides[2];
        for (const bool low : {true, false}) {
            std::optional<Piece>& side = sides[low ? 0 : 1];
            side = sideOf(field, print, alongT, cut.at, cut.slope, low);
            const Region* r = side ? &side->print : nullptr;
            if (!r || r->rotWidth < minSide || r->rotHeight < minSide ||
                side->pixels < kMinOtherFill * static_cast<double>(r->rotWidth) * r->rotHeight)
                side.reset();
        }
        // One side that the mask does not fill (a print pale over much of
        // it) is the block's rest beyond the line, if the other fits.
        if (sides[0].has_value() != sides[1].has_value()) {
            const bool low = !sides[0];
            Piece rest = geometricSideOf(field, print, alongT, cut.at, low);
            if (rest.print.rotWidth >= minSide && rest.print.rotHeight >= minSide) sides[low ? 0 : 1] = rest;
        }
        for (const std::optional<Piece>& side : sides) {
            if (!side) {
                kept = false;
                break;
            }
            for (const Piece& p : cutAtGutters(field, raster, *side, minSide, acrossBorders, depth + 1))
                parts.push_back(p);
        }
        if (kept &&
            std::all_of(parts.begin(), parts.end(), [&](const Piece& p) { return printShaped(p.print); }))
            return parts;
    }
    return alone;
}

// A print whose fit reached across the strip into its neighbour (blur and
// shadow joined the two along a stretch of it, and the hull took in a
// sliver of the neighbour) is taken back to the gutter along that side,
// looked for within kTrimShare of the least print side in from it, or
// within reach of the neighbour's side where that lies deeper in: a pale
// print's fit runs on across a strip that shows no dip beside its pale
// edge until the neighbour's picture ends it.
constexpr double kTrimShare = 1.0 / 3;
// What is left holds at least this share of the print.
constexpr double kMinTrimmedShare = 0.75;

// `print` taken back along side `side` (0 at t = 0, 1 at t = length, 2 at
// u = 0, 3 at u = breadth), if that side reaches into another of `others`
// than `self`.
Region trimmedSide(const Field& field, const Raster& raster, const Region& print, const Region* self,
                   const std::vector<Region>& others, double minSide, int side) {
    const Frame f = frameOf(print);
    const int32_t length = print.rotWidth, breadth = print.rotHeight;
    const int32_t depth = static_cast<int32_t>(std::lround(kTrimShare * minSide));
    if (length < 2 * depth || breadth < 2 * depth) return print;
    // A side reaches into another print when a point just inside its
    // middle lies in it; how deep it reaches is read along the middle line.
    constexpr double kInside = 3.0;
    const bool acrossT = side < 2;
    const bool nearEnd = side % 2 == 0;
    auto pointAt = [&](double in) {
        const double t = side == 0 ? in : side == 1 ? length - 1 - in : 0.5 * (length - 1);
        const double u = side == 2 ? in : side == 3 ? breadth - 1 - in : 0.5 * (breadth - 1);
        return std::pair<double, double>{f.x0 + t * f.c - u * f.s, f.y0 + t * f.s + u * f.c};
    };
    const Region* into = nullptr;
    {
        const auto [x, y] = pointAt(kInside);
        for (const Region& other : others)
            if (&other != self && frameOf(other).contains(x, y, 0, 0)) into = &other;
    }
    if (into == nullptr) return print;
    const int32_t along0 = acrossT ? length : breadth;
    const int32_t reach = std::max(4, static_cast<int32_t>(std::lround(minSide / 20)));
    int32_t overlap = static_cast<int32_t>(kInside);
    const Frame intoFrame = frameOf(*into);
    while (overlap < along0 / 2) {
        const auto [x, y] = pointAt(overlap + 1);
        if (!intoFrame.contains(x, y, 0, 0)) break;
        ++overlap;
    }
    const int32_t window = std::min(along0 / 2, std::max(depth, overlap + 2 * reach));
    const int32_t from = nearEnd ? 0 : along0 - window, to = nearEnd ? window : along0;
    // Only the band along the side that the search reads is sampled: a
    // fifth or so of the print.
    const GutterReads band = gutterReads(along0, acrossT ? breadth : length, reach, from, to);
    GutterProfiles profiles(along0, acrossT ? breadth : length);
    const auto onRow = [&](int32_t u, const float* row) {
        if (acrossT)
            profiles.addRow(u, row);
        else
            profiles.addColumn(u, row);
    };
    if (acrossT)
        offRows(field, raster, f, length, breadth, onRow, band);
    else
        offRows(field, raster, f, length, breadth, onRow, {0, INT32_MAX}, band);
    profiles.finish();
    const std::optional<GutterLine> line = gutterAcross(profiles, reach, from, to);
    if (!line) return print;
    const std::optional<Piece> kept = sideOf(field, print, acrossT, line->at, line->slope, !nearEnd);
    if (!kept) return print;
    const Region& r = kept->print;
    const double area = static_cast<double>(r.rotWidth) * r.rotHeight;
    if (r.rotWidth < minSide || r.rotHeight < minSide || kept->pixels < kMinOtherFill * area ||
        area < kMinTrimmedShare * static_cast<double>(length) * breadth)
        return print;
    return r;
}

// A fit ends where the mask does, and the mask stops short of a print's
// end that stands off the lid by less than a pixel's noise (a pale sky or
// a sandy shore, 17 to 20 levels on the dense scans against a step of
// some 25); the parts cut from a block round such a print keep the
// block's short side.
// Lines of such an end stand off the lid all along, where bare lid stands
// 2 to 4 off it (kBareLidLevel): the part is grown over the lines past
// each of its sides whose middle stands off the lid by at least that, up
// to the page's edge, another print's fit or kMostGrowth of its breadth
// (the short ends lost 100 to 150 px of 650 to 1050). The middle of the
// samples is taken rather than their mean so that a print's shadow or a
// neighbour's blurred edge, which fill a line only in part, does not
// carry the side on.
constexpr double kMostGrowth = 0.25;
// A fit's side lies on the print's edge to within its blur, 1 to 3 px at
// 300 dpi, and lines that far out stand off the lid as well: growth of
// less than kLeastGrowth of the least print side (9 px at 300 dpi) is
// that blur, and the side stays where it was.
constexpr double kLeastGrowth = 0.04;
// Between prints packed 3 to 6 px apart the blurred gutter never reaches
// the lid's level, but its middle line stands off the lid by a third or
// less of the print beside it (33 against 86, and 16 against 155, on the
// dense scans), where a pale end runs on level (17 to 18 from line to
// line): a line below half the strongest of the last kDipWindow grown
// over is a gutter, and the side stops there.
constexpr double kGutterDip = 0.5;
constexpr size_t kDipWindow = 8;
// A gutter is a valley: within kGutterAhead px (a 10 px gutter and the
// blur on its two sides) the next print rises to twice the valley again,
// where a print's own step from a strong picture down to a pale end (117
// to 24 on the dense scans) stays low.
constexpr int32_t kGutterAhead = 16;

Region grownOverPaleEnds(const Field& field, const Region& print, const std::vector<Region>& others,
                         double minSide) {
    const Frame f = frameOf(print);
    const double c = f.c, s = f.s;
    const double t0 = (f.x0 + 0.5) * c + (f.y0 + 0.5) * s, u0 = -(f.x0 + 0.5) * s + (f.y0 + 0.5) * c;
    double ends[4] = {t0 - 0.5, t0 + f.length - 0.5, u0 - 0.5, u0 + f.breadth - 0.5};
    std::vector<Frame> frames;
    for (const Region& other : others)
        if (&other != &print) frames.push_back(frameOf(other));
    // How far the line of pixels `out` past side `side` stands off the
    // lid (the lower quarter of its samples), or -1 where it leaves the
    // page or enters another fit.
    auto offLidPast = [&](int side, int32_t out) {
        const bool acrossT = side < 2;
        const double at = side % 2 == 0 ? ends[side] - 0.5 - out : ends[side] + 0.5 + out;
        const double from = acrossT ? ends[2] : ends[0], to = acrossT ? ends[3] : ends[1];
        double offs[kSnapSamples];
        for (int32_t k = 0; k < kSnapSamples; ++k) {
            const double share = kSideFrom + (kSideTo - kSideFrom) * (k + 0.5) / kSnapSamples;
            const double along = from + (to - from) * share;
            const double t = acrossT ? at : along, u = acrossT ? along : at;
            const int64_t x = nearestPixel(t * c - u * s - 0.5), y = nearestPixel(t * s + u * c - 0.5);
            if (x < 0 || y < 0 || x >= field.width || y >= field.height) return -1.0;
            for (const Frame& other : frames)
                if (other.contains(static_cast<double>(x), static_cast<double>(y), 0, 0)) return -1.0;
            offs[k] = field.offAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
        }
        std::nth_element(offs, offs + kSnapSamples / 4, offs + kSnapSamples);
        return offs[kSnapSamples / 4];
    };
    bool grew = false;
    for (int side = 0; side < 4; ++side) {
        const double breadth = side < 2 ? ends[1] - ends[0] : ends[3] - ends[2];
        const double was = ends[side], step = side % 2 == 0 ? -1.0 : 1.0;
        // The lines grown over lately, whose strongest a gutter's blurred
        // strip falls well below.
        std::array<double, kDipWindow> recent{};
        auto gutterAt = [&](double off) {
            if (off >= kGutterDip * *std::max_element(recent.begin(), recent.end())) return false;
            for (int32_t ahead = 1; ahead <= kGutterAhead; ++ahead) {
                const double next = offLidPast(side, ahead);
                if (next < 0 || next * kGutterDip > off) return true;
            }
            return false;
        };
        for (int32_t by = 0; by < kMostGrowth * breadth; ++by) {
            const double off = offLidPast(side, 0);
            if (off < kBareLidLevel || gutterAt(off)) break;
            recent[static_cast<size_t>(by) % kDipWindow] = off;
            ends[side] += step;
        }
        if (std::abs(ends[side] - was) < kLeastGrowth * minSide)
            ends[side] = was;
        else
            grew = true;
    }
    if (!grew) return print;
    const double tc = 0.5 * (ends[0] + ends[1]), uc = 0.5 * (ends[2] + ends[3]);
    const double cx = tc * c - uc * s - 0.5, cy = tc * s + uc * c - 0.5;
    return placedRegion(cx, cy, ends[1] - ends[0], ends[3] - ends[2], print.angle, print.id, field.width,
                        field.height);
}

// `print` taken back along each side that reaches into another print.
Region trimmedAtGutter(const Field& field, const Raster& raster, const Region& print,
                       const std::vector<Region>& others, double minSide) {
    Region trimmed = print;
    for (int side = 0; side < 4; ++side)
        trimmed = trimmedSide(field, raster, trimmed, &print, others, minSide, side);
    return trimmed;
}

// Prints that no region led to: every piece of the page that stands off
// the ground, at least `minSide` pixels each way, fits a rectangle (its
// hull nearly fills it and it fills most of it itself) and lies apart from
// the prints already found. Their ids count down from -1.
std::vector<Region> otherPrints(const Field& field, const Raster& raster, const std::vector<Region>& known,
                                double minSide, Pieces& pieces) {
    std::vector<Region> found;
    std::vector<Pieces::Run> pieceRuns;
    const Window page{0, 0, field.width, field.height};
    pieces.label(field.mask.data(), static_cast<size_t>(field.width), field.width, field.height);
    const std::vector<Pieces::Run>& runs = pieces.runs;
    std::vector<Extent> extents;
    extentsOf(pieces, extents);
    for (size_t start = 0; start < runs.size(); ++start) {
        if (pieces.root[start] != static_cast<int32_t>(start)) continue;
        const Extent& e = extents[start];
        if (e.right - e.left + 1 < minSide || e.bottom - e.top + 1 < minSide) continue;
        const Grown g = outlineOf(pieces, start, e, field.height);
        auto fills = [&](const Piece& piece) {
            const Region& print = piece.print;
            const double area = static_cast<double>(print.rotWidth) * print.rotHeight;
            return print.rotWidth >= minSide && print.rotHeight >= minSide &&
                   piece.pixels >= kMinOtherFill * area;
        };
        std::vector<Piece> parts(1, Piece{Region{}, g.pixels});
        pieceRuns.clear();
        for (size_t i = start; i < runs.size() && runs[i].y <= e.bottom; ++i)
            if (pieces.root[i] == static_cast<int32_t>(start)) pieceRuns.push_back(runs[i]);
        const Window box{e.left, e.top, e.right - e.left + 1, e.bottom - e.top + 1};
        if (!fitGrown(field, g, page, 0, 0, parts[0].print) || !fills(parts[0])) {
            // A piece that fits no rectangle may be prints joined together.
            parts = partedPrints(field, pieceRuns, box, minSide);
            if (parts.empty())
                parts = partedByStrength(field, pieceRuns, box, minSide, kMaxHalfBorderedStrip);
            if (parts.empty()) {
                std::vector<uint8_t> ridged;
                parts = partedBySharpness(
                    field, raster, pieceRuns, box, minSide, kMaxHalfBorderedStrip,
                    [](const std::vector<Piece>&, bool) { return true; }, &ridged);
                // Prints joined at corners in rows that do not line up
                // (a staircase) part into no set of cores that all fit; each
                // core that fits is a print.
                if (parts.empty()) parts = printsOfCores(field, pieceRuns, box, minSide, std::move(ridged));
            }
            // What erosion parted from the rest (a lid's shadow, a print
            // joined at a corner) may still be a block of prints packed
            // side by side, as a print grown from a region may.
            std::vector<Piece> split;
            for (const Piece& part : parts) {
                std::vector<Piece> sub = partedPrint(field, raster, part.print, minSide);
                if (sub.size() >= 2)
                    split.insert(split.end(), sub.begin(), sub.end());
                else
                    split.push_back(part);
            }
            parts = std::move(split);
        } else if (std::vector<Piece> packed =
                       std::all_of(known.begin(), known.end(),
                                   [&](const Region& k) { return apart(k, parts[0].print); })
                           ? packedPrints(field, raster, pieceRuns, box, minSide, fills)
                           : std::vector<Piece>{};
                   !packed.empty()) {
            // Prints packed in rows a few pixels apart make one piece
            // that fits their block's rectangle.
            parts = std::move(packed);
        }
        for (Piece& part : parts) {
            Region& print = part.print;
            if (!fills(part)) continue;
            if (!std::all_of(known.begin(), known.end(), [&](const Region& k) { return apart(k, print); }))
                continue;
            print.id = -1 - static_cast<int32_t>(found.size());
            found.push_back(print);
        }
    }
    return found;
}

// The planes of a page take several times its pixels; a thread that
// analyses page after page keeps those of pages up to about A4 at 300 dpi
// instead of faulting in new ones, and lets larger ones go.
thread_local GroundField keptField;
thread_local Pieces keptPieces;
// The raster the kept field was last filled from, so that a question about
// the page just refined does not fill it again.
thread_local const uint8_t* keptFieldPixels = nullptr;
thread_local int32_t keptFieldWidth = 0, keptFieldHeight = 0;

// While a OnePageFields lives: the raster the kept field was filled from
// (none: no pixels), and what clearEdgeShadows cleared of its mask since.
thread_local int onePageScopes = 0;
thread_local Raster keptFieldPage;
thread_local bool keptFieldCleared = false;
thread_local ClearedLines keptFieldLines;

bool samePage(const Raster& a, const Raster& b) {
    return a.pixels == b.pixels && a.width == b.width && a.height == b.height &&
           a.bytesPerLine == b.bytesPerLine && a.order == b.order;
}

// The kept field filled from `raster`, its edge shadows not cleared: put
// back as it was filled where it was filled from the same page in this
// page's call.
void fieldOfPage(const Raster& raster, GroundField& field) {
    if (onePageScopes > 0 && keptFieldPage.pixels != nullptr && samePage(keptFieldPage, raster) &&
        field.mask.size() == static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height)) {
        if (keptFieldCleared) restoreEdgeShadows(field, keptFieldLines);
    } else {
        fillGroundField(raster, field);
        keptFieldPage = onePageScopes > 0 ? raster : Raster{};
    }
    keptFieldCleared = false;
}

// clearEdgeShadows on the kept field, kept to be undone.
void clearKeptEdgeShadows(GroundField& field) {
    if (keptFieldPage.pixels == nullptr) return clearEdgeShadows(field);
    clearEdgeShadows(field, &keptFieldLines);
    keptFieldCleared = true;
}

}  // namespace

// A page call takes no field from the call before, nor does a question
// asked outside one: a front end that decodes every page into one buffer
// hands each call the same pixels.
OnePageFields::OnePageFields() {
    ++onePageScopes;
    keptFieldPage = Raster{};
    keptFieldPixels = nullptr;
}

OnePageFields::~OnePageFields() {
    --onePageScopes;
    keptFieldPage = Raster{};
    keptFieldLines = ClearedLines{};
    keptFieldPixels = nullptr;
}

void releaseRefineScratch() {
    keptField = GroundField{};
    keptFieldPixels = nullptr;
    keptFieldPage = Raster{};
    keptFieldLines = ClearedLines{};
    keptPieces = Pieces{};
    keptStrength = StrengthScratch{};
    keptSharp = SharpScratch{};
}

namespace {

// The kept field of `raster`, its edge shadows cleared, filled unless it
// is already.
const GroundField& clearedFieldOf(const Raster& raster) {
    GroundField& field = keptField;
    if (onePageScopes == 0 || keptFieldPixels != raster.pixels || keptFieldWidth != raster.width ||
        keptFieldHeight != raster.height ||
        field.mask.size() != static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height)) {
        fieldOfPage(raster, field);
        clearKeptEdgeShadows(field);
        keptFieldPixels = raster.pixels, keptFieldWidth = raster.width, keptFieldHeight = raster.height;
    }
    return field;
}

}  // namespace

std::vector<Region> partedAtGutters(const Raster& raster, const Region& print, double minSide,
                                    bool acrossBorders) {
    if (minSide <= 0 || (print.rotWidth < 2 * minSide && print.rotHeight < 2 * minSide)) return {print};
    std::vector<Region> parts;
    for (const Piece& part : cutAtGutters(clearedFieldOf(raster), raster, {print, 0}, minSide, acrossBorders))
        parts.push_back(part.print);
    return parts;
}

std::vector<Region> trimmedAtGutters(const Raster& raster, const std::vector<Region>& prints,
                                     double minSide) {
    if (minSide <= 0) return prints;
    const GroundField& field = clearedFieldOf(raster);
    std::vector<Region> trimmed;
    for (const Region& print : prints)
        trimmed.push_back(trimmedAtGutter(field, raster, print, prints, minSide));
    return trimmed;
}

std::vector<Region> grownOverPaleEnds(const Raster& raster, const std::vector<Region>& prints,
                                      double minSide) {
    if (minSide <= 0) return prints;
    const GroundField& field = clearedFieldOf(raster);
    // Each grows up to the others as they have grown already, so that two
    // never share what lay between them.
    std::vector<Region> grown = prints;
    for (size_t i = 0; i < prints.size(); ++i)
        grown[i] = grownOverPaleEnds(field, grown[i], grown, minSide);
    return grown;
}

double groundLightness(const Raster& raster) {
    const GroundField& field = clearedFieldOf(raster);
    double lightest = 0.0;
    for (int c = 0; c < 3; ++c)
        lightest = std::max(lightest, field.ground[c].at(0.0, 0.0));
    return lightest;
}

double offGroundWithin(const Raster& raster, const Region& region) {
    const GroundField& field = clearedFieldOf(raster);
    const Frame frame = frameOf(region);
    int64_t off = 0, inside = 0;
    for (int32_t y = 0; y < field.height; ++y) {
        int32_t from = 0, to = field.width - 1;
        frame.rowInside(y, 0, 0.0, 0.0, from, to);
        if (from > to) continue;
        const uint8_t* row = field.mask.data() + static_cast<size_t>(y) * field.width;
        off += std::count(row + from, row + to + 1, uint8_t{1});
        inside += to - from + 1;
    }
    return inside > 0 ? static_cast<double>(off) / static_cast<double>(inside) : 0.0;
}

double offGroundBeside(const Raster& raster, const std::vector<Region>& prints, double margin) {
    const GroundField& field = clearedFieldOf(raster);
    std::vector<Frame> frames;
    for (const Region& print : prints)
        frames.push_back(frameOf(print));
    // Per row, the pixels off the ground less those in the prints' spans,
    // merged where they overlap.
    int64_t off = 0;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t y = 0; y < field.height; ++y) {
        const uint8_t* row = field.mask.data() + static_cast<size_t>(y) * field.width;
        off += std::count(row, row + field.width, uint8_t{1});
        spans.clear();
        for (const Frame& f : frames) {
            int32_t from = 0, to = field.width - 1;
            f.rowInside(y, 0, margin, margin, from, to);
            if (from <= to) spans.push_back({from, to + 1});
        }
        std::sort(spans.begin(), spans.end());
        int32_t covered = 0;  // the columns before it are counted already
        for (const auto& [from, to] : spans) {
            const int32_t start = std::max(from, covered);
            if (start < to) off -= std::count(row + start, row + to, uint8_t{1});
            covered = std::max(covered, to);
        }
    }
    return static_cast<double>(off) / (static_cast<double>(field.width) * field.height);
}

std::vector<Region> refinePhotos(const Raster& raster, const std::vector<Region>& photos,
                                 double otherPrintSide, bool keepTiles) {
    if (photos.empty() && otherPrintSide <= 0) return photos;
    GroundField& field = keptField;
    Pieces& pieces = keptPieces;
    struct Release {
        ~Release() {
            constexpr size_t keptPixels = size_t{12} << 20;
            if (keptField.mask.size() > keptPixels) releaseRefineScratch();
        }
    } release;
    fieldOfPage(raster, field);
    keptFieldPixels = nullptr;
    std::vector<Refined> refined;
    refined.reserve(photos.size());
    for (const Region& region : photos)
        refined.push_back(refineOne(field, region, pieces));
    std::vector<bool> dropped(photos.size(), false);
    for (size_t i = 0; i < photos.size(); ++i) {
        if (dropped[i] || !refined[i].grown) continue;
        std::vector<size_t> inside;
        std::vector<Region> others;
        for (size_t j = 0; j < photos.size(); ++j) {
            if (j == i || dropped[j]) continue;
            const Frame f = frameOf(photos[j]);
            if (!frameOf(refined[i].print).contains(f.centreX(), f.centreY(), 0, 0)) continue;
            inside.push_back(j);
            others.push_back(photos[j]);
        }
        if (others.empty()) continue;
        std::vector<bool> apart;
        std::vector<Region> prints;
        part(field, photos[i], others, refined[i], apart, prints, pieces);
        // Regions that no erosion parts but that tile the print grown from
        // them are the analysis's view of prints packed tighter than the
        // smoothing of the field resolves: each is kept as the analysis
        // found it. Parts of one picture that its light patches parted
        // leave those patches between them.
        double tiled = static_cast<double>(photos[i].rotWidth) * photos[i].rotHeight;
        size_t joined = 0;
        for (size_t k = 0; k < inside.size(); ++k)
            if (!apart[k]) {
                tiled += static_cast<double>(photos[inside[k]].rotWidth) * photos[inside[k]].rotHeight;
                ++joined;
            }
        const bool tiles =
            keepTiles && joined > 0 &&
            tiled >= kMinTiling * static_cast<double>(refined[i].print.rotWidth) * refined[i].print.rotHeight;
        if (tiles) {
            refined[i] = {photos[i], {}, false};
            for (size_t k = 0; k < inside.size(); ++k)
                if (!apart[k]) refined[inside[k]] = {photos[inside[k]], {}, false};
            continue;
        }
        for (size_t k = 0; k < inside.size(); ++k) {
            if (apart[k]) {
                refined[inside[k]].print = prints[k];
                refined[inside[k]].grown = true;
            } else {
                dropped[inside[k]] = true;
            }
        }
    }
    std::vector<Region> result, grownPrints;
    std::vector<size_t> ungrown;
    for (size_t i = 0; i < photos.size(); ++i) {
        if (dropped[i]) continue;
        if (!refined[i].grown) {
            ungrown.push_back(result.size());
            result.push_back(refined[i].print);
            continue;
        }
        // Two prints side by side at one angle, joined along a side, fit
        // one rectangle: the region that covered both grew into it.
        std::vector<Piece> parts;
        if (otherPrintSide > 0) parts = partedPrint(field, raster, refined[i].print, otherPrintSide);
        if (parts.empty()) parts.push_back({refined[i].print, 0});
        for (size_t k = 0; k < parts.size(); ++k) {
            Region print = parts[k].print;
            print.id = k == 0 ? refined[i].print.id : -1000 - static_cast<int32_t>(result.size());
            grownPrints.push_back(print);
            result.push_back(print);
        }
    }
    if (otherPrintSide > 0) {
        // Prints that no region led to are pieces of the mask, and those
        // that touch the lid's shadow are one piece with it.
        clearKeptEdgeShadows(field);
        keptFieldPixels = raster.pixels, keptFieldWidth = raster.width, keptFieldHeight = raster.height;
        // A region that gave no print of its own (the print's white border
        // is as light as the lid, and what grew from the region was not a
        // rectangle) is the part of a print that the analysis saw; a print
        // found on its own over it is the whole print.
        for (Region print : otherPrints(field, raster, grownPrints, otherPrintSide, pieces)) {
            const auto over = std::find_if(ungrown.begin(), ungrown.end(),
                                           [&](size_t i) { return !apart(result[i], print); });
            if (over == ungrown.end()) {
                result.push_back(print);
                continue;
            }
            print.id = result[*over].id;
            result[*over] = print;
            ungrown.erase(over);
        }
    }
    return result;
}

}  // namespace pageanalyzer
