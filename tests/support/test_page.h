// test_page.h: small pages built in memory for the tests and benchmarks.
//
//   TestPage page(12, 9);                 // white, RGB, tight rows
//   page.fillRect(2, 3, 4, 5, {0, 0, 0}); // rows 2..5, columns 3..7 black
//   page.attach(analyzer);                // geometry + neutral settings
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Host.h"
#include "PageAnalyzer.h"

namespace testsupport {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb black{0, 0, 0};

// Settings that leave everything to the test: no margins, caps that never
// lower a threshold, and block limits that keep small drawings small.
inline pageanalyzer::Settings neutralSettings() {
    pageanalyzer::Settings s;
    s.topMargin = s.bottomMargin = s.leftMargin = s.rightMargin = 0.0;
    s.topMarginThreshold = s.bottomMarginThreshold = 255;
    s.leftMarginThreshold = s.rightMarginThreshold = 255;
    return s;
}

class TestPage {
public:
    TestPage(int32_t width, int32_t height,
             pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB, uint32_t padding = 0,
             Rgb fill = white)
        : width_(width), height_(height), order_(order) {
        step_ = pageanalyzer::bytesPerPixel(order);
        bytesPerLine_ = static_cast<uint32_t>(width) * static_cast<uint32_t>(step_) + padding;
        // Padding bytes hold a value no channel of the page has, so reading
        // them by mistake shows in the results.
        bytes_.assign(static_cast<size_t>(bytesPerLine_) * static_cast<size_t>(height > 0 ? height : 0),
                      0x5a);
        fillRect(0, 0, height, width, fill);
    }

    // Rows of characters, one pixel each; `palette` maps characters to colours
    // ('.' white and '#' black unless given).
    static TestPage fromRows(std::initializer_list<std::string> rows, std::map<char, Rgb> palette = {},
                             pageanalyzer::ChannelOrder order = pageanalyzer::ChannelOrder::RGB) {
        palette.emplace('.', white);
        palette.emplace('#', black);
        const int32_t h = static_cast<int32_t>(rows.size());
        const int32_t w = h > 0 ? static_cast<int32_t>(rows.begin()->size()) : 0;
        TestPage page(w, h, order);
        int32_t row = 0;
        for (const std::string& line : rows) {
            if (static_cast<int32_t>(line.size()) != w) throw std::invalid_argument("ragged rows");
            for (int32_t column = 0; column < w; ++column)
                page.set(row, column, palette.at(line[column]));
            ++row;
        }
        return page;
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t bytesPerLine() const { return bytesPerLine_; }
    int step() const { return step_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

    size_t offset(int32_t row, int32_t column) const {
        return static_cast<size_t>(row) * bytesPerLine_ + static_cast<size_t>(column) * step_;
    }

    void set(int32_t row, int32_t column, Rgb c) {
        uint8_t* p = &bytes_[offset(row, column)];
        switch (order_) {
        case pageanalyzer::ChannelOrder::RGB:
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
            break;
        case pageanalyzer::ChannelOrder::BGR:
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
            break;
        case pageanalyzer::ChannelOrder::RGBA:
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 0xa5;
            break;
        case pageanalyzer::ChannelOrder::BGRA:
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0xa5;
            break;
        case pageanalyzer::ChannelOrder::ARGB:
            p[0] = 0xa5, p[1] = c.r, p[2] = c.g, p[3] = c.b;
            break;
        case pageanalyzer::ChannelOrder::ABGR:
            p[0] = 0xa5, p[1] = c.b, p[2] = c.g, p[3] = c.r;
            break;
        }
    }

    void setGray(int32_t row, int32_t column, uint8_t level) { set(row, column, {level, level, level}); }

    // Rows top .. top + rows - 1, columns left .. left + columns - 1, clipped.
    void fillRect(int32_t top, int32_t left, int32_t rows, int32_t columns, Rgb c) {
        for (int32_t row = top; row < top + rows; ++row)
            for (int32_t column = left; column < left + columns; ++column)
                if (row >= 0 && row < height_ && column >= 0 && column < width_) set(row, column, c);
    }

    pageanalyzer::Raster raster() const { return {bytes_.data(), width_, height_, bytesPerLine_, order_}; }

    // Points `analyzer` at this page with `settings`. The page must outlive
    // the analyzer's use of it.
    void attach(pageanalyzer::PageAnalyzer& analyzer,
                const pageanalyzer::Settings& settings = neutralSettings()) {
        std::string error;
        pageanalyzer::applySettings(analyzer, context_, settings);
        if (!pageanalyzer::attachRaster(analyzer, context_, raster(), error)) throw std::runtime_error(error);
    }

private:
    int32_t width_, height_;
    pageanalyzer::ChannelOrder order_;
    int step_;
    uint32_t bytesPerLine_;
    std::vector<uint8_t> bytes_;
    pageanalyzer::HostContext context_;
};

// Replaces the analyzer's label plane by one drawn as rows of characters:
// '#' is 1, anything else 0. Sets width and height to the drawing's size.
inline void loadBinaryPlane(pageanalyzer::PageAnalyzer& analyzer, std::initializer_list<std::string> rows) {
    const int32_t h = static_cast<int32_t>(rows.size());
    const int32_t w = h > 0 ? static_cast<int32_t>(rows.begin()->size()) : 0;
    delete[] analyzer.labelMap;
    analyzer.labelMap = new int32_t[static_cast<size_t>(w) * h + 1];
    analyzer.width = w;
    analyzer.height = h;
    int32_t row = 0;
    for (const std::string& line : rows) {
        for (int32_t column = 0; column < w; ++column)
            analyzer.labelMap[row * w + column] = line.at(column) == '#' ? 1 : 0;
        ++row;
    }
}

}  // namespace testsupport
