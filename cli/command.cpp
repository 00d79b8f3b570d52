// command.cpp: the options every subcommand shares, and how they become the
// settings of a page.
#include "command.h"

#include "Page.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "memory_budget.h"

namespace pagetool {

namespace {

using pageanalyzer::maxDpi;
constexpr unsigned maxJobs = 1024;

// Reads a settings file (a JSON object, every field optional) into
// `overrides`; `error` starts with what went wrong, not with the path.
bool readSettingsFile(const std::string& path, pageanalyzer::SettingsOverrides& overrides,
                      std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open settings file";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return overrides.mergeJson(text.str(), error);
}

}  // namespace

void CommonOptions::addBatchOptions(CLI::App* command) {
    command->add_option("-j,--jobs", jobs, "worker threads (default 0: one per core; 1: one page at a time)")
        ->check(CLI::Range(0u, maxJobs));
    command
        ->add_option("--memory-limit", memoryLimitText,
                     "memory the pages worked on at once may take together, from their headers "
                     "(bytes, or with K, M, G; default: four fifths of the available memory)")
        ->check([](const std::string& text) {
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
    if (inputs.nullSeparated && inputs.filesFrom.empty()) {
        message = "--null needs --files-from";
        return false;
    }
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

bool CommonOptions::resolveSettings(CLI::App* command, std::string& message) {
    std::string error;
    if (!settingsFile.empty() && !readSettingsFile(settingsFile, overrides, error)) {
        message = settingsFile + ": " + error;
        return false;
    }
    const auto& fields = pageanalyzer::settingFields();
    for (size_t i = 0; i < fields.size(); ++i) {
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

pageanalyzer::Settings CommonOptions::settingsAt(int pageDpi) const {
    pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(pageDpi);
    overrides.applyTo(settings);
    return settings;
}

int usageError(const std::string& message) {
    std::cerr << "pageanalyzer: " << message << "\n";
    return exitUsage;
}

int fileError(const std::string& message) {
    std::cerr << "pageanalyzer: " << message << "\n";
    return exitPageFailed;
}

}  // namespace pagetool
