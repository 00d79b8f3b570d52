// text.h: type set on a drawn page with Leptonica's bitmap fonts.
//
//   Font        a bitmap font that frees itself (sizes 4 to 20 by 2, in
//               points at 300 dpi)
//   paragraphs  the minutes of a parish meeting, the samples' body text
//   setText     paragraphs down a column, wrapped to its width
#pragma once

#include <leptonica/allheaders.h>

#include <memory>
#include <span>

namespace drawn {

struct FontFree {
    void operator()(L_BMF* f) const { bmfDestroy(&f); }
};
using Font = std::unique_ptr<L_BMF, FontFree>;
inline Font font(int size) { return Font(bmfCreate(nullptr, size)); }

extern const std::span<const char* const> paragraphs;

// Paragraphs down a column, wrapped to `width`, from paragraph `first` on
// (going round the list); returns the row below the last line. `top` is
// the first line's baseline.
int setText(PIX* page, L_BMF* font, l_uint32 ink, int left, int top, int width, int count, int first = 0,
            std::span<const char* const> text = paragraphs);

// One line at (left, baseline).
void setLine(PIX* page, L_BMF* font, l_uint32 ink, int left, int baseline, const char* line);

}  // namespace drawn
