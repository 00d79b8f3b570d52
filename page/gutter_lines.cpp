// gutter_lines.cpp: the straight strip of lid between two packed prints.
//   gutterAcross  the line across a sampled block that dips in every stretch
//
// The block is cut into kStretches stretches across the line's run. Within
// one stretch a line tilted by the most a print turns against its
// neighbour moves by well under a sample, so each stretch's mean profile
// along the block stands for the line there, and a line at any slope is
// read off the stretches' profiles at the stretch's middle: the grid is
// summed once, whatever the slopes tried.
#include "gutter_lines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pageanalyzer {

namespace {

constexpr int32_t kStretches = kGutterStretches;
// The slopes tried: prints laid by hand in a row turn against one another
// by a degree or so (the dense corpus's by up to 0.6 degrees each way); a
// strip between two prints turned further apart is wedge-shaped and is
// found on the piece's outline instead.
constexpr double kSlopeStep = 0.0025;
constexpr int32_t kSlopes = 5;
// A stretch whose profile stays this near the lid on both sides of the
// line crosses bare lid (the block was fitted round prints of unequal
// rows): it neither holds a gutter nor speaks against one.
constexpr double kLidLevel = 12.0;
// Nor does one where one side stays this near the lid: the line runs along
// the edge of a print whose neighbour across it is bare lid or a picture as
// pale as the lid there (the dense corpus's bright prints stand 15 to 23
// levels off it at their edges), and the strip shows as no dip.
constexpr double kPaleSide = 24.0;
// Stretches that may show no dip: where two pictures meet in the same tone
// the strip's blur leaves it as far off the lid as they are, for a stretch
// or two of the line.
constexpr int32_t kMissedStretches = 2;
// The least rise of a gutter: measured on the dense corpus, true gutters
// 3 to 10 px wide dip by 15 levels and more in nearly every stretch
// (the 3.3 px strips between a bright and a low-contrast print by 14 at
// the least); the straight light lines across one picture of the seeds'
// and real pages that cross the whole block fall below 8 in three
// stretches or more.
constexpr double kMinRise = 10.0;

// The strip itself stays this near the lid in all stretches but
// kMissedStretches: the blur of the dense corpus's 3 px strips between
// dark prints leaves them up to 109 levels off it, while the light lines
// across one picture that dip as a strip does (a horizon's glow, the pale
// gaps of a magazine's picture) stand 133 to 213 levels off.
constexpr double kMaxLevel = 120.0;
// A line that crosses pictures on both sides in fewer than kWellCrossed
// stretches (a pale picture beside it, or lid, for the rest) is taken on
// less evidence, and must lie at the lid itself: such true gutters of the
// dense corpus stand up to 43 levels off it, the crest of a splash across
// a gray print with a pale sky 100.
constexpr int32_t kWellCrossed = 12;
constexpr double kMaxSparseLevel = 60.0;

}  // namespace

GutterProfiles::GutterProfiles(int32_t length, int32_t breadth)
    : length_(std::max(0, length)),
      breadth_(std::max(0, breadth)),
      stretchOf_(static_cast<size_t>(breadth_), -1),
      means_(static_cast<size_t>(kGutterStretches) * length_, 0.0) {
    if (breadth_ < kGutterStretches) return;
    // The rows at the block's edges are left out: the fit may have taken
    // in a line or two of lid or shadow there.
    const int32_t edge = std::max<int32_t>(2, breadth_ / 50);
    const int32_t span = breadth_ - 2 * edge;
    for (int32_t s = 0; s <= kGutterStretches; ++s)
        first_[s] = edge + span * s / kGutterStretches;
    for (int32_t s = 0; s < kGutterStretches; ++s) {
        middles_[s] = 0.5 * (first_[s] + first_[s + 1] - 1) - 0.5 * breadth_;
        for (int32_t u = first_[s]; u < first_[s + 1]; ++u)
            stretchOf_[static_cast<size_t>(u)] = s;
    }
}

void GutterProfiles::addRow(int32_t u, const float* row) {
    const int32_t s = u >= 0 && u < breadth_ ? stretchOf_[static_cast<size_t>(u)] : -1;
    if (s < 0) return;
    double* profile = means_.data() + static_cast<size_t>(s) * length_;
    for (int32_t t = 0; t < length_; ++t)
        profile[t] += row[t];
}

void GutterProfiles::addColumn(int32_t u, const float* column, int32_t stride) {
    if (u < 0 || u >= length_ || breadth_ < kGutterStretches) return;
    // Each stretch is summed from 0 in the order of the rows, as addRow
    // sums it; four stretches at a time, so that the four chains of
    // additions, each waiting on its last, overlap.
    constexpr int32_t kLanes = 4, kApart = kGutterStretches / kLanes;
    const size_t step = static_cast<size_t>(stride);
    for (int32_t s = 0; s < kApart; ++s) {
        double sums[kLanes] = {};
        int32_t from[kLanes], count[kLanes];
        for (int32_t k = 0; k < kLanes; ++k)
            from[k] = first_[s + k * kApart], count[k] = first_[s + k * kApart + 1] - from[k];
        const int32_t together = *std::min_element(count, count + kLanes);
        for (int32_t v = 0; v < together; ++v)
            for (int32_t k = 0; k < kLanes; ++k)
                sums[k] += column[static_cast<size_t>(from[k] + v) * step];
        for (int32_t k = 0; k < kLanes; ++k) {
            for (int32_t v = together; v < count[k]; ++v)
                sums[k] += column[static_cast<size_t>(from[k] + v) * step];
            means_[static_cast<size_t>(s + k * kApart) * length_ + static_cast<size_t>(u)] += sums[k];
        }
    }
}

