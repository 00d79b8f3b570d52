// a4_pages.h: A4 pages at 300 dpi (2480 x 3508) for the benchmarks.
//
//   textPage()        white paper with lines of small dark glyph-like marks
//   mixedPage()       text lines around one photo-like block of noisy colour
//   photoPage()       one large photo-like block with a few lines of caption
//   multiPhotoPage()  three separate photo-like blocks, ~600 x 450, on white
//   flatbedPage()     three photo-like prints laid on a flatbed at tilts of a
//                     few degrees, on a faintly gray lid
//
// Every page comes from a fixed seed and an own generator (not the standard
// distributions, whose output differs between libraries), so the same call
// gives the same bytes on every machine and figures stay comparable.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "test_page.h"

namespace benchpages {

inline constexpr int32_t a4Width = 2480;
inline constexpr int32_t a4Height = 3508;

// splitmix64: small, fast and identical everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // A whole number from lo to hi inclusive.
    int32_t uniform(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }

private:
    uint64_t state_;
};

inline uint8_t clampLevel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One glyph-like mark in the box (top, left, rows, columns): a bar, a ring
// or a bowl with a stem, drawn with strokes about 3 px wide like 10 pt type.
inline void drawGlyph(testsupport::TestPage& page, Random& random, int32_t top, int32_t left, int32_t rows,
                      int32_t columns, testsupport::Rgb ink) {
    constexpr int32_t stroke = 3;
    switch (random.uniform(0, 2)) {
    case 0:  // a stem with a foot, like l or i
        page.fillRect(top, left + columns / 2 - 1, rows, stroke, ink);
        page.fillRect(top + rows - stroke, left, stroke, columns, ink);
        break;
    case 1:  // a ring, like o
        page.fillRect(top + rows / 3, left, stroke, columns, ink);
        page.fillRect(top + rows - stroke, left, stroke, columns, ink);
        page.fillRect(top + rows / 3, left, rows - rows / 3, stroke, ink);
        page.fillRect(top + rows / 3, left + columns - stroke, rows - rows / 3, stroke, ink);
        break;
    default:  // a bowl with an ascender, like b or d
        page.fillRect(top, left, rows, stroke, ink);
        page.fillRect(top + rows / 2, left, stroke, columns, ink);
        page.fillRect(top + rows - stroke, left, stroke, columns, ink);
        page.fillRect(top + rows / 2, left + columns - stroke, rows - rows / 2, stroke, ink);
        break;
    }
}

// Lines of words in rows top..bottom and columns left..right: glyphs 20 to
// 30 px high and 10 to 22 px wide, lines 48 px apart, ragged right ends.
inline void drawTextLines(testsupport::TestPage& page, Random& random, int32_t top, int32_t left,
                          int32_t bottom, int32_t right) {
    constexpr int32_t linePitch = 48;
    for (int32_t line = top; line + 30 <= bottom; line += linePitch) {
        const int32_t lineEnd = right - random.uniform(0, (right - left) / 4);
        int32_t column = left;
        while (column + 22 <= lineEnd) {
            const int32_t letters = random.uniform(2, 8);
            for (int32_t k = 0; k < letters && column + 22 <= lineEnd; ++k) {
                const int32_t rows = random.uniform(20, 30);
                const int32_t columns = random.uniform(10, 22);
                const uint8_t level = static_cast<uint8_t>(random.uniform(10, 60));
                drawGlyph(page, random, line + 30 - rows, column, rows, columns, {level, level, level});
                column += columns + random.uniform(3, 6);
            }
            column += random.uniform(14, 22);  // the space between words
        }
    }
}

