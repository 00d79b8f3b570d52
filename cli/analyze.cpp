// analyze.cpp: the report of every page, one line each, as text or JSON.
#include "batch.h"

namespace pagetool {

namespace {

// add binds the options to the members, so it must run, and the command line be parsed, before run
// reads them; the object has to outlive the parse.
class AnalyzeCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ = app.add_subcommand("analyze", "Report page type, page region and photos of each page");
        options_.addInputOptions(command_, files_, "image files (PNG, JPEG, TIFF, PNM, BMP, WebP, GIF, PDF)");
        command_->add_flag("--json", json_, "one JSON object per page per line");
        options_.addBatchPageOptions(command_);
        return command_;
    }

    int run() override {
        std::string message;
        if (!options_.resolveSettings(command_, message) || !options_.gatherInputs(command_, files_, message))
            return usageError(message);
        // Workers call this for several pages at once, so it writes only to its own page's out;
        // runFiles prints the lines in input order.
        return runFiles(files_, options_, [&](const PageInput&, PageOutput& out) {
            // A failed page still gets its JSON record; as text it gets no line here, only
            // emitPage's message on stderr, which JSON runs print too.
            if (json_) {
                out.lines.push_back(pageanalyzer::jsonRecord(out.report));
            } else if (out.report.error.empty()) {
                out.lines.push_back(pageanalyzer::humanLine(out.report));
            }
        });
    }

private:
    CLI::App* command_ = nullptr;
    CommonOptions options_;
    std::vector<std::string> files_;
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> analyzeCommand() { return std::make_unique<AnalyzeCommand>(); }

}  // namespace pagetool
