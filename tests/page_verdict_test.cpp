// The page verdict: the decision table, the share and ink-coverage
// boundaries, which region service fills the page region, and the second
// segmentation of photo pages (carry-over, region list, every failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PageAnalyzer.h"
#include "expect_region.h"
#include "fail_allocation.h"
#include "test_page.h"

using namespace pageanalyzer;
using testsupport::expectRegion;

namespace {

constexpr PageType untouchedType = static_cast<PageType>(-9);

// A plane of `width` x `height` from rows of characters, each mapped by `value`.
template <class Value>
int32_t* drawPlane(const std::vector<std::string>& rows, Value value) {
    const size_t w = rows.begin()->size();
    int32_t* plane = new int32_t[w * rows.size() + 1];
    size_t row = 0;
    for (const std::string& line : rows) {
        for (size_t column = 0; column < w; ++column)
            plane[row * w + column] = value(line.at(column));
        ++row;
    }
    return plane;
}

// Letters are component labels, 'a' being 2; anything else is background.
int32_t letterLabel(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 2 : 0; }
int32_t edgePixel(char c) { return c == '#' ? 1 : 0; }

// The whole page with the rectangle an axis-aligned box gets.
void expectWholePage(const Region& region, int32_t width, int32_t height) {
    expectRegion(region, 0, 0, 0, width, height);
    EXPECT_EQ(region.rotWidth, width);
    EXPECT_EQ(region.rotHeight, height);
    EXPECT_EQ(region.originX, 0);
    EXPECT_EQ(region.originY, 0);
    EXPECT_EQ(region.angle, 0.0);
}

// A classified page of 20 x 10 whose content (one component, not text ink)
// lies in rows 2..5, columns 3..12, so the content box differs from the
// page box; the edge plane is empty, so a photo page refines to no region.
constexpr int32_t pageWidth = 20, pageHeight = 10;
struct VerdictPage {
    PageAnalyzer analyzer;
    VerdictPage() {
        analyzer.width = pageWidth;
        analyzer.height = pageHeight;
        analyzer.labelMap = drawPlane({"....................",  //
                                       "....................",  //
                                       "...a................",  //
                                       "....aaaaaaaa........",  //
                                       "...........a........",  //
                                       "............a.......",  //
                                       "....................",  //
                                       "....................",  //
                                       "....................",  //
                                       "...................."},
                                      letterLabel);
        analyzer.edgeMap = new int32_t[pageWidth * pageHeight]();
        analyzer.regions = new Region[1];
        analyzer.regions[0] = Region{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1.0};
        analyzer.noiseSize = 1;
        analyzer.minBlockWidth = analyzer.minBlockHeight = 1000;
        analyzer.minTextPercentMixed = 10;
        analyzer.minTextPercentText = 50;
        analyzer.photoSharePercent = 40;
    }
    void count(int32_t text, int32_t photo, int32_t graphic, int32_t frame) {
        analyzer.textCount = text, analyzer.photoCount = photo;
        analyzer.graphicCount = graphic, analyzer.frameCount = frame;
    }
    void sum(int32_t text, int32_t photo, int32_t graphic, int32_t frame) {
        analyzer.textPixels = text, analyzer.photoPixels = photo;
        analyzer.graphicPixels = graphic, analyzer.framePixels = frame;
    }
};

// Which region ends up as the page region.
enum class PageRegion { None, WholePageFit, ContentBox, WholePageOfPhotoPage };

void expectPageRegion(const VerdictPage& page, PageRegion expected) {
    const Region& region = page.analyzer.regions[0];
    switch (expected) {
    case PageRegion::None:
        EXPECT_EQ(region.id, -1);
        EXPECT_EQ(region.width, -1);
        break;
    case PageRegion::WholePageFit:  // fitTextRegion with the page box, no text ink in it
        expectRegion(region, 0, 0, 0, pageWidth, pageHeight);
        break;
    case PageRegion::ContentBox:  // setRegion with the content box
        expectRegion(region, 0, 2, 3, 10, 4);
        EXPECT_EQ(region.angle, 0.0);
        break;
    case PageRegion::WholePageOfPhotoPage:
        expectWholePage(region, pageWidth, pageHeight);
        EXPECT_EQ(page.analyzer.edgeMap, nullptr);
        break;
    }
}

struct VerdictCase {
    const char* name;
    int32_t text, photo, graphic, frame;  // counters
    int32_t textPixels, photoPixels, graphicPixels, framePixels;
    Status status;
    PageType type;
    PageRegion region;
};

void runCase(const VerdictCase& c, int32_t photoSharePercent = 40) {
    SCOPED_TRACE(c.name);
    VerdictPage page;
    page.analyzer.photoSharePercent = photoSharePercent;
    page.count(c.text, c.photo, c.graphic, c.frame);
    page.sum(c.textPixels, c.photoPixels, c.graphicPixels, c.framePixels);
    PageType type = untouchedType;
    EXPECT_EQ(page.analyzer.decidePageType(&type), c.status);
    EXPECT_EQ(static_cast<int>(type), static_cast<int>(c.type));
    expectPageRegion(page, c.region);
}

}  // namespace

