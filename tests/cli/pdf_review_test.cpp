// pdf_review_test.cpp: PDF input and the review page, through the built
// tool. PDFs of the samples are written with Leptonica (each page one
// embedded scan); the others are assembled here object by object, so that
// each shows one thing: a drawn page, an image that does not fill its page,
// resources inherited down the page tree, a turned page, and the ways a PDF
// can fail.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using nlohmann::json;
using namespace toolrun;

const fs::path samples = SAMPLES_DIR;
// The order is also the page order of samplesPdf(), and the tests count on it: page i + 1 of that
// PDF is compared with entry i, mixed.png being second is why the text report must say "[page 2]:
// mixed page", and the four entries give "page 2 of 4" on the review page.
const std::vector<std::string> sampleNames = {"blank.jpg", "mixed.png", "photos.jpg", "text.tif"};

// Output order is kept, so tests can match records to inputs by index. A line that is not JSON
// makes json::parse throw, which fails the calling test.
std::vector<json> records(const ToolRun& run) {
    std::vector<json> objects;
    for (const std::string& line : lines(run.out))
        objects.push_back(json::parse(line));
    return objects;
}

// A PDF of `objects` (object i + 1 is objects[i], the catalog first) with a
// correct cross-reference table; `trailer` adds entries to the trailer.
std::string makePdf(const std::vector<std::string>& objects, const std::string& trailer = "") {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's own "N 0
        // obj" line. The first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list and belongs to none. Four objects give "0 5".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[32];
        // A cross-reference entry must be exactly 20 bytes, since readers find entry N by
        // multiplication: ten digits, a space, five digits, a space, "n", and a two-byte line end,
        // here space and newline. The buffer also holds the longest 64-bit offset: 20 digits, the
        // 10 bytes after them and the terminator make 31.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    // The fixed "/Root 1 0 R" is why the catalog has to be the first object. The startxref value
    // is the position of the word "xref", saved before the table was written.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Builds the text of a stream object, without its number, for makePdf() to wrap. /Length counts
// only `data`, not the newline put before "endstream". The result begins with "<< ", which the
// soft-mask case below relies on when it swaps those three characters for an opening with one more
// entry.
std::string stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A white gray image of `width` x `height` with a black bar across its top
// third, so that the page is not blank.
std::string grayImage(int width, int height) {
    // The cast comes before the multiplication so that the product is computed as size_t and not
    // as int.
    std::string pixels(static_cast<size_t>(width) * height, '\xff');
    // The bar leaves an eighth of the width free at each side. For 850 x 1100 it covers rows 183
    // to 237 and columns 106 to 743. A height below 20 would give a bar of no rows, and so a blank
    // image.
    for (int y = height / 6; y < height / 6 + height / 20; ++y)
        for (int x = width / 8; x < width - width / 8; ++x)
            pixels[static_cast<size_t>(y) * width + x] = '\0';
    return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                      std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                  pixels);
}

// It names object 2 as the root of the page tree, so each object list that starts with this
// catalog must have its /Pages node second.
const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
// Two filled black rectangles and no image, so a page with this content has no scan to take and
// must be rendered. Coordinates are in page units from the bottom left. On the 306 x 396 page of
// user-unit-drawn.pdf the first rectangle lies above the page, and only the second, at y 300 to
// 320, keeps it from being blank.
const std::string drawing = stream("", "0 0 0 rg 72 500 400 100 re f 72 300 300 20 re f");

fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch() / name;
    writeAll(path, bytes);
    return path;
}

// The samples as one PDF, one losslessly embedded scan per page.
const fs::path& samplesPdf() {
    // The initializer runs once per process, on first use, so tests that share the PDF do not
    // write it again.
    static const fs::path path = [] {
        const fs::path p = scratch() / "samples.pdf";
        SARRAY* files = sarrayCreate(0);
        for (const std::string& name : sampleNames)
            sarrayAddString(files, (samples / name).c_str(), L_COPY);
        // Flate is lossless, so even the JPEG samples reach the tool with the pixels they decode
        // to. The check is EXPECT because ASSERT returns without a value, which a lambda that
        // returns a path does not allow.
        EXPECT_EQ(saConvertFilesToPdf(files, 0, 1.0f, L_FLATE_ENCODE, 0, nullptr, p.c_str()), 0);
        sarrayDestroy(&files);
        return p;
    }();
    return path;
}

