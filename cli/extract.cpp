// extract.cpp: every photo, and with --pages the content of other pages,
// cut out and straightened into a folder. Photos are numbered on across
// the pages of a file.
#include <filesystem>

#include "batch.h"

namespace pagetool {

namespace {

class ExtractCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ =
            app.add_subcommand("extract", "Save every photo, cut out at full resolution and straightened");
        command_->add_option("files", files_, "image files")->required();
        command_->add_option("-o,--output", directory_, "output directory (made if missing)")->required();
        command_->add_option("--format", formatName_, "png, jpg or tif")
            ->check(CLI::IsMember({"png", "jpg", "jpeg", "tif", "tiff"}));
        command_->add_flag("--pages", pages_,
                           "also save the content of pages without photos (text pages straightened)");
        command_->add_flag("--overwrite", overwrite_, "replace existing files");
        options_.addBatchOptions(command_);
        options_.addSettingOptions(command_);
        return command_;
    }

    int run() override {
        std::string message;
        if (!options_.resolveSettings(command_, message)) return usageError(message);
        pageanalyzer::parseImageFormat(formatName_, format_);
        std::error_code code;
        std::filesystem::create_directories(directory_, code);
        if (code || !std::filesystem::is_directory(directory_))
            return usageError(directory_ + ": cannot make output directory" +
                              (code ? " (" + code.message() + ")" : std::string()));
        return runFiles(files_, options_,
                        [&](const PageInput& in, PageOutput& out) { extractPage(in, out); });
    }

private:
    void extractPage(const PageInput& in, PageOutput& out) const {
        const pageanalyzer::PageReport& report = out.report;
        if (!report.error.empty() || !report.analysis) return;
        const pageanalyzer::PageAnalysis& page = *report.analysis;
        const std::string stem = std::filesystem::path(report.file).stem().string();
        const std::string ext = pageanalyzer::extensionOf(format_);
        auto save = [&](pageanalyzer::Image crop, const std::string& name) {
            const std::string target = (std::filesystem::path(directory_) / name).string();
            // The crop keeps the resolution the page came with.
            crop.xDpi = in.image.xDpi;
            crop.yDpi = in.image.yDpi;
            std::string error;
            if (!crop) {
                out.errors.push_back("cannot cut out " + name + " (empty region or out of memory)");
            } else if (!pageanalyzer::writeImage(crop, target, format_, overwrite_, error)) {
                out.errors.push_back(error);
            } else {
                out.lines.push_back(pageName(report) + ": wrote " + target + " (" +
                                    std::to_string(crop.width) + " x " + std::to_string(crop.height) + ")");
            }
        };
        const pageanalyzer::Raster raster = in.image.raster();
        for (const pageanalyzer::FoundRegion& photo : page.photos)
            save(pageanalyzer::extractPhoto(raster, photo),
                 stem + "-photo-" + std::to_string(++in.photosSoFar) + "." + ext);
        if (pages_ && page.pageRegion)
            save(pageanalyzer::extractPageContent(raster, page),
                 stem + "-page-" + std::to_string(report.page) + "." + ext);
        if (out.lines.empty() && out.errors.empty())
            out.lines.push_back(pageName(report) + ": " + pageanalyzer::pageKindName(page.kind) +
                                " page, nothing to extract");
    }

    CLI::App* command_ = nullptr;
    CommonOptions options_;
    std::vector<std::string> files_;
    std::string directory_;
    std::string formatName_ = "png";
    pageanalyzer::ImageFormat format_ = pageanalyzer::ImageFormat::Png;
    bool pages_ = false;
    bool overwrite_ = false;
};

}  // namespace

std::unique_ptr<Command> extractCommand() { return std::make_unique<ExtractCommand>(); }

}  // namespace pagetool
