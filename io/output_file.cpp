// output_file.cpp: temporary names created exclusively, renamed once
// complete.
#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pageanalyzer {

// Bytes go to a temporary name in the target's own directory, and take the final name only once
// written and closed without error. Sharing the directory matters because a rename cannot cross
// file systems. If a step fails after the temporary file is created, that file is removed and the
// error text gives the reason.
std::string temporaryBeside(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    const std::filesystem::path target(path);
    // For out/a.png, process 41 and count 0 this gives .a.png.41-0.part: the process id separates
    // programs, the count separates calls within one.
    const std::string name = "." + target.filename().string() + "." + std::to_string(getpid()) + "-" +
                             std::to_string(counter++) + ".part";
    return (target.parent_path() / name).string();
}

bool moveIfAbsent(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean the kernel or file system lacks RENAME_NOREPLACE. link also fails with
    // EEXIST on a taken name, and errno stays set for the caller to report.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

bool writeFileWhole(const std::string& path, std::string_view bytes, bool overwrite, std::string& error) {
    const std::string temporary = temporaryBeside(path);
    // "x": O_EXCL, which also refuses to follow a link at the name.
    FILE* fp = std::fopen(temporary.c_str(), "wbx");
    if (fp == nullptr) {
        error = "cannot write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    const int writeReason = errno;
    // Buffered bytes may reach the disk only here, so a full disk can show up first as a failed
    // close.
    const bool closed = std::fclose(fp) == 0;
    if (!written || !closed) {
        const int reason = !written ? writeReason : errno;
        std::remove(temporary.c_str());
        error = "cannot write " + path + " (" + std::strerror(reason) + ")";
        return false;
    }
    const bool moved =
        overwrite ? std::rename(temporary.c_str(), path.c_str()) == 0 : moveIfAbsent(temporary, path);
    if (!moved) {
        // Kept before remove, which may change errno.
        const int reason = errno;
        std::remove(temporary.c_str());
        error =
            reason == EEXIST ? path + " exists" : "cannot write " + path + " (" + std::strerror(reason) + ")";
        return false;
    }
    return true;
}

}  // namespace pageanalyzer
