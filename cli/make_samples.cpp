// make_samples.cpp: draws the sample scans in samples/ and the truth about
// them in samples/.truth.json.
//   photos.jpg  a flatbed scan of three colour photos, each tilted a little
//   text.tif    a text page, skewed by one degree, 1 bit
//   mixed.png   two columns of text around a bar chart
//   blank.jpg   an empty sheet with the scanner's noise
//   flatbed.jpg   the hard prints: over-exposed, white-bordered, two 8 px
//                 apart, one tilted by 10 degrees
//   linechart.png text around a line chart of thin lines
//   shapes.png    large flat-coloured shapes with a few labels
//   specks.jpg    an empty sheet with a few specks of dust
//
// Every page comes from a fixed seed and its own generator, so the files
// are the same on every run. Photos are drawn by inverse mapping: each page
// pixel is turned back into the photo's own coordinates, so the truth (the
// centre, sides and angle) is exact and the edges can be antialiased the
// way a scanner's optics blur them.
//
// Usage: make-samples DIR
#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int sampleDpi = 150;
// A4 at 150 dpi.
constexpr int pageWidth = 1240;
constexpr int pageHeight = 1754;
constexpr int flatbedWidth = 1200;
constexpr int flatbedHeight = 1600;
constexpr l_uint8 paperLevel = 246;
constexpr double scannerNoise = 3.0;
constexpr int jpegQuality = 85;

// splitmix64: small, and the same everywhere (unlike the standard
// distributions).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // Roughly normal: the sum of four uniforms, scaled to unit spread.
    double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }

private:
    uint64_t state_;
};

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

l_uint32 word(Rgb c) {
    auto level = [](double v) { return static_cast<l_uint32>(std::clamp(std::lround(v), 0L, 255L)); };
    return (level(c.r) << 24) | (level(c.g) << 16) | (level(c.b) << 8);
}

Rgb colourOf(l_uint32 w) {
    return {static_cast<double>((w >> 24) & 0xff), static_cast<double>((w >> 16) & 0xff),
            static_cast<double>((w >> 8) & 0xff)};
}

// Smooth noise in [0, 1): a grid of random values, bilinearly joined.
class ValueNoise {
public:
    ValueNoise(Random& random, int cells) : cells_(cells), values_((cells + 2) * (cells + 2)) {
        for (double& v : values_)
            v = random.uniform();
    }
    // At (x, y) in [0, 1] x [0, 1].
    double at(double x, double y) const {
        const double gx = std::clamp(x, 0.0, 1.0) * cells_, gy = std::clamp(y, 0.0, 1.0) * cells_;
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const double fx = gx - ix, fy = gy - iy;
        auto v = [&](int cx, int cy) { return values_[cy * (cells_ + 2) + cx]; };
        const double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
        const double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
        return top + (bottom - top) * fy;
    }

private:
    int cells_;
    std::vector<double> values_;
};

// A landscape-like picture: sky over ground with a horizon that wanders,
// a sun, textured by three octaves of noise.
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
    Photo(const Scene& scene, int width, int height, uint64_t seed)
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

    Rgb at(double t, double u) {
        const double x = t / width_, y = u / height_;
        const double texture = 0.5 * coarse_.at(x, y) + 0.3 * medium_.at(x, y) + 0.2 * fine_.at(x, y);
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
        const double dx = (x - scene_.sunX) * width_, dy = (y - scene_.sunY) * height_;
        if (std::sqrt(dx * dx + dy * dy) < scene_.sunRadius * width_) c = mix(c, scene_.sun, 0.85);
        // Light and shade: a wide swing that every channel shares.
        const double shade = 0.45 + 1.0 * texture;
        return {c.r * shade, c.g * shade, c.b * shade};
    }

private:
    static constexpr int blobCount = 14;
    Scene scene_;
    int width_, height_;
    Random random_;
    ValueNoise coarse_, medium_, fine_;
    std::vector<Blob> blobs_;
};

// Where a photo lies on the scan: its centre, its sides and its tilt
// (degrees; the first side turns from the +x axis towards +y).
struct Placement {
    double centerX, centerY;
    int width, height;
    double angleDegrees;
};

