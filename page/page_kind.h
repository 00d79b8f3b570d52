// page_kind.h: the page type reviewed on the analysis's own components.
//
//   page.kind = pageanalyzer::reviewedKind(analyzer, page.kind);   // after analyze, before the next one
#pragma once

#include "Page.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// A text page holding a few boxes of a diagram (outlined or filled
// rectangles too small for blocks, which the analysis takes for text) is a
// mixed page. A mixed page whose only large components are ruled boxes round text (the
// box's frame along its four sides, nothing large inside it) or panels of
// text on a tint (letters alone on it), and at most a few pieces of
// handwriting (a signature: a pen's thin strokes, short runs along its
// rows, no closed outline) is a text page;
// a mixed page whose text is a few labels, less ink than its graphics and
// less than maxLabelShare of the page in glyph boxes (with the letters that
// boxes ruled round text and panels of text absorbed), or fewer than
// minProseLines lines of it standing in paragraphs, is a graphic page; a
// graphic page with that many lines in paragraphs is reviewed as mixed.
// A text page whose text is a few specks (at most maxSpecks pieces, less
// than maxSpeckShare of the page in ink) on a page whose gray levels stay
// within a few of the paper's nearly everywhere is a blank page. Any other page
// keeps `kind`. `analyzer` holds the planes and records of
// the analysis that gave `kind`.
PageKind reviewedKind(const PageAnalyzer& analyzer, PageKind kind);

// Whether the analysis found nothing on the page but a few specks (at most
// maxSpecks pieces of text, less than maxSpeckShare of the page in ink, no
// graphic and no frame): a blank page, or prints too light for the
// analysis to see more of them than a speck or two.
bool holdsOnlySpecks(const PageAnalyzer& analyzer);

// How many lines of the page's text stand in paragraphs: three or more
// lines of glyphs of a size, each under the one above at a line's pitch and
// starting near it. A drawing's labels are scattered words and short lines.
int32_t paragraphLines(const PageAnalyzer& analyzer);

// A mixed page holds prose or code beside its drawings; a page whose text
// stands in paragraphs of fewer lines than this (a caption, a title, a few
// short lines) is a graphic page.
inline constexpr int32_t minProseLines = 8;

// A chart's captions and axis labels fill about 1 % of a page with glyph
// boxes; the prose of a mixed page, even a few lines of it, three times that.
inline constexpr double maxLabelShare = 0.012;

// Dust, a hair or a staple's holes leave a few pieces of a few pixels each
// that are too large for noise; a line of text has dozens of letters, and
// even a page number alone carries the ink of a short word, about 1/10000
// of the page.
inline constexpr int32_t maxSpecks = 8;
inline constexpr double maxSpeckShare = 0.00005;

}  // namespace pageanalyzer
