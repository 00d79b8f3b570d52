// quiet_decoders.cpp: libpng's simplified reader and libjpeg with an error
// manager of our own.
//   decodePng   png_image: every PNG as 8-bit RGBA, errors in image.message
//   decodeJpeg  libjpeg-turbo straight into Leptonica's word layout
//
// Both write into the pix's own rows: libpng as A,B,G,R bytes and libjpeg as
// X,B,G,R bytes on a little-endian machine, which is Leptonica's 0xRRGGBBAA
// word read natively, so nothing is copied or swapped afterwards.
#include "quiet_decoders.h"

#include <jpeglib.h>
#include <png.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace pageanalyzer {

namespace {

constexpr bool littleEndian = std::endian::native == std::endian::little;
constexpr double centimetresPerInch = 2.54;

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Replaces each pixel's colour by its blend over white and clears the alpha
// byte, which the analyzer never reads but Leptonica's writers would keep.
void blendOverWhite(PIX* pix) {
    l_uint32* data = pixGetData(pix);
    const size_t words = static_cast<size_t>(pixGetWpl(pix)) * pixGetHeight(pix);
    for (size_t i = 0; i < words; ++i) {
        const l_uint32 w = data[i];
        const l_uint32 alpha = w & 0xff;
        auto over = [&](int shift) {
            const l_uint32 c = (w >> shift) & 0xff;
            return ((c * alpha + 255 * (255 - alpha) + 127) / 255) << shift;
        };
        data[i] = over(24) | over(16) | over(8);
    }
}

}  // namespace

PIX* decodePng(const std::string& path, int& dpi, std::string& error) {
    dpi = 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = std::string("cannot read image (truncated or damaged file: ") + image.message + ")";
        png_image_free(&image);
        return nullptr;
    }
    image.format = littleEndian ? PNG_FORMAT_ABGR : PNG_FORMAT_RGBA;
    // A 16-bit scan without gamma information holds gamma-encoded levels
    // like an 8-bit one; taken as linear (libpng's default) its midtones
    // would come out far too light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    PIX* pix = pixCreateNoInit(static_cast<l_int32>(image.width), static_cast<l_int32>(image.height), 32);
    if (pix == nullptr) {
        error = "out of memory decoding the image";
        png_image_free(&image);
        return nullptr;
    }
    const png_int_32 stride = pixGetWpl(pix) * 4;
    if (png_image_finish_read(&image, nullptr, pixGetData(pix), stride, nullptr) == 0) {
        error = std::string("cannot read image (truncated or damaged file: ") + image.message + ")";
        png_image_free(&image);
        pixDestroy(&pix);
        return nullptr;
    }
    blendOverWhite(pix);
    // The simplified reader does not expose pHYs; the file is known good
    // now, so Leptonica's reader of it will not complain.
    if (FilePtr fp{std::fopen(path.c_str(), "rb")}) {
        l_int32 xres = 0, yres = 0;
        if (fgetPngResolution(fp.get(), &xres, &yres) == 0) dpi = xres;
    }
    pixSetResolution(pix, dpi, dpi);
    return pix;
}

namespace {

struct QuietErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

// A fatal error: keep the text and leave the decoder.
void jpegFail(j_common_ptr info) {
    QuietErrors* errors = reinterpret_cast<QuietErrors*>(info->err);
    errors->manager.format_message(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// A warning (level -1), such as a premature end of the data, is fatal too:
// libjpeg would fill the rest of the page with gray, and a half-gray page
// analysed as if it were whole is worse than no answer.
void jpegMessage(j_common_ptr info, int level) {
    if (level < 0) jpegFail(info);
}

}  // namespace

PIX* decodeJpeg(const std::string& path, int& dpi, std::string& error) {
    dpi = 0;
    FilePtr fp{std::fopen(path.c_str(), "rb")};
    if (!fp) {
        error = "cannot open file";
        return nullptr;
    }
    jpeg_decompress_struct info{};
    QuietErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    // Everything below may longjmp back here; the pix is held in a variable
    // that is not modified between setjmp and the jump's targets.
    PIX* volatile pix = nullptr;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        PIX* owned = pix;
        pixDestroy(&owned);
        error = std::string("cannot read image (truncated or damaged file: ") + errors.message + ")";
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, fp.get());
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
        info.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&info);
        error.clear();
        return nullptr;
    }
    info.out_color_space = littleEndian ? JCS_EXT_XBGR : JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    pix = pixCreateNoInit(static_cast<l_int32>(info.output_width), static_cast<l_int32>(info.output_height),
                          32);
    if (pix == nullptr) {
        jpeg_destroy_decompress(&info);
        error = "out of memory decoding the image";
        return nullptr;
    }
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(data + static_cast<size_t>(info.output_scanline) * wpl);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    if (info.density_unit == 1) {
        dpi = info.X_density;
    } else if (info.density_unit == 2) {
        dpi = static_cast<int>(std::lround(info.X_density * centimetresPerInch));
    }
    jpeg_destroy_decompress(&info);
    PIX* done = pix;
    pixSetResolution(done, dpi, dpi);
    return done;
}

}  // namespace pageanalyzer
