// collection_samples.cpp: five scans laid out the way real collections are,
// at 300 dpi on a light lid (about 250), with the scanner's noise.
//
//   wallets.jpg  nine borderless wallet prints in three rows, each turned a
//                fraction of a degree, 4 px of lid between neighbours at
//                their nearest point
//   faded.jpg    one faded colour print alone on the lid: low contrast and
//                a warm cast, its mean level about 157
//   album.jpg    three white-bordered prints, one of them black and white,
//                on black album card that covers the whole glass
//   letter.jpg   a typed letter with a handwritten signature in blue-black
//                ink and a small blot beside it
//   diagram.jpg  text around a flow diagram of flat fills and few colours on
//                a light tinted panel
//
// The printed pages (letter, diagram) go through the scanner's lens blur
// before the noise; the prints' edges are antialiased where they are laid.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "photo.h"
#include "samples.h"
#include "text.h"

namespace drawn {

namespace {

constexpr int fineDpi = 300;
// A4 at 300 dpi: the whole glass of an A4 flatbed.
constexpr int glassWidth = 2480;
constexpr int glassHeight = 3508;
constexpr l_uint8 lidLevel = 250;
// The noise of the photo samples on prints and card, and of the blank
// sheets on printed paper, where the lamp's glare off white hides half of it.
constexpr double scannerNoise = 3.0;
constexpr double sheetNoise = 1.5;

nlohmann::ordered_json entry(const char* pageType) { return {{"pageType", pageType}, {"dpi", fineDpi}}; }

nlohmann::ordered_json box(int left, int top, int width, int height) {
    return {{"left", left}, {"top", top}, {"width", width}, {"height", height}};
}

// More scenes than the 150 dpi samples need: a page of nine prints holds
// bright, dark and middling pictures side by side.
constexpr Scene beach{{80, 140, 210},
                      {170, 200, 230},
                      {190, 160, 110},
                      {210, 190, 140},
                      {255, 250, 230},
                      0.45,
                      0.8,
                      0.15,
                      0.06};
constexpr Scene forest{
    {150, 170, 160}, {200, 210, 200}, {60, 90, 40}, {30, 60, 30}, {250, 240, 200}, 0.25, 0.3, 0.1, 0.05};
constexpr Scene snow{{150, 180, 220},
                     {215, 225, 240},
                     {200, 210, 225},
                     {230, 235, 240},
                     {255, 255, 245},
                     0.4,
                     0.6,
                     0.15,
                     0.05};
constexpr Scene interior{{90, 70, 50}, {120, 90, 60}, {90, 60, 40}, {60, 40, 30}, {255, 220, 150},
                         0.55,         0.7,           0.25,         0.06};
constexpr Scene harbour{
    {100, 130, 170}, {190, 200, 210}, {60, 90, 120}, {30, 60, 90}, {255, 240, 210}, 0.5, 0.25, 0.3, 0.05};

// Half the sides of the upright box round a tilted print.
std::array<double, 2> halfExtent(int width, int height, double degrees) {
    const double a = std::abs(degrees) * std::numbers::pi / 180.0;
    return {(width * std::cos(a) + height * std::sin(a)) / 2,
            (width * std::sin(a) + height * std::cos(a)) / 2};
}

}  // namespace

// Nine wallet prints (2.5 x 3.5 inches) pushed together in three rows, as
// a person packs the glass: each print's upright box lies `gap` pixels
// from the boxes of its neighbours to the left and above, so the prints
// themselves are `gap` apart at their nearest point and, turned a fifth of
// a degree at most, never more than about 10 px apart.
DrawnSample drawWallets() {
    constexpr int printWidth = 750, printHeight = 1050, gap = 4;
    constexpr int left = 90, top = 80;
    constexpr std::array<double, 9> tilts{0.2, -0.15, 0.1, -0.2, 0.15, -0.1, 0.1, -0.2, 0.15};
    const std::array<Scene, 9> sceneOf{scenes::lake, beach,        interior, scenes::meadow, snow,
                                       forest,       scenes::dusk, harbour,  beach};
    PixPtr page = paper(glassWidth, glassHeight, lidLevel, fineDpi);
    Random hand(0x3a11e7);
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();
    // The bottom of the box above each column, and the right of the box to
    // the left; the first row and column lie against the glass's edges,
    // each a few pixels off.
    std::array<double, 3> above{};
    for (double& a : above)
        a = top + hand.uniform(0, 3) - gap;
    for (int row = 0; row < 3; ++row) {
        double right = left + hand.uniform(0, 3) - gap;
        for (int column = 0; column < 3; ++column) {
            const int i = row * 3 + column;
            const auto [hx, hy] = halfExtent(printWidth, printHeight, tilts[i]);
            // Centres on the hundredth, as the truth records them.
            const Placement p{std::round((right + gap + hx) * 100) / 100,
                              std::round((above[column] + gap + hy) * 100) / 100, printWidth, printHeight,
                              tilts[i]};
            Photo photo(sceneOf[i], printWidth, printHeight, 3001 + i);
            paintPhoto(page.get(), p, photo);
            photos.push_back(photoTruth(p));
            photos.back()["gap"] = gap;
            right = p.centerX + hx;
            above[column] = p.centerY + hy;
        }
    }
    Random noise(301);
    addNoise(page.get(), noise, scannerNoise);
    nlohmann::ordered_json truth = entry("photo");
    truth["photos"] = photos;
    return {std::move(page), truth};
}

namespace {

// The mean of 0.299 R + 0.587 G + 0.114 B over the pixels a placement
// covers whole.
double meanLevel(PIX* page, const Placement& p) {
    double sum = 0;
    long count = 0;
    const double a = p.angleDegrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < pixGetHeight(page); ++y)
        for (int x = 0; x < pixGetWidth(page); ++x) {
            const double dx = x + 0.5 - p.centerX, dy = y + 0.5 - p.centerY;
            const double t = dx * c + dy * s + p.width / 2.0, u = -dx * s + dy * c + p.height / 2.0;
            if (std::min({t, p.width - t, u, p.height - u}) < 1.0) continue;
            l_uint32 w = 0;
            pixGetPixel(page, x, y, &w);
            const Rgb k = colourOf(w);
            sum += 0.299 * k.r + 0.587 * k.g + 0.114 * k.b;
            ++count;
        }
    return count > 0 ? sum / count : 0;
}

// A colour print of the seventies as it comes out of a drawer: two thirds
// of its contrast gone, its shadows lifted, and the cyan dye faded most,
// which leaves a warm cast.
Rgb faded(Rgb c) { return {0.35 * c.r + 132, 0.35 * c.g + 119, 0.35 * c.b + 104}; }

}  // namespace

