// pdf_file.cpp: the pages of a PDF, read through qpdf and rendered through
// poppler where they are not a scan.
//   ContentWalk   what a page's content stream paints, followed through
//                 forms: images and where they land, anything else drawn
//   layoutOf      a page as a scan (one image, or strips of one, covering
//                 it), a drawn page, or one that draws nothing
//   PdfFile       a scan decoded at its image's own pixels and resolution,
//                 a drawn page rendered, an empty one white
//
// A scan must be analysed on the pixels that were scanned, not resampled:
// so the page's images are decoded here (pdf_image.cpp), exactly as the same
// image saved as a file would be, and turned as /Rotate turns the page.
// What cannot be decoded here (an unusual filter or colour space) is
// rendered by poppler at the image's own resolution, with a warning.
//
// qpdf's headers are not C++20 to clang (14): a class holding a vector of
// itself, still incomplete where C++20 makes the vector's destructor
// constexpr. So these two files are C++17 there, and use nothing newer.
//
// The content walk bounds what a small hostile file can make the readers
// spend: the decoded content, the operations (forms drawn inside forms
// multiply them), and the nesting of saved graphics states, which poppler
// keeps a copy of each; past any of them the page is refused.
#include "pdf_file.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "leptonica_image.h"
#include "pdf_image.h"

