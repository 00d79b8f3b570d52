// page_kind.cpp: a mixed page reviewed as text or graphic, a text page as
// mixed or blank.
//   reviewedKind  the review
//   isRuledBox    (here) whether a large component is a box ruled round text
//
// Without a frame class (its density threshold turns the thin lines of charts
// into frames too) a box ruled round a paragraph is a graphic component that
// has absorbed the paragraph, so the analyzer calls the page mixed. And the
// captions and axis labels of a chart are text enough for it to call a chart
// page mixed, since it weighs only which classes occur and the text's share
// of the ink, which thin-lined charts leave high.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "page_kind.h"

namespace pageanalyzer {

namespace {

// The frame of a ruled box lies within this share of the box's shorter
// side from each side of its bounding box: the frame's width and the rise
// of a page skewed by up to about two degrees.
constexpr double frameBand = 0.15;
constexpr double maxSkewBand = 0.4;

// Each side of the frame covers this share of its side; the inner part of
// the box holds at most maxInnerFrameShare of the frame's pixels: a letter
// or two that the scan's blur joins to the rule, where a chart's curve or
// bars meeting its frame bring as much ink as a side.
constexpr double minSideCover = 0.9;
constexpr double maxInnerFrameShare = 0.05;

// A ruled box round text is as wide as a good part of the text column and
// holds some words; the boxes of a diagram are narrower or hold a label.
constexpr double minBoxWidthShare = 0.4;
constexpr int32_t minGlyphsInBox = 20;
// Of the pieces inside a box round text, all but the last letters of words
// and lines have a neighbour beside them.
constexpr double minOnLineShare = 0.6;

// A blank page's gray plane keeps within this many levels of its
// commonest level everywhere but on this share of it.
constexpr int32_t plainLevels = 32;
constexpr double maxOffPlainShare = 0.01;

// The label plane's mark of the first component (labels are index + 2).
constexpr int32_t firstLabel = 2;

// The pieces of the component with `label` inside its box: 8-connected runs
// of its pixels, each with its box and pixel count.
struct Piece {
    int32_t top, bottom, left, right, pixels;
};

std::vector<Piece> piecesOf(const PageAnalyzer& a, const ComponentBox& box, int32_t label,
                            std::vector<int32_t>& pieceOf) {
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    pieceOf.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), -1);
    auto own = [&](int32_t r, int32_t c) {
        return a.labelMap[static_cast<std::size_t>(r + box.top) * static_cast<std::size_t>(a.width) +
                          static_cast<std::size_t>(c + box.left)] == label;
    };
    std::vector<Piece> pieces;
    std::vector<int32_t> stack;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const std::size_t at = static_cast<std::size_t>(r) * w + c;
            if (pieceOf[at] >= 0 || !own(r, c)) continue;
            const int32_t id = static_cast<int32_t>(pieces.size());
            Piece piece{r, r, c, c, 0};
            pieceOf[at] = id;
            stack.push_back(static_cast<int32_t>(at));
            while (!stack.empty()) {
                const int32_t p = stack.back();
                stack.pop_back();
                const int32_t pr = p / w, pc = p % w;
                ++piece.pixels;
                piece.top = std::min(piece.top, pr);
                piece.bottom = std::max(piece.bottom, pr);
                piece.left = std::min(piece.left, pc);
                piece.right = std::max(piece.right, pc);
                for (int32_t dr = -1; dr <= 1; ++dr)
                    for (int32_t dc = -1; dc <= 1; ++dc) {
                        const int32_t nr = pr + dr, nc = pc + dc;
                        if (nr < 0 || nr >= h || nc < 0 || nc >= w) continue;
                        const std::size_t n = static_cast<std::size_t>(nr) * w + nc;
                        if (pieceOf[n] >= 0 || !own(nr, nc)) continue;
                        pieceOf[n] = id;
                        stack.push_back(static_cast<int32_t>(n));
                    }
            }
            pieces.push_back(piece);
        }
    return pieces;
}