void GutterProfiles::finish() {
    if (breadth_ < kGutterStretches) return;
    for (int32_t s = 0; s < kGutterStretches; ++s) {
        const double share = 1.0 / std::max(1, first_[s + 1] - first_[s]);
        double* profile = means_.data() + static_cast<size_t>(s) * length_;
        for (int32_t t = 0; t < length_; ++t)
            profile[t] *= share;
    }
}

std::optional<GutterLine> gutterAcross(const float* off, int32_t length, int32_t breadth, int32_t reach,
                                       int32_t from, int32_t to) {
    if (std::max(from, reach) >= std::min(to, length - reach) || breadth < kStretches || reach < 3)
        return std::nullopt;
    GutterProfiles profiles(length, breadth);
    for (int32_t u = 0; u < breadth; ++u)
        profiles.addRow(u, off + static_cast<size_t>(u) * length);
    profiles.finish();
    return gutterAcross(profiles, reach, from, to);
}

GutterReads gutterReads(int32_t length, int32_t breadth, int32_t reach, int32_t from, int32_t to) {
    from = std::max(from, reach), to = std::min(to, length - reach);
    if (from >= to) return {};
    // The steepest line moves by slope * breadth / 2 at the outer
    // stretches' middles, and rounds to the sample beyond; its rise there
    // reads `reach` samples to either side.
    const int32_t moved = static_cast<int32_t>(std::ceil(kSlopes * kSlopeStep * 0.5 * breadth)) + 1;
    return {std::max(0, from - moved - reach), std::min(length, to + moved + reach)};
}

std::optional<GutterLine> gutterAcross(const GutterProfiles& profiles, int32_t reach, int32_t from,
                                       int32_t to) {
    const int32_t length = profiles.length(), breadth = profiles.breadth();
    from = std::max(from, reach), to = std::min(to, length - reach);
    if (from >= to || breadth < kStretches || reach < 3) return std::nullopt;
    double middles[kStretches];
    for (int32_t s = 0; s < kStretches; ++s)
        middles[s] = profiles.middle(s);
    // Each stretch's rise at each place: how far the least of the three
    // samples about it lies below the highest on each side within reach.
    // Stretches that cross lid, or a picture as pale, are marked NaN.
    const size_t cells = static_cast<size_t>(kStretches) * length;
    std::vector<double> rises(cells), dips(cells);
    for (int32_t s = 0; s < kStretches; ++s) {
        const double* p = profiles.profile(s);
        double* r = rises.data() + static_cast<size_t>(s) * length;
        for (int32_t t = 0; t < length; ++t) {
            if (t < reach || t + reach >= length) {
                r[t] = -HUGE_VAL;
                continue;
            }
            const double dip = std::min({p[t - 1], p[t], p[t + 1]});
            dips[static_cast<size_t>(s) * length + static_cast<size_t>(t)] = dip;
            const double left = *std::max_element(p + t - reach, p + t - 1);
            const double right = *std::max_element(p + t + 2, p + t + reach + 1);
            const double rise = std::min(left, right) - dip;
            const bool lidBeside =
                std::max(left, right) < kLidLevel || (rise < kMinRise && std::min(left, right) < kPaleSide);
            r[t] = lidBeside ? std::nan("") : rise;
        }
    }
    std::optional<GutterLine> best;
    double stretchRises[kStretches], stretchDips[kStretches];
    for (int32_t k = -kSlopes; k <= kSlopes; ++k) {
        const double slope = k * kSlopeStep;
        for (int32_t at = from; at < to; ++at) {
            // A line is taken on the third least rise of its stretches, and
            // only when that beats kMinRise and the best line so far; the
            // rises that fall short are all below a bar, so three of them
            // settle it without the rest being read.
            const double bar = best ? best->rise : -HUGE_VAL;
            int32_t crossing = 0, falling = 0;
            bool inside = true;
            for (int32_t s = 0; s < kStretches; ++s) {
                const int64_t t = std::lround(at + slope * middles[s]);
                if (t < 0 || t >= length) {
                    inside = false;
                    break;
                }
                const double r = rises[static_cast<size_t>(s) * length + static_cast<size_t>(t)];
                if (std::isnan(r)) continue;
                if ((r < kMinRise || r <= bar) && ++falling > kMissedStretches) break;
                stretchDips[crossing] = dips[static_cast<size_t>(s) * length + static_cast<size_t>(t)];
                stretchRises[crossing++] = r;
            }
            // The line must cross pictures over half the block at least.
            if (!inside || falling > kMissedStretches || crossing < kStretches / 2) continue;
            std::nth_element(stretchRises, stretchRises + kMissedStretches, stretchRises + crossing);
            const double rise = stretchRises[kMissedStretches];
            if (rise < kMinRise || (best && rise <= best->rise)) continue;
            std::nth_element(stretchDips, stretchDips + crossing - 1 - kMissedStretches,
                             stretchDips + crossing);
            const double level = stretchDips[crossing - 1 - kMissedStretches];
            if (level <= (crossing >= kWellCrossed ? kMaxLevel : kMaxSparseLevel))
                best = GutterLine{static_cast<double>(at), slope, rise, level, crossing};
        }
    }
    return best;
}

}  // namespace pageanalyzer
