// pageanalyzer_module.cpp: the page pipeline for Python (pageanalyzer._native).
//   analyze       a page in an array: its record as JSON text, and each photo's exact rectangle
//   extract       one photo of such a page, cut out as the tool's extract saves it
//   ImageFile     the pages of an image file, decoded into arrays
//   analyze_file  every page of a file, as the tool's JSON lines
//   settings      the effective settings of a dpi as JSON text
//
// A page's colour array is viewed, not copied: the raster points at the
// buffer and its row stride is bytesPerLine (a gray array's levels are
// spread to RGB, as the tool does with a gray file). The buffer export is
// held until the analysis is done, so the array can be neither resized nor
// freed while the GIL is released. The package's __init__.py turns the JSON text into dicts,
// so that a dict is exactly what json.loads makes of the tool's line.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <malloc.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "Page.h"
#include "SettingsFields.h"

namespace py = pybind11;

namespace {

// A file that cannot be opened or decoded, as Python's own I/O reports one.
[[noreturn]] void raiseFileError(const std::string& message) {
    // The path's bytes need not be UTF-8; Python decodes them as it does
    // file names, so that os.fsencode gives them back.
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text != nullptr) {
        PyErr_SetObject(PyExc_OSError, text);
        Py_DECREF(text);
    }
    throw py::error_already_set();
}

using pageanalyzer::ChannelOrder;

// A path is handed to the C library, which would stop at a NUL and open
// another file than the one named; Python's own open refuses it so.
void checkPath(const std::string& path, const char* what) {
    if (path.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + ": embedded null byte");
}

// As the tool: a dpi from 1 to maxDpi, and the file's own where none is given.
using pageanalyzer::maxDpi;

int effectiveDpi(int fileDpi) { return pageanalyzer::pageDpi(0, fileDpi); }

// The analyzer keeps its planes from page to page; one per thread, so that
// threads running with the GIL released never share one.
pageanalyzer::PageAnalyzer& threadAnalyzer() {
    thread_local pageanalyzer::PageAnalyzer analyzer;
    return analyzer;
}

void checkDpi(int dpi) {
    if (dpi < 1 || dpi > maxDpi)
        throw py::value_error("dpi: expected a whole number from 1 to " + std::to_string(maxDpi) + ", got " +
                              std::to_string(dpi));
}

pageanalyzer::SettingsOverrides overridesOf(const std::string& text) {
    pageanalyzer::SettingsOverrides overrides;
    std::string error;
    if (!text.empty() && !overrides.mergeJson(text, error)) throw py::value_error("settings: " + error);
    return overrides;
}

// How a page is analysed beyond its settings, as the tool's --raw and
// --working-dpi; a working dpi below 0 is the default.
pageanalyzer::PageOptions pageOptionsOf(bool raw, int workingDpi) {
    pageanalyzer::PageOptions options;
    options.raw = raw;
    if (workingDpi > maxDpi)
        throw py::value_error("working_dpi: expected a whole number from 0 to " + std::to_string(maxDpi) +
                              ", got " + std::to_string(workingDpi));
    if (workingDpi >= 0) options.workingDpi = workingDpi;
    return options;
}

pageanalyzer::Settings settingsAt(int dpi, const pageanalyzer::SettingsOverrides& overrides) {
    pageanalyzer::Settings settings = pageanalyzer::settingsForDpi(dpi);
    overrides.applyTo(settings);
    return settings;
}

std::string typeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

std::string shapeText(const std::vector<py::ssize_t>& values) {
    std::string text = "(";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(values[i]);
    return text + (values.size() == 1 ? ",)" : ")");
}