// The photo's point (t, u), measured from its first corner, on the page.
std::array<double, 2> pagePoint(const Placement& p, double t, double u) {
    const double a = p.angleDegrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const double dt = t - p.width / 2.0, du = u - p.height / 2.0;
    return {p.centerX + dt * c - du * s, p.centerY + dt * s + du * c};
}

// `lift` lightens the picture as an over-exposed print is: every level
// moves that share of the way to white.
void paintPhoto(PIX* page, const Placement& p, Photo& photo, double lift = 0.0) {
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
            // Pixel centres at +0.5: the photo covers t in [0, width].
            const double dx = x + 0.5 - p.centerX, dy = y + 0.5 - p.centerY;
            const double t = dx * c + dy * s + p.width / 2.0;
            const double u = -dx * s + dy * c + p.height / 2.0;
            const double inside = std::min({t, p.width - t, u, p.height - u});
            const double coverage = std::clamp(inside + 0.5, 0.0, 1.0);
            if (coverage <= 0.0) continue;
            const Rgb colour =
                mix(photo.at(std::clamp(t, 0.0, double(p.width)), std::clamp(u, 0.0, double(p.height))),
                    {255, 255, 255}, lift);
            line[x] = word(mix(colourOf(line[x]), colour, coverage));
        }
    }
}

// Gray scanner noise on every channel of a 32 bpp page.
void addNoise(PIX* page, Random& random, double spread) {
    l_uint32* data = pixGetData(page);
    const size_t words = static_cast<size_t>(pixGetWpl(page)) * pixGetHeight(page);
    for (size_t i = 0; i < words; ++i) {
        Rgb c = colourOf(data[i]);
        const double n = random.normal() * spread;
        data[i] = word({c.r + n + random.normal(), c.g + n + random.normal(), c.b + n + random.normal()});
    }
}

PIX* paper(int width, int height, l_uint8 level) {
    PIX* pix = pixCreate(width, height, 32);
    pixSetAllArbitrary(pix, word({double(level), double(level), double(level - 2)}));
    pixSetResolution(pix, sampleDpi, sampleDpi);
    return pix;
}

