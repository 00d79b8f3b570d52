// inputs.cpp: arguments, lists and folders to paths; the standard input to
// a file in memory.
//
// Image files are read by path, some of them more than once (a page's
// header, then the page), so the standard input is copied once into an
// anonymous file in memory (memfd) and read through its /proc/self/fd name:
// nothing is written to disk and nothing is left behind.
#include "inputs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>

#include "memory_budget.h"

namespace pagetool {

namespace {

namespace fs = std::filesystem;

// A lone "." is not hidden, while ".git" or ".scan.png" is.
bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 1 && name[0] == '.';
}

// The images below `folder`, sorted by path.
std::vector<std::string> imagesBelow(const std::string& folder) {
    // The starting folder is not itself tested for a hidden name, so ".scans" given explicitly is
    // still walked. Links to folders are not followed, which keeps a link back to a parent from
    // looping.
    std::vector<std::string> found;
    std::error_code code;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, code), end;
    for (; !code && it != end; it.increment(code)) {
        if (isHidden(it->path())) {
            // Skipping the entry alone would not be enough: the next increment would still descend
            // into the hidden folder.
            if (it->is_directory(code)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(code) && pageanalyzer::isImageFile(it->path().string()))
            found.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting makes runs repeatable. The order is by character,
    // not by number: "page10.png" comes before "page2.png".
    std::sort(found.begin(), found.end());
    return found;
}

// Appends to `paths`, keeping duplicates and the list's order. After a failed read some names may
// already have been added, so the caller must discard them.
bool readList(const InputLists& lists, std::vector<std::string>& paths, std::string& message) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (lists.filesFrom != stdinName) {
        file.open(lists.filesFrom, std::ios::binary);
        if (!file) {
            message = lists.filesFrom + ": cannot open list of files (" + std::strerror(errno) + ")";
            return false;
        }
        in = &file;
    }
    // Null separation allows names that contain a newline.
    const char separator = lists.nullSeparated ? '\0' : '\n';
    for (std::string path; std::getline(*in, path, separator);)
        if (!path.empty()) paths.push_back(path);
    // Reaching the end also leaves the stream in a failed state, so only bad() tells a read error
    // from a normal finish.
    if (in->bad()) {
        message = lists.filesFrom + ": cannot read list of files";
        return false;
    }
    return true;
}

// Exactly one of the two strings is filled. Empty input still counts as a success, with a path to
// an empty file.
struct StdinCopy {
    std::string path;  // /proc/self/fd/N; empty when the copy failed
    std::string error;
};

StdinCopy copyStdin(uint64_t limit) {
    StdinCopy copy;
    // Without this test the read would sit waiting for someone to type.
    if (isatty(STDIN_FILENO) == 1) {
        copy.error = "standard input is a terminal (pipe an image into it, or name a file)";
        return copy;
    }
    const int fd = memfd_create("pageanalyzer-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        copy.error = std::string("cannot hold standard input (") + std::strerror(errno) + ")";
        return copy;
    }
    uint64_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            copy.error = std::string("cannot read standard input (") + std::strerror(errno) + ")";
            close(fd);
            return copy;
        }
        total += static_cast<uint64_t>(got);
        // Checked before writing, so the copy never outgrows the limit: with a limit of 100000, a
        // second block of 65536 makes 131072 and is refused while only 65536 bytes are held.
        if (total > limit) {
            copy.error = "standard input holds more than the memory limit of " + memoryText(limit) +
                         " (--memory-limit)";
            close(fd);
            return copy;
        }
        // write may accept less than it was given: if 40000 of 65536 bytes go through, the next
        // turn sends the remaining 25536.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = write(fd, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                copy.error = std::string("cannot hold standard input (") + std::strerror(errno) + ")";
                close(fd);
                return copy;
            }
            written += put;
        }
    }
    // Kept open for the rest of the run: the pages are read through it.
    copy.path = "/proc/self/fd/" + std::to_string(fd);
    return copy;
}

}  // namespace

// `files` is both the arguments in and the expanded paths out. It is cleared only after both
// checks pass, so a failure leaves the caller's arguments as they were.
bool gatherInputs(const InputLists& lists, std::vector<std::string>& files, std::string& message) {
    std::vector<std::string> named = files;
    if (!lists.filesFrom.empty() && !readList(lists, named, message)) return false;
    // A list read from standard input uses it up, so that list plus one "-" already counts as 2
    // and is refused.
    const auto stdinUses = std::count(named.begin(), named.end(), std::string(stdinName)) +
                           (lists.filesFrom == stdinName ? 1 : 0);
    if (stdinUses > 1) {
        message = "the standard input ('-') can be read only once";
        return false;
    }
    files.clear();
    for (const std::string& path : named) {
        std::error_code code;
        // "-" always means standard input here, even if a folder has that name. Other paths,
        // missing ones included, pass through unchanged, and a folder without images adds nothing.
        if (lists.recursive && path != stdinName && fs::is_directory(path, code)) {
            const std::vector<std::string> images = imagesBelow(path);
            files.insert(files.end(), images.begin(), images.end());
        } else {
            files.push_back(path);
        }
    }
    return true;
}

std::unique_ptr<pageanalyzer::ImageFile> openInput(const std::string& path,
                                                   const pageanalyzer::OpenOptions& options,
                                                   uint64_t stdinLimit, std::string& error) {
    if (path != stdinName) return pageanalyzer::openImage(path, error, options);
    static std::once_flag once;
    static StdinCopy copy;
    // Concurrent callers wait here until the copy is complete, then share it. Only the first
    // caller's limit applies, and a failure is kept too, since the consumed input cannot be read
    // again.
    std::call_once(once, [&] { copy = copyStdin(stdinLimit); });
    if (copy.path.empty()) {
        error = copy.error;
        return nullptr;
    }
    // Opening the /proc name gives a fresh file position at the start, so no rewind is needed
    // after the copy and several readers do not disturb each other.
    return pageanalyzer::openImage(copy.path, error, options);
}

}  // namespace pagetool
