// webp_size.h: whether a WebP file is large enough for the page it claims.
#pragma once

#include <cstdint>
#include <string>

namespace pageanalyzer {

// False, with the reason in `error`, when the file at `path` is far too
// small to hold a `width` x `height` picture in its kind of WebP: the
// decoder would set up the whole raster before finding the data missing.
bool webpHoldsItsSize(const std::string& path, int64_t width, int64_t height, std::string& error);

}  // namespace pageanalyzer
