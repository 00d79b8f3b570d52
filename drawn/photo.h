// photo.h: photographs drawn procedurally and laid on a page.
//
//   ValueNoise     smooth noise: a grid of random values, bilinearly joined
//   Scene, Photo   a landscape-like picture: sky over ground, a sun, things
//                  in it, light and shade in three octaves of noise
//   Placement      where a print lies: its centre, sides and tilt
//   paintPhoto     a photo on the page; paintBorder a print's plain paper
//   photoTruth     the placement as samples/.truth.json records it
//
// Photos are drawn by inverse mapping: each page pixel is turned back into
// the photo's own coordinates, so the truth (the centre, sides and angle)
// is exact and the edges can be antialiased the way a scanner's optics
// blur them.
#pragma once

#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <vector>

#include "random.h"
#include "scan.h"

namespace drawn {

// Smooth noise in [0, 1): a grid of random values, bilinearly joined.
class ValueNoise {
public:
    ValueNoise(Random& random, int cells);
    // At (x, y) in [0, 1] x [0, 1].
    double at(double x, double y) const;

private:
    int cells_;
    std::vector<double> values_;
};

struct Scene {
    Rgb skyTop, skyBottom, groundNear, groundFar, sun;
    double horizon;  // fraction of the height
    double sunX, sunY, sunRadius;
};

// Something in the picture: a house, a tree, a boat, as a filled ellipse.
struct Blob {
    double x, y, rx, ry;  // fractions of the photo's sides
    Rgb colour;
};

class Photo {
public:
    Photo(const Scene& scene, int width, int height, uint64_t seed);
    // The colour at (t, u) of the photo's own pixels, from its first corner.
    Rgb at(double t, double u);

private:
    static constexpr int blobCount = 14;
    Scene scene_;
    int width_, height_;
    Random random_;
    ValueNoise coarse_, medium_, fine_;
    std::vector<Blob> blobs_;
};

// Where a print lies on the scan: its centre, its sides and its tilt
// (degrees; the first side turns from the +x axis towards +y).
struct Placement {
    double centerX, centerY;
    int width, height;
    double angleDegrees;
};

// The photo's point (t, u), measured from its first corner, on the page.
std::array<double, 2> pagePoint(const Placement& p, double t, double u);

// Covers the placement's rectangle with colourAt(t, u), each page pixel
// mixed with what lies under it by the share of it the rectangle covers.
void paintRectangle(PIX* page, const Placement& p, const std::function<Rgb(double t, double u)>& colourAt);

// `lift` lightens the picture as an over-exposed print is: every level
// moves that share of the way to white.
void paintPhoto(PIX* page, const Placement& p, Photo& photo, double lift = 0.0);

// A print's white border: print paper over the whole print.
void paintBorder(PIX* page, const Placement& outer, Rgb paperColour);

// The centres of the corner pixels, as the tool reports corners.
nlohmann::ordered_json cornersJson(const Placement& p);
// The centre, sides, angle and corners.
nlohmann::ordered_json photoTruth(const Placement& p);

// The scenes the samples' photos are drawn from.
namespace scenes {
inline constexpr Scene lake{
    {40, 70, 150}, {120, 150, 200}, {40, 80, 30}, {90, 120, 50}, {250, 230, 150}, 0.45, 0.75, 0.2, 0.07};
inline constexpr Scene dusk{
    {90, 40, 90}, {230, 120, 60}, {30, 30, 40}, {80, 50, 40}, {255, 220, 120}, 0.6, 0.4, 0.5, 0.1};
inline constexpr Scene meadow{
    {70, 110, 170}, {170, 190, 210}, {70, 45, 25}, {140, 90, 40}, {255, 250, 220}, 0.35, 0.2, 0.15, 0.05};
}  // namespace scenes

}  // namespace drawn
