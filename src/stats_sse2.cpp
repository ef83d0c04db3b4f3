// Class statistics with SSE2.  SSE2 has no 32-bit minimum, maximum or blend,
// and only a signed 16-bit minimum, so those are made of comparisons and
// masks, and unsigned values are compared with their top bit flipped, which
// puts them in signed order.
#include <emmintrin.h>

#include "stats.h"
#include "stats_groups.h"

namespace {

__m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Lanes of `then` where mask is set, else of `otherwise`.
__m128i select(__m128i mask, __m128i then, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, then), _mm_andnot_si128(mask, otherwise));
}

__m128i max32(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
__m128i min32(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), b, a); }

// The top bit of each 32-bit lane.
__m128i flip32() { return _mm_set1_epi32(INT32_MIN); }

// Lane 0 of the combination of all four 32-bit lanes.
template <typename Combine>
std::int32_t reduce32(__m128i v, Combine combine) {
    v = combine(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = combine(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// The largest gap, flipped, of the vectors of values at `from`, one for each
// V, each against every one of the n values of the class: the least value
// above it so far, starting from the largest.  The vectors go through each
// value together, so that they do not wait on each other; each step is
// written out for each vector (the fold over V...), so that they all stay in
// registers.
template <int... V>
__m128i wide_gaps(std::integer_sequence<int, V...>, const std::int32_t* a, int n, const std::int32_t* from, __m128i top) {
    const __m128i values[] = {load(from + 4 * V)...};
    __m128i above[] = {(static_cast<void>(V), top)...};
    // Four values a step, as in narrow_gaps below.
    for (int k = 0; k < n; k += 4) {
        for (int step = 0; step < 4; ++step) {
            const __m128i other = _mm_set1_epi32(a[k + step]);
            ((above[V] = select(_mm_and_si128(_mm_cmpgt_epi32(other, values[V]), _mm_cmpgt_epi32(above[V], other)), other,
                                above[V])),
             ...);
        }
    }
    __m128i gap = flip32();  // 0, flipped
    ((gap = max32(gap, _mm_xor_si128(_mm_sub_epi32(above[V], values[V]), flip32()))), ...);
    return gap;
}

std::uint32_t wide_gap(const std::int32_t* a, int n, std::int32_t largest) {
    const __m128i top = _mm_set1_epi32(largest);
    const __m128i gap = in_groups(
        (n + 3) / 4, flip32() /* 0, flipped */, [&](auto group, int v) { return wide_gaps(group, a, n, a + 4 * v, top); },
        max32);
    return static_cast<std::uint32_t>(reduce32(gap, max32)) ^ 0x80000000u;
}

// The shortcut of stats.h, eight values to a vector, a vector for each V,
// as in the AVX2 version but with every 16-bit distance kept flipped, so that
// the signed minimum orders them as unsigned.  The largest value has none
// above it, and its least "distance" ends at 2^15 or more, which stands for
// none.  r holds the values less the smallest, `span` the largest of them.
template <int... V>
__m128i narrow_gaps(std::integer_sequence<int, V...>, const std::uint16_t* r, int n, const std::uint16_t* from,
                    std::uint16_t span) {
    // d - 0x8000 = x - (y + 1 - 0x8000), so the flip goes into the subtrahend.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(1 - 0x8000));
    const __m128i above_it[] = {_mm_add_epi16(load(from + 8 * V), bias)...};  // each value + 1, less the flip
    __m128i least[] = {_mm_sub_epi16(_mm_set1_epi16(static_cast<short>(span)), above_it[V])...};
    // Four values a step: the values past n are copies of the first, which
    // change nothing, and the loop's end is met a quarter as often.
    for (int k = 0; k < n; k += 4) {
        for (int step = 0; step < 4; ++step) {
            const __m128i other = _mm_set1_epi16(static_cast<short>(r[k + step]));
            ((least[V] = _mm_min_epi16(least[V], _mm_sub_epi16(other, above_it[V]))), ...);
        }
    }
    // The gap is least + 1 (least, flipped back, plus one: + 0x8001), or 0
    // where the least distance is 2^15 or more, which stands for none above
    // it: where its flipped top bit is clear.  Then flipped again, so that
    // the signed maximum is the unsigned one.
    const __m128i unflip_and_add_one = _mm_set1_epi16(static_cast<short>(0x8001));
    const __m128i flip16 = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i gap = flip16;  // 0, flipped
    ((gap = _mm_max_epi16(gap, _mm_xor_si128(_mm_and_si128(_mm_srai_epi16(least[V], 15),
                                                           _mm_add_epi16(least[V], unflip_and_add_one)),
                                             flip16))),
     ...);
    return gap;
}

std::uint32_t narrow_gap(const std::int32_t* a, int n, std::int32_t smallest, std::uint16_t span) {
    // Each value less the smallest, in 16 bits.
    alignas(16) std::uint16_t r[kClassSlots];
    const __m128i low = _mm_set1_epi32(smallest);
    for (int v = 0; v < (kLargestClass + 7) / 8; ++v) {
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(load(a + 8 * v), low), _mm_sub_epi32(load(a + 8 * v + 4), low));
        _mm_store_si128(reinterpret_cast<__m128i*>(r + 8 * v), packed);
    }
    __m128i gap = in_groups(
        (n + 7) / 8, _mm_set1_epi16(static_cast<short>(0x8000)) /* 0, flipped */,
        [&](auto group, int v) { return narrow_gaps(group, r, n, r + 8 * v, span); },
        [](__m128i x, __m128i y) { return _mm_max_epi16(x, y); });
    gap = _mm_max_epi16(gap, _mm_shuffle_epi32(gap, _MM_SHUFFLE(1, 0, 3, 2)));
    gap = _mm_max_epi16(gap, _mm_shuffle_epi32(gap, _MM_SHUFFLE(2, 3, 0, 1)));
    gap = _mm_max_epi16(gap, _mm_srli_epi32(gap, 16));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(gap) ^ 0x8000);
}

}  // namespace

ClassStats class_stats_sse2(std::int32_t* a, int n) {
    // Fill the 64 slots after the values with copies of a[0]: a value twice
    // changes no maximum, minimum or gap.  The loops over whole vectors below
    // then go just as far for every class, where a count that varies from
    // class to class would end each loop with a mispredicted branch.
    const __m128i first = _mm_set1_epi32(a[0]);
    for (int v = 0; v < 16; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(a + n + 4 * v), first);
    constexpr int kVectors = (kLargestClass + 3) / 4;
    __m128i max = load(a);
    __m128i min = max;
    for (int v = 1; v < kVectors; ++v) {
        max = max32(max, load(a + 4 * v));
        min = min32(min, load(a + 4 * v));
    }
    const std::int32_t largest = reduce32(max, max32);
    const std::int32_t smallest = reduce32(min, min32);
    const std::uint32_t span = static_cast<std::uint32_t>(largest) - static_cast<std::uint32_t>(smallest);
    if (span >= 0x8000) return {largest, smallest, wide_gap(a, n, largest)};
    return {largest, smallest, narrow_gap(a, n, smallest, static_cast<std::uint16_t>(span))};
}
