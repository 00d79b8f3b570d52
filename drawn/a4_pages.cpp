// a4_pages.cpp: the benchmarks' pages: glyph-like marks in lines, and
// photo-like blocks of a smooth colour field with pixel noise.
#include "a4_pages.h"

#include <cmath>

namespace drawn::a4 {

namespace {

struct Level3 {
    uint8_t r, g, b;
};

// Rows and columns over a 32 bpp pix, clipped at its sides.
class Sheet {
public:
    explicit Sheet(Level3 fill) : pix_(pixCreate(width, height, 32)) {
        pixSetResolution(pix_.get(), 300, 300);
        fillRect(0, 0, height, width, fill);
    }

    void set(int32_t row, int32_t column, Level3 c) {
        pixGetData(pix_.get())[static_cast<size_t>(row) * pixGetWpl(pix_.get()) + column] =
            (l_uint32(c.r) << 24) | (l_uint32(c.g) << 16) | (l_uint32(c.b) << 8);
    }

    // Rows top .. top + rows - 1, columns left .. left + columns - 1, clipped.
    void fillRect(int32_t top, int32_t left, int32_t rows, int32_t columns, Level3 c) {
        for (int32_t row = top; row < top + rows; ++row)
            for (int32_t column = left; column < left + columns; ++column)
                if (row >= 0 && row < height && column >= 0 && column < width) set(row, column, c);
    }

    PixPtr take() { return std::move(pix_); }

private:
    PixPtr pix_;
};

// One glyph-like mark in the box (top, left, rows, columns): a bar, a ring
// or a bowl with a stem, drawn with strokes about 3 px wide like 10 pt type.
void drawGlyph(Sheet& page, Random& random, int32_t top, int32_t left, int32_t rows, int32_t columns,
               Level3 ink) {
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
void drawTextLines(Sheet& page, Random& random, int32_t top, int32_t left, int32_t bottom, int32_t right) {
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

// The colour field of a photo-like block at (r, k) of rows x columns, with
// noise from one draw: mid tones, so that neither one threshold nor the
// edge test finds it uniform.
Level3 fieldAt(int32_t r, int32_t k, int32_t rows, int32_t columns, int32_t hueShift, uint64_t noise) {
    const int32_t n0 = static_cast<int32_t>(noise & 63) - 32;
    const int32_t n1 = static_cast<int32_t>((noise >> 8) & 63) - 32;
    const int32_t n2 = static_cast<int32_t>((noise >> 16) & 63) - 32;
    const int32_t red = 70 + hueShift + 90 * r / rows + n0;
    const int32_t green = 150 - 70 * k / columns + n1;
    const int32_t blue = 60 + 80 * ((r + k) % 400) / 400 + n2;
    return {clampLevel(red), clampLevel(green), clampLevel(blue)};
}

void drawPhoto(Sheet& page, Random& random, int32_t top, int32_t left, int32_t rows, int32_t columns) {
    const int32_t hueShift = random.uniform(0, 60);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            page.set(top + r, left + c, fieldAt(r, c, rows, columns, hueShift, random.next()));
}

// drawPhoto's colour field over a rectangle of rows x columns turned by
// `degrees` about its centre (centreRow, centreColumn).
void drawTiltedPhoto(Sheet& page, Random& random, int32_t centreRow, int32_t centreColumn, int32_t rows,
                     int32_t columns, double degrees) {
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
            page.set(row, column, fieldAt(r, k, rows, columns, hueShift, random.next()));
        }
    }
}

constexpr Level3 white{255, 255, 255};

}  // namespace

PixPtr textPage() {
    Sheet page(white);
    Random random(0x7e47);
    drawTextLines(page, random, 240, 220, height - 260, width - 220);
    return page.take();
}

PixPtr mixedPage() {
    Sheet page(white);
    Random random(0x313ed);
    drawTextLines(page, random, 240, 220, 1100, width - 220);
    drawPhoto(page, random, 1180, 520, 900, 1400);
    drawTextLines(page, random, 2180, 220, height - 260, width - 220);
    return page.take();
}

PixPtr photoPage() {
    Sheet page(white);
    Random random(0xf0705);
    drawPhoto(page, random, 500, 340, 1500, 1800);
    drawTextLines(page, random, 2120, 340, 2320, width - 340);
    return page.take();
}

PixPtr multiPhotoPage() {
    Sheet page(white);
    Random random(0x3f0705);
    drawPhoto(page, random, 400, 300, 450, 600);
    drawPhoto(page, random, 1300, 1400, 450, 600);
    drawPhoto(page, random, 2400, 500, 450, 600);
    return page.take();
}

PixPtr flatbedPage() {
    Sheet page({248, 248, 246});
    Random random(0xf1a7bed);
    drawTiltedPhoto(page, random, 800, 900, 1000, 1400, 3.0);
    drawTiltedPhoto(page, random, 1900, 1500, 800, 1200, -6.0);
    drawTiltedPhoto(page, random, 2900, 1000, 700, 1000, 10.0);
    return page.take();
}

}  // namespace drawn::a4
