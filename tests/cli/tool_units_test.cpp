// tool_units_test.cpp: the page pipeline and image files, in process.
//   corners        the rotated rectangle's corner pixels on the page
//   straighten     crops sample the page along the rectangle's sides
//   readPage       every depth and format comes out as the same levels
//   analyzePage    every failed analyzer allocation is an out-of-memory report;
//                  a box ruled round text, a panel of text on a tint (a
//                  thin rule round it too) or a signature keeps a text
//                  page a text page, and
//                  a chart with a few labels is a graphic page (code on
//                  a tint, in pale ink too, or in a ruled box beside it,
//                  the page's only text, or prose of short
//                  words, makes it mixed), a few specks a
//                  blank page, prints inside a drawn frame a photo page,
//                  gray prints on an album's card among its prints, a
//                  flat print among prints on the lid
//   looksDrawn     a chart or a box of text that the analysis took for a
//                  photo, against photographs textured, clipped or stark
//   looksLikeScreenshot  a dialog box of flat fills, and a QR code, against
//                  photographs soft and gray or textured
//   withoutLabels  a picture's side taken back past a label on paper, but
//                  not past a light sky or a white border
//   grownOverEvenLines  a print grown over its border and the lid round it,
//                  never into text
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "ImageFile.h"
#include "Page.h"
#include "chart_check.h"
#include "fail_allocation.h"
#include "leptonica_image.h"
#include "panel_check.h"
#include "picture_sides.h"
#include "refine.h"
#include "screen_check.h"
#include "shade_check.h"
#include "test_page.h"

namespace {

using pageanalyzer::Image;
using pageanalyzer::PixPtr;
using pageanalyzer::Region;

Region rectangle(int32_t left, int32_t top, int32_t originX, int32_t originY, int32_t rotWidth,
                 int32_t rotHeight, double degrees) {
    Region r{};
    r.left = left;
    r.top = top;
    r.originX = originX;
    r.originY = originY;
    r.rotWidth = rotWidth;
    r.rotHeight = rotHeight;
    r.angle = degrees * std::numbers::pi / 180.0;
    return r;
}

TEST(ToolCorners, AreTheCornerPixelsAlongTheSides) {
    const struct {
        Region region;
        double corners[4][2];
    } cases[] = {
        // Axis-aligned: the box's own corner pixels.
        {rectangle(10, 20, 0, 0, 5, 3, 0.0), {{10, 20}, {14, 20}, {14, 22}, {10, 22}}},
        // A quarter turn: the first side runs down the page, the second to
        // the left of it.
        {rectangle(0, 0, 9, 0, 5, 3, 90.0), {{9, 0}, {9, 4}, {7, 4}, {7, 0}}},
        // 30 degrees from a corner at (100, 50): sides of 11 and 21 pixels.
        {rectangle(90, 50, 10, 0, 11, 21, 30.0),
         {{100, 50},
          {100 + 10 * std::cos(std::numbers::pi / 6), 50 + 10 * std::sin(std::numbers::pi / 6)},
          {100 + 10 * std::cos(std::numbers::pi / 6) - 20 * std::sin(std::numbers::pi / 6),
           50 + 10 * std::sin(std::numbers::pi / 6) + 20 * std::cos(std::numbers::pi / 6)},
          {100 - 20 * std::sin(std::numbers::pi / 6), 50 + 20 * std::cos(std::numbers::pi / 6)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region.angle);
        const auto corners = pageanalyzer::cornersOf(c.region);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(corners[k].x, c.corners[k][0], 1e-9) << "corner " << k;
            EXPECT_NEAR(corners[k].y, c.corners[k][1], 1e-9) << "corner " << k;
        }
    }
}

// A page whose red channel is the column and green the row, so that every
// bilinear sample tells where it was taken.
PixPtr coordinatePage(int size) {
    PixPtr pix(pixCreate(size, size, 32));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixSetRGBPixel(pix.get(), x, y, x, y, 0);
    return pix;
}

TEST(ToolStraighten, SamplesAlongTheSidesInsideTheInset) {
    PixPtr page = coordinatePage(200);
    const Image pageImage = pageanalyzer::imageOfPix(PixPtr(pixClone(page.get())));
    const pageanalyzer::Raster raster = pageImage.raster();
    const struct {
        Region region;
        int inset;
    } cases[] = {
        {rectangle(40, 30, 0, 0, 60, 40, 0.0), 0},   {rectangle(40, 30, 0, 0, 60, 40, 0.0), 2},
        {rectangle(40, 30, 20, 0, 80, 50, 12.0), 0}, {rectangle(40, 30, 20, 0, 80, 50, -7.5), 2},
        {rectangle(40, 30, 0, 0, 60, 40, 0.0), -3},  {rectangle(40, 30, 20, 0, 80, 50, 0.2), -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.region.angle) + " inset " + std::to_string(c.inset));
        PixPtr crop = pageanalyzer::pixOfImage(pageanalyzer::straighten(raster, c.region, c.inset));
        ASSERT_TRUE(crop);
        ASSERT_EQ(pixGetWidth(crop.get()), c.region.rotWidth - 2 * c.inset);
        ASSERT_EQ(pixGetHeight(crop.get()), c.region.rotHeight - 2 * c.inset);
        const double cs = std::cos(c.region.angle), sn = std::sin(c.region.angle);
        for (int u = 0; u < pixGetHeight(crop.get()); u += 7)
            for (int t = 0; t < pixGetWidth(crop.get()); t += 7) {
                const double tt = t + c.inset, uu = u + c.inset;
                const double x = c.region.left + c.region.originX + tt * cs - uu * sn;
                const double y = c.region.top + c.region.originY + tt * sn + uu * cs;
                l_int32 r = 0, g = 0, b = 0;
                pixGetRGBPixel(crop.get(), t, u, &r, &g, &b);
                // Bilinear interpolation of a linear ramp is the ramp, up to
                // rounding to a level.
                EXPECT_NEAR(r, x, 0.51) << t << "," << u;
                EXPECT_NEAR(g, y, 0.51) << t << "," << u;
            }
    }
    EXPECT_FALSE(pageanalyzer::straighten(raster, rectangle(0, 0, 0, 0, 4, 4, 0.0), 2))
        << "nothing left inside the inset";
}

// The level the tool hands the analyzer for column x of a decoded page.
struct Rgb {
    l_int32 r, g, b;
};
Rgb decodedAt(const std::string& path, int x) {
    std::string error;
    Rgb c{-1, -1, -1};
    std::unique_ptr<pageanalyzer::ImageFile> file = pageanalyzer::openImage(path, error);
    pageanalyzer::DecodedPage page;
    if (!file || !file->readPage(0, page, error)) {
        ADD_FAILURE() << path << ": " << error;
        return c;
    }
    EXPECT_FALSE(page.image.gray);
    const uint8_t* pixel = page.image.pixels + static_cast<size_t>(x) * 4;
    const pageanalyzer::ChannelBytes at = pageanalyzer::channelBytes(page.image.order);
    c = Rgb{pixel[at.red], pixel[at.green], pixel[at.blue]};
    return c;
}

TEST(ToolDecode, LevelsSurviveEveryDepthAndFormat) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pageanalyzer-decode-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A ramp of every level, as 8-bit gray and as 16-bit gray (each level in
    // the high byte, the way a scanner widens it).
    PixPtr gray(pixCreate(256, 1, 8));
    for (int x = 0; x < 256; ++x)
        pixSetPixel(gray.get(), x, 0, x);
    PixPtr gray16(pixConvert8To16(gray.get(), 8));
    PixPtr rgb(pixConvertTo32(gray.get()));
    for (int x = 0; x < 256; ++x)
        pixSetRGBPixel(rgb.get(), x, 0, x, 255 - x, x / 2);
    const struct {
        const char* name;
        PIX* pix;
        l_int32 format;
        bool colour;
    } files[] = {
        {"gray.png", gray.get(), IFF_PNG, false},
        {"gray16.png", gray16.get(), IFF_PNG, false},
        {"gray16.tif", gray16.get(), IFF_TIFF_ZIP, false},
        {"gray.pnm", gray.get(), IFF_PNM, false},
        {"rgb.png", rgb.get(), IFF_PNG, true},
        {"rgb.bmp", rgb.get(), IFF_BMP, true},
        {"rgb.tif", rgb.get(), IFF_TIFF_ZIP, true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = (dir / f.name).string();
        ASSERT_EQ(pixWrite(path.c_str(), f.pix, f.format), 0);
        for (int x : {0, 1, 37, 128, 200, 254, 255}) {
            const Rgb c = decodedAt(path, x);
            EXPECT_EQ(c.r, x);
            EXPECT_EQ(c.g, f.colour ? 255 - x : x);
            EXPECT_EQ(c.b, f.colour ? x / 2 : x);
        }
    }
    // Alpha is laid over white: transparent is white, opaque keeps its colour.
    PixPtr alpha(pixCopy(nullptr, rgb.get()));
    pixSetSpp(alpha.get(), 4);
    pixSetPixel(alpha.get(), 10, 0, 0x00000000);  // words are 0xRRGGBBAA
    pixSetPixel(alpha.get(), 11, 0, 0x14283cff);
    const std::string alphaPath = (dir / "alpha.png").string();
    ASSERT_EQ(pixWrite(alphaPath.c_str(), alpha.get(), IFF_PNG), 0);
    const Rgb clear = decodedAt(alphaPath, 10), opaque = decodedAt(alphaPath, 11);
    EXPECT_EQ(clear.r + clear.g + clear.b, 3 * 255);
    EXPECT_EQ(opaque.r, 20);
    EXPECT_EQ(opaque.g, 40);
    EXPECT_EQ(opaque.b, 60);
    // One bit: 1 is ink.
    PixPtr bilevel(pixCreate(8, 1, 1));
    pixSetPixel(bilevel.get(), 3, 0, 1);
    const std::string bilevelPath = (dir / "bilevel.png").string();
    ASSERT_EQ(pixWrite(bilevelPath.c_str(), bilevel.get(), IFF_PNG), 0);
    EXPECT_EQ(decodedAt(bilevelPath, 3).r, 0);
    EXPECT_EQ(decodedAt(bilevelPath, 2).r, 255);
    std::filesystem::remove_all(dir);
}

TEST(PageAnalysis, EveryFailedAnalyzerAllocationIsReportedAsOutOfMemory) {
    // A small page with a photo-like block and a line of marks, so that the
    // photo path (colour queries of each region) runs too.
    PixPtr page(pixCreate(160, 120, 32));
    pixSetAllArbitrary(page.get(), 0xffffff00);
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 100; ++x)
            pixSetRGBPixel(page.get(), x, y, (x * 7 + y) % 150, (x + y * 5) % 140, (x * y) % 130);
    const Image pageImage = pageanalyzer::imageOfPix(std::move(page));
    const pageanalyzer::Raster raster = pageImage.raster();
    pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(100);
    int allocations = 0;
    {
        pageanalyzer::PageAnalyzer analyzer;
        bool ok = false;
        allocations = testsupport::countAllocations(
            [&] { ok = static_cast<bool>(pageanalyzer::analyzePage(analyzer, raster, 100, settings)); });
        ASSERT_TRUE(ok);
    }
    ASSERT_GT(allocations, 0);
    int failures = 0;
    for (int k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        pageanalyzer::PageAnalyzer analyzer;
        testsupport::FailAllocation guard(k);
        const pageanalyzer::PageResult result = pageanalyzer::analyzePage(analyzer, raster, 100, settings);
        // The region services may let a failed allocation pass unread; any
        // failure that reaches the caller is a lack of memory.
        if (!result) {
            ++failures;
            EXPECT_EQ(result.error().code, pageanalyzer::PageErrorCode::NoMemory);
            EXPECT_NE(result.error().message.find("out of memory"), std::string::npos)
                << result.error().message;
        }
    }
    EXPECT_GT(failures, 0);
}

// Lines of 8 x 12 "letters" 3 px apart in words of five, from (top, left)
// to the column `right`, one line every 24 rows.
void drawLines(testsupport::TestPage& page, int32_t top, int32_t left, int32_t right, int lines) {
    for (int line = 0; line < lines; ++line)
        for (int32_t x = left, letter = 0; x + 8 <= right; x += 11, ++letter) {
            if (letter % 6 == 5) continue;  // the space between words
            page.fillRect(top + 24 * line, x, 12, 8, testsupport::black);
        }
}

// A 2 px frame round rows top .. top + rows - 1, columns left .. left + columns - 1.
void drawFrame(testsupport::TestPage& page, int32_t top, int32_t left, int32_t rows, int32_t columns) {
    page.fillRect(top, left, 2, columns, testsupport::black);
    page.fillRect(top + rows - 2, left, 2, columns, testsupport::black);
    page.fillRect(top, left, rows, 2, testsupport::black);
    page.fillRect(top, left + columns - 2, rows, 2, testsupport::black);
}

pageanalyzer::PageKind kindOf(const testsupport::TestPage& page, bool raw) {
    pageanalyzer::PageAnalyzer analyzer;
    pageanalyzer::PageOptions options;
    options.raw = raw;
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, page.raster(), 150, pageanalyzer::settingsForDpi(150), options);
    EXPECT_TRUE(result);
    return result ? result->kind : pageanalyzer::PageKind::Blank;
}