// `channels` for an image of `count` channels: the 3-byte orders, or the
// 4-byte ones, where RGB and BGR name the colours of RGBA and BGRA.
ChannelOrder orderOf(const std::string& channels, py::ssize_t count) {
    struct Name {
        const char* name;
        ChannelOrder order;
    };
    static const Name three[] = {{"RGB", ChannelOrder::RGB}, {"BGR", ChannelOrder::BGR}};
    static const Name four[] = {{"RGBA", ChannelOrder::RGBA}, {"BGRA", ChannelOrder::BGRA},
                                {"ARGB", ChannelOrder::ARGB}, {"ABGR", ChannelOrder::ABGR},
                                {"RGB", ChannelOrder::RGBA},  {"BGR", ChannelOrder::BGRA}};
    if (count == 3) {
        for (const Name& n : three)
            if (channels == n.name) return n.order;
        throw py::value_error("channels: expected \"RGB\" or \"BGR\" for an (h, w, 3) image, got \"" +
                              channels + "\"");
    }
    for (const Name& n : four)
        if (channels == n.name) return n.order;
    throw py::value_error(
        "channels: expected \"RGBA\", \"BGRA\", \"ARGB\" or \"ABGR\" (or \"RGB\", \"BGR\") for an (h, w, 4) "
        "image, got \"" +
        channels + "\"");
}

// An array's pixels as the analyzer's raster; `info` holds the buffer. A
// gray array's levels are spread to RGB in `spread`, which the raster then
// points at, as the tool turns a gray file into RGB for the analyzer.
struct PageView {
    py::buffer_info info;
    std::vector<uint8_t> spread;
    pageanalyzer::Raster raster;
};

void checkSize(const py::buffer_info& info, py::ssize_t height, py::ssize_t width) {
    if (height < 1 || width < 1) throw py::value_error("image: empty, shape " + shapeText(info.shape));
    if (height > std::numeric_limits<int32_t>::max() || width > std::numeric_limits<int32_t>::max())
        throw py::value_error("image: too large for the analyzer, shape " + shapeText(info.shape));
}

// An (h, w) or (h, w, 1) array of gray levels as an RGB raster of its own;
// the levels are copied, so any strides do.
void spreadGray(PageView& view) {
    const py::buffer_info& info = view.info;
    const py::ssize_t height = info.shape[0], width = info.shape[1];
    checkSize(info, height, width);
    if (width > std::numeric_limits<uint32_t>::max() / 3)
        throw py::value_error("image: too large for the analyzer, shape " + shapeText(info.shape));
    const py::ssize_t rowStride = info.strides[0], pixelStride = info.strides[1];
    const auto* levels = static_cast<const uint8_t*>(info.ptr);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    view.spread.resize(rowBytes * static_cast<size_t>(height));
    {
        py::gil_scoped_release release;
        for (py::ssize_t y = 0; y < height; ++y) {
            const uint8_t* p = levels + y * rowStride;
            uint8_t* d = view.spread.data() + static_cast<size_t>(y) * rowBytes;
            for (py::ssize_t x = 0; x < width; ++x, p += pixelStride, d += 3)
                d[0] = d[1] = d[2] = *p;
        }
    }
    view.raster =
        pageanalyzer::Raster{view.spread.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                             static_cast<uint32_t>(rowBytes), ChannelOrder::RGB};
}

PageView viewOf(py::handle image, const std::string& channels) {
    const std::string expected =
        "image: expected a uint8 array of shape (h, w), (h, w, 1), (h, w, 3) or (h, w, 4)";
    if (!PyObject_CheckBuffer(image.ptr())) throw py::type_error(expected + ", got " + typeName(image));
    PageView view{py::reinterpret_borrow<py::buffer>(image).request(), {}, {}};
    const py::buffer_info& info = view.info;
    if (info.itemsize != 1 || (info.format != "B" && info.format != "=B" && info.format != "<B")) {
        std::string dtype = py::hasattr(image, "dtype") ? std::string(py::str(image.attr("dtype")))
                                                        : "format \"" + info.format + "\"";
        throw py::type_error(expected + ", got " + dtype);
    }
    if (info.ndim == 2 || (info.ndim == 3 && info.shape[2] == 1)) {
        spreadGray(view);
        return view;
    }
    if (info.ndim != 3 || (info.shape[2] != 3 && info.shape[2] != 4))
        throw py::value_error(expected + ", got shape " + shapeText(info.shape));
    const py::ssize_t height = info.shape[0], width = info.shape[1], step = info.shape[2];
    checkSize(info, height, width);
    if (info.strides[2] != 1 || info.strides[1] != step)
        throw py::value_error("image: each row's pixels must be packed, strides (row, " +
                              std::to_string(step) + ", 1); got strides " + shapeText(info.strides) +
                              " (numpy.ascontiguousarray makes such a copy)");
    if (info.strides[0] < width * step)
        throw py::value_error("image: the row stride must be positive and at least a row of pixels (" +
                              std::to_string(width * step) + " bytes); got strides " +
                              shapeText(info.strides));
    if (info.strides[0] > std::numeric_limits<uint32_t>::max())
        throw py::value_error("image: too large for the analyzer, shape " + shapeText(info.shape));
    view.raster = pageanalyzer::Raster{static_cast<const uint8_t*>(info.ptr), static_cast<int32_t>(width),
                                       static_cast<int32_t>(height), static_cast<uint32_t>(info.strides[0]),
                                       orderOf(channels, step)};
    return view;
}