DrawnSample drawFaded() {
    PixPtr page = paper(glassWidth, glassHeight, lidLevel, fineDpi);
    // 6 x 4 inches, laid off the glass's corner and turned a little.
    const Placement print{1120.0, 980.0, 1800, 1200, 1.5};
    Photo photo(scenes::meadow, print.width, print.height, 3101);
    paintRectangle(page.get(), print, [&](double t, double u) { return faded(photo.at(t, u)); });
    const double mean = meanLevel(page.get(), print);
    Random noise(311);
    addNoise(page.get(), noise, scannerNoise);
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();
    photos.push_back(photoTruth(print));
    photos.back()["tone"] = "faded";
    photos.back()["meanLevel"] = std::round(mean);
    nlohmann::ordered_json truth = entry("photo");
    truth["lidLevel"] = lidLevel;
    truth["photos"] = photos;
    return {std::move(page), truth};
}

namespace {

// Black album card: dyed paper with a faint mottle and fibres, under the
// scanner's light a little above black.
void paintCard(PIX* page, Random& random) {
    const ValueNoise mottle(random, 8), fibres(random, 400);
    const int width = pixGetWidth(page), height = pixGetHeight(page);
    l_uint32* data = pixGetData(page);
    const l_int32 wpl = pixGetWpl(page);
    for (int y = 0; y < height; ++y) {
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            const double level = 20 + 6 * mottle.at(fx, fy) + 4 * fibres.at(fx, fy);
            line[x] = word({level + 1, level, level - 1});
        }
    }
}

