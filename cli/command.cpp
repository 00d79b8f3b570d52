// command.cpp: the options every subcommand shares, and how they become the
// settings of a page.
#include "command.h"

#include "Page.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "memory_budget.h"

namespace pagetool {

namespace {

using pageanalyzer::maxDpi;
// Upper end of the --jobs range check, so a larger number ends as a usage error while the command
// line is parsed, before a worker is started.
constexpr unsigned maxJobs = 1024;
// Every setting with a long value and generous spacing takes about 2 KB; a
// settings file a hundred times that is no settings file. The bound also
// ends a read of a device or a pipe that never ends (/dev/zero).
constexpr std::streamsize maxSettingsBytes = 256 * 1024;

// Reads a settings file (a JSON object, every field optional) into
// `overrides`; `error` starts with what went wrong, not with the path.
bool readSettingsFile(const std::string& path, pageanalyzer::SettingsOverrides& overrides,
                      std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open settings file";
        return false;
    }
    // One byte more than the limit, so that a file of exactly the limit can be told from a longer
    // one: 262144 bytes read are accepted, 262145 mean that the file is too large, however much
    // more of it follows.
    std::string text(static_cast<size_t>(maxSettingsBytes) + 1, '\0');
    in.read(text.data(), maxSettingsBytes + 1);
    // A file shorter than the buffer sets the end and fail bits, which is the normal case here;
    // only the bad bit means that the read itself broke.
    if (in.bad()) {
        error = "cannot read settings file";
        return false;
    }
    if (in.gcount() > maxSettingsBytes) {
        error = "settings file larger than " + std::to_string(maxSettingsBytes / 1024) +
                " KB (a settings file is a small JSON object)";
        return false;
    }
    // The buffer was filled with NUL bytes up to its full size; without this cut the padding after
    // the text would go to the JSON reader too.
    text.resize(static_cast<size_t>(in.gcount()));
    return overrides.mergeJson(text, error);
}

}  // namespace

// CLI11 keeps references to the members given to it here and in the other add functions, and
// writes to them during the parse. This object must therefore stay where it is, neither moved nor
// destroyed, until the parse is over.
void CommonOptions::addBatchOptions(CLI::App* command) {
    command->add_option("-j,--jobs", jobs, "worker threads (default 0: one per core; 1: one page at a time)")
        ->check(CLI::Range(0u, maxJobs));
    command
        ->add_option("--memory-limit", memoryLimitText,
                     "memory the pages worked on at once may take together, from their headers "
                     "(bytes, or with K, M, G; default: four fifths of the available memory)")
        ->check([](const std::string& text) {
            // Only tests the text: CLI11 takes an empty string as a pass and anything else as the
            // error to show. The number is dropped, and memoryLimit() parses the kept text again.
            uint64_t bytes = 0;
            return parseMemorySize(text, bytes) ? std::string()
                                                : "not a size: '" + text + "' (e.g. 512M, 2G)";
        });
    command->add_flag("--timings", timings, "print decode, analyse and encode times to stderr");
}

uint64_t CommonOptions::memoryLimit() const {
    uint64_t bytes = 0;
    if (!memoryLimitText.empty() && parseMemorySize(memoryLimitText, bytes)) return bytes;
    return defaultMemoryLimit();
}

void CommonOptions::addInputOptions(CLI::App* command, std::vector<std::string>& files,
                                    const std::string& help) {
    // Not marked as required, since --files-from alone is enough; gatherInputs refuses a command
    // line with neither.
    command->add_option("files", files, help + "; - reads one from the standard input");
    command->add_option("--files-from", inputs.filesFrom,
                        "also the files named in this file, one per line (- : the standard input)");
    command->add_flag("--null", inputs.nullSeparated,
                      "the names of --files-from end with a NUL byte, not a line feed (as for xargs -0)");
    command->add_flag("-r,--recursive", inputs.recursive,
                      "a folder stands for the images below it, sorted by path; files that are not "
                      "images are skipped");
}

bool CommonOptions::gatherInputs(CLI::App* command, std::vector<std::string>& files,
                                 std::string& message) const {
    if (files.empty() && inputs.filesFrom.empty()) {
        message =
            command->get_name() + ": no input (name files, '-' for the standard input, or --files-from)";
        return false;
    }
    // The flag only says how the names in a list are separated, so without a list it would
    // silently do nothing.
    if (inputs.nullSeparated && inputs.filesFrom.empty()) {
        message = "--null needs --files-from";
        return false;
    }
    // The namespace is needed: inside this member the plain name finds the member itself and hides
    // the free function.
    return pagetool::gatherInputs(inputs, files, message);
}

