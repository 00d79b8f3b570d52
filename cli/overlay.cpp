// overlay.cpp: one page with what the analysis found drawn on it, for a
// person to check.
#include <filesystem>

#include "batch.h"

namespace pagetool {

namespace {

class OverlayCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ = app.add_subcommand("overlay", "Draw the regions and component classes on the page");
        command_->add_option("file", file_, "image file; - reads it from the standard input")->required();
        command_->add_option("-o,--output", output_, "output image (.png, .jpg or .tif)")->required();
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
        if (!ext.empty()) ext.erase(0, 1);
        pageanalyzer::ImageFormat format = pageanalyzer::ImageFormat::Png;
        pageanalyzer::parseImageFormat(ext, format);
        MemoryBudget budget(options_.memoryLimit());
        Worker worker(&budget);
        const std::vector<PageOutput> pages = processFile(
            file_, worker, options_,
            [&](const PageInput& in, PageOutput& out) {
                if (!out.report.error.empty() || !out.report.analysis) return;
                pageanalyzer::Image drawn =
                    pageanalyzer::drawOverlay(in.image.raster(), in.analyzer, *out.report.analysis);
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