TEST(PageVerdict, DecisionTable) {
    // Shares are kept clear of every setting, so each row shows the first
    // verdict and what the later steps make of it.
    const VerdictCase cases[] = {
        {"nothing counted", 0, 0, 0, 0, 0, 0, 0, 0, Status::EmptyPage, untouchedType, PageRegion::None},
        {"frames only", 0, 0, 0, 2, 0, 0, 0, 50, Status::Ok, PageType::Graphic, PageRegion::ContentBox},
        {"graphics only", 0, 0, 3, 0, 0, 0, 50, 0, Status::Ok, PageType::Graphic, PageRegion::ContentBox},
        {"graphics and frames", 0, 0, 1, 1, 0, 0, 50, 50, Status::Ok, PageType::Graphic,
         PageRegion::ContentBox},
        {"photos only", 0, 1, 0, 0, 0, 50, 0, 0, Status::Ok, PageType::Photo,
         PageRegion::WholePageOfPhotoPage},
        {"photos and frames", 0, 1, 0, 1, 0, 10, 0, 90, Status::Ok, PageType::Photo,
         PageRegion::WholePageOfPhotoPage},
        {"photos and graphics", 0, 1, 1, 0, 0, 10, 90, 0, Status::Ok, PageType::Photo,
         PageRegion::WholePageOfPhotoPage},
        {"text only", 4, 0, 0, 0, 3, 0, 0, 0, Status::Ok, PageType::Text, PageRegion::WholePageFit},
        {"text and frames, much ink", 4, 0, 0, 1, 60, 0, 0, 40, Status::Ok, PageType::Text,
         PageRegion::WholePageFit},
        {"text and graphics", 4, 0, 1, 0, 30, 0, 70, 0, Status::Ok, PageType::Mixed, PageRegion::ContentBox},
        {"text, graphics and frames", 4, 0, 1, 1, 30, 0, 35, 35, Status::Ok, PageType::Mixed,
         PageRegion::ContentBox},
        {"text and photos", 4, 1, 0, 0, 90, 10, 0, 0, Status::Ok, PageType::Photo,
         PageRegion::WholePageOfPhotoPage},
        {"everything", 4, 1, 1, 1, 70, 10, 10, 10, Status::Ok, PageType::Photo,
         PageRegion::WholePageOfPhotoPage},
    };
    for (const VerdictCase& c : cases)
        runCase(c);
}

