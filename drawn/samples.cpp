// samples.cpp: the eight sample scans at 150 dpi, and the list of all.
#include "samples.h"

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>

#include "photo.h"
#include "text.h"

namespace drawn {

namespace {

// Draws test pages with known contents and encodes them to files. A draw function paints a page
// and returns it with a truth record begun by entry(); allSamples ties it to a file name, a format
// and a quality, and samples() hands that table out. The caller draws a sample and passes the page
// to writeSample, which gets its bytes from encodeSample. Random seeds are fixed numbers, so the
// order in which a function takes random values is part of its result.
constexpr int sampleDpi = 150;
// A4 at 150 dpi.
constexpr int pageWidth = 1240;
constexpr int pageHeight = 1754;
constexpr int flatbedWidth = 1200;
constexpr int flatbedHeight = 1600;
constexpr l_uint8 paperLevel = 246;
constexpr double scannerNoise = 3.0;

nlohmann::ordered_json entry(const char* pageType) { return {{"pageType", pageType}, {"dpi", sampleDpi}}; }

DrawnSample drawPhotos() {
    PixPtr page = paper(flatbedWidth, flatbedHeight, paperLevel, sampleDpi);
    const std::array<Placement, 3> placements{{
        {330.0, 320.0, 440, 320, 3.0},
        {860.0, 560.0, 380, 500, -5.0},
        {570.0, 1190.0, 600, 400, 7.0},
    }};
    const std::array<Scene, 3> sceneOf{{scenes::lake, scenes::dusk, scenes::meadow}};
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();
    for (size_t i = 0; i < placements.size(); ++i) {
        // Placement i goes with scene i, and a seed of its own (1000 to 1002) gives each print
        // different noise and blobs.
        Photo photo(sceneOf[i], placements[i].width, placements[i].height, 1000 + i);
        paintPhoto(page.get(), placements[i], photo);
        photos.push_back(photoTruth(placements[i]));
    }
    Random random(7);
    // Noise goes on last so that the grain covers prints and lid alike; a print painted afterwards
    // would be free of it.
    addNoise(page.get(), random, scannerNoise);
    nlohmann::ordered_json truth = entry("photo");
    truth["photos"] = photos;
    return {std::move(page), truth};
}

// Sets the text upright on a 1 bpp page, the depth that the G4 encoding of text.tif needs, then
// turns the whole page, so the skew in the truth is the angle applied and not a measured one.
DrawnSample drawText() {
    constexpr double skewDegrees = 1.0;
    PixPtr page(pixCreate(pageWidth, pageHeight, 1));
    pixSetResolution(page.get(), sampleDpi, sampleDpi);
    const Font title = font(14), body = font(6);
    setLine(page.get(), title.get(), 1, 150, 200, "Minutes of the Parish Meeting");
    setText(page.get(), body.get(), 1, 150, 300, pageWidth - 300, 8);
    // pixRotate takes radians and turns clockwise when positive: 1 degree is about 0.01745. The
    // closing zeros keep the page at its size instead of enlarging it to hold the turned corners.
    PixPtr skewed(pixRotate(page.get(), static_cast<l_float32>(skewDegrees * std::numbers::pi / 180.0),
                            L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0));
    // The rotation yields a new PIX, so the resolution is set on the one that is returned.
    pixSetResolution(skewed.get(), sampleDpi, sampleDpi);
    nlohmann::ordered_json truth = entry("text");
    truth["text"] = {{"skew", skewDegrees}};
    return {std::move(skewed), truth};
}

nlohmann::ordered_json box(int left, int top, int width, int height) {
    return {{"left", left}, {"top", top}, {"width", width}, {"height", height}};
}

DrawnSample drawMixed() {
    PixPtr page = paper(pageWidth, pageHeight, 255, sampleDpi);
    const Font title = font(14), body = font(6);
    const l_uint32 ink = word({20, 20, 20});
    setLine(page.get(), title.get(), ink, 120, 170, "Harvest Report");
    const int columnWidth = 470;
    setText(page.get(), body.get(), ink, 120, 260, columnWidth, 2, 0);
    setText(page.get(), body.get(), ink, 650, 260, columnWidth, 2, 2);

    // A bar chart in the lower half: axes, gridlines, five coloured bars.
    const int chartLeft = 180, chartBottom = 1560, chartWidth = 880, chartHeight = 520;
    for (int g = 1; g <= 4; ++g) {
        // The lines lie 520 / 5 = 104 pixels apart, at 1456, 1352, 1248 and 1144.
        const int gy = chartBottom - g * chartHeight / 5;
        pixRenderLineArb(page.get(), chartLeft, gy, chartLeft + chartWidth, gy, 1, 190, 190, 190);
    }
    const std::array<Rgb, 5> colours{
        {{200, 60, 50}, {60, 120, 200}, {70, 160, 80}, {230, 170, 40}, {130, 80, 160}}};
    const std::array<double, 5> values{0.55, 0.8, 0.35, 0.95, 0.6};
    for (size_t i = 0; i < colours.size(); ++i) {
        // A value is a share of the chart height: 0.8 of 520 is 416 pixels, so that bar tops out
        // at 1144, level with the fourth gridline.
        const int barHeight = static_cast<int>(values[i] * chartHeight);
        // Bars 110 wide on a pitch of 165 start at 240 and the last ends at 1010, short of the
        // axis end at 1060. They cover the gridlines drawn before them.
        fillRect(page.get(), chartLeft + 60 + static_cast<int>(i) * 165, chartBottom - barHeight, 110,
                 barHeight, colours[i]);
    }
    // The axes come after the bars so that the baseline runs unbroken across their feet.
    pixRenderLineArb(page.get(), chartLeft, chartBottom, chartLeft + chartWidth, chartBottom, 3, 20, 20, 20);
    pixRenderLineArb(page.get(), chartLeft, chartBottom, chartLeft, chartBottom - chartHeight - 20, 3, 20, 20,
                     20);
    const char* labels[] = {"Wheat", "Barley", "Oats", "Rape", "Beans"};
    // The labels use the bars' pitch of 165 and start 10 pixels in from each bar's left edge; a
    // change to one needs the other.
    for (size_t i = 0; i < std::size(labels); ++i)
        setLine(page.get(), body.get(), ink, chartLeft + 70 + static_cast<int>(i) * 165, chartBottom + 40,
                labels[i]);
    setLine(page.get(), body.get(), ink, chartLeft, chartBottom - chartHeight - 40,
            "Yield per acre against last year");
    nlohmann::ordered_json truth = entry("mixed");
    // The box is the plot area alone, 880 x 520 from (180, 1040). The vertical axis runs 20 pixels
    // above it.
    truth["mixed"] = {{"chart", box(chartLeft, chartBottom - chartHeight, chartWidth, chartHeight)}};
    return {std::move(page), truth};
}

// The hard cases of a flatbed scan: an over-exposed print almost as light
// as the lid, a print with a white border (either its picture or the whole
// print is a right answer), two prints 8 pixels apart and a print tilted by
// 10 degrees.
DrawnSample drawFlatbed() {
    PixPtr page = paper(flatbedWidth, flatbedHeight, paperLevel, sampleDpi);
    nlohmann::ordered_json photos = nlohmann::ordered_json::array();

    const Placement bright{300.0, 230.0, 400, 280, 0.0};
    Photo brightPhoto(scenes::meadow, bright.width, bright.height, 2001);
    // The lift goes three quarters of the way to white: a level of 100 becomes about 216, not far
    // below the paper's 246.
    paintPhoto(page.get(), bright, brightPhoto, 0.75);
    photos.push_back(photoTruth(bright));
    // back() is the entry just pushed, so a print's extra keys must be added before the next push.
    photos.back()["tone"] = "bright";

    // The border is 24 pixels of print paper around a 320 x 220 picture.
    const Placement bordered{870.0, 250.0, 320, 220, 2.0};
    const Placement borderedOuter{870.0, 250.0, 368, 268, 2.0};
    // This fills the whole outer rectangle, so it has to come before the picture. The shared
    // centre and tilt keep the border even on all sides.
    paintBorder(page.get(), borderedOuter, {252, 252, 251});
    Photo borderedPhoto(scenes::dusk, bordered.width, bordered.height, 2002);
    paintPhoto(page.get(), bordered, borderedPhoto);
    photos.push_back(photoTruth(bordered));
    photos.back()["outerCorners"] = cornersJson(borderedOuter);

    // Two prints side by side with 8 pixels of lid between them.
    const Placement left{330.0, 720.0, 420, 300, 0.0};
    // The left print ends at 330 + 210 = 540; 8 more is 548, and half of 360 on top gives the
    // centre, 728. The gap entries below repeat the 8 and must change with it.
    const Placement right{330.0 + 210 + 8 + 180, 720.0, 360, 300, 0.0};
    Photo leftPhoto(scenes::lake, left.width, left.height, 2003);
    Photo rightPhoto(scenes::dusk, right.width, right.height, 2004);
    paintPhoto(page.get(), left, leftPhoto);
    paintPhoto(page.get(), right, rightPhoto);
    photos.push_back(photoTruth(left));
    photos.back()["gap"] = 8;
    photos.push_back(photoTruth(right));
    photos.back()["gap"] = 8;

    const Placement tilted{600.0, 1250.0, 520, 360, 10.0};
    Photo tiltedPhoto(scenes::lake, tilted.width, tilted.height, 2005);
    paintPhoto(page.get(), tilted, tiltedPhoto);
    photos.push_back(photoTruth(tilted));

    Random random(13);
    addNoise(page.get(), random, scannerNoise);
    nlohmann::ordered_json truth = entry("photo");
    truth["photos"] = photos;
    return {std::move(page), truth};
}

// Text above and below a line chart: thin axes, gridlines and two data
// series that fall apart into pieces the size of letters.
DrawnSample drawLineChart() {
    PixPtr page = paper(pageWidth, pageHeight, 255, sampleDpi);
    const Font title = font(14), body = font(6);
    const l_uint32 ink = word({20, 20, 20});
    setLine(page.get(), title.get(), ink, 120, 170, "River Levels");
    setText(page.get(), body.get(), ink, 120, 260, pageWidth - 240, 2, 1);
    const int left = 200, bottom = 1180, chartWidth = 840, chartHeight = 440;
    for (int g = 1; g <= 4; ++g) {
        const int gy = bottom - g * chartHeight / 5;
        pixRenderLineArb(page.get(), left, gy, left + chartWidth, gy, 1, 200, 200, 200);
    }
    pixRenderLineArb(page.get(), left, bottom, left + chartWidth, bottom, 2, 20, 20, 20);
    pixRenderLineArb(page.get(), left, bottom, left, bottom - chartHeight - 10, 2, 20, 20, 20);
    const std::array<double, 9> first{0.2, 0.35, 0.3, 0.55, 0.7, 0.62, 0.8, 0.74, 0.9};
    const std::array<double, 9> second{0.1, 0.15, 0.25, 0.2, 0.4, 0.45, 0.38, 0.5, 0.55};
    // Whole-number division gives 93 pixels a step, so the nine points run from x = 240 to 984,
    // inside the axis that ends at 1040.
    const int step = chartWidth / static_cast<int>(first.size());
    // Nine points make eight segments, and the bound keeps the read at i + 1 in range. It serves
    // both series because both hold nine values.
    for (size_t i = 0; i + 1 < first.size(); ++i) {
        const int xa = left + 40 + static_cast<int>(i) * step, xb = xa + step;
        pixRenderLineArb(page.get(), xa, bottom - static_cast<int>(first[i] * chartHeight), xb,
                         bottom - static_cast<int>(first[i + 1] * chartHeight), 2, 200, 60, 50);
        pixRenderLineArb(page.get(), xa, bottom - static_cast<int>(second[i] * chartHeight), xb,
                         bottom - static_cast<int>(second[i + 1] * chartHeight), 2, 60, 120, 200);
    }
    setLine(page.get(), body.get(), ink, left, bottom + 50, "Level at the weir, in metres, by month");
    setText(page.get(), body.get(), ink, 120, bottom + 130, pageWidth - 240, 2, 3);
    nlohmann::ordered_json truth = entry("mixed");
    truth["mixed"] = {{"chart", box(left, bottom - chartHeight, chartWidth, chartHeight)}};
    return {std::move(page), truth};
}

// A poster of large flat-coloured shapes with a few labels: a graphic page
// whose shapes are big and dense enough to be taken for photos.
DrawnSample drawShapes() {
    PixPtr page = paper(pageWidth, pageHeight, 255, sampleDpi);
    fillRect(page.get(), 120, 160, 460, 380, {220, 70, 60});
    fillRect(page.get(), 660, 160, 460, 380, {60, 130, 210});
    fillRect(page.get(), 120, 620, 1000, 260, {250, 190, 40});
    PTA* disc = generatePtaFilledCircle(170);
    // The disc's points start at (0, 0), so the shift sets its left and top: with radius 170 the
    // first covers x from 270 to 610, the second from 630 to 970. ptaTransform returns a new
    // array, so disc can be used again and all three are destroyed.
    PTA* moved = ptaTransform(disc, 270, 950, 1.0f, 1.0f);
    pixRenderPtaArb(page.get(), moved, 70, 160, 90);
    ptaDestroy(&moved);
    PTA* second = ptaTransform(disc, 630, 950, 1.0f, 1.0f);
    pixRenderPtaArb(page.get(), second, 140, 80, 170);
    ptaDestroy(&second);
    ptaDestroy(&disc);
    fillRect(page.get(), 120, 1350, 1000, 220, {40, 40, 40});
    const Font body = font(10);
    const l_uint32 ink = word({20, 20, 20});
    setLine(page.get(), body.get(), ink, 1010, 1100, "North");
    setLine(page.get(), body.get(), ink, 1010, 1200, "South");
    return {std::move(page), entry("graphic")};
}

// An empty sheet with dust: a few specks of two to four pixels.
DrawnSample drawSpecks() {
    PixPtr page = paper(pageWidth, pageHeight, paperLevel, sampleDpi);
    Random random(17);
    for (int i = 0; i < 8; ++i) {
        // uniform() stays below 1, so x runs from 100 to 1139 and even a 4 pixel speck lies within
        // the page.
        const int x = 100 + static_cast<int>(random.uniform() * (pageWidth - 200));
        const int y = 100 + static_cast<int>(random.uniform() * (pageHeight - 200));
        // The product stays below 3 and truncates to 0, 1 or 2.
        const int side = 2 + static_cast<int>(random.uniform() * 3);
        fillRect(page.get(), x, y, side, side, {60, 60, 60});
    }
    // The noise continues the sequence the specks began, so one speck more would change the grain
    // too.
    addNoise(page.get(), random, 1.5);
    return {std::move(page), entry("blank")};
}

// Paper and grain alone, at the same noise strength as the dusty sheet but from another seed.
DrawnSample drawBlank() {
    PixPtr page = paper(pageWidth, pageHeight, paperLevel, sampleDpi);
    Random random(11);
    addNoise(page.get(), random, 1.5);
    return {std::move(page), entry("blank")};
}

constexpr int photoQuality = 85;
constexpr int sheetQuality = 75;
// The 300 dpi pages are four times the pixels: a scanner's everyday JPEG
// setting keeps each file near the size of the 150 dpi photo pages.
constexpr int fineQuality = 70;

// A quality of 0 stands with the formats for which encodeSample doesn't read it. The order here is
// the order in which samples() lists them.
constexpr Sample allSamples[] = {
    {"photos.jpg", FileKind::Jpeg, photoQuality, drawPhotos},
    {"text.tif", FileKind::TiffG4, 0, drawText},
    {"mixed.png", FileKind::Png, 0, drawMixed},
    {"blank.jpg", FileKind::Jpeg, sheetQuality, drawBlank},
    {"flatbed.jpg", FileKind::Jpeg, photoQuality, drawFlatbed},
    {"linechart.png", FileKind::Png, 0, drawLineChart},
    {"shapes.png", FileKind::Png, 0, drawShapes},
    {"specks.jpg", FileKind::Jpeg, sheetQuality, drawSpecks},
    {"wallets.jpg", FileKind::Jpeg, fineQuality, drawWallets},
    {"faded.jpg", FileKind::Jpeg, fineQuality, drawFaded},
    {"album.jpg", FileKind::Jpeg, fineQuality, drawAlbum},
    {"letter.jpg", FileKind::Jpeg, fineQuality, drawLetter},
    {"diagram.jpg", FileKind::Jpeg, fineQuality, drawDiagram},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Sample> samples() { return allSamples; }

// An empty result means that the encoding failed; writeSample relies on this.
std::vector<l_uint8> encodeSample(const Sample& sample, PIX* page) {
    l_uint8* data = nullptr;
    size_t size = 0;
    // Starts as failed, so a kind that matches no case yields no bytes. The Leptonica writers
    // return 0 on success.
    l_int32 failed = 1;
    switch (sample.kind) {
    case FileKind::Jpeg:
        failed = pixWriteMemJpeg(&data, &size, page, sample.jpegQuality, 0);
        break;
    case FileKind::Png:
        failed = pixWriteMemPng(&data, &size, page, 0.0f);
        break;
    case FileKind::TiffG4:
        failed = pixWriteMemTiff(&data, &size, page, IFF_TIFF_G4);
        break;
    }
    std::vector<l_uint8> bytes;
    if (failed == 0 && data != nullptr) bytes.assign(data, data + size);
    // Leptonica allocated the buffer, so its own lept_free releases it, once the bytes are copied.
    lept_free(data);
    return bytes;
}

bool writeSample(const Sample& sample, PIX* page, const std::string& path) {
    const std::vector<l_uint8> bytes = encodeSample(sample, page);
    // Tested before the file is opened, because trunc would otherwise empty an existing file for a
    // page that can't be encoded.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after flush()
    // covers all three steps.
    return static_cast<bool>(out.flush());
}

}  // namespace drawn
