// main.cpp: the pageanalyzer command line; each subcommand lives in a file
// of its own.
//   analyze   page type, page region and photo rectangles, as text or JSON
//   extract   the photos (and with --pages the page content), straightened
//   overlay   the page with what was found drawn on it
//   settings  the effective settings as JSON
//   review    a web page of every page, to check them at a glance
#include <malloc.h>
#include <cstdio>
#include <limits>

#include "ImageFile.h"
#include "command.h"

namespace {

// The analyzer releases and remakes planes of tens of megabytes for every
// page. Served by mmap, each would come back from the kernel unmapped and
// have to be mapped and cleared anew, a tenth of a page's analysis; kept in
// the heap, the next page reuses the memory.
void keepPlanesInTheHeap() {
#ifdef M_MMAP_MAX
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

// Libraries print their complaints to C's stderr: poppler's allocator about
// an image it will not draw, libpng's and libjpeg's stock handlers, and
// whatever else a damaged file finds; not all of them can be given handlers
// of their own. The tool speaks through std::cerr, which libstdc++ bound to
// the stream stderr named when it started; pointing the name elsewhere
// leaves std::cerr on the terminal and sends the libraries' lines nowhere.
// Sanitizer reports and the tool's own messages write to the terminal as
// before.
void muteLibraryMessages() {
    if (FILE* nowhere = std::fopen("/dev/null", "w")) stderr = nowhere;
}

}  // namespace

int main(int argc, char** argv) {
    keepPlanesInTheHeap();
    muteLibraryMessages();
    pageanalyzer::silenceImageLibraries();
    return pagetool::runCommandLine(argc, argv);
}
