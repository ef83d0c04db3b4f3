// Class statistics with AVX2 (stats.h), and its centre and both together
// (centre.h).  This file is compiled for AVX2; it runs only where the
// processor has it.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "centre.h"
#include "sort_lanes.h"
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

// The class as seven vectors of eight, read where it lies, set out in
// memory of the kernel's own, and its largest and smallest value: each
// vector is two halves of four, runs of four of the class (run_of_four).
// (AVX2's masked loads, a mask made from n, read no more than the class
// either, and need no class apart; side by side with these halves they
// measured 3% to 25% slower a class here, and far more spread.)  The
// vectors are stored as they are made, as the loops go through each value
// in turn (n rounded up to four is at most 52 of the 56 slots): in whole
// vectors, each read back as it was stored.
constexpr int kVectors = (kLargestClass + 7) / 8;

struct SetOut {
    alignas(32) std::int32_t w[8 * kVectors];
    std::int32_t largest;
    std::int32_t smallest;
};

inline void set_out(const std::int32_t* a, int n, SetOut& out) {
    const auto half = [&](int h) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(run_of_four(a, n, h))); };
    __m256i max = _mm256_set1_epi32(INT32_MIN);
    __m256i min = _mm256_set1_epi32(INT32_MAX);
    for (int v = 0; v < kVectors; ++v) {
        const __m256i lanes = _mm256_inserti128_si256(_mm256_castsi128_si256(half(2 * v)), half(2 * v + 1), 1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.w + 8 * v), lanes);
        max = _mm256_max_epi32(max, lanes);
        min = _mm256_min_epi32(min, lanes);
    }
    out.largest = reduce32(max, [](__m128i x, __m128i y) { return _mm_max_epi32(x, y); });
    out.smallest = reduce32(min, [](__m128i x, __m128i y) { return _mm_min_epi32(x, y); });
}

// Each value less the smallest, in 16 bits, in the order of w, at r, for a
// class that spans less than 2^15: packing takes eight from each of two
// vectors per 128-bit half, and the permutation puts the halves back in
// order.  The eighth vector, past the seven, is more copies of a[0].
constexpr int kVectors16 = (kVectors + 1) / 2;

inline void narrow(const SetOut& out, std::int32_t first_value, std::uint16_t* r) {
    const __m256i low = _mm256_set1_epi32(out.smallest);
    const __m256i first = _mm256_sub_epi32(_mm256_set1_epi32(first_value), low);
    for (int v = 0; v < kVectors; v += 2) {
        const __m256i next = v + 1 < kVectors ? _mm256_sub_epi32(load(out.w + 8 * v + 8), low) : first;
        const __m256i packed = _mm256_packs_epi32(_mm256_sub_epi32(load(out.w + 8 * v), low), next);
        _mm256_store_si256(reinterpret_cast<__m256i*>(r + 8 * v), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
}

}  // namespace

ClassStats class_stats_avx2(const std::int32_t* a, int n) {
    if (n < 4) return stats_of_few(a, n);
    SetOut out;
    set_out(a, n, out);
    const std::uint32_t span = static_cast<std::uint32_t>(out.largest) - static_cast<std::uint32_t>(out.smallest);
    if (span >= 0x8000) return {out.largest, out.smallest, wide_gap(out.w, n, out.largest)};
    alignas(32) std::uint16_t r[16 * kVectors16];
    narrow(out, a[0], r);
    return {out.largest, out.smallest, narrow_gap(r, n, static_cast<std::uint16_t>(span))};
}

namespace {

// The sum of the class from the vectors of w (set_out): of each lane, the
// value it holds where no lane before it holds that one.  Lane 4h + j of w
// holds a[min(4h, n - 4) + j], and the runs before it hold a[0] to
// a[min(4h, n) - 1], so it holds a value of its own where
// min(4h, n - 4) + j >= 4h, that is where n >= 4h + 4 - j: a bound for
// each lane, which one comparison with n sets against.  Each lane's low
// and high 16 bits are added apart, so that no 32-bit lane overflows:
// seven of each to a lane, then eight lanes.
std::int64_t sum_of(const std::int32_t* w, int n) {
    const __m256i n_and_one = _mm256_set1_epi32(n + 1);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    __m256i bound = _mm256_setr_epi32(4, 3, 2, 1, 8, 7, 6, 5);
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (int v = 0; v < kVectors; ++v) {
        const __m256i lanes = load(w + 8 * v);
        const __m256i own = _mm256_cmpgt_epi32(n_and_one, bound);
        low = _mm256_add_epi32(low, _mm256_and_si256(own, _mm256_and_si256(lanes, low16)));
        high = _mm256_add_epi32(high, _mm256_and_si256(own, _mm256_srai_epi32(lanes, 16)));
        bound = _mm256_add_epi32(bound, _mm256_set1_epi32(8));
    }
    const auto add = [](__m128i x, __m128i y) { return _mm_add_epi32(x, y); };
    return std::int64_t{reduce32(high, add)} * 65536 + reduce32(low, add);
}

// The largest of sixteen unsigned 16-bit lanes: the least of their
// complements, which SSE4.1 finds in one instruction for eight.
std::uint16_t largest16(__m256i v) {
    const __m128i half = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<std::uint16_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(half, _mm_set1_epi32(-1)))));
}