TEST(ToolPdf, EachScannedPageIsAnalysedAtItsImagesOwnResolution) {
    std::vector<std::string> args = {"analyze", "--json"};
    for (const std::string& name : sampleNames)
        args.push_back((samples / name).string());
    // The image files are analysed in one run, in the order of the PDF's pages, and serve as the
    // expected values. No width or resolution is written down here, so changed samples need no
    // change to this loop.
    const std::vector<json> originals = records(tool(args));
    const ToolRun run = tool({"analyze", "--json", samplesPdf().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> pages = records(run);
    ASSERT_EQ(pages.size(), originals.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(sampleNames[i]);
        // Page numbers in the records start at 1.
        EXPECT_EQ(pages[i].at("page"), i + 1);
        for (const char* key : {"width", "height", "dpi", "pageType", "isColor"})
            EXPECT_EQ(pages[i].at(key), originals[i].at(key)) << key;
        // Only the number of photos is compared, not where they lie.
        EXPECT_EQ(pages[i].at("photos").size(), originals[i].at("photos").size());
    }
    const ToolRun human = tool({"analyze", samplesPdf().string()});
    EXPECT_NE(human.out.find("samples.pdf [page 2]: mixed page"), std::string::npos) << human.out;
}

TEST(ToolPdf, PagesThatAreNotOneScanAreRenderedAtTheAskedResolution) {
    // The inside of a page dictionary, without its brackets, so that each case can add its own
    // entries. 612 x 792 points is 8.5 x 11 inches: 2550 x 3300 pixels at 300 dpi, 850 x 1100 at
    // 100.
    const std::string letter = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";
    // An image is drawn into the unit square, and the cm matrix stretches that square over the
    // whole page. The scan's resolution follows from its pixels and the page size: 1275 pixels
    // over 8.5 inches are 150 dpi.
    const std::string fullPage = stream("", "q 612 0 0 792 0 0 cm /Im1 Do Q");
    std::string nested = "<< >>";
    // Each pass wraps the dictionary in one more, so the result is 5000 levels deep.
    for (int i = 0; i < 5000; ++i)
        nested = "<< /XObject " + nested + " >>";
    // `objects` are numbered by position from 1, so a reference such as "5 0 R" means the fifth
    // string; inserting an object means renumbering those after it. Width, height and dpi are what
    // the page's record must say.
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        std::vector<std::string> options;
        int width, height, dpi;
    };
    // Cases with no options show which resolution the tool picks for itself: the scan's own where
    // one image is the page, and 300 for the drawn page. With /UserUnit 2 a 306 x 396 box measures
    // 612 x 792 points, so 850 pixels across it are 100 dpi and not 200. With /Rotate 90 the 850 x
    // 1100 scan is reported as 1100 x 850.
    const std::vector<Case> cases = {
        {"drawn.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< " + letter + " /Contents 4 0 R >>",
          drawing},
         {},
         2550,
         3300,
         300},
        {"drawn-100.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< " + letter + " /Contents 4 0 R >>",
          drawing},
         {"--dpi", "100"},
         850,
         1100,
         100},
        // A small picture on a page of text is no scan of the page.
        {"picture.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< " + letter + " /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>",
          stream("", "q 100 0 0 100 72 600 cm /Im1 Do Q"), grayImage(200, 200)},
         {"--dpi", "100"},
         850,
         1100,
         100},
        // The scan's resources come from the page tree's root, by reference.
        {"inherited.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 5 0 R >>",
          "<< " + letter + " /Contents 4 0 R >>", fullPage, "<< /XObject << /Im1 6 0 R >> >>",
          grayImage(1275, 1650)},
         {},
         1275,
         1650,
         150},
        // Kids that lead back to their parent, and resources nested past
        // any real file's depth: read within bounds, then rendered.
        {"looped.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R 2 0 R 2 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", drawing},
         {"--dpi", "100"},
         850,
         1100,
         100},
        {"nested.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources " + nested + " >>",
          drawing},
         {"--dpi", "100"},
         850,
         1100,
         100},
        // A scan under an OCR layer of invisible text is still the scan.
        {"ocr.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< " + letter + " /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>",
          stream("", "q 612 0 0 792 0 0 cm /Im1 Do Q BT 3 Tr /F1 12 Tf 72 700 Td (words) Tj ET"),
          grayImage(1275, 1650)},
         {},
         1275,
         1650,
         150},
        // Paper painted white under the scan is hidden by it.
        {"painted-under.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< " + letter + " /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>",
          stream("", "1 g 0 0 612 792 re f q 612 0 0 792 0 0 cm /Im1 Do Q"), grayImage(1275, 1650)},
         {},
         1275,
         1650,
         150},
        // A page in units of two points: the scan's dpi and the rendering
        // count them.
        {"user-unit-scan.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 306 396] /UserUnit 2 /Contents 4 0 R /Resources << "
          "/XObject << /Im1 5 0 R >> >> >>",
          stream("", "q 306 0 0 396 0 0 cm /Im1 Do Q"), grayImage(850, 1100)},
         {},
         850,
         1100,
         100},
        {"user-unit-drawn.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 306 396] /UserUnit 2 /Contents 4 0 R >>", drawing},
         {"--dpi", "100"},
         850,
         1100,
         100},
        // Drawn in a form that is drawn in a form, it is still the scan.
        {"forms.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< " + letter + " /Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R >> >> >>",
          stream("", "q /Fm1 Do Q"),
          stream(
              "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Fm2 6 0 R >> >>",
              "/Fm2 Do"),
          stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [612 0 0 792 0 0] /Resources << "
                 "/XObject << /Im1 7 0 R >> >>",
                 "/Im1 Do"),
          grayImage(850, 1100)},
         {},
         850,
         1100,
         100},
        {"turned.pdf",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< " + letter + " /Rotate 90 /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>",
          fullPage, grayImage(850, 1100)},
         {},
         1100,
         850,
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"analyze", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(write(c.name, makePdf(c.objects)).string());
        const ToolRun run = tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<json> pages = records(run);
        // For looped.pdf this also shows that the page tree's loops do not yield the same page
        // twice.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].at("width"), c.width);
        EXPECT_EQ(pages[0].at("height"), c.height);
        EXPECT_EQ(pages[0].at("dpi"), c.dpi);
        // A rendering of the right size that lost its content would pass the checks above; the
        // black drawn on each of these pages makes it fail here.
        EXPECT_NE(pages[0].at("pageType"), "blank");
    }
}