nlohmann::ordered_json cornersJson(const Placement& p) {
    // The centres of the corner pixels, as the tool reports corners.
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

nlohmann::ordered_json drawPhotos(const std::string& path) {
    PIX* page = paper(flatbedWidth, flatbedHeight, paperLevel);
    const std::array<Placement, 3> placements{{
        {330.0, 320.0, 440, 320, 3.0},
        {860.0, 560.0, 380, 500, -5.0},
        {570.0, 1190.0, 600, 400, 7.0},
    }};
    const std::array<Scene, 3> scenes{{
        {{40, 70, 150}, {120, 150, 200}, {40, 80, 30}, {90, 120, 50}, {250, 230, 150}, 0.45, 0.75, 0.2, 0.07},
        {{90, 40, 90}, {230, 120, 60}, {30, 30, 40}, {80, 50, 40}, {255, 220, 120}, 0.6, 0.4, 0.5, 0.1},
        {{70, 110, 170},
         {170, 190, 210},
         {70, 45, 25},
         {140, 90, 40},
         {255, 250, 220},
         0.35,
         0.2,
         0.15,
         0.05},
    }};
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();
    for (size_t i = 0; i < placements.size(); ++i) {
        Photo photo(scenes[i], placements[i].width, placements[i].height, 1000 + i);
        paintPhoto(page, placements[i], photo);
        const Placement& p = placements[i];
        photos.push_back({{"center", {p.centerX - 0.5, p.centerY - 0.5}},
                          {"width", p.width},
                          {"height", p.height},
                          {"angle", p.angleDegrees},
                          {"corners", cornersJson(p)}});
    }
    Random random(7);
    addNoise(page, random, scannerNoise);
    pixWriteJpeg(path.c_str(), page, jpegQuality, 0);
    pixDestroy(&page);
    return photos;
}

const char* const paragraphs[] = {
    "The committee met on the first Tuesday of the month to review the survey of the old mill and the "
    "state of the footbridge over the river. Members agreed that the railings must be replaced before "
    "the spring fair, and that the cost be shared between the parish and the county.",
    "A letter from the school asked whether the field behind the church could be used for the summer "
    "sports day. The rector had no objection provided that the graves along the north wall are roped "
    "off and that the gate is locked again in the evening.",
    "The treasurer reported a balance of four hundred and twelve pounds after the purchase of two new "
    "benches for the green. Receipts from the autumn market were higher than in any year since the "
    "hall was rebuilt, thanks largely to the cake stall and the book sale.",
    "Under any other business, concern was raised about the speed of traffic on the hill road. The "
    "clerk will write to the highways office asking for a survey and for signs warning drivers of "
    "the bend by the farm entrance and the children crossing to the bus stop.",
};

// Paragraphs down a column, wrapped to `width`; returns the row below the
// last line. `top` is the first line's baseline.
int setText(PIX* page, L_BMF* font, l_uint32 ink, int left, int top, int width, int count, int first = 0) {
    int y = top;
    for (int i = 0; i < count; ++i) {
        const char* text = paragraphs[(first + i) % std::size(paragraphs)];
        l_int32 height = 0;
        SARRAY* lines = bmfGetLineStrings(font, text, width, 0, &height);
        for (l_int32 k = 0; k < sarrayGetCount(lines); ++k) {
            pixSetTextline(page, font, sarrayGetString(lines, k, L_NOCOPY), ink, left, y, nullptr, nullptr);
            y += font->lineheight * 13 / 10;  // leading, so that lines do not touch
        }
        sarrayDestroy(&lines);
        y += font->lineheight / 2;  // paragraph gap
    }
    return y;
}

nlohmann::ordered_json drawText(const std::string& path, double skewDegrees) {
    PIX* page = pixCreate(pageWidth, pageHeight, 1);
    pixSetResolution(page, sampleDpi, sampleDpi);
    L_BMF* title = bmfCreate(nullptr, 14);
    L_BMF* body = bmfCreate(nullptr, 6);
    l_int32 unused = 0;
    pixSetTextline(page, title, "Minutes of the Parish Meeting", 1, 150, 200, &unused, nullptr);
    setText(page, body, 1, 150, 300, pageWidth - 300, 8);
    bmfDestroy(&title);
    bmfDestroy(&body);
    PIX* skewed = pixRotate(page, static_cast<l_float32>(skewDegrees * std::numbers::pi / 180.0),
                            L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0);
    pixSetResolution(skewed, sampleDpi, sampleDpi);
    pixWriteTiff(path.c_str(), skewed, IFF_TIFF_G4, "w");
    pixDestroy(&page);
    pixDestroy(&skewed);
    return {{"skew", skewDegrees}};
}

void fillRect(PIX* page, int x, int y, int w, int h, Rgb colour) {
    BOX* box = boxCreate(x, y, w, h);
    pixSetInRectArbitrary(page, box, word(colour));
    boxDestroy(&box);
}

nlohmann::ordered_json drawMixed(const std::string& path) {
    PIX* page = paper(pageWidth, pageHeight, 255);
    L_BMF* title = bmfCreate(nullptr, 14);
    L_BMF* body = bmfCreate(nullptr, 6);
    const l_uint32 ink = word({20, 20, 20});
    l_int32 unused = 0;
    pixSetTextline(page, title, "Harvest Report", ink, 120, 170, &unused, nullptr);
    const int columnWidth = 470;
    setText(page, body, ink, 120, 260, columnWidth, 2, 0);
    setText(page, body, ink, 650, 260, columnWidth, 2, 2);

    // A bar chart in the lower half: axes, gridlines, five coloured bars.
    const int chartLeft = 180, chartBottom = 1560, chartWidth = 880, chartHeight = 520;
    for (int g = 1; g <= 4; ++g) {
        const int gy = chartBottom - g * chartHeight / 5;
        pixRenderLineArb(page, chartLeft, gy, chartLeft + chartWidth, gy, 1, 190, 190, 190);
    }
    const std::array<Rgb, 5> colours{
        {{200, 60, 50}, {60, 120, 200}, {70, 160, 80}, {230, 170, 40}, {130, 80, 160}}};
    const std::array<double, 5> values{0.55, 0.8, 0.35, 0.95, 0.6};
    for (size_t i = 0; i < colours.size(); ++i) {
        const int barHeight = static_cast<int>(values[i] * chartHeight);
        fillRect(page, chartLeft + 60 + static_cast<int>(i) * 165, chartBottom - barHeight, 110, barHeight,
                 colours[i]);
    }
    pixRenderLineArb(page, chartLeft, chartBottom, chartLeft + chartWidth, chartBottom, 3, 20, 20, 20);
    pixRenderLineArb(page, chartLeft, chartBottom, chartLeft, chartBottom - chartHeight - 20, 3, 20, 20, 20);
    const char* labels[] = {"Wheat", "Barley", "Oats", "Rape", "Beans"};
    for (size_t i = 0; i < std::size(labels); ++i)
        pixSetTextline(page, body, labels[i], ink, chartLeft + 70 + static_cast<int>(i) * 165,
                       chartBottom + 40, &unused, nullptr);
    pixSetTextline(page, body, "Yield per acre against last year", ink, chartLeft,
                   chartBottom - chartHeight - 40, &unused, nullptr);
    bmfDestroy(&title);
    bmfDestroy(&body);
    pixWritePng(path.c_str(), page, 0.0f);
    pixDestroy(&page);
    return {{"chart",
             {{"left", chartLeft},
              {"top", chartBottom - chartHeight},
              {"width", chartWidth},
              {"height", chartHeight}}}};
}

// A print's white border: print paper over the whole print, its edges
// antialiased as a photo's are.
void paintBorder(PIX* page, const Placement& outer, Rgb paperColour) {
    const double a = outer.angleDegrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const double reach = std::hypot(outer.width, outer.height) / 2.0 + 2.0;
    const int x0 = std::max(0, static_cast<int>(outer.centerX - reach));
    const int x1 = std::min(pixGetWidth(page) - 1, static_cast<int>(outer.centerX + reach));
    const int y0 = std::max(0, static_cast<int>(outer.centerY - reach));
    const int y1 = std::min(pixGetHeight(page) - 1, static_cast<int>(outer.centerY + reach));
    l_uint32* data = pixGetData(page);
    const l_int32 wpl = pixGetWpl(page);
    for (int y = y0; y <= y1; ++y) {
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - outer.centerX, dy = y + 0.5 - outer.centerY;
            const double t = dx * c + dy * s + outer.width / 2.0;
            const double u = -dx * s + dy * c + outer.height / 2.0;
            const double inside = std::min({t, outer.width - t, u, outer.height - u});
            const double coverage = std::clamp(inside + 0.5, 0.0, 1.0);
            if (coverage > 0.0) line[x] = word(mix(colourOf(line[x]), paperColour, coverage));
        }
    }
}