// A photo-like block: a smooth colour field of mid tones with pixel noise,
// so that neither one threshold nor the edge test finds it uniform.
inline void drawPhoto(testsupport::TestPage& page, Random& random, int32_t top, int32_t left, int32_t rows,
                      int32_t columns) {
    const int32_t hueShift = random.uniform(0, 60);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const uint64_t noise = random.next();
            const int32_t n0 = static_cast<int32_t>(noise & 63) - 32;
            const int32_t n1 = static_cast<int32_t>((noise >> 8) & 63) - 32;
            const int32_t n2 = static_cast<int32_t>((noise >> 16) & 63) - 32;
            const int32_t red = 70 + hueShift + 90 * r / rows + n0;
            const int32_t green = 150 - 70 * c / columns + n1;
            const int32_t blue = 60 + 80 * ((r + c) % 400) / 400 + n2;
            page.set(top + r, left + c, {clampLevel(red), clampLevel(green), clampLevel(blue)});
        }
    }
}

// drawPhoto's colour field over a rectangle of rows x columns turned by
// `degrees` about its centre (centreRow, centreColumn).
inline void drawTiltedPhoto(testsupport::TestPage& page, Random& random, int32_t centreRow,
                            int32_t centreColumn, int32_t rows, int32_t columns, double degrees) {
    const double angle = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const int32_t reach = static_cast<int32_t>(std::ceil(std::hypot(rows, columns) / 2)) + 1;
    const int32_t hueShift = random.uniform(0, 60);
    for (int32_t row = centreRow - reach; row <= centreRow + reach; ++row) {
        for (int32_t column = centreColumn - reach; column <= centreColumn + reach; ++column) {
            const double dy = row - centreRow, dx = column - centreColumn;
            const double u = dx * c + dy * s + columns / 2.0;  // along the print's rows
            const double v = -dx * s + dy * c + rows / 2.0;    // down its columns
            if (u < 0 || u >= columns || v < 0 || v >= rows) continue;
            const int32_t r = static_cast<int32_t>(v), k = static_cast<int32_t>(u);
            const uint64_t noise = random.next();
            const int32_t n0 = static_cast<int32_t>(noise & 63) - 32;
            const int32_t n1 = static_cast<int32_t>((noise >> 8) & 63) - 32;
            const int32_t n2 = static_cast<int32_t>((noise >> 16) & 63) - 32;
            const int32_t red = 70 + hueShift + 90 * r / rows + n0;
            const int32_t green = 150 - 70 * k / columns + n1;
            const int32_t blue = 60 + 80 * ((r + k) % 400) / 400 + n2;
            page.set(row, column, {clampLevel(red), clampLevel(green), clampLevel(blue)});
        }
    }
}

inline testsupport::TestPage textPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    testsupport::TestPage page(a4Width, a4Height, order);
    Random random(0x7e47);
    drawTextLines(page, random, 240, 220, a4Height - 260, a4Width - 220);
    return page;
}

inline testsupport::TestPage mixedPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    testsupport::TestPage page(a4Width, a4Height, order);
    Random random(0x313ed);
    drawTextLines(page, random, 240, 220, 1100, a4Width - 220);
    drawPhoto(page, random, 1180, 520, 900, 1400);
    drawTextLines(page, random, 2180, 220, a4Height - 260, a4Width - 220);
    return page;
}

inline testsupport::TestPage photoPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    testsupport::TestPage page(a4Width, a4Height, order);
    Random random(0xf0705);
    drawPhoto(page, random, 500, 340, 1500, 1800);
    drawTextLines(page, random, 2120, 340, 2320, a4Width - 340);
    return page;
}

inline testsupport::TestPage multiPhotoPage(
    pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    testsupport::TestPage page(a4Width, a4Height, order);
    Random random(0x3f0705);
    drawPhoto(page, random, 400, 300, 450, 600);
    drawPhoto(page, random, 1300, 1400, 450, 600);
    drawPhoto(page, random, 2400, 500, 450, 600);
    return page;
}

inline testsupport::TestPage flatbedPage(pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
    testsupport::TestPage page(a4Width, a4Height, order, 0, {248, 248, 246});
    Random random(0xf1a7bed);
    drawTiltedPhoto(page, random, 800, 900, 1000, 1400, 3.0);
    drawTiltedPhoto(page, random, 1900, 1500, 800, 1200, -6.0);
    drawTiltedPhoto(page, random, 2900, 1000, 700, 1000, 10.0);
    return page;
}

}  // namespace benchpages