// The print's own paper, a little yellowed with age.
constexpr Rgb printPaper{243, 241, 234};

Rgb neutral(Rgb c) {
    const double k = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return {k, k, k};
}

}  // namespace

DrawnSample drawAlbum() {
    PixPtr page(pixCreate(glassWidth, glassHeight, 32));
    pixSetResolution(page.get(), fineDpi, fineDpi);
    Random card(0xa1b0);
    paintCard(page.get(), card);
    struct Print {
        Placement outer;
        int border;
        Scene scene;
        bool gray;
    };
    // Two 3 x 4 inch prints above a 6 x 4 inch one, each stuck down by hand.
    const std::array<Print, 3> prints{{
        {{700.0, 900.0, 900, 1200, -1.5}, 45, harbour, false},
        {{1760.0, 960.0, 900, 1200, 2.0}, 45, scenes::lake, true},
        {{1230.0, 2500.0, 1800, 1200, 0.8}, 50, beach, false},
    }};
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();
    for (size_t i = 0; i < prints.size(); ++i) {
        const Print& print = prints[i];
        Placement picture = print.outer;
        picture.width -= 2 * print.border;
        picture.height -= 2 * print.border;
        paintBorder(page.get(), print.outer, printPaper);
        Photo photo(print.scene, picture.width, picture.height, 3201 + i);
        paintRectangle(page.get(), picture, [&](double t, double u) {
            const Rgb c = photo.at(t, u);
            return print.gray ? neutral(c) : c;
        });
        photos.push_back(photoTruth(picture));
        photos.back()["outerCorners"] = cornersJson(print.outer);
        if (print.gray) photos.back()["tone"] = "gray";
    }
    Random noise(321);
    addNoise(page.get(), noise, scannerNoise);
    nlohmann::ordered_json truth = entry("photo");
    truth["background"] = "black album card";
    truth["photos"] = photos;
    return {std::move(page), truth};
}

namespace {

// Ink laid through a coverage mask: each pixel takes the ink by the share
// the strokes cover, once however many strokes cross it.
class InkMask {
public:
    InkMask(int left, int top, int width, int height)
        : left_(left), top_(top), width_(width), height_(height), cover_(size_t(width) * height) {}

    // A round nib of `radius` at (x, y), its rim antialiased.
    void dab(double x, double y, double radius) {
        const int x0 = std::max(left_, static_cast<int>(x - radius - 1));
        const int x1 = std::min(left_ + width_ - 1, static_cast<int>(x + radius + 1));
        const int y0 = std::max(top_, static_cast<int>(y - radius - 1));
        const int y1 = std::min(top_ + height_ - 1, static_cast<int>(y + radius + 1));
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                const double d = std::hypot(px + 0.5 - x, py + 0.5 - y);
                float& c = cover_[size_t(py - top_) * width_ + (px - left_)];
                c = std::max(c, static_cast<float>(std::clamp(radius - d + 0.5, 0.0, 1.0)));
            }
    }

    void lay(PIX* page, Rgb ink, double opacity) const {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const float c = cover_[size_t(y) * width_ + x];
                if (c <= 0) continue;
                l_uint32 w = 0;
                pixGetPixel(page, left_ + x, top_ + y, &w);
                pixSetPixel(page, left_ + x, top_ + y, word(mix(colourOf(w), ink, c * opacity)));
            }
    }

    // The box round every covered pixel.
    nlohmann::ordered_json extent() const {
        int minX = width_, minY = height_, maxX = -1, maxY = -1;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (cover_[size_t(y) * width_ + x] > 0)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                    maxY = std::max(maxY, y);
        return box(left_ + minX, top_ + minY, maxX - minX + 1, maxY - minY + 1);
    }

private:
    int left_, top_, width_, height_;
    std::vector<float> cover_;
};