bool isRuledBox(const PageAnalyzer& a, int32_t index) {
    const ComponentBox& box = a.componentBoxes[index];
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    if (w < minBoxWidthShare * a.width) return false;
    std::vector<int32_t> pieceOf;
    const std::vector<Piece> pieces = piecesOf(a, box, index + firstLabel, pieceOf);
    if (pieces.empty()) return false;
    const auto frame = std::max_element(pieces.begin(), pieces.end(),
                                        [](const Piece& x, const Piece& y) { return x.pixels < y.pixels; });
    const int32_t frameId = static_cast<int32_t>(frame - pieces.begin());
    // Everything else inside is text as the analyzer sizes it (letters, or
    // words whose letters touch: short or narrow), and most of it sits on
    // lines, a neighbour close beside it at the same height, as the dots of
    // a scatter plot drawn in a frame do not.
    std::vector<Piece> glyphs;
    for (const Piece& piece : pieces) {
        if (&piece == &*frame) continue;
        if (piece.right - piece.left + 1 >= a.minBlockWidth &&
            piece.bottom - piece.top + 1 >= a.minBlockHeight)
            return false;
        glyphs.push_back(piece);
    }
    if (static_cast<int32_t>(glyphs.size()) < minGlyphsInBox) return false;
    std::sort(glyphs.begin(), glyphs.end(), [](const Piece& x, const Piece& y) { return x.left < y.left; });
    std::size_t onLines = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Piece& g = glyphs[i];
        const int32_t height = g.bottom - g.top + 1;
        for (std::size_t j = i + 1; j < glyphs.size() && glyphs[j].left <= g.right + height; ++j) {
            const Piece& n = glyphs[j];
            const int32_t overlap = std::min(g.bottom, n.bottom) - std::max(g.top, n.top) + 1;
            if (2 * overlap >= std::min(height, n.bottom - n.top + 1)) {
                ++onLines;
                break;
            }
        }
    }
    if (onLines < minOnLineShare * static_cast<double>(glyphs.size())) return false;

    // On a page skewed further than the band allows, a wide box's top
    // rises across it by its width times the skew's tangent: the band is
    // as deep as that rise, read on the frame's topmost pixels at its two
    // ends, and no deeper than a quarter of the box.
    int32_t rise = 0;
    {
        const int32_t end = std::max<int32_t>(1, w / 20);
        int32_t leftTop = h, rightTop = h;
        for (int32_t r = 0; r < h && (leftTop == h || rightTop == h); ++r)
            for (int32_t c = 0; c < end; ++c) {
                if (leftTop == h && pieceOf[static_cast<std::size_t>(r) * w + c] == frameId) leftTop = r;
                if (rightTop == h && pieceOf[static_cast<std::size_t>(r) * w + (w - 1 - c)] == frameId)
                    rightTop = r;
            }
        if (leftTop < h && rightTop < h) rise = std::abs(leftTop - rightTop);
    }
    const int32_t band = std::max<int32_t>(
        2, std::max(static_cast<int32_t>(frameBand * std::min(w, h)),
                    std::min(rise + rise / 4, static_cast<int32_t>(maxSkewBand * std::min(w, h)))));
    std::vector<char> top(w), bottom(w), left(h), right(h);
    int64_t inner = 0;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            if (pieceOf[static_cast<std::size_t>(r) * w + c] != frameId) continue;
            const bool nearTop = r < band, nearBottom = r >= h - band;
            const bool nearLeft = c < band, nearRight = c >= w - band;
            if (nearTop) top[c] = 1;
            if (nearBottom) bottom[c] = 1;
            if (nearLeft) left[r] = 1;
            if (nearRight) right[r] = 1;
            if (!nearTop && !nearBottom && !nearLeft && !nearRight) ++inner;
        }
    if (inner > maxInnerFrameShare * frame->pixels) return false;
    // On a turned page each side's ends lie within the band of the sides
    // across it, which is as deep as the rise of those sides: a side
    // covers its length less one band.
    auto covers = [band](const std::vector<char>& side) {
        return std::count(side.begin(), side.end(), 1) >=
               minSideCover * static_cast<double>(static_cast<int32_t>(side.size()) - band);
    };
    return covers(top) && covers(bottom) && covers(left) && covers(right);
}

// A box of a diagram (a flowchart's step, a node) is smaller than a block,
// so the analysis takes it for text; but no glyph or word is a closed
// outline this long and this tall, or a filled rectangle. Its sides lie in
// a band of this share of its shorter side and cover nine tenths of their
// length less the band; an outline holds at most half of its box, a filled
// box nearly all of it.
constexpr double minBoxWidthBlocks = 1.2;
constexpr double minBoxHeightBlocks = 0.3;
constexpr double boxBand = 0.2;
constexpr double maxOutlineDensity = 0.5;
constexpr double minFilledBoxDensity = 0.85;
// A page the analysis calls text is mixed when it holds this many such boxes.
constexpr int32_t minDiagramBoxes = 3;

// Whether text component `index` is such a box. On a text page the label
// plane holds ink (nonzero) and paper, not the components' labels, so the
// sides are read on the ink; the words inside the box keep off its sides.
bool isDiagramBox(const PageAnalyzer& a, int32_t index) {
    const ComponentBox& box = a.componentBoxes[index];
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    if (w < minBoxWidthBlocks * a.minBlockWidth || h < minBoxHeightBlocks * a.minBlockHeight) return false;
    const double density = static_cast<double>(box.pixelCount) / (static_cast<double>(w) * h);
    if (density >= minFilledBoxDensity) return true;
    if (density > maxOutlineDensity) return false;
    const int32_t band = std::max<int32_t>(2, static_cast<int32_t>(boxBand * std::min(w, h)));
    std::vector<char> top(w), bottom(w), left(h), right(h);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t* row =
            a.labelMap + static_cast<std::size_t>(r + box.top) * static_cast<std::size_t>(a.width);
        for (int32_t c = 0; c < w; ++c) {
            if (row[c + box.left] == 0) continue;
            if (r < band) top[c] = 1;
            if (r >= h - band) bottom[c] = 1;
            if (c < band) left[r] = 1;
            if (c >= w - band) right[r] = 1;
        }
    }
    auto covers = [band](const std::vector<char>& side) {
        return std::count(side.begin(), side.end(), 1) >=
               minSideCover * static_cast<double>(static_cast<int32_t>(side.size()) - band);
    };
    return covers(top) && covers(bottom) && covers(left) && covers(right);
}

