// Class statistics with AVX-512, read where the values lie.  This file alone
// is compiled for the instruction sets of convert_avx512.cpp; it runs only
// where the processor has them all and the system saves the 512-bit
// registers (kernels.cpp).
//
// The same ways as stats_avx2.cpp, sixteen 32-bit lanes or thirty-two 16-bit
// ones to a vector.  The values are read with masked loads, which read no
// lane past the class (and cannot fault there), the lanes past it filled
// with the first value, which changes no maximum, minimum or gap; and each
// value the vectors are measured against is read from the class itself,
// four a turn with no index to clamp in the loop (for_each_value; a clamp on
// each turn's last value measured slower than a step a turn, and the turns
// from n % 4 with the first three before them measured faster than either).
// So nothing is copied and nothing past the class is read.
#include "src/convert/avx512_intrinsics.h"

#include "stats.h"
#include "stats_groups.h"

namespace {

constexpr int kVectors = (kLargestClass + 15) / 16;  // of 32-bit lanes

// measure(value) for each of the n values, some of them more than once:
// four a turn, from n % 4, and before them the first three (the last value
// for any past the class).  A value twice changes nothing, so every value is
// measured, each read inside the class, and the loop ends a quarter as
// often, with no index to clamp in it.
//
// Each call is also given which of two chains it is in, 0 or 1, known at
// compile time, so that a caller can keep two running results and take
// each value's step beside the last one's rather than after it.
template <typename Measure>
void for_each_value(const std::int32_t* values, int n, Measure measure) {
    constexpr std::integral_constant<int, 0> first;
    constexpr std::integral_constant<int, 1> second;
    measure(values[0], first);
    measure(values[std::min(1, n - 1)], second);
    measure(values[std::min(2, n - 1)], first);
    for (int k = n % 4; k < n; k += 4) {
        measure(values[k], second);
        measure(values[k + 1], first);
        measure(values[k + 2], second);
        measure(values[k + 3], first);
    }
}

// As wide_gaps in stats_avx2.cpp, whose comment says why it holds for any
// span: d = y - x - 1 in unsigned 32 bits is least for the least y above x.
template <int... V>
__m512i wide_gaps(std::integer_sequence<int, V...>, const std::int32_t* values, int n, const __m512i* from, __m512i top) {
    const __m512i ones = _mm512_set1_epi32(-1);
    const __m512i above_it[] = {_mm512_sub_epi32(from[V], ones)...};  // each value + 1
    __m512i least[] = {(static_cast<void>(V), ones)...};
    for_each_value(values, n, [&](std::int32_t value, auto) {
        const __m512i other = _mm512_set1_epi32(value);
        ((least[V] = _mm512_min_epu32(least[V], _mm512_sub_epi32(other, above_it[V]))), ...);
    });
    // The gap is least + 1, or 0 for the largest.
    __m512i gap = _mm512_setzero_si512();
    ((gap = _mm512_max_epu32(gap, _mm512_maskz_sub_epi32(_mm512_cmpneq_epi32_mask(from[V], top), least[V], ones))), ...);
    return gap;
}

// As narrow_gaps in stats_avx2.cpp, on the values' low 16 bits as they are:
// y - x - 1 taken in 16 bits is the same whatever the values are moved by,
// so the smallest need not be taken away first.  Each lane's least starts
// at 0xffff, not at its distance to the largest, so that the loop need not
// wait for the largest to be found: every value is measured, so a lane
// below the largest ends at its distance to the least value above it, under
// 2^15 with the span; and the largest's lane, measured only against values
// at or below it, ends at 2^16 less 1 to 2^15 + 1 less the span, 2^15 or
// more: a gap of 0, as before.
template <int... V>
__m512i narrow_gaps(std::integer_sequence<int, V...>, const std::int32_t* values, int n, const __m512i* from) {
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i above_it[] = {_mm512_add_epi16(from[V], one)...};  // each value + 1
    __m512i least[2][sizeof...(V)] = {{(static_cast<void>(V), _mm512_set1_epi16(-1))...}, {(static_cast<void>(V), _mm512_set1_epi16(-1))...}};
    for_each_value(values, n, [&](std::int32_t value, auto chain) {
        const __m512i other = _mm512_set1_epi16(static_cast<short>(value));
        ((least[chain][V] = _mm512_min_epu16(least[chain][V], _mm512_sub_epi16(other, above_it[V]))), ...);
    });
    ((least[0][V] = _mm512_min_epu16(least[0][V], least[1][V])), ...);
    // The gap is least + 1, or 0 where the top bit says there is none.
    __m512i gap = _mm512_setzero_si512();
    ((gap = _mm512_max_epu16(gap, _mm512_maskz_add_epi16(~_mm512_movepi16_mask(least[0][V]), least[0][V], one))), ...);
    return gap;
}

}  // namespace

ClassStats class_stats_avx512(const std::int32_t* values, int n) {
    const __m512i first = _mm512_set1_epi32(values[0]);
    __m512i v[kVectors];
    for (int i = 0; i < kVectors; ++i) {
        // Lanes 0 to n - 16i - 1 of this vector, none if it lies past n.
        const int in_class = n - 16 * i;
        const auto lanes = static_cast<__mmask16>(_bzhi_u32(0xffff, static_cast<unsigned>(in_class < 0 ? 0 : in_class)));
        v[i] = _mm512_mask_loadu_epi32(first, lanes, values + 16 * i);
    }
    __m512i max = v[0];
    __m512i min = v[0];
    for (int i = 1; i < kVectors; ++i) {
        max = _mm512_max_epi32(max, v[i]);
        min = _mm512_min_epi32(min, v[i]);
    }
    const std::int32_t largest = _mm512_reduce_max_epi32(max);
    const std::int32_t smallest = _mm512_reduce_min_epi32(min);
    const std::uint32_t span = static_cast<std::uint32_t>(largest) - static_cast<std::uint32_t>(smallest);
    if (span >= 0x8000) {
        const __m512i top = _mm512_set1_epi32(largest);
        const __m512i gap = in_groups(
            (n + 15) / 16, _mm512_setzero_si512(), [&](auto group, int at) { return wide_gaps(group, values, n, v + at, top); },
            [](__m512i x, __m512i y) { return _mm512_max_epu32(x, y); });
        return {largest, smallest, static_cast<std::uint32_t>(_mm512_reduce_max_epu32(gap))};
    }
    // The low 16 bits of each value, 32 to a vector, in order.
    __m512i r[kVectors / 2];
    for (int i = 0; i < kVectors / 2; ++i)
        r[i] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(v[2 * i])), _mm512_cvtepi32_epi16(v[2 * i + 1]), 1);
    const auto narrow = [&](auto vectors) { return narrow_gaps(vectors, values, n, r); };
    const __m512i gap = n > 32 ? narrow(std::make_integer_sequence<int, 2>()) : narrow(std::make_integer_sequence<int, 1>());
    // The largest of the 16-bit lanes: of each 32-bit lane's two, then of those.
    const __m512i pairs = _mm512_max_epu16(gap, _mm512_srli_epi32(gap, 16));
    return {largest, smallest, static_cast<std::uint32_t>(_mm512_reduce_max_epu32(_mm512_and_si512(pairs, _mm512_set1_epi32(0xffff))))};
}