TEST(PageAnalysis, ReviewsMixedPagesOnTheirComponents) {
    using pageanalyzer::PageKind;
    // Prose above and below a box ruled round more prose: the box absorbs
    // its paragraph and the analyzer calls the page mixed.
    testsupport::TestPage framed(900, 1100);
    drawLines(framed, 100, 100, 800, 10);
    drawFrame(framed, 380, 90, 200, 720);
    drawLines(framed, 410, 110, 790, 6);
    drawLines(framed, 640, 100, 800, 10);
    EXPECT_EQ(kindOf(framed, true), PageKind::Mixed);
    EXPECT_EQ(kindOf(framed, false), PageKind::Text);
    // The same box with two tall brackets that the blur has joined to its
    // top rule.
    testsupport::TestPage joined(900, 1100);
    drawLines(joined, 100, 100, 800, 10);
    drawFrame(joined, 380, 90, 200, 720);
    drawLines(joined, 430, 110, 790, 6);
    joined.fillRect(382, 400, 40, 6, testsupport::black);
    joined.fillRect(382, 600, 40, 6, testsupport::black);
    drawLines(joined, 640, 100, 800, 10);
    EXPECT_EQ(kindOf(joined, true), PageKind::Mixed);
    EXPECT_EQ(kindOf(joined, false), PageKind::Text);

    // The box on a page turned 4 degrees: its top rises 50 px across it,
    // more than a sixth of its height.
    testsupport::TestPage turned(900, 1100);
    drawLines(turned, 100, 100, 800, 10);
    const double slope = std::tan(4.0 * std::numbers::pi / 180.0);
    auto line = [&](double x0, double y0, double x1, double y1) {
        const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
        for (int i = 0; i <= steps; ++i)
            turned.fillRect(static_cast<int32_t>(y0 + (y1 - y0) * i / steps),
                            static_cast<int32_t>(x0 + (x1 - x0) * i / steps), 2, 2, testsupport::black);
    };
    const double w = 720, h = 200, x0 = 90, y0 = 440;
    line(x0, y0, x0 + w, y0 - w * slope);
    line(x0 + h * slope, y0 + h, x0 + w + h * slope, y0 + h - w * slope);
    line(x0, y0, x0 + h * slope, y0 + h);
    line(x0 + w, y0 - w * slope, x0 + w + h * slope, y0 + h - w * slope);
    drawLines(turned, 470, 140, 760, 4);
    drawLines(turned, 700, 100, 800, 10);
    EXPECT_EQ(kindOf(turned, true), PageKind::Mixed);
    EXPECT_EQ(kindOf(turned, false), PageKind::Text);

    // The same frame round the dots of a scatter plot stays a chart.
    testsupport::TestPage scatter(900, 1100);
    drawLines(scatter, 100, 100, 800, 10);
    drawFrame(scatter, 380, 90, 200, 720);
    for (int k = 0; k < 60; ++k)
        scatter.fillRect(400 + (k * 37) % 160, 110 + (k * 131) % 680, 6, 6, testsupport::black);
    drawLines(scatter, 640, 100, 800, 10);
    EXPECT_EQ(kindOf(scatter, false), PageKind::Mixed);

    // A letter signed by hand: prose, then a name written in a pen's thin
    // strokes, two blocks tall, which the analyzer takes for a graphic.
    // Written with a marker's strokes, or as a solid patch of ink, it is a
    // mark the page holds beside its text.
    auto signed_ = [](testsupport::TestPage& page, int32_t pen) {
        drawLines(page, 100, 100, 800, 12);
        drawLines(page, 450, 100, 400, 1);
        auto y = [](int32_t x) { return 560 + static_cast<int32_t>(40 * std::sin(x / 6.0) + (x % 97) / 4); };
        for (int32_t x = 150; x < 400; ++x) {
            const int32_t from = std::min(y(x), y(x + 1)), to = std::max(y(x), y(x + 1));
            page.fillRect(from - pen / 2, x, to - from + pen, pen, testsupport::black);
        }
    };
    testsupport::TestPage letter(900, 1100);
    signed_(letter, 3);
    EXPECT_EQ(kindOf(letter, true), PageKind::Mixed);
    EXPECT_EQ(kindOf(letter, false), PageKind::Text);
    testsupport::TestPage marker(900, 1100);
    signed_(marker, 12);
    EXPECT_EQ(kindOf(marker, false), PageKind::Mixed);

    // A line chart with a title and a few labels: text enough for the
    // analyzer's text share, not for a mixed page.
    testsupport::TestPage chart(900, 1100);
    drawLines(chart, 150, 300, 600, 1);
    chart.fillRect(250, 150, 500, 2, testsupport::black);
    chart.fillRect(748, 150, 2, 600, testsupport::black);
    for (int32_t x = 152; x < 750; ++x) {
        const int32_t y = 700 - ((x * 3) % 400);
        chart.fillRect(y, x, 6, 2, testsupport::black);
    }
    drawLines(chart, 770, 150, 450, 1);
    EXPECT_EQ(kindOf(chart, true), PageKind::Mixed);
    EXPECT_EQ(kindOf(chart, false), PageKind::Graphic);

    // Prose round a flowchart of small boxes, a word in each, one filled:
    // each box is smaller than a block, so the analyzer takes it for text.
    testsupport::TestPage flow(900, 1100);
    drawLines(flow, 100, 100, 800, 10);
    for (int k = 0; k < 3; ++k) {
        drawFrame(flow, 380 + 70 * k, 350, 36, 120);
        drawLines(flow, 392 + 70 * k, 370, 450, 1);
        flow.fillRect(420 + 70 * k, 409, 26, 2, testsupport::black);
    }
    flow.fillRect(380, 600, 36, 120, testsupport::black);
    drawLines(flow, 640, 100, 800, 10);
    EXPECT_EQ(kindOf(flow, true), PageKind::Text);
    EXPECT_EQ(kindOf(flow, false), PageKind::Mixed);
    // Without the boxes' frames, words alone: a text page.
    testsupport::TestPage words(900, 1100);
    drawLines(words, 100, 100, 800, 10);
    for (int k = 0; k < 3; ++k)
        drawLines(words, 392 + 70 * k, 370, 450, 1);
    drawLines(words, 640, 100, 800, 10);
    EXPECT_EQ(kindOf(words, false), PageKind::Text);

    // A drawing labelled all round with words, more glyph boxes than a
    // chart's captions: the analyzer calls it mixed, but no three labels
    // stand as the lines of a paragraph do. The same drawing beside a
    // paragraph of prose stays mixed.
    auto drawing = [](testsupport::TestPage& page) {
        drawFrame(page, 350, 250, 400, 400);
        for (int32_t x = 252; x < 648; ++x)
            page.fillRect(352 + x - 252, x, 2, 2, testsupport::black);
        // Labels strewn round the drawing, none inside its box.
        for (int k = 0; k < 60; ++k) {
            const int32_t top = 120 + (k * 149) % 840, left = 100 + (k * 263) % 700;
            if (top + 12 < 340 || top > 760 || left + 55 < 240 || left > 660)
                drawLines(page, top, left, left + 55, 1);
        }
    };
    testsupport::TestPage labelled(900, 1100);
    drawing(labelled);
    EXPECT_EQ(kindOf(labelled, true), PageKind::Mixed);
    EXPECT_EQ(kindOf(labelled, false), PageKind::Graphic);
    testsupport::TestPage withProse(900, 1100);
    drawing(withProse);
    drawLines(withProse, 830, 100, 800, 3);
    drawLines(withProse, 40, 100, 800, 6);
    EXPECT_EQ(kindOf(withProse, false), PageKind::Mixed);

    // A heavy grid outweighs in ink the paragraph of prose beside it, and
    // the analyzer calls the page graphic; a caption of two lines there
    // leaves it graphic.
    auto grid = [](testsupport::TestPage& page) {
        for (int32_t at = 0; at <= 600; at += 40) {
            page.fillRect(150, 150 + at, 600, 10, testsupport::black);
            page.fillRect(150 + at, 150, 10, 610, testsupport::black);
        }
    };
    testsupport::TestPage heavy(900, 1100);
    grid(heavy);
    drawLines(heavy, 820, 100, 330, 8);
    EXPECT_EQ(kindOf(heavy, true), PageKind::Graphic);
    EXPECT_EQ(kindOf(heavy, false), PageKind::Mixed);
    testsupport::TestPage captioned(900, 1100);
    grid(captioned);
    drawLines(captioned, 820, 100, 330, 2);
    EXPECT_EQ(kindOf(captioned, false), PageKind::Graphic);
    // The grid above code in a box on a tint darker than the page's
    // threshold (gray stock, 30 levels over the tint): the box's block
    // absorbs the code's lines, and only the letters, darker than the
    // tint, show them. Two lines there are a caption, as each pair of
    // lines above the grid is.
    const testsupport::Rgb stock{215, 215, 215};
    auto tinted = [&](testsupport::TestPage& page, int lines) {
        drawLines(page, 20, 40, 880, 2);
        drawLines(page, 100, 40, 880, 2);
        grid(page);
        page.fillRect(800, 100, 24 * lines + 20, 700, {160, 165, 205});
        drawLines(page, 810, 120, 780, lines);
    };
    testsupport::TestPage code(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
    tinted(code, 10);
    EXPECT_EQ(kindOf(code, true), PageKind::Graphic);
    EXPECT_EQ(kindOf(code, false), PageKind::Mixed);
    testsupport::TestPage tintedCaption(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
    tinted(tintedCaption, 2);
    EXPECT_EQ(kindOf(tintedCaption, false), PageKind::Graphic);

    // Prose above a panel of code on a tint: the tint's component holds
    // letters alone, and the page is a text page. A drawing on the same
    // tint (a diagonal stroke the letters do not break) keeps it mixed.
    auto panel = [&](testsupport::TestPage& page, bool drawing) {
        drawLines(page, 60, 100, 800, 10);
        page.fillRect(400, 100, 270, 700, {160, 165, 205});
        drawLines(page, 410, 120, 780, 10);
        if (drawing)
            for (int32_t x = 0; x < 200; ++x)
                page.fillRect(420 + x, 600 + x, 4, 4, testsupport::black);
    };
    testsupport::TestPage codePanel(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
    panel(codePanel, false);
    EXPECT_NE(kindOf(codePanel, true), PageKind::Text);
    EXPECT_EQ(kindOf(codePanel, false), PageKind::Text);
    testsupport::TestPage drawingPanel(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
    panel(drawingPanel, true);
    EXPECT_NE(kindOf(drawingPanel, false), PageKind::Text);

    // The grid above a box ruled round code on white: the frame's
    // component absorbs every letter, each as dark as the frame. The same
    // box round rows of a scatter plot's square markers stays a chart.
    auto boxed = [&](testsupport::TestPage& page, bool markers) {
        drawLines(page, 20, 40, 880, 2);
        drawLines(page, 100, 40, 880, 2);
        grid(page);
        drawFrame(page, 790, 90, 280, 740);
        for (int line = 0; line < 10; ++line)
            for (int32_t x = 120, letter = 0; x + 8 <= 780; x += 11, ++letter) {
                const int32_t top = 810 + 24 * line;
                if (letter % 6 == 5) continue;
                if (markers) {
                    page.fillRect(top, x, 12, 9, testsupport::black);
                    continue;
                }
                // An "n": two stems under a bar, not a filled block.
                page.fillRect(top, x, 12, 2, testsupport::black);
                page.fillRect(top, x + 6, 12, 2, testsupport::black);
                page.fillRect(top, x, 2, 8, testsupport::black);
            }
    };
    testsupport::TestPage framedCode(900, 1100);
    boxed(framedCode, false);
    EXPECT_EQ(kindOf(framedCode, false), PageKind::Mixed);
    testsupport::TestPage framedMarkers(900, 1100);
    boxed(framedMarkers, true);
    EXPECT_EQ(kindOf(framedMarkers, false), PageKind::Graphic);

    // Prose beside the grid whose words are single pieces (their letters
    // touch), every other word of x-height letters alone, the spaces wider
    // than those words are tall: the lines hold together across a gap of
    // the page's usual glyph height, not the short word's own.
    testsupport::TestPage shortWords(900, 1100);
    grid(shortWords);
    for (int line = 0; line < 8; ++line)
        for (int32_t x = 100, word = 0; x + 30 <= 330; x += 40, ++word) {
            const int32_t baseline = 820 + 24 * line + 12;
            const int32_t height = word % 2 == 0 ? 12 : 7;
            shortWords.fillRect(baseline - height, x, height, 30, testsupport::black);
        }
    EXPECT_EQ(kindOf(shortWords, true), PageKind::Graphic);
    EXPECT_EQ(kindOf(shortWords, false), PageKind::Mixed);
}

TEST(PageAnalysis, ReadsABarCodeAmongProseAsMixed) {
    using pageanalyzer::PageKind;
    // Prose above and below a row of tall bars at one level: the analyzer
    // takes each bar for a letter. A table's column rules as tall and as
    // level, a column apart, cover too little of their row to be a code,
    // and fewer bars than a code holds are a few tall glyphs.
    enum class Row { BarCode, ColumnRules, ShortCode };
    for (const auto& [row, kind] :
         {std::pair{Row::BarCode, PageKind::Mixed}, std::pair{Row::ColumnRules, PageKind::Text},
          std::pair{Row::ShortCode, PageKind::Text}}) {
        testsupport::TestPage page(900, 1100);
        drawLines(page, 100, 100, 800, 10);
        const int bars = row == Row::ShortCode ? 10 : row == Row::ColumnRules ? 12 : 30;
        for (int32_t k = 0, x = 120; k < bars; ++k) {
            const int32_t width = row == Row::ColumnRules ? 6 : (k % 3 == 0 ? 9 : 6);
            // Skewed a little, as a scan is: every fourth bar a pixel lower.
            page.fillRect(420 + k / 4, x, 150, width, testsupport::black);
            x += width + (row == Row::ColumnRules ? 60 : 6 + 3 * (k % 2));
        }
        drawLines(page, 640, 100, 800, 10);
        EXPECT_EQ(kindOf(page, true), PageKind::Text) << static_cast<int>(row);
        EXPECT_EQ(kindOf(page, false), kind) << static_cast<int>(row);
    }
}

TEST(PageAnalysis, ReadsATableOfFilledSwatchesAsAGraphic) {
    // Rows of colour swatches, each run of cells one filled mark smaller
    // than a block, a short name before each row: the analyzer takes the
    // marks for letters. Prose with a few such marks among it is no drawing.
    for (const int32_t rows : {12, 2}) {
        testsupport::TestPage page(900, 1100);
        if (rows < 10) drawLines(page, 600, 100, 800, 20);
        for (int32_t row = 0; row < rows; ++row) {
            drawLines(page, 104 + 40 * row, 60, 100, 1);
            for (int32_t run = 0; run < 6; ++run)
                page.fillRect(100 + 40 * row, 130 + 120 * run, 20, 30 + 10 * run, {40, 90, 160});
        }
        EXPECT_NE(kindOf(page, true), pageanalyzer::PageKind::Graphic) << rows;
        EXPECT_EQ(kindOf(page, false) == pageanalyzer::PageKind::Graphic, rows >= 10) << rows;
    }
}

TEST(PageAnalysis, ReadsTheTextThatBoxesAndTintsHoldAsText) {
    using pageanalyzer::PageKind;
    auto grid = [](testsupport::TestPage& page) {
        for (int32_t at = 0; at <= 600; at += 40) {
            page.fillRect(150, 150 + at, 600, 10, testsupport::black);
            page.fillRect(150 + at, 150, 10, 610, testsupport::black);
        }
    };
    auto letters = [](testsupport::TestPage& page, int32_t top, int32_t left, int32_t right, int lines,
                      testsupport::Rgb ink) {
        for (int line = 0; line < lines; ++line)
            for (int32_t x = left, letter = 0; x + 8 <= right; x += 11, ++letter)
                if (letter % 6 != 5) page.fillRect(top + 24 * line, x, 12, 8, ink);
    };

    // A heavy grid above a box ruled round code, and no other text but the
    // page number: the box absorbs every letter (an "n" each, two stems
    // under a bar), which are the page's prose all the same.
    testsupport::TestPage boxedCode(900, 1100);
    grid(boxedCode);
    drawLines(boxedCode, 1082, 420, 460, 1);
    drawFrame(boxedCode, 790, 90, 280, 740);
    for (int line = 0; line < 10; ++line)
        for (int32_t x = 120, letter = 0; x + 8 <= 780; x += 11, ++letter) {
            if (letter % 6 == 5) continue;
            const int32_t top = 810 + 24 * line;
            boxedCode.fillRect(top, x, 12, 2, testsupport::black);
            boxedCode.fillRect(top, x + 6, 12, 2, testsupport::black);
            boxedCode.fillRect(top, x, 2, 8, testsupport::black);
        }
    EXPECT_EQ(kindOf(boxedCode, true), PageKind::Graphic);
    EXPECT_EQ(kindOf(boxedCode, false), PageKind::Mixed);

    // The grid above code on a tint in a colour only 40 levels darker than
    // the tint, as syntax colouring is at a low resolution.
    const testsupport::Rgb stock{215, 215, 215};
    testsupport::TestPage paleCode(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
    drawLines(paleCode, 20, 40, 880, 2);
    drawLines(paleCode, 100, 40, 880, 2);
    grid(paleCode);
    paleCode.fillRect(800, 100, 260, 700, {160, 165, 205});
    letters(paleCode, 810, 120, 780, 10, {120, 126, 160});
    EXPECT_EQ(kindOf(paleCode, true), PageKind::Graphic);
    EXPECT_EQ(kindOf(paleCode, false), PageKind::Mixed);
    // The same panel the page's only text but for its number: the panel
    // holds letters alone, which are the page's prose.
    testsupport::TestPage panelOnly(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
    grid(panelOnly);
    panelOnly.fillRect(800, 100, 260, 700, {160, 165, 205});
    letters(panelOnly, 810, 120, 780, 10, testsupport::black);
    drawLines(panelOnly, 1082, 420, 460, 1);
    EXPECT_EQ(kindOf(panelOnly, true), PageKind::Graphic);
    EXPECT_EQ(kindOf(panelOnly, false), PageKind::Mixed);

    // Prose above a panel of code on a tint that a thin rule frames: the
    // rule is no drawing, and the page is a text page. Joined to a dark
    // head row, as a table's frame is, it is no longer a rule; round a
    // chart's gray plot area and its few tick labels, it frames no text.
    enum class Inside { Code, CodeUnderAHeadRow, TickLabels };
    auto panel = [&](testsupport::TestPage& page, Inside inside) {
        drawLines(page, 60, 100, 800, 10);
        page.fillRect(400, 100, 290, 700, {160, 165, 205});
        drawFrame(page, 400, 100, 290, 700);
        if (inside == Inside::CodeUnderAHeadRow) page.fillRect(400, 100, 36, 700, {40, 40, 60});
        if (inside != Inside::TickLabels) {
            letters(page, 440, 130, 770, 10, testsupport::black);
            return;
        }
        for (int tick = 0; tick < 5; ++tick)
            letters(page, 420 + 55 * tick, 120, 170, 1, testsupport::black);
    };
    for (const auto& [inside, text] :
         {std::pair{Inside::Code, true}, std::pair{Inside::CodeUnderAHeadRow, false},
          std::pair{Inside::TickLabels, false}}) {
        testsupport::TestPage page(900, 1100, pageanalyzer::ChannelOrder::RGB, 0, stock);
        panel(page, inside);
        EXPECT_NE(kindOf(page, true), PageKind::Text) << static_cast<int>(inside);
        EXPECT_EQ(kindOf(page, false) == PageKind::Text, text) << static_cast<int>(inside);
    }
}

TEST(PageAnalysis, FindsPrintsInsideADrawnFrame) {
    // A flyer at 150 dpi: a ruled border round two photographs side by
    // side and a line of text. The border absorbs what it encloses, so the
    // analyzer sees one graphic of paper and lines.
    testsupport::TestPage flyer(1240, 1754);
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> grain(-30, 30);
    drawFrame(flyer, 150, 150, 900, 940);
    for (const int32_t left : {250, 680})
        for (int32_t y = 300; y < 600; ++y)
            for (int32_t x = left; x < left + 300; ++x) {
                const int32_t v = static_cast<int32_t>(120 + 60 * std::sin(x / 11.0) * std::cos(y / 7.0));
                flyer.set(y, x,
                          {static_cast<uint8_t>(std::clamp(v + 40 + grain(random), 0, 255)),
                           static_cast<uint8_t>(std::clamp(v + grain(random), 0, 255)),
                           static_cast<uint8_t>(std::clamp(v - 40 + grain(random), 0, 255))});
            }
    drawLines(flyer, 700, 250, 980, 1);
    pageanalyzer::PageAnalyzer analyzer;
    const pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(150);
    pageanalyzer::PageOptions raw;
    raw.raw = true;
    const pageanalyzer::PageResult asFound =
        pageanalyzer::analyzePage(analyzer, flyer.raster(), 150, settings, raw);
    ASSERT_TRUE(asFound);
    EXPECT_EQ(asFound->kind, pageanalyzer::PageKind::Graphic);
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, flyer.raster(), 150, settings, pageanalyzer::PageOptions{});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, pageanalyzer::PageKind::Photo);
    ASSERT_EQ(result->photos.size(), 2u);
    for (const auto& photo : result->photos) {
        EXPECT_NEAR(photo.region.rotWidth, 300, 4);
        EXPECT_NEAR(photo.region.rotHeight, 300, 4);
    }
}

TEST(PageAnalysis, FindsGrayPrintsOnAnAlbumCard) {
    // A dark green album page at 150 dpi with a colour print and two gray
    // prints of few tones: the analysis sees the card and its prints as one
    // graphic, and the gray prints hold the palette of a chart.
    testsupport::TestPage album(1240, 1754);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> grain(-3, 3), printGrain(-8, 8);
    for (int32_t y = 0; y < 1754; ++y)
        for (int32_t x = 0; x < 1240; ++x) {
            const int32_t mottle = static_cast<int32_t>(6 * std::sin(x / 3.0) * std::sin(y / 4.0));
            album.set(y, x,
                      {static_cast<uint8_t>(30 + mottle + grain(random)),
                       static_cast<uint8_t>(60 + mottle + grain(random)),
                       static_cast<uint8_t>(40 + mottle + grain(random))});
        }
    struct Print {
        int32_t left, top, width, height;
        bool gray;
    };
    const std::array<Print, 3> prints{
        {{100, 150, 500, 600, false}, {750, 150, 300, 400, true}, {400, 1000, 300, 400, true}}};
    for (const Print& print : prints)
        for (int32_t y = print.top; y < print.top + print.height; ++y)
            for (int32_t x = print.left; x < print.left + print.width; ++x) {
                const double wave = std::sin(x / 11.0) * std::cos(y / 7.0);
                if (print.gray) {
                    const auto v = static_cast<uint8_t>(150 + 30 * wave + printGrain(random));
                    album.set(y, x, {v, v, v});
                } else {
                    const int32_t v = static_cast<int32_t>(120 + 60 * wave);
                    album.set(y, x,
                              {static_cast<uint8_t>(std::clamp(v + 40 + printGrain(random), 0, 255)),
                               static_cast<uint8_t>(std::clamp(v + printGrain(random), 0, 255)),
                               static_cast<uint8_t>(std::clamp(v - 40 + printGrain(random), 0, 255))});
                }
            }
    pageanalyzer::PageAnalyzer analyzer;
    const pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(150);
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, album.raster(), 150, settings, pageanalyzer::PageOptions{});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, pageanalyzer::PageKind::Photo);
    ASSERT_EQ(result->photos.size(), prints.size());
    for (const Print& print : prints) {
        const auto found = std::find_if(result->photos.begin(), result->photos.end(), [&](const auto& photo) {
            return std::abs(photo.region.left - print.left) <= 4 &&
                   std::abs(photo.region.top - print.top) <= 4;
        });
        ASSERT_NE(found, result->photos.end()) << print.left << ", " << print.top;
        EXPECT_NEAR(found->region.rotWidth, print.width, 4);
        EXPECT_NEAR(found->region.rotHeight, print.height, 4);
        EXPECT_EQ(found->isColor, !print.gray);
    }
}

TEST(PageAnalysis, KeepsAPrintOfNextToNothingAmongPrints) {
    // A flatbed scan at 150 dpi of two prints and a third of a blank wall,
    // one flat gray: nothing else on the lid, so it is a print as well.
    testsupport::TestPage flatbed(1240, 1754);
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> grain(-2, 2), printGrain(-8, 8);
    for (int32_t y = 0; y < 1754; ++y)
        for (int32_t x = 0; x < 1240; ++x) {
            const auto v = static_cast<uint8_t>(250 + grain(random));
            flatbed.set(y, x, {v, v, v});
        }
    struct Print {
        int32_t left, top;
        bool flat;
    };
    const std::array<Print, 3> prints{{{120, 150, false}, {700, 150, false}, {400, 900, true}}};
    for (const Print& print : prints)
        for (int32_t y = print.top; y < print.top + 400; ++y)
            for (int32_t x = print.left; x < print.left + 300; ++x) {
                const double wave = print.flat ? 0.0 : std::sin(x / 11.0) * std::cos(y / 7.0);
                const int32_t v = static_cast<int32_t>(print.flat ? 200 : 120 + 60 * wave);
                const int32_t apart = print.flat ? 0 : 40;
                flatbed.set(y, x,
                            {static_cast<uint8_t>(std::clamp(v + apart + grain(random), 0, 255)),
                             static_cast<uint8_t>(std::clamp(v + grain(random), 0, 255)),
                             static_cast<uint8_t>(std::clamp(v - apart + grain(random), 0, 255))});
            }
    pageanalyzer::PageAnalyzer analyzer;
    const pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(150);
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, flatbed.raster(), 150, settings, pageanalyzer::PageOptions{});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, pageanalyzer::PageKind::Photo);
    EXPECT_EQ(result->photos.size(), prints.size());
    for (const Print& print : prints)
        EXPECT_TRUE(std::any_of(result->photos.begin(), result->photos.end(),
                                [&](const auto& photo) {
                                    return std::abs(photo.region.left - print.left) <= 4 &&
                                           std::abs(photo.region.top - print.top) <= 4 &&
                                           std::abs(photo.region.rotWidth - 300) <= 4 &&
                                           std::abs(photo.region.rotHeight - 400) <= 4;
                                }))
            << print.left << ", " << print.top;
}

