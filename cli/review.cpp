// review.cpp: a page for a person to check many scans at a glance in a
// browser. DIR/index.html holds a summary and one card per page; the
// images beside it in DIR/images/: a small overlay thumbnail per page, the
// full overlay it links to, and each straightened photo.
//
// The page opens from disk with nothing loaded from anywhere else: the
// style and script are inline and every image is a relative path. With a
// thousand cards it must still open at once, so thumbnails are small JPEGs
// with their size given (the layout does not wait for them), images load
// lazily, and the filters switch one attribute on the body that style
// rules act on, instead of visiting every card.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "batch.h"

namespace pagetool {

namespace {

namespace fs = std::filesystem;

// A thumbnail's longer side, in pixels: four or five cards to a row on a
// laptop's screen, and about 15 KB each.
constexpr int32_t thumbnailSide = 240;
// The long side photo crops are shown at on the card (the file is full size).
constexpr int32_t cropShownSide = 96;
constexpr const char* imageFolder = "images";

const pageanalyzer::PageKind kinds[] = {pageanalyzer::PageKind::Text, pageanalyzer::PageKind::Photo,
                                        pageanalyzer::PageKind::Graphic, pageanalyzer::PageKind::Mixed,
                                        pageanalyzer::PageKind::Blank};

std::string html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// `image` shrunk so that its longer side is at most `side`, each output
// pixel the mean of the input pixels it covers: a thumbnail of a scan keeps
// its thin lines as gray rather than losing them between samples. Colour
// in RGBA order; empty when memory runs out.
pageanalyzer::Image shrink(const pageanalyzer::Image& image, int32_t side) {
    const int32_t longer = std::max(image.width, image.height);
    const double scale = longer > side ? static_cast<double>(side) / longer : 1.0;
    const int32_t w = std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.width * scale)));
    const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.height * scale)));
    const pageanalyzer::ChannelBytes at = pageanalyzer::channelBytes(image.order);
    const int step = image.gray ? 1 : pageanalyzer::bytesPerPixel(image.order);
    std::shared_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]);
    if (!out) return {};
    for (int32_t y = 0; y < h; ++y) {
        const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(y) * image.height / h);
        const int32_t y1 =
            std::max(y0 + 1, static_cast<int32_t>(static_cast<int64_t>(y + 1) * image.height / h));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(x) * image.width / w);
            const int32_t x1 =
                std::max(x0 + 1, static_cast<int32_t>(static_cast<int64_t>(x + 1) * image.width / w));
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t v = y0; v < y1; ++v) {
                const uint8_t* row = image.pixels + static_cast<size_t>(v) * image.bytesPerLine;
                for (int32_t u = x0; u < x1; ++u) {
                    const uint8_t* p = row + static_cast<size_t>(u) * step;
                    if (image.gray) {
                        sum[0] += p[0], sum[1] += p[0], sum[2] += p[0];
                    } else {
                        sum[0] += p[at.red], sum[1] += p[at.green], sum[2] += p[at.blue];
                    }
                }
            }
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint8_t* q = out.get() + (static_cast<size_t>(y) * w + x) * 4;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            q[3] = 255;
        }
    }
    pageanalyzer::Image small;
    small.pixels = out.get();
    small.width = w;
    small.height = h;
    small.bytesPerLine = static_cast<uint32_t>(w) * 4u;
    small.order = pageanalyzer::ChannelOrder::RGBA;
    small.storage = std::move(out);
    return small;
}

// A photo crop as the card shows it.
struct CropCard {
    std::string file;  // relative to the page
    int32_t width = 0, height = 0;
    double angle = 0.0;
    bool isColor = false;
};

// Everything one card says, gathered on the worker that analysed the page.
struct Card {
    pageanalyzer::PageReport report;
    std::string thumbnail, overlay;  // relative to the page; empty when not written
    int32_t thumbWidth = 0, thumbHeight = 0;
    std::vector<CropCard> crops;
    std::string problem;  // the page's error, or what could not be written
};

class ReviewCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ = app.add_subcommand("review", "Write a web page to check every page at a glance");
        options_.addInputOptions(command_, files_, "image files");
        command_->add_option("-o,--output", directory_, "output directory for index.html and its images")
            ->required();
        options_.addBatchPageOptions(command_);
        return command_;
    }

    int run() override {
        std::string message;
        if (!options_.resolveSettings(command_, message) || !options_.gatherInputs(command_, files_, message))
            return usageError(message);
        std::error_code code;
        fs::create_directories(fs::path(directory_) / imageFolder, code);
        if (code || !fs::is_directory(fs::path(directory_) / imageFolder))
            return usageError(directory_ + ": cannot make output directory" +
                              (code ? " (" + code.message() + ")" : std::string()));
        for (size_t i = 0; i < files_.size(); ++i)
            fileNumbers_.emplace(files_[i], i + 1);
        const int status =
            runFiles(files_, options_, [&](const PageInput& in, PageOutput& out) { reviewPage(in, out); });
        const fs::path index = fs::path(directory_) / "index.html";
        std::string error;
        if (!writePage(index, error)) return fileError(index.string() + ": " + error);
        std::cout << "wrote " << index.string() << " (" << pageCount_ << " pages)\n";
        return status;
    }

private:
    void reviewPage(const PageInput& in, PageOutput& out) {
        Card card;
        card.report = out.report;
        card.problem = out.report.error;
        if (card.problem.empty() && out.report.analysis) {
            // Named after the file's place on the command line and the page,
            // so that a run gives the same names whatever order the workers
            // finish in.
            const std::string stem = "f" + std::to_string(fileNumbers_.at(out.report.file)) + "-p" +
                                     std::to_string(out.report.page);
            auto save = [&](const pageanalyzer::Image& image, const std::string& name) {
                std::string error;
                if (!image) {
                    out.errors.push_back("cannot make " + name + " (out of memory)");
                    return false;
                }
                const fs::path target = fs::path(directory_) / imageFolder / name;
                if (!pageanalyzer::writeImage(image, target.string(), pageanalyzer::ImageFormat::Jpeg, true,
                                              error)) {
                    out.errors.push_back(error);
                    return false;
                }
                return true;
            };
            const pageanalyzer::PageAnalysis& page = *out.report.analysis;
            const pageanalyzer::Raster raster = in.image.raster();
            const pageanalyzer::Image drawn = pageanalyzer::drawOverlay(raster, in.analyzer, page);
            const pageanalyzer::Image thumb = drawn ? shrink(drawn, thumbnailSide) : drawn;
            if (save(drawn, stem + "-overlay.jpg"))
                card.overlay = std::string(imageFolder) + "/" + stem + "-overlay.jpg";
            if (save(thumb, stem + "-thumb.jpg")) {
                card.thumbnail = std::string(imageFolder) + "/" + stem + "-thumb.jpg";
                card.thumbWidth = thumb.width;
                card.thumbHeight = thumb.height;
            }
            for (const pageanalyzer::FoundRegion& photo : page.photos) {
                const std::string name = stem + "-photo-" + std::to_string(photo.id) + ".jpg";
                const pageanalyzer::Image crop = pageanalyzer::extractPhoto(raster, photo);
                if (!save(crop, name)) continue;
                card.crops.push_back(CropCard{std::string(imageFolder) + "/" + name, crop.width, crop.height,
                                              pageanalyzer::angleDegrees(photo.region), photo.isColor});
            }
            for (const std::string& error : out.errors)
                card.problem += (card.problem.empty() ? "" : "; ") + error;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        cards_[out.report.file].push_back(std::move(card));
    }

    bool writePage(const fs::path& index, std::string& error) {
        // The cards in input order; a file named twice is shown once.
        std::vector<const Card*> cards;
        std::set<std::string> seen;
        for (const std::string& file : files_) {
            if (!seen.insert(file).second) continue;
            auto found = cards_.find(file);
            if (found == cards_.end()) continue;
            std::vector<Card>& pages = found->second;
            std::stable_sort(pages.begin(), pages.end(),
                             [](const Card& a, const Card& b) { return a.report.page < b.report.page; });
            for (size_t i = 0; i < pages.size(); ++i)
                if (i == 0 || pages[i].report.page != pages[i - 1].report.page) cards.push_back(&pages[i]);
        }
        pageCount_ = 0;
        std::map<pageanalyzer::PageKind, size_t> perKind;
        size_t photos = 0, colour = 0, failedPages = 0;
        std::vector<const Card*> failures;
        for (const Card* card : cards) {
            if (card->report.analysis) {
                ++pageCount_;
                ++perKind[card->report.analysis->kind];
                photos += card->report.analysis->photos.size();
                colour += card->report.analysis->isColor ? 1 : 0;
            } else if (card->report.page > 0) {
                ++pageCount_;
            }
            if (!card->problem.empty()) {
                ++failedPages;
                failures.push_back(card);
            }
        }
        std::set<std::string> failedFiles;
        for (const Card* card : failures)
            failedFiles.insert(card->report.file);

        std::ostringstream page;
        page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             << "<title>pageanalyzer review</title>\n<style>\n"
             << style << "</style>\n</head>\n"
             << "<body data-filter=\"all\">\n<header>\n<h1>pageanalyzer review</h1>\n"
             << "<dl id=\"summary\">\n";
        auto count = [&](const std::string& key, const std::string& label, size_t value) {
            page << "<div><dt>" << label << "</dt><dd data-count=\"" << key << "\">" << value
                 << "</dd></div>\n";
        };
        count("pages", "pages", pageCount_);
        for (const pageanalyzer::PageKind kind : kinds)
            count(pageanalyzer::pageKindName(kind), pageanalyzer::pageKindName(kind), perKind[kind]);
        count("photos", "photos found", photos);
        count("colour", "pages in colour", colour);
        count("failed-files", "files that failed", failedFiles.size());
        count("errors", "pages with errors", failedPages);
        page << "</dl>\n";
        if (!failures.empty()) {
            page << "<details id=\"failures\" open><summary>Failures</summary>\n<ul>\n";
            for (const Card* card : failures)
                page << "<li><b>" << html(pageName(card->report)) << "</b>: " << html(card->problem)
                     << "</li>\n";
            page << "</ul>\n</details>\n";
        }
        page << "<nav id=\"filters\">\n<button data-filter=\"all\">all (" << cards.size() << ")</button>\n";
        for (const pageanalyzer::PageKind kind : kinds)
            page << "<button data-filter=\"" << pageanalyzer::pageKindName(kind) << "\">"
                 << pageanalyzer::pageKindName(kind) << " (" << perKind[kind] << ")</button>\n";
        page << "<button data-filter=\"error\">errors (" << failedPages << ")</button>\n</nav>\n</header>\n"
             << "<main id=\"cards\">\n";
        for (const Card* card : cards)
            writeCard(page, *card);
        page << "</main>\n<script>\n" << script << "</script>\n</body>\n</html>\n";

        // Written beside and renamed over, so that a browser showing the
        // old page never reads half of the new one.
        const fs::path partial = index.string() + ".part";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << page.str();
            out.close();
            if (!out) {
                error = "cannot write";
                std::error_code ignored;
                fs::remove(partial, ignored);
                return false;
            }
        }
        std::error_code code;
        fs::rename(partial, index, code);
        if (code) {
            error = "cannot write (" + code.message() + ")";
            return false;
        }
        return true;
    }

    static void writeCard(std::ostringstream& page, const Card& card) {
        const pageanalyzer::PageReport& report = card.report;
        const std::string type = report.analysis ? pageanalyzer::pageKindName(report.analysis->kind) : "none";
        page << "<article class=\"card\" data-type=\"" << type << "\""
             << (card.problem.empty() ? "" : " data-error=\"1\"") << ">\n";
        if (!card.thumbnail.empty()) {
            page << "<a class=\"thumb\" href=\"" << html(card.overlay) << "\" target=\"_blank\"><img src=\""
                 << html(card.thumbnail) << "\" width=\"" << card.thumbWidth << "\" height=\""
                 << card.thumbHeight << "\" loading=\"lazy\" decoding=\"async\" alt=\"overlay\"></a>\n";
        } else {
            page << "<div class=\"thumb none\">no image</div>\n";
        }
        page << "<div class=\"facts\">\n<h2 title=\"" << html(report.file) << "\">"
             << html(fs::path(report.file).filename().string()) << "</h2>\n";
        if (report.page > 0 && report.pageCount > 1)
            page << "<p class=\"where\">page " << report.page << " of " << report.pageCount << "</p>\n";
        if (report.analysis) {
            const pageanalyzer::PageAnalysis& a = *report.analysis;
            page << "<p><span class=\"type\">" << type << "</span> " << (a.isColor ? "colour" : "gray")
                 << ", " << a.width << " x " << a.height << ", " << a.dpi << " dpi";
            if (a.pageRegion) page << ", skew " << fixed(a.skewDegrees(), 2) << "&deg;";
            page << "</p>\n";
        }
        if (!card.problem.empty()) page << "<p class=\"problem\">" << html(card.problem) << "</p>\n";
        if (!card.crops.empty()) {
            page << "<ul class=\"crops\">\n";
            for (const CropCard& crop : card.crops) {
                const int32_t longer = std::max(crop.width, crop.height);
                const double scale =
                    longer > cropShownSide ? static_cast<double>(cropShownSide) / longer : 1.0;
                page << "<li><a href=\"" << html(crop.file) << "\" target=\"_blank\"><img src=\""
                     << html(crop.file) << "\" width=\"" << std::max(1L, std::lround(crop.width * scale))
                     << "\" height=\"" << std::max(1L, std::lround(crop.height * scale))
                     << "\" loading=\"lazy\" decoding=\"async\" alt=\"photo\"></a><span>" << crop.width
                     << " x " << crop.height << ", " << fixed(crop.angle, 2) << "&deg;"
                     << (crop.isColor ? ", colour" : "") << "</span></li>\n";
            }
            page << "</ul>\n";
        }
        page << "</div>\n</article>\n";
    }

    static constexpr const char* style =
        R"(body { font: 14px/1.4 system-ui, sans-serif; margin: 0; background: #f4f4f2; color: #222; }