// Whether the page's gray plane keeps to its commonest level: the specks
// of a blank page leave it so, while prints that the analysis passed over
// (as light as the lid, or alike in every channel) stand off it over a
// good part of the page.
bool isPlain(const PageAnalyzer& a) {
    if (a.grayMap == nullptr) return false;
    const std::size_t pixels = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    std::array<std::size_t, 256> counts{};
    for (std::size_t i = 0; i < pixels; ++i)
        ++counts[a.grayMap[i]];
    std::size_t seen = 0;
    int32_t median = 0;
    while (median < 255 && (seen += counts[median]) < pixels / 2)
        ++median;
    std::size_t off = 0;
    for (int32_t level = 0; level < 256; ++level)
        if (std::abs(level - median) > plainLevels) off += counts[level];
    return off < maxOffPlainShare * static_cast<double>(pixels);
}

// Prose and code stand in paragraphs: runs of glyphs of a size, side by
// side on a line, lines under one another at a line's pitch and starting
// near one another. A drawing's labels are single words or short lines
// scattered round it, seldom three of them stacked so. A line here has at
// least minLineGlyphs pieces and is minLineHeights of its glyphs' height
// long; a paragraph has at least minParagraphLines lines, the next starting
// within maxIndentHeights heights of the one above and at most
// maxLeadingHeights heights under it.
constexpr int32_t minLineGlyphs = 3;
constexpr int32_t minLineHeights = 4;
constexpr int32_t minParagraphLines = 3;
constexpr int32_t maxIndentHeights = 3;
constexpr int32_t maxLeadingHeights = 2;
// Glyphs on a line stand at most a glyph's height apart and differ in
// height at most this many times (a capital beside a comma's).
constexpr int32_t maxGlyphHeightRatio = 3;

struct Span {
    int32_t top, bottom, left, right, glyphs = 0;
};