// A signature, "M Ellison", in one pen stroke per word. Each letter is a
// few points of its cursive form in units of the x-height, from the
// baseline up; the pen runs a Catmull-Rom spline through them, each point
// moved a little as a hand does, the writing leaning right and rising.
// Downstrokes come out wider than upstrokes, as a nib pressed harder.
struct Letter {
    std::vector<std::array<double, 2>> points;
    double advance;
};

const Letter capitalM{{{0, 0},
                       {0.3, -1.6},
                       {0.55, -2.7},
                       {0.75, -1.2},
                       {0.95, -0.2},
                       {1.2, -2.3},
                       {1.45, -1.0},
                       {1.65, 0},
                       {1.9, -1.9},
                       {2.1, -0.8},
                       {2.3, 0.05}},
                      2.6};
const Letter capitalE{
    {{0.9, -2.2}, {0.5, -2.6}, {0.2, -2.0}, {0.6, -1.3}, {0.15, -1.0}, {0.1, -0.2}, {0.6, 0.05}, {1.0, -0.4}},
    1.0};
const Letter smallL{
    {{0.2, -0.5}, {0.65, -2.0}, {0.55, -2.7}, {0.3, -2.3}, {0.3, -0.7}, {0.5, 0.0}, {0.75, -0.3}}, 0.75};
const Letter smallI{{{0.2, -0.8}, {0.3, -0.2}, {0.5, 0.0}, {0.65, -0.4}}, 0.6};
const Letter smallS{{{0.1, -0.4}, {0.45, -1.1}, {0.35, -0.5}, {0.6, -0.15}, {0.3, 0.0}, {0.6, -0.2}}, 0.7};
const Letter smallO{{{0.1, -0.6},
                     {0.35, -1.0},
                     {0.7, -0.8},
                     {0.55, -0.05},
                     {0.15, -0.3},
                     {0.45, -0.95},
                     {0.75, -0.85},
                     {0.95, -0.7}},
                    0.95};
const Letter smallN{{{0.0, -0.6},
                     {0.15, -1.0},
                     {0.2, 0.0},
                     {0.4, -0.9},
                     {0.65, -0.95},
                     {0.7, -0.1},
                     {0.9, 0.05},
                     {1.1, -0.4}},
                    1.1};

// One word written from (x, baseline): its stroke through every letter's
// points, `xHeight` pixels high.
void writeWord(InkMask& mask, std::initializer_list<const Letter*> letters, double x, double baseline,
               double xHeight, Random& random) {
    constexpr double lean = 0.3, rise = 0.04, nib = 3.0;
    std::vector<std::array<double, 2>> path;
    double pen = 0;
    for (const Letter* letter : letters) {
        for (const auto& p : letter->points) {
            const double px = (pen + p[0] + 0.06 * random.normal()) * xHeight;
            const double py = (p[1] + 0.05 * random.normal()) * xHeight;
            path.push_back({x + px - lean * py, baseline + py - rise * px});
        }
        pen += letter->advance;
    }
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const auto& p0 = path[i > 0 ? i - 1 : i];
        const auto& p1 = path[i];
        const auto& p2 = path[i + 1];
        const auto& p3 = path[i + 2 < path.size() ? i + 2 : i + 1];
        const double length = std::hypot(p2[0] - p1[0], p2[1] - p1[1]);
        const int dabs = std::max(2, static_cast<int>(length / 0.4));
        for (int k = 0; k < dabs; ++k) {
            const double t = double(k) / dabs, t2 = t * t, t3 = t2 * t;
            auto spline = [&](int c) {
                return 0.5 *
                       (2 * p1[c] + (p2[c] - p0[c]) * t + (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * t2 +
                        (3 * p1[c] - p0[c] - 3 * p2[c] + p3[c]) * t3);
            };
            const double down = (p2[1] - p1[1]) / std::max(length, 1.0);
            mask.dab(spline(0), spline(1), nib * (0.85 + 0.35 * std::clamp(down, 0.0, 1.0)));
        }
    }
}