namespace pageanalyzer {

namespace {

constexpr int32_t defaultRenderDpi = 300;
constexpr double pointsPerInch = 72.0;
// How far an image's edges may stray from its page's, as a share of the
// page's side: writers round the page size to whole points (a 1240-pixel
// A4 scan at 150 dpi on a page of 595 rather than 595.2 points).
constexpr double edgeTolerance = 0.01;
// Saved graphics states nested deeper than this are no real page (writers
// nest a handful); each one costs the renderer a copy of the whole state.
constexpr size_t maxSaveDepth = 256;
// Forms drawn inside forms, and the operations of one page in all, forms
// counted each time they are drawn: a form drawing another ten times, ten
// deep, would otherwise be ten billion operations from a few bytes.
constexpr int maxFormDepth = 16;
constexpr size_t maxOperations = 20'000'000;
// The decoded content of a page, forms included each time they are drawn.
constexpr size_t maxContentBytes = 256u << 20;
// Strips of one scan; a page of more images is drawn.
constexpr size_t maxStrips = 4096;

// x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// `m` applied first, then `n`.
Matrix times(const Matrix& m, const Matrix& n) {
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

struct Box {
    double left = 0, bottom = 0, right = 0, top = 0;
    double width() const { return right - left; }
    double height() const { return top - bottom; }
};

std::optional<Box> boxOf(QPDFObjectHandle array) {
    if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber()) return std::nullopt;
        v[i] = item.getNumericValue();
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

// A rectangle, as a matrix maps the unit square or a path's rectangle,
// when the matrix neither turns, skews nor mirrors it.
std::optional<Box> uprightBox(const Matrix& m, double x, double y, double w, double h) {
    const double scale = std::max({std::abs(m.a), std::abs(m.d), 1e-9});
    if (std::abs(m.b) > 1e-6 * scale || std::abs(m.c) > 1e-6 * scale) return std::nullopt;
    const double x0 = m.a * x + m.e, x1 = m.a * (x + w) + m.e;
    const double y0 = m.d * y + m.f, y1 = m.d * (y + h) + m.f;
    return Box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

bool covers(const Box& inner, const Box& page) {
    const double dx = edgeTolerance * page.width(), dy = edgeTolerance * page.height();
    return inner.left <= page.left + dx && inner.right >= page.right - dx &&
           inner.bottom <= page.bottom + dy && inner.top >= page.top - dy;
}

bool fits(const Box& inner, const Box& page) {
    const double dx = edgeTolerance * page.width(), dy = edgeTolerance * page.height();
    return std::abs(inner.left - page.left) <= dx && std::abs(inner.right - page.right) <= dx &&
           std::abs(inner.bottom - page.bottom) <= dy && std::abs(inner.top - page.top) <= dy;
}

// The decoded bytes of a content stream, refused past a bound.
class ContentSink final : public Pipeline {
public:
    explicit ContentSink(size_t limit) : Pipeline("content", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > limit_ - bytes.size()) throw std::length_error("page content too large");
        bytes.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    std::string bytes;

private:
    size_t limit_;
};

struct Placement {
    QPDFObjectHandle image;
    QPDFObjectHandle resources;
    Box at;
    StencilColour colour;
    // What lets the page show through the image (a soft mask, say), which
    // only poppler composes: the scan is rendered at its resolution then.
    std::string seeThrough;
};

// What a page's content paints: the images it places, whether anything else
// shows, or why the page is refused.
class ContentWalk {
public:
    explicit ContentWalk(const Box& page) : page_(page) {}

    std::vector<Placement> images;
    bool drawn = false;
    std::string refusal;

    void walkPage(QPDFPageObjectHelper page, QPDFObjectHandle resources) {
        ContentSink sink(maxContentBytes - std::min(maxContentBytes, contentBytes_));
        try {
            page.pipeContents(&sink);
        } catch (const std::length_error&) {
            refusal = "page content larger than " + std::to_string(maxContentBytes >> 20) + " MB decoded";
            return;
        } catch (const std::exception&) {
            // Content qpdf cannot read may still be drawn in part: poppler
            // renders what it can.
            drawn = true;
            return;
        }
        contentBytes_ += sink.bytes.size();
        walk(sink.bytes, resources, 0);
    }

private:
    struct State {
        Matrix ctm;
        int textRender = 0;
        bool clipped = false;  // to less than the page
        bool blended = false;  // a soft mask, transparency or blend mode
        std::optional<uint32_t> fill = 0u;
    };

    void walk(const std::string& content, QPDFObjectHandle resources, int formDepth) {
        auto input = std::make_shared<BufferInputSource>("page content", content);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        int nesting = 0;  // arrays and dictionaries among the operands
        for (;;) {
            if (!refusal.empty()) return;
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "page content", true);
            switch (token.getType()) {
            case QPDFTokenizer::tt_eof:
                return;
            case QPDFTokenizer::tt_integer:
            case QPDFTokenizer::tt_real:
                if (nesting == 0) numbers_.push_back(std::strtod(token.getValue().c_str(), nullptr));
                break;
            case QPDFTokenizer::tt_name:
                if (nesting == 0) name_ = token.getValue();
                break;
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open:
                ++nesting;
                break;
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close:
                nesting = std::max(0, nesting - 1);
                break;
            case QPDFTokenizer::tt_word:
                if (++operations_ > maxOperations) {
                    refusal = "page drawing too complex (more than " + std::to_string(maxOperations) +
                              " operations)";
                    return;
                }
                if (token.getValue() == "BI") {
                    skipInlineImage(tokenizer, input);
                    drawn = true;
                } else {
                    apply(token.getValue(), resources, formDepth);
                }
                numbers_.clear();
                name_.clear();
                nesting = 0;
                break;
            default:
                break;
            }
        }
    }

    // Past an inline image's dictionary and data, to its EI.
    static void skipInlineImage(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& input) {
        for (;;) {
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "inline image", true);
            if (token.getType() == QPDFTokenizer::tt_eof) return;
            if (token.getType() == QPDFTokenizer::tt_word && token.getValue() == "ID") break;
        }
        char after = 0;
        input->read(&after, 1);
        tokenizer.expectInlineImage(input);
        tokenizer.readToken(input, "inline image", true);
        tokenizer.readToken(input, "inline image", true);
    }

    State& state() { return stack_.back(); }

    void apply(const std::string& op, QPDFObjectHandle resources, int formDepth) {
        if (op == "q") {
            if (stack_.size() > maxSaveDepth) {
                refusal =
                    "page nests its graphics states more than " + std::to_string(maxSaveDepth) + " deep";
                return;
            }
            stack_.push_back(stack_.back());
        } else if (op == "Q") {
            if (stack_.size() > baseDepth_) stack_.pop_back();
        } else if (op == "cm") {
            if (numbers_.size() == 6)
                state().ctm = times(
                    Matrix{numbers_[0], numbers_[1], numbers_[2], numbers_[3], numbers_[4], numbers_[5]},
                    state().ctm);
        } else if (op == "Tr") {
            if (numbers_.size() == 1) state().textRender = static_cast<int>(numbers_[0]);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            // Mode 3 is invisible text, the words an OCR layer lays over a
            // scan; 7 only clips.
            if (state().textRender == 7) state().clipped = true;
            if (state().textRender != 3 && state().textRender != 7) drawn = true;
        } else if (op == "re") {
            if (pathOperations_++ == 0 && numbers_.size() == 4)
                pathBox_ = uprightBox(state().ctm, numbers_[0], numbers_[1], numbers_[2], numbers_[3]);
            else
                pathBox_.reset();
        } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h") {
            ++pathOperations_;
            pathBox_.reset();
        } else if (op == "W" || op == "W*") {
            clipping_ = true;
        } else if (op == "n" || op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
                   op == "B*" || op == "b" || op == "b*") {
            if (op != "n" && pathOperations_ > 0) drawn = true;
            if (clipping_ && !(pathBox_ && covers(*pathBox_, page_))) state().clipped = true;
            clipping_ = false;
            pathOperations_ = 0;
            pathBox_.reset();
        } else if (op == "sh") {
            drawn = true;
        } else if (op == "g") {
            if (numbers_.size() == 1) {
                const uint32_t v = level(numbers_[0]);
                state().fill = v << 16 | v << 8 | v;
            }
        } else if (op == "rg") {
            if (numbers_.size() == 3)
                state().fill = level(numbers_[0]) << 16 | level(numbers_[1]) << 8 | level(numbers_[2]);
        } else if (op == "k" || op == "cs" || op == "sc" || op == "scn") {
            state().fill.reset();
        } else if (op == "gs") {
            noteGraphicsState(resources);
        } else if (op == "Do") {
            draw(resources, formDepth);
        }
    }

