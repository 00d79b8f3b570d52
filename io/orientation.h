// orientation.h: the way a photo of a page was stored, and turning it
// upright as image viewers show it.
//
// Cameras and phones store the sensor's rows as they come and record in
// the EXIF Orientation tag (TIFF's tag 274, also in a JPEG's APP1 segment)
// how to turn them for viewing: 1 upright, 2 mirrored left to right, 3 upside
// down, 4 mirrored top to bottom, 5 mirrored along the main diagonal, 6 to be
// turned a quarter clockwise, 7 mirrored along the other diagonal, 8 to be
// turned a quarter anticlockwise.
//
//   const int32_t orientation = pageanalyzer::jpegOrientation(path);
//   PixPtr upright = pageanalyzer::turnedUpright(stored.get(), orientation);
#pragma once

#include <cstdint>
#include <string>

#include "leptonica_image.h"

namespace pageanalyzer {

// The Orientation tag of a JPEG's EXIF data; 1 when it has none, or one out
// of the range 1 to 8.
int32_t jpegOrientation(const std::string& path);

// Whether a page of that orientation turns a quarter, so that its width and
// height swap when it is made upright.
bool swapsSides(int32_t orientation);

// The stored image made upright (a new pix; a clone for orientation 1 or an
// unknown one). Null when memory runs out.
PixPtr turnedUpright(PIX* stored, int32_t orientation);

// The upright image back as it was stored: what turnedUpright undoes.
PixPtr turnedBack(PIX* upright, int32_t orientation);

}  // namespace pageanalyzer
