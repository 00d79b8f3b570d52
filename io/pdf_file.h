// pdf_file.h: the image files' internal interface between the formats.
//   checkPageSize  the limits every page is held to before it is decoded
//   openPdf        a PDF's pages through poppler
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ImageFile.h"

namespace pageanalyzer {

// Refuses a page that the analyzer cannot address or this machine cannot
// hold, from its dimensions alone.
bool checkPageSize(int64_t width, int64_t height, std::string& error);

// `path` is known to start like a PDF. Null, with the reason, for an
// encrypted, damaged or empty document.
std::unique_ptr<ImageFile> openPdf(const std::string& path, const OpenOptions& options, std::string& error);

// Keeps poppler's own messages off stderr.
void silencePdfLibrary();

}  // namespace pageanalyzer
