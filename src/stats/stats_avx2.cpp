// Class statistics with AVX2.  This file alone is compiled for AVX2; it runs
// only where the processor has it.
#include <immintrin.h>

#include <algorithm>

#include "stats.h"
#include "stats_groups.h"

namespace {

__m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Lane 0 of the combination of all eight 32-bit lanes.
template <typename Combine>
std::int32_t reduce32(__m256i v, Combine combine) {
    __m128i half = combine(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    half = combine(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = combine(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(half);
}

// The largest gap of the vectors of values at `from`, one for each V, each
// against every one of the n values of the class, for a class of any span:
// the shortcut of stats.h in 32-bit lanes, where it holds whatever the span.
// For values x and y of a class whose largest less smallest is S (0 to
// 2^32 - 1), take d = y - x - 1, wrapped to unsigned 32 bits.  If y > x, d is
// y - x - 1, at most max - x - 1.  If y <= x, d is 2^32 - 1 - (x - y), at
// least 2^32 - 1 - (x - min), which is max - x - 1 + (2^32 - S), so greater
// than every d of a y above x, as S < 2^32.  So where x is not the largest,
// the least d over the whole class is that of the least value above x, with
// no comparison; where x is the largest, none is above it and its lanes are
// cleared by one comparison at the end.  The wrapped difference does not
// change when every value moves by the same amount, so the values are used
// as they are.  The vectors go through each value together, so that their
// minimums do not wait on each other; each step is written out for each
// vector (the fold over V...), so that they all stay in registers.
template <int... V>
__m256i wide_gaps(std::integer_sequence<int, V...>, const std::int32_t* a, int n, const std::int32_t* from, __m256i top) {
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i values[] = {load(from + 8 * V)...};
    const __m256i above_it[] = {_mm256_sub_epi32(values[V], ones)...};  // each value + 1
    __m256i least[] = {(static_cast<void>(V), ones)...};
    // Four values a step, as in narrow_gap below.
    for (int k = 0; k < n; k += 4) {
        for (int step = 0; step < 4; ++step) {
            const __m256i other = _mm256_set1_epi32(a[k + step]);
            ((least[V] = _mm256_min_epu32(least[V], _mm256_sub_epi32(other, above_it[V]))), ...);
        }
    }
    // The gap is least + 1, or 0 for the largest.
    __m256i gap = _mm256_setzero_si256();
    ((gap = _mm256_max_epu32(gap, _mm256_andnot_si256(_mm256_cmpeq_epi32(values[V], top), _mm256_sub_epi32(least[V], ones)))),
     ...);
    return gap;
}

std::uint32_t wide_gap(const std::int32_t* a, int n, std::int32_t largest) {
    const __m256i top = _mm256_set1_epi32(largest);
    const __m256i gap = in_groups(
        (n + 7) / 8, _mm256_setzero_si256(), [&](auto group, int v) { return wide_gaps(group, a, n, a + 8 * v, top); },
        [](__m256i x, __m256i y) { return _mm256_max_epu32(x, y); });
    return static_cast<std::uint32_t>(reduce32(gap, [](__m128i x, __m128i y) { return _mm_max_epu32(x, y); }));
}

// The shortcut of stats.h, sixteen values to a vector, a vector for each V
// from `from`: r holds the values less the smallest, `span` the largest of
// them.  Each
// value's least distance to one above it, less one, starts from the distance
// to the largest.  The largest has none above it, and its least "distance"
// ends at 2^15 or more, which stands for none: a gap of 0.
template <int... V>
__m256i narrow_gaps(std::integer_sequence<int, V...>, const std::uint16_t* r, int n, const std::uint16_t* from,
                    std::uint16_t span) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i above_it[] = {_mm256_add_epi16(load(from + 16 * V), one)...};  // each value + 1
    __m256i least[] = {_mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(span)), above_it[V])...};
    // Four values a step: the lanes past n repeat values of the class, which
    // change nothing, and the loop's end is met a quarter as often.
    for (int k = 0; k < n; k += 4) {
        for (int step = 0; step < 4; ++step) {
            const __m256i other = _mm256_set1_epi16(static_cast<short>(r[k + step]));
            ((least[V] = _mm256_min_epu16(least[V], _mm256_sub_epi16(other, above_it[V]))), ...);
        }
    }
    // The gap is least + 1, or 0 where the top bit says there is none.
    __m256i gap = _mm256_setzero_si256();
    ((gap = _mm256_max_epu16(gap, _mm256_andnot_si256(_mm256_srai_epi16(least[V], 15), _mm256_add_epi16(least[V], one)))), ...);
    return gap;
}

std::uint32_t narrow_gap(const std::uint16_t* r, int n, std::uint16_t span) {
    const __m256i gap = in_groups(
        (n + 15) / 16, _mm256_setzero_si256(),
        [&](auto group, int v) { return narrow_gaps(group, r, n, r + 16 * v, span); },
        [](__m256i x, __m256i y) { return _mm256_max_epu16(x, y); });
    __m128i half = _mm_max_epu16(_mm256_castsi256_si128(gap), _mm256_extracti128_si256(gap, 1));
    half = _mm_max_epu16(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_epu16(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    half = _mm_max_epu16(half, _mm_srli_epi32(half, 16));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(half));
}

}  // namespace

// The class as seven vectors of eight, read where it lies: each vector is
// two halves of four, runs of four of the class (run_of_four).  (AVX2's
// masked loads, a mask made from n, read no more than the class either, and
// need no class apart; side by side with these halves they measured 3% to
// 25% slower a class here, and far more spread.)
ClassStats class_stats_avx2(const std::int32_t* a, int n) {
    if (n < 4) return stats_of_few(a, n);
    constexpr int kVectors = (kLargestClass + 7) / 8;
    const auto half = [&](int h) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(run_of_four(a, n, h))); };
    // The vectors are set out in memory of the kernel's own as they are
    // made, as the wide loop goes through each value in turn (n rounded up
    // to four is at most 52 of the 56 slots): in whole vectors, each read
    // back as it was stored.
    alignas(32) std::int32_t w[8 * kVectors];
    __m256i max = _mm256_set1_epi32(INT32_MIN);
    __m256i min = _mm256_set1_epi32(INT32_MAX);
    for (int v = 0; v < kVectors; ++v) {
        const __m256i lanes = _mm256_inserti128_si256(_mm256_castsi128_si256(half(2 * v)), half(2 * v + 1), 1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(w + 8 * v), lanes);
        max = _mm256_max_epi32(max, lanes);
        min = _mm256_min_epi32(min, lanes);
    }
    const std::int32_t largest = reduce32(max, [](__m128i x, __m128i y) { return _mm_max_epi32(x, y); });
    const std::int32_t smallest = reduce32(min, [](__m128i x, __m128i y) { return _mm_min_epi32(x, y); });
    const std::uint32_t span = static_cast<std::uint32_t>(largest) - static_cast<std::uint32_t>(smallest);
    if (span >= 0x8000) return {largest, smallest, wide_gap(w, n, largest)};
    // Each value less the smallest, in 16 bits, in order: packing takes
    // eight from each of two vectors per 128-bit half, and the permutation
    // puts the halves back in order.  The eighth vector, past the seven,
    // is more copies of a[0].
    alignas(32) std::uint16_t r[16 * ((kVectors + 1) / 2)];
    const __m256i low = _mm256_set1_epi32(smallest);
    const __m256i first = _mm256_sub_epi32(_mm256_set1_epi32(a[0]), low);
    for (int v = 0; v < kVectors; v += 2) {
        const __m256i next = v + 1 < kVectors ? _mm256_sub_epi32(load(w + 8 * v + 8), low) : first;
        const __m256i packed = _mm256_packs_epi32(_mm256_sub_epi32(load(w + 8 * v), low), next);
        _mm256_store_si256(reinterpret_cast<__m256i*>(r + 8 * v), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return {largest, smallest, narrow_gap(r, n, static_cast<std::uint16_t>(span))};
}
