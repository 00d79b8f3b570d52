// classification.cpp: what each component is, and whether it is in colour.
//   classifyComponents  one class per component, the class counters and
//                       pixel sums, a fitted region per photo candidate
//   correlateChannels   photo-like or not, from how the red, green and blue
//                       histograms of a component follow its gray histogram
//   testColor           the most colourful level that enough pixels reach
//   regionColor         the host's colour query for the page or a photo
//
// Classification makes two passes. The first takes the large components,
// in label order, so that a block can absorb what it encloses before the
// small components are judged: a sparse block is a frame, a dense one is a
// photo or a graphic by the correlation and colour tests. The second pass
// judges what is left by its size alone: noise and long thin rules are
// erased, everything else is text and handed to label 1.
//
// The correlation test builds four histograms of the component's dark
// pixels, one of the gray plane and one of each raw channel. A photograph's
// channels rise and fall with its gray levels; a drawing in flat colours
// has channel histograms with peaks of their own, and a neutral drawing has
// channels that repeat the gray histogram exactly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pageanalyzer {

using detail::allocate;
using detail::release;

namespace {

constexpr int32_t firstComponentLabel = 2;

// A side ratio above this makes a component that reaches one block limit a
// rule; a ratio of exactly 30 is still text.
constexpr double ruleElongation = 30.0;

constexpr int16_t photoLike = 1;
constexpr int16_t notPhotoLike = 2;

// The colour test's levels: chroma 0..1 spread over 0..255, and the count
// from which a level stands for more than stray pixels.
constexpr int32_t colorLevels = 256;
constexpr int32_t topColorLevel = colorLevels - 1;
constexpr double colorScale = 255.0;
constexpr int32_t minPixelsPerLevel = 11;

// The four histograms of the correlation test, owned by the test and
// released on every way out.
struct ChannelHistograms {
    int32_t* bins[4] = {nullptr, nullptr, nullptr, nullptr};  // gray, red, green, blue

    ChannelHistograms() = default;
    ChannelHistograms(const ChannelHistograms&) = delete;
    ChannelHistograms& operator=(const ChannelHistograms&) = delete;
    ~ChannelHistograms() {
        for (int32_t*& histogram : bins)
            release(histogram);
    }
};

enum Histogram { grayBins = 0, redBins = 1, greenBins = 2, blueBins = 3 };

// The mean count M and the root D = sqrt(N Q - M^2) of one histogram.
struct Spread {
    double mean;
    double root;
};

// Adds one to bin `value` when the value lies in the dark range 0..limit,
// and otherwise to the spare bin limit + 1 that no statistic reads: no
// branch on values that straddle the threshold. The unsigned comparison
// also keeps a negative value out of the bins.
inline void countIfDark(int32_t* histogram, int32_t value, uint32_t limit) {
    ++histogram[static_cast<uint32_t>(value) <= limit ? static_cast<uint32_t>(value) : limit + 1];
}

// Squares are summed in 64 bits: a count squared leaves 32 bits from about
// 46,000 pixels in one bin on, which a photograph easily has.
Spread spreadOf(const int32_t* histogram, int32_t bins) {
    int64_t total = 0;
    int64_t squares = 0;
    for (int32_t i = 0; i < bins; ++i) {
        const int64_t count = histogram[i];
        total += count;
        squares += count * count;
    }
    const double n = bins;
    const double mean = static_cast<double>(total) / n;
    return {mean, std::sqrt(n * static_cast<double>(squares) - mean * mean)};
}

// The channel's correlation with the gray histogram. The mean counts, not
// the totals, enter the numerator and the roots: that is the statistic the
// correlation threshold is tuned to, so it must not be replaced by the
// textbook coefficient. An empty histogram or a single bin gives 0 / 0,
// which no threshold is below and which is never 1.
double correlation(const int32_t* gray, Spread graySpread, const int32_t* channel, int32_t bins) {
    int64_t products = 0;
    for (int32_t i = 0; i < bins; ++i)
        products += int64_t{gray[i]} * int64_t{channel[i]};
    const Spread channelSpread = spreadOf(channel, bins);
    const double n = bins;
    return (n * static_cast<double>(products) - graySpread.mean * channelSpread.mean) /
           (graySpread.root * channelSpread.root);
}

// The colour level of one pixel: the product is formed in double and
// truncated; carried wider, chroma 1/3 (such as 0, 85, 170) would fall just
// below 85 and lose a level. NaN and negatives give 0. Where the machine has
// them the clamps are its maximum and minimum instructions, not branches:
// within a photograph neutral and coloured pixels alternate too often for a
// branch to be foreseen. Those instructions give their second operand when
// the first is NaN, so a NaN becomes 0 as the comparison below makes it.
inline int32_t colorLevel(double chroma) {
#if defined(__SSE2__)
    __m128d scaled = _mm_set_sd(chroma * colorScale);
    scaled = _mm_max_sd(scaled, _mm_setzero_pd());
    scaled = _mm_min_sd(scaled, _mm_set_sd(topColorLevel));
    return _mm_cvttsd_si32(scaled);
#else
    const double scaled = chroma * colorScale;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= topColorLevel) return topColorLevel;
    return static_cast<int32_t>(scaled);
#endif
}