// Root of `i` in a union-find forest.
int32_t rootOf(std::vector<int32_t>& parent, int32_t i) {
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

// A box of code or a note printed on a tint: the tint's colour makes it
// foreground in places, the piece of it that is a block absorbs the lines
// of text its box encloses, and the page loses them to a graphic. Such a
// graphic is mostly tint, its median gray at least minTintLevel, and its
// letters are the pieces of it darker than the tint by inkBelowTint or
// more, of a glyph's size: at least the noise size one way, a block at
// most one way. Syntax-coloured code on a pale tint is light at the working
// resolution: on the real pages' lavender panel (gray 222, its grain within
// 10 of it) half of the letters' pixels lie 30 to 60 below the tint, and
// lines read on the darker half alone break at every green or blue word.
constexpr int32_t minTintLevel = 160;
constexpr int32_t inkBelowTint = 30;

// A rule drawn round a panel's text (the frame of a box of code or of a
// note) is a piece of ink as large as the panel, yet no drawing: it runs
// along the sides of its box (within frameBand of its shorter side, less
// the share that letters touching it bring) and is a line, its pixels over
// twice its box's width and height at most maxFrameRuleBlocks of a block
// (0.03 and 0.07 for the real pages' framed notes on a tint, 0.31 for a
// table's frame joined to its shaded head row, which is no rule).
constexpr double maxFrameRuleBlocks = 0.15;

// Whether the piece of ink with box `piece` and `pixels` (each at
// r * w + c) is such a rule.
bool isFrameRule(const PageAnalyzer& a, const Span& piece, const std::vector<int32_t>& pixels, int32_t w) {
    const int32_t pw = piece.right - piece.left + 1, ph = piece.bottom - piece.top + 1;
    if (static_cast<double>(pixels.size()) > maxFrameRuleBlocks * a.minBlockHeight * 2.0 * (pw + ph))
        return false;
    const int32_t band = std::max<int32_t>(2, static_cast<int32_t>(frameBand * std::min(pw, ph)));
    int64_t inner = 0;
    for (int32_t p : pixels) {
        const int32_t r = p / w, c = p % w;
        if (r >= piece.top + band && r <= piece.bottom - band && c >= piece.left + band &&
            c <= piece.right - band)
            ++inner;
    }
    return inner <= maxInnerFrameShare * static_cast<double>(pixels.size());
}

// Whether a piece of a glyph's size is a letter rather than a marker of a
// scatter plot: a disc fills 0.79 of its box and a square all of it, the
// markers of the corpora's scatter plots 0.83 at the median, where the
// letters of the real pages' boxes of code fill 0.55 to 0.6 at the median
// and a tenth to a quarter of the squat ones (bold code at the working
// resolution) 0.7 or more: those few lost leave the lines whole.
constexpr double maxSquatGlyphFill = 0.7;

bool isLetterSized(const PageAnalyzer& a, int32_t width, int32_t height) {
    return (width >= a.noiseSize || height >= a.noiseSize) &&
           (width < a.minBlockWidth || height < a.minBlockHeight);
}

// The letters of a box ruled round code or a note, which the frame's
// component absorbs whole, every letter of them dark as the frame is: the
// pieces of the component but its largest (the frame), of a glyph's size,
// less the squat filled ones that a scatter plot's markers are.
void addGlyphsInFrame(const PageAnalyzer& a, int32_t index, std::vector<Span>& glyphs) {
    const ComponentBox& box = a.componentBoxes[index];
    std::vector<int32_t> pieceOf;
    const std::vector<Piece> pieces = piecesOf(a, box, index + firstLabel, pieceOf);
    if (pieces.size() < 2) return;
    const auto frame = std::max_element(pieces.begin(), pieces.end(),
                                        [](const Piece& x, const Piece& y) { return x.pixels < y.pixels; });
    for (const Piece& piece : pieces) {
        const int32_t pw = piece.right - piece.left + 1, ph = piece.bottom - piece.top + 1;
        if (&piece == &*frame || !isLetterSized(a, pw, ph)) continue;
        const bool squat = 2 * pw >= ph && 2 * ph >= pw;
        if (squat && piece.pixels >= maxSquatGlyphFill * pw * ph) continue;
        glyphs.push_back(
            {piece.top + box.top, piece.bottom + box.top, piece.left + box.left, piece.right + box.left, 1});
    }
}

// The letters of a large graphic: on its tint, or inside its frame.
// Returns whether it is a tint that holds letters alone: no dark piece on
// it is a block each way, as a drawing's connected lines are, but a rule
// framing it (`framed` is set then).
bool addGlyphsOnTint(const PageAnalyzer& a, int32_t index, std::vector<Span>& glyphs,
                     bool* framed = nullptr) {
    const ComponentBox& box = a.componentBoxes[index];
    const int32_t label = index + firstLabel;
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    auto at = [&](int32_t r, int32_t c) {
        return static_cast<std::size_t>(r + box.top) * static_cast<std::size_t>(a.width) +
               static_cast<std::size_t>(c + box.left);
    };
    std::array<int64_t, 256> counts{};
    int64_t own = 0;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            if (a.labelMap[at(r, c)] == label) ++counts[a.grayMap[at(r, c)]], ++own;
    if (own == 0) return false;
    int32_t median = 0;
    for (int64_t seen = counts[0]; median < 255 && 2 * seen < own;)
        seen += counts[++median];
    if (median < minTintLevel) {
        addGlyphsInFrame(a, index, glyphs);
        return false;
    }
    const int32_t inkLevel = median - inkBelowTint;
    std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    auto ink = [&](int32_t r, int32_t c) {
        return a.labelMap[at(r, c)] == label && a.grayMap[at(r, c)] < inkLevel;
    };
    std::vector<int32_t> stack, pixels;
    bool lettersOnly = true;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            if (seen[static_cast<std::size_t>(r) * w + c] || !ink(r, c)) continue;
            Span piece{r, r, c, c, 1};
            seen[static_cast<std::size_t>(r) * w + c] = 1;
            stack.push_back(r * w + c);
            pixels.clear();
            while (!stack.empty()) {
                const int32_t pr = stack.back() / w, pc = stack.back() % w;
                pixels.push_back(stack.back());
                stack.pop_back();
                piece.top = std::min(piece.top, pr), piece.bottom = std::max(piece.bottom, pr);
                piece.left = std::min(piece.left, pc), piece.right = std::max(piece.right, pc);
                for (int32_t nr = std::max(0, pr - 1); nr <= std::min(h - 1, pr + 1); ++nr)
                    for (int32_t nc = std::max(0, pc - 1); nc <= std::min(w - 1, pc + 1); ++nc) {
                        const std::size_t n = static_cast<std::size_t>(nr) * w + nc;
                        if (seen[n] || !ink(nr, nc)) continue;
                        seen[n] = 1;
                        stack.push_back(nr * w + nc);
                    }
            }
            const int32_t pw = piece.right - piece.left + 1, ph = piece.bottom - piece.top + 1;
            if (!isLetterSized(a, pw, ph)) {
                if (pw >= a.minBlockWidth && ph >= a.minBlockHeight) {
                    if (!isFrameRule(a, piece, pixels, w))
                        lettersOnly = false;
                    else if (framed != nullptr)
                        *framed = true;
                }
                continue;
            }
            glyphs.push_back({piece.top + box.top, piece.bottom + box.top, piece.left + box.left,
                              piece.right + box.left, 1});
        }
    return lettersOnly;
}