TEST(PageVerdict, ShareAndInkCoverageBoundaries) {
    // The page has 200 pixels, so 8 text pixels cover exactly 4 % of it.
    const VerdictCase cases[] = {
        {"text share equal to minTextPercentText stays Text", 1, 0, 0, 1, 8, 0, 0, 8, Status::Ok,
         PageType::Text, PageRegion::WholePageFit},
        {"text share one point below becomes Graphic", 1, 0, 0, 1, 49, 0, 0, 51, Status::Ok,
         PageType::Graphic, PageRegion::ContentBox},
        {"text ink of 3 % keeps Text with the content box", 1, 0, 0, 1, 6, 0, 0, 6, Status::Ok,
         PageType::Text, PageRegion::ContentBox},
        {"text ink just under 4 %", 1, 0, 0, 1, 7, 0, 0, 7, Status::Ok, PageType::Text,
         PageRegion::ContentBox},
        {"text ink of 5 % gets the fitted text region", 1, 0, 0, 1, 10, 0, 0, 10, Status::Ok, PageType::Text,
         PageRegion::WholePageFit},
        {"text alone is not share-tested", 1, 0, 0, 0, 1, 0, 0, 0, Status::Ok, PageType::Text,
         PageRegion::WholePageFit},
        {"mixed text share equal to minTextPercentMixed stays Mixed", 1, 0, 1, 0, 10, 0, 90, 0, Status::Ok,
         PageType::Mixed, PageRegion::ContentBox},
        {"mixed text share one point below becomes Graphic", 1, 0, 1, 0, 9, 0, 91, 0, Status::Ok,
         PageType::Graphic, PageRegion::ContentBox},
        {"photo share equal to photoSharePercent does not make Photo", 1, 0, 1, 0, 30, 40, 30, 0, Status::Ok,
         PageType::Mixed, PageRegion::ContentBox},
        {"photo share above photoSharePercent makes Photo", 1, 0, 1, 0, 30, 41, 29, 0, Status::Ok,
         PageType::Photo, PageRegion::WholePageOfPhotoPage},
        // 100 times these sums leaves 32 bits: wrapped products would turn
        // the shares negative.
        {"large text share", 1, 0, 0, 1, 30'000'000, 0, 0, 30'000'000, Status::Ok, PageType::Text,
         PageRegion::WholePageFit},
        {"large mixed text share", 1, 0, 1, 0, 25'000'000, 0, 225'000'000, 0, Status::Ok, PageType::Mixed,
         PageRegion::ContentBox},
        {"large photo share", 1, 0, 0, 0, 20'000'000, 30'000'000, 0, 0, Status::Ok, PageType::Photo,
         PageRegion::WholePageOfPhotoPage},
    };
    for (const VerdictCase& c : cases)
        runCase(c);

    SCOPED_TRACE("a negative photoSharePercent makes any counted page a Photo page");
    runCase(
        {"text only", 1, 0, 0, 0, 5, 0, 0, 0, Status::Ok, PageType::Photo, PageRegion::WholePageOfPhotoPage},
        -1);
    // Counters without pixel sums: the photo share of no pixels is 0, which
    // a negative setting still lies below and no other setting does.
    runCase({"graphics counted, no pixels summed", 0, 0, 1, 0, 0, 0, 0, 0, Status::Ok, PageType::Photo,
             PageRegion::WholePageOfPhotoPage},
            -1);
    runCase({"text counted, no pixels summed", 1, 0, 0, 0, 0, 0, 0, 0, Status::Ok, PageType::Text,
             PageRegion::WholePageFit},
            0);
}

TEST(PageVerdict, EmptyPageTouchesNeitherTypeNorRegions) {
    VerdictPage page;
    page.sum(5, 5, 5, 5);  // sums alone do not count: only the counters do
    PageType type = untouchedType;
    EXPECT_EQ(page.analyzer.decidePageType(&type), Status::EmptyPage);
    EXPECT_EQ(static_cast<int>(type), static_cast<int>(untouchedType));
    expectPageRegion(page, PageRegion::None);
    EXPECT_NE(page.analyzer.edgeMap, nullptr);
}

namespace {

// A page after its first classification: `first` draws the components
// (letters, 'a' being label 2) with their classes, `edges` the edge plane.
// Every new component is small, so the second classification hands it to
// text (pixels 1, box and count kept) and only carried-over pixels hold its
// label afterwards.
struct RefinementPage {
    PageAnalyzer analyzer;
    RefinementPage(const std::vector<std::string>& first, std::vector<ComponentClass> classes,
                   const std::vector<std::string>& edges) {
        const int32_t w = static_cast<int32_t>(first.begin()->size());
        const int32_t h = static_cast<int32_t>(first.size());
        analyzer.width = w;
        analyzer.height = h;
        analyzer.noiseSize = 1;
        analyzer.minBlockWidth = analyzer.minBlockHeight = 1000;
        analyzer.labelMap = drawPlane(first, letterLabel);
        analyzer.edgeMap = drawPlane(edges, edgePixel);
        analyzer.componentCount = static_cast<int32_t>(classes.size());
        analyzer.componentClass = new ComponentClass[classes.size() + 1];
        analyzer.componentBoxes = new ComponentBox[classes.size() + 1];
        for (size_t i = 0; i < classes.size(); ++i) {
            analyzer.componentClass[i] = classes[i];
            analyzer.componentBoxes[i] = ComponentBox{h, -1, w, -1, 0, 0, 0};
            if (classes[i] == ComponentClass::Photo) ++analyzer.photoCount;
        }
        for (int32_t row = 0; row < h; ++row)
            for (int32_t column = 0; column < w; ++column) {
                const int32_t label = analyzer.labelMap[row * w + column];
                if (label < 2) continue;
                ComponentBox& box = analyzer.componentBoxes[label - 2];
                box.top = std::min(box.top, row), box.bottom = std::max(box.bottom, row);
                box.left = std::min(box.left, column), box.right = std::max(box.right, column);
                ++box.pixelCount;
            }
        analyzer.regions = new Region[1];
    }
    int32_t label(int32_t row, int32_t column) const {
        return analyzer.labelMap[row * analyzer.width + column];
    }
    Status decide() {
        type = untouchedType;
        return analyzer.decidePageType(&type);
    }
    PageType type = untouchedType;
};

using C = ComponentClass;

}  // namespace

