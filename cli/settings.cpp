// settings.cpp: the effective settings as JSON, to edit and pass back with
// --settings.
#include <iostream>

#include "command.h"

namespace pagetool {

namespace {

class SettingsCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ = app.add_subcommand("settings", "Print the effective settings as JSON");
        options_.addSettingOptions(command_);
        return command_;
    }

    int run() override {
        std::string message;
        if (!options_.resolveSettings(command_, message)) return usageError(message);
        // No page is read here to supply a resolution, so a dpi of 0 or less falls back to
        // referenceDpi, while 300 is used as given.
        const int dpi = options_.dpi > 0 ? options_.dpi : pageanalyzer::referenceDpi;
        std::cout << pageanalyzer::settingsToJson(options_.settingsAt(dpi), 2) << '\n';
        return exitOk;
    }

private:
    // Set by add() and read by run(), so add() must come first. The parent CLI::App owns the
    // subcommand and must still exist when run() is called.
    CLI::App* command_ = nullptr;
    CommonOptions options_;
};

}  // namespace

std::unique_ptr<Command> settingsCommand() { return std::make_unique<SettingsCommand>(); }

}  // namespace pagetool