// A panel of code or a note on a tint, like a box ruled round text, makes
// a text page a mixed or graphic one. Its component is the tint where it
// is dark enough to be foreground, a good share of the panel's box even
// for a light tint (0.45 of the real pages' pale blue code panel, 0.99 of a
// yellow one), where a drawing's light fills hold less of their box (a
// Gantt chart's bar and diamond on the real pages 0.22 and 0.12).
constexpr double minPanelFill = 0.35;
// A rule round a tint frames a panel of text, and as well the plot area of
// a chart filled in grays, whose tick labels are letters too: a panel's
// text fills a good share of it (the real pages' framed notes 0.15, a
// panel of ten lines of code 0.26), a chart's labels next to none of it
// (under 0.01 on the corpora).
constexpr double minFramedTextCover = 0.05;
// Whether large graphic `index` is a tint holding text alone, as many
// letters as a ruled box round text holds or more.
bool isTextPanel(const PageAnalyzer& a, int32_t index) {
    const ComponentBox& box = a.componentBoxes[index];
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    if (w < a.minBlockWidth || h < a.minBlockHeight) return false;
    if (box.pixelCount < minPanelFill * static_cast<double>(w) * h) return false;
    std::vector<Span> letters;
    bool framed = false;
    if (!addGlyphsOnTint(a, index, letters, &framed) || static_cast<int32_t>(letters.size()) < minGlyphsInBox)
        return false;
    if (!framed) return true;
    int64_t lettered = 0;
    for (const Span& g : letters)
        lettered += int64_t{g.right - g.left + 1} * int64_t{g.bottom - g.top + 1};
    return lettered >= minFramedTextCover * static_cast<double>(w) * h;
}

// Handwriting among typed text: a signature, initials, a note in the
// margin. Its strokes are a pen's, not a block's, so the analysis may call
// a signed name a graphic and the letter mixed. What tells it from a
// drawing's pieces is measured on each graphic, in blocks (the analysis's
// own unit of size, a third of an inch at any resolution):
//   its box at most maxHandHeightBlocks tall and maxHandWidthBlocks wide
//     (a signed name is up to an inch tall and a few wide; the signature of
//     samples/letter.jpg is 1.8 x 3.7 blocks);
//   its strokes' mean width, twice its pixels over its rim pixels, at most
//     maxPenWidthBlocks of a block (a pen's 0.3 to 1 mm line, blurred by
//     the scan: 0.09 to 0.11 on the letter at 150 to 600 dpi, where a
//     filled mark or a thick bar is 0.2 and more);
//   its ink between minHandDensity and maxHandDensity of its box (0.20 to
//     0.26 on the letter; an outline 0.05 to 0.15, a filled mark more);
//   no row of it holding a run longer than maxHandRunShare of its width
//     (the letter's longest: 0.18; a box, a frame or an axis of a diagram
//     runs along its whole width);
//   the paper it closes in at most maxHandEnclosedShare of its box (the
//     loops of letters; a box, a diamond or a circle of a diagram closes in
//     most of its box).
// The corpora's mixed pages hold no graphic that passes all of these but
// the diamonds of flowcharts, which close in half of their box.
constexpr double maxHandHeightBlocks = 4.0;
constexpr double maxHandWidthBlocks = 16.0;
constexpr double maxPenWidthBlocks = 0.15;
constexpr double minHandDensity = 0.12;
constexpr double maxHandDensity = 0.4;
constexpr double maxHandRunShare = 0.3;
constexpr double maxHandEnclosedShare = 0.15;
// A letter is signed once or twice (a name and initials, a witness).
constexpr int32_t maxHandwrittenPieces = 4;

struct StrokeMeasures {
    double widthBlocks, heightBlocks, density, strokeWidth, rowRun, enclosed;
};

StrokeMeasures strokeMeasures(const PageAnalyzer& a, int32_t index) {
    const ComponentBox& box = a.componentBoxes[index];
    const int32_t label = index + firstLabel;
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    auto own = [&](int32_t r, int32_t c) {
        return r >= 0 && r < h && c >= 0 && c < w &&
               a.labelMap[static_cast<std::size_t>(r + box.top) * static_cast<std::size_t>(a.width) +
                          static_cast<std::size_t>(c + box.left)] == label;
    };
    int64_t pixels = 0, rim = 0;
    int32_t rowRun = 0;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0, run = 0; c < w; ++c) {
            if (!own(r, c)) {
                run = 0;
                continue;
            }
            ++pixels;
            rowRun = std::max(rowRun, ++run);
            if (!own(r - 1, c) || !own(r + 1, c) || !own(r, c - 1) || !own(r, c + 1)) ++rim;
        }
    // The paper inside the box that no 4-connected path of paper joins to
    // the box's edge.
    std::vector<char> open(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<int32_t> stack;
    auto reach = [&](int32_t r, int32_t c) {
        const std::size_t at = static_cast<std::size_t>(r) * w + c;
        if (open[at] || own(r, c)) return;
        open[at] = 1;
        stack.push_back(r * w + c);
    };
    for (int32_t c = 0; c < w; ++c)
        reach(0, c), reach(h - 1, c);
    for (int32_t r = 0; r < h; ++r)
        reach(r, 0), reach(r, w - 1);
    int64_t outside = 0;
    while (!stack.empty()) {
        const int32_t r = stack.back() / w, c = stack.back() % w;
        stack.pop_back();
        ++outside;
        if (r > 0) reach(r - 1, c);
        if (r + 1 < h) reach(r + 1, c);
        if (c > 0) reach(r, c - 1);
        if (c + 1 < w) reach(r, c + 1);
    }
    const double area = static_cast<double>(w) * static_cast<double>(h);
    return {static_cast<double>(w) / a.minBlockWidth,
            static_cast<double>(h) / a.minBlockHeight,
            static_cast<double>(pixels) / area,
            rim == 0 ? 0.0 : 2.0 * static_cast<double>(pixels) / static_cast<double>(rim) / a.minBlockHeight,
            static_cast<double>(rowRun) / w,
            (area - static_cast<double>(pixels) - static_cast<double>(outside)) / area};
}