    static uint32_t level(double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }

    void noteGraphicsState(QPDFObjectHandle resources) {
        if (!resources.isDictionary()) return;
        QPDFObjectHandle states = resources.getKey("/ExtGState");
        if (!states.isDictionary()) return;
        QPDFObjectHandle gs = states.getKey(name_);
        if (!gs.isDictionary()) return;
        QPDFObjectHandle smask = gs.getKey("/SMask");
        QPDFObjectHandle blend = gs.getKey("/BM");
        const bool mode = blend.isName() && blend.getName() != "/Normal" && blend.getName() != "/Compatible";
        const bool alpha = (gs.getKey("/ca").isNumber() && gs.getKey("/ca").getNumericValue() < 1.0) ||
                           (gs.getKey("/CA").isNumber() && gs.getKey("/CA").getNumericValue() < 1.0);
        if ((smask.isDictionary() || mode || alpha)) state().blended = true;
    }

    void draw(QPDFObjectHandle resources, int formDepth) {
        if (!resources.isDictionary()) return;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        QPDFObjectHandle object = xobjects.getKey(name_);
        if (!object.isStream()) return;
        QPDFObjectHandle dict = object.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Image") {
            std::string why;
            const std::optional<Box> at = uprightBox(state().ctm, 0, 0, 1, 1);
            const bool stencil =
                dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
            const bool upright = at && state().ctm.a > 0 && state().ctm.d > 0;
            if (!upright || state().clipped || state().blended || (stencil && !state().fill) ||
                images.size() >= maxStrips) {
                drawn = true;
            } else {
                const bool opaque = isOpaqueImage(object, why);
                // An opaque image over the whole page hides what was drawn
                // before it, such as the white paper some writers paint.
                if (opaque && !stencil && covers(*at, page_)) {
                    images.clear();
                    drawn = false;
                }
                images.push_back({object, resources, *at, StencilColour{state().fill.value_or(0)},
                                  opaque ? std::string() : "an image with a " + why});
            }
        } else if (subtype.isName() && subtype.getName() == "/Form") {
            if (formDepth >= maxFormDepth) {
                refusal = "page draws forms inside forms more than " + std::to_string(maxFormDepth) + " deep";
                return;
            }
            ContentSink sink(maxContentBytes - std::min(maxContentBytes, contentBytes_));
            try {
                object.pipeStreamData(&sink, 0, qpdf_dl_generalized, true);
            } catch (const std::length_error&) {
                refusal = "page content larger than " + std::to_string(maxContentBytes >> 20) + " MB decoded";
                return;
            }
            contentBytes_ += sink.bytes.size();
            QPDFObjectHandle matrix = dict.getKey("/Matrix");
            Matrix m;
            if (matrix.isArray() && matrix.getArrayNItems() == 6) {
                double v[6];
                for (int i = 0; i < 6; ++i)
                    v[i] = matrix.getArrayItem(i).isNumber() ? matrix.getArrayItem(i).getNumericValue() : 0.0;
                m = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
            }
            stack_.push_back(stack_.back());
            const size_t outerBase = baseDepth_;
            baseDepth_ = stack_.size();
            state().ctm = times(m, state().ctm);
            const std::optional<Box> bbox = boxOf(dict.getKey("/BBox"));
            const std::optional<Box> shown =
                bbox ? uprightBox(state().ctm, bbox->left, bbox->bottom, bbox->width(), bbox->height())
                     : std::nullopt;
            if (!shown || !covers(*shown, page_)) state().clipped = true;
            QPDFObjectHandle own = dict.getKey("/Resources");
            walk(sink.bytes, own.isDictionary() ? own : resources, formDepth + 1);
            stack_.resize(baseDepth_);
            stack_.pop_back();
            baseDepth_ = outerBase;
        }
    }

