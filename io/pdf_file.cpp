// pdf_file.cpp: the pages of a PDF, rendered through poppler's C++ interface.
//   PdfObjects    a bounded reader of the file's object dictionaries
//   scanImageOf   the one image a page is made of, when it is a scan
//   PdfFile       each page rendered: a scan at its image's own resolution,
//                 anything else at the resolution asked for
//
// poppler's C++ interface renders pages but does not say what they are made
// of, and a scan must be analysed at the resolution it was scanned at, not
// resampled to some other one. So the file's object dictionaries are read
// here too, only as far as needed: the page tree from the catalog, each
// page's resources, and the /Width and /Height of the image XObjects they
// name. A page whose resources name exactly one image and no form, with the
// image's aspect ratio that of the page, is taken for a scan, and rendered
// at the resolution that maps the image's pixels one to one onto the
// page's. (poppler still interpolates the image at that size, softening it
// slightly; exact pixels would mean decoding each image filter here.)
//
// Whatever this reader cannot follow (objects packed into object streams,
// indirect sizes, a page tree that disagrees with poppler's) only means
// that the page is rendered at the asked resolution instead. It looks at
// each dictionary through a window of bounded size and depth, and skips
// stream data by its direct /Length, so a hostile file costs one pass over
// its bytes at most.
#include "pdf_file.h"

#include <fcntl.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pageanalyzer {

namespace {

constexpr int32_t defaultRenderDpi = 300;
constexpr double pointsPerInch = 72.0;
// How far a scan's aspect ratio may stray from its page's: writers round
// the page size to whole points (a 1240-pixel-wide A4 scan at 150 dpi on a
// page of 595 rather than 595.2 points).
constexpr double aspectTolerance = 0.01;
// The most of a dictionary the reader looks at, and how deep it nests:
// page and image dictionaries are a few hundred bytes and three levels.
constexpr size_t objectWindow = 64 * 1024;
constexpr int maxDepth = 8;
constexpr size_t maxValues = 4096;
constexpr int maxTreeDepth = 32;
// Nodes of the page tree visited beyond its pages: a tree whose kids loop
// back would otherwise be walked once per path, exponentially many.
constexpr size_t spareTreeNodes = 1024;
// The bytes the reader may parse in all, as a multiple of the file's size
// plus a floor: each dictionary is parsed once while indexing and a few
// times more while walking, so an honest file stays far below, while one
// made of overlapping "1 0 obj [[[[" windows would parse each byte
// thousands of times.
constexpr size_t parseBudgetPerByte = 16;
constexpr size_t parseBudgetFloor = 16 << 20;
// Past this many objects the file is not walked (the table alone would
// cost more than the page it helps render).
constexpr size_t maxObjects = 1 << 22;

struct PdfEntry;

// A value of the file's object syntax, as far as the reader keeps it.
struct PdfValue {
    enum class Kind { Other, Number, Name, Ref, Dict, Array };
    Kind kind = Kind::Other;
    double number = 0.0;
    std::string name;  // a name without its slash
    int64_t ref = -1;  // object number
    // Entries of a struct declared ahead rather than std::pair: clang, which
    // builds the fuzz targets, wants a pair's members complete.
    std::vector<PdfEntry> dict;
    std::vector<PdfValue> array;