nlohmann::ordered_json photoTruth(const Placement& p) {
    return {{"center", {p.centerX - 0.5, p.centerY - 0.5}},
            {"width", p.width},
            {"height", p.height},
            {"angle", p.angleDegrees},
            {"corners", cornersJson(p)}};
}

// The hard cases of a flatbed scan: an over-exposed print almost as light
// as the lid, a print with a white border (either its picture or the whole
// print is a right answer), two prints 8 pixels apart and a print tilted by
// 10 degrees.
nlohmann::ordered_json drawFlatbed(const std::string& path) {
    PIX* page = paper(flatbedWidth, flatbedHeight, paperLevel);
    const Scene meadow{
        {70, 110, 170}, {170, 190, 210}, {70, 45, 25}, {140, 90, 40}, {255, 250, 220}, 0.35, 0.2, 0.15, 0.05};
    const Scene dusk{{90, 40, 90}, {230, 120, 60}, {30, 30, 40}, {80, 50, 40}, {255, 220, 120}, 0.6, 0.4, 0.5,
                     0.1};
    const Scene lake{
        {40, 70, 150}, {120, 150, 200}, {40, 80, 30}, {90, 120, 50}, {250, 230, 150}, 0.45, 0.75, 0.2, 0.07};
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();

    const Placement bright{300.0, 230.0, 400, 280, 0.0};
    Photo brightPhoto(meadow, bright.width, bright.height, 2001);
    paintPhoto(page, bright, brightPhoto, 0.75);
    photos.push_back(photoTruth(bright));
    photos.back()["tone"] = "bright";

    // The border is 24 pixels of print paper around a 320 x 220 picture.
    const Placement bordered{870.0, 250.0, 320, 220, 2.0};
    const Placement borderedOuter{870.0, 250.0, 368, 268, 2.0};
    paintBorder(page, borderedOuter, {252, 252, 251});
    Photo borderedPhoto(dusk, bordered.width, bordered.height, 2002);
    paintPhoto(page, bordered, borderedPhoto);
    photos.push_back(photoTruth(bordered));
    photos.back()["outerCorners"] = cornersJson(borderedOuter);

    // Two prints side by side with 8 pixels of lid between them.
    const Placement left{330.0, 720.0, 420, 300, 0.0};
    const Placement right{330.0 + 210 + 8 + 180, 720.0, 360, 300, 0.0};
    Photo leftPhoto(lake, left.width, left.height, 2003);
    Photo rightPhoto(dusk, right.width, right.height, 2004);
    paintPhoto(page, left, leftPhoto);
    paintPhoto(page, right, rightPhoto);
    photos.push_back(photoTruth(left));
    photos.back()["gap"] = 8;
    photos.push_back(photoTruth(right));
    photos.back()["gap"] = 8;

    const Placement tilted{600.0, 1250.0, 520, 360, 10.0};
    Photo tiltedPhoto(lake, tilted.width, tilted.height, 2005);
    paintPhoto(page, tilted, tiltedPhoto);
    photos.push_back(photoTruth(tilted));

    Random random(13);
    addNoise(page, random, scannerNoise);
    pixWriteJpeg(path.c_str(), page, jpegQuality, 0);
    pixDestroy(&page);
    return photos;
}