// countIfDark's bin of one value for the pass's own counts: the value where
// it lies in 0..limit, else the spare bin limit + 1; as an unsigned
// minimum, a negative value also goes to the spare bin.
inline uint32_t passBin(int32_t value, uint32_t limit) {
    return std::min(static_cast<uint32_t>(value), limit + 1);
}

// The colour verdict from a region's counts per level.
int16_t colorVerdict(const int32_t* counts, double colorThreshold) {
    int32_t level = topColorLevel;
    while (level > 0 && counts[level] < minPixelsPerLevel)
        --level;
    // Compared with the truncated limit as a double, so that no setting,
    // however large, overflows a conversion to an integer.
    const double limit = std::trunc(colorThreshold * colorScale);
    return static_cast<double>(level) >= limit ? 1 : 0;
}

// A region is in colour as soon as enough of its pixels reach the limit: a
// limit L of 1 .. 255 is met when some level from L up holds
// minPixelsPerLevel pixels, and more than minPixelsPerLevel - 1 pixels for
// each of those levels cannot all miss that. A colour photograph passes the
// mark within its first rows, and its other pixels need not be counted.
// Other limits answer alike for every region and are never settled early.
struct EarlyColor {
    int32_t firstLevel = 0;  // 0: not settled early
    int64_t mark = 0;        // pixels from firstLevel up that settle it
    int64_t reached = 0;

    explicit EarlyColor(double colorThreshold) {
        const double limit = std::trunc(colorThreshold * colorScale);
        if (!(limit >= 1.0 && limit <= topColorLevel)) return;
        firstLevel = static_cast<int32_t>(limit);
        mark = int64_t{minPixelsPerLevel - 1} * (colorLevels - firstLevel) + 1;
    }

    bool enabled() const { return firstLevel != 0; }
    // Takes `count` more pixels from firstLevel up; true once settled.
    bool add(int32_t count) {
        reached += count;
        return enabled() && reached >= mark;
    }
    bool settled() const { return enabled() && reached >= mark; }
};

// The counts of a component's single pass over its box, on the stack:
// the four histograms and the colour levels, each in four copies that take
// the pixels in turn, so that neighbours of one value (and the run of light
// pixels that all go to the spare bin) do not wait on each other's
// increments. With two copies a photograph's pass took a fifth longer;
// eight gain nothing over four. The copies are added up afterwards.
constexpr int32_t passCopies = 4;
constexpr int32_t maxPassBins = 256;  // thresholds up to 255

struct PassCounts {
    int32_t channel[4][passCopies][maxPassBins + 1];
    int32_t color[passCopies][colorLevels];
};

#if defined(__SSE2__)
// For each pattern of four lanes holding a component's label, the lanes
// that do, in order, and how many there are.
struct OwnLanes {
    int32_t lanes[16][4];
    int32_t count[16];
};