// A scan in a colour space not decoded here, or one the page shows through,
// is rendered at its own resolution, and says so.
TEST(ToolPdf, AScanNotDecodedHereIsRenderedAtItsResolutionWithAWarning) {
    // Four bytes per pixel, in the order cyan, magenta, yellow, black. Zero is no ink, so the
    // image starts out white.
    std::string cmyk(static_cast<size_t>(850) * 1100 * 4, '\0');
    // Index 3 and every fourth after it is a pixel's black component. Stopping at a third of the
    // bytes blackens about the top 366 of the 1100 rows, so the page is not blank.
    for (size_t i = 3; i < cmyk.size() / 3; i += 4)
        cmyk[i] = '\xff';
    // A mask of 255 throughout is fully opaque: the page looks just like the gray image, and the
    // mask's presence alone is what sets the case apart.
    const std::string opaque(static_cast<size_t>(850) * 1100, '\xff');
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/XObject << /Im1 5 0 R >> >> >>";
    // The colour space is left out for the cases to add. The size is 100 dpi on a letter page,
    // which differs from the default of 300, so a result of 100 can only come from the scan.
    const std::string image = "/Type /XObject /Subtype /Image /Width 850 /Height 1100 /BitsPerComponent 8 ";
    // `why` is the middle of the expected warning; the loop below puts the fixed words around it
    // and looks for the whole sentence.
    const struct {
        const char* name;
        std::string pdf;
        const char* why;
    } cases[] = {
        {"cmyk.pdf",
         makePdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                  stream("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
                  stream(image + "/ColorSpace /DeviceCMYK", cmyk)}),
         "stored as the DeviceCMYK colour space"},
        {"soft-mask.pdf",
         makePdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                  stream("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
                  grayImage(850, 1100).replace(0, 3, "<< /SMask 6 0 R "),
                  stream(image + "/ColorSpace /DeviceGray", opaque)}),
         "stored as an image with a soft mask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = tool({"analyze", "--json", write(c.name, c.pdf).string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<json> reports = records(run);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].at("width"), 850);
        EXPECT_EQ(reports[0].at("height"), 1100);
        EXPECT_EQ(reports[0].at("dpi"), 100);
        EXPECT_NE(reports[0].at("pageType"), "blank");
        EXPECT_NE(run.err.find(std::string("warning: the page's scan is ") + c.why +
                               ", which is not decoded here: rendered at its 100 dpi"),
                  std::string::npos)
            << run.err;
    }
}