    Box page_;
    std::vector<State> stack_{State{}};
    size_t baseDepth_ = 1;
    std::vector<double> numbers_;
    std::string name_;
    size_t operations_ = 0;
    size_t contentBytes_ = 0;
    size_t pathOperations_ = 0;
    std::optional<Box> pathBox_;
    bool clipping_ = false;
};

enum class PageKind { Scan, Drawn, Empty };

struct PageLayout {
    PageKind kind = PageKind::Drawn;
    std::string refusal;
    double boxWidth = 0, boxHeight = 0;  // the crop box, in points
    int quarterTurns = 0;                // clockwise, as /Rotate turns the page
    // A scan's strips from the top down, its pixels across and down, and its
    // resolution across and down before the turn.
    std::vector<Placement> strips;
    int32_t pixelsAcross = 0, pixelsDown = 0;
    double xDpi = 0, yDpi = 0;  // a scan's, or the rendering's
    // What poppler is asked for: pixels per inch of the page's own units.
    double xRes = 0, yRes = 0;
};

bool isTurned(const PageLayout& layout) { return layout.quarterTurns % 2 == 1; }

// How a page is made: a scan when its only paint is images without masks
// that, upright and of one width, stack into a rectangle covering the page.
PageLayout layoutOf(QPDFPageObjectHelper page, double renderDpi) {
    PageLayout layout;
    const std::optional<Box> media = boxOf(page.getMediaBox());
    std::optional<Box> box = media ? media : Box{0, 0, 612, 792};
    // A page object qpdf could not parse (nested past its bounds, say) is
    // left to poppler, which may read more of it, and rendered.
    const bool readable = page.getObjectHandle().isDictionary();
    if (const std::optional<Box> crop = boxOf(page.getAttribute("/CropBox", false))) {
        box->left = std::max(box->left, crop->left);
        box->bottom = std::max(box->bottom, crop->bottom);
        box->right = std::min(box->right, crop->right);
        box->top = std::min(box->top, crop->top);
    }
    if (!(box->width() >= 1.0 && box->height() >= 1.0)) {
        layout.refusal = "page has no area";
        return layout;
    }
    layout.boxWidth = box->width();
    layout.boxHeight = box->height();
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) layout.quarterTurns = static_cast<int>(((rotate.getIntValue() / 90) % 4 + 4) % 4);
    QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
    const double userUnit = unit.isNumber() && unit.getNumericValue() > 0 ? unit.getNumericValue() : 1.0;
    layout.xDpi = layout.yDpi = renderDpi;
    layout.xRes = layout.yRes = renderDpi * userUnit;

    if (!readable) return layout;
    ContentWalk walk(*box);
    walk.walkPage(page, page.getAttribute("/Resources", false));
    if (!walk.refusal.empty()) {
        layout.refusal = walk.refusal;
        return layout;
    }
    // Annotations with an appearance show over the page, as poppler renders them.
    QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
    bool annotated = false;
    if (annotations.isArray()) {
        for (QPDFObjectHandle a : annotations.aitems()) {
            if (!a.isDictionary() || !a.getKey("/AP").isDictionary()) continue;
            QPDFObjectHandle flags = a.getKey("/F");
            const long long f = flags.isInteger() ? flags.getIntValue() : 0;
            if ((f & (2 | 32)) == 0) annotated = true;
        }
    }
    if (walk.drawn || annotated) return layout;
    if (walk.images.empty()) {
        layout.kind = PageKind::Empty;
        return layout;
    }
    std::vector<Placement> strips = std::move(walk.images);
    std::stable_sort(strips.begin(), strips.end(),
                     [](const Placement& a, const Placement& b) { return a.at.top > b.at.top; });
    const int64_t across = strips[0].image.getDict().getKey("/Width").isInteger()
                               ? strips[0].image.getDict().getKey("/Width").getIntValue()
                               : 0;
    int64_t down = 0;
    Box union_ = strips[0].at;
    for (size_t i = 0; i < strips.size(); ++i) {
        QPDFObjectHandle dict = strips[i].image.getDict();
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        if (!w.isInteger() || !h.isInteger() || w.getIntValue() != across || h.getIntValue() < 1 ||
            h.getIntValue() > std::numeric_limits<int32_t>::max() || across < 1 ||
            across > std::numeric_limits<int32_t>::max())
            return layout;
        const Box& at = strips[i].at;
        if (i > 0) {
            // Strips meet within a row and share their sides and their rows' height.
            const Box& above = strips[i - 1].at;
            const double row = at.height() / static_cast<double>(h.getIntValue());
            const double rowAbove =
                above.height() /
                static_cast<double>(strips[i - 1].image.getDict().getKey("/Height").getIntValue());
            if (std::abs(above.bottom - at.top) > row || std::abs(at.left - above.left) > row ||
                std::abs(at.right - above.right) > row || std::abs(row / rowAbove - 1.0) > edgeTolerance)
                return layout;
        }
        down += h.getIntValue();
        union_.bottom = std::min(union_.bottom, at.bottom);
        union_.left = std::min(union_.left, at.left);
        union_.right = std::max(union_.right, at.right);
        if (down > std::numeric_limits<int32_t>::max()) return layout;
    }
    if (!fits(union_, *box)) return layout;
    layout.kind = PageKind::Scan;
    layout.strips = std::move(strips);
    layout.pixelsAcross = static_cast<int32_t>(across);
    layout.pixelsDown = static_cast<int32_t>(down);
    layout.xRes = across * pointsPerInch / union_.width();
    layout.yRes = down * pointsPerInch / union_.height();
    layout.xDpi = layout.xRes / userUnit;
    layout.yDpi = layout.yRes / userUnit;
    return layout;
}

