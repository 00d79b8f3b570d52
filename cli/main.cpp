// main.cpp: the pageanalyzer command line.
//   analyze   page type, page region and photo rectangles, as text or JSON
//   extract   the photos (and with --pages the page content), straightened
//   overlay   the page with what was found drawn on it
//   settings  the effective settings as JSON
//
// Every file is decoded, analysed and reported on its own: a file that
// fails is reported on stderr ("pageanalyzer: FILE: reason") and the rest go
// on. Exit status 0 when every page was analysed, 1 when some page failed,
// 2 on a usage error (bad option, bad settings file).
#include <CLI/CLI.hpp>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "Host.h"
#include "image_io.h"
#include "jobs.h"
#include "overlay.h"
#include "page_report.h"
#include "settings_json.h"
#include "straighten.h"

namespace {

using pagetool::PageReport;
using pagetool::PixPtr;
using Clock = std::chrono::steady_clock;

constexpr int exitOk = 0;
constexpr int exitPageFailed = 1;
constexpr int exitUsage = 2;
// Resolution metadata outside this range is taken for a placeholder (some
// writers store 1, or a tiny aspect ratio, whatever the scan) rather than
// the scan's dpi.
constexpr int minMetadataDpi = 50;
constexpr int maxMetadataDpi = 9600;
constexpr int maxDpi = 100000;
constexpr unsigned maxJobs = 1024;

struct ToolOptions {
    unsigned jobs = 1;
    bool json = false;
    bool timings = false;
    int dpi = 0;  // 0: not given
    std::string settingsFile;
    std::vector<std::string> settingTexts;
    pagetool::SettingsOverrides overrides;
    pagetool::PageSteps steps;
};

void addSettingOptions(CLI::App* command, ToolOptions& options) {
    command
        ->add_option("--dpi", options.dpi,
                     "resolution of the scans; wins over the files' own metadata (default: the "
                     "metadata, else 300)")
        ->check(CLI::Range(1, maxDpi));
    command->add_flag("--raw", options.steps.raw,
                      "report exactly what the analyzer finds on the page as scanned: no working "
                      "resolution, no corrections");
    command
        ->add_option("--working-dpi", options.steps.workingDpi,
                     "resolution the page is analysed at (0: as scanned; default " +
                         std::to_string(pageanalyzer::defaultWorkingDpi) + ")")
        ->check(CLI::Range(0, maxDpi));
    command->add_option(
        "--settings", options.settingsFile,
        "JSON file of settings (as printed by 'pageanalyzer settings'); every field optional");
    const auto& fields = pagetool::settingFields();
    options.settingTexts.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        command->add_option(pagetool::optionName(fields[i].name), options.settingTexts[i], fields[i].help)
            ->group("Settings")
            ->type_name("VALUE");
}

// The settings file first, then single options over it. False, with the
// message, on a usage error.
bool resolveSettings(CLI::App* command, ToolOptions& options, std::string& message) {
    std::string error;
    if (!options.settingsFile.empty() &&
        !pagetool::readSettingsFile(options.settingsFile, options.overrides, error)) {
        message = options.settingsFile + ": " + error;
        return false;
    }
    const auto& fields = pagetool::settingFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (command->count(pagetool::optionName(fields[i].name)) == 0) continue;
        if (!options.overrides.mergeText(fields[i].name, options.settingTexts[i], error)) {
            message = error;
            return false;
        }
    }
    return true;
}

// The dpi a page is analysed at: --dpi, else plausible metadata, else 300.
int effectiveDpi(const ToolOptions& options, int fileDpi) {
    if (options.dpi > 0) return options.dpi;
    if (fileDpi >= minMetadataDpi && fileDpi <= maxMetadataDpi) return fileDpi;
    return pageanalyzer::referenceDpi;
}