TEST(ToolPdf, AnEmptyPageIsBlankAtTheAskedResolutionAndSaysSo) {
    // The page size stands on the tree node, so both pages inherit it. The first page has a
    // content stream that paints nothing, the second has no content at all, and both must come out
    // the same.
    const std::string pages = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>";
    const fs::path path = write(
        "empty-pages.pdf", makePdf({catalog, pages, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                                    "<< /Type /Page /Parent 2 0 R >>", stream("", "q 1 0 0 1 0 0 cm Q")}));
    const ToolRun run = tool({"analyze", "--json", path.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> reports = records(run);
    ASSERT_EQ(reports.size(), 2u);
    for (const json& report : reports) {
        EXPECT_EQ(report.at("pageType"), "blank");
        EXPECT_EQ(report.at("width"), 2550);
        EXPECT_EQ(report.at("height"), 3300);
        EXPECT_EQ(report.at("dpi"), 300);
        // A record without the key counts as false, so the check fails with a message instead of
        // throwing.
        EXPECT_EQ(report.value("dpiAssumed", false), true);
    }
    EXPECT_NE(
        run.err.find(path.string() + ": page 1: warning: empty page, so no resolution of its own: taken at "
                                     "300 dpi"),
        std::string::npos)
        << run.err;
    // As the analyzer answers the same white paper as an image.
    PIX* paper = pixCreate(2550, 3300, 8);
    // New pixels are zero, which is black at 8 bits per pixel; setting all bits makes the paper
    // white.
    pixSetAll(paper);
    // The PNG carries the same 300 dpi that is assumed for the empty page, so the two records can
    // agree on dpi.
    pixSetResolution(paper, 300, 300);
    const fs::path white = scratch() / "paper.png";
    ASSERT_EQ(pixWrite(white.c_str(), paper, IFF_PNG), 0);
    pixDestroy(&paper);
    json image = records(tool({"analyze", "--json", white.string()})).at(0);
    json page = reports[0];
    // These keys tell where a record came from, not what is on the paper. Whatever else is in the
    // two records must be equal.
    for (json* record : {&image, &page})
        for (const char* key : {"file", "page", "dpiAssumed"})
            record->erase(key);
    EXPECT_EQ(page, image);
    // When --dpi is given nothing is assumed, so both the warning and the dpiAssumed mark must be
    // gone.
    const ToolRun asked = tool({"analyze", "--json", "--dpi", "100", path.string()});
    EXPECT_EQ(asked.err, "") << "the resolution asked for is no news";
    EXPECT_FALSE(records(asked).at(0).contains("dpiAssumed"));
}

// Small files that would make the renderer spend without bound: each page
// is refused with its reason, and the file's other pages go on.
TEST(ToolPdf, APageNestedPastAnyRealPageIsRefused) {
    std::string deep;
    // Each "q" saves the graphics state and none is restored, so the first page goes 200000 states
    // deep before it draws.
    for (int i = 0; i < 200000; ++i)
        deep += "q ";
    const std::string letter = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";
    // The first page has the unrestored states. The second draws a form that draws itself twice,
    // so the work would double with each level. The third nests three states and restores them,
    // and shows that ordinary nesting is accepted.
    const fs::path path =
        write("nested-states.pdf",
              makePdf({catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                       "<< " + letter + " /Contents 6 0 R >>",
                       "<< " + letter + " /Contents 7 0 R /Resources << /XObject << /Fm1 8 0 R >> >> >>",
                       "<< " + letter + " /Contents 9 0 R >>",
                       stream("", deep + "0 0 0 rg 72 500 400 100 re f"), stream("", "/Fm1 Do"),
                       stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << "
                              "/Fm1 8 0 R >> >>",
                              "/Fm1 Do /Fm1 Do"),
                       stream("", "q q q 0 0 0 rg 72 500 400 100 re f Q Q Q")}));
    const ToolRun run = tool({"analyze", "--json", "--dpi", "50", path.string()});
    // One failed page is enough for status 1, even though the third page succeeds.
    EXPECT_EQ(run.status, 1);
    const std::vector<json> reports = records(run);
    // A refused page still gets a record, which keeps the indexes below in step with the pages.
    ASSERT_EQ(reports.size(), 3u) << run.out << run.err;
    EXPECT_NE(reports[0].value("error", "").find("graphics states more than 256 deep"), std::string::npos)
        << reports[0].dump();
    EXPECT_NE(reports[1].value("error", "").find("forms inside forms"), std::string::npos)
        << reports[1].dump();
    // 612 points at 50 dpi are 425 pixels.
    EXPECT_EQ(reports[2].at("width"), 425);
}

TEST(ToolPdf, BadPdfsGetOneErrorLineAndTheOtherFilesGoOn) {
    const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
    const std::string id = "<00112233445566778899aabbccddeeff>";
    // 64 hex digits are 32 bytes, the length that /O and /U have at revision 2. The content is
    // filler.
    const std::string hash32 = "<" + std::string(64, 'a') + ">";
    // Read whole, but only its first 40 bytes are used, for truncated.pdf: a header with no
    // cross-reference table behind it.
    const std::string full = toolrun::readAll(samplesPdf());
    // `reason` has to occur somewhere in the record's error text, so it need not be the full
    // message.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"locked.pdf",
         makePdf({catalog, pages, page, drawing,
                  "<< /Filter /Standard /V 1 /R 2 /O " + hash32 + " /U " + hash32 + " /P -4 >>"},
                 "/Encrypt 5 0 R /ID [" + id + " " + id + "]"),
         "encrypted PDF"},
        {"garbage.pdf", "%PDF-1.4\n" + std::string(3000, '\x7f') + "\n%%EOF\n", "PDF"},
        {"empty.pdf", makePdf({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}), "PDF"},
        {"truncated.pdf", full.substr(0, 40), "PDF"},
    };
    std::vector<std::string> args = {"analyze", "--json"};
    for (const Case& c : cases)
        args.push_back(write(c.name, c.bytes).string());
    // The good file comes last, so its record can only appear if the run went on after each bad
    // one.
    args.push_back((samples / "text.tif").string());
    const ToolRun run = tool(args);
    EXPECT_EQ(run.status, 1);
    const std::vector<json> reports = records(run);
    const std::vector<std::string> errors = lines(run.err);
    ASSERT_EQ(reports.size(), cases.size() + 1) << run.out << run.err;
    ASSERT_EQ(errors.size(), cases.size()) << run.err;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // These files fail as a whole, before any page is reached, so the record must not name a
        // page.
        EXPECT_FALSE(reports[i].contains("page")) << reports[i].dump();
        EXPECT_NE(reports[i].value("error", "").find(cases[i].reason), std::string::npos)
            << reports[i].dump();
        // rfind with position 0 matches only at the start of the line, so this checks the prefix:
        // the program's name, then the path of the file that failed.
        EXPECT_EQ(errors[i].rfind("pageanalyzer: " + (scratch() / cases[i].name).string() + ": ", 0), 0u)
            << errors[i];
    }
    EXPECT_EQ(reports.back().at("pageType"), "text");
}