    const PdfValue* get(const char* key) const;
    bool isName(const char* n) const { return kind == Kind::Name && name == n; }
};

struct PdfEntry {
    std::string first;  // the key
    PdfValue second;
    PdfEntry(std::string key, PdfValue value) : first(std::move(key)), second(std::move(value)) {}
};

const PdfValue* PdfValue::get(const char* key) const {
    for (const PdfEntry& entry : dict)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Parses one value from [p, end); p moves past it. Only the shapes the
// reader needs are kept; strings, keywords and the like become Other.
class ValueParser {
public:
    ValueParser(const char* p, const char* end) : p_(p), end_(end) {}

    std::optional<PdfValue> value(int depth = 0) {
        skipBlank();
        if (p_ >= end_ || depth > maxDepth || ++values_ > maxValues) return std::nullopt;
        PdfValue v;
        const char c = *p_;
        if (c == '<' && p_ + 1 < end_ && p_[1] == '<') {
            p_ += 2;
            v.kind = PdfValue::Kind::Dict;
            for (;;) {
                skipBlank();
                if (p_ + 1 < end_ && p_[0] == '>' && p_[1] == '>') {
                    p_ += 2;
                    return v;
                }
                if (p_ >= end_ || *p_ != '/') return std::nullopt;
                std::string key = nameToken();
                std::optional<PdfValue> item = value(depth + 1);
                if (!item) return std::nullopt;
                v.dict.emplace_back(std::move(key), std::move(*item));
            }
        }
        if (c == '[') {
            ++p_;
            v.kind = PdfValue::Kind::Array;
            for (;;) {
                skipBlank();
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    return v;
                }
                std::optional<PdfValue> item = value(depth + 1);
                if (!item) return std::nullopt;
                v.array.push_back(std::move(*item));
            }
        }
        if (c == '/') {
            v.kind = PdfValue::Kind::Name;
            v.name = nameToken();
            return v;
        }
        if (c == '(') return skipString() ? std::optional<PdfValue>(v) : std::nullopt;
        if (c == '<') {
            const void* close = std::memchr(p_, '>', static_cast<size_t>(end_ - p_));
            if (close == nullptr) return std::nullopt;
            p_ = static_cast<const char*>(close) + 1;
            return v;
        }
        if (isDigit(c) || c == '-' || c == '+' || c == '.') return number();
        if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') return std::nullopt;
        // A keyword: true, false, null, or the stream or endobj that ends
        // an object.
        while (p_ < end_ && !isSpace(*p_) && !isDelimiter(*p_))
            ++p_;
        return v;
    }

    const char* position() const { return p_; }

    void skipBlank() {
        while (p_ < end_) {
            if (isSpace(*p_)) {
                ++p_;
            } else if (*p_ == '%') {
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
                    ++p_;
            } else {
                break;
            }
        }
    }

private:
    std::string nameToken() {
        const char* start = ++p_;
        while (p_ < end_ && !isSpace(*p_) && !isDelimiter(*p_))
            ++p_;
        return std::string(start, p_);
    }

    bool skipString() {
        int open = 0;
        for (; p_ < end_; ++p_) {
            if (*p_ == '\\') {
                ++p_;
            } else if (*p_ == '(') {
                ++open;
            } else if (*p_ == ')' && --open == 0) {
                ++p_;
                return true;
            }
        }
        return false;
    }

    // A number, or "N G R", a reference to object N.
    std::optional<PdfValue> number() {
        PdfValue v;
        v.kind = PdfValue::Kind::Number;
        const char* start = p_;
        while (p_ < end_ && (isDigit(*p_) || *p_ == '-' || *p_ == '+' || *p_ == '.'))
            ++p_;
        v.number = std::strtod(std::string(start, p_).c_str(), nullptr);
        const char* after = p_;
        // An object number too large for a reference's integer (a damaged
        // or hostile file) is left a plain number, which refers to nothing.
        const bool whole = std::all_of(start, p_, isDigit) && v.number < 0x1p63;
        if (whole) {
            skipBlank();
            const char* generation = p_;
            while (p_ < end_ && isDigit(*p_))
                ++p_;
            if (p_ > generation) {
                skipBlank();
                if (p_ < end_ && *p_ == 'R' && (p_ + 1 == end_ || isSpace(p_[1]) || isDelimiter(p_[1]))) {
                    ++p_;
                    v.kind = PdfValue::Kind::Ref;
                    v.ref = static_cast<int64_t>(v.number);
                    return v;
                }
            }
        }
        p_ = after;
        return v;
    }

    const char* p_;
    const char* end_;
    size_t values_ = 0;
};

// The file mapped read-only, its objects found by "N G obj", the last
// definition of a number winning as incremental updates have it.
class PdfObjects {
public:
    explicit PdfObjects(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            void* map = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                data_ = static_cast<const char*>(map);
                size_ = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
        if (data_ != nullptr) index();
    }
    ~PdfObjects() {
        if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    }
    PdfObjects(const PdfObjects&) = delete;
    PdfObjects& operator=(const PdfObjects&) = delete;

    bool usable() const { return data_ != nullptr && root_ >= 0 && parsed_ <= budget_; }
    int64_t root() const { return root_; }

    // Object `number`'s value, if it was found and parses.
    std::optional<PdfValue> object(int64_t number) const {
        const auto at = offsets_.find(number);
        if (at == offsets_.end()) return std::nullopt;
        return parse(at->second);
    }

    // `value` itself, or the object it refers to.
    std::optional<PdfValue> resolve(const PdfValue* value) const {
        if (value == nullptr) return std::nullopt;
        if (value->kind == PdfValue::Kind::Ref) return object(value->ref);
        return *value;
    }

private:
    // The value at `offset`, charged to the budget; nothing once it is spent.
    std::optional<PdfValue> parse(size_t offset) const {
        size_t end = 0;
        return parse(offset, end);
    }
    std::optional<PdfValue> parse(size_t offset, size_t& end) const {
        end = offset;
        if (parsed_ > budget_) return std::nullopt;
        ValueParser parser(data_ + offset, data_ + std::min(size_, offset + objectWindow));
        std::optional<PdfValue> value = parser.value();
        parser.skipBlank();
        end = static_cast<size_t>(parser.position() - data_);
        parsed_ += end - offset;
        if (parsed_ > budget_) return std::nullopt;
        return value;
    }

