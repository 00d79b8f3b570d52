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
#include <vector>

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

// The block's grid cut into kGutterStretches stretches across the line's
// run, each stretch's mean profile along the block: all that the line
// search reads of the grid. It is summed a grid row (or column) at a time,
// so that a pass over the block need not keep the grid itself, a float per
// sample, nor turn it for the lines that run the other way.
inline constexpr int32_t kGutterStretches = 16;

class GutterProfiles {
public:
    // For a grid `length` samples along and `breadth` across.
    GutterProfiles(int32_t length, int32_t breadth);
    int32_t length() const { return length_; }
    int32_t breadth() const { return breadth_; }
    // Row u of the grid, `length` samples. Rows of one stretch must come in
    // ascending order, which keeps each mean's sum in the order of the
    // rows; a row left out counts as samples on the lid (0).
    void addRow(int32_t u, const float* row);
    // Column u of the grid, `breadth` samples at `stride` apart: a row of
    // the grid turned, so that the same pass over the block gives both.
    // Each column is summed on its own, so they may come in any order.
    void addColumn(int32_t u, const float* column, int32_t stride = 1);
    // The sums made means; done once, after the last row or column.
    void finish();
    const double* profile(int32_t stretch) const {
        return means_.data() + static_cast<size_t>(stretch) * length_;
    }
    // How far the middle of each stretch lies across the grid from its
    // middle.
    double middle(int32_t stretch) const { return middles_[stretch]; }

private:
    int32_t length_, breadth_;
    // The stretch of each grid row (-1: in the edge left out).
    std::vector<int32_t> stretchOf_;
    int32_t first_[kGutterStretches + 1] = {};
    double middles_[kGutterStretches] = {};
    std::vector<double> means_;
};

// The line across the grid `off` (how far each sample stands off the lid:
// off[u * length + t], length samples along and breadth across) that dips
// most surely below both sides within `reach` samples, running from u = 0
// to u = breadth; none when no line dips far enough in enough stretches.
// The line lies at `from` .. `to` - 1 along the grid.
std::optional<GutterLine> gutterAcross(const float* off, int32_t length, int32_t breadth, int32_t reach,
                                       int32_t from, int32_t to);
// The same line from the grid's profiles, finished.
std::optional<GutterLine> gutterAcross(const GutterProfiles& profiles, int32_t reach, int32_t from,
                                       int32_t to);

// The places first .. end - 1 along a grid of `length` by `breadth` whose
// profiles the search for a line at `from` .. `to` - 1 reads, however
// steep a line it tries: a pass that looks only near one end of a block
// may leave the grid's other samples out (as 0).
struct GutterReads {
    int32_t first = 0, end = 0;
};
GutterReads gutterReads(int32_t length, int32_t breadth, int32_t reach, int32_t from, int32_t to);

}  // namespace pageanalyzer
