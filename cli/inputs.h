// inputs.h: the files a command works on, as a user names them: paths, "-"
// for the standard input, lists of paths (--files-from) and folders (-r).
//
//   std::vector<std::string> files = arguments;
//   if (!gatherInputs(InputLists{listFile, nullSeparated, recursive}, files, message)) ...
//   ... openInput(files[i], options, limit, error) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImageFile.h"

namespace pagetool {

// The name the standard input goes by on the command line and in records.
inline constexpr const char* stdinName = "-";

struct InputLists {
    std::string filesFrom;       // a file of paths, "-" for the standard input; empty: none
    bool nullSeparated = false;  // paths end with NUL rather than a line feed
    bool recursive = false;      // folders stand for the images below them
};

// `files` (the command's arguments) followed by the paths of the list, each
// folder replaced by the images below it when `recursive` (sorted by path,
// hidden files and folders left out, files that are not images skipped
// silently). False, with the message, when the list cannot be read, or the
// standard input is named twice.
bool gatherInputs(const InputLists& lists, std::vector<std::string>& files, std::string& message);

// Opens an input: a file, or for "-" the standard input, read whole into
// memory the first time (at most `stdinLimit` bytes) and kept for the run.
std::unique_ptr<pageanalyzer::ImageFile> openInput(const std::string& path,
                                                   const pageanalyzer::OpenOptions& options,
                                                   uint64_t stdinLimit, std::string& error);

}  // namespace pagetool