    void index() {
        budget_ = parseBudgetFloor + parseBudgetPerByte * size_;
        static constexpr char keyword[] = "obj";
        size_t from = 0;
        std::optional<int64_t> lastCatalog;
        while (from + 3 <= size_) {
            const void* hit = memmem(data_ + from, size_ - from, keyword, 3);
            if (hit == nullptr) break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data_);
            from = at + 3;
            if (from < size_ && !isSpace(data_[from]) && !isDelimiter(data_[from])) continue;
            const std::optional<int64_t> number = objectNumberBefore(at);
            if (!number) continue;
            if (offsets_.size() >= maxObjects) {
                root_ = -1;
                return;
            }
            offsets_[*number] = from;
            size_t end = 0;
            const std::optional<PdfValue> v = parse(from, end);
            if (parsed_ > budget_) {
                root_ = -1;
                return;
            }
            if (!v || v->kind != PdfValue::Kind::Dict) continue;
            const PdfValue* type = v->get("Type");
            if (type != nullptr && type->isName("Catalog")) lastCatalog = *number;
            // A cross-reference stream's dictionary is the trailer.
            if (type != nullptr && type->isName("XRef")) noteTrailer(*v);
            from = afterStream(end, *v, from);
        }
        // The classic trailers, of which the last is the newest.
        static constexpr char trailer[] = "trailer";
        for (size_t t = 0; t + 7 <= size_;) {
            const void* hit = memmem(data_ + t, size_ - t, trailer, 7);
            if (hit == nullptr) break;
            t = static_cast<size_t>(static_cast<const char*>(hit) - data_) + 7;
            const std::optional<PdfValue> v = parse(t);
            if (v && v->kind == PdfValue::Kind::Dict) noteTrailer(*v);
        }
        if (root_ < 0 && lastCatalog) root_ = *lastCatalog;
    }

    void noteTrailer(const PdfValue& dict) {
        const PdfValue* root = dict.get("Root");
        if (root != nullptr && root->kind == PdfValue::Kind::Ref) root_ = root->ref;
    }

    // "N G" right before the "obj" at `at`, after whitespace.
    std::optional<int64_t> objectNumberBefore(size_t at) const {
        size_t p = at;
        auto digitsBefore = [&](size_t& q) {
            const size_t end = q;
            while (q > 0 && isDigit(data_[q - 1]) && end - q < 10)
                --q;
            return q < end;
        };
        auto spaceBefore = [&](size_t& q) {
            const size_t end = q;
            while (q > 0 && isSpace(data_[q - 1]) && end - q < 8)
                --q;
            return q < end;
        };
        if (!spaceBefore(p) || !digitsBefore(p) || !spaceBefore(p)) return std::nullopt;
        const size_t numberEnd = p;
        if (!digitsBefore(p)) return std::nullopt;
        if (p > 0 && !isSpace(data_[p - 1]) && !isDelimiter(data_[p - 1])) return std::nullopt;
        return std::strtoll(std::string(data_ + p, data_ + numberEnd).c_str(), nullptr, 10);
    }

    // Past the stream data when the dictionary gives its length directly,
    // so that image bytes are not searched for objects.
    size_t afterStream(size_t dictionaryEnd, const PdfValue& dict, size_t from) const {
        const PdfValue* length = dict.get("Length");
        if (length == nullptr || length->kind != PdfValue::Kind::Number || length->number < 0) return from;
        const char* p = data_ + dictionaryEnd;
        const char* end = data_ + size_;
        if (end - p < 6 || std::memcmp(p, "stream", 6) != 0) return from;
        p += 6;
        if (p < end && *p == '\r') ++p;
        if (p < end && *p == '\n') ++p;
        const size_t start = static_cast<size_t>(p - data_);
        const double skip = length->number;
        if (skip > static_cast<double>(size_ - start)) return from;
        return start + static_cast<size_t>(skip);
    }

    const char* data_ = nullptr;
    size_t size_ = 0;
    std::unordered_map<int64_t, size_t> offsets_;
    int64_t root_ = -1;
    size_t budget_ = 0;
    mutable size_t parsed_ = 0;
};

