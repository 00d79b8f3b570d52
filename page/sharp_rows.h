// sharp_rows.h: the passes along a row that mark a print's sharp cores
// (refine.cpp), each the per-pixel test it stands for, many pixels at a
// time where the processor has vectors.
//
//   pageanalyzer::sumsOfThree(levels, width, sums);   // a row's 3-pixel sums
//   pageanalyzer::nearnessOfRow(sums, fx, w, a, b, q, nearness);   // how near the ground
//   pageanalyzer::ridgesOfRow<6>(nearness, w, h, x0, y, count, rise, ridges);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PAGEANALYZER_SHARP_AVX2 1
#else
#define PAGEANALYZER_SHARP_AVX2 0
#endif

namespace pageanalyzer {

// The forms of the passes: the widest vectors the processor has (four
// doubles or eight 32-bit sums where it has AVX2, else as Vectors), vectors
// of two doubles or four sums, or a pixel at a time (the tests hold each to
// the plain tests). The wide forms do the same operations on each pixel,
// none of them fused, so that every answer is the same bit for bit.
enum class RowPass { Widest, Vectors, Portable };

namespace detail {

inline bool hasAvx2() {
#if PAGEANALYZER_SHARP_AVX2
    static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return supported;
#else
    return false;
#endif
}

}  // namespace detail

// out[x] = in[x - 1] + in[x] + in[x + 1] for the `width` values of a row,
// the ends repeated past it.
__attribute__((always_inline)) inline void sumsOfThreeBody(const uint8_t* __restrict in, int32_t width,
                                                           int32_t* __restrict out) {
    if (width == 1) {
        out[0] = 3 * in[0];
        return;
    }
    out[0] = 2 * in[0] + in[1];
    for (int32_t x = 1; x + 1 < width; ++x)
        out[x] = in[x - 1] + in[x] + in[x + 1];
    out[width - 1] = in[width - 2] + 2 * in[width - 1];
}

#if PAGEANALYZER_SHARP_AVX2
__attribute__((target("avx2"))) inline void sumsOfThreeAvx2(const uint8_t* __restrict in, int32_t width,
                                                            int32_t* __restrict out) {
    sumsOfThreeBody(in, width, out);
}
#endif

inline void sumsOfThree(const uint8_t* __restrict in, int32_t width, int32_t* __restrict out,
                        RowPass form = RowPass::Widest) {
#if PAGEANALYZER_SHARP_AVX2
    if (form == RowPass::Widest && detail::hasAvx2()) return sumsOfThreeAvx2(in, width, out);
#endif
    (void)form;
    sumsOfThreeBody(in, width, out);
}

// out[x] = a[x] + b[x] + c[x] for the `width` values of three rows.
__attribute__((always_inline)) inline void sumsOfRowsBody(const int32_t* __restrict a,
                                                          const int32_t* __restrict b,
                                                          const int32_t* __restrict c, int32_t width,
                                                          int32_t* __restrict out) {
    for (int32_t x = 0; x < width; ++x)
        out[x] = a[x] + b[x] + c[x];
}

#if PAGEANALYZER_SHARP_AVX2
__attribute__((target("avx2"))) inline void sumsOfRowsAvx2(const int32_t* __restrict a,
                                                           const int32_t* __restrict b,
                                                           const int32_t* __restrict c, int32_t width,
                                                           int32_t* __restrict out) {
    sumsOfRowsBody(a, b, c, width, out);
}
#endif

inline void sumsOfRows(const int32_t* __restrict a, const int32_t* __restrict b, const int32_t* __restrict c,
                       int32_t width, int32_t* __restrict out, RowPass form = RowPass::Widest) {
#if PAGEANALYZER_SHARP_AVX2
    if (form == RowPass::Widest && detail::hasAvx2()) return sumsOfRowsAvx2(a, b, c, width, out);
#endif
    (void)form;
    sumsOfRowsBody(a, b, c, width, out);
}

// For the `count` pixels of a row whose 3 x 3 sums per channel are
// sums[c][i] and whose columns lie at fx[i] on the surfaces (a + x (b + q x)
// along the row, of 9 times the levels): off[i] whether some channel
// stands off by more than farOff[c], nearLid[i] whether it does and no
// channel stands off by more than nearOff. Two pixels at a time where
// the processor has vectors of two doubles, the same operations in the same
// order.
#if PAGEANALYZER_SHARP_AVX2
// offAndNear's first pixels, four at a time; the number it did.
__attribute__((target("avx2"))) inline int32_t offAndNearAvx2(const int32_t* const sums[3], const double* fx,
                                                              int32_t count, const double a[3],
                                                              const double b[3], const double q[3],
                                                              const double farOff[3], double nearOff,
                                                              uint8_t* off, uint8_t* nearLid) {
    const __m256d sign = _mm256_set1_pd(-0.0), nearest = _mm256_set1_pd(nearOff);
    __m256d as[3], bs[3], qs[3], fars[3];
    for (int c = 0; c < 3; ++c)
        as[c] = _mm256_set1_pd(a[c]), bs[c] = _mm256_set1_pd(b[c]), qs[c] = _mm256_set1_pd(q[c]),
        fars[c] = _mm256_set1_pd(farOff[c]);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d f = _mm256_loadu_pd(fx + i);
        __m256d isOff = _mm256_setzero_pd(), near = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
        for (int c = 0; c < 3; ++c) {
            const __m256d sum =
                _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums[c] + i)));
            const __m256d surface =
                _mm256_add_pd(as[c], _mm256_mul_pd(f, _mm256_add_pd(bs[c], _mm256_mul_pd(qs[c], f))));
            const __m256d apart = _mm256_andnot_pd(sign, _mm256_sub_pd(sum, surface));
            isOff = _mm256_or_pd(isOff, _mm256_cmp_pd(apart, fars[c], _CMP_GT_OQ));
            near = _mm256_and_pd(near, _mm256_cmp_pd(apart, nearest, _CMP_LE_OQ));
        }
        const int offBits = _mm256_movemask_pd(isOff), nearBits = _mm256_movemask_pd(near) & offBits;
        for (int k = 0; k < 4; ++k) {
            off[i + k] = static_cast<uint8_t>((offBits >> k) & 1);
            nearLid[i + k] = static_cast<uint8_t>((nearBits >> k) & 1);
        }
    }
    return i;
}
#endif