TEST(ToolPdf, APageBeyondTheSizeLimitsIsRefusedAndTheOtherPagesGoOn) {
    // 14400 points square at 2000 dpi: 400000 pixels a side, refused from
    // the page size alone (rendering it would ask for 640 GB).
    const fs::path path = write(
        "huge.pdf", makePdf({catalog, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 36] /Contents 4 0 R >>", drawing,
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 4 0 R >>"}));
    const ToolRun run = tool({"analyze", "--json", "--dpi", "2000", path.string()});
    EXPECT_EQ(run.status, 1);
    const std::vector<json> reports = records(run);
    ASSERT_EQ(reports.size(), 2u) << run.out << run.err;
    EXPECT_EQ(reports[0].at("width"), 1000);
    // Unlike a file that cannot be opened, a refused page is reported with its number.
    EXPECT_EQ(reports[1].at("page"), 2);
    EXPECT_NE(reports[1].value("error", "").find("too large"), std::string::npos) << reports[1].dump();
    EXPECT_NE(run.err.find(path.string() + ": page 2: image too large"), std::string::npos) << run.err;
}

// Copies of a small scan PDF cut short or with bytes overwritten by the
// openings of nested syntax, at offsets spread over the file: each is read
// to a report or an error, never a crash or a hang.
TEST(ToolPdf, DamagedCopiesEndInAReportOrAnError) {
    // The page is a tenth of a letter page each way, so 85 x 110 pixels are again 100 dpi. Its
    // resources are inherited and by reference, which gives the damage more links to break.
    const std::string pdf =
        makePdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 5 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 61.2 79.2] /Contents 4 0 R >>",
                 stream("", "q 61.2 0 0 79.2 0 0 cm /Im1 Do Q"), "<< /XObject << /Im1 6 0 R >> >>",
                 grayImage(85, 110)});
    const std::vector<std::string> patches = {"<<<<<<<<",    "[[[[[[[[", "((((((((", "99999999999999999999",
                                              "0 0 R 0 0 R", ">>]>>]"};
    std::vector<std::string> args = {"analyze", "--json"};
    constexpr int variants = 24;
    for (int i = 0; i < variants; ++i) {
        // Most offsets fall among the dictionaries, before the pixels.
        const size_t at = static_cast<size_t>(i) * (i % 2 == 0 ? 17 : 29) % pdf.size();
        std::string damaged = pdf;
        // Every third variant is cut off at its offset; variant 0 so becomes an empty file. The
        // others are overwritten: variant 1 gets eight "[" at offset 29, inside the catalog.
        if (i % 3 == 0) {
            damaged.resize(at);
        } else {
            const std::string& patch = patches[static_cast<size_t>(i) % patches.size()];
            // As many bytes are removed as are put in, so the file keeps its length and the
            // cross-reference offsets still point where they did. The minimum stops a patch at the
            // end of the file.
            damaged.replace(at, std::min(patch.size(), damaged.size() - at), patch);
        }
        args.push_back(write("damaged-" + std::to_string(i) + ".pdf", damaged).string());
    }
    // All variants go through one process, so a crash on one would also cost the records of those
    // after it.
    const ToolRun run = tool(args);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
    // A damaged file may still give several records, one per page, so file names are counted once
    // each. Each variant has to appear.
    std::set<std::string> reported;
    for (const json& record : records(run))
        reported.insert(record.at("file").get<std::string>());
    EXPECT_EQ(reported.size(), static_cast<size_t>(variants)) << run.out << run.err;
}

