// quiet_decoders.cpp: libpng's simplified reader and libjpeg with an error
// manager of our own.
//   decodePng   png_image: every PNG as 8-bit RGBA, errors in image.message;
//               the resolution through a reader with handlers of our own
//   decodeJpeg  libjpeg-turbo straight into Leptonica's word layout
//
// libpng warns about much that does not change the pixels (colour profiles
// it finds odd, text chunks, compression slack). Two kinds are worth a line
// from the tool: a chunk dropped for a bad checksum, which says the file is
// damaged, and an unreadable resolution, which changes the settings the
// page is analysed with. The rest are dropped.
//
// Both write into the pix's own rows: libpng as A,B,G,R bytes and libjpeg as
// X,B,G,R bytes on a little-endian machine, which is Leptonica's 0xRRGGBBAA
// word read natively, so nothing is copied or swapped afterwards.
#include "quiet_decoders.h"

#if PAGEANALYZER_COMMON_PNG
#include "common_png.h"
#endif

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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
// byte, which nothing downstream reads.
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

// Keeps a libpng warning in `warnings` when it is worth telling, in the
// tool's words, once.
void notePngWarning(const char* message, std::vector<std::string>& warnings) {
    std::string line;
    if (std::strstr(message, "CRC error") != nullptr) {
        line = std::string("ignored a damaged chunk (") + message + ")";
    } else if (std::strncmp(message, "pHYs", 4) == 0) {
        line = std::string("ignored the resolution (") + message + ")";
    } else {
        return;
    }
    if (std::find(warnings.begin(), warnings.end(), line) == warnings.end()) warnings.push_back(line);
}

struct PngMessages {
    std::jmp_buf escape;
    std::vector<std::string>* warnings;
};

void pngFail(png_structp png, png_const_charp) {
    std::longjmp(static_cast<PngMessages*>(png_get_error_ptr(png))->escape, 1);
}

void pngWarn(png_structp png, png_const_charp message) {
    notePngWarning(message, *static_cast<PngMessages*>(png_get_error_ptr(png))->warnings);
}

// The horizontal resolution of the pHYs chunk in dots per inch, 0 when
// there is none or the header cannot be read. The simplified reader does
// not expose pHYs, and Leptonica's reader of it gives libpng its stock
// handlers, which print every warning; this one rounds as Leptonica does.
int pngResolution(const std::string& path, std::vector<std::string>& warnings) {
    FilePtr fp{std::fopen(path.c_str(), "rb")};
    if (!fp) return 0;
    PngMessages messages{{}, &warnings};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, pngFail, pngWarn);
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(messages.escape) != 0) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return 0;
    }
    png_init_io(png, fp.get());
    png_read_info(png, info);
    png_uint_32 xres = 0, yres = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    png_get_pHYs(png, info, &xres, &yres, &unit);
    png_destroy_read_struct(&png, &info, nullptr);
    return unit == PNG_RESOLUTION_METER ? pngDotsPerInch(xres) : 0;
}

}  // namespace

int pngDotsPerInch(uint32_t perMetre) {
    // Leptonica's rounding: the count as a float, divided in double.
    constexpr double inchesPerMetre = 39.37;
    return static_cast<int>(static_cast<double>(static_cast<float>(perMetre)) / inchesPerMetre + 0.5);
}

PIX* decodePng(const std::string& path, int& dpi, std::vector<std::string>& warnings, std::string& error) {
#if PAGEANALYZER_COMMON_PNG
    if (PIX* pix = decodeCommonPng(path, dpi)) return pix;
#endif
    dpi = 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = std::string("cannot read image (truncated or damaged file: ") + image.message + ")";
        png_image_free(&image);
        return nullptr;
    }
    // Without alpha (or a transparent colour) every pixel is opaque, and
    // laying it over white would change no level: the pass is skipped.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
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
    if ((image.warning_or_error & PNG_IMAGE_WARNING) != 0) notePngWarning(image.message, warnings);
    png_image_free(&image);
    if (hasAlpha) blendOverWhite(pix);
    dpi = pngResolution(path, warnings);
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

