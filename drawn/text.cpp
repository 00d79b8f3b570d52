// text.cpp: the body text and its setting.
#include "text.h"

namespace drawn {

namespace {

// One entry per paragraph: adjacent literals join into one string, so only the commas separate
// paragraphs and each continued piece needs its trailing space.
const char* const parishMinutes[] = {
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

}  // namespace

// The header's extern declaration gives this const external linkage; the span only views the
// static array above.
const std::span<const char* const> paragraphs = parishMinutes;

// `y` carries the baseline from line to line and across paragraphs. `text` must not be empty when
// `count` is above 0, since its size is the divisor that wraps the index: with four paragraphs,
// `first` 3 and `count` 2 set entries 3 and 0.
int setText(PIX* page, L_BMF* font, l_uint32 ink, int left, int top, int width, int count, int first,
            std::span<const char* const> text) {
    int y = top;
    for (int i = 0; i < count; ++i) {
        const char* paragraph = text[(first + i) % text.size()];
        l_int32 height = 0;
        SARRAY* lines = bmfGetLineStrings(font, paragraph, width, 0, &height);
        for (l_int32 k = 0; k < sarrayGetCount(lines); ++k) {
            // L_NOCOPY lends the string that `lines` owns, so it is not freed here and must not be
            // used after sarrayDestroy.
            pixSetTextline(page, font, sarrayGetString(lines, k, L_NOCOPY), ink, left, y, nullptr, nullptr);
            // Multiplying before dividing keeps the fraction in integers: a line height of 25
            // advances 32 rows, while 13 / 10 taken first would give 1.
            y += font->lineheight * 13 / 10;  // leading, so that lines do not touch
        }
        sarrayDestroy(&lines);
        y += font->lineheight / 2;  // paragraph gap
    }
    // The last paragraph's gap is included, so a following block can use the result as its `top`.
    return y;
}

// Nothing is wrapped here, so the caller picks a line that fits.
void setLine(PIX* page, L_BMF* font, l_uint32 ink, int left, int baseline, const char* line) {
    l_int32 unused = 0;
    pixSetTextline(page, font, line, ink, left, baseline, &unused, nullptr);
}

}  // namespace drawn
