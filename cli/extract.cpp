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
//
// With --regions, the pages that a corrections file names (as the review
// page exports it) are cut as corrected, every other page as analysed:
// {"version": 1, "corrections": [{"file", "page", "width", "height",
// "pageType", "photos": [{"id", "corners"}]}]}, corners as the records give
// them. The file is checked whole before any page is read: a bad entry is a
// usage error that names the entry. Corners must make a rectangle, each
// within cornerTolerance pixels of the rectangle fitted to them, rather than
// being taken for some other rectangle that might not be what was meant.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>

#include "batch.h"
#include "page_colour.h"

namespace pagetool {

namespace {

namespace fs = std::filesystem;

// How far, in pixels, a given corner may lie from the rectangle fitted to
// the four: the review page rounds corners to a hundredth and the fit
// rounds the rectangle's corner and sides to whole pixels, half a pixel
// each; a quadrilateral of 300-pixel sides a degree off square lies 2.6
// pixels off its rectangle and is refused.
constexpr double cornerTolerance = 2.0;
// A real corrections file has an entry of some hundred bytes per page; this
// holds a million pages and keeps out an endless or absurd file.
constexpr std::uintmax_t maxCorrectionsBytes = 256u << 20;
constexpr size_t maxPhotosPerPage = 10000;
// Larger than any page the tool reads (its raster within 2 GiB).
constexpr double maxCoordinate = 1 << 26;
// A corner that matches an analysed photo's to this much is that photo, so
// that an unchanged photo of a corrected page is cut as analysed.
constexpr double sameCorner = 0.02;

using Corners = std::array<pageanalyzer::Point, 4>;

// One corrected page.
struct Correction {
    size_t entry = 0;  // from 1, as the messages name it
    std::string file;
    int32_t page = 1;
    int32_t width = 0, height = 0;  // 0: not given
    pageanalyzer::PageKind kind = pageanalyzer::PageKind::Photo;
    std::vector<Corners> corners;
    std::vector<pageanalyzer::Region> photos;
};

// The rectangle the corners run round, in the analyzer's terms: its first
// side from corner 0 to corner 1, its second from corner 0 to corner 3.
// False when they run round the other way or make no rectangle within the
// tolerance; `deviation` then says by how much.
bool rectangleOf(const Corners& p, pageanalyzer::Region& region, double& deviation) {
    const pageanalyzer::Point first{(p[1].x - p[0].x + p[2].x - p[3].x) / 2,
                                    (p[1].y - p[0].y + p[2].y - p[3].y) / 2};
    const pageanalyzer::Point second{(p[3].x - p[0].x + p[2].x - p[1].x) / 2,
                                     (p[3].y - p[0].y + p[2].y - p[1].y) / 2};
    const double w = std::hypot(first.x, first.y), h = std::hypot(second.x, second.y);
    deviation = 0.0;
    if (w < 1.0 || h < 1.0 || first.x * second.y - first.y * second.x <= 0.0) return false;
    double angle = std::atan2(first.y, first.x);
    // An upright rectangle is cut by copying; a turn too small to move a
    // pixel of any page is none.
    if (std::abs(angle) < 1e-9) angle = 0.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4, cy = (p[0].y + p[1].y + p[2].y + p[3].y) / 4;
    const double x0 = cx - (w * c - h * s) / 2, y0 = cy - (w * s + h * c) / 2;
    region = pageanalyzer::Region{};
    region.angle = angle;
    region.rotWidth = static_cast<int32_t>(std::lround(w)) + 1;
    region.rotHeight = static_cast<int32_t>(std::lround(h)) + 1;
    region.originX = static_cast<int32_t>(std::lround(x0));
    region.originY = static_cast<int32_t>(std::lround(y0));
    const Corners fitted = pageanalyzer::cornersOf(region);
    double minX = fitted[0].x, maxX = minX, minY = fitted[0].y, maxY = minY;
    for (int k = 0; k < 4; ++k) {
        deviation = std::max(deviation, std::hypot(fitted[k].x - p[k].x, fitted[k].y - p[k].y));
        minX = std::min(minX, fitted[k].x), maxX = std::max(maxX, fitted[k].x);
        minY = std::min(minY, fitted[k].y), maxY = std::max(maxY, fitted[k].y);
    }
    // The box around it, and the corner's place in the box.
    region.left = static_cast<int32_t>(std::floor(minX));
    region.top = static_cast<int32_t>(std::floor(minY));
    region.width = static_cast<int32_t>(std::ceil(maxX)) - region.left + 1;
    region.height = static_cast<int32_t>(std::ceil(maxY)) - region.top + 1;
    region.originX -= region.left;
    region.originY -= region.top;
    return deviation <= cornerTolerance;
}

// Reads and checks a corrections file; `error` says what is wrong, with the
// entry it is in.
bool readCorrections(const std::string& path, std::vector<Correction>& corrections, std::string& error) {
    using nlohmann::json;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open";
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > maxCorrectionsBytes) {
            error = "larger than " + std::to_string(maxCorrectionsBytes >> 20) + " MB: no corrections file";
            return false;
        }
    }
    // nlohmann's reader takes a NUL byte for the end of its input, and would
    // let anything after it pass.
    if (text.find('\0') != std::string::npos) {
        error = "not JSON (it holds a NUL byte)";
        return false;
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        error = std::string("not JSON (") + e.what() + ")";
        return false;
    }
    auto onlyKeys = [](const json& object, std::initializer_list<const char*> names, std::string& unknown) {
        for (const auto& item : object.items())
            if (std::none_of(names.begin(), names.end(), [&](const char* n) { return item.key() == n; })) {
                unknown = item.key();
                return false;
            }
        return true;
    };
    std::string unknown;
    if (!root.is_object() || !root.contains("corrections") || !root["corrections"].is_array()) {
        error = "not a corrections file (an object with a \"corrections\" list, as the review page exports)";
        return false;
    }
    if (!onlyKeys(root, {"version", "corrections"}, unknown)) {
        error = "unknown field \"" + unknown + "\"";
        return false;
    }
    if (!root.contains("version") || root["version"] != 1) {
        error = "unknown version (this tool reads version 1)";
        return false;
    }
    std::set<std::pair<std::string, int32_t>> seen;
    size_t entry = 0;
    for (const json& item : root["corrections"]) {
        ++entry;
        auto fail = [&](const std::string& why) {
            error = "entry " + std::to_string(entry) + ": " + why;
            return false;
        };
        auto wholeNumber = [](const json& value, int64_t least, int64_t most) {
            return value.is_number_integer() && value.get<int64_t>() >= least && value.get<int64_t>() <= most;
        };
        if (!item.is_object()) return fail("not an object");
        if (!onlyKeys(item, {"file", "page", "width", "height", "pageType", "photos"}, unknown))
            return fail("unknown field \"" + unknown + "\"");
        Correction c;
        c.entry = entry;
        if (!item.contains("file") || !item["file"].is_string() || item["file"].get<std::string>().empty())
            return fail("no \"file\"");
        c.file = item["file"].get<std::string>();
        if (!item.contains("page") || !wholeNumber(item["page"], 1, 1 << 20))
            return fail("\"page\" must be a page number from 1");
        c.page = item["page"].get<int32_t>();
        if (item.contains("width") != item.contains("height")) return fail("\"width\" without \"height\"");
        if (item.contains("width")) {
            if (!wholeNumber(item["width"], 1, 1 << 26) || !wholeNumber(item["height"], 1, 1 << 26))
                return fail("\"width\" and \"height\" must be the page's size in pixels");
            c.width = item["width"].get<int32_t>();
            c.height = item["height"].get<int32_t>();
        }
        bool known = false;
        if (item.contains("pageType") && item["pageType"].is_string())
            for (const auto kind : {pageanalyzer::PageKind::Text, pageanalyzer::PageKind::Photo,
                                    pageanalyzer::PageKind::Graphic, pageanalyzer::PageKind::Mixed,
                                    pageanalyzer::PageKind::Blank})
                if (item["pageType"] == pageanalyzer::pageKindName(kind)) {
                    c.kind = kind;
                    known = true;
                }
        if (!known) return fail("\"pageType\" must be text, photo, graphic, mixed or blank");
        if (!item.contains("photos") || !item["photos"].is_array()) return fail("no \"photos\" list");
        if (item["photos"].size() > maxPhotosPerPage)
            return fail("more than " + std::to_string(maxPhotosPerPage) + " photos");
        if (!item["photos"].empty() && c.kind != pageanalyzer::PageKind::Photo)
            return fail("photos on a " + item["pageType"].get<std::string>() +
                        " page (only a photo page has photos)");
        size_t number = 0;
        for (const json& photo : item["photos"]) {
            ++number;
            const std::string which = "photo " + std::to_string(number) + ": ";
            // The fields of a record's photo are let through, so that a
            // record can be edited into a correction; only the corners count.
            if (!photo.is_object() ||
                !onlyKeys(photo, {"id", "corners", "box", "angle", "isColor", "width", "height", "center"},
                          unknown))
                return fail(which +
                            (photo.is_object() ? "unknown field \"" + unknown + "\"" : "not an object"));
            const json* corners = photo.contains("corners") ? &photo["corners"] : nullptr;
            if (corners == nullptr || !corners->is_array() || corners->size() != 4)
                return fail(which + "\"corners\" must be four [x, y] points");
            Corners points{};
            for (size_t k = 0; k < 4; ++k) {
                const json& point = (*corners)[k];
                if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
                    return fail(which + "\"corners\" must be four [x, y] points");
                points[k] = {point[0].get<double>(), point[1].get<double>()};
                if (!std::isfinite(points[k].x) || !std::isfinite(points[k].y) ||
                    std::abs(points[k].x) > maxCoordinate || std::abs(points[k].y) > maxCoordinate)
                    return fail(which + "a corner out of any page");
            }
            pageanalyzer::Region region{};
            double deviation = 0.0;
            if (!rectangleOf(points, region, deviation)) {
                if (deviation == 0.0)
                    return fail(which +
                                "the corners make no rectangle (they must run (0, 0), (w-1, 0), "
                                "(w-1, h-1), (0, h-1), turning from x towards y)");
                char off[64];
                std::snprintf(off, sizeof off, "%.1f", deviation);
                return fail(which + "the corners are no rectangle: one lies " + off +
                            " pixels off (at most " + std::to_string(static_cast<int>(cornerTolerance)) +
                            ")");
            }
            c.corners.push_back(points);
            c.photos.push_back(region);
        }
        if (!seen.insert({c.file, c.page}).second)
            return fail("a second entry for " + c.file + " page " + std::to_string(c.page));
        corrections.push_back(std::move(c));
    }
    return true;
}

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
        command_->add_option("--regions", regionsFile_,
                             "corrections.json from the review page: cut its pages as corrected");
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
        if (!regionsFile_.empty()) {
            if (!readCorrections(regionsFile_, corrections_, message))
                return usageError(regionsFile_ + ": " + message);
            used_ = std::make_unique<std::atomic<bool>[]>(corrections_.size());
            for (size_t i = 0; i < corrections_.size(); ++i) {
                byName_.emplace(std::pair{corrections_[i].file, corrections_[i].page}, i);
                std::error_code ignored;
                byPath_.emplace(std::pair{fs::weakly_canonical(corrections_[i].file, ignored).string(),
                                          corrections_[i].page},
                                i);
            }
        }
        stems_ = uniqueStems(files_);
        const int status =
            runFiles(files_, options_, [&](const PageInput& in, PageOutput& out) { extractPage(in, out); });
        for (size_t i = 0; i < corrections_.size(); ++i)
            if (!used_[i])
                std::cerr << "pageanalyzer: " << regionsFile_ << ": warning: entry " << corrections_[i].entry
                          << " (" << corrections_[i].file << " page " << corrections_[i].page
                          << ") is no page of the inputs\n";
        return status;
    }