// A photo's rectangle and colour as Python carries them between analyze
// and extract: (id, top, left, width, height, rotWidth, rotHeight,
// originX, originY, angle, isColor), the angle in radians unrounded.
using RegionTuple =
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double, bool>;

RegionTuple tupleOf(const pageanalyzer::FoundRegion& photo) {
    const pageanalyzer::Region& r = photo.region;
    return {r.id,        r.top,     r.left,    r.width, r.height,     r.rotWidth,
            r.rotHeight, r.originX, r.originY, r.angle, photo.isColor};
}

pageanalyzer::FoundRegion foundRegionOf(const RegionTuple& t) {
    pageanalyzer::FoundRegion photo;
    auto& [id, top, left, width, height, rotWidth, rotHeight, originX, originY, angle, isColor] = t;
    photo.id = id;
    photo.region =
        pageanalyzer::Region{id, top, left, width, height, rotWidth, rotHeight, originX, originY, angle};
    photo.isColor = isColor;
    return photo;
}

void raiseFor(const pageanalyzer::PageError& error) {
    switch (error.code) {
    case pageanalyzer::PageErrorCode::BadRaster:
        throw py::value_error("image: " + error.message);
    case pageanalyzer::PageErrorCode::BadArgument:
        throw py::value_error(error.message);
    case pageanalyzer::PageErrorCode::NoMemory:
        throw std::bad_alloc();
    case pageanalyzer::PageErrorCode::Failed:
        break;
    }
    throw std::runtime_error(error.message);
}

// The record of one page in an array and the rectangles of its photos.
std::pair<std::string, std::vector<RegionTuple>> analyze(py::handle image, int dpi,
                                                         const std::string& settingsText,
                                                         const std::string& channels, bool raw,
                                                         int workingDpi) {
    checkDpi(dpi);
    const pageanalyzer::PageOptions options = pageOptionsOf(raw, workingDpi);
    const pageanalyzer::Settings settings = settingsAt(dpi, overridesOf(settingsText));
    const PageView view = viewOf(image, channels);
    std::optional<pageanalyzer::PageResult> result;
    {
        py::gil_scoped_release release;
        result.emplace(pageanalyzer::analyzePage(threadAnalyzer(), view.raster, dpi, settings, options));
    }
    if (!*result) raiseFor(result->error());
    pageanalyzer::PageReport report;
    report.analysis = **result;
    std::vector<RegionTuple> photos;
    for (const pageanalyzer::FoundRegion& photo : (*result)->photos)
        photos.push_back(tupleOf(photo));
    return {pageanalyzer::jsonRecord(report, false), std::move(photos)};
}

