// extract.cpp: every photo, and with --pages the content of other pages,
// cut out and straightened into a folder. Photos are numbered on across
// the pages of a file.
//
// Crops are named after their input's file name. Inputs of one run whose
// names clash (a/scan.png and b/scan.png, or scan.png and scan.tif) take
// their folders into the name, as many as tell them apart (a-scan,
// b-scan), and a number when nothing does. Every crop records its input,
// so that --overwrite replaces only what an earlier run made of the same
// input, never another input's crop that happens to have the name.
#include <algorithm>
#include <filesystem>
#include <map>

#include "batch.h"

namespace pagetool {

namespace {

class ExtractCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ =
            app.add_subcommand("extract", "Save every photo, cut out at full resolution and straightened");
        options_.addInputOptions(command_, files_, "image files");
        command_->add_option("-o,--output", directory_, "output directory (made if missing)")->required();
        command_->add_option("--format", formatName_, "png, jpg or tif")
            ->check(CLI::IsMember({"png", "jpg", "jpeg", "tif", "tiff"}));
        command_->add_flag("--pages", pages_,
                           "also save the content of pages without photos (text pages straightened)");
        command_->add_flag("--overwrite", overwrite_,
                           "replace files that an earlier run extracted from the same input");
        options_.addBatchPageOptions(command_);
        return command_;
    }

    int run() override {
        std::string message;
        if (!options_.resolveSettings(command_, message) || !options_.gatherInputs(command_, files_, message))
            return usageError(message);
        pageanalyzer::parseImageFormat(formatName_, format_);
        std::error_code code;
        std::filesystem::create_directories(directory_, code);
        if (code || !std::filesystem::is_directory(directory_))
            return usageError(directory_ + ": cannot make output directory" +
                              (code ? " (" + code.message() + ")" : std::string()));
        stems_ = uniqueStems(files_);
        return runFiles(files_, options_,
                        [&](const PageInput& in, PageOutput& out) { extractPage(in, out); });
    }

private:
    // The name each input's crops start with: its stem, with as many of its
    // folders before it as it takes to tell it from the other inputs of the
    // same stem, and "-2", "-3" ... when even the whole paths do not (a file
    // given twice, or the same name in folders of the same names).
    static std::map<std::string, std::string> uniqueStems(const std::vector<std::string>& files) {
        namespace fs = std::filesystem;
        auto nameWith = [](const std::string& file, size_t folders) {
            fs::path path = fs::path(file).lexically_normal();
            // Crops of the standard input are named after it.
            std::string name = file == stdinName ? std::string("stdin") : path.stem().string();
            path = path.parent_path();
            for (size_t i = 0; i < folders && !path.filename().empty(); ++i, path = path.parent_path())
                name = path.filename().string() + "-" + name;
            return name;
        };
        std::map<std::string, std::vector<std::string>> byStem;
        for (const std::string& file : files) {
            auto& group = byStem[nameWith(file, 0)];
            if (std::find(group.begin(), group.end(), file) == group.end()) group.push_back(file);
        }
        std::map<std::string, std::string> stems;
        std::map<std::string, int> taken;
        for (const auto& entry : byStem) {
            const std::vector<std::string>& group = entry.second;
            size_t folders = 0;
            auto distinct = [&] {
                std::map<std::string, int> seen;
                for (const std::string& file : group)
                    if (++seen[nameWith(file, folders)] > 1) return false;
                return true;
            };
            // A path has only so many folders; past them the names stop changing.
            constexpr size_t mostFolders = 16;
            while (group.size() > 1 && !distinct() && folders < mostFolders)
                ++folders;
            for (const std::string& file : group) {
                std::string name = nameWith(file, group.size() > 1 ? std::max<size_t>(folders, 1) : 0);
                const int n = ++taken[name];
                if (n > 1) name += "-" + std::to_string(n);
                stems[file] = name;
            }
        }
        return stems;
    }

    void extractPage(const PageInput& in, PageOutput& out) const {
        const pageanalyzer::PageReport& report = out.report;
        if (!report.error.empty() || !report.analysis) return;
        const pageanalyzer::PageAnalysis& page = *report.analysis;
        const auto known = stems_.find(report.file);
        const std::string stem =
            known != stems_.end() ? known->second : std::filesystem::path(report.file).stem().string();
        std::error_code code;
        const std::string origin = std::filesystem::weakly_canonical(report.file, code).string();
        const std::string ext = pageanalyzer::extensionOf(format_);
        auto save = [&](pageanalyzer::Image crop, const std::string& name) {
            const std::string target = (std::filesystem::path(directory_) / name).string();
            // The crop keeps the resolution the page came with.
            crop.xDpi = in.image.xDpi;
            crop.yDpi = in.image.yDpi;
            std::string error;
            if (!crop) {
                out.errors.push_back("cannot cut out " + name + " (empty region or out of memory)");
            } else if (!pageanalyzer::writeImage(crop, target, format_,
                                                 pageanalyzer::WriteOptions{overwrite_, origin}, error)) {
                out.errors.push_back(error);
            } else {
                out.lines.push_back(pageName(report) + ": wrote " + target + " (" +
                                    std::to_string(crop.width) + " x " + std::to_string(crop.height) + ")");
            }
        };
        const pageanalyzer::Raster raster = in.image.raster();
        int32_t number = page.photos.empty() ? 0 : in.photosBefore();
        for (const pageanalyzer::FoundRegion& photo : page.photos)
            save(pageanalyzer::extractPhoto(raster, photo),
                 stem + "-photo-" + std::to_string(++number) + "." + ext);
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
    std::map<std::string, std::string> stems_;  // input path -> crop names' start
};

}  // namespace

std::unique_ptr<Command> extractCommand() { return std::make_unique<ExtractCommand>(); }

}  // namespace pagetool