inline void offAndNear(const int32_t* const sums[3], const double* fx, int32_t count, const double a[3],
                       const double b[3], const double q[3], const double farOff[3], double nearOff,
                       uint8_t* off, uint8_t* nearLid, RowPass form = RowPass::Widest) {
    (void)form;
    int32_t i = 0;
#if PAGEANALYZER_SHARP_AVX2
    if (form == RowPass::Widest && detail::hasAvx2())
        i = offAndNearAvx2(sums, fx, count, a, b, q, farOff, nearOff, off, nearLid);
#endif
#if defined(__SSE2__)
    if (form != RowPass::Portable) {
        const __m128d sign = _mm_set1_pd(-0.0), nearest = _mm_set1_pd(nearOff);
        __m128d as[3], bs[3], qs[3], fars[3];
        for (int c = 0; c < 3; ++c)
            as[c] = _mm_set1_pd(a[c]), bs[c] = _mm_set1_pd(b[c]), qs[c] = _mm_set1_pd(q[c]),
            fars[c] = _mm_set1_pd(farOff[c]);
        for (; i + 2 <= count; i += 2) {
            const __m128d f = _mm_loadu_pd(fx + i);
            __m128d isOff = _mm_setzero_pd(), near = _mm_castsi128_pd(_mm_set1_epi32(-1));
            for (int c = 0; c < 3; ++c) {
                const __m128d sum =
                    _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums[c] + i)));
                const __m128d surface =
                    _mm_add_pd(as[c], _mm_mul_pd(f, _mm_add_pd(bs[c], _mm_mul_pd(qs[c], f))));
                const __m128d apart = _mm_andnot_pd(sign, _mm_sub_pd(sum, surface));
                isOff = _mm_or_pd(isOff, _mm_cmpgt_pd(apart, fars[c]));
                near = _mm_and_pd(near, _mm_cmple_pd(apart, nearest));
            }
            const int offBits = _mm_movemask_pd(isOff), nearBits = _mm_movemask_pd(near) & offBits;
            off[i] = static_cast<uint8_t>(offBits & 1), off[i + 1] = static_cast<uint8_t>(offBits >> 1);
            nearLid[i] = static_cast<uint8_t>(nearBits & 1),
            nearLid[i + 1] = static_cast<uint8_t>(nearBits >> 1);
        }
    }
#endif
    for (; i < count; ++i) {
        bool isOff = false, near = true;
        for (int c = 0; c < 3; ++c) {
            const double apart = std::abs(sums[c][i] - (a[c] + fx[i] * (b[c] + q[c] * fx[i])));
            isOff = isOff || apart > farOff[c];
            near = near && apart <= nearOff;
        }
        off[i] = isOff;
        nearLid[i] = isOff && near;
    }
}

// out[i] = -min(d, 32767) truncated, d the largest of the channels'
// distances |sums[c][i] - (a + fx[i] (b + q fx[i]))| from the surfaces,
// for the `count` pixels of a row: how near the ground each lies, the
// nearest highest. Written for the compiler to vectorise.
__attribute__((always_inline)) inline void nearnessOfRowBody(const int32_t* const sums[3],
                                                             const double* __restrict fx, int32_t count,
                                                             const double a[3], const double b[3],
                                                             const double q[3], int16_t* __restrict out) {
    const int32_t* __restrict s0 = sums[0];
    const int32_t* __restrict s1 = sums[1];
    const int32_t* __restrict s2 = sums[2];
    for (int32_t i = 0; i < count; ++i) {
        const double f = fx[i];
        const double d0 = std::fabs(s0[i] - (a[0] + f * (b[0] + q[0] * f)));
        const double d1 = std::fabs(s1[i] - (a[1] + f * (b[1] + q[1] * f)));
        const double d2 = std::fabs(s2[i] - (a[2] + f * (b[2] + q[2] * f)));
        double worst = d0 > d1 ? d0 : d1;
        worst = worst > d2 ? worst : d2;
        worst = worst < 32767.0 ? worst : 32767.0;
        out[i] = static_cast<int16_t>(-static_cast<int32_t>(worst));
    }
}