// The image's pixels into `dest`: gray levels as they are, colour as RGB.
void copyPixels(const pageanalyzer::Image& image, uint8_t* dest) {
    const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
    if (image.gray) {
        for (size_t y = 0; y < height; ++y)
            std::memcpy(dest + y * width, image.pixels + y * image.bytesPerLine, width);
        return;
    }
    const pageanalyzer::ChannelBytes at = pageanalyzer::channelBytes(image.order);
    const int step = pageanalyzer::bytesPerPixel(image.order);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* p = image.pixels + y * image.bytesPerLine;
        uint8_t* d = dest + y * width * 3;
        for (size_t x = 0; x < width; ++x, p += step, d += 3) {
            d[0] = p[at.red];
            d[1] = p[at.green];
            d[2] = p[at.blue];
        }
    }
}

// An image as an array of its own: (h, w) gray levels, or (h, w, 3) RGB.
py::array arrayOf(const pageanalyzer::Image& image) {
    const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
    py::array_t<uint8_t> out =
        image.gray ? py::array_t<uint8_t>({height, width}) : py::array_t<uint8_t>({height, width, size_t{3}});
    uint8_t* dest = out.mutable_data();
    {
        py::gil_scoped_release release;
        copyPixels(image, dest);
    }
    return out;
}

py::array extract(py::handle image, const RegionTuple& region, const std::string& channels) {
    const PageView view = viewOf(image, channels);
    const pageanalyzer::FoundRegion photo = foundRegionOf(region);
    if (std::string problem = pageanalyzer::regionProblem(photo.region); !problem.empty())
        throw py::value_error("photo: " + problem);
    pageanalyzer::Image crop;
    {
        py::gil_scoped_release release;
        crop = pageanalyzer::extractPhoto(view.raster, photo);
    }
    if (!crop) throw py::value_error("photo: nothing left to cut out of this image (empty rectangle)");
    return arrayOf(crop);
}

// An opened image file; each page is decoded when it is read. A `dpi`
// other than 0 wins over the file's, and is the one a PDF page is rendered
// at, as the tool's --dpi.
class File {
public:
    File(const std::string& path, int dpi) : dpi_(dpi) {
        checkPath(path, "path");
        if (dpi != 0) checkDpi(dpi);
        std::string error;
        {
            py::gil_scoped_release release;
            file_ = pageanalyzer::openImage(path, error, {dpi});
        }
        if (!file_) raiseFileError(path + ": " + error);
    }

    int32_t pageCount() const { return file_->pageCount(); }

    // Page `index` (from 0) in RGB and the dpi the tool analyses it at.
    std::pair<py::array, int> read(int32_t index) const {
        if (index < 0 || index >= file_->pageCount())
            throw py::index_error(file_->path() + ": no page " + std::to_string(index + 1) + " of " +
                                  std::to_string(file_->pageCount()));
        pageanalyzer::DecodedPage page;
        std::string error;
        bool ok = false;
        {
            py::gil_scoped_release release;
            ok = file_->readPage(index, page, error);
        }
        if (!ok) raiseFileError(file_->path() + ": page " + std::to_string(index + 1) + ": " + error);
        return {arrayOf(page.image), dpi_ != 0 ? dpi_ : effectiveDpi(page.dpi)};
    }

private:
    int dpi_;
    std::unique_ptr<pageanalyzer::ImageFile> file_;
};