// The pixel size of the only image a page's resources name, when they name
// one and no form; nothing otherwise.
std::optional<std::pair<double, double>> scanImageOf(const PdfObjects& objects, const PdfValue& resources) {
    const std::optional<PdfValue> xobjects = objects.resolve(resources.get("XObject"));
    if (!xobjects || xobjects->kind != PdfValue::Kind::Dict) return std::nullopt;
    std::optional<std::pair<double, double>> image;
    for (const auto& [name, entry] : xobjects->dict) {
        const std::optional<PdfValue> object = objects.resolve(&entry);
        if (!object || object->kind != PdfValue::Kind::Dict) return std::nullopt;
        const PdfValue* subtype = object->get("Subtype");
        if (subtype == nullptr || !subtype->isName("Image") || image) return std::nullopt;
        const PdfValue* width = object->get("Width");
        const PdfValue* height = object->get("Height");
        if (width == nullptr || height == nullptr || width->kind != PdfValue::Kind::Number ||
            height->kind != PdfValue::Kind::Number || width->number < 1 || height->number < 1)
            return std::nullopt;
        image.emplace(width->number, height->number);
    }
    return image;
}

// Each page's scan image (or nothing), in the order of the page tree;
// empty when the tree cannot be followed to the end.
class PageTreeWalk {
public:
    PageTreeWalk(const PdfObjects& objects, size_t expected) : objects_(objects), expected_(expected) {}

    std::vector<std::optional<std::pair<double, double>>> run() {
        const std::optional<PdfValue> catalog = objects_.object(objects_.root());
        if (!catalog || catalog->kind != PdfValue::Kind::Dict) return {};
        const std::optional<PdfValue> pages = objects_.resolve(catalog->get("Pages"));
        if (!pages || !walk(*pages, PdfValue{}, 0) || scans_.size() != expected_) return {};
        return std::move(scans_);
    }

private:
    bool walk(const PdfValue& node, const PdfValue& inherited, int depth) {
        if (node.kind != PdfValue::Kind::Dict || depth > maxTreeDepth || scans_.size() > expected_ ||
            ++visited_ > expected_ + spareTreeNodes)
            return false;
        const std::optional<PdfValue> own = objects_.resolve(node.get("Resources"));
        const PdfValue& resources = own && own->kind == PdfValue::Kind::Dict ? *own : inherited;
        const PdfValue* kids = node.get("Kids");
        if (kids == nullptr) {
            scans_.push_back(scanImageOf(objects_, resources));
            return true;
        }
        if (kids->kind != PdfValue::Kind::Array) return false;
        for (const PdfValue& kid : kids->array) {
            const std::optional<PdfValue> child = objects_.resolve(&kid);
            if (!child || !walk(*child, resources, depth + 1)) return false;
        }
        return true;
    }

    const PdfObjects& objects_;
    size_t expected_;
    size_t visited_ = 0;
    std::vector<std::optional<std::pair<double, double>>> scans_;
};

// How one page is rendered: its crop box in points, the page's turn, and
// the resolution across and down the unturned page.
struct PageLayout {
    double boxWidth = 0.0, boxHeight = 0.0;
    bool turned = false;  // a quarter turn either way: width and height swap
    double xRes = 0.0, yRes = 0.0;
    bool scan = false;
};

class PdfFile final : public ImageFile {
public:
    PdfFile(std::string path, std::unique_ptr<poppler::document> document,
            std::vector<std::optional<std::pair<double, double>>> scans, int32_t renderDpi)
        : ImageFile(std::move(path), document->pages()),
          document_(std::move(document)),
          scans_(std::move(scans)),
          renderDpi_(renderDpi) {}

    bool readHeader(int32_t index, PageHeader& header, std::string& error) const override {
        PageLayout layout;
        if (!layoutOf(index, layout, error)) return false;
        sizeOf(layout, header);
        return true;
    }