private:
    // The name each input's crops start with: its stem, with as many of its
    // folders before it as it takes to tell it from the other inputs of the
    // same stem, and "-2", "-3" ... when even the whole paths do not (a file
    // given twice, or the same name in folders of the same names).
    static std::map<std::string, std::string> uniqueStems(const std::vector<std::string>& files) {
        namespace fs = std::filesystem;
        // A crop lands in the output folder whatever its input's path: a
        // ".." climbing out of the input's folder says nothing about it and
        // is left out, and the name loses its leading dots, so that no crop
        // of "../in/scan.jpg" or ".scan.jpg" is hidden.
        auto nameWith = [](const std::string& file, size_t folders) {
            fs::path path = fs::path(file).lexically_normal();
            // Crops of the standard input are named after it.
            std::string name = file == stdinName ? std::string("stdin") : path.stem().string();
            path = path.parent_path();
            for (size_t i = 0; i < folders && !path.filename().empty(); ++i, path = path.parent_path()) {
                const std::string folder = path.filename().string();
                if (folder != "." && folder != "..") name = folder + "-" + name;
            }
            name.erase(0, name.find_first_not_of('.'));
            return name.empty() ? std::string("input") : name;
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

    // The correction of the page, by the name the input was given or the
    // file it names; null when there is none.
    const Correction* correctionOf(const pageanalyzer::PageReport& report) const {
        if (corrections_.empty()) return nullptr;
        auto found = byName_.find({report.file, report.page});
        if (found == byName_.end()) {
            std::error_code ignored;
            found = byPath_.find({fs::weakly_canonical(report.file, ignored).string(), report.page});
            if (found == byPath_.end()) return nullptr;
        }
        used_[found->second] = true;
        return &corrections_[found->second];
    }

    // The analysis with the correction laid over it: its type, and its
    // photos, each as analysed where its corners are an analysed photo's.
    // False, with the page's error, when the correction does not fit the page.
    bool corrected(const Correction& c, const pageanalyzer::Raster& raster, pageanalyzer::PageAnalysis& page,
                   PageOutput& out) const {
        const std::string where = regionsFile_ + " entry " + std::to_string(c.entry) + ": ";
        if (c.width != 0 && (c.width != page.width || c.height != page.height)) {
            out.errors.push_back(where + "made for a page of " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + ", this one is " + std::to_string(page.width) +
                                 " x " + std::to_string(page.height));
            return false;
        }
        std::vector<pageanalyzer::FoundRegion> photos;
        for (size_t k = 0; k < c.photos.size(); ++k) {
            for (const pageanalyzer::Point& p : c.corners[k])
                if (p.x < -cornerTolerance || p.y < -cornerTolerance ||
                    p.x > page.width - 1 + cornerTolerance || p.y > page.height - 1 + cornerTolerance) {
                    out.errors.push_back(where + "photo " + std::to_string(k + 1) +
                                         " reaches out of the page (" + std::to_string(page.width) + " x " +
                                         std::to_string(page.height) + ")");
                    return false;
                }
            pageanalyzer::FoundRegion photo{static_cast<int32_t>(k + 1), c.photos[k], true};
            bool analysed = false;
            for (const pageanalyzer::FoundRegion& found : page.photos) {
                const Corners at = pageanalyzer::cornersOf(found.region);
                bool same = true;
                for (int i = 0; i < 4; ++i)
                    same = same && std::abs(at[i].x - c.corners[k][i].x) <= sameCorner &&
                           std::abs(at[i].y - c.corners[k][i].y) <= sameCorner;
                if (same) {
                    photo.region = found.region;
                    photo.isColor = found.isColor;
                    analysed = true;
                    break;
                }
            }
            // A photo of the person's own is judged for colour as a page is.
            if (!analysed) {
                const pageanalyzer::Image crop = pageanalyzer::extractPhoto(raster, photo);
                photo.isColor = crop && pageanalyzer::pageLooksColour(crop.raster(), page.dpi);
            }
            photo.region.id = photo.id;
            photos.push_back(photo);
        }
        page.kind = c.kind;
        page.photos = std::move(photos);
        // Only a page with content has a region of it.
        if (c.kind == pageanalyzer::PageKind::Photo || c.kind == pageanalyzer::PageKind::Blank)
            page.pageRegion.reset();
        return true;
    }

    void extractPage(const PageInput& in, PageOutput& out) const {
        const pageanalyzer::PageReport& report = out.report;
        if (!report.error.empty() || !report.analysis) return;
        const pageanalyzer::Raster raster = in.image.raster();
        pageanalyzer::PageAnalysis page = *report.analysis;
        const Correction* correction = correctionOf(report);
        if (correction != nullptr) {
            if (!corrected(*correction, raster, page, out)) return;
            // The file's later pages number their photos on from these.
            out.report.analysis = page;
        }
        const auto known = stems_.find(report.file);
        const std::string stem =
            known != stems_.end() ? known->second : uniqueStems({report.file}).begin()->second;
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
                out.lines.push_back(pageName(report) + ": wrote " + pageanalyzer::terminalName(target) +
                                    " (" + std::to_string(crop.width) + " x " + std::to_string(crop.height) +
                                    ")");
            }
        };
        int32_t number = page.photos.empty() ? 0 : in.photosBefore();
        for (const pageanalyzer::FoundRegion& photo : page.photos)
            save(pageanalyzer::extractPhoto(raster, photo),
                 stem + "-photo-" + std::to_string(++number) + "." + ext);
        if (pages_ && page.pageRegion)
            save(pageanalyzer::extractPageContent(raster, page),
                 stem + "-page-" + std::to_string(report.page) + "." + ext);
        if (out.lines.empty() && out.errors.empty())
            out.lines.push_back(pageName(report) + ": " + pageanalyzer::pageKindName(page.kind) + " page" +
                                (correction != nullptr ? " (corrected)" : "") + ", nothing to extract");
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
    std::string regionsFile_;
    std::vector<Correction> corrections_;
    // Each correction by its file as named and as found on disk, and page.
    std::map<std::pair<std::string, int32_t>, size_t> byName_, byPath_;
    std::unique_ptr<std::atomic<bool>[]> used_;  // whether a page of the inputs took it
};

}  // namespace

std::unique_ptr<Command> extractCommand() { return std::make_unique<ExtractCommand>(); }

}  // namespace pagetool
