// scan.h: the scanned sheet every drawn page starts from and ends with.
//
//   Rgb, mix, word, colourOf  colours in doubles, and the 32 bpp word of a pix
//   PixPtr                    a pix that frees itself
//   paper                     a sheet (or the scanner's lid) of one level
//   fillRect                  a flat rectangle
//   addNoise                  the scanner's noise, gray and per channel
//   blur                      the scanner's optics: a [1 2 1] blur each way
//
// Colours are mixed in doubles and rounded once when written, so that an
// antialiased edge lands on the level its coverage says.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "random.h"

namespace drawn {

struct Rgb {
    double r, g, b;
};

inline Rgb mix(Rgb a, Rgb b, double f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

l_uint32 word(Rgb c);
Rgb colourOf(l_uint32 w);

struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

// A 32 bpp sheet at `dpi`: red and green at `level`, blue two below, as
// white paper and a scanner's lid come out a little warm.
PixPtr paper(int width, int height, l_uint8 level, int dpi);

void fillRect(PIX* page, int x, int y, int w, int h, Rgb colour);

// Gray noise of `spread` shared by the three channels, and noise of unit
// spread on each: the sensor's grain and its colour filters.
void addNoise(PIX* page, Random& random, double spread);

// Each level becomes (a + 2 b + c) / 4 of its row, then of its column: the
// softening a scanner's lens gives a printed edge at 300 dpi.
void blur(PIX* page);

}  // namespace drawn