// Text above and below a line chart: thin axes, gridlines and two data
// series that fall apart into pieces the size of letters.
nlohmann::ordered_json drawLineChart(const std::string& path) {
    PIX* page = paper(pageWidth, pageHeight, 255);
    L_BMF* title = bmfCreate(nullptr, 14);
    L_BMF* body = bmfCreate(nullptr, 6);
    const l_uint32 ink = word({20, 20, 20});
    l_int32 unused = 0;
    pixSetTextline(page, title, "River Levels", ink, 120, 170, &unused, nullptr);
    setText(page, body, ink, 120, 260, pageWidth - 240, 2, 1);
    const int left = 200, bottom = 1180, chartWidth = 840, chartHeight = 440;
    for (int g = 1; g <= 4; ++g) {
        const int gy = bottom - g * chartHeight / 5;
        pixRenderLineArb(page, left, gy, left + chartWidth, gy, 1, 200, 200, 200);
    }
    pixRenderLineArb(page, left, bottom, left + chartWidth, bottom, 2, 20, 20, 20);
    pixRenderLineArb(page, left, bottom, left, bottom - chartHeight - 10, 2, 20, 20, 20);
    const std::array<double, 9> first{0.2, 0.35, 0.3, 0.55, 0.7, 0.62, 0.8, 0.74, 0.9};
    const std::array<double, 9> second{0.1, 0.15, 0.25, 0.2, 0.4, 0.45, 0.38, 0.5, 0.55};
    const int step = chartWidth / static_cast<int>(first.size());
    for (size_t i = 0; i + 1 < first.size(); ++i) {
        const int xa = left + 40 + static_cast<int>(i) * step, xb = xa + step;
        pixRenderLineArb(page, xa, bottom - static_cast<int>(first[i] * chartHeight), xb,
                         bottom - static_cast<int>(first[i + 1] * chartHeight), 2, 200, 60, 50);
        pixRenderLineArb(page, xa, bottom - static_cast<int>(second[i] * chartHeight), xb,
                         bottom - static_cast<int>(second[i + 1] * chartHeight), 2, 60, 120, 200);
    }
    pixSetTextline(page, body, "Level at the weir, in metres, by month", ink, left, bottom + 50, &unused,
                   nullptr);
    setText(page, body, ink, 120, bottom + 130, pageWidth - 240, 2, 3);
    bmfDestroy(&title);
    bmfDestroy(&body);
    pixWritePng(path.c_str(), page, 0.0f);
    pixDestroy(&page);
    return {
        {"chart",
         {{"left", left}, {"top", bottom - chartHeight}, {"width", chartWidth}, {"height", chartHeight}}}};
}