constexpr OwnLanes makeOwnLanes() {
    OwnLanes table{};
    for (int32_t pattern = 0; pattern < 16; ++pattern) {
        for (int32_t lane = 0; lane < 4; ++lane)
            if (pattern >> lane & 1) table.lanes[pattern][table.count[pattern]++] = lane;
    }
    return table;
}

constexpr OwnLanes ownLanes = makeOwnLanes();
#endif

// The columns first..last of a label row that hold `label`, in order, into
// `columns`, which has room for last - first + 1; returns how many. Four
// labels are compared at once where the machine can: their pattern picks
// the lanes to keep, all four columns are stored and the count moves past
// the kept ones, so the stores beyond it are overwritten or never read.
inline int32_t gatherOwn(const int32_t* labelRow, int32_t first, int32_t last, int32_t label,
                         int32_t* columns) {
    int32_t own = 0;
    int32_t column = first;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(label);
    for (; column + 3 <= last; column += 4) {
        const __m128i labels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labelRow + column));
        const int pattern = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(labels, wanted)));
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ownLanes.lanes[pattern]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + own),
                         _mm_add_epi32(lanes, _mm_set1_epi32(column)));
        own += ownLanes.count[pattern];
    }
#endif
    for (; column <= last; ++column) {
        columns[own] = column;
        own += labelRow[column] == label;
    }
    return own;
}

// Asks for the cache lines of `count` pixels of the label, gray and chroma
// planes that a pass will read next: the lines of a row's next stretch
// otherwise arrive only when the pass stalls on them. The chroma plane's
// lines only while the pass still reads it.
inline void prefetchPlanes(const int32_t* labels, const uint8_t* grays, const double* chromas, int32_t count,
                           bool withChroma) {
    constexpr int32_t line = 64;
    for (int32_t k = 0; k < count; k += line / static_cast<int32_t>(sizeof(int32_t)))
        detail::prefetch(labels + k);
    for (int32_t k = 0; k < count; k += line)
        detail::prefetch(grays + k);
    if (!withChroma) return;
    for (int32_t k = 0; k < count; k += line / static_cast<int32_t>(sizeof(double)))
        detail::prefetch(chromas + k);
}

// Grows `regions` from `entries` to entries + 1, keeping its entries; on
// failure the old list is released too, so none is left.
bool appendRegion(Region*& regions, int32_t entries) {
    Region* grown = allocate<Region>(static_cast<std::size_t>(entries) + 1);
    if (grown == nullptr) {
        release(regions);
        return false;
    }
    std::memcpy(grown, regions, static_cast<std::size_t>(entries) * sizeof(Region));
    release(regions);
    regions = grown;
    return true;
}

}  // namespace

