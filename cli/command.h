// command.h: what every subcommand of the tool shares.
//   Command        one subcommand: its options, then its run
//   CommonOptions  jobs, timings, dpi and settings, declared once for all
//
// Exit status 0 when every page was analysed, 1 when some page failed, 2 on
// a usage error (bad option, bad settings file).
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Host.h"
#include "ImageFile.h"
#include "Page.h"
#include "SettingsFields.h"
#include "inputs.h"

namespace pagetool {

constexpr int exitOk = 0;
constexpr int exitPageFailed = 1;
constexpr int exitUsage = 2;

struct CommonOptions {
    unsigned jobs = 0;  // 0: one per core
    bool timings = false;
    std::string memoryLimitText;  // empty: the default
    int dpi = 0;                  // 0: not given
    std::string settingsFile;
    std::vector<std::string> settingTexts;
    pageanalyzer::SettingsOverrides overrides;
    pageanalyzer::PageOptions page;
    bool keepOrientation = false;  // --no-auto-orient
    InputLists inputs;

    // The input files (FILE..., "-" for the standard input), --files-from,
    // --null and -r, for the commands that run over many files.
    void addInputOptions(CLI::App* command, std::vector<std::string>& files, const std::string& help);
    // The files to work on: the arguments, the list's and the folders'
    // images. False, with the message, on a usage error (no input at all,
    // a list that cannot be read).
    bool gatherInputs(CLI::App* command, std::vector<std::string>& files, std::string& message) const;

    // -j, --memory-limit and --timings, for the commands that run over many
    // files.
    void addBatchOptions(CLI::App* command);
    // --memory-limit in bytes, or the default.
    uint64_t memoryLimit() const;
    // --dpi, --settings and one option per setting.
    void addSettingOptions(CLI::App* command);
    // --raw, --working-dpi and --no-auto-orient, for the commands that
    // analyse pages.
    void addPageOptions(CLI::App* command);
    // All three, for the commands that run over many files.
    void addBatchPageOptions(CLI::App* command) {
        addBatchOptions(command);
        addSettingOptions(command);
        addPageOptions(command);
    }
    // The settings file first, then single options over it. False, with
    // the message, on a usage error.
    bool resolveSettings(CLI::App* command, std::string& message);
    // The dpi a page is analysed at: --dpi, else plausible metadata, else 300.
    int effectiveDpi(int fileDpi) const;
    // The profile of `dpi` with the given settings laid over it.
    pageanalyzer::Settings settingsAt(int dpi) const;
    // How image files are opened: --dpi for rendered pages, --no-auto-orient.
    pageanalyzer::OpenOptions openOptions() const;
};

class Command {
public:
    virtual ~Command() = default;
    // Adds the subcommand and its options to `app`.
    virtual CLI::App* add(CLI::App& app) = 0;
    // Runs it once the command line has been parsed; the exit status.
    virtual int run() = 0;
};

std::unique_ptr<Command> analyzeCommand();
std::unique_ptr<Command> extractCommand();
std::unique_ptr<Command> overlayCommand();
std::unique_ptr<Command> settingsCommand();
std::unique_ptr<Command> reviewCommand();

// The command line parsed and its subcommand run: the exit status. Writes
// to std::cout and std::cerr only; main sets up the process around it.
int runCommandLine(int argc, char** argv);

// "pageanalyzer: MESSAGE" on stderr, and the status to exit with.
int usageError(const std::string& message);
int fileError(const std::string& message);

}  // namespace pagetool