TEST(PhotoRefinement, OneNewComponentTakesTwoPhotosButNoOtherClass) {
    // The edge plane joins the two photos (a, b) and the graphic (c) into
    // one component; only the photos' pixels are carried over.
    RefinementPage page(
        {
            "..............",  //
            ".aaa..........",  //
            ".aaa....bb....",  //
            "........bb....",  //
            "....cc........",  //
            "..............",  //
        },
        {C::Photo, C::Photo, C::Graphic},
        {
            "..............",  //
            ".####.........",  //
            ".#..######....",  //
            ".###.#..##....",  //
            "....##........",  //
            "..............",  //
        });
    ASSERT_EQ(page.decide(), Status::Ok);
    EXPECT_EQ(static_cast<int>(page.type), static_cast<int>(PageType::Photo));
    const PageAnalyzer& a = page.analyzer;
    ASSERT_EQ(a.componentCount, 1);
    EXPECT_EQ(a.componentClass[0], C::Photo);
    EXPECT_EQ(a.photoCount, 1);
    EXPECT_EQ(a.textCount + a.graphicCount + a.frameCount, 0);
    EXPECT_EQ(a.refining, 1);
    EXPECT_EQ(a.edgeMap, nullptr);
    // 19 edge pixels, plus every photo pixel: none still held the new label,
    // since the new component was handed to text.
    EXPECT_EQ(a.componentBoxes[0].pixelCount, 19 + 6 + 4);
    EXPECT_EQ(page.label(2, 2), 2);  // photo a, not an edge pixel
    EXPECT_EQ(page.label(3, 9), 2);  // photo b
    EXPECT_EQ(page.label(4, 4), 1);  // the graphic's pixel stays the text ink it became
    EXPECT_EQ(page.label(2, 5), 1);  // edge pixel outside every photo
    expectWholePage(a.regions[0], 14, 6);
    EXPECT_EQ(a.regions[1].id, 2);
}

TEST(PhotoRefinement, PhotoInsideTwoNewBoxesGoesToTheLowerLabelOnly) {
    // New components: an outer ring (label 2), an inner ring (3) and the
    // photo's own edge pixels (4); all three boxes hold photo a.
    RefinementPage page(
        {
            "..............",  //
            "..............",  //
            "..............",  //
            "..............",  //
            "......aa......",  //
            "......aa......",  //
            "..............",  //
            "..............",  //
            "..............",  //
            "..............",  //
        },
        {C::Photo},
        {
            "##############",  //
            "#............#",  //
            "#..########..#",  //
            "#..#......#..#",  //
            "#..#..##..#..#",  //
            "#..#..##..#..#",  //
            "#..#......#..#",  //
            "#..########..#",  //
            "#............#",  //
            "##############",  //
        });
    ASSERT_EQ(page.decide(), Status::Ok);
    const PageAnalyzer& a = page.analyzer;
    ASSERT_EQ(a.componentCount, 3);
    EXPECT_EQ(a.componentClass[0], C::Photo);
    EXPECT_EQ(a.componentClass[1], C::Discarded);
    EXPECT_EQ(a.componentClass[2], C::Discarded);
    EXPECT_EQ(a.photoCount, 1);
    EXPECT_EQ(a.regions[1].id, 2);
    EXPECT_EQ(a.componentBoxes[0].pixelCount, 44 + 4);
    // The photo's pixels leave component 4, whose count and box stay.
    EXPECT_EQ(a.componentBoxes[2].pixelCount, 4);
    EXPECT_EQ(a.componentBoxes[1].pixelCount, 24);
    for (int32_t row : {4, 5})
        for (int32_t column : {6, 7})
            EXPECT_EQ(page.label(row, column), 2);
}