bool isHandwritten(const StrokeMeasures& m) {
    return m.heightBlocks <= maxHandHeightBlocks && m.widthBlocks <= maxHandWidthBlocks &&
           m.strokeWidth <= maxPenWidthBlocks && m.density >= minHandDensity && m.density <= maxHandDensity &&
           m.rowRun <= maxHandRunShare && m.enclosed <= maxHandEnclosedShare;
}

// A bar code: a row of bars, each taller than any letter of running text
// and many times as tall as it is wide, standing at one level and close
// together. At the working resolution the thin bars merge or vanish and
// the wide ones stay apart, so the analysis takes each for a letter and a
// page of prose with a bar code for text. A bar is at least a block tall
// (the real pages' codes 3 blocks; a capital of 34 points 1) and
// minBarAspect times as tall as wide (theirs 16 and more; a bold "l" 8). Bars of a code have tops and
// bottoms within maxBarLevelShare of their height of their neighbour's
// (the real pages' codes within 0.02, though skewed by 0.7 degrees),
// stand at most half their height apart (theirs a third where the thin
// bars between have vanished), and number at least minBars (theirs 30
// and 40) whose ink covers minBarCover of the row's box (theirs 0.35;
// a table's column rules, each a line a few pixels wide a column apart,
// under 0.05).
constexpr double minBarAspect = 5.0;
constexpr double maxBarLevelShare = 0.06;
constexpr int32_t minBars = 12;
constexpr double minBarCover = 0.15;

bool holdsBarCode(const PageAnalyzer& a) {
    std::vector<int32_t> bars;
    for (int32_t i = 0; i < a.componentCount; ++i) {
        const ComponentBox& box = a.componentBoxes[i];
        const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
        if (box.pixelCount != 0 && a.componentClass[i] != ComponentClass::Photo && h >= a.minBlockHeight &&
            h >= minBarAspect * w)
            bars.push_back(i);
    }
    if (static_cast<int32_t>(bars.size()) < minBars) return false;
    std::sort(bars.begin(), bars.end(),
              [&](int32_t x, int32_t y) { return a.componentBoxes[x].left < a.componentBoxes[y].left; });
    const int32_t n = static_cast<int32_t>(bars.size());
    std::vector<int32_t> parent(bars.size());
    for (int32_t i = 0; i < n; ++i)
        parent[i] = i;
    for (int32_t i = 0; i < n; ++i) {
        const ComponentBox& b = a.componentBoxes[bars[i]];
        const int32_t h = b.bottom - b.top + 1;
        const double level = maxBarLevelShare * h;
        for (int32_t j = i + 1; j < n && a.componentBoxes[bars[j]].left <= b.right + h / 2; ++j) {
            const ComponentBox& next = a.componentBoxes[bars[j]];
            if (std::abs(next.top - b.top) <= level && std::abs(next.bottom - b.bottom) <= level) {
                parent[rootOf(parent, i)] = rootOf(parent, j);
                break;
            }
        }
    }
    struct Row {
        int32_t top = INT32_MAX, bottom = -1, left = INT32_MAX, right = -1, bars = 0;
        int64_t ink = 0;
    };
    std::vector<Row> rows(bars.size());
    for (int32_t i = 0; i < n; ++i) {
        const ComponentBox& b = a.componentBoxes[bars[i]];
        Row& row = rows[rootOf(parent, i)];
        row.top = std::min(row.top, b.top), row.bottom = std::max(row.bottom, b.bottom);
        row.left = std::min(row.left, b.left), row.right = std::max(row.right, b.right);
        ++row.bars;
        row.ink += b.pixelCount;
    }
    return std::any_of(rows.begin(), rows.end(), [](const Row& row) {
        return row.bars >= minBars &&
               static_cast<double>(row.ink) >= minBarCover * static_cast<double>(row.right - row.left + 1) *
                                                   static_cast<double>(row.bottom - row.top + 1);
    });
}