Status PageAnalyzer::classifyComponents() {
    release(regions);
    regions = allocate<Region>(1);
    if (regions == nullptr) return Status::NoMemory;
    // The page region is filled by the page verdict; until then it says
    // nothing rather than holding whatever the heap left there.
    regions[0] = Region{};
    int32_t regionEntries = 1;

    release(componentClass);
    componentClass = allocate<ComponentClass>(static_cast<std::size_t>(componentCount));
    if (componentClass == nullptr) return Status::NoMemory;

    // Large components: frames, photos and graphics, with their absorption.
    for (int32_t i = 0; i < componentCount; ++i) {
        const int32_t label = i + firstComponentLabel;
        ComponentBox& component = componentBoxes[i];
        component.width = component.right - component.left + 1;
        component.height = component.bottom - component.top + 1;
        componentClass[i] = ComponentClass::Discarded;
        if (component.pixelCount == 0 || component.width < minBlockWidth || component.height < minBlockHeight)
            continue;

        double density = detail::density(component.pixelCount, component.width, component.height);
        if (density < sparseDensity && refining == 0) {
            absorbEnclosed(label);
            framePixels += component.pixelCount;
            ++frameCount;
            componentClass[i] = ComponentClass::Frame;
            continue;
        }

        int16_t channelVerdict = notPhotoLike;
        int16_t isColor = 0;
        const Status status = correlateChannels(label, &channelVerdict, &isColor);
        if (status != Status::Ok) return status;

        const bool photoCandidate = channelVerdict == photoLike;
        if (!photoCandidate) {
            absorbEnclosed(label);
        } else if (refining == 0) {
            if (!appendRegion(regions, regionEntries)) return Status::NoMemory;
            Region* region = &regions[regionEntries++];
            region->id = label;
            fitRegion(region, Box{component.top, component.bottom, component.left, component.right}, label);
            absorbEnclosedRotated(*region, label);
            density = detail::density(component.pixelCount, region->rotWidth, region->rotHeight);
        }

        const bool photo = photoCandidate && (isColor == 1 || density > monoPhotoDensity);
        if (photo) {
            componentClass[i] = ComponentClass::Photo;
            ++photoCount;
            photoPixels += component.pixelCount;
        } else {
            componentClass[i] = ComponentClass::Graphic;
            ++graphicCount;
            graphicPixels += component.pixelCount;
        }
    }

    // The rest, by size alone, with the sides stored above: text, rules and
    // noise.
    for (int32_t i = 0; i < componentCount; ++i) {
        const int32_t label = i + firstComponentLabel;
        ComponentBox& component = componentBoxes[i];
        if (component.pixelCount == 0) continue;
        const bool wideEnough = component.width >= minBlockWidth;
        const bool highEnough = component.height >= minBlockHeight;
        if (wideEnough && highEnough) continue;

        if (!wideEnough && !highEnough) {
            // Up to noiseSize on both sides is noise here, although erasure
            // on an absorption ring spares a side that equals it.
            if (component.width <= noiseSize && component.height <= noiseSize) {
                relabel(label, 0);
                componentClass[i] = ComponentClass::Discarded;
                continue;
            }
        } else {
            const double across = component.width, down = component.height;
            if (across / down > ruleElongation || down / across > ruleElongation) {
                relabel(label, 0);
                componentClass[i] = ComponentClass::Rule;
                continue;
            }
        }
        textPixels += component.pixelCount;
        relabel(label, 1);
        componentClass[i] = ComponentClass::Text;
        ++textCount;
    }
    return Status::Ok;
}