// A rendered page's size as poppler rounds it: the page's extent in pixels
// plus a half, truncated.
void renderedSize(const PageLayout& layout, double xRes, double yRes, PageHeader& header) {
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
    const int32_t w = static_cast<int32_t>(std::min(layout.boxWidth * xRes / pointsPerInch + 0.5, limit));
    const int32_t h = static_cast<int32_t>(std::min(layout.boxHeight * yRes / pointsPerInch + 0.5, limit));
    header.width = isTurned(layout) ? h : w;
    header.height = isTurned(layout) ? w : h;
}

void sizeOf(const PageLayout& layout, PageHeader& header) {
    if (layout.kind == PageKind::Scan) {
        header.width = isTurned(layout) ? layout.pixelsDown : layout.pixelsAcross;
        header.height = isTurned(layout) ? layout.pixelsAcross : layout.pixelsDown;
    } else {
        renderedSize(layout, layout.xRes, layout.yRes, header);
    }
}

int32_t roundedDpi(double dpi) { return static_cast<int32_t>(std::lround(std::min(dpi, 1e9))); }

class PdfFile final : public ImageFile {
public:
    PdfFile(std::string path, std::unique_ptr<QPDF> pdf, std::vector<QPDFObjectHandle> pages,
            int32_t renderDpi, bool dpiGiven)
        : ImageFile(std::move(path), static_cast<int32_t>(pages.size())),
          pdf_(std::move(pdf)),
          pages_(std::move(pages)),
          layouts_(pages_.size()),
          renderDpi_(renderDpi),
          dpiGiven_(dpiGiven) {}