void CommonOptions::addSettingOptions(CLI::App* command) {
    command
        ->add_option("--dpi", dpi,
                     "resolution of the scans; wins over the files' own metadata (default: the "
                     "metadata, else 300)")
        ->check(CLI::Range(1, maxDpi));
    command->add_option(
        "--settings", settingsFile,
        "JSON file of settings (as printed by 'pageanalyzer settings'); every field optional");
    const auto& fields = pageanalyzer::settingFields();
    // The vector gets its full size before the loop, because each option holds a reference to its
    // own element; a resize after that could move the strings and leave the options writing to
    // freed memory. Element i belongs to field i, which resolveSettings relies on.
    settingTexts.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        command->add_option(pageanalyzer::optionName(fields[i].name), settingTexts[i], fields[i].help)
            ->group("Settings")
            ->type_name("VALUE");
}

void CommonOptions::addPageOptions(CLI::App* command) {
    command->add_flag("--raw", page.raw,
                      "report exactly what the analyzer finds on the page as scanned: no working "
                      "resolution, no refined or dropped photos, no reviewed page type");
    command
        ->add_option("--working-dpi", page.workingDpi,
                     "resolution the page is analysed at (0: as scanned; default " +
                         std::to_string(pageanalyzer::defaultWorkingDpi) + ")")
        ->check(CLI::Range(0, maxDpi));
    command->add_flag("--no-auto-orient", keepOrientation,
                      "analyse JPEG and TIFF pages as stored, not turned upright as their EXIF or TIFF "
                      "Orientation tag says");
}

// Call this once the command line has been parsed, as it reads what the parse stored, and before
// settingsAt, which applies the overrides merged here.
bool CommonOptions::resolveSettings(CLI::App* command, std::string& message) {
    std::string error;
    if (!settingsFile.empty() && !readSettingsFile(settingsFile, overrides, error)) {
        message = settingsFile + ": " + error;
        return false;
    }
    const auto& fields = pageanalyzer::settingFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        // Asks whether the option was given, not whether its text is empty, so that an empty value
        // still reaches mergeText instead of passing for an absent option.
        if (command->count(pageanalyzer::optionName(fields[i].name)) == 0) continue;
        if (!overrides.mergeText(fields[i].name, settingTexts[i], error)) {
            message = error;
            return false;
        }
    }
    return true;
}

pageanalyzer::OpenOptions CommonOptions::openOptions() const {
    pageanalyzer::OpenOptions options;
    options.renderDpi = dpi;
    options.autoOrient = !keepOrientation;
    return options;
}

int CommonOptions::effectiveDpi(int fileDpi) const { return pageanalyzer::pageDpi(dpi, fileDpi); }

// The profile depends on the page's dpi, the overrides do not, so they are laid over a fresh
// profile at each call. Pages of 200 and 600 dpi in one run each start from their own profile, and
// a setting given by the user holds for both.
pageanalyzer::Settings CommonOptions::settingsAt(int pageDpi) const {
    pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(pageDpi);
    overrides.applyTo(settings);
    return settings;
}

// Messages may hold a file name or a word of the command line as given.
int usageError(const std::string& message) {
    std::cerr << "pageanalyzer: " << pageanalyzer::terminalText(message) << "\n";
    return exitUsage;
}

// Differs from usageError only in the status: 1 for a file that failed, 2 for a wrong command
// line.
int fileError(const std::string& message) {
    std::cerr << "pageanalyzer: " << pageanalyzer::terminalText(message) << "\n";
    return exitPageFailed;
}

int runCommandLine(int argc, char** argv) {
    CLI::App app{"Analyses scanned pages: page type, photo rectangles, colour.", "pageanalyzer"};
    app.set_version_flag("--version", std::string("pageanalyzer ") + PAGEANALYZER_VERSION);
    app.require_subcommand(1);

    // The commands own the variables their options write to, so they have to live through both the
    // parse and the run.
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(analyzeCommand());
    commands.push_back(extractCommand());
    commands.push_back(overlayCommand());
    commands.push_back(settingsCommand());
    commands.push_back(reviewCommand());
    std::vector<CLI::App*> parsers;
    std::string names;
    for (const auto& command : commands) {
        // Pushed in the order of the commands, so parsers[i] is the parser of commands[i]; the
        // loop that picks the command to run needs this.
        parsers.push_back(command->add(app));
        names += (names.empty() ? "" : ", ") + parsers.back()->get_name();
    }

    // CLI11 would call a misspelt command a missing one.
    const std::string first = argc > 1 ? argv[1] : "";
    const bool known = std::any_of(parsers.begin(), parsers.end(),
                                   [&](const CLI::App* parser) { return parser->get_name() == first; });
    // An empty first word or one with a leading dash, such as --help, is left to CLI11.
    if (!first.empty() && first[0] != '-' && !known)
        return usageError("unknown command '" + first + "' (commands: " + names + "; see --help)");
    // The help and version requests derive from ParseError, so their handlers must come first;
    // otherwise --help would end as a usage error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(std::string(e.what()) + " (see --help)");
    }
    // Runs outside the try block, so the handlers above see only what the parse throws, not what a
    // command does.
    for (size_t i = 0; i < commands.size(); ++i)
        if (parsers[i]->parsed()) return commands[i]->run();
    return exitUsage;
}

}  // namespace pagetool
