// panel_check.cpp: drawings on tinted panels among the photo regions.
#include "panel_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "raster_reader.h"
#include "refine.h"

namespace pageanalyzer {

namespace {

// The band each side is judged on, in inches in from the edge: past the
// blur of the edge itself, and as deep as the ground round a drawing runs
// on every side.
constexpr double kBandFrom = 1.0 / 60;
constexpr double kBandDepth = 1.0 / 30;
// Flat: nine tenths of a side's band within kFlatLevels of its median in
// every channel (the scan's noise spreads a fill by 2 levels or so).
constexpr int32_t kFlatLevels = 8;
constexpr double kMinFlatShare = 0.9;
// The four sides' colours agree within this many levels: one panel.
constexpr int32_t kMaxSideDifference = 12;
// Tinted: the frame's channels more than this many levels apart (white
// borders 5 at most, tints 12 and more).
constexpr int32_t kMinTint = 9;
// As in page_analysis.cpp: a flatbed scan of prints holds next to nothing
// off the lid beside them, grown by a fiftieth of an inch.
constexpr double kBesideMargin = 0.02;
constexpr double kMaxOffGroundBeside = 0.002;
// A plate: the inner part (the middle 80 % of each side, on a grid of
// kPlateSamples each way) lies within kFlatLevels of the frame's tint over
// this share of it. An engraving or a botanical drawing reproduced on its
// plate stands on the plate's ground, which runs round it and between its
// strokes (0.54 of the inner part of a willow plate on the real pages);
// a photograph framed by a tint (a yellowed border, a coloured mount) is
// picture inside the frame: on the corpora no print framed by a tint is
// reported at all, and of every photograph found, tinted or not, the
// inner part lies near its rim's colour over 0.75 at most (a print whose
// sky meets the lid), which a plate's tint rules out.
constexpr double kMinPlateShare = 0.4;
constexpr int32_t kPlateSamples = 100;
constexpr double kPlateInset = 0.1;

// The median of `values` (not empty), which it reorders.
int32_t median(std::vector<uint8_t>& values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

// The frame's tint (each channel the mean of the four sides' medians)
// when the region is framed by one, as framedByTint tells.
std::optional<std::array<int32_t, 3>> frameTint(const Raster& raster, const Region& region, int32_t dpi) {
    const RasterReader reader(raster);
    const double from = kBandFrom * dpi, depth = std::max(2.0, kBandDepth * dpi);
    const double w = region.rotWidth - 1.0, h = region.rotHeight - 1.0;
    if (w < 4 * (from + depth) || h < 4 * (from + depth)) return std::nullopt;
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    // Samples about 1/150 inch apart along and across each band.
    const double step = std::max(1.0, std::round(dpi / 150.0));
    std::array<std::array<int32_t, 3>, 4> colours{};
    for (int32_t side = 0; side < 4; ++side) {
        const bool across = side < 2;  // top and bottom run along t
        const double length = across ? w : h;
        std::array<std::vector<uint8_t>, 3> channels;
        for (double a = from; a <= length - from; a += step)
            for (double d = from; d < from + depth; d += step) {
                double t, u;
                if (across)
                    t = a, u = side == 0 ? d : h - d;
                else
                    t = side == 2 ? d : w - d, u = a;
                const int64_t x = nearestPixel(x0 + t * c - u * s), y = nearestPixel(y0 + t * s + u * c);
                if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) return std::nullopt;
                uint8_t v[3];
                reader.rgb(static_cast<int32_t>(x), static_cast<int32_t>(y), v);
                for (int k = 0; k < 3; ++k)
                    channels[static_cast<size_t>(k)].push_back(v[k]);
            }
        if (channels[0].empty()) return std::nullopt;
        const std::array<std::vector<uint8_t>, 3> kept = channels;
        for (int k = 0; k < 3; ++k)
            colours[static_cast<size_t>(side)][static_cast<size_t>(k)] =
                median(channels[static_cast<size_t>(k)]);
        const std::array<int32_t, 3>& m = colours[static_cast<size_t>(side)];
        size_t flat = 0;
        for (size_t i = 0; i < kept[0].size(); ++i)
            flat += std::abs(kept[0][i] - m[0]) <= kFlatLevels &&
                    std::abs(kept[1][i] - m[1]) <= kFlatLevels && std::abs(kept[2][i] - m[2]) <= kFlatLevels;
        if (static_cast<double>(flat) < kMinFlatShare * static_cast<double>(kept[0].size()))
            return std::nullopt;
    }
    std::array<int32_t, 3> sum{};
    for (int k = 0; k < 3; ++k) {
        int32_t least = 255, most = 0;
        for (const std::array<int32_t, 3>& colour : colours) {
            least = std::min(least, colour[static_cast<size_t>(k)]);
            most = std::max(most, colour[static_cast<size_t>(k)]);
            sum[static_cast<size_t>(k)] += colour[static_cast<size_t>(k)];
        }
        if (most - least > kMaxSideDifference) return std::nullopt;
    }
    const auto [lowest, highest] = std::minmax_element(sum.begin(), sum.end());
    if (*highest - *lowest <= 4 * kMinTint) return std::nullopt;
    return std::array<int32_t, 3>{sum[0] / 4, sum[1] / 4, sum[2] / 4};
}

bool framedByTint(const Raster& raster, const Region& region, int32_t dpi) {
    return frameTint(raster, region, dpi).has_value();
}

bool paintedOnPlate(const Raster& raster, const Region& region, int32_t dpi) {
    const std::optional<std::array<int32_t, 3>> tint = frameTint(raster, region, dpi);
    if (!tint) return false;
    const RasterReader reader(raster);
    const double c = std::cos(region.angle), s = std::sin(region.angle);
    const double x0 = region.left + region.originX, y0 = region.top + region.originY;
    const double w = region.rotWidth - 1.0, h = region.rotHeight - 1.0;
    int64_t samples = 0, onTint = 0;
    for (int32_t i = 0; i < kPlateSamples; ++i)
        for (int32_t j = 0; j < kPlateSamples; ++j) {
            const double t = w * (kPlateInset + (1 - 2 * kPlateInset) * (i + 0.5) / kPlateSamples);
            const double u = h * (kPlateInset + (1 - 2 * kPlateInset) * (j + 0.5) / kPlateSamples);
            const int64_t x = nearestPixel(x0 + t * c - u * s), y = nearestPixel(y0 + t * s + u * c);
            if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) continue;
            uint8_t v[3];
            reader.rgb(static_cast<int32_t>(x), static_cast<int32_t>(y), v);
            ++samples;
            onTint += std::abs(v[0] - (*tint)[0]) <= kFlatLevels &&
                      std::abs(v[1] - (*tint)[1]) <= kFlatLevels &&
                      std::abs(v[2] - (*tint)[2]) <= kFlatLevels;
        }
    return samples > 0 && static_cast<double>(onTint) >= kMinPlateShare * static_cast<double>(samples);
}

std::vector<FoundRegion> withoutTintedPanels(const Raster& raster, std::vector<FoundRegion> photos,
                                             int32_t dpi) {
    std::vector<bool> tinted;
    for (const FoundRegion& photo : photos)
        tinted.push_back(framedByTint(raster, photo.region, dpi));
    if (std::none_of(tinted.begin(), tinted.end(), [](bool t) { return t; })) return photos;
    std::vector<Region> regions;
    for (const FoundRegion& photo : photos)
        regions.push_back(photo.region);
    // Alone on the page, only a plate is dropped: an old print's border
    // may have yellowed, but its tint stops at the picture.
    if (offGroundBeside(raster, regions, kBesideMargin * dpi) <= kMaxOffGroundBeside)
        for (size_t i = 0; i < photos.size(); ++i)
            tinted[i] = tinted[i] && paintedOnPlate(raster, photos[i].region, dpi);
    std::vector<FoundRegion> kept;
    for (size_t i = 0; i < photos.size(); ++i)
        if (!tinted[i]) {
            kept.push_back(photos[i]);
            kept.back().id = static_cast<int32_t>(kept.size());
        }
    return kept;
}

}  // namespace pageanalyzer