// AVX2's vectors for the sorting network (sort_lanes.h).
using Lanes16 = std::int16_t __attribute__((vector_size(32)));
using Lanes32 = std::int32_t __attribute__((vector_size(32)));

// The figures of a narrow class from its values less the smallest, r (as
// narrow() sets them out), put in order in K vectors: each value once, and
// in the lanes that hold no value of their own (a value again, or past the
// class) 0x7fff, no less than any value, so that the class's values come
// first in order.  Lane 4h + j of r holds a[min(4h, n - 4) + j], its own
// where n >= 4h + 4 - j (sum_of).  In order, the middle values are two
// lanes, and the gap the largest difference of neighbours among the first n.
constexpr int kLanes16 = 16;

struct Narrow {
    std::uint16_t gap, lower, upper;
    std::int32_t sum;  // of the values less the smallest
};

template <int K, std::size_t... I>
Narrow narrow_in_order(const std::uint16_t* r, int n, std::index_sequence<I...>) {
    const Lanes16 past = Lanes16{} + 0x7fff;
    const Lanes16 own_bound = Lanes16{static_cast<std::int16_t>(I - I % 4 + 4 - I % 4)...};
    Lanes16 x[K];
    for (int v = 0; v < K; ++v) {
        Lanes16 values;
        std::memcpy(&values, r + kLanes16 * v, sizeof values);
        const Lanes16 own = own_bound + static_cast<std::int16_t>(kLanes16 * v) <= static_cast<std::int16_t>(n);
        x[v] = own ? values : past;
    }
    // The sum of the lanes, in pairs of 32 bits, less that of the lanes of
    // 0x7fff that stand for no value.
    __m256i pairs = _mm256_setzero_si256();
    for (int v = 0; v < K; ++v)
        pairs = _mm256_add_epi32(pairs, _mm256_madd_epi16(reinterpret_cast<__m256i>(x[v]), _mm256_set1_epi16(1)));
    const std::int32_t sum =
        reduce32(pairs, [](__m128i p, __m128i q) { return _mm_add_epi32(p, q); }) - (K * kLanes16 - n) * 0x7fff;
    bitonic_sort<K>(x);
    const auto [lower, upper] = middle_lanes(x, n);
    // The differences of neighbours, 0 to 0x7fff in order.
    const auto largest = [](Lanes16 p, Lanes16 q) {
        return reinterpret_cast<Lanes16>(_mm256_max_epu16(reinterpret_cast<__m256i>(p), reinterpret_cast<__m256i>(q)));
    };
    const auto gap = reinterpret_cast<__m256i>(neighbour_gaps<K>(x, past, n, largest, std::index_sequence<I...>()));
    return {largest16(gap), static_cast<std::uint16_t>(lower), static_cast<std::uint16_t>(upper), sum};
}

