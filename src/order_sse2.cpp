// Class statistics with SSE2, four values to a vector.  SSE2 has no 32-bit
// minimum, maximum or blend, so each is made of a comparison and masks.
#include <emmintrin.h>

#include "order.h"

namespace {

// Lanes of `then` where mask is set, else of `otherwise`.
__m128i select(__m128i mask, __m128i then, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, then), _mm_andnot_si128(mask, otherwise));
}

__m128i max32(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
__m128i min32(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), b, a); }

std::int32_t lane(__m128i v, int i) {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[i];
}

// The largest and smallest of the four lanes, in every lane.
__m128i spread_max(__m128i v) {
    v = max32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return max32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}
__m128i spread_min(__m128i v) {
    v = min32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return min32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

}  // namespace

ClassStats class_stats_sse2(std::int32_t* a, int n) {
    // Fill the last vector with copies of a[0]: a value twice changes no
    // maximum, minimum or gap.
    const int width = (n + 3) & ~3;
    for (int j = n; j < width; ++j) a[j] = a[0];
    const auto at = [a](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j)); };
    __m128i max = at(0);
    __m128i min = max;
    for (int j = 4; j < width; j += 4) {
        max = max32(max, at(j));
        min = min32(min, at(j));
    }
    max = spread_max(max);
    min = spread_min(min);
    // Four values at a time, each against every value of the class: the
    // least value above it so far, starting from the largest.  Gaps are
    // compared as unsigned by flipping their top bit, as SSE2 compares only
    // signed lanes.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    __m128i gap = flip;  // 0, flipped
    for (int j = 0; j < width; j += 4) {
        const __m128i values = at(j);
        __m128i above = max;
        for (int k = 0; k < n; ++k) {
            const __m128i other = _mm_set1_epi32(a[k]);
            const __m128i closer = _mm_and_si128(_mm_cmpgt_epi32(other, values), _mm_cmpgt_epi32(above, other));
            above = select(closer, other, above);
        }
        gap = max32(gap, _mm_xor_si128(_mm_sub_epi32(above, values), flip));
    }
    gap = spread_max(gap);
    return {lane(max, 0), lane(min, 0), static_cast<std::uint32_t>(lane(gap, 0)) ^ 0x80000000u};
}