    bool readPage(int32_t index, DecodedPage& page, std::string& error) const override {
        page = DecodedPage{};
        PageLayout layout;
        if (!layoutOf(index, layout, error)) return false;
        PageHeader header;
        sizeOf(layout, header);
        if (!checkPageSize(header.width, header.height, error)) return false;
        const std::unique_ptr<poppler::page> pdfPage(document_->create_page(index));
        if (!pdfPage) {
            error = "cannot render page (damaged page)";
            return false;
        }
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_render_hints(poppler::page_renderer::antialiasing |
                                  poppler::page_renderer::text_antialiasing);
        renderer.set_paper_color(0xffffffff);
        auto rendered =
            std::make_shared<poppler::image>(renderer.render_page(pdfPage.get(), layout.xRes, layout.yRes));
        // poppler rounds the page's extent on its own; a pixel either way
        // is its rounding, more would mean the page is not the one measured.
        if (!rendered->is_valid() || rendered->format() != poppler::image::format_argb32 ||
            std::abs(rendered->width() - header.width) > 1 ||
            std::abs(rendered->height() - header.height) > 1) {
            error = "cannot render page (damaged page or out of memory)";
            return false;
        }
        const int32_t dpi = static_cast<int32_t>(std::lround(layout.turned ? layout.yRes : layout.xRes));
        Image& image = page.image;
        image.pixels = reinterpret_cast<const uint8_t*>(rendered->const_data());
        image.width = rendered->width();
        image.height = rendered->height();
        image.bytesPerLine = static_cast<uint32_t>(rendered->bytes_per_row());
        // Each pixel is one native word 0xAARRGGBB, opaque over the white paper.
        image.order = std::endian::native == std::endian::little ? ChannelOrder::BGRA : ChannelOrder::ARGB;
        image.xDpi = dpi;
        image.yDpi = static_cast<int32_t>(std::lround(layout.turned ? layout.xRes : layout.yRes));
        image.storage = std::move(rendered);
        page.dpi = dpi;
        return true;
    }

private:
    bool layoutOf(int32_t index, PageLayout& layout, std::string& error) const {
        const std::unique_ptr<poppler::page> pdfPage(
            index >= 0 && index < pageCount() ? document_->create_page(index) : nullptr);
        if (!pdfPage) {
            error = "cannot read page (damaged page)";
            return false;
        }
        const poppler::rectf box = pdfPage->page_rect(poppler::crop_box);
        layout.boxWidth = std::abs(box.width());
        layout.boxHeight = std::abs(box.height());
        if (!(layout.boxWidth >= 1.0 && layout.boxHeight >= 1.0) || !std::isfinite(layout.boxWidth) ||
            !std::isfinite(layout.boxHeight)) {
            error = "page has no area";
            return false;
        }
        const poppler::page::orientation_enum orientation = pdfPage->orientation();
        layout.turned = orientation == poppler::page::landscape || orientation == poppler::page::seascape;
        layout.xRes = layout.yRes = renderDpi_;
        const auto& scan = static_cast<size_t>(index) < scans_.size() ? scans_[index] : std::nullopt;
        if (scan) {
            const double pageAspect = layout.boxWidth / layout.boxHeight;
            const double imageAspect = scan->first / scan->second;
            if (std::abs(imageAspect / pageAspect - 1.0) <= aspectTolerance) {
                layout.scan = true;
                layout.xRes = scan->first * pointsPerInch / layout.boxWidth;
                layout.yRes = scan->second * pointsPerInch / layout.boxHeight;
            }
        }
        return true;
    }

    // The rendered size, as poppler rounds it: the page's extent in pixels
    // plus a half, truncated.
    static void sizeOf(const PageLayout& layout, PageHeader& header) {
        const double across = layout.boxWidth * layout.xRes / pointsPerInch + 0.5;
        const double down = layout.boxHeight * layout.yRes / pointsPerInch + 0.5;
        const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
        const int32_t w = static_cast<int32_t>(std::min(across, limit));
        const int32_t h = static_cast<int32_t>(std::min(down, limit));
        header.width = layout.turned ? h : w;
        header.height = layout.turned ? w : h;
    }

    std::unique_ptr<poppler::document> document_;
    std::vector<std::optional<std::pair<double, double>>> scans_;
    int32_t renderDpi_;
};

void ignoreMessage(const std::string&, void*) {}

}  // namespace

void silencePdfLibrary() { poppler::set_debug_error_function(ignoreMessage, nullptr); }

std::unique_ptr<ImageFile> openPdf(const std::string& path, const OpenOptions& options, std::string& error) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document) {
        error = "cannot read PDF (damaged or truncated file)";
        return nullptr;
    }
    if (document->is_locked() || document->is_encrypted()) {
        error = "encrypted PDF (not supported)";
        return nullptr;
    }
    if (document->pages() < 1) {
        error = "PDF has no pages";
        return nullptr;
    }
    const PdfObjects objects(path);
    std::vector<std::optional<std::pair<double, double>>> scans;
    if (objects.usable()) scans = PageTreeWalk(objects, static_cast<size_t>(document->pages())).run();
    const int32_t dpi = options.renderDpi > 0 ? options.renderDpi : defaultRenderDpi;
    return std::make_unique<PdfFile>(path, std::move(document), std::move(scans), dpi);
}

}  // namespace pageanalyzer