// The gap and the middle values of a wide class, as narrow_in_order, from
// its values as they are, in 32-bit lanes, and INT32_MAX in the lanes that
// hold no value of their own; past w's seven vectors, all lanes are such.
struct Wide {
    std::uint32_t gap;
    std::int32_t lower, upper;
};

template <int K, std::size_t... I>
Wide wide_in_order(const std::int32_t* w, int n, std::index_sequence<I...>) {
    constexpr int kLanes = 8;
    const Lanes32 past = Lanes32{} + INT32_MAX;
    const Lanes32 own_bound = Lanes32{static_cast<std::int32_t>(I - I % 4 + 4 - I % 4)...};
    Lanes32 x[K];
    for_each_vector<K>([&](auto v) {
        if constexpr (v >= kVectors) {
            x[v] = past;
        } else {
            Lanes32 values;
            std::memcpy(&values, w + kLanes * v, sizeof values);
            x[v] = own_bound + kLanes * v <= n ? values : past;
        }
    });
    bitonic_sort<K>(x);
    const auto [lower, upper] = middle_lanes(x, n);
    // In order, so each difference is the distance, in unsigned 32 bits.
    const auto largest = [](Lanes32 p, Lanes32 q) {
        return reinterpret_cast<Lanes32>(_mm256_max_epu32(reinterpret_cast<__m256i>(p), reinterpret_cast<__m256i>(q)));
    };
    const auto gap = reinterpret_cast<__m256i>(neighbour_gaps<K>(x, past, n, largest, std::index_sequence<I...>()));
    return {static_cast<std::uint32_t>(reduce32(gap, [](__m128i p, __m128i q) { return _mm_max_epu32(p, q); })),
            lower, upper};
}

}  // namespace

// The centre alone, as the kernel of every figure finds it: its sorting
// network took 0.68 of the time a class on small-range classes, and 0.77
// on full-range ones, that counting the values below each value took
// (centre_lanes.h, which the other kinds still use; stats_bench), and the
// extremes it finds on the way cost next to nothing.
ClassCentre class_centre_avx2(const std::int32_t* a, int n) { return class_figures_avx2(a, n).centre; }

ClassFigures class_figures_avx2(const std::int32_t* a, int n) {
    if (n < 4) return {stats_of_few(a, n), centre_of_few(a, n)};
    SetOut out;
    set_out(a, n, out);
    const std::uint32_t span = static_cast<std::uint32_t>(out.largest) - static_cast<std::uint32_t>(out.smallest);
    if (span >= 0x8000) {
        const auto lanes = std::make_index_sequence<8>();
        const Wide in_order = n <= 8    ? wide_in_order<1>(out.w, n, lanes)
                              : n <= 16 ? wide_in_order<2>(out.w, n, lanes)
                              : n <= 32 ? wide_in_order<4>(out.w, n, lanes)
                                        : wide_in_order<8>(out.w, n, lanes);
        return {{out.largest, out.smallest, in_order.gap}, {sum_of(out.w, n), in_order.lower, in_order.upper}};
    }
    alignas(32) std::uint16_t r[16 * kVectors16];
    narrow(out, a[0], r);
    const auto lanes = std::make_index_sequence<kLanes16>();
    const Narrow in_order = n <= 16   ? narrow_in_order<1>(r, n, lanes)
                            : n <= 32 ? narrow_in_order<2>(r, n, lanes)
                                      : narrow_in_order<4>(r, n, lanes);
    return {{out.largest, out.smallest, in_order.gap},
            {std::int64_t{out.smallest} * n + in_order.sum, out.smallest + in_order.lower, out.smallest + in_order.upper}};
}