TEST(PhotoRefinement, CarriesOverTheLastRowAndColumnOfThePhotoBox) {
    // The photo touches its box only at the corners and along the last row
    // and column; the new component is a ring around it.
    RefinementPage page(
        {
            "...........",  //
            "...........",  //
            "..b.....b..",  //
            "........b..",  //
            "..bbbbbbb..",  //
            "...........",  //
            "...........",  //
        },
        {C::Graphic, C::Photo},  // the photo is label 3: its saved index is 1
        {
            "...........",  //
            ".#########.",  //
            ".#.......#.",  //
            ".#.......#.",  //
            ".#.......#.",  //
            ".#########.",  //
            "...........",  //
        });
    ASSERT_EQ(page.decide(), Status::Ok);
    const PageAnalyzer& a = page.analyzer;
    ASSERT_EQ(a.componentCount, 1);
    EXPECT_EQ(a.photoCount, 1);
    EXPECT_EQ(a.componentBoxes[0].pixelCount, 24 + 10);
    for (int32_t column = 2; column <= 8; ++column)
        EXPECT_EQ(page.label(4, column), 2) << column;
    EXPECT_EQ(page.label(2, 8), 2);
    EXPECT_EQ(page.label(3, 8), 2);
    EXPECT_EQ(page.label(2, 2), 2);
    EXPECT_EQ(page.label(3, 2), 0);
}

// The carry-over rewrites every pixel of a photo's box without a branch;
// against the refinement read plainly, each photo pixel moved on its own,
// on random first segmentations and edge planes.
TEST(PhotoRefinement, CarryOverMatchesMovingPixelByPixel) {
    std::mt19937 random(20261224);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    int64_t carried = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t w = pick(3, 70), h = pick(3, 40);
        std::vector<std::string> first(h, std::string(w, '.')), edges(h, std::string(w, '.'));
        const auto fill = [&](std::vector<std::string>& rows, char ch) {
            const int32_t top = pick(0, h - 1), left = pick(0, w - 1);
            const int32_t bottom = std::min(h - 1, top + pick(0, h / 2)),
                          right = std::min(w - 1, left + pick(0, w / 2));
            for (int32_t r = top; r <= bottom; ++r)
                for (int32_t c = left; c <= right; ++c)
                    rows[r][c] = ch;
        };
        const int components = pick(1, 6);
        std::vector<ComponentClass> classes;
        for (int k = 0; k < components; ++k) {
            fill(first, static_cast<char>('a' + k));
            classes.push_back(k == 0 || pick(0, 1) ? C::Photo : pick(0, 1) ? C::Graphic : C::Text);
        }
        for (int k = pick(1, 4); k > 0; --k)
            fill(edges, '#');
        for (std::string& line : edges)
            for (char& ch : line)
                if (pick(0, 9) == 0) ch = '#';
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << w << " x " << h);

        // Large new components go through the colour tests, so they keep
        // their labels, and a photo pixel may already carry its new label.
        testsupport::TestPage colours(w, h);
        for (int k = 0; k < 6; ++k)
            colours.fillRect(pick(0, h - 1), pick(0, w - 1), pick(1, h), pick(1, w),
                             {static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                              static_cast<uint8_t>(pick(0, 255))});
        RefinementPage fast(first, classes, edges), plain(first, classes, edges);
        const int16_t smallest = static_cast<int16_t>(pick(2, 8));
        for (PageAnalyzer* a : {&fast.analyzer, &plain.analyzer}) {
            colours.attach(*a);
            ASSERT_EQ(a->makeGrayPlane(), Status::Ok);
            ASSERT_EQ(a->makeChromaPlane(), Status::Ok);
            a->minBlockWidth = a->minBlockHeight = smallest;
            a->noiseSize = 1;
        }
        ASSERT_EQ(fast.decide(), Status::Ok);

        PageAnalyzer& a = plain.analyzer;
        int32_t* firstLabels = a.labelMap;
        std::vector<ComponentBox> photos(a.componentBoxes, a.componentBoxes + a.componentCount);
        delete[] a.componentBoxes, delete[] a.componentClass, delete[] a.regions;
        a.componentBoxes = nullptr, a.componentClass = nullptr, a.regions = nullptr;
        a.labelMap = a.edgeMap, a.edgeMap = nullptr;
        a.refining = 1;
        ASSERT_EQ(a.labelComponents(), Status::Ok);
        ASSERT_EQ(a.classifyComponents(), Status::Ok);
        for (int32_t i = 0; i < a.componentCount; ++i) {
            ComponentBox& box = a.componentBoxes[i];
            const Box newBox{box.top, box.bottom, box.left, box.right};
            for (size_t j = 0; j < photos.size(); ++j) {
                ComponentBox& photo = photos[j];
                if (photo.pixelCount == 0 || classes[j] != C::Photo) continue;
                if (!a.contains(newBox, Box{photo.top, photo.bottom, photo.left, photo.right})) continue;
                photo.pixelCount = 0;
                for (int32_t r = photo.top; r <= photo.bottom; ++r)
                    for (int32_t c = photo.left; c <= photo.right; ++c) {
                        int32_t& pixel = a.labelMap[r * w + c];
                        if (firstLabels[r * w + c] != static_cast<int32_t>(j) + 2 || pixel == i + 2) continue;
                        pixel = i + 2;
                        ++box.pixelCount;
                        ++carried;
                    }
            }
        }
        delete[] firstLabels;

        ASSERT_EQ(fast.analyzer.componentCount, a.componentCount);
        ASSERT_TRUE(std::equal(a.labelMap, a.labelMap + w * h, fast.analyzer.labelMap));
        for (int32_t i = 0; i < a.componentCount; ++i)
            EXPECT_EQ(fast.analyzer.componentBoxes[i].pixelCount, a.componentBoxes[i].pixelCount) << i;
    }
    EXPECT_GT(carried, 500);
}

