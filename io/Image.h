// Image.h: an image in memory, and writing it to a file.
//
//   pageanalyzer::Image crop = pageanalyzer::extractPhoto(raster, photo);
//   std::string error;
//   if (!pageanalyzer::writeImage(crop, "photo-1.png", pageanalyzer::ImageFormat::Png, false, error)) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Host.h"

namespace pageanalyzer {

// 8-bit gray levels, or colour of 4 bytes per pixel in `order` (the X byte
// unread). Copies share the pixels, which `storage` keeps alive; an image
// that only views pixels someone else owns has none.
struct Image {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerLine = 0;
    bool gray = false;
    ChannelOrder order = ChannelOrder::RGBA;  // colour images only
    // The resolution written into the file with the pixels; 0 when unknown.
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    std::shared_ptr<const void> storage;

    explicit operator bool() const { return pixels != nullptr; }
    // The analyzer's view of a colour image.
    Raster raster() const { return Raster{pixels, width, height, bytesPerLine, order}; }
};

enum class ImageFormat { Png, Jpeg, Tiff, Webp, Bmp };

// Parses "png", "jpg"/"jpeg", "tif"/"tiff", "webp" or "bmp" (lower case);
// false for anything else.
bool parseImageFormat(const std::string& name, ImageFormat& format);
const char* extensionOf(ImageFormat format);

// How writeImage treats a file that exists, and what it records in the file.
struct WriteOptions {
    // Replace an existing file. With an `origin`, only a file that records
    // the same origin is replaced: an earlier output of the same input.
    bool overwrite = false;
    // What the file was made from (the input's absolute path), recorded in
    // the file's comment as "pageanalyzer output of ORIGIN"; empty: nothing.
    std::string origin;
};

// Writes `image` to `path`: to a hidden temporary file beside it first,
// renamed to `path` once complete, so that an interrupted run never leaves
// a half-written file under that name (at most a ".NAME.*.part" file).
// Without `overwrite` an existing file is kept and the call fails, also
// when another writer takes the name meanwhile. The reason of a failure
// names the path.
bool writeImage(const Image& image, const std::string& path, ImageFormat format, const WriteOptions& options,
                std::string& error);
inline bool writeImage(const Image& image, const std::string& path, ImageFormat format, bool overwrite,
                       std::string& error) {
    return writeImage(image, path, format, WriteOptions{overwrite, {}}, error);
}

}  // namespace pageanalyzer
