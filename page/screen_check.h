// screen_check.h: telling a screenshot, a window of a program, a drawing
// on a wide tinted band or a QR code, among text, from a photograph.
//
//   if (pageanalyzer::pageHoldsText(analyzer) &&
//       pageanalyzer::looksLikeScreenshot(raster, photo, dpi)) ...   // a dialog box
#pragma once

#include "Page.h"
#include "PageAnalyzer.h"

namespace pageanalyzer {

// A screenshot is painted in a few colours (its windows, bars and
// buttons) and nearly all of it lies near a flat fill. On the corpora the
// photographs among text (the real pages' inline photos and the magazine
// pages') keep one of the two measures below 0.59 (the nearest, a gray
// photo on a lab manual's page: palette 0.74, fill cover 0.58), while the
// screenshots and the shaded band of the real pages that the analysis took
// for photos hold 0.78 to 0.93 of their inner part in their palette and
// 0.84 to 0.89 near a fill.
inline constexpr double kMinScreenPalette = 0.75;
inline constexpr double kMinScreenFillCover = 0.75;

bool looksLikeScreenshot(const Raster& raster, const Region& region, int32_t dpi);

// A QR or bar code is sharp edges nearly everywhere, its modules a few
// pixels wide: on the real pages 0.93 and 0.96 of the samples of the QR
// codes that the analysis took for photos lie at sharp edges, where the
// most edged photograph among text (a stone tablet carved with letters)
// has 0.83 and every other 0.63 or less.
inline constexpr double kMinCodeEdgeShare = 0.9;

bool looksLikeCode(const Raster& raster, const Region& region, int32_t dpi);

// Prints alone on the lid may hold as much of both (faded, gray and
// instant prints), so a picture is judged so only on a page whose text,
// as the analysis found it, inks this share of the page or more: 2 % to
// 11 % on those real pages, at most 0.32 % on the flatbed pages of such
// prints (the lid's specks and the prints' own sharp bits).
inline constexpr double kMinTextInk = 0.01;

bool pageHoldsText(const PageAnalyzer& analyzer);

}  // namespace pageanalyzer