TEST(PhotoRefinement, PhotoPageWithNoRegionLeft) {
    // The only new component lies beside the photo, not around it.
    RefinementPage page(
        {
            "..........",  //
            ".aa.......",  //
            ".aa.......",  //
            "..........",  //
        },
        {C::Photo},
        {
            "..........",  //
            ".....####.",  //
            ".....####.",  //
            "..........",  //
        });
    ASSERT_EQ(page.decide(), Status::Ok);
    EXPECT_EQ(static_cast<int>(page.type), static_cast<int>(PageType::Photo));
    const PageAnalyzer& a = page.analyzer;
    EXPECT_EQ(a.photoCount, 0);
    ASSERT_EQ(a.componentCount, 1);
    EXPECT_EQ(a.componentClass[0], C::Discarded);
    expectWholePage(a.regions[0], 10, 4);
    EXPECT_EQ(a.edgeMap, nullptr);
}

TEST(PhotoRefinement, EveryRegionGrowthKeepsTheEarlierRegions) {
    // Three rings, each around its own photo: three regions in label order.
    RefinementPage page(
        {
            "................",  //
            ".....b..........",  //
            ".a.........c....",  //
            "................",  //
        },
        {C::Photo, C::Photo, C::Photo},
        {
            "####.###...###..",  //
            "#..#.#.#...#.#..",  //
            "#..#.#.#...#.#..",  //
            "####.###...###..",  //
        });
    ASSERT_EQ(page.decide(), Status::Ok);
    const PageAnalyzer& a = page.analyzer;
    ASSERT_EQ(a.photoCount, 3);
    expectWholePage(a.regions[0], 16, 4);
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a.regions[k].id, k + 1);
        EXPECT_EQ(a.componentClass[k - 1], C::Photo);
    }
}

TEST(PhotoRefinement, EveryAllocationFailureReleasesTheFirstSegmentation) {
    // Two photo regions, so the region list grows twice; the leak check of
    // the sanitizer build shows any saved array left behind.
    auto build = [] {
        return std::make_unique<RefinementPage>(
            std::initializer_list<std::string>{
                "..........",  //
                ".a....b...",  //
                "..........",  //
            },
            std::vector<ComponentClass>{C::Photo, C::Photo},
            std::initializer_list<std::string>{
                "###..###..",  //
                "#.#..#.#..",  //
                "###..###..",  //
            });
    };
    int allocations = 0;
    {
        auto page = build();
        allocations = testsupport::countAllocations([&] { EXPECT_EQ(page->decide(), Status::Ok); });
        EXPECT_EQ(page->analyzer.photoCount, 2);
    }
    ASSERT_GE(allocations, 5);  // table, roots, boxes, regions, classes, two growths
    for (int k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        auto page = build();
        testsupport::FailAllocation fail(k);
        EXPECT_EQ(page->decide(), Status::NoMemory);
        EXPECT_TRUE(fail.triggered());
        EXPECT_EQ(static_cast<int>(page->type), static_cast<int>(PageType::Photo));
        EXPECT_EQ(page->analyzer.edgeMap, nullptr);
    }
}
