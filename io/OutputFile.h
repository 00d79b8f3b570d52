// OutputFile.h: a file that appears under its final name complete or not
// at all, and never through a link someone planted there.
//
//   std::string error;
//   if (!pageanalyzer::writeFileWhole("out/index.html", page, true, error)) report(error);
//
// Every output goes first to a temporary name beside its target, created
// exclusively (so that no file or link that already has the name is
// opened), and is renamed over the target once complete. A rename replaces
// a link itself, never the file it points to.
#pragma once

#include <string>
#include <string_view>

namespace pageanalyzer {

// A hidden name beside `path`, ".NAME.PID-N.part", unique among the writers
// of this process and of others.
std::string temporaryBeside(const std::string& path);

// Moves `from` to `to` unless `to` exists, in one step where the file
// system can; a hard link does the same where it cannot. False, with errno
// set, when it did not.
bool moveIfAbsent(const std::string& from, const std::string& to);

// Writes `bytes` to `path` as above. Without `overwrite` an existing file is
// kept and the call fails. The reason of a failure names the path.
bool writeFileWhole(const std::string& path, std::string_view bytes, bool overwrite, std::string& error);

}  // namespace pageanalyzer