// A chart of colour swatches, a legend grid or a heat map drawn in small
// cells: its marks are each smaller than a block, so the analysis takes
// them for letters, but they are filled rectangles, wider than tall where
// cells stand side by side, which no letter and few words are at the
// working resolution (the loops and gaps of a word leave it under
// minMarkFill of its box). Counted as the analysis sizes text (at least the
// noise size each way), the page's text is drawn when at least minMarks
// such marks hold minMarkShare of its pixels: the real pages' swatch table
// has 230 holding 0.75, where no other text or mixed page of the real
// pages or the corpora has more than 4 (a dash, a rule, a filled legend
// key), holding 0.10 at most.
constexpr double minMarkFill = 0.9;
constexpr double minMarkAspect = 1.5;
constexpr int32_t minMarks = 20;
constexpr double minMarkShare = 0.4;

bool textIsFilledMarks(const PageAnalyzer& a) {
    int32_t marks = 0;
    int64_t pixels = 0;
    for (int32_t i = 0; i < a.componentCount; ++i) {
        const ComponentBox& box = a.componentBoxes[i];
        if (box.pixelCount == 0 || a.componentClass[i] != ComponentClass::Text) continue;
        const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
        if (h >= a.noiseSize && w >= minMarkAspect * h &&
            box.pixelCount >= minMarkFill * static_cast<double>(w) * static_cast<double>(h))
            ++marks, pixels += box.pixelCount;
    }
    return marks >= minMarks &&
           static_cast<double>(pixels) >= minMarkShare * static_cast<double>(a.textPixels);
}

}  // namespace

int32_t paragraphLines(const PageAnalyzer& a) {
    if (a.componentBoxes == nullptr || a.componentClass == nullptr) return 0;
    std::vector<Span> glyphs;
    for (int32_t i = 0; i < a.componentCount; ++i) {
        const ComponentBox& box = a.componentBoxes[i];
        if (box.pixelCount != 0 && a.componentClass[i] == ComponentClass::Text)
            glyphs.push_back({box.top, box.bottom, box.left, box.right, 1});
    }
    if (a.labelMap != nullptr && a.grayMap != nullptr)
        for (int32_t i = 0; i < a.componentCount; ++i) {
            const ComponentBox& box = a.componentBoxes[i];
            if (box.pixelCount != 0 && a.componentClass[i] == ComponentClass::Graphic &&
                box.right - box.left + 1 >= a.minBlockWidth && box.bottom - box.top + 1 >= a.minBlockHeight)
                addGlyphsOnTint(a, i, glyphs);
        }
    if (glyphs.empty()) return 0;
    std::sort(glyphs.begin(), glyphs.end(), [](const Span& x, const Span& y) { return x.left < y.left; });
    const int32_t n = static_cast<int32_t>(glyphs.size());
    std::vector<int32_t> parent(glyphs.size());
    for (int32_t i = 0; i < n; ++i)
        parent[i] = i;
    std::vector<int32_t> heights;
    for (const Span& g : glyphs)
        heights.push_back(g.bottom - g.top + 1);
    std::nth_element(heights.begin(), heights.begin() + n / 2, heights.end());
    const int32_t glyphHeight = heights[n / 2];
    // Each glyph joins the first one to its right on its line, across a
    // gap of a glyph's height. That height is the page's median glyph's at
    // least: at the working resolution the letters of a word often touch,
    // and a word of x-height letters alone ("a", "use", "more") would
    // otherwise break its line at the next space.
    for (int32_t i = 0; i < n; ++i) {
        const Span& g = glyphs[i];
        const int32_t height = g.bottom - g.top + 1;
        const int32_t reach = std::max(height, glyphHeight);
        for (int32_t j = i + 1; j < n && glyphs[j].left <= g.right + reach; ++j) {
            const Span& next = glyphs[j];
            const int32_t nextHeight = next.bottom - next.top + 1;
            const int32_t overlap = std::min(g.bottom, next.bottom) - std::max(g.top, next.top) + 1;
            if (2 * overlap >= std::min(height, nextHeight) &&
                std::max(height, nextHeight) <= maxGlyphHeightRatio * std::min(height, nextHeight)) {
                parent[rootOf(parent, i)] = rootOf(parent, j);
                break;
            }
        }
    }
    std::vector<Span> spans(glyphs.size(), Span{INT32_MAX, -1, INT32_MAX, -1, 0});
    for (int32_t i = 0; i < n; ++i) {
        Span& s = spans[rootOf(parent, i)];
        s.top = std::min(s.top, glyphs[i].top);
        s.bottom = std::max(s.bottom, glyphs[i].bottom);
        s.left = std::min(s.left, glyphs[i].left);
        s.right = std::max(s.right, glyphs[i].right);
        ++s.glyphs;
    }
    std::vector<Span> lines;
    for (const Span& s : spans)
        if (s.glyphs >= minLineGlyphs && s.right - s.left + 1 >= minLineHeights * glyphHeight)
            lines.push_back(s);
    std::sort(lines.begin(), lines.end(), [](const Span& x, const Span& y) { return x.top < y.top; });
    const int32_t m = static_cast<int32_t>(lines.size());
    parent.resize(lines.size());
    for (int32_t i = 0; i < m; ++i)
        parent[i] = i;
    // Each line joins the first one under it that shares most of its width
    // and starts near it.
    for (int32_t i = 0; i < m; ++i) {
        const Span& l = lines[i];
        const int32_t height = l.bottom - l.top + 1;
        for (int32_t j = i + 1; j < m && lines[j].top <= l.bottom + maxLeadingHeights * height; ++j) {
            const Span& next = lines[j];
            if (next.top <= l.bottom - height / 2) continue;
            const int32_t overlap = std::min(l.right, next.right) - std::max(l.left, next.left);
            if (2 * overlap >= std::min(l.right - l.left, next.right - next.left) &&
                std::abs(l.left - next.left) <= maxIndentHeights * height) {
                parent[rootOf(parent, i)] = rootOf(parent, j);
                break;
            }
        }
    }
    std::vector<int32_t> stack(lines.size(), 0);
    for (int32_t i = 0; i < m; ++i)
        ++stack[rootOf(parent, i)];
    int32_t inParagraphs = 0;
    for (int32_t count : stack)
        if (count >= minParagraphLines) inParagraphs += count;
    return inParagraphs;
}

