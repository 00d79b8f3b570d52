// review.cpp: a page for a person to check many scans at a glance in a
// browser, and to correct what is wrong. DIR/index.html holds a summary and
// one card per page; the images beside it in DIR/images/: a thumbnail and a
// larger view of each page with its components tinted, and each
// straightened photo.
//
// The page opens from disk with nothing loaded from anywhere else: the
// style and script are compiled in (review_page/) and every image is a
// relative path. The regions are not drawn into the images but laid over
// them as SVG in the page's own pixels, so they are exact at every size
// and the images can be small: a page's images take at most 300 KB. With a
// thousand cards it must still open at once, so every image has its size
// given (the layout does not wait for them) and loads lazily.
//
// What the script needs of each page (its size, regions and images) is
// one JSON array in the page; corrections and flags live in the browser's
// storage until they are exported as corrections.json for
// `extract --regions`.
//
// Everything is written as the crops are: to an exclusively created
// temporary name, renamed into place once complete, so that a link planted
// in a shared output folder is replaced rather than written through.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "OutputFile.h"
#include "batch.h"
#include "review_page.h"

namespace pagetool {

namespace {

namespace fs = std::filesystem;

// A thumbnail's longer side, in pixels: sharp on the largest card the size
// control gives, and about 25 KB.
constexpr int32_t thumbnailSide = 360;
// The page opened large: sharp enough to place a corner on a 1400 x 1000
// window. The outlines are drawn as vectors over it, so they stay exact
// whatever the image's size.
constexpr int32_t viewSide = 1600;
// What one page's images may take on disk in all, under 300 KB however a
// kilobyte is counted, and the smallest the large view is given of it
// whatever the crops took.
constexpr uintmax_t pageBytes = 290 * 1000;
constexpr uintmax_t leastViewBytes = 80 * 1024;
// A photo as the card shows it: its straightening is what is checked, not
// its detail, which extract gives at full size.
constexpr int32_t cropSide = 240;
// The long side photo crops are shown at on the card.
constexpr int32_t cropShownSide = 96;
// Used both to make the directory on disk and, followed by a slash, to build the links in the
// page, so the two cannot drift apart.
constexpr const char* imageFolder = "images";

// The order of the counts and filter buttons on the page. The names of these kinds become
// data-filter and data-type values that the style rules spell out, so a kind added here needs its
// own rules there, or its button would hide nothing.
const pageanalyzer::PageKind kinds[] = {pageanalyzer::PageKind::Text, pageanalyzer::PageKind::Photo,
                                        pageanalyzer::PageKind::Graphic, pageanalyzer::PageKind::Mixed,
                                        pageanalyzer::PageKind::Blank};

// Replaces the five characters that mean something in HTML, both kinds of quote among them, so the
// result fits inside an attribute value as well as in running text. It goes byte by byte; the
// bytes of a multi-byte UTF-8 character are none of the five and pass unchanged.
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

// The value in plain decimal notation, rounded to the given number of digits: 1.236 with 2
// decimals gives 1.24. A text longer than the buffer would be cut, not overrun it.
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
    // The scale never exceeds 1, so a small image keeps its size. A page of 2480 x 3508 with side
    // 240 gets 240 / 3508 = 0.0684 and becomes 170 x 240. The lower bound of 1 below keeps a very
    // long, thin image from rounding to no width or height at all.
    const double scale = longer > side ? static_cast<double>(side) / longer : 1.0;
    const int32_t w = std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.width * scale)));
    const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.height * scale)));
    const pageanalyzer::ChannelBytes at = pageanalyzer::channelBytes(image.order);
    const int step = image.gray ? 1 : pageanalyzer::bytesPerPixel(image.order);
    // The allocation that does not throw gives null when memory is short, and the caller then gets
    // an empty image it can test. The width is widened first, so the product is not computed in 32
    // bits.
    std::shared_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]);
    if (!out) return {};
    for (int32_t y = 0; y < h; ++y) {
        // Output row y covers the input rows from y0 up to but not including y1. With 3508 rows
        // shrunk to 240, row 0 covers 0 to 13 and row 1 covers 14 to 28; each span starts where
        // the last one ended, so no row is skipped or counted twice. The products are 64 bits wide
        // to avoid overflow, and the maximum keeps a span from being empty.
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
                        // A gray sample counts for all three channels, so the output has one
                        // layout whatever the input was.
                        sum[0] += p[0], sum[1] += p[0], sum[2] += p[0];
                    } else {
                        sum[0] += p[at.red], sum[1] += p[at.green], sum[2] += p[at.blue];
                    }
                }
            }
            // The number of input pixels under this output pixel, at least 1 because neither span
            // is empty. Adding half of it before dividing rounds to the nearest value: a sum of 10
            // over 4 pixels gives 12 / 4 = 3. The mean of bytes cannot exceed 255, so the cast
            // loses nothing.
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint8_t* q = out.get() + (static_cast<size_t>(y) * w + x) * 4;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            q[3] = 255;
        }
    }
    pageanalyzer::Image small;
    // The plain pointer is taken before the buffer is moved into storage below; after the move it
    // would read as null. From then on storage keeps the pixels alive.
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
    std::string file;                       // relative to the page
    int32_t width = 0, height = 0;          // of the saved, reduced crop
    int32_t fullWidth = 0, fullHeight = 0;  // of the crop extract saves
    double angle = 0.0;
    bool isColor = false;
};