Status PageAnalyzer::correlateChannels(int32_t label, int16_t* channelVerdict, int16_t* isColor) {
    const ComponentBox& component = componentBoxes[label - firstComponentLabel];
    const Region own{label,
                     component.top,
                     component.left,
                     component.right - component.left + 1,
                     component.bottom - component.top + 1,
                     0,
                     0,
                     0,
                     0,
                     0.0};

    // A negative threshold leaves the dark range no bins at all: nothing
    // can correlate, but whether the component is in colour is still asked.
    if (threshold < 0) {
        *channelVerdict = notPhotoLike;
        return testColor(own, isColor, 1);
    }

    const int32_t bins = int32_t{threshold} + 1;
    const uint32_t darkLimit = static_cast<uint32_t>(threshold);
    // The colour test visits the same pixels as the histograms when the box
    // lies on the page, which it does for every labelled component: its
    // levels are then counted in the same pass, on the stack, and only the
    // test's own counts are allocated afterwards, where the test would
    // allocate them. Thresholds beyond the byte range count as before.
    const bool onePass = bins <= maxPassBins && component.top >= 0 && component.left >= 0 &&
                         component.bottom < height && component.right < width;
    PassCounts pass{};
    EarlyColor colour(colorThreshold);
    {
        ChannelHistograms histograms;
        for (int32_t*& histogram : histograms.bins) {
            histogram = allocate<int32_t>(static_cast<std::size_t>(bins) + 1);
            if (histogram == nullptr) return Status::NoMemory;
            std::memset(histogram, 0, (static_cast<std::size_t>(bins) + 1) * sizeof(int32_t));
        }
        int32_t* const gray = histograms.bins[grayBins];
        int32_t* const reds = histograms.bins[redBins];
        int32_t* const greens = histograms.bins[greenBins];
        int32_t* const blues = histograms.bins[blueBins];

        // A row's own pixels are gathered a chunk at a time into arrays on
        // the stack, which no count can alias, so the readers' loads of the
        // host's pointers stay in registers; then the four counts are taken.
        // The chunk is short: the planes' lines of the next one are asked for
        // while it is counted, and short chunks spread those requests over
        // the pass where long ones send them in bursts that wait on each
        // other and on the raster's own lines.
        constexpr int32_t chunk = 64;
        int32_t columns[chunk];
        int32_t levels[chunk], redValues[chunk], greenValues[chunk], blueValues[chunk];
        for (int32_t row = component.top; row <= component.bottom; ++row) {
            const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
            const int32_t* labelRow = labelMap + rowStart;
            const uint8_t* grayRow = grayMap + rowStart;
            const int32_t rowOffset = static_cast<int32_t>(static_cast<uint32_t>(row) * bytesPerLine);
            for (int32_t first = component.left; first <= component.right; first += chunk) {
                const int32_t last = std::min(component.right, first + chunk - 1);
                // The planes of the next chunk of the row, or of the start
                // of the next row, are asked for while this one is counted.
                if (onePass) {
                    const bool lastChunk = last == component.right;
                    if (!lastChunk || row < component.bottom) {
                        const int32_t from = lastChunk ? component.left : last + 1;
                        const std::size_t ahead = rowStart +
                                                  (lastChunk ? static_cast<std::size_t>(width) : 0) +
                                                  static_cast<std::size_t>(from);
                        prefetchPlanes(labelMap + ahead, grayMap + ahead, chromaMap + ahead,
                                       std::min(chunk, component.right - from + 1), !colour.settled());
                    }
                }
                const int32_t own = gatherOwn(labelRow, first, last, label, columns);
                if (onePass) {
                    // Each own pixel goes straight into the counts: staging
                    // its values and bins in arrays first cost a store per
                    // value, and stores, not loads, bounded the pass.
                    const double* chromaRow = chromaMap + rowStart;
                    const auto count = [&](int32_t copy, int32_t column) {
                        ++pass.channel[grayBins][copy][passBin(grayRow[column], darkLimit)];
                        // The pixel source is asked for the step before every channel.
                        ++pass.channel[redBins][copy]
                                      [passBin(red(rowOffset + column * pixelStep()), darkLimit)];
                        ++pass.channel[greenBins][copy]
                                      [passBin(green(rowOffset + column * pixelStep()), darkLimit)];
                        ++pass.channel[blueBins][copy]
                                      [passBin(blue(rowOffset + column * pixelStep()), darkLimit)];
                    };
                    int32_t k = 0;
                    for (; k + passCopies <= own; k += passCopies)
                        for (int32_t copy = 0; copy < passCopies; ++copy)
                            count(copy, columns[k + copy]);
                    for (; k < own; ++k)
                        count(0, columns[k]);
                    if (colour.settled()) continue;
                    int32_t reaching = 0;
                    const auto countColour = [&](int32_t copy, int32_t column) {
                        const int32_t level = colorLevel(chromaRow[column]);
                        ++pass.color[copy][level];
                        reaching += level >= colour.firstLevel;
                    };
                    for (k = 0; k + passCopies <= own; k += passCopies)
                        for (int32_t copy = 0; copy < passCopies; ++copy)
                            countColour(copy, columns[k + copy]);
                    for (; k < own; ++k)
                        countColour(0, columns[k]);
                    colour.add(reaching);
                    continue;
                }
                for (int32_t k = 0; k < own; ++k) {
                    const int32_t column = columns[k];
                    levels[k] = grayRow[column];
                    // The pixel source is asked for the step before every channel.
                    redValues[k] = red(rowOffset + column * pixelStep());
                    greenValues[k] = green(rowOffset + column * pixelStep());
                    blueValues[k] = blue(rowOffset + column * pixelStep());
                }
                for (int32_t k = 0; k < own; ++k) {
                    countIfDark(gray, levels[k], darkLimit);
                    countIfDark(reds, redValues[k], darkLimit);
                    countIfDark(greens, greenValues[k], darkLimit);
                    countIfDark(blues, blueValues[k], darkLimit);
                }
            }
        }
        if (onePass) {
            for (int32_t h = grayBins; h <= blueBins; ++h)
                for (int32_t i = 0; i < bins; ++i)
                    for (int32_t copy = 0; copy < passCopies; ++copy)
                        histograms.bins[h][i] += pass.channel[h][copy][i];
        }

        const Spread graySpread = spreadOf(gray, bins);
        const double rRed = correlation(gray, graySpread, reds, bins);
        const double rGreen = correlation(gray, graySpread, greens, bins);
        const double rBlue = correlation(gray, graySpread, blues, bins);

        const bool redAbove = rRed > correlationThreshold;
        const bool greenAbove = rGreen > correlationThreshold;
        const bool blueAbove = rBlue > correlationThreshold;
        const int aboveCount = int{redAbove} + int{greenAbove} + int{blueAbove};
        // Channels that all repeat the gray histogram, to single precision,
        // are a neutral drawing however well they correlate.
        const bool allRepeatGray = static_cast<float>(rRed) == 1.0f && static_cast<float>(rGreen) == 1.0f &&
                                   static_cast<float>(rBlue) == 1.0f;
        *channelVerdict = aboveCount >= 2 && !allRepeatGray ? photoLike : notPhotoLike;
    }
    if (!onePass) return testColor(own, isColor, 1);

    int32_t* counts = allocate<int32_t>(colorLevels);
    if (counts == nullptr) return Status::NoMemory;
    for (int32_t level = 0; level < colorLevels; ++level) {
        counts[level] = 0;
        for (int32_t copy = 0; copy < passCopies; ++copy)
            counts[level] += pass.color[copy][level];
    }
    *isColor = colour.settled() ? 1 : colorVerdict(counts, colorThreshold);
    release(counts);
    return Status::Ok;
}