namespace {}  // namespace

bool holdsOnlySpecks(const PageAnalyzer& a) {
    const double pageArea = static_cast<double>(a.width) * static_cast<double>(a.height);
    return a.graphicCount == 0 && a.frameCount == 0 && a.textCount <= maxSpecks &&
           a.textPixels < maxSpeckShare * pageArea;
}

PageKind reviewedKind(const PageAnalyzer& a, PageKind kind) {
    const double pageArea = static_cast<double>(a.width) * static_cast<double>(a.height);
    if (kind == PageKind::Text && holdsOnlySpecks(a) && isPlain(a)) return PageKind::Blank;
    if ((kind == PageKind::Text || kind == PageKind::Mixed) && a.photoCount == 0 &&
        a.componentBoxes != nullptr && a.componentClass != nullptr && textIsFilledMarks(a))
        return PageKind::Graphic;
    if (kind == PageKind::Text && a.labelMap != nullptr && a.componentBoxes != nullptr &&
        a.componentClass != nullptr) {
        int32_t boxes = 0;
        for (int32_t i = 0; i < a.componentCount && boxes < minDiagramBoxes; ++i)
            if (a.componentBoxes[i].pixelCount != 0 && a.componentClass[i] == ComponentClass::Text &&
                isDiagramBox(a, i))
                ++boxes;
        if (boxes >= minDiagramBoxes) return PageKind::Mixed;
        if (holdsBarCode(a)) return PageKind::Mixed;
    }
    // The analyzer weighs text against graphics by ink, which a large
    // drawing outweighs whatever prose stands beside it; paragraphs of
    // prose or code make the page mixed, to be reviewed as one.
    if (kind == PageKind::Graphic && a.photoCount == 0 && a.textCount != 0 &&
        paragraphLines(a) >= minProseLines)
        kind = PageKind::Mixed;
    if (kind != PageKind::Mixed || a.photoCount != 0 || a.labelMap == nullptr ||
        a.componentBoxes == nullptr || a.componentClass == nullptr)
        return kind;
    int64_t glyphArea = 0;
    bool allTextual = true;
    int32_t graphics = 0, handwritten = 0;
    for (int32_t i = 0; i < a.componentCount; ++i) {
        const ComponentBox& box = a.componentBoxes[i];
        if (box.pixelCount == 0) continue;
        const ComponentClass cls = a.componentClass[i];
        if (cls == ComponentClass::Text)
            glyphArea += int64_t{box.right - box.left + 1} * int64_t{box.bottom - box.top + 1};
        else if (cls == ComponentClass::Graphic || cls == ComponentClass::Frame) {
            ++graphics;
            // The letters that a box ruled round code or prose, or a
            // panel of it on a tint, has absorbed are the page's text as
            // much as those beside it.
            const bool ruled = isRuledBox(a, i);
            const bool panel = !ruled && a.grayMap != nullptr && isTextPanel(a, i);
            if ((ruled || panel) && a.grayMap != nullptr) {
                std::vector<Span> letters;
                addGlyphsOnTint(a, i, letters);
                for (const Span& g : letters)
                    glyphArea += int64_t{g.right - g.left + 1} * int64_t{g.bottom - g.top + 1};
            }
            if (allTextual && !ruled && !panel) {
                if (isHandwritten(strokeMeasures(a, i)))
                    ++handwritten;
                else
                    allTextual = false;
            }
        }
    }
    if (graphics == 0) return kind;
    // A letter or a form signed by hand is a text page: its graphics are
    // ruled boxes round text and a signature or two.
    if (allTextual && handwritten <= maxHandwrittenPieces) return PageKind::Text;
    if (glyphArea < maxLabelShare * pageArea && a.graphicPixels + a.framePixels > a.textPixels)
        return PageKind::Graphic;
    if (paragraphLines(a) < minProseLines) return PageKind::Graphic;
    return kind;
}

}  // namespace pageanalyzer