TEST(GroundField, IsTheCardsColourNotAPrintsOfItsGray) {
    // A charcoal album page whose print is a deep blue sky as dark as the
    // card in gray: the sky must stand off the card, not bend its surface.
    testsupport::TestPage page(600, 800);
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> grain(-2, 2);
    const Region print = rectangle(100, 150, 0, 0, 400, 500, 0.0);
    for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 600; ++x) {
            const bool sky = x >= print.left && x < print.left + print.rotWidth && y >= print.top &&
                             y < print.top + print.rotHeight;
            const int32_t r = sky ? 25 : 52, g = sky ? 45 : 52, b = sky ? 90 : 54;
            page.set(y, x,
                     {static_cast<uint8_t>(r + grain(random)), static_cast<uint8_t>(g + grain(random)),
                      static_cast<uint8_t>(b + grain(random))});
        }
    pageanalyzer::releaseRefineScratch();
    EXPECT_NEAR(pageanalyzer::groundLightness(page.raster()), 54, 4);
    EXPECT_GT(pageanalyzer::offGroundWithin(page.raster(), print), 0.95);
    EXPECT_LT(pageanalyzer::offGroundWithin(page.raster(), rectangle(0, 0, 0, 0, 90, 140, 0.0)), 0.05);
}

// A front end that decodes every page into one buffer hands each page
// call the same pixels: the field of the page before must not answer for
// the next one.
TEST(GroundField, IsEachPagesOwnInOneReusedBuffer) {
    pageanalyzer::releaseRefineScratch();
    testsupport::TestPage page(300, 400, pageanalyzer::ChannelOrder::RGB, 0, {240, 240, 238});
    {
        const pageanalyzer::OnePageFields onePage;
        EXPECT_NEAR(pageanalyzer::groundLightness(page.raster()), 240, 4);
    }
    page.fillRect(0, 0, 400, 300, {52, 52, 54});  // album card, where the lid was
    {
        const pageanalyzer::OnePageFields onePage;
        EXPECT_NEAR(pageanalyzer::groundLightness(page.raster()), 54, 4);
    }
}