    bool readHeader(int32_t index, PageHeader& header, std::string& error) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        const PageLayout* layout = layoutAt(index, error);
        if (layout == nullptr) return false;
        sizeOf(*layout, header);
        return true;
    }

    bool readPage(int32_t index, DecodedPage& page, std::string& error) const override {
        page = DecodedPage{};
        std::unique_lock<std::mutex> lock(mutex_);
        const PageLayout* found = layoutAt(index, error);
        if (found == nullptr) return false;
        const PageLayout layout = *found;
        PageHeader header;
        sizeOf(layout, header);
        if (!checkPageSize(header.width, header.height, error)) return false;
        if (layout.kind == PageKind::Scan) {
            PixPtr pix;
            std::string reason;
            for (const Placement& strip : layout.strips)
                if (!strip.seeThrough.empty()) reason = strip.seeThrough;
            const ImageDecoding decoded =
                reason.empty() ? decodeScan(layout, pix, reason) : ImageDecoding::Unsupported;
            lock.unlock();
            if (decoded == ImageDecoding::Failed) {
                error = reason;
                return false;
            }
            if (decoded == ImageDecoding::Decoded) return finishScan(layout, std::move(pix), page, error);
            const int32_t dpi = roundedDpi(layout.xDpi);
            page.warnings.push_back("the page's scan is stored as " + reason +
                                    ", which is not decoded here: rendered at its " + std::to_string(dpi) +
                                    " dpi, slightly resampled");
            return render(index, layout, page, error);
        }
        lock.unlock();
        page.dpiAssumed = !dpiGiven_;
        if (!dpiGiven_)
            page.warnings.push_back(
                std::string(layout.kind == PageKind::Empty ? "empty page" : "page holds no scan") +
                ", so no resolution of its own: taken at " + std::to_string(renderDpi_) +
                " dpi (--dpi sets another)");
        if (layout.kind == PageKind::Empty) return whitePage(layout, header, page, error);
        return render(index, layout, page, error);
    }

    // qpdf is used under mutex_ and poppler under renderMutex_; the rest of
    // a page is its own copy of the layout and its own pixels, so that one
    // page renders while another's scan is decoded.
    bool readsPagesConcurrently() const override { return true; }

