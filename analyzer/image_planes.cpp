// image_planes.cpp: the gray level and the colourfulness of every pixel.
//   grayAt           gray level of one pixel, exact integer form
//   makeGrayPlane    grayMap, one byte per pixel
//   makeChromaPlane  chromaMap, one double per pixel in [0, 1]
#include "internal.h"

namespace pageanalyzer {

using detail::allocate;
using detail::release;

// The level is the truncation of 0.3 R + 0.59 G + 0.11 B, summed in
// extended precision with the weights rounded to double. Those weights add
// up to just under 1, so where the exact sum S / 100 is a whole number the
// extended sum falls below it and truncates one level lower, except where
// the blue term's excess outweighs the deficit (B >= 20 R + 56 G). The
// integer rule reproduces that evaluation for every 8-bit triple.
int16_t PageAnalyzer::grayAt(int32_t offset) {
    const int32_t r = red(offset);
    const int32_t g = green(offset);
    const int32_t b = blue(offset);
    const int32_t s = 30 * r + 59 * g + 11 * b;
    int32_t level = s / 100;
    if (s > 0 && s % 100 == 0 && b < 20 * r + 56 * g) --level;
    return static_cast<int16_t>(level);
}

Status PageAnalyzer::makeGrayPlane() {
    if (!detail::PlaneBlocks::remakeGray(*this)) return Status::NoMemory;
    uint8_t* out = grayMap;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t rowOffset = static_cast<int32_t>(row * bytesPerLine);
        for (int32_t column = 0; column < width; ++column) {
            const int32_t step = pixelStep();
            *out++ = static_cast<uint8_t>(grayAt(column * step + rowOffset));
        }
    }
    return Status::Ok;
}

namespace {

constexpr int32_t channelLevels = 256;

// c / 255 in long double for every channel value, the quotients the chroma
// starts from; dividing once per value instead of three times per pixel.
struct UnitChannels {
    long double value[channelLevels];
    UnitChannels() {
        for (int32_t c = 0; c < channelLevels; ++c)
            value[c] = c / 255.0L;
    }
};

const UnitChannels& unitChannels() {
    static const UnitChannels table;
    return table;
}

// The squares are summed in the order (r-g), (b-r), (g-b) in long double and
// rounded to double once; the closed form over 8-bit differences differs in
// the last bit for some colours, so the literal steps are kept.
double chroma(long double r, long double g, long double b) {
    const long double sum = (r - g) * (r - g) + (b - r) * (b - r) + (g - b) * (g - b);
    return static_cast<double>(sum / 3.0L * 1.5L);
}

}  // namespace

// Most of a page is paper and ink of no colour; there every difference is
// exactly zero, so neutral pixels skip the extended arithmetic.
Status PageAnalyzer::makeChromaPlane() {
    if (!detail::PlaneBlocks::remakeChroma(*this)) return Status::NoMemory;
    const long double* unit = unitChannels().value;
    double* out = chromaMap;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t rowOffset = static_cast<int32_t>(row * bytesPerLine);
        for (int32_t column = 0; column < width; ++column) {
            const int32_t step = pixelStep();
            const int32_t offset = column * step + rowOffset;
            const int32_t r = red(offset);
            const int32_t g = green(offset);
            const int32_t b = blue(offset);
            if (r == g && g == b) {
                *out++ = 0.0;
            } else if (static_cast<uint32_t>(r | g | b) < channelLevels) {
                *out++ = chroma(unit[r], unit[g], unit[b]);
            } else {
                *out++ = chroma(r / 255.0L, g / 255.0L, b / 255.0L);
            }
        }
    }
    return Status::Ok;
}

}  // namespace pageanalyzer