#if PAGEANALYZER_SHARP_AVX2
__attribute__((target("avx2"))) inline void nearnessOfRowAvx2(const int32_t* const sums[3],
                                                              const double* __restrict fx, int32_t count,
                                                              const double a[3], const double b[3],
                                                              const double q[3], int16_t* __restrict out) {
    nearnessOfRowBody(sums, fx, count, a, b, q, out);
}
#endif

inline void nearnessOfRow(const int32_t* const sums[3], const double* __restrict fx, int32_t count,
                          const double a[3], const double b[3], const double q[3], int16_t* __restrict out,
                          RowPass form = RowPass::Widest) {
#if PAGEANALYZER_SHARP_AVX2
    if (form == RowPass::Widest && detail::hasAvx2()) return nearnessOfRowAvx2(sums, fx, count, a, b, q, out);
#endif
    (void)form;
    nearnessOfRowBody(sums, fx, count, a, b, q, out);
}

// ridges[i] for the `count` pixels of window row y from column x0 on, of
// the window's gray sums (w x h): whether the pixel is lighter by more
// than `rise` than some pixel 2 to Reach away on either side along
// its row, or else along its column, the window's edges repeated past it.
// Lighter than the darkest of those on a side is lighter than one of them.
template <int32_t Reach>
void ridgesOfRow(const int16_t* gray, int32_t w, int32_t h, int32_t x0, int32_t y, int32_t count,
                 int16_t rise, uint8_t* ridges, RowPass form = RowPass::Vectors) {
    (void)form;
    const int16_t* above[Reach - 1];
    const int16_t* below[Reach - 1];
    for (int32_t d = 2; d <= Reach; ++d) {
        above[d - 2] = gray + static_cast<size_t>(std::max(0, y - d)) * w;
        below[d - 2] = gray + static_cast<size_t>(std::min(h - 1, y + d)) * w;
    }
    const int16_t* row = gray + static_cast<size_t>(y) * w;
    auto one = [&](int32_t x) {
        const int32_t here = row[x];
        int32_t left = here, right = here, up = here, down = here;
        for (int32_t d = 2; d <= Reach; ++d) {
            left = std::min<int32_t>(left, row[std::max(0, x - d)]);
            right = std::min<int32_t>(right, row[std::min(w - 1, x + d)]);
            up = std::min<int32_t>(up, above[d - 2][x]);
            down = std::min<int32_t>(down, below[d - 2][x]);
        }
        return static_cast<uint8_t>((here - left > rise && here - right > rise) ||
                                    (here - up > rise && here - down > rise));
    };
    // Columns whose row neighbours all lie in the window.
    const int32_t from = std::clamp(Reach - x0, 0, count), to = std::clamp(w - Reach - x0, from, count);
    for (int32_t i = 0; i < from; ++i)
        ridges[i] = one(x0 + i);
    int32_t i = from;
#if defined(__SSE2__)
    if (form != RowPass::Portable) {
        const __m128i lift = _mm_set1_epi16(rise);
        for (; i + 8 <= to; i += 8) {
            const int32_t x = x0 + i;
            auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            const __m128i here = load(row + x);
            __m128i left = here, right = here, up = here, down = here;
            for (int32_t d = 2; d <= Reach; ++d) {
                left = _mm_min_epi16(left, load(row + x - d));
                right = _mm_min_epi16(right, load(row + x + d));
                up = _mm_min_epi16(up, load(above[d - 2] + x));
                down = _mm_min_epi16(down, load(below[d - 2] + x));
            }
            // here - m > rise as here > m + rise: the sums and the rise keep
            // far inside 16 bits.
            const __m128i across = _mm_and_si128(_mm_cmpgt_epi16(here, _mm_add_epi16(left, lift)),
                                                 _mm_cmpgt_epi16(here, _mm_add_epi16(right, lift)));
            const __m128i along = _mm_and_si128(_mm_cmpgt_epi16(here, _mm_add_epi16(up, lift)),
                                                _mm_cmpgt_epi16(here, _mm_add_epi16(down, lift)));
            const __m128i bytes =
                _mm_packs_epi16(_mm_srli_epi16(_mm_or_si128(across, along), 15), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(ridges + i), bytes);
        }
    }
#endif
    for (; i < count; ++i)
        ridges[i] = one(x0 + i);
}

// ridged[i]: plain[i], unless nearLid[i] and ridges[i] both hold.
inline void withoutRidges(const uint8_t* __restrict plain, const uint8_t* __restrict nearLid,
                          const uint8_t* __restrict ridges, int32_t count, uint8_t* __restrict ridged) {
    for (int32_t i = 0; i < count; ++i)
        ridged[i] = plain[i] & static_cast<uint8_t>(~(nearLid[i] & ridges[i]));
}

}  // namespace pageanalyzer
