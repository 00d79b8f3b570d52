// scan.cpp: the sheet, its noise and its blur.
#include "scan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace drawn {

// Each channel is rounded to the nearest whole level and then clamped, so a sum pushed out of
// range by noise saturates instead of spilling into its neighbour's byte: 258.2 gives 255, -3
// gives 0. The low byte stays 0.
l_uint32 word(Rgb c) {
    auto level = [](double v) { return static_cast<l_uint32>(std::clamp(std::lround(v), 0L, 255L)); };
    return (level(c.r) << 24) | (level(c.g) << 16) | (level(c.b) << 8);
}

Rgb colourOf(l_uint32 w) {
    return {static_cast<double>((w >> 24) & 0xff), static_cast<double>((w >> 16) & 0xff),
            static_cast<double>((w >> 8) & 0xff)};
}

PixPtr paper(int width, int height, l_uint8 level, int dpi) {
    PixPtr pix(pixCreate(width, height, 32));
    // The subtraction is done in int, so a level of 1 gives blue -1, which word() clamps to 0
    // rather than wrapping to 255.
    pixSetAllArbitrary(pix.get(), word({double(level), double(level), double(level - 2)}));
    pixSetResolution(pix.get(), dpi, dpi);
    return pix;
}

void fillRect(PIX* page, int x, int y, int w, int h, Rgb colour) {
    BOX* box = boxCreate(x, y, w, h);
    pixSetInRectArbitrary(page, box, word(colour));
    boxDestroy(&box);
}

void addNoise(PIX* page, Random& random, double spread) {
    l_uint32* data = pixGetData(page);
    // At 32 bpp a pixel is one word and rows have no padding, so one flat loop visits exactly the
    // pixels.
    const size_t words = static_cast<size_t>(pixGetWpl(page)) * pixGetHeight(page);
    for (size_t i = 0; i < words; ++i) {
        Rgb c = colourOf(data[i]);
        const double n = random.normal() * spread;
        // A braced list is evaluated left to right, so red, green and blue take their draws in a
        // fixed order and a seed repeats the same page.
        data[i] = word({c.r + n + random.normal(), c.g + n + random.normal(), c.b + n + random.normal()});
    }
}

void blur(PIX* page) {
    const int width = pixGetWidth(page), height = pixGetHeight(page);
    l_uint32* data = pixGetData(page);
    const l_int32 wpl = pixGetWpl(page);
    auto at = [&](int x, int y) -> l_uint32& { return data[static_cast<size_t>(y) * wpl + x]; };
    // Edge pixels count themselves twice, so that the sheet's rim keeps its level.
    std::vector<Rgb> line;
    for (int y = 0; y < height; ++y) {
        line.resize(width);
        for (int x = 0; x < width; ++x)
            line[x] = colourOf(at(x, y));
        // The row is read from the copy in `line`, because writing pixel x destroys the value
        // pixel x + 1 needs as its left neighbour. A step 0, 0, 200, 200 becomes 0, 50, 150, 200.
        for (int x = 0; x < width; ++x) {
            const Rgb a = line[std::max(0, x - 1)], b = line[x], c = line[std::min(width - 1, x + 1)];
            at(x, y) =
                word({(a.r + 2 * b.r + c.r) / 4, (a.g + 2 * b.g + c.g) / 4, (a.b + 2 * b.b + c.b) / 4});
        }
    }
    // The columns work on the rows' rounded result, so the two passes together weigh a 3 x 3
    // square: a lone 160 on 0 becomes 80 after the rows and 40 here.
    for (int x = 0; x < width; ++x) {
        line.resize(height);
        for (int y = 0; y < height; ++y)
            line[y] = colourOf(at(x, y));
        for (int y = 0; y < height; ++y) {
            const Rgb a = line[std::max(0, y - 1)], b = line[y], c = line[std::min(height - 1, y + 1)];
            at(x, y) =
                word({(a.r + 2 * b.r + c.r) / 4, (a.g + 2 * b.g + c.g) / 4, (a.b + 2 * b.b + c.b) / 4});
        }
    }
}

}  // namespace drawn
