// main.cpp: the pageanalyzer command line; each subcommand lives in a file
// of its own.
//   analyze   page type, page region and photo rectangles, as text or JSON
//   extract   the photos (and with --pages the page content), straightened
//   overlay   the page with what was found drawn on it
//   settings  the effective settings as JSON
//   review    a web page of every page, to check them at a glance
#include <CLI/CLI.hpp>

#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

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
    CLI::App app{"Analyses scanned pages: page type, photo rectangles, colour.", "pageanalyzer"};
    app.set_version_flag("--version", std::string("pageanalyzer ") + PAGEANALYZER_VERSION);
    app.require_subcommand(1);

    std::vector<std::unique_ptr<pagetool::Command>> commands;
    commands.push_back(pagetool::analyzeCommand());
    commands.push_back(pagetool::extractCommand());
    commands.push_back(pagetool::overlayCommand());
    commands.push_back(pagetool::settingsCommand());
    commands.push_back(pagetool::reviewCommand());
    std::vector<CLI::App*> parsers;
    std::string names;
    for (const auto& command : commands) {
        parsers.push_back(command->add(app));
        names += (names.empty() ? "" : ", ") + parsers.back()->get_name();
    }

    // CLI11 would call a misspelt command a missing one.
    const std::string first = argc > 1 ? argv[1] : "";
    const bool known = std::any_of(parsers.begin(), parsers.end(),
                                   [&](const CLI::App* parser) { return parser->get_name() == first; });
    if (!first.empty() && first[0] != '-' && !known)
        return pagetool::usageError("unknown command '" + first + "' (commands: " + names + "; see --help)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return pagetool::usageError(std::string(e.what()) + " (see --help)");
    }
    for (size_t i = 0; i < commands.size(); ++i)
        if (parsers[i]->parsed()) return commands[i]->run();
    return pagetool::exitUsage;
}
