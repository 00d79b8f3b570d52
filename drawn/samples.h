// samples.h: the sample scans of samples/, drawn in memory.
//
// Each sample is a page and the truth about it (the page kind, each photo's
// corners, what else was drawn), in the form samples/.truth.json holds it;
// make-samples writes them out, and tests draw them to look inside. Every
// page comes from fixed seeds and its own generators, so it is the same on
// every run.
//
//   photos.jpg     a flatbed scan of three colour photos, each tilted a little
//   text.tif       a text page, skewed by one degree, 1 bit
//   mixed.png      two columns of text around a bar chart
//   blank.jpg      an empty sheet with the scanner's noise
//   flatbed.jpg    the hard prints: over-exposed, white-bordered, two 8 px
//                  apart, one tilted by 10 degrees
//   linechart.png  text around a line chart of thin lines
//   shapes.png     large flat-coloured shapes with a few labels
//   specks.jpg     an empty sheet with a few specks of dust
// and, at 300 dpi, layouts that collections hold (collection_samples.cpp):
//   wallets.jpg    nine borderless wallet prints 4 px apart, in rows
//   faded.jpg      one faded colour print alone on the lid
//   album.jpg      three white-bordered prints on black album card
//   letter.jpg     a typed letter with a handwritten signature and an ink blot
//   diagram.jpg    text around a flat-coloured diagram on a tinted panel
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <vector>

#include "scan.h"

namespace drawn {

struct DrawnSample {
    PixPtr page;
    nlohmann::ordered_json truth;
};

enum class FileKind { Jpeg, Png, TiffG4 };

struct Sample {
    const char* file;
    FileKind kind;
    int jpegQuality;  // for JPEG files
    DrawnSample (*draw)();
};

// In the order of samples/.truth.json.
std::span<const Sample> samples();

// The bytes of `page` as the sample's file (empty when it cannot be
// encoded), and the file written.
std::vector<l_uint8> encodeSample(const Sample& sample, PIX* page);
bool writeSample(const Sample& sample, PIX* page, const std::string& path);

// The five layouts of collection_samples.cpp.
DrawnSample drawWallets();
DrawnSample drawFaded();
DrawnSample drawAlbum();
DrawnSample drawLetter();
DrawnSample drawDiagram();

}  // namespace drawn