Status PageAnalyzer::testColor(Region region, int16_t* isColor, int16_t ownPixelsOnly) {
    int32_t* counts = allocate<int32_t>(colorLevels);
    if (counts == nullptr) return Status::NoMemory;
    std::memset(counts, 0, colorLevels * sizeof(int32_t));

    // Only the part of the box inside the image is visited; 64-bit ends keep
    // a box far outside from wrapping round into it.
    const int64_t firstRow = std::max<int64_t>(region.top, 0);
    const int64_t lastRow = std::min<int64_t>(int64_t{region.top} + region.height, height) - 1;
    const int64_t firstColumn = std::max<int64_t>(region.left, 0);
    const int64_t lastColumn = std::min<int64_t>(int64_t{region.left} + region.width, width) - 1;
    EarlyColor colour(colorThreshold);
    for (int64_t row = firstRow; row <= lastRow && !colour.settled(); ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        const int32_t* labelRow = labelMap + rowStart;
        const double* chromaRow = chromaMap + rowStart;
        int32_t reaching = 0;
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            const int32_t pixelLabel = labelRow[column];
            const bool counted = ownPixelsOnly == 1 ? pixelLabel == region.id : pixelLabel != 0;
            if (!counted) continue;
            const int32_t level = colorLevel(chromaRow[column]);
            ++counts[level];
            reaching += level >= colour.firstLevel;
        }
        colour.add(reaching);
    }

    *isColor = colour.settled() ? 1 : colorVerdict(counts, colorThreshold);
    release(counts);
    return Status::Ok;
}

Status PageAnalyzer::regionColor(AnalysisResult* result) {
    const int32_t index = result->region;
    if (index < 0 || index >= queryableRegions) return Status::NoSuchRegion;
    if (regions == nullptr || labelMap == nullptr || chromaMap == nullptr) return Status::NoMemory;
    // The page region counts every foreground pixel in its box; a photo
    // region only the pixels of its own component.
    const int16_t ownPixelsOnly = index == 0 ? 0 : 1;
    return testColor(regions[index], &result->isColor, ownPixelsOnly);
}

}  // namespace pageanalyzer
