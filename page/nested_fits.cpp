// nested_fits.cpp: fits that lie inside another fit on the same page.
//   shareInside        how much of one rectangle lies in another
//   unnestedFits       the fits less those another holds
#include "nested_fits.h"

#include <cmath>

namespace pageanalyzer {

namespace {

// A fit counts as held by another when this much of it lies inside: two
// fits of one print differ by a few pixels along each side (0.95 and more
// of the smaller inside on the dense scans), while prints side by side
// overlap by a fit's overshoot into a gutter, well under a tenth.
constexpr double kHeldShare = 0.9;
// Of a pair, the one held goes only when it covers at least this share of
// the other. The picture of a bordered print covers 0.6 to 0.8 of the
// whole print on the dense scans, and a bright end of a print found on its
// own 0.41; a block fitted round a print and a neighbour it failed to part
// from is the larger by far (the print covers 0.28 of it), and there the
// print is kept beside it rather than lost with its picture.
constexpr double kLeastHeldArea = 0.35;
// Points sampled along each side of the held fit.
constexpr int32_t kSamples = 24;

double areaOf(const Region& r) { return static_cast<double>(r.rotWidth) * r.rotHeight; }

}  // namespace

double shareInside(const Region& inner, const Region& outer) {
    if (inner.rotWidth <= 0 || inner.rotHeight <= 0) return 0;
    const double ci = std::cos(inner.angle), si = std::sin(inner.angle);
    const double co = std::cos(outer.angle), so = std::sin(outer.angle);
    const double ox = outer.left + outer.originX, oy = outer.top + outer.originY;
    int32_t inside = 0;
    for (int32_t a = 0; a < kSamples; ++a)
        for (int32_t b = 0; b < kSamples; ++b) {
            const double t = (a + 0.5) * inner.rotWidth / kSamples,
                         u = (b + 0.5) * inner.rotHeight / kSamples;
            const double x = inner.left + inner.originX + t * ci - u * si - ox;
            const double y = inner.top + inner.originY + t * si + u * ci - oy;
            const double to = x * co + y * so, uo = -x * so + y * co;
            if (to >= 0 && to <= outer.rotWidth && uo >= 0 && uo <= outer.rotHeight) ++inside;
        }
    return static_cast<double>(inside) / (kSamples * kSamples);
}

std::vector<size_t> unnestedFits(const std::vector<Region>& fits) {
    const size_t n = fits.size();
    std::vector<std::vector<bool>> holds(n, std::vector<bool>(n, false));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            holds[i][j] = i != j && shareInside(fits[j], fits[i]) >= kHeldShare;
    std::vector<bool> dropped(n, false);
    // A block round two or more prints; the same print found twice inside
    // it counts once.
    for (size_t i = 0; i < n; ++i) {
        std::vector<size_t> prints;
        for (size_t j = 0; j < n; ++j) {
            if (!holds[i][j]) continue;
            bool again = false;
            for (size_t k : prints)
                again = again || shareInside(fits[j], fits[k]) >= 0.5 || shareInside(fits[k], fits[j]) >= 0.5;
            if (!again) prints.push_back(j);
        }
        dropped[i] = prints.size() >= 2;
    }
    // Of a pair, the larger stays (the earlier of two alike).
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            if (!holds[i][j] || dropped[i] || dropped[j]) continue;
            const bool larger =
                areaOf(fits[i]) > areaOf(fits[j]) || (areaOf(fits[i]) == areaOf(fits[j]) && i < j);
            if (larger && areaOf(fits[j]) >= kLeastHeldArea * areaOf(fits[i])) dropped[j] = true;
        }
    std::vector<size_t> kept;
    for (size_t i = 0; i < n; ++i)
        if (!dropped[i]) kept.push_back(i);
    return kept;
}

}  // namespace pageanalyzer