header { position: sticky; top: 0; z-index: 1; background: #fff; padding: 8px 16px; border-bottom: 1px solid #ccc; }
h1 { font-size: 18px; margin: 0 0 6px; }
#summary { display: flex; flex-wrap: wrap; gap: 4px 18px; margin: 0; }
#summary div { display: flex; gap: 6px; }
#summary dt { color: #666; }
#summary dd { margin: 0; font-weight: 600; }
#failures { margin: 6px 0; color: #a00; }
#failures ul { margin: 4px 0; max-height: 8em; overflow: auto; }
#filters { margin-top: 6px; display: flex; flex-wrap: wrap; gap: 6px; }
#filters button { border: 1px solid #999; background: #fff; border-radius: 4px; padding: 2px 10px; cursor: pointer; }
body[data-filter="all"] #filters [data-filter="all"], body[data-filter="text"] #filters [data-filter="text"],
body[data-filter="photo"] #filters [data-filter="photo"], body[data-filter="graphic"] #filters [data-filter="graphic"],
body[data-filter="mixed"] #filters [data-filter="mixed"], body[data-filter="blank"] #filters [data-filter="blank"],
body[data-filter="error"] #filters [data-filter="error"] { background: #333; color: #fff; }
#cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(430px, 1fr)); gap: 12px; padding: 12px 16px; }
.card { display: flex; gap: 10px; background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 8px;
  content-visibility: auto; contain-intrinsic-size: auto 260px; }
.card[data-error] { border-color: #c00; }
.thumb img { display: block; border: 1px solid #ccc; max-width: 240px; height: auto; }
.thumb.none { width: 170px; height: 240px; display: flex; align-items: center; justify-content: center; color: #999; border: 1px dashed #ccc; }
.facts { min-width: 0; flex: 1; }
.facts h2 { font-size: 14px; margin: 0; overflow-wrap: anywhere; }
.facts p { margin: 2px 0; }
.where { color: #666; }
.type { font-weight: 600; text-transform: capitalize; }
.problem { color: #a00; overflow-wrap: anywhere; }
.crops { list-style: none; padding: 0; margin: 6px 0 0; display: flex; flex-wrap: wrap; gap: 6px; }
.crops li { display: flex; flex-direction: column; width: 104px; font-size: 12px; color: #555; }
.crops img { border: 1px solid #ccc; }
body[data-filter="text"] .card:not([data-type="text"]), body[data-filter="photo"] .card:not([data-type="photo"]),
body[data-filter="graphic"] .card:not([data-type="graphic"]), body[data-filter="mixed"] .card:not([data-type="mixed"]),
body[data-filter="blank"] .card:not([data-type="blank"]), body[data-filter="error"] .card:not([data-error]) { display: none; }
)";

    static constexpr const char* script =
        R"(for (const button of document.querySelectorAll('#filters button'))
  button.addEventListener('click', () => { document.body.dataset.filter = button.dataset.filter; });
)";

    CLI::App* command_ = nullptr;
    CommonOptions options_;
    std::vector<std::string> files_;
    std::string directory_;
    std::map<std::string, size_t> fileNumbers_;  // first place of each file, from 1
    std::mutex mutex_;
    std::map<std::string, std::vector<Card>> cards_;
    size_t pageCount_ = 0;
};

}  // namespace

std::unique_ptr<Command> reviewCommand() { return std::make_unique<ReviewCommand>(); }

}  // namespace pagetool