private:
    const PageLayout* layoutAt(int32_t index, std::string& error) const {
        if (index < 0 || index >= pageCount()) {
            error = "cannot read page (no such page)";
            return nullptr;
        }
        std::optional<PageLayout>& layout = layouts_[static_cast<size_t>(index)];
        if (!layout) {
            try {
                layout = layoutOf(QPDFPageObjectHelper(pages_[static_cast<size_t>(index)]), renderDpi_);
            } catch (const std::exception& e) {
                layout = PageLayout{};
                layout->refusal = std::string("cannot read page (damaged page: ") + e.what() + ")";
            }
        }
        if (!layout->refusal.empty()) {
            error = layout->refusal;
            return nullptr;
        }
        return &*layout;
    }

    // The strips decoded and stacked into one pix, under the file's lock
    // (qpdf reads the file).
    static ImageDecoding decodeScan(const PageLayout& layout, PixPtr& pix, std::string& reason) {
        std::vector<PixPtr> strips;
        try {
            for (const Placement& strip : layout.strips) {
                PixPtr one;
                const ImageDecoding decoded =
                    decodePdfImage(strip.image, strip.resources, strip.colour, one, reason);
                if (decoded != ImageDecoding::Decoded) return decoded;
                strips.push_back(std::move(one));
            }
        } catch (const std::exception& e) {
            reason = std::string("cannot read image (damaged data: ") + e.what() + ")";
            return ImageDecoding::Failed;
        }
        if (strips.size() == 1) {
            pix = std::move(strips[0]);
            return ImageDecoding::Decoded;
        }
        pix.reset(pixCreateNoInit(layout.pixelsAcross, layout.pixelsDown, 32));
        if (!pix) {
            reason = "out of memory decoding the image";
            return ImageDecoding::Failed;
        }
        l_int32 y = 0;
        for (const PixPtr& strip : strips) {
            pixRasterop(pix.get(), 0, y, layout.pixelsAcross, pixGetHeight(strip.get()), PIX_SRC, strip.get(),
                        0, 0);
            y += pixGetHeight(strip.get());
        }
        return ImageDecoding::Decoded;
    }

    static bool finishScan(const PageLayout& layout, PixPtr pix, DecodedPage& page, std::string& error) {
        if (layout.quarterTurns != 0) {
            pix.reset(pixRotateOrth(pix.get(), layout.quarterTurns));
            if (!pix) {
                error = "out of memory turning the page";
                return false;
            }
        }
        const int32_t across = roundedDpi(isTurned(layout) ? layout.yDpi : layout.xDpi);
        const int32_t down = roundedDpi(isTurned(layout) ? layout.xDpi : layout.yDpi);
        pixSetResolution(pix.get(), across, down);
        page.image = imageOfPix(std::move(pix));
        if (!page.image) {
            error = "out of memory decoding the image";
            return false;
        }
        page.dpi = across;
        return true;
    }

    // A page that draws nothing, white at its rendered size without
    // rendering; pages of one size share the pixels.
    bool whitePage(const PageLayout& layout, const PageHeader& header, DecodedPage& page,
                   std::string& error) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t bytes = static_cast<size_t>(header.width) * 4 * header.height;
        if (!white_ || whiteWidth_ != header.width || whiteHeight_ != header.height) {
            std::shared_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
            if (!pixels) {
                error = "out of memory for the page";
                return false;
            }
            std::memset(pixels.get(), 0xff, bytes);
            white_ = std::move(pixels);
            whiteWidth_ = header.width;
            whiteHeight_ = header.height;
        }
        Image& image = page.image;
        image.pixels = white_.get();
        image.width = header.width;
        image.height = header.height;
        image.bytesPerLine = static_cast<uint32_t>(header.width) * 4;
        image.order = ChannelOrder::RGBA;
        image.xDpi = roundedDpi(isTurned(layout) ? layout.yDpi : layout.xDpi);
        image.yDpi = roundedDpi(isTurned(layout) ? layout.xDpi : layout.yDpi);
        image.storage = white_;
        page.dpi = image.xDpi;
        page.drawsNothing = true;
        return true;
    }

    bool render(int32_t index, const PageLayout& layout, DecodedPage& page, std::string& error) const {
        const double xRes = layout.xRes, yRes = layout.yRes;
        PageHeader header;
        renderedSize(layout, xRes, yRes, header);
        if (!checkPageSize(header.width, header.height, error)) return false;
        // poppler's document is opened when a page first needs it, and
        // renders one page at a time.
        std::lock_guard<std::mutex> lock(renderMutex_);
        if (!poppler_) {
            poppler_.reset(poppler::document::load_from_file(path()));
            if (!poppler_ || poppler_->is_locked()) {
                poppler_.reset();
                error = "cannot render page (poppler cannot read the file)";
                return false;
            }
        }
        const std::unique_ptr<poppler::page> pdfPage(index < poppler_->pages() ? poppler_->create_page(index)
                                                                               : nullptr);
        if (!pdfPage) {
            error = "cannot render page (damaged page)";
            return false;
        }
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_render_hints(poppler::page_renderer::antialiasing |
                                  poppler::page_renderer::text_antialiasing);
        renderer.set_paper_color(0xffffffff);
        auto rendered = std::make_shared<poppler::image>(renderer.render_page(pdfPage.get(), xRes, yRes));
        // poppler rounds the page's extent on its own; a pixel either way
        // is its rounding, more would mean the page is not the one measured.
        if (!rendered->is_valid() || rendered->format() != poppler::image::format_argb32 ||
            std::abs(rendered->width() - header.width) > 1 ||
            std::abs(rendered->height() - header.height) > 1) {
            error = "cannot render page (damaged page or out of memory)";
            return false;
        }
        Image& image = page.image;
        image.pixels = reinterpret_cast<const uint8_t*>(rendered->const_data());
        image.width = rendered->width();
        image.height = rendered->height();
        image.bytesPerLine = static_cast<uint32_t>(rendered->bytes_per_row());
        // Each pixel is one native word 0xAARRGGBB, opaque over the white paper.
        image.order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ChannelOrder::BGRA : ChannelOrder::ARGB;
        image.xDpi = roundedDpi(isTurned(layout) ? layout.yDpi : layout.xDpi);
        image.yDpi = roundedDpi(isTurned(layout) ? layout.xDpi : layout.yDpi);
        image.storage = std::move(rendered);
        page.dpi = image.xDpi;
        return true;
    }

    mutable std::mutex mutex_;  // qpdf reads the file and caches objects
    std::unique_ptr<QPDF> pdf_;
    std::vector<QPDFObjectHandle> pages_;
    mutable std::vector<std::optional<PageLayout>> layouts_;
    int32_t renderDpi_;
    bool dpiGiven_;
    mutable std::shared_ptr<uint8_t[]> white_;
    mutable int32_t whiteWidth_ = 0, whiteHeight_ = 0;
    mutable std::mutex renderMutex_;
    mutable std::unique_ptr<poppler::document> poppler_;
};