pageanalyzer::Settings settingsAt(const ToolOptions& options, int dpi) {
    pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(dpi);
    options.overrides.applyTo(settings);
    return settings;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One page's report and what the tool prints for it.
struct PageOutput {
    PageReport report;
    std::vector<std::string> lines;   // stdout
    std::vector<std::string> errors;  // stderr, without the "pageanalyzer: " prefix
};

// What a command does with an analysed page; `photosSoFar` counts the photos
// of the file's earlier pages.
using PageAction = std::function<void(PIX*, pageanalyzer::PageAnalyzer&, PageOutput&, int32_t& photosSoFar)>;

std::string pageName(const PageReport& report) {
    std::string name = report.file;
    if (report.pageCount > 1) name += ": page " + std::to_string(report.page);
    return name;
}

// Decodes and analyses every page of `path`, then hands each analysed page
// to `action` (whose time counts as encoding).
std::vector<PageOutput> processFile(const std::string& path, pageanalyzer::PageAnalyzer& analyzer,
                                    const ToolOptions& options, const PageAction& action) {
    std::vector<PageOutput> pages;
    pagetool::ImageFile file;
    std::string error;
    int32_t photosSoFar = 0;
    Clock::time_point start = Clock::now();
    if (!pagetool::probeImage(path, file, error)) {
        PageOutput out;
        out.report.file = path;
        out.report.page = 0;
        out.report.error = error;
        action(nullptr, analyzer, out, photosSoFar);
        pages.push_back(std::move(out));
        return pages;
    }
    for (int32_t index = 0; index < file.pageCount; ++index) {
        PageOutput out;
        PageReport& report = out.report;
        report.file = path;
        report.page = index + 1;
        report.pageCount = file.pageCount;
        if (index > 0) start = Clock::now();
        pagetool::DecodedPage page = pagetool::readPage(file, index, error);
        report.timings.decodeMs = millisecondsSince(start);
        if (!page.pix) {
            report.error = error;
            action(nullptr, analyzer, out, photosSoFar);
            pages.push_back(std::move(out));
            continue;
        }
        report.dpi = effectiveDpi(options, page.dpi);
        start = Clock::now();
        pagetool::analysePage(analyzer, page.pix.get(), settingsAt(options, report.dpi), report,
                              options.steps);
        report.timings.analyseMs = millisecondsSince(start);
        start = Clock::now();
        action(page.pix.get(), analyzer, out, photosSoFar);
        report.timings.encodeMs = millisecondsSince(start);
        pages.push_back(std::move(out));
    }
    return pages;
}

// Prints one file's pages; false when a page failed.
bool emitPages(const std::vector<PageOutput>& pages, const ToolOptions& options) {
    bool ok = true;
    for (const PageOutput& page : pages) {
        for (const std::string& line : page.lines)
            std::cout << line << '\n';
        std::cout.flush();
        if (!page.report.error.empty()) {
            ok = false;
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << page.report.error << '\n';
        }
        for (const std::string& error : page.errors) {
            ok = false;
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << error << '\n';
        }
        if (options.timings && page.report.page > 0) {
            const pagetool::Timings& t = page.report.timings;
            char buffer[200];
            std::snprintf(buffer, sizeof buffer, "decode %.1f ms, analyse %.1f ms, encode %.1f ms (%d x %d)",
                          t.decodeMs, t.analyseMs, t.encodeMs, page.report.width, page.report.height);
            std::cerr << "pageanalyzer: " << pageName(page.report) << ": " << buffer << '\n';
        }
    }
    return ok;
}

int runFiles(const std::vector<std::string>& files, const ToolOptions& options, const PageAction& action) {
    std::vector<std::vector<PageOutput>> results(files.size());
    bool ok = true;
    pagetool::runInOrder(
        files.size(), options.jobs,
        [&](size_t i, pageanalyzer::PageAnalyzer& analyzer) {
            try {
                results[i] = processFile(files[i], analyzer, options, action);
            } catch (const std::exception& e) {
                // The tool's own containers ran out of memory: one file
                // lost, not the run.
                PageOutput out;
                out.report.file = files[i];
                out.report.page = 0;
                out.report.error = dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                                       ? std::string("out of memory")
                                       : std::string("internal error (") + e.what() + ")";
                results[i].clear();
                results[i].push_back(std::move(out));
            }
        },
        [&](size_t i) {
            ok = emitPages(results[i], options) && ok;
            results[i].clear();
            results[i].shrink_to_fit();
        },
        pagetool::wantProgress(files.size()));
    return ok ? exitOk : exitPageFailed;
}

// analyze: the report, one line per page.
void reportPage(const ToolOptions& options, PageOutput& out) {
    if (options.json) {
        // File names need not be UTF-8; JSON must be.
        out.lines.push_back(pagetool::toJson(out.report)
                                .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } else if (out.report.error.empty()) {
        out.lines.push_back(pagetool::humanLine(out.report));
    }
}

struct ExtractOptions {
    std::string directory;
    std::string format = "png";
    bool pages = false;
    bool overwrite = false;
};

// A scanned photo's fitted rectangle takes in the blurred rim where the photo
// fades into the lid; cutting this far inside leaves the rim out.
constexpr int photoInset = 2;

// Text lines end in full stops and commas that the analysis takes for
// noise, not text, so a text region can stop just short of them: a page's
// crop keeps a tenth of an inch of the page around its region.
int pageOutset(int32_t dpi) { return std::max(1, (dpi > 0 ? dpi : 300) / 10); }

// extract: each photo, and with --pages the content of other pages. Photos
// are numbered on across the pages of a file.
void extractPage(PIX* pix, const ExtractOptions& extract, pagetool::OutputFormat format, int32_t& photoNumber,
                 PageOutput& out) {
    const PageReport& report = out.report;
    if (!report.error.empty()) return;
    const std::string stem = std::filesystem::path(report.file).stem().string();
    const std::string ext = pagetool::extensionOf(format);
    auto save = [&](const pageanalyzer::Region& region, bool isColor, int inset, const std::string& name) {
        const std::string target = (std::filesystem::path(extract.directory) / name).string();
        PixPtr crop(pagetool::straighten(pix, region, inset));
        // A page or photo without colour is saved as gray: a third of the
        // bytes, and what a viewer expects of a black-and-white scan.
        if (crop && !isColor) crop.reset(pixConvertRGBToLuminance(crop.get()));
        std::string error;
        if (!crop) {
            out.errors.push_back("cannot cut out " + name + " (empty region or out of memory)");
        } else if (!pagetool::writeImage(crop.get(), target, format, extract.overwrite, error)) {
            out.errors.push_back(error);
        } else {
            out.lines.push_back(pageName(report) + ": wrote " + target + " (" +
                                std::to_string(pixGetWidth(crop.get())) + " x " +
                                std::to_string(pixGetHeight(crop.get())) + ")");
        }
    };
    for (const pagetool::RegionReport& photo : report.photos)
        save(photo.region, photo.isColor, photoInset,
             stem + "-photo-" + std::to_string(++photoNumber) + "." + ext);
    if (extract.pages && report.pageRegion)
        save(report.pageRegion->region, report.isColor, -pageOutset(report.dpi),
             stem + "-page-" + std::to_string(report.page) + "." + ext);
    if (out.lines.empty() && out.errors.empty())
        out.lines.push_back(pageName(report) + ": " + report.pageType + " page, nothing to extract");
}

int usageError(const std::string& message) {
    std::cerr << "pageanalyzer: " << message << "\n";
    return exitUsage;
}

int fileError(const std::string& message) {
    std::cerr << "pageanalyzer: " << message << "\n";
    return exitPageFailed;
}

}  // namespace

// The analyzer releases and remakes planes of tens of megabytes for every
// page. Served by mmap, each would come back from the kernel unmapped and
// have to be mapped and cleared anew, a tenth of a page's analysis; kept in
// the heap, the next page reuses the memory.
static void keepPlanesInTheHeap() {
#ifdef M_MMAP_MAX
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

int main(int argc, char** argv) {
    keepPlanesInTheHeap();
    pagetool::silenceImageLibraries();
    CLI::App app{"Analyses scanned pages: page type, photo rectangles, colour.", "pageanalyzer"};
    app.set_version_flag("--version", std::string("pageanalyzer ") + PAGEANALYZER_VERSION);
    app.require_subcommand(1);

    ToolOptions analyzeOptions;
    std::vector<std::string> analyzeFiles;
    CLI::App* analyze =
        app.add_subcommand("analyze", "Report page type, page region and photos of each page");
    analyze->add_option("files", analyzeFiles, "image files (PNG, JPEG, TIFF, PNM, BMP, WebP, GIF)")
        ->required();
    analyze->add_flag("--json", analyzeOptions.json, "one JSON object per page per line");
    analyze->add_option("-j,--jobs", analyzeOptions.jobs, "worker threads (0: one per core; default 1)")
        ->check(CLI::Range(0u, maxJobs));
    analyze->add_flag("--timings", analyzeOptions.timings,
                      "print decode, analyse and encode times to stderr");
    addSettingOptions(analyze, analyzeOptions);

    ToolOptions extractOptions;
    ExtractOptions extract;
    std::vector<std::string> extractFiles;
    CLI::App* extractCommand =
        app.add_subcommand("extract", "Save every photo, cut out at full resolution and straightened");
    extractCommand->add_option("files", extractFiles, "image files")->required();
    extractCommand->add_option("-o,--output", extract.directory, "output directory (made if missing)")
        ->required();
    extractCommand->add_option("--format", extract.format, "png, jpg or tif")
        ->check(CLI::IsMember({"png", "jpg", "jpeg", "tif", "tiff"}));
    extractCommand->add_flag("--pages", extract.pages,
                             "also save the content of pages without photos (text pages straightened)");
    extractCommand->add_flag("--overwrite", extract.overwrite, "replace existing files");
    extractCommand
        ->add_option("-j,--jobs", extractOptions.jobs, "worker threads (0: one per core; default 1)")
        ->check(CLI::Range(0u, maxJobs));
    extractCommand->add_flag("--timings", extractOptions.timings,
                             "print decode, analyse and encode times to stderr");
    addSettingOptions(extractCommand, extractOptions);

    ToolOptions overlayOptions;
    std::string overlayFile, overlayOutput;
    int overlayPage = 1;
    CLI::App* overlay = app.add_subcommand("overlay", "Draw the regions and component classes on the page");
    overlay->add_option("file", overlayFile, "image file")->required();
    overlay->add_option("-o,--output", overlayOutput, "output image (.png, .jpg or .tif)")->required();
    overlay->add_option("--page", overlayPage, "page of a multi-page file (from 1)")
        ->check(CLI::PositiveNumber);
    addSettingOptions(overlay, overlayOptions);

    ToolOptions settingsOptions;
    CLI::App* settings = app.add_subcommand("settings", "Print the effective settings as JSON");
    addSettingOptions(settings, settingsOptions);

    // CLI11 would call a misspelt command a missing one.
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "analyze" && first != "extract" && first != "overlay" &&
        first != "settings")
        return usageError("unknown command '" + first +
                          "' (commands: analyze, extract, overlay, settings; see --help)");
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

    std::string message;
    if (analyze->parsed()) {
        if (!resolveSettings(analyze, analyzeOptions, message)) return usageError(message);
        return runFiles(analyzeFiles, analyzeOptions,
                        [&](PIX*, pageanalyzer::PageAnalyzer&, PageOutput& out, int32_t&) {
                            reportPage(analyzeOptions, out);
                        });
    }
    if (extractCommand->parsed()) {
        if (!resolveSettings(extractCommand, extractOptions, message)) return usageError(message);
        pagetool::OutputFormat format{};
        pagetool::parseOutputFormat(extract.format, format);
        std::error_code code;
        std::filesystem::create_directories(extract.directory, code);
        if (code || !std::filesystem::is_directory(extract.directory))
            return usageError(extract.directory + ": cannot make output directory" +
                              (code ? " (" + code.message() + ")" : std::string()));
        return runFiles(extractFiles, extractOptions,
                        [&](PIX* pix, pageanalyzer::PageAnalyzer&, PageOutput& out, int32_t& photosSoFar) {
                            extractPage(pix, extract, format, photosSoFar, out);
                        });
    }
    if (overlay->parsed()) {
        if (!resolveSettings(overlay, overlayOptions, message)) return usageError(message);
        pagetool::ImageFile file;
        std::string error;
        if (!pagetool::probeImage(overlayFile, file, error)) return fileError(overlayFile + ": " + error);
        if (overlayPage > file.pageCount)
            return usageError(overlayFile + ": has " + std::to_string(file.pageCount) + " page(s), no page " +
                              std::to_string(overlayPage));
        pagetool::DecodedPage page = pagetool::readPage(file, overlayPage - 1, error);
        if (!page.pix) return fileError(overlayFile + ": " + error);
        pageanalyzer::PageAnalyzer analyzer;
        PageReport report;
        report.file = overlayFile;
        report.page = overlayPage;
        report.pageCount = file.pageCount;
        report.dpi = effectiveDpi(overlayOptions, page.dpi);
        if (!pagetool::analysePage(analyzer, page.pix.get(), settingsAt(overlayOptions, report.dpi), report,
                                   overlayOptions.steps))
            return fileError(pageName(report) + ": " + report.error);
        PixPtr drawn(pagetool::drawOverlay(page.pix.get(), analyzer, report));
        std::string ext = std::filesystem::path(overlayOutput).extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        pagetool::OutputFormat format = pagetool::OutputFormat::Png;
        pagetool::parseOutputFormat(ext, format);
        if (!drawn || !pagetool::writeImage(drawn.get(), overlayOutput, format, true, error))
            return fileError(overlayFile + ": " + (drawn ? error : std::string("out of memory")));
        std::cout << pagetool::humanLine(report) << '\n';
        return exitOk;
    }
    if (settings->parsed()) {
        if (!resolveSettings(settings, settingsOptions, message)) return usageError(message);
        const int dpi = settingsOptions.dpi > 0 ? settingsOptions.dpi : pageanalyzer::referenceDpi;
        nlohmann::ordered_json json = pagetool::settingsToJson(settingsAt(settingsOptions, dpi));
        std::cout << json.dump(2) << '\n';
        return exitOk;
    }
    return exitUsage;
}