// --- The review page ---------------------------------------------------------

TEST(ToolReview, WritesThePageAndItsImagesAndReportsFailures) {
    const fs::path out = scratch() / "review";
    // The PNG signature is right and what follows is not, so the file looks like a PNG but cannot
    // be decoded.
    const fs::path broken = write("broken.png", "\x89PNG\r\n\x1a\n not a png");
    const ToolRun run = tool({"review", samplesPdf().string(), (samples / "photos.jpg").string(),
                              broken.string(), "-o", out.string(), "-j", "3"});
    EXPECT_EQ(run.status, 1) << run.err;
    // Four pages of the PDF, photos.jpg and the broken file make six: an input that fails still
    // has its place on the page. Standard output must hold this line and nothing more.
    EXPECT_EQ(run.out, "wrote " + (out / "index.html").string() + " (6 pages)\n");
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    const std::string page = readAll(out / "index.html");
    size_t cards = 0, images = 0;
    for (size_t at = page.find("<article"); at != std::string::npos; at = page.find("<article", at + 1))
        ++cards;
    EXPECT_EQ(cards, 6u);
    // Every image the page names is beside it, and nothing from elsewhere.
    for (size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at + 1)) {
        // Five is the length of the text searched for, so `start` is the first character of the
        // attribute's value, which runs up to the next quote.
        const size_t start = at + 5;
        const std::string src = page.substr(start, page.find('"', start) - start);
        EXPECT_EQ(src.rfind("images/", 0), 0u) << src;
        EXPECT_TRUE(fs::is_regular_file(out / src)) << src;
        ++images;
    }
    // The five readable pages have a thumbnail each, and the other six images are photos. The
    // broken file adds none, though it has a card.
    EXPECT_EQ(images, 4u + 1u + 3u + 3u) << "a thumbnail per page and every photo";
    // With no "http" anywhere in it, the page holds no absolute web address and can be opened
    // without a network.
    EXPECT_EQ(page.find("http"), std::string::npos);
    // The failed input must be named to the reader of the page, not only on standard error.
    EXPECT_NE(page.find(broken.filename().string()), std::string::npos);
    EXPECT_NE(page.find("page 2 of 4"), std::string::npos);
}

TEST(ToolReview, UsageErrors) {
    // Status 2 stands for a call that cannot be carried out, as against 1 for a run in which some
    // input failed.
    EXPECT_EQ(tool({"review", (samples / "blank.jpg").string()}).status, 2) << "no -o";
    // A regular file already has the name given to -o, so no directory can be made there.
    const fs::path file = write("not-a-folder", "x");
    const ToolRun run = tool({"review", (samples / "blank.jpg").string(), "-o", file.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot make output directory"), std::string::npos) << run.err;
}

}  // namespace