void writeSignature(InkMask& mask, double x0, double baseline, Random& random) {
    constexpr double xHeight = 62;
    writeWord(mask, {&capitalM}, x0, baseline, xHeight, random);
    const double surname = x0 + 2.9 * xHeight;
    writeWord(mask, {&capitalE, &smallL, &smallL, &smallI, &smallS, &smallO, &smallN}, surname, baseline - 8,
              xHeight, random);
    // The dot of the i, and a stroke back under the name.
    mask.dab(surname + 3.2 * xHeight, baseline - 8 - 1.5 * xHeight, 4.5);
    for (int k = 0; k <= 1200; ++k) {
        const double s = k / 1200.0;
        mask.dab(surname + 6.6 * xHeight - 7.0 * xHeight * s,
                 baseline + 30 - 22 * std::sin(std::numbers::pi * s), 2.8 * (1.0 - 0.55 * s));
    }
}

// A blot where the pen rested: a ragged disc with a few drops thrown off.
void dropBlot(InkMask& mask, double x, double y, double radius, Random& random) {
    std::array<double, 4> phase{};
    for (double& p : phase)
        p = random.uniform() * 2 * std::numbers::pi;
    for (double dy = -2 * radius; dy <= 2 * radius; dy += 0.5)
        for (double dx = -2 * radius; dx <= 2 * radius; dx += 0.5) {
            const double a = std::atan2(dy, dx);
            const double rim =
                radius * (1 + 0.18 * std::sin(3 * a + phase[0]) + 0.1 * std::sin(5 * a + phase[1]) +
                          0.06 * std::sin(9 * a + phase[2]));
            if (std::hypot(dx, dy) <= rim) mask.dab(x + dx, y + dy, 0.7);
        }
    for (int k = 0; k < 4; ++k) {
        const double a = phase[3] + k * 1.7, r = radius * (1.6 + 0.5 * random.uniform());
        mask.dab(x + r * std::cos(a), y + r * std::sin(a), 2 + 3 * random.uniform());
    }
}

const char* const letterText[] = {
    "Thank you for your letter of the twelfth and for the kind words about my late husband's "
    "photographs of the village. I have now been through the boxes in the loft and found a good many "
    "more than I expected, most of them from the years before the war.",
    "Among them are prints of the old mill while it was still working, the flood of nineteen "
    "forty-seven seen from the church tower, and several of the school with the children lined up "
    "in the yard. Many have names and dates written on the back in his hand.",
    "I should be glad for the Society to borrow them for copying, on the understanding that they "
    "come back to me afterwards, as they mean a great deal to the family. Perhaps someone could call "
    "one afternoon next week to collect them; I am at home most days after two.",
    "Please give my regards to Mr Haworth and tell him that I still have the map he asked about.",
};

constexpr Rgb typeInk{38, 36, 40};
constexpr Rgb penInk{28, 38, 105};

}  // namespace

DrawnSample drawLetter() {
    PixPtr page = paper(glassWidth, glassHeight, lidLevel, fineDpi);
    const Font type = font(12);
    const l_uint32 ink = word(typeInk);
    const int margin = 300, step = type->lineheight * 13 / 10;
    int y = 330;
    for (const char* line : {"14 Mill Lane", "Hartley Green", "Kent TN15 7AB", "", "3 March 1987"}) {
        setLine(page.get(), type.get(), ink, 1600, y, line);
        y += step;
    }
    y += step;
    for (const char* line :
         {"The Secretary", "Hartley Green Historical Society", "The Old School House", "Hartley Green"}) {
        setLine(page.get(), type.get(), ink, margin, y, line);
        y += step;
    }
    y += 2 * step;
    setLine(page.get(), type.get(), ink, margin, y, "Dear Mrs Whitfield,");
    y = setText(page.get(), type.get(), ink, margin, y + 2 * step, glassWidth - 2 * margin, 4, 0, letterText);
    setLine(page.get(), type.get(), ink, margin, y + step, "Yours sincerely,");
    const int signatureLine = y + 5 * step;

    InkMask pen(margin - 50, signatureLine - 320, 1000, 500);
    Random hand(0x5167);
    writeSignature(pen, margin + 20, signatureLine, hand);
    const nlohmann::ordered_json signature = pen.extent();
    InkMask blot(margin + 700, signatureLine - 200, 200, 200);
    dropBlot(blot, margin + 800, signatureLine - 100, 16, hand);
    pen.lay(page.get(), penInk, 0.92);
    blot.lay(page.get(), penInk, 1.0);
    setLine(page.get(), type.get(), ink, margin, signatureLine + 2 * step, "Margaret Ellison (Mrs)");

    blur(page.get());
    Random noise(331);
    addNoise(page.get(), noise, sheetNoise);
    nlohmann::ordered_json truth = entry("text");
    truth["text"] = {{"signature", signature}, {"blot", blot.extent()}};
    return {std::move(page), truth};
}

