// a4_pages.h: A4 pages at 300 dpi (2480 x 3508) for the benchmarks.
//
//   textPage()        white paper with lines of small dark glyph-like marks
//   mixedPage()       text lines around one photo-like block of noisy colour
//   photoPage()       one large photo-like block with a few lines of caption
//   multiPhotoPage()  three separate photo-like blocks, ~600 x 450, on white
//   flatbedPage()     three photo-like prints laid on a flatbed at tilts of a
//                     few degrees, on a faintly gray lid
//
// Each comes from a fixed seed, so the same call gives the same pixels on
// every machine and the figures measured on it stay comparable.
#pragma once

#include <cstdint>

#include "scan.h"

namespace drawn::a4 {

inline constexpr int32_t width = 2480;
inline constexpr int32_t height = 3508;

PixPtr textPage();
PixPtr mixedPage();
PixPtr photoPage();
PixPtr multiPhotoPage();
PixPtr flatbedPage();

}  // namespace drawn::a4
