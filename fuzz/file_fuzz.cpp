// file_fuzz.cpp: arbitrary bytes as an image file, through everything the
// tool does with a file.
//
// The bytes become a file (an anonymous one in memory), opened and decoded
// page by page through the image interface, analysed by the page pipeline,
// cut into the crops extract would save, drawn as the overlay, and reported
// as the JSON record and the human line, with page options that the
// input's last byte chooses. The target checks what the tool
// relies on: a decoded page has the size its header gave, every record is
// one line of valid JSON, and nothing reaches the terminal: the tool
// reports in its own words, so a codec's raw message there is a fault. As
// in the tool (cli/main.cpp), C's stderr names /dev/null, so what the check
// catches is a library writing to file descriptor 2 itself. (Sanitizer
// reports go to the real stderr all the same.)
//
// Every page of a file is read, up to a budget of pixels per input: a
// page whose header asks for more than a few megapixels is skipped from its
// header, as the tool's memory limit would hold it back, unless the input
// asks for large pages (bit 2 of its last byte) and the machine has the
// memory for them; the fuzzer would otherwise spend its time clearing
// planes of forged giant pages.
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "ImageFile.h"
#include "Page.h"

namespace {

constexpr int64_t maxPixels = int64_t{1} << 22;
// A page of 16 megapixels takes about 400 MB to analyse, and more under
// AddressSanitizer; the fuzzer's own limit is 4 GB.
constexpr int64_t maxLargePixels = int64_t{1} << 24;
constexpr int64_t pixelBudget = int64_t{1} << 25;
constexpr uint64_t memoryForLargePages = uint64_t{8} << 30;
constexpr uint8_t flagLargePages = 4;
// A page's header is read even when the page is skipped; past this many
// pages a file is a loop of directories more than a document.
constexpr int32_t maxPages = 1024;
constexpr int32_t coarseWorkingDpi = 50;

bool machineHoldsLargePages() {
    static const bool holds = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0 &&
               static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) >= memoryForLargePages;
    }();
    return holds;
}

// The stderr the fuzzer started with, kept while the input's is captured.
int realStderr() {
    static const int fd = dup(STDERR_FILENO);
    return fd;
}

[[noreturn]] void fail(const std::string& what) {
    dprintf(realStderr(), "file_fuzz: %s\n", what.c_str());
    std::abort();
}

void checkRecord(const pageanalyzer::PageReport& report) {
    const std::string line = pageanalyzer::jsonRecord(report);
    if (line.find('\n') != std::string::npos) fail("a JSON record spans lines");
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) fail("a JSON record is not an object: " + line);
    if (report.error.empty()) pageanalyzer::humanLine(report);
}

// The bytes as a file with a path that Leptonica's fopen can take.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("file_fuzz", 0)) {
        if (fd_ < 0) fail("memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    void fill(const uint8_t* data, size_t size) {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
            fail("cannot write the input file");
    }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// While alive, whatever is written to stderr lands in a file of its own.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        if (ftruncate(capture(), 0) != 0) fail("cannot empty the stderr capture");
        dup2(capture(), STDERR_FILENO);
    }
    ~CapturedStderr() {
        std::fflush(stderr);
        dup2(realStderr(), STDERR_FILENO);
        const off_t written = lseek(capture(), 0, SEEK_END);
        if (written > 0) {
            char text[512] = {};
            if (pread(capture(), text, sizeof text - 1, 0) < 0) text[0] = 0;
            fail("the libraries wrote to stderr: " + std::string(text));
        }
    }

private:
    static int capture() {
        static const int fd = memfd_create("file_fuzz_stderr", 0);
        return fd;
    }
};

void run(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pageanalyzer::silenceImageLibraries();
    if (FILE* nowhere = std::fopen("/dev/null", "w")) stderr = nowhere;
    // Sanitizer reports keep the real stderr while the input's is captured.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(realStderr())));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CapturedStderr captured;
        run(data, size);
    }
    return 0;
}

namespace {

void run(const uint8_t* data, size_t size) {
    static MemoryFile file;
    file.fill(data, size);
    std::string error;
    pageanalyzer::PageReport report;
    report.file = "input";
    std::unique_ptr<pageanalyzer::ImageFile> image = pageanalyzer::openImage(file.path(), error);
    if (!image) {
        if (error.empty()) fail("a file was refused without a reason");
        report.page = 0;
        report.error = error;
        checkRecord(report);
        return;
    }
    if (image->pageCount() < 1) fail("an opened file has no pages");
    // The page options from the input's last byte, which the formats read
    // past or not at all: the defaults, raw, as scanned, or a coarse
    // working resolution.
    pageanalyzer::PageOptions options;
    switch (size > 0 ? data[size - 1] % 4 : 0) {
    case 1:
        options.raw = true;
        break;
    case 2:
        options.workingDpi = 0;
        break;
    case 3:
        options.workingDpi = coarseWorkingDpi;
        break;
    default:
        break;
    }
    const bool large = size > 0 && (data[size - 1] & flagLargePages) != 0 && machineHoldsLargePages();
    const int64_t pageLimit = large ? maxLargePixels : maxPixels;
    int64_t budget = pixelBudget;
    pageanalyzer::PageAnalyzer analyzer;
    for (int32_t index = 0; index < std::min(image->pageCount(), maxPages); ++index) {
        report = pageanalyzer::PageReport{};
        report.file = "input";
        report.page = index + 1;
        report.pageCount = image->pageCount();
        pageanalyzer::PageHeader header;
        if (!image->readHeader(index, header, error)) continue;
        const int64_t pixels = static_cast<int64_t>(header.width) * header.height;
        if (pixels > pageLimit || pixels > budget) continue;
        budget -= pixels;
        pageanalyzer::DecodedPage page;
        if (!image->readPage(index, page, error)) {
            if (error.empty()) fail("a page failed without a reason");
            report.error = error;
            checkRecord(report);
            continue;
        }
        if (page.image.width != header.width || page.image.height != header.height)
            fail("a decoded page differs from its header");
        const pageanalyzer::Raster raster = page.image.raster();
        const int32_t dpi = page.dpi >= 50 && page.dpi <= 9600 ? page.dpi : pageanalyzer::referenceDpi;
        const pageanalyzer::PageResult result =
            pageanalyzer::analyzePage(analyzer, raster, dpi, pageanalyzer::settingsForDpi(dpi), options);
        if (!result) {
            if (result.error().message.empty()) fail("a page failed without a reason");
            report.error = result.error().message;
            checkRecord(report);
            continue;
        }
        report.analysis = *result;
        checkRecord(report);
        for (const pageanalyzer::FoundRegion& photo : result->photos)
            pageanalyzer::extractPhoto(raster, photo);
        pageanalyzer::extractPageContent(raster, *result);
        pageanalyzer::drawOverlay(raster, analyzer, *result);
    }
}

}  // namespace
