// orientation.cpp: the EXIF Orientation tag read through libexif, and each
// of its eight ways undone with Leptonica's quarter turns and flips.
#include "orientation.h"

#include <libexif/exif-data.h>

#include <memory>

namespace pageanalyzer {

namespace {

constexpr int32_t upright = 1;

struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Leptonica's quarter turns, counted clockwise.
constexpr l_int32 quarterClockwise = 1, quarterAnticlockwise = 3;

}  // namespace

int32_t jpegOrientation(const std::string& path) {
    // libexif's loader stops reading at the end of the APP1 segment.
    const std::unique_ptr<ExifData, ExifDataDeleter> data(exif_data_new_from_file(path.c_str()));
    if (!data) return upright;
    ExifEntry* entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION);
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
        entry->data == nullptr || entry->size < 2)
        return upright;
    const int32_t value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? value : upright;
}

bool swapsSides(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

PixPtr turnedUpright(PIX* stored, int32_t orientation) {
    switch (orientation) {
    case 2:
        return PixPtr(pixFlipLR(nullptr, stored));
    case 3:
        return PixPtr(pixRotate180(nullptr, stored));
    case 4:
        return PixPtr(pixFlipTB(nullptr, stored));
    case 5: {
        // Mirrored along the main diagonal: a quarter clockwise, then
        // mirrored left to right.
        PixPtr turned(pixRotateOrth(stored, quarterClockwise));
        if (!turned) return nullptr;
        return PixPtr(pixFlipLR(nullptr, turned.get()));
    }
    case 6:
        return PixPtr(pixRotateOrth(stored, quarterClockwise));
    case 7: {
        // Along the other diagonal: a quarter clockwise, then mirrored top
        // to bottom.
        PixPtr turned(pixRotateOrth(stored, quarterClockwise));
        if (!turned) return nullptr;
        return PixPtr(pixFlipTB(nullptr, turned.get()));
    }
    case 8:
        return PixPtr(pixRotateOrth(stored, quarterAnticlockwise));
    default:
        return PixPtr(pixClone(stored));
    }
}

PixPtr turnedBack(PIX* uprightPix, int32_t orientation) {
    // Every way but the two quarter turns undoes itself.
    if (orientation == 6) return turnedUpright(uprightPix, 8);
    if (orientation == 8) return turnedUpright(uprightPix, 6);
    return turnedUpright(uprightPix, orientation);
}

}  // namespace pageanalyzer