namespace {

// A filled polygon: the pixels whose centres lie inside it (even-odd).
void fillPolygon(PIX* page, const std::vector<std::array<double, 2>>& points, Rgb colour) {
    double top = points[0][1], bottom = top;
    for (const auto& p : points)
        top = std::min(top, p[1]), bottom = std::max(bottom, p[1]);
    const l_uint32 w = word(colour);
    for (int y = std::max(0, static_cast<int>(top)); y <= std::min(pixGetHeight(page) - 1, int(bottom));
         ++y) {
        const double cy = y + 0.5;
        std::vector<double> crossings;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            if ((a[1] <= cy) != (b[1] <= cy))
                crossings.push_back(a[0] + (cy - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2)
            for (int x = std::max(0, static_cast<int>(std::ceil(crossings[i] - 0.5)));
                 x <= std::min(pixGetWidth(page) - 1, static_cast<int>(std::floor(crossings[i + 1] - 0.5)));
                 ++x)
                pixSetPixel(page, x, y, w);
    }
}

// A box of the diagram: a dark outline round a flat fill, its label inside.
void diagramBox(PIX* page, L_BMF* label, int x, int y, int w, int h, Rgb fill, const char* text) {
    constexpr int outline = 5;
    fillRect(page, x, y, w, h, {40, 44, 52});
    fillRect(page, x + outline, y + outline, w - 2 * outline, h - 2 * outline, fill);
    l_int32 textWidth = 0;
    bmfGetStringWidth(label, text, &textWidth);
    setLine(page, label, word({30, 30, 34}), x + (w - textWidth) / 2, y + h / 2 + label->lineheight / 3,
            text);
}

// An arrow from (x0, y0) to (x1, y1): a thick shaft and a solid head.
void arrow(PIX* page, double x0, double y0, double x1, double y1) {
    const double length = std::hypot(x1 - x0, y1 - y0), ux = (x1 - x0) / length, uy = (y1 - y0) / length;
    constexpr double head = 40, half = 18;
    const double bx = x1 - head * ux, by = y1 - head * uy;
    pixRenderLineArb(page, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(bx),
                     static_cast<int>(by), 6, 40, 44, 52);
    fillPolygon(page, {{x1, y1}, {bx - half * uy, by + half * ux}, {bx + half * uy, by - half * ux}},
                {40, 44, 52});
}

const char* const springText[] = {
    "Until the reservoir was built the village drew all its water from the spring below Cold Harbour "
    "Farm. A stone culvert carried it to a settling tank by the lane, and from there it ran by gravity "
    "to the two tanks that served the upper and lower ends of the street.",
    "The figure shows the course of the water as the parish engineer described it in his report, "
    "with the overflow that fed the horse trough and, in dry summers, the hand pump that lifted water "
    "back from the lower tank when the spring ran low.",
    "The scheme was extended twice, first to the new cottages on the hill road and later to the "
    "school, before the mains reached the village and the tanks were filled in. Only the culvert "
    "mouth and the trough can still be seen, the trough now planted with flowers by the Society.",
};

constexpr Rgb panelTint{226, 236, 246};
constexpr Rgb fillWarm{238, 160, 70};
constexpr Rgb fillCool{84, 160, 172};
constexpr Rgb fillPale{250, 250, 248};

}  // namespace

DrawnSample drawDiagram() {
    PixPtr page = paper(glassWidth, glassHeight, lidLevel, fineDpi);
    const Font heading = font(20), body = font(10), label = font(12);
    const l_uint32 ink = word({24, 24, 26});
    const int margin = 240, textWidth = glassWidth - 2 * margin;
    setLine(page.get(), heading.get(), ink, margin, 300, "The Village Water Supply");
    const int below = setText(page.get(), body.get(), ink, margin, 420, textWidth, 2, 0, springText);

    const int panelTop = below + 40, panelHeight = 1300;
    fillRect(page.get(), margin, panelTop, textWidth, panelHeight, panelTint);
    // The figure: spring, settling tank and the two street tanks in a
    // chain, the trough and the pump off to the side.
    const int figureLeft = margin + 120, figureTop = panelTop + 140;
    const int boxW = 420, boxH = 220, pitch = 560;
    diagramBox(page.get(), label.get(), figureLeft, figureTop, boxW, boxH, fillCool, "Spring");
    diagramBox(page.get(), label.get(), figureLeft + pitch, figureTop, boxW, boxH, fillPale, "Settling tank");
    diagramBox(page.get(), label.get(), figureLeft + 2 * pitch, figureTop, boxW, boxH, fillWarm,
               "Upper tank");
    diagramBox(page.get(), label.get(), figureLeft + 2 * pitch, figureTop + 600, boxW, boxH, fillWarm,
               "Lower tank");
    diagramBox(page.get(), label.get(), figureLeft + pitch, figureTop + 600, boxW, boxH, fillPale, "Trough");
    const double mid = figureTop + boxH / 2.0;
    arrow(page.get(), figureLeft + boxW, mid, figureLeft + pitch - 4, mid);
    arrow(page.get(), figureLeft + pitch + boxW, mid, figureLeft + 2 * pitch - 4, mid);
    arrow(page.get(), figureLeft + 2 * pitch + boxW / 2.0, figureTop + boxH,
          figureLeft + 2 * pitch + boxW / 2.0, figureTop + 596);
    arrow(page.get(), figureLeft + 2 * pitch, figureTop + 600 + boxH / 2.0, figureLeft + pitch + boxW + 4,
          figureTop + 600 + boxH / 2.0);
    // The pump: a disc that lifts water back from the lower tank.
    const int pumpX = figureLeft + boxW / 2, pumpY = figureTop + 600 + boxH / 2, pumpR = 110;
    std::vector<std::array<double, 2>> disc;
    for (int k = 0; k < 72; ++k)
        disc.push_back({pumpX + pumpR * std::cos(k * std::numbers::pi / 36),
                        pumpY + pumpR * std::sin(k * std::numbers::pi / 36)});
    fillPolygon(page.get(), disc, {40, 44, 52});
    for (auto& p : disc)
        p = {pumpX + (p[0] - pumpX) * 0.95, pumpY + (p[1] - pumpY) * 0.95};
    fillPolygon(page.get(), disc, fillCool);
    setLine(page.get(), label.get(), word({30, 30, 34}), pumpX - 60, pumpY + 15, "Pump");
    arrow(page.get(), figureLeft + 2 * pitch + boxW / 2.0 - 160, figureTop + 600 + boxH + 10, pumpX + 40,
          pumpY + pumpR + 30);
    setLine(page.get(), body.get(), ink, margin + 120, panelTop + panelHeight - 80,
            "Figure 3. The spring's water from the culvert to the street tanks.");
    const int figureWidth = 2 * pitch + boxW, figureHeight = 600 + boxH + 40;

    setText(page.get(), body.get(), ink, margin, panelTop + panelHeight + 110, textWidth, 1, 2, springText);
    blur(page.get());
    Random noise(341);
    addNoise(page.get(), noise, sheetNoise);
    nlohmann::ordered_json truth = entry("mixed");
    truth["mixed"] = {{"panel", box(margin, panelTop, textWidth, panelHeight)},
                      {"figure", box(figureLeft, figureTop, figureWidth, figureHeight)}};
    return {std::move(page), truth};
}

}  // namespace drawn
