// photo.cpp: the procedural photographs and their placing on a page.
#include "photo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace drawn {

// Draws landscape-like pictures from a seed and paints them, tilted, onto a page. paintRectangle
// turns page pixels back into the rectangle's own (t, u) and asks a callback for the colour;
// paintPhoto answers with Photo::at, paintBorder with one flat colour. Photo::at samples three
// noise grids filled from the photo's one Random at construction. The truth goes the other way,
// through pagePoint, whose rotation must stay the inverse of the one in paintRectangle or the
// recorded corners drift from the pixels.
ValueNoise::ValueNoise(Random& random, int cells) : cells_(cells), values_((cells + 2) * (cells + 2)) {
    for (double& v : values_)
        v = random.uniform();
}

// Blends the four grid values around the point. At x = 1 with 6 cells, ix is 6 and the blend reads
// column 7, which is why the constructor allots cells + 2 values a side.
double ValueNoise::at(double x, double y) const {
    const double gx = std::clamp(x, 0.0, 1.0) * cells_, gy = std::clamp(y, 0.0, 1.0) * cells_;
    const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
    const double fx = gx - ix, fy = gy - iy;
    auto v = [&](int cx, int cy) { return values_[cy * (cells_ + 2) + cx]; };
    const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
    const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

// The grids and then the blobs draw from random_ in turn, so it must stay declared before them,
// and a changed cell count also moves the blobs.
Photo::Photo(const Scene& scene, int width, int height, uint64_t seed)
    : scene_(scene),
      width_(width),
      height_(height),
      random_(seed),
      coarse_(random_, 6),
      medium_(random_, 24),
      fine_(random_, 90) {
    // Real pictures hold many colours besides their main hue; without
    // them every channel would have a histogram of its own shape.
    for (int i = 0; i < blobCount; ++i) {
        const double y = scene.horizon + random_.uniform() * (1.0 - scene.horizon);
        blobs_.push_back(
            {random_.uniform(),
             y,
             0.03 + 0.08 * random_.uniform(),
             0.02 + 0.06 * random_.uniform(),
             {30 + 200 * random_.uniform(), 30 + 200 * random_.uniform(), 30 + 200 * random_.uniform()}});
    }
}

Rgb Photo::at(double t, double u) {
    const double x = t / width_, y = u / height_;
    const double texture = 0.5 * coarse_.at(x, y) + 0.3 * medium_.at(x, y) + 0.2 * fine_.at(x, y);
    // Noise shifts the horizon by at most 0.04 either way: a scene horizon of 0.45 wanders between
    // 0.41 and 0.49.
    const double horizon = scene_.horizon + 0.08 * (coarse_.at(x, 0.3) - 0.5);
    Rgb c;
    if (y < horizon) {
        c = mix(scene_.skyTop, scene_.skyBottom, y / horizon);
    } else {
        c = mix(scene_.groundFar, scene_.groundNear, (y - horizon) / (1.0 - horizon));
    }
    for (const Blob& b : blobs_) {
        const double dx = (x - b.x) / b.rx, dy = (y - b.y) / b.ry;
        if (dx * dx + dy * dy < 1.0) c = b.colour;
    }
    // Both offsets are in pixels and the radius is a share of the width, which keeps the sun round
    // on a photo that isn't square.
    const double dx = (x - scene_.sunX) * width_, dy = (y - scene_.sunY) * height_;
    if (std::sqrt(dx * dx + dy * dy) < scene_.sunRadius * width_) c = mix(c, scene_.sun, 0.85);
    // Light and shade: a wide swing that every channel shares.
    const double shade = 0.45 + 1.0 * texture;
    // The weights in texture add up to 1, so shade runs from 0.45 to 1.45 and a level of 200 can
    // leave here as nearly 290.
    return {c.r * shade, c.g * shade, c.b * shade};
}

std::array<double, 2> pagePoint(const Placement& p, double t, double u) {
    const double a = p.angleDegrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const double dt = t - p.width / 2.0, du = u - p.height / 2.0;
    return {p.centerX + dt * c - du * s, p.centerY + dt * s + du * c};
}

void paintRectangle(PIX* page, const Placement& p, const std::function<Rgb(double t, double u)>& colourAt) {
    const double a = p.angleDegrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const double reach = std::hypot(p.width, p.height) / 2.0 + 2.0;
    const int x0 = std::max(0, static_cast<int>(p.centerX - reach));
    const int x1 = std::min(pixGetWidth(page) - 1, static_cast<int>(p.centerX + reach));
    const int y0 = std::max(0, static_cast<int>(p.centerY - reach));
    const int y1 = std::min(pixGetHeight(page) - 1, static_cast<int>(p.centerY + reach));
    l_uint32* data = pixGetData(page);
    const l_int32 wpl = pixGetWpl(page);
    for (int y = y0; y <= y1; ++y) {
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int x = x0; x <= x1; ++x) {
            // Pixel centres at +0.5: the rectangle covers t in [0, width].
            const double dx = x + 0.5 - p.centerX, dy = y + 0.5 - p.centerY;
            const double t = dx * c + dy * s + p.width / 2.0;
            const double u = -dx * s + dy * c + p.height / 2.0;
            // Distance to the nearest edge, negative outside. A pixel centre on the edge counts as
            // half covered, one 0.2 inside as 0.7, and one 0.5 or more outside is left alone.
            const double inside = std::min({t, p.width - t, u, p.height - u});
            const double coverage = std::clamp(inside + 0.5, 0.0, 1.0);
            if (coverage <= 0.0) continue;
            // A half-covered pixel may have its centre just outside, so t and u are clamped before
            // the callback sees them.
            const Rgb colour =
                colourAt(std::clamp(t, 0.0, double(p.width)), std::clamp(u, 0.0, double(p.height)));
            line[x] = word(mix(colourOf(line[x]), colour, coverage));
        }
    }
}

void paintPhoto(PIX* page, const Placement& p, Photo& photo, double lift) {
    paintRectangle(page, p, [&](double t, double u) { return mix(photo.at(t, u), {255, 255, 255}, lift); });
}

void paintBorder(PIX* page, const Placement& outer, Rgb paperColour) {
    paintRectangle(page, outer, [&](double, double) { return paperColour; });
}

// An untilted 400 x 280 print centred on (300, 230) gives (100, 90) first and (499, 369) third.
nlohmann::ordered_json cornersJson(const Placement& p) {
    nlohmann::ordered_json corners = nlohmann::ordered_json::array();
    for (auto [t, u] : std::array<std::array<double, 2>, 4>{
             {{0.5, 0.5}, {p.width - 0.5, 0.5}, {p.width - 0.5, p.height - 0.5}, {0.5, p.height - 0.5}}}) {
        const auto point = pagePoint(p, t, u);
        // Page pixel x has its centre at x + 0.5 above; report in pixel indices.
        corners.push_back(
            {std::round((point[0] - 0.5) * 100) / 100, std::round((point[1] - 0.5) * 100) / 100});
    }
    return corners;
}

nlohmann::ordered_json photoTruth(const Placement& p) {
    return {{"center", {p.centerX - 0.5, p.centerY - 0.5}},
            {"width", p.width},
            {"height", p.height},
            {"angle", p.angleDegrees},
            {"corners", cornersJson(p)}};
}

}  // namespace drawn