TEST(PageAnalysis, CallsAPageOfAFewSpecksBlank) {
    using pageanalyzer::PageKind;
    // An A4 page at 150 dpi with three specks of dust.
    testsupport::TestPage specks(1240, 1754, pageanalyzer::ChannelOrder::RGB, 0, {235, 235, 230});
    for (int k = 0; k < 3; ++k)
        specks.fillRect(200 + 350 * k, 100 + 297 * k, 3, 10, {90, 90, 90});
    EXPECT_EQ(kindOf(specks, true), PageKind::Text);
    EXPECT_EQ(kindOf(specks, false), PageKind::Blank);
    // A line of words is text, however short the page's text is.
    drawLines(specks, 500, 100, 400, 1);
    EXPECT_EQ(kindOf(specks, false), PageKind::Text);
}

bool isColour(const testsupport::TestPage& page, bool raw) {
    pageanalyzer::PageAnalyzer analyzer;
    pageanalyzer::PageOptions options;
    options.raw = raw;
    const pageanalyzer::PageResult result =
        pageanalyzer::analyzePage(analyzer, page.raster(), 150, pageanalyzer::settingsForDpi(150), options);
    EXPECT_TRUE(result);
    return result && result->isColor;
}

TEST(PageAnalysis, JudgesThePageColourWithThePapersTintTakenOut) {
    struct Case {
        const char* name;
        testsupport::Rgb paper;
        int32_t redSide;  // a red square of this side, 0 for none
        int redWords;     // words of the first line printed red
        bool colour;
    };
    const Case cases[] = {
        // Cream stock is 40 levels from blue to red: no colour of the print's.
        {"cream paper, black text", {245, 235, 205}, 0, 0, false},
        {"cream paper, a red stamp", {245, 235, 205}, 80, 0, true},
        {"white paper, a red stamp", testsupport::white, 80, 0, true},
        // A few coloured link words are below both shares.
        {"white paper, two red words", testsupport::white, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(1240, 1754, pageanalyzer::ChannelOrder::RGB, 0, c.paper);
        drawLines(page, 200, 150, 1090, 12);
        for (int32_t x = 150, letter = 0; letter < 6 * c.redWords; x += 11, ++letter)
            if (letter % 6 != 5) page.fillRect(200, x, 12, 8, {200, 20, 20});
        if (c.redSide > 0) page.fillRect(900, 900, c.redSide, c.redSide, {200, 30, 40});
        EXPECT_EQ(isColour(page, false), c.colour);
    }
}

TEST(PageAnalysis, TellsDrawnPicturesFromPhotographs) {
    constexpr int32_t side = 600;  // 2 inches at 300 dpi
    std::mt19937 random(7);
    auto noise = [&](int32_t spread) {
        return std::uniform_int_distribution<int32_t>(-spread, spread)(random);
    };
    auto level = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    struct Case {
        const char* name;
        // The level of pixel (x, y), before the scan's noise of two levels.
        int32_t (*paint)(int32_t x, int32_t y);
        int32_t grain;  // the picture's own grain, levels each way
        bool drawn;
    };
    const Case cases[] = {
        // Two muted gray sectors, one hatched across, one along: no flat
        // fill holds four fifths, and 8 colours do not hold it all.
        {"hatched gray chart",
         [](int32_t x, int32_t y) {
             if (x < side / 2) return (x + y) % 12 < 2 ? 20 : 170;
             return y % 10 < 2 ? 30 : 110;
         },
         0, true},
        {"box of text",
         [](int32_t x, int32_t y) { return y % 30 < 10 && x % 14 < 9 && (x / 70) % 6 != 5 ? 10 : 250; }, 0,
         true},
        // A network drawn over a shaded plane: no fill is flat, but the
        // dark samples are thin strokes on light ground.
        {"network over shading",
         [](int32_t x, int32_t y) {
             if ((x + 2 * y) % 60 < 3 || (3 * x - y + 600) % 90 < 3) return 15;
             return 150 + x / 8;
         },
         0, true},
        // Foliage: sharp edges everywhere, on no fill.
        {"textured photograph",
         [](int32_t x, int32_t y) {
             return static_cast<int32_t>(128 + 50 * std::sin(x / 9.0) * std::cos(y / 7.0));
         },
         40, false},
        // Blown out to the paper's white but for a few soft shadows: on a
        // fill nearly everywhere, with no sharp edge.
        {"over-exposed print",
         [](int32_t x, int32_t y) {
             const double dx = x % 200 - 100, dy = y % 200 - 100;
             return static_cast<int32_t>(250 - 60 * std::exp(-(dx * dx + dy * dy) / 300.0));
         },
         0, false},
        // Stark: clipped white on one side, black bands across a gray ramp
        // on the other, as sharp-edged as a chart but wide off any fill.
        {"high-contrast print",
         [](int32_t x, int32_t y) {
             if (x < side / 4) return 252;
             return y % 40 < 8 ? 15 : 60 + (y % 40) * 4;
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t v = c.paint(x, y) + (c.grain > 0 ? noise(c.grain) : 0);
                page.set(y, x, {level(v + noise(2)), level(v + noise(2)), level(v + noise(2))});
            }
        EXPECT_EQ(pageanalyzer::looksDrawn(page.raster(), rectangle(0, 0, 0, 0, side, side, 0.0), 300),
                  c.drawn);
    }
}

// A drawing scanned at 200 dpi is judged on a grid of the same pitch as at
// 300, not on every pixel: one pixel at a time, the blended band round a
// dense trace spans more samples than a fill's reach, and the fills no
// longer cover the drawing; and a shaded fill keeps the scan's noise
// unless each sample is the mean of the pixels round it.
TEST(PageAnalysis, JudgesADrawingAlikeAtEveryResolution) {
    std::mt19937 random(17);
    auto noise = [&](int32_t spread) {
        return std::uniform_int_distribution<int32_t>(-spread, spread)(random);
    };
    auto level = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    for (const int32_t dpi : {200, 300, 600}) {
        SCOPED_TRACE(dpi);
        const int32_t side = dpi * 2;  // 2 inches
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const double across = std::fmod(static_cast<double>(y) / dpi, 0.15);  // inches
                // Traces 0.038 inch wide whose strokes blend into every shade
                // of their colours, on a pale tint ruled between them.
                if (across < 0.038) {
                    const int32_t v = 128 + noise(100);
                    page.set(y, x, {level(v), level(255 - v), level(200 + noise(40))});
                } else if (across > 0.09 && across < 0.09 + 2.0 / dpi) {
                    page.set(y, x, {level(120 + noise(2)), level(120 + noise(2)), level(120 + noise(2))});
                } else {
                    page.set(y, x, {level(200 + noise(2)), level(235 + noise(2)), level(240 + noise(2))});
                }
            }
        EXPECT_TRUE(pageanalyzer::looksDrawn(page.raster(), rectangle(0, 0, 0, 0, side, side, 0.0), dpi));

        // A gray ramp down a square, as noisy as a scan of a real page's
        // shaded box: each sample the mean of the pixels round it.
        testsupport::TestPage ramp(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t v = 220 - 120 * y / side;
                ramp.set(y, x, {level(v + noise(5)), level(v + noise(5)), level(v + noise(5))});
            }
        EXPECT_TRUE(pageanalyzer::isShadedFill(ramp.raster(), rectangle(0, 0, 0, 0, side, side, 0.0), dpi));
    }
}

TEST(PageAnalysis, TellsShadedFillsFromSmoothPhotographs) {
    constexpr int32_t side = 600;  // 2 inches at 300 dpi
    std::mt19937 random(11);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    auto level = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    struct Case {
        const char* name;
        // The colour of pixel (x, y), before the scan's noise of two levels.
        std::array<double, 3> (*paint)(int32_t x, int32_t y);
        bool shaded;
    };
    const Case cases[] = {
        // A colour ramp down the square, red to black: hundreds of colours,
        // no flat fill, every row one colour.
        {"ramp down",
         [](int32_t, int32_t y) {
             return std::array<double, 3>{250.0 - y * 0.4, 20, 20};
         },
         true},
        // A gray ramp across, as gentle as a title band's.
        {"ramp across",
         [](int32_t x, int32_t) {
             return std::array<double, 3>{200.0 - x * 0.1, 200.0 - x * 0.1, 200.0 - x * 0.1};
         },
         true},
        // Fog over water: as smooth, but darker towards the corners and
        // with a soft horizon, so it changes along the rows too.
        {"foggy photograph",
         [](int32_t x, int32_t y) {
             const double dx = (x - side / 2) / 300.0, dy = (y - side / 2) / 300.0;
             const double v =
                 190 - 40 * (dx * dx + dy * dy) - 12 * std::tanh((y - 330 + 20 * std::sin(x / 40.0)) / 6.0);
             return std::array<double, 3>{v, v + 4, v + 10};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const std::array<double, 3> v = c.paint(x, y);
                page.set(y, x, {level(v[0] + noise()), level(v[1] + noise()), level(v[2] + noise())});
            }
        EXPECT_EQ(pageanalyzer::isShadedFill(page.raster(), rectangle(0, 0, 0, 0, side, side, 0.0), 300),
                  c.shaded);
    }
}

TEST(PageAnalysis, TellsLargeFlatShapesFromClippedPrints) {
    constexpr int32_t side = 600;  // 2 inches at 300 dpi
    std::mt19937 random(3);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    auto level = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    struct Case {
        const char* name;
        int32_t (*paint)(int32_t x, int32_t y);
        bool painted;
    };
    const Case cases[] = {
        // Gray discs and a dark band on white: too few edges for the
        // painted-picture test, but nothing off a flat fill.
        {"gray shapes",
         [](int32_t x, int32_t y) {
             if (y > 420 && y < 500) return 60;
             const int32_t dx = x % 150 - 75, dy = y % 150 - 75;
             return dx * dx + dy * dy < 45 * 45 ? 110 + x / 150 * 30 : 250;
         },
         true},
        // Blown out to the paper's white but for a few soft shadows.
        {"over-exposed print",
         [](int32_t x, int32_t y) {
             const double dx = x % 200 - 100, dy = y % 200 - 100;
             return static_cast<int32_t>(250 - 60 * std::exp(-(dx * dx + dy * dy) / 300.0));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t v = c.paint(x, y);
                page.set(y, x, {level(v + noise()), level(v + noise()), level(v + noise())});
            }
        const Region whole = rectangle(0, 0, 0, 0, side, side, 0.0);
        const pageanalyzer::DrawnMeasures plain = pageanalyzer::measureDrawn(page.raster(), whole, 300);
        EXPECT_FALSE(plain.drawn());
        EXPECT_EQ(pageanalyzer::paintedInFlatFills(
                      plain, pageanalyzer::measureDrawn(page.raster(), whole, 300, true)),
                  c.painted);
    }
}

TEST(PageAnalysis, TellsDrawingsOnATintFromPhotographsAndBorderedPrints) {
    constexpr int32_t side = 600;   // 2 inches at 300 dpi
    constexpr int32_t margin = 40;  // the panel's or border's ground round the picture
    std::mt19937 random(5);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    auto level = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    // Foliage-like texture, the same for every case.
    auto picture = [](int32_t x, int32_t y) {
        return static_cast<int32_t>(128 + 60 * std::sin(x / 9.0) * std::cos(y / 7.0));
    };
    // Sparse strokes (an engraving's leaves): the ground shows between
    // them over about half of the picture.
    auto stroke = [](int32_t x, int32_t y) { return std::sin(x / 23.0) * std::cos(y / 31.0) > 0.2; };
    struct Case {
        const char* name;
        std::array<int32_t, 3> ground;  // round the picture; {-1, ...}: none
        bool onPlate;                   // the ground shows between the picture's strokes
        bool tinted, plate;
    };
    const Case cases[] = {
        {"drawing on a yellow box", {250, 240, 180}, false, true, false},
        {"drawing on a cyan box", {196, 243, 247}, false, true, false},
        {"engraving on a cream plate", {238, 232, 214}, true, true, true},
        {"print with a yellowed border", {238, 232, 214}, false, true, false},
        {"print with a white border", {247, 246, 244}, false, false, false},
        {"sparse drawing on white", {247, 246, 244}, true, false, false},
        {"photograph to its edges", {-1, 0, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const bool inGround =
                    c.ground[0] >= 0 && (x < margin || y < margin || x >= side - margin ||
                                         y >= side - margin || (c.onPlate && !stroke(x, y)));
                std::array<int32_t, 3> v{};
                for (size_t k = 0; k < 3; ++k)
                    v[k] = (inGround ? c.ground[k] : picture(x, y) + 10 * static_cast<int32_t>(k)) + noise();
                page.set(y, x, {level(v[0]), level(v[1]), level(v[2])});
            }
        const Region whole = rectangle(0, 0, 0, 0, side, side, 0.0);
        EXPECT_EQ(pageanalyzer::framedByTint(page.raster(), whole, 300), c.tinted);
        EXPECT_EQ(pageanalyzer::paintedOnPlate(page.raster(), whole, 300), c.plate);
    }
}

TEST(PageAnalysis, TellsShadedShapesOnPaperFromPhotographs) {
    constexpr int32_t side = 900, inset = 150, picture = 600;  // a 2-inch picture at 300 dpi
    constexpr int32_t paper = 245;
    std::mt19937 random(11);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    auto level = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    auto smooth = [](int32_t x, int32_t y) -> std::array<int32_t, 3> {
        const int32_t v = 60 + (x + y) * 140 / (2 * picture);
        return {v / 3, v, v};
    };
    auto textured = [](int32_t x, int32_t y) -> std::array<int32_t, 3> {
        const int32_t v = static_cast<int32_t>(110 + 60 * std::sin(x / 5.0) * std::cos(y / 4.0));
        return {v, v, v};
    };
    // Where the picture shows within its fitted rectangle; the paper
    // elsewhere.
    auto whole = [](int32_t, int32_t) { return true; };
    auto band = [](int32_t, int32_t y) { return y < picture * 3 / 5; };  // its bottom corners paper
    auto bordered = [](int32_t x, int32_t y) {
        constexpr int32_t border = 60;  // a fifth of an inch of white round the picture
        return x >= border && y >= border && x < picture - border && y < picture - border;
    };
    const struct {
        const char* name;
        std::array<int32_t, 3> (*paint)(int32_t, int32_t);
        bool (*shows)(int32_t, int32_t);
        std::array<bool, 4> paperCorners;
        bool shape;
    } cases[] = {
        {"gradient-shaded band", +smooth, +band, {false, false, true, true}, true},
        {"smooth photograph to its corners", +smooth, +whole, {false, false, false, false}, false},
        {"textured band", +textured, +band, {false, false, true, true}, false},
        {"smooth print with its white border", +smooth, +bordered, {true, true, true, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t px = x - inset, py = y - inset;
                const bool inPicture = px >= 0 && py >= 0 && px < picture && py < picture && c.shows(px, py);
                const std::array<int32_t, 3> v =
                    inPicture ? c.paint(px, py) : std::array<int32_t, 3>{paper, paper, paper};
                page.set(y, x, {level(v[0] + noise()), level(v[1] + noise()), level(v[2] + noise())});
            }
        const Region fitted = rectangle(inset, inset, 0, 0, picture, picture, 0.0);
        const std::array<double, 4> corners = pageanalyzer::cornersOnPaper(page.raster(), fitted, 300);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(corners[k] >= 0.9, c.paperCorners[k]) << "corner " << k << ": " << corners[k];
        EXPECT_EQ(pageanalyzer::looksLikeShadedShape(page.raster(), fitted, 300), c.shape);
    }
}

TEST(PageAnalysis, TellsScreenshotsAndCodesFromPhotographs) {
    constexpr int32_t side = 600;  // 2 inches at 300 dpi
    std::mt19937 random(7);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    auto level = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    // A dialog: a gray window under a blue title bar, a white field and
    // buttons, lines of dark words; every colour a flat fill.
    auto dialog = [](int32_t x, int32_t y) -> std::array<int32_t, 3> {
        if (y < 60) return {40, 80, 170};
        if (y >= 120 && y < 360 && x >= 40 && x < 560) {
            const bool word = (y - 130) % 30 < 12 && (x - 60) % 70 < 50 && x < 520 && y < 340;
            return word ? std::array<int32_t, 3>{20, 20, 20} : std::array<int32_t, 3>{255, 255, 255};
        }
        if (y >= 480 && y < 540 && ((x >= 300 && x < 420) || (x >= 440 && x < 560))) return {225, 225, 225};
        return {212, 208, 200};
    };
    // A gray photograph of few colours at 16 levels (soft light, one
    // tone), whose shading still lies off any flat fill.
    auto soft = [](int32_t x, int32_t y) -> std::array<int32_t, 3> {
        const int32_t v = static_cast<int32_t>(150 + 30 * std::sin(x / 37.0) * std::cos(y / 29.0) + y / 40);
        return {v, v, v};
    };
    // Foliage-like texture in colour.
    auto foliage = [](int32_t x, int32_t y) -> std::array<int32_t, 3> {
        const int32_t v = static_cast<int32_t>(128 + 60 * std::sin(x / 9.0) * std::cos(y / 7.0));
        return {v - 20, v + 10, v - 40};
    };
    const struct {
        const char* name;
        std::array<int32_t, 3> (*paint)(int32_t, int32_t);
        bool screenshot;
    } cases[] = {
        {"dialog box", +dialog, true}, {"soft gray photograph", +soft, false}, {"foliage", +foliage, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(side, side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const std::array<int32_t, 3> v = c.paint(x, y);
                page.set(y, x, {level(v[0] + noise()), level(v[1] + noise()), level(v[2] + noise())});
            }
        const Region whole = rectangle(0, 0, 0, 0, side, side, 0.0);
        EXPECT_EQ(pageanalyzer::looksLikeScreenshot(page.raster(), whole, 300), c.screenshot);
        EXPECT_FALSE(pageanalyzer::looksLikeCode(page.raster(), whole, 300));
    }
    // A QR code: modules of 3 px (a code of 80 modules an inch wide, as
    // the real pages print them), black or white at random, under the
    // scan's blur (a 3 x 3 mean), is all edges.
    constexpr int32_t modules = side / 3;
    std::bernoulli_distribution dark(0.5);
    std::vector<uint8_t> bits(modules * modules);
    for (uint8_t& bit : bits)
        bit = dark(random) ? 1 : 0;
    auto isDark = [&](int32_t y, int32_t x) {
        return bits[std::clamp(y, 0, side - 1) / 3 * modules + std::clamp(x, 0, side - 1) / 3];
    };
    testsupport::TestPage code(side, side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            int32_t darkCount = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    darkCount += isDark(y + dy, x + dx);
            code.setGray(y, x, level(255 - 255 * darkCount / 9 + noise()));
        }
    EXPECT_TRUE(pageanalyzer::looksLikeCode(code.raster(), rectangle(0, 0, 0, 0, side, side, 0.0), 300));
}

TEST(PageAnalysis, TakesAPrintInToItsPictureOnlyWhereItsBorderOrTheLidWasTakenIn) {
    // A print in rows 200 to 699 and columns 150 to 649 of a gray lid, its
    // picture 40 px inside a white border; the fitted rectangle takes in
    // the border along some sides.
    std::mt19937 random(5);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    struct Case {
        const char* name;
        bool border;                       // false: a light sky runs along the picture's top instead
        int32_t left, top, right, bottom;  // the fitted rectangle's extent
        int32_t wantLeft, wantTop, wantRight, wantBottom;
    };
    const Case cases[] = {
        // The border taken in on the left and right only: neither the
        // print nor its picture.
        {"border on two sides", true, 150, 240, 650, 660, 190, 240, 610, 660},
        // Part of it along the top and the left, as a fit shifted along
        // the print's diagonal takes it.
        {"border on two sides that meet", true, 170, 220, 610, 660, 190, 240, 610, 660},
        {"border all round", true, 150, 200, 650, 700, 150, 200, 650, 700},
        {"picture alone", true, 190, 240, 610, 660, 190, 240, 610, 660},
        {"light sky along one side", false, 190, 240, 610, 660, 190, 240, 610, 660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(800, 900);
        for (int32_t y = 0; y < 900; ++y)
            for (int32_t x = 0; x < 800; ++x) {
                int32_t v = 235;
                if (y >= 200 && y < 700 && x >= 150 && x < 650) {
                    const bool inPicture = y >= 240 && y < 660 && x >= 190 && x < 610;
                    v = inPicture ? static_cast<int32_t>(110 + 60 * std::sin(x / 13.0) * std::cos(y / 17.0))
                                  : 250;
                    if (!c.border && inPicture && y < 300) v = 250;
                }
                page.set(y, x,
                         {static_cast<uint8_t>(std::clamp(v + noise(), 0, 255)),
                          static_cast<uint8_t>(std::clamp(v + noise(), 0, 255)),
                          static_cast<uint8_t>(std::clamp(v + noise(), 0, 255))});
            }
        const Region fitted = rectangle(c.left, c.top, 0, 0, c.right - c.left, c.bottom - c.top, 0.0);
        const Region picture = pageanalyzer::withoutBorder(page.raster(), fitted);
        EXPECT_NEAR(picture.left + picture.originX, c.wantLeft, 2);
        EXPECT_NEAR(picture.top + picture.originY, c.wantTop, 2);
        EXPECT_NEAR(picture.left + picture.originX + picture.rotWidth, c.wantRight, 2);
        EXPECT_NEAR(picture.top + picture.originY + picture.rotHeight, c.wantBottom, 2);
    }

    // A borderless print whose fit ran 70 px over the lid on its right:
    // the band is the lid's own colour as far out as it is deep.
    testsupport::TestPage bare(800, 900);
    for (int32_t y = 0; y < 900; ++y)
        for (int32_t x = 0; x < 800; ++x) {
            const bool inPicture = y >= 240 && y < 660 && x >= 190 && x < 610;
            const int32_t v =
                inPicture ? static_cast<int32_t>(110 + 60 * std::sin(x / 13.0) * std::cos(y / 17.0)) : 235;
            const auto level = [&] { return static_cast<uint8_t>(std::clamp(v + noise(), 0, 255)); };
            bare.set(y, x, {level(), level(), level()});
        }
    const Region overLid =
        pageanalyzer::withoutBorder(bare.raster(), rectangle(190, 240, 0, 0, 490, 420, 0.0));
    EXPECT_NEAR(overLid.left + overLid.originX, 190, 2);
    EXPECT_NEAR(overLid.left + overLid.originX + overLid.rotWidth, 610, 2);
    EXPECT_EQ(overLid.rotHeight, 420);
}

TEST(PageAnalysis, GrowsAPrintOverItsBorderAndTheLidButNotIntoText) {
    // A picture in rows 240 to 659 and columns 190 to 609, inside a white
    // border 40 px wide on a gray lid; a line of text 30 px right of the
    // border, a pencil mark 30 px under it; a speck of dust, too small to
    // matter on its line, 10 px left of it.
    std::mt19937 random(7);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    testsupport::TestPage page(800, 900);
    for (int32_t y = 0; y < 900; ++y)
        for (int32_t x = 0; x < 800; ++x) {
            int32_t v = 235;
            if (y >= 200 && y < 700 && x >= 150 && x < 650) v = 250;
            if (y >= 240 && y < 660 && x >= 190 && x < 610)
                v = static_cast<int32_t>(110 + 60 * std::sin(x / 13.0) * std::cos(y / 17.0));
            const auto level = [&] { return static_cast<uint8_t>(std::clamp(v + noise(), 0, 255)); };
            page.set(y, x, {level(), level(), level()});
        }
    for (int32_t y = 300; y < 600; y += 24)
        page.fillRect(y, 680, 12, 8, testsupport::black);
    page.fillRect(730, 400, 3, 40, testsupport::black);
    page.fillRect(400, 140, 3, 3, testsupport::black);
    const Region picture = rectangle(190, 240, 0, 0, 420, 420, 0.0);
    const Region grown = pageanalyzer::grownOverEvenLines(page.raster(), picture, 80);
    EXPECT_NEAR(grown.top + grown.originY, 240 - 80, 1);
    EXPECT_NEAR(grown.left + grown.originX, 190 - 80, 1);
    // Up to the text on the right, and to the mark below.
    EXPECT_NEAR(grown.left + grown.originX + grown.rotWidth, 680, 1);
    EXPECT_NEAR(grown.top + grown.originY + grown.rotHeight, 730, 1);
}

TEST(PageAnalysis, TakesAPicturesSideBackPastItsLabel) {
    // A picture in rows 200 to 699 and columns 150 to 649 of a page of
    // paper; the fitted rectangle starts at row 140, where something on
    // the paper touched the picture.
    std::mt19937 random(11);
    auto noise = [&] { return std::uniform_int_distribution<int32_t>(-2, 2)(random); };
    auto textured = [](int32_t x, int32_t y) {
        return static_cast<int32_t>(110 + 60 * std::sin(x / 13.0) * std::cos(y / 17.0));
    };
    struct Case {
        const char* name;
        int32_t (*picture)(int32_t x, int32_t y, int32_t (*textured)(int32_t, int32_t));
        bool label;  // a label above the picture, its leader line down onto it
        int32_t top;
    };
    const Case cases[] = {
        {"label", [](int32_t x, int32_t y, int32_t (*t)(int32_t, int32_t)) { return t(x, y); }, true, 200},
        // The sky at the top as light as the paper, darkening downwards
        // evenly: it leaves the paper's shade at no edge.
        {"light sky",
         [](int32_t x, int32_t y, int32_t (*t)(int32_t, int32_t)) {
             return y < 350 ? 250 - (y - 200) : t(x, y);
         },
         true, 140},
        // A white border as light as the paper round the picture: no ink.
        {"white border",
         [](int32_t x, int32_t y, int32_t (*t)(int32_t, int32_t)) {
             return y < 260 || y >= 640 || x < 210 || x >= 590 ? 252 : t(x, y);
         },
         false, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestPage page(800, 900);
        for (int32_t y = 0; y < 900; ++y)
            for (int32_t x = 0; x < 800; ++x) {
                const int32_t v =
                    y >= 200 && y < 700 && x >= 150 && x < 650 ? c.picture(x, y, textured) : 245;
                page.set(y, x,
                         {static_cast<uint8_t>(std::clamp(v + noise(), 0, 255)), static_cast<uint8_t>(v),
                          static_cast<uint8_t>(std::clamp(v + noise(), 0, 255))});
            }
        if (c.label) {
            for (int32_t k = 0; k < 6; ++k)
                page.fillRect(140, 380 + 14 * k, 20, 9, testsupport::black);
            page.fillRect(160, 450, 45, 3, testsupport::black);
        }
        const Region fitted = rectangle(150, 140, 0, 0, 500, 560, 0.0);
        const Region picture = pageanalyzer::withoutLabels(page.raster(), fitted);
        EXPECT_NEAR(picture.top + picture.originY, c.top, 2);
        EXPECT_EQ(picture.top + picture.originY + picture.rotHeight, 700);
        EXPECT_EQ(picture.left + picture.originX, 150);
        EXPECT_EQ(picture.rotWidth, 500);
    }
}

}  // namespace