// Everything one card says, gathered on the worker that analysed the page.
struct Card {
    pageanalyzer::PageReport report;
    std::string thumbnail, view;  // relative to the page; empty when not written
    // Meaningful only when there is a thumbnail; writeCard does not read them otherwise.
    int32_t thumbWidth = 0, thumbHeight = 0;
    std::vector<CropCard> crops;
    std::string problem;  // the page's error, or what could not be written
};

// The folder that holds every input: "/scans" for /scans/a/1.png and
// /scans/b/1.png; "/" at worst.
fs::path commonFolder(const std::vector<std::string>& files) {
    std::optional<fs::path> common;
    for (const std::string& file : files) {
        std::error_code code;
        fs::path folder = fs::absolute(file, code).lexically_normal().parent_path();
        if (code) folder = fs::path(file).lexically_normal().parent_path();
        if (!common) {
            common = folder;
            continue;
        }
        fs::path shared;
        for (auto a = common->begin(), b = folder.begin();
             a != common->end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common.value_or(fs::path());
}

// The input as the card names it: its path below the common folder.
std::string shownPath(const std::string& file, const fs::path& common) {
    std::error_code code;
    const fs::path path = fs::absolute(file, code).lexically_normal();
    if (code || common.empty()) return fs::path(file).filename().string();
    const fs::path relative = path.lexically_relative(common);
    return relative.empty() ? path.filename().string() : relative.string();
}

// The SVG points of a rectangle's corner pixels: their centres, half a
// pixel in from the pixel grid the view box counts in.
std::string points(const pageanalyzer::Region& region) {
    std::string text;
    for (const pageanalyzer::Point& p : pageanalyzer::cornersOf(region))
        text += (text.empty() ? "" : " ") + fixed(p.x + 0.5, 1) + "," + fixed(p.y + 0.5, 1);
    return text;
}

nlohmann::json cornersJson(const pageanalyzer::Region& region) {
    nlohmann::json corners = nlohmann::json::array();
    for (const pageanalyzer::Point& p : pageanalyzer::cornersOf(region))
        corners.push_back({std::round(p.x * 100.0) / 100.0, std::round(p.y * 100.0) / 100.0});
    return corners;
}

// JSON that can stand inside a <script> element: no "</script>" can end it
// early, since no "<" is left (only inside strings can one occur).
std::string scriptJson(const nlohmann::json& json) {
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

class ReviewCommand final : public Command {
public:
    CLI::App* add(CLI::App& app) override {
        command_ =
            app.add_subcommand("review", "Write a web page to check and correct every page at a glance");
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
        const fs::path images = fs::path(directory_) / imageFolder;
        fs::create_directories(images, code);
        if (code || !fs::is_directory(images))
            return usageError(directory_ + ": cannot make output directory" +
                              (code ? " (" + code.message() + ")" : std::string()));
        // A folder of images that is a link would have every image written
        // wherever it points.
        if (fs::is_symlink(images, code))
            return usageError(images.string() + ": is a symbolic link; refusing to write through it");
        for (size_t i = 0; i < files_.size(); ++i)
            fileNumbers_.emplace(files_[i], i + 1);
        common_ = commonFolder(files_);
        const int status =
            runFiles(files_, options_, [&](const PageInput& in, PageOutput& out) { reviewPage(in, out); });
        const fs::path index = fs::path(directory_) / "index.html";
        std::string error;
        // Replaced whole, so that a browser showing the old page never reads
        // half of the new one.
        if (!pageanalyzer::writeFileWhole(index.string(), pageText(), true, error)) return fileError(error);
        std::cout << "wrote " << pageanalyzer::terminalName(index.string()) << " (" << pageCount_
                  << " pages)\n";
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
            uintmax_t written = 0;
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
                std::error_code code;
                const uintmax_t size = fs::file_size(target, code);
                if (!code) written += size;
                return true;
            };
            const pageanalyzer::PageAnalysis& page = *out.report.analysis;
            const pageanalyzer::Raster raster = in.image.raster();
            for (const pageanalyzer::FoundRegion& photo : page.photos) {
                const std::string name = stem + "-photo-" + std::to_string(photo.id) + ".jpg";
                const pageanalyzer::Image full = pageanalyzer::extractPhoto(raster, photo);
                const pageanalyzer::Image crop = full ? shrink(full, cropSide) : full;
                if (!save(crop, name)) continue;
                card.crops.push_back(CropCard{std::string(imageFolder) + "/" + name, crop.width, crop.height,
                                              full.width, full.height,
                                              pageanalyzer::angleDegrees(photo.region), photo.isColor});
            }
            // The components tinted, the regions left to the page's vectors.
            pageanalyzer::PageAnalysis tintOnly = page;
            tintOnly.pageRegion.reset();
            tintOnly.photos.clear();
            const pageanalyzer::Image drawn = pageanalyzer::drawOverlay(raster, in.analyzer, tintOnly);
            const pageanalyzer::Image thumb = drawn ? shrink(drawn, thumbnailSide) : drawn;
            const uintmax_t beforeThumb = written;
            if (save(thumb, stem + "-thumb.jpg")) {
                card.thumbnail = std::string(imageFolder) + "/" + stem + "-thumb.jpg";
                card.thumbWidth = thumb.width;
                card.thumbHeight = thumb.height;
            }
            saveView(drawn, stem + "-view.jpg", written, written - beforeThumb,
                     static_cast<int64_t>(card.thumbWidth) * card.thumbHeight, card, out);
            for (const std::string& error : out.errors)
                card.problem += (card.problem.empty() ? "" : "; ") + error;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        cards_[out.report.file].push_back(std::move(card));
    }

    // The large view within what the page's other images left of its
    // bytes. Its size is guessed from the thumbnail's bytes per pixel (a
    // larger JPEG of the same page takes from half to four fifths of them
    // per pixel on scans), and a guess that was too large is made smaller
    // again, a JPEG's bytes going about with its pixels.
    void saveView(const pageanalyzer::Image& drawn, const std::string& name, uintmax_t written,
                  uintmax_t thumbBytes, int64_t thumbPixels, Card& card, PageOutput& out) const {
        if (!drawn) {
            out.errors.push_back("cannot make " + name + " (out of memory)");
            return;
        }
        const uintmax_t budget = std::max(leastViewBytes, pageBytes > written ? pageBytes - written : 0);
        const fs::path target = fs::path(directory_) / imageFolder / name;
        const int32_t longer = std::max(drawn.width, drawn.height);
        constexpr double largerShare = 0.8;
        int32_t side = std::min(viewSide, longer);
        if (thumbBytes > 0 && thumbPixels > 0) {
            const double bytesPerPixel = largerShare * static_cast<double>(thumbBytes) / thumbPixels;
            const double pixels =
                static_cast<double>(drawn.width) * drawn.height * side / longer * side / longer;
            if (pixels * bytesPerPixel > budget)
                side = static_cast<int32_t>(side * std::sqrt(budget / (pixels * bytesPerPixel)));
        }
        constexpr int tries = 4;
        constexpr int32_t leastSide = 200;
        for (int attempt = 0; attempt < tries; ++attempt) {
            side = std::max(leastSide, side);
            const pageanalyzer::Image view = side >= longer ? drawn : shrink(drawn, side);
            std::string error;
            if (!view) {
                out.errors.push_back("cannot make " + name + " (out of memory)");
                return;
            }
            if (!pageanalyzer::writeImage(view, target.string(), pageanalyzer::ImageFormat::Jpeg, true,
                                          error)) {
                out.errors.push_back(error);
                return;
            }
            card.view = std::string(imageFolder) + "/" + name;
            std::error_code code;
            const uintmax_t size = fs::file_size(target, code);
            if (code || size <= budget || side == leastSide) return;
            side = static_cast<int32_t>(std::max(view.width, view.height) *
                                        std::sqrt(static_cast<double>(budget) / static_cast<double>(size)) *
                                        0.95);
        }
    }

    // The cards in input order; a file named twice is shown once.
    std::vector<const Card*> orderedCards() {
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
        return cards;
    }

    std::string pageText() {
        const std::vector<const Card*> cards = orderedCards();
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
             << reviewStyle << "</style>\n</head>\n<body>\n<header>\n<div id=\"top\">\n"
             << "<h1>pageanalyzer review</h1>\n<span id=\"common\" title=\"the folder that holds every "
                "input\">"
             << html(common_.string()) << "</span>\n<dl id=\"summary\">\n";
        auto count = [&](const std::string& key, const std::string& label, size_t value) {
            page << "<div><dt>" << label << "</dt><dd data-count=\"" << key << "\">" << value
                 << "</dd></div>\n";
        };
        count("pages", "pages", pageCount_);
        for (const pageanalyzer::PageKind kind : kinds)
            count(pageanalyzer::pageKindName(kind), pageanalyzer::pageKindName(kind), perKind[kind]);
        count("photos", "photos", photos);
        count("colour", "in colour", colour);
        count("failed-files", "files failed", failedFiles.size());
        count("errors", "pages with errors", failedPages);
        page << "</dl>\n</div>\n";
        if (!failures.empty()) {
            page << "<details id=\"failures\"><summary>Failures (" << failures.size()
                 << ")</summary>\n<ul>\n";
            for (const Card* card : failures)
                page << "<li><b>" << html(pageName(card->report)) << "</b>: " << html(card->problem)
                     << "</li>\n";
            page << "</ul>\n</details>\n";
        }
        page << "<nav id=\"filters\">\n<span class=\"group\" data-group=\"type\">"
             << "<button data-filter=\"all\">all (" << cards.size() << ")</button>";
        for (const pageanalyzer::PageKind kind : kinds)
            page << "<button data-filter=\"" << pageanalyzer::pageKindName(kind) << "\">"
                 << pageanalyzer::pageKindName(kind) << " (" << perKind[kind] << ")</button>";
        page
            << "</span>\n<span class=\"group\" data-group=\"colour\"><button data-filter=\"any\">any</button>"
            << "<button data-filter=\"colour\">colour (" << colour << ")</button>"
            << "<button data-filter=\"gray\">gray</button></span>\n"
            << "<span class=\"group\" data-group=\"only\"><button data-filter=\"error\">errors ("
            << failedPages
            << ")</button><button data-filter=\"flagged\">flagged (<span "
               "id=\"flagged-count\">0</span>)</button>"
            << "<button data-filter=\"corrected\">corrected (<span id=\"corrected-count\">0</span>)</button>"
            << "</span>\n<label id=\"size-control\">size <input id=\"size\" type=\"range\" min=\"100\" "
               "max=\"360\" step=\"10\" value=\"180\"></label>\n"
            << "<button id=\"export\" title=\"save the corrections of every page as corrections.json, for "
               "extract --regions\">export corrections.json</button>"
            << "<button id=\"import\" title=\"take the corrections of a corrections.json, as exported here, "
               "into "
               "this page\">import</button><input id=\"import-file\" type=\"file\" accept=\".json\" "
               "hidden>\n"
            << "<span id=\"shown\"></span>\n</nav>\n</header>\n<main id=\"cards\">\n";
        nlohmann::json data = nlohmann::json::array();
        for (size_t i = 0; i < cards.size(); ++i) {
            writeCard(page, *cards[i], i);
            data.push_back(cardJson(*cards[i]));
        }
        page << "</main>\n"
             << reviewViewer << "<script id=\"data\" type=\"application/json\">" << scriptJson(data)
             << "</script>\n<script>\n"
             << reviewScript << "</script>\n</body>\n</html>\n";
        return page.str();
    }

    nlohmann::json cardJson(const Card& card) const {
        const pageanalyzer::PageReport& report = card.report;
        nlohmann::json json = {{"file", report.file},
                               {"shown", shownPath(report.file, common_)},
                               {"page", report.page},
                               {"pageCount", report.pageCount}};
        if (report.analysis) {
            const pageanalyzer::PageAnalysis& a = *report.analysis;
            json["width"] = a.width;
            json["height"] = a.height;
            json["pageType"] = pageanalyzer::pageKindName(a.kind);
            json["isColor"] = a.isColor;
            json["pageRegion"] = a.pageRegion ? cornersJson(a.pageRegion->region) : nlohmann::json(nullptr);
            json["photos"] = nlohmann::json::array();
            for (const pageanalyzer::FoundRegion& photo : a.photos)
                json["photos"].push_back(cornersJson(photo.region));
        }
        if (!card.view.empty()) json["view"] = card.view;
        return json;
    }

    void writeCard(std::ostringstream& page, const Card& card, size_t index) const {
        const pageanalyzer::PageReport& report = card.report;
        const pageanalyzer::PageAnalysis* a = report.analysis ? &*report.analysis : nullptr;
        const std::string type = a ? pageanalyzer::pageKindName(a->kind) : "none";
        page << "<article class=\"card\" data-i=\"" << index << "\" data-type=\"" << type
             << "\" data-colour=\"" << (a ? (a->isColor ? "colour" : "gray") : "none") << "\""
             << (card.problem.empty() ? "" : " data-error=\"1\"") << ">\n";
        if (!card.thumbnail.empty() && a) {
            // Each page's own shape inside the card's box, taller or wider.
            const bool tall = static_cast<double>(a->width) / a->height < 3.0 / 4.0;
            page << "<a class=\"thumb\" href=\"" << html(card.view) << "\"><div class=\"sheet"
                 << (tall ? " tall" : "") << "\" style=\"aspect-ratio: " << a->width << " / " << a->height
                 << "\"><img src=\"" << html(card.thumbnail) << "\" width=\"" << card.thumbWidth
                 << "\" height=\"" << card.thumbHeight << "\" loading=\"lazy\" decoding=\"async\" alt=\"\">"
                 << "<svg viewBox=\"0 0 " << a->width << " " << a->height
                 << "\" preserveAspectRatio=\"none\">";
            if (a->pageRegion)
                page << "<polygon class=\"region\" points=\"" << points(a->pageRegion->region) << "\"/>";
            const double label = std::max(a->width, a->height) / 16.0;
            for (const pageanalyzer::FoundRegion& photo : a->photos) {
                const pageanalyzer::Point first = pageanalyzer::cornersOf(photo.region)[0];
                page << "<polygon class=\"photo\" points=\"" << points(photo.region) << "\"/><text x=\""
                     << fixed(first.x + label * 0.3, 0) << "\" y=\"" << fixed(first.y + label * 1.0, 0)
                     << "\" font-size=\"" << fixed(label, 0) << "\">" << photo.id << "</text>";
            }
            page << "</svg></div></a>\n";
        } else {
            page << "<div class=\"thumb none\"><div class=\"sheet\">no image</div></div>\n";
        }
        const std::string shown = shownPath(report.file, common_);
        page << "<div class=\"facts\">\n<h2 title=\"" << html(report.file) << "\">" << html(shown);
        if (report.page > 0 && report.pageCount > 1)
            page << " <span class=\"where\">page " << report.page << " of " << report.pageCount << "</span>";
        page << "</h2>\n";
        if (a) {
            page << "<p><span class=\"type\">" << type << "</span> " << (a->isColor ? "colour" : "gray");
            if (!a->photos.empty())
                page << ", " << a->photos.size() << (a->photos.size() == 1 ? " photo" : " photos");
            page << "<span class=\"more\">, " << a->width << " x " << a->height << ", " << a->dpi << " dpi";
            if (a->pageRegion) page << ", skew " << fixed(a->skewDegrees(), 2) << "&deg;";
            page << "</span></p>\n";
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
                     << "\" loading=\"lazy\" decoding=\"async\" alt=\"photo\"></a><span>" << crop.fullWidth
                     << " x " << crop.fullHeight << ", " << fixed(crop.angle, 2) << "&deg;"
                     << (crop.isColor ? ", colour" : "") << "</span></li>\n";
            }
            page << "</ul>\n";
        }
        page << "</div>\n</article>\n";
    }

    CLI::App* command_ = nullptr;
    CommonOptions options_;
    std::vector<std::string> files_;
    std::string directory_;
    fs::path common_;
    std::map<std::string, size_t> fileNumbers_;  // first place of each file, from 1
    std::mutex mutex_;
    std::map<std::string, std::vector<Card>> cards_;
    size_t pageCount_ = 0;
};

}  // namespace

std::unique_ptr<Command> reviewCommand() { return std::make_unique<ReviewCommand>(); }

}  // namespace pagetool
