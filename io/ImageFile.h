// ImageFile.h: the pages of an image file, decoded one at a time.
//
//   std::string error;
//   std::unique_ptr<pageanalyzer::ImageFile> file = pageanalyzer::openImage(path, error);
//   if (!file) ...                                        // missing, unreadable, unsupported
//   for (int32_t i = 0; i < file->pageCount(); ++i) {
//       pageanalyzer::DecodedPage page;
//       if (!file->readPage(i, page, error)) ...          // this page failed, the next may not
//       analyse(page.image.raster(), page.dpi);
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Image.h"

namespace pageanalyzer {

// A page's size as its header gives it, before anything is decoded (the
// size it is read at: upright, unless its orientation is kept).
struct PageHeader {
    int32_t width = 0;
    int32_t height = 0;
};

struct DecodedPage {
    Image image;      // colour, alpha laid over white
    int32_t dpi = 0;  // horizontal resolution from the file, 0 when absent
    // The EXIF or TIFF Orientation (2 to 8, see orientation.h) the page was
    // turned upright from; 1 when it was stored upright or was kept as
    // stored.
    int32_t orientation = 1;
    // What the decoder found wrong with a page it could still read, when it
    // is worth telling (a damaged chunk, an unreadable resolution), one
    // line each; the libraries' other warnings are dropped.
    std::vector<std::string> warnings;
    // A PDF page that draws nothing: `image` is its white paper, made
    // without rendering, which a caller may answer blank unanalysed.
    bool drawsNothing = false;
    // The page has no resolution of its own and none was asked for: `dpi`
    // is the default it was taken at (a PDF page that is no scan).
    bool dpiAssumed = false;
};

// One opened file. Each format the tool reads is one implementation.
class ImageFile {
public:
    virtual ~ImageFile() = default;
    const std::string& path() const { return path_; }
    int32_t pageCount() const { return pageCount_; }
    // The size of page `index` (from 0) from its header alone.
    virtual bool readHeader(int32_t index, PageHeader& header, std::string& error) const = 0;
    // Page `index`, refused from its header, before decoding, when the
    // analyzer cannot address its raster or this machine cannot hold it.
    virtual bool readPage(int32_t index, DecodedPage& page, std::string& error) const = 0;
    // Whether readHeader and readPage may run on several threads at once,
    // for different pages; when false, a caller reads one page at a time.
    virtual bool readsPagesConcurrently() const { return false; }

protected:
    ImageFile(std::string path, int32_t pageCount) : path_(std::move(path)), pageCount_(pageCount) {}

private:
    std::string path_;
    int32_t pageCount_;
};

// How pages that are not pixels already are turned into pixels.
struct OpenOptions {
    // The resolution a PDF page is rendered at unless it is one scanned
    // image, which keeps its own; 0: 300.
    int32_t renderDpi = 0;
    // Turn a JPEG or TIFF page upright as its Orientation tag says, as image
    // viewers show it; false keeps the pixels as stored.
    bool autoOrient = true;
};

// Recognises the file by its first bytes and counts its pages. Null, with
// the reason in `error`, for a missing, empty, unreadable or unsupported
// file (pipes and devices included, which could block for ever), and for an
// encrypted, damaged or empty PDF.
std::unique_ptr<ImageFile> openImage(const std::string& path, std::string& error,
                                     const OpenOptions& options = {});

// Whether `path` is a regular file that starts as a file of a format
// openImage reads, judged from its first bytes alone.
bool isImageFile(const std::string& path);

// Turns off the image libraries' messages on stderr, for a program that
// reports failures itself.
void silenceImageLibraries();

}  // namespace pageanalyzer
