// Class statistics with AVX2, eight values to a vector.  This file alone is
// compiled for AVX2; it runs only where the processor has it.
#include <immintrin.h>

#include "order.h"

namespace {

// The largest (or smallest, or largest unsigned) of the eight lanes.
template <typename Combine>
std::int32_t reduce(__m256i v, Combine combine) {
    __m128i half = combine(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    half = combine(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = combine(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(half);
}

}  // namespace

ClassStats class_stats_avx2(std::int32_t* a, int n) {
    // Fill the last vector with copies of a[0]: a value twice changes no
    // maximum, minimum or gap.
    const int width = (n + 7) & ~7;
    for (int j = n; j < width; ++j) a[j] = a[0];
    const auto at = [a](int j) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j)); };
    __m256i max = at(0);
    __m256i min = max;
    for (int j = 8; j < width; j += 8) {
        max = _mm256_max_epi32(max, at(j));
        min = _mm256_min_epi32(min, at(j));
    }
    const std::int32_t largest = reduce(max, [](__m128i x, __m128i y) { return _mm_max_epi32(x, y); });
    const std::int32_t smallest = reduce(min, [](__m128i x, __m128i y) { return _mm_min_epi32(x, y); });
    // Eight values at a time, each against every value of the class: the
    // least value above it so far, starting from the largest.
    const __m256i top = _mm256_set1_epi32(largest);
    __m256i gap = _mm256_setzero_si256();
    for (int j = 0; j < width; j += 8) {
        const __m256i values = at(j);
        __m256i above = top;
        for (int k = 0; k < n; ++k) {
            const __m256i other = _mm256_set1_epi32(a[k]);
            above = _mm256_min_epi32(above, _mm256_blendv_epi8(top, other, _mm256_cmpgt_epi32(other, values)));
        }
        gap = _mm256_max_epu32(gap, _mm256_sub_epi32(above, values));
    }
    const auto gap_max = reduce(gap, [](__m128i x, __m128i y) { return _mm_max_epu32(x, y); });
    return {largest, smallest, static_cast<std::uint32_t>(gap_max)};
}