void ignoreMessage(const std::string&, void*) {}

// The leaves of the page tree in order, each node visited once: what is
// left of a tree that qpdf refuses to walk, such as one whose kids lead
// back to their parent.
std::vector<QPDFObjectHandle> pagesOfDamagedTree(QPDF& pdf) {
    constexpr int maxTreeDepth = 64;
    std::vector<QPDFObjectHandle> pages;
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, int>> stack = {{pdf.getRoot().getKey("/Pages"), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node.isDictionary() || depth > maxTreeDepth) continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            if (node.isIndirect()) pages.push_back(node);
            continue;
        }
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
            stack.emplace_back(kids.getArrayItem(i), depth + 1);
    }
    return pages;
}

}  // namespace

void silencePdfLibrary() { poppler::set_debug_error_function(ignoreMessage, nullptr); }

std::unique_ptr<ImageFile> openPdf(const std::string& path, const OpenOptions& options, std::string& error) {
    auto pdf = std::make_unique<QPDF>();
    std::vector<QPDFObjectHandle> pages;
    try {
        // Warnings are about the file's repair, which the pages show anyway.
        std::shared_ptr<QPDFLogger> quiet = QPDFLogger::create();
        quiet->discard();
        quiet->setWarn(quiet->discard());
        quiet->setError(quiet->discard());
        quiet->setInfo(quiet->discard());
        pdf->setLogger(quiet);
        pdf->setSuppressWarnings(true);
        pdf->processFile(path.c_str());
        if (pdf->isEncrypted()) {
            error = "encrypted PDF (not supported)";
            return nullptr;
        }
        try {
            pages = pdf->getAllPages();
        } catch (const QPDFExc&) {
            pages = pagesOfDamagedTree(*pdf);
        }
    } catch (const QPDFExc& e) {
        error = e.getErrorCode() == qpdf_e_password ? "encrypted PDF (not supported)"
                                                    : "cannot read PDF (damaged or truncated file)";
        return nullptr;
    } catch (const std::exception&) {
        error = "cannot read PDF (damaged or truncated file)";
        return nullptr;
    }
    if (pages.empty()) {
        error = "PDF has no pages";
        return nullptr;
    }
    if (pages.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        error = "PDF has too many pages";
        return nullptr;
    }
    const int32_t dpi = options.renderDpi > 0 ? options.renderDpi : defaultRenderDpi;
    return std::make_unique<PdfFile>(path, std::move(pdf), std::move(pages), dpi, options.renderDpi > 0);
}

}  // namespace pageanalyzer