// A poster of large flat-coloured shapes with a few labels: a graphic page
// whose shapes are big and dense enough to be taken for photos.
void drawShapes(const std::string& path) {
    PIX* page = paper(pageWidth, pageHeight, 255);
    fillRect(page, 120, 160, 460, 380, {220, 70, 60});
    fillRect(page, 660, 160, 460, 380, {60, 130, 210});
    fillRect(page, 120, 620, 1000, 260, {250, 190, 40});
    PTA* disc = generatePtaFilledCircle(170);
    PTA* moved = ptaTransform(disc, 270, 950, 1.0f, 1.0f);
    pixRenderPtaArb(page, moved, 70, 160, 90);
    ptaDestroy(&moved);
    PTA* second = ptaTransform(disc, 630, 950, 1.0f, 1.0f);
    pixRenderPtaArb(page, second, 140, 80, 170);
    ptaDestroy(&second);
    ptaDestroy(&disc);
    fillRect(page, 120, 1350, 1000, 220, {40, 40, 40});
    L_BMF* body = bmfCreate(nullptr, 10);
    l_int32 unused = 0;
    const l_uint32 ink = word({20, 20, 20});
    pixSetTextline(page, body, "North", ink, 1010, 1100, &unused, nullptr);
    pixSetTextline(page, body, "South", ink, 1010, 1200, &unused, nullptr);
    bmfDestroy(&body);
    pixWritePng(path.c_str(), page, 0.0f);
    pixDestroy(&page);
}

// An empty sheet with dust: a few specks of two to four pixels.
void drawSpecks(const std::string& path) {
    PIX* page = paper(pageWidth, pageHeight, paperLevel);
    Random random(17);
    for (int i = 0; i < 8; ++i) {
        const int x = 100 + static_cast<int>(random.uniform() * (pageWidth - 200));
        const int y = 100 + static_cast<int>(random.uniform() * (pageHeight - 200));
        const int side = 2 + static_cast<int>(random.uniform() * 3);
        fillRect(page, x, y, side, side, {60, 60, 60});
    }
    addNoise(page, random, 1.5);
    pixWriteJpeg(path.c_str(), page, 75, 0);
    pixDestroy(&page);
}

void drawBlank(const std::string& path) {
    PIX* page = paper(pageWidth, pageHeight, paperLevel);
    Random random(11);
    addNoise(page, random, 1.5);
    pixWriteJpeg(path.c_str(), page, 75, 0);
    pixDestroy(&page);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples DIR\n");
        return 2;
    }
    setMsgSeverity(L_SEVERITY_WARNING);
    const std::string dir = argv[1];
    nlohmann::ordered_json truth;
    truth["photos.jpg"] = {
        {"pageType", "photo"}, {"dpi", sampleDpi}, {"photos", drawPhotos(dir + "/photos.jpg")}};
    truth["text.tif"] = {
        {"pageType", "text"}, {"dpi", sampleDpi}, {"text", drawText(dir + "/text.tif", 1.0)}};
    truth["mixed.png"] = {
        {"pageType", "mixed"}, {"dpi", sampleDpi}, {"mixed", drawMixed(dir + "/mixed.png")}};
    drawBlank(dir + "/blank.jpg");
    truth["blank.jpg"] = {{"pageType", "blank"}, {"dpi", sampleDpi}};
    truth["flatbed.jpg"] = {
        {"pageType", "photo"}, {"dpi", sampleDpi}, {"photos", drawFlatbed(dir + "/flatbed.jpg")}};
    truth["linechart.png"] = {
        {"pageType", "mixed"}, {"dpi", sampleDpi}, {"mixed", drawLineChart(dir + "/linechart.png")}};
    drawShapes(dir + "/shapes.png");
    truth["shapes.png"] = {{"pageType", "graphic"}, {"dpi", sampleDpi}};
    drawSpecks(dir + "/specks.jpg");
    truth["specks.jpg"] = {{"pageType", "blank"}, {"dpi", sampleDpi}};
    std::ofstream(dir + "/.truth.json") << truth.dump(2) << '\n';
    std::printf(
        "wrote photos.jpg, text.tif, mixed.png, blank.jpg, flatbed.jpg, linechart.png, shapes.png, "
        "specks.jpg and .truth.json to %s\n",
        dir.c_str());
    return 0;
}