// Decodes the JPEG on `fp` into `pix` (made by the call) and reads its
// resolution. A colour space that libjpeg cannot turn into RGB (CMYK, YCCK
// and unknown ones) is decoded as it is and dropped, so that every warning
// and error of the data shows here, quietly, before Leptonica, whose
// libjpeg handlers print, decodes it again; `pix` stays null then.
// The data comes from `fp`, or from `bytes` when `fp` is null; `expect`ed
// dimensions other than 0 x 0 that the header does not give leave `pix` null.
void decodeJpegStream(jpeg_decompress_struct& info, FILE* fp, PIX* volatile& pix, int& dpi,
                      const uint8_t* bytes = nullptr, size_t size = 0, uint32_t expectWidth = 0,
                      uint32_t expectHeight = 0) {
    jpeg_create_decompress(&info);
    if (fp != nullptr) {
        jpeg_stdio_src(&info, fp);
    } else {
        jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    }
    jpeg_read_header(&info, TRUE);
    if (expectWidth != 0 && (info.image_width != expectWidth || info.image_height != expectHeight)) return;
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
        info.jpeg_color_space != JCS_RGB) {
        info.out_color_space = info.jpeg_color_space;
        jpeg_start_decompress(&info);
        JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                   info.output_width * info.output_components, 1);
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, row, 1);
        jpeg_finish_decompress(&info);
        return;
    }
    info.out_color_space = littleEndian ? JCS_EXT_XBGR : JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    pix = pixCreateNoInit(static_cast<l_int32>(info.output_width), static_cast<l_int32>(info.output_height),
                          32);
    if (pix == nullptr) return;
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
}

// Sets up `errors` as the quiet error manager of `info`.
void quietJpegErrors(jpeg_decompress_struct& info, QuietErrors& errors) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
}

std::string damagedJpeg(const QuietErrors& errors) {
    return std::string("cannot read image (truncated or damaged file: ") + errors.message + ")";
}

}  // namespace

bool readJpegHeader(const std::string& path, int32_t& width, int32_t& height, std::string& error) {
    FilePtr fp{std::fopen(path.c_str(), "rb")};
    if (!fp) {
        error = "cannot open file";
        return false;
    }
    jpeg_decompress_struct info{};
    QuietErrors errors{};
    quietJpegErrors(info, errors);
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        error = "cannot read image header (truncated or damaged file: " + std::string(errors.message) + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, fp.get());
    jpeg_read_header(&info, TRUE);
    width = static_cast<int32_t>(info.image_width);
    height = static_cast<int32_t>(info.image_height);
    jpeg_destroy_decompress(&info);
    return true;
}

PIX* decodeJpeg(const std::string& path, int& dpi, std::string& error) {
    dpi = 0;
    FilePtr fp{std::fopen(path.c_str(), "rb")};
    if (!fp) {
        error = "cannot open file";
        return nullptr;
    }
    jpeg_decompress_struct info{};
    QuietErrors errors{};
    quietJpegErrors(info, errors);
    // Everything below may longjmp back here; the pix is held in a variable
    // that is not modified between setjmp and the jump's targets.
    PIX* volatile pix = nullptr;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        PIX* owned = pix;
        pixDestroy(&owned);
        error = damagedJpeg(errors);
        return nullptr;
    }
    decodeJpegStream(info, fp.get(), pix, dpi);
    const bool otherColourSpace =
        info.out_color_space != JCS_EXT_XBGR && info.out_color_space != JCS_EXT_RGBX;
    jpeg_destroy_decompress(&info);
    PIX* done = pix;
    if (done == nullptr) {
        if (otherColourSpace) {
            error.clear();
        } else {
            error = "out of memory decoding the image";
        }
        return nullptr;
    }
    pixSetResolution(done, dpi, dpi);
    return done;
}

PIX* decodeJpegMemory(const uint8_t* data, size_t size, int32_t width, int32_t height, std::string& error) {
    jpeg_decompress_struct info{};
    QuietErrors errors{};
    quietJpegErrors(info, errors);
    PIX* volatile pix = nullptr;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        PIX* owned = pix;
        pixDestroy(&owned);
        error = damagedJpeg(errors);
        return nullptr;
    }
    int dpi = 0;
    decodeJpegStream(info, nullptr, pix, dpi, data, size, static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height));
    const bool sized = info.image_width == static_cast<uint32_t>(width) &&
                       info.image_height == static_cast<uint32_t>(height);
    const bool otherColourSpace =
        info.out_color_space != JCS_EXT_XBGR && info.out_color_space != JCS_EXT_RGBX;
    jpeg_destroy_decompress(&info);
    PIX* done = pix;
    if (done == nullptr) {
        if (!sized) {
            error = "cannot read image (its JPEG data and its dictionary disagree on its size)";
        } else if (otherColourSpace) {
            error.clear();
        } else {
            error = "out of memory decoding the image";
        }
    }
    return done;
}

}  // namespace pageanalyzer
