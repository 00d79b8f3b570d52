// overlay.cpp: one page with what the analysis found drawn on it, for a
// person to check. The output's extension, in any case, gives its format;
// an extension the tool cannot write is refused before the page is read.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "batch.h"

namespace pagetool {

namespace {

// Registers the overlay subcommand and carries it out. add must come first: it binds the options
// to the members that run reads, and keeps the subcommand pointer that run passes to
// resolveSettings. run settles settings, output format and folder before it opens the input, so a
// mistake there ends in a usage error with no analysis done. The drawing happens in a callback
// given to processFile, which leaves its outcome in the page's lines or errors for emitPages to
// turn into the exit code.
class OverlayCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ = app.add_subcommand("overlay", "Draw the regions and component classes on the page");
        command_->add_option("file", file_, "image file; - reads it from the standard input")->required();
        command_
            ->add_option("-o,--output", output_,
                         "output image (.png, .jpg, .tif, .webp or .bmp; its folder made if missing)")
            ->required();
        command_->add_option("--page", page_, "page of a multi-page file (from 1)")
            ->check(CLI::PositiveNumber);
        options_.addSettingOptions(command_);
        options_.addPageOptions(command_);
        return command_;
    }

    int run() override {
        std::string message;
        if (!options_.resolveSettings(command_, message)) return usageError(message);
        std::string ext = std::filesystem::path(output_).extension().string();
        // extension() keeps its dot, so "scan.PNG" gives ".PNG", then "PNG" here and "png" after
        // the lowering below.
        if (!ext.empty()) ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        pageanalyzer::ImageFormat format = pageanalyzer::ImageFormat::Png;
        if (!pageanalyzer::parseImageFormat(ext, format))
            return usageError(output_ + ": " + (ext.empty() ? "no extension" : "unknown extension ." + ext) +
                              " (use .png, .jpg, .tif, .webp or .bmp)");
        const std::filesystem::path folder = std::filesystem::path(output_).parent_path();
        // A bare file name such as "out.png" has an empty parent path: it goes to the current
        // folder and there is nothing to create.
        if (!folder.empty()) {
            std::error_code code;
            std::filesystem::create_directories(folder, code);
            if (code || !std::filesystem::is_directory(folder))
                return usageError(folder.string() + ": cannot make output directory" +
                                  (code ? " (" + code.message() + ")" : std::string()));
        }
        // The worker keeps a pointer to the budget, so the budget is declared first and destroyed
        // last.
        MemoryBudget budget(options_.memoryLimit());
        Worker worker(&budget);
        const std::vector<PageOutput> pages = processFile(
            file_, worker, options_,
            [&](const PageInput& in, PageOutput& out) {
                // A page that failed or has no analysis is left undrawn, and no output is written
                // for it.
                if (!out.report.error.empty() || !out.report.analysis) return;
                pageanalyzer::Image drawn =
                    pageanalyzer::drawOverlay(in.image.raster(), in.analyzer, *out.report.analysis);
                // Carries over the scan's resolution, so that the overlay keeps the page's
                // physical size.
                drawn.xDpi = in.image.xDpi;
                drawn.yDpi = in.image.yDpi;
                std::string error;
                if (!drawn) {
                    out.errors.push_back("out of memory");
                } else if (!pageanalyzer::writeImage(drawn, output_, format, true, error)) {
                    out.errors.push_back(error);
                } else {
                    out.lines.push_back(pageanalyzer::humanLine(out.report));
                }
            },
            page_);
        return emitPages(pages, options_) ? exitOk : exitPageFailed;
    }

private:
    CLI::App* command_ = nullptr;
    CommonOptions options_;
    std::string file_, output_;
    int page_ = 1;
};

}  // namespace

std::unique_ptr<Command> overlayCommand() { return std::make_unique<OverlayCommand>(); }

}  // namespace pagetool
