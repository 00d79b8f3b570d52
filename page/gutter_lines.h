// gutter_lines.h: the straight strip of lid between two prints packed side
// by side in one fitted block, found on a grid sampled along the block.
//
//   std::vector<float> off(length * breadth);   // off[u * length + t]
//   auto cut = pageanalyzer::gutterAcross(off.data(), length, breadth, reach, from, to);
//   if (cut) ... cut->at, cut->slope
//
// Prints a few pixels apart leave between them a strip that lies nearer the
// lid than the pictures on both sides of it, however little at 3 px, where
// the scanner's blur mixes the pictures into it. A picture's own light line
// (a horizon, a window's frame) seldom runs straight across the whole block
// and nearer the lid all the way: the strip does. So the grid is cut into
// stretches across the line's run, each stretch's mean profile along the
// block is taken, and a line at (at, slope) is a gutter where it dips in
// nearly every stretch.
#pragma once

#include <cstdint>
#include <optional>

namespace pageanalyzer {

struct GutterLine {
    // The line t = at + slope * (u - breadth / 2) of the grid.
    double at = 0, slope = 0;
    // How far the strip lies nearer the lid than both sides of it, in the
    // stretch where it lies least so (of those that cross a picture).
    double rise = 0;
    // How far the strip itself stands off the lid, in the stretch where it
    // stands furthest (of those that cross a picture).
    double level = 0;
    // How many stretches cross a picture on both sides of the line.
    int32_t crossing = 0;
};

// The line across the grid `off` (how far each sample stands off the lid:
// off[u * length + t], length samples along and breadth across) that dips
// most surely below both sides within `reach` samples, running from u = 0
// to u = breadth; none when no line dips far enough in enough stretches.
// The line lies at `from` .. `to` - 1 along the grid.
std::optional<GutterLine> gutterAcross(const float* off, int32_t length, int32_t breadth, int32_t reach,
                                       int32_t from, int32_t to);

}  // namespace pageanalyzer