// Every page of `path` as the tool reports it, one JSON line each, the
// file's error record when it cannot be opened: what the tool's analyze
// prints with --json, `name` (when not empty) reported as the file. `dpi` 0
// takes each page's from the file.
std::vector<std::string> analyzeFile(const std::string& path, int dpi, const std::string& settingsText,
                                     const std::string& name, bool raw, int workingDpi) {
    checkPath(path, "path");
    if (dpi != 0) checkDpi(dpi);
    const pageanalyzer::SettingsOverrides overrides = overridesOf(settingsText);
    const pageanalyzer::PageOptions options = pageOptionsOf(raw, workingDpi);
    py::gil_scoped_release release;
    std::vector<std::string> lines;
    pageanalyzer::PageReport report;
    report.file = name.empty() ? path : name;
    try {
        std::string error;
        std::unique_ptr<pageanalyzer::ImageFile> file = pageanalyzer::openImage(path, error, {dpi});
        if (!file) {
            report.page = 0;
            report.error = error;
            lines.push_back(pageanalyzer::jsonRecord(report));
            return lines;
        }
        report.pageCount = file->pageCount();
        for (int32_t index = 0; index < file->pageCount(); ++index) {
            report.page = index + 1;
            report.analysis.reset();
            report.error.clear();
            pageanalyzer::DecodedPage page;
            const bool decoded = file->readPage(index, page, error);
            report.dpiAssumed = page.dpiAssumed;
            report.orientation = decoded ? page.orientation : 1;
            if (!decoded) {
                report.error = error;
            } else {
                const int pageDpi = dpi != 0 ? dpi : effectiveDpi(page.dpi);
                pageanalyzer::PageResult result = pageanalyzer::analyzePage(
                    threadAnalyzer(), page.image.raster(), pageDpi, settingsAt(pageDpi, overrides), options);
                if (result)
                    report.analysis = *result;
                else
                    report.error = result.error().message;
            }
            lines.push_back(pageanalyzer::jsonRecord(report));
        }
    } catch (const std::bad_alloc&) {
        // One file lost to memory, not the batch, as in the tool.
        lines.clear();
        report.page = 0;
        report.analysis.reset();
        report.error = "out of memory";
        lines.push_back(pageanalyzer::jsonRecord(report));
    }
    return lines;
}

std::string settingsJson(int dpi, const std::string& settingsText) {
    checkDpi(dpi);
    return pageanalyzer::settingsToJson(settingsAt(dpi, overridesOf(settingsText)));
}

// What the tool does at its start: a page's planes, freed, stay in the heap
// for the next page rather than going back to the system and having to be
// mapped and cleared anew. For a process that only analyses pages: the
// interpreter keeps its peak memory from then on.
void keepMemoryBetweenPages() {
#ifdef M_MMAP_MAX
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The page pipeline over NumPy arrays; use it through the pageanalyzer package.";
    pageanalyzer::silenceImageLibraries();
    // pybind11 looks NumPy's API up in a function-local static on the first
    // array it makes, running Python code that may hand the GIL on: threads
    // making their first arrays at once would then wait for each other for
    // ever, one for the static and the other for the GIL. Made here, once,
    // while the import holds the module for this thread alone.
    py::array_t<uint8_t>(std::vector<py::ssize_t>{0});

    m.attr("DEFAULT_WORKING_DPI") = pageanalyzer::defaultWorkingDpi;
    m.attr("RECORD_VERSION") = pageanalyzer::recordVersion;
    m.attr("VERSION") = PAGEANALYZER_VERSION;
    m.def("analyze", &analyze, py::arg("image"), py::arg("dpi"), py::arg("settings"), py::arg("channels"),
          py::arg("raw") = false, py::arg("working_dpi") = -1,
          "The page's record as JSON text (the tool's line without the file) and each photo's rectangle.");
    m.def("extract", &extract, py::arg("image"), py::arg("region"), py::arg("channels"),
          "The photo with this rectangle, straightened, as extract saves it: (h, w) gray or (h, w, 3) RGB.");
    m.def(
        "analyze_file", &analyzeFile, py::arg("path"), py::arg("dpi"), py::arg("settings"),
        py::arg("name") = "", py::arg("raw") = false, py::arg("working_dpi") = -1,
        "Every page of the file as the tool's JSON lines, `name` as its file; dpi 0 takes it from the file.");
    m.def("settings", &settingsJson, py::arg("dpi"), py::arg("settings"),
          "The effective settings at this dpi as JSON text.");
    m.def("keep_memory_between_pages", &keepMemoryBetweenPages,
          "Keeps freed memory in the heap for the next page, process-wide, as the tool does.");
    py::class_<File>(m, "ImageFile", "An image file, its pages decoded one at a time.")
        .def(py::init<const std::string&, int>(), py::arg("path"), py::arg("dpi"))
        .def_property_readonly("page_count", &File::pageCount)
        .def("read", &File::read, py::arg("index"),
             "Page `index` (from 0) as an (h, w, 3) RGB array and the dpi the tool analyses it at.");
}
