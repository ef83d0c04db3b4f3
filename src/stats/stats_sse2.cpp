// Class statistics with SSE2.  SSE2 has no 32-bit minimum, maximum or blend,
// and only a signed 16-bit minimum and maximum, so the work is put where it
// needs none of the missing ones: the values less the first, in 16-bit lanes,
// give the smallest, the largest and the span of a narrow class; a wide
// class is put in order by counting, for each value, the values before it,
// which needs a comparison and an addition a step, where the least value
// above it would need a minimum made of masks.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "centre.h"
#include "sort_lanes.h"
#include "stats.h"
#include "stats_groups.h"

namespace {

// Vectors of four for a class: 56 lanes, an even number of vectors, as they
// are packed to 16 bits in pairs.
constexpr int kVectors = 2 * ((kLargestClass + 7) / 8);

__m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Lanes of `then` where mask is set, else of `otherwise`.
__m128i select(__m128i mask, __m128i then, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, then), _mm_andnot_si128(mask, otherwise));
}

__m128i max32(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }

// The top bit of each 32-bit lane.
__m128i flip32() { return _mm_set1_epi32(INT32_MIN); }

// Lane 0 (the low 16 bits) of the combination of all eight 16-bit lanes.
template <typename Combine>
std::int16_t reduce16(__m128i v, Combine combine) {
    v = combine(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = combine(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = combine(v, _mm_srli_epi32(v, 16));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

// measure(each lane of four spread to every lane), in turn: one shuffle
// each, from a vector already loaded, where reading each value apart would
// take a load and two.
template <typename Measure>
void for_each_spread(__m128i four, Measure measure) {
    measure(_mm_shuffle_epi32(four, 0x00));
    measure(_mm_shuffle_epi32(four, 0x55));
    measure(_mm_shuffle_epi32(four, 0xaa));
    measure(_mm_shuffle_epi32(four, 0xff));
}

// The place of each value in ascending order, for the vectors of values at
// a + 4 * v, one for each V: the number of values less than it, and of those
// equal to it, the number that stand before it, so that equal values take
// places of their own and the places are those of a stable sort, each
// taken once.  That is
//     place(i) = #{j < i: a[j] <= a[i]} + #{j > i: a[j] < a[i]}
//              = i - #{j < i: a[j] > a[i]} + #{j > i: a[j] < a[i]},
// one comparison a step whichever side of i the other value stands, as a
// true comparison is -1: the values before the group's are compared one way,
// those after it the other, and within the group each pair of vectors is
// known at compile time to be one or the other, or, for a vector against its
// own values, which lanes are which is a mask.  `count` values, a whole
// number of vectors, are ordered.
template <int... V>
int group_places(std::integer_sequence<int, V...>, const std::int32_t* a, int count, int v, std::int32_t* place) {
    constexpr int kGroup = sizeof...(V);
    const std::int32_t* from = a + 4 * v;
    const __m128i values[] = {load(from + 4 * V)...};
    __m128i at[] = {_mm_add_epi32(_mm_set1_epi32(4 * (v + V)), _mm_setr_epi32(0, 1, 2, 3))...};
    // Four values a step, as whole vectors come before and after the group.
    for (int k = 0; k < 4 * v; k += 4) {
        const __m128i four = load(a + k);
        for_each_spread(four, [&](__m128i other) { ((at[V] = _mm_add_epi32(at[V], _mm_cmpgt_epi32(other, values[V]))), ...); });
    }
    const auto block = [&](auto w) {
        constexpr int W = decltype(w)::value;
        for (int step = 0; step < 4; ++step) {
            const __m128i other = _mm_set1_epi32(from[4 * W + step]);
            // Lanes after this value's own, for the vector it is in.
            const __m128i after = _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(step));
            ((at[V] = V > W ? _mm_add_epi32(at[V], _mm_cmpgt_epi32(other, values[V]))
                      : V < W ? _mm_sub_epi32(at[V], _mm_cmpgt_epi32(values[V], other))
                              : _mm_sub_epi32(_mm_add_epi32(at[V], _mm_and_si128(after, _mm_cmpgt_epi32(other, values[V]))),
                                              _mm_andnot_si128(after, _mm_cmpgt_epi32(values[V], other)))),
             ...);
        }
    };
    (block(std::integral_constant<int, V>()), ...);
    for (int k = 4 * (v + kGroup); k < count; k += 4) {
        const __m128i four = load(a + k);
        for_each_spread(four, [&](__m128i other) { ((at[V] = _mm_sub_epi32(at[V], _mm_cmpgt_epi32(values[V], other))), ...); });
    }
    ((_mm_store_si128(reinterpret_cast<__m128i*>(place + 4 * (v + V)), at[V])), ...);
    return 0;
}

// The statistics of a class of any span: its values in ascending order, each
// moved to its place, and the largest of the differences of neighbours.  The
// n values rounded up to a whole vector are ordered: the lanes past the
// class's own repeat values of it (the lanes class_stats_sse2 loads), which
// add gaps of 0.
ClassStats wide_stats(const std::int32_t* a, int n) {
    const int count = (n + 3) & ~3;
    alignas(16) std::int32_t place[4 * kVectors];
    in_groups((n + 3) / 4, 0, [&](auto group, int v) { return group_places(group, a, count, v, place); },
              [](int, int) { return 0; });
    // The places are 0 to count - 1, each once (count <= 64); the mask only
    // keeps the stores inside the array whatever they were.
    alignas(16) std::int32_t sorted[64 + 4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sorted + count), _mm_setzero_si128());  // past the largest: unused
    for (int j = 0; j < count; ++j) sorted[place[j] & 63] = a[j];
    // Unsigned differences compared with their top bit flipped: in signed
    // order.  The last vector's last lane would be the largest against the
    // slot past it.
    const auto gaps = [&](int j) { return _mm_xor_si128(_mm_sub_epi32(load(sorted + j + 1), load(sorted + j)), flip32()); };
    __m128i gap = flip32();  // 0, flipped
    for (int j = 0; j < count - 4; j += 4) gap = max32(gap, gaps(j));
    gap = max32(gap, select(_mm_setr_epi32(-1, -1, -1, 0), gaps(count - 4), flip32()));
    gap = max32(gap, _mm_shuffle_epi32(gap, _MM_SHUFFLE(1, 0, 3, 2)));
    gap = max32(gap, _mm_shuffle_epi32(gap, _MM_SHUFFLE(2, 3, 0, 1)));
    return {sorted[count - 1], sorted[0], static_cast<std::uint32_t>(_mm_cvtsi128_si32(gap)) ^ 0x80000000u};
}

// The shortcut of stats.h, eight values to a vector, a vector for each V,
// as in the AVX2 version but with every 16-bit distance kept flipped, so that
// the signed minimum orders them as unsigned.  r holds the values less the
// first, in 16 bits: the distances are the same whatever all the values are
// measured from, as they wrap at 2^16 alike.  A class spans less than 2^15,
// so y - x - 1 wrapped to 16 bits is y - x - 1 < 2^15 where y > x, and
// 2^16 - 1 - (x - y) >= 2^15 where y <= x: the least over the class is 2^15
// or more only for the largest, which stands for none above it.
template <int... V>
__m128i narrow_gaps(std::integer_sequence<int, V...>, const std::int16_t* r, int n) {
    // d - 0x8000 = x - (y + 1 - 0x8000), so the flip goes into the subtrahend.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(1 - 0x8000));
    const __m128i above_it[] = {_mm_add_epi16(load(r + 8 * V), bias)...};  // each value + 1, less the flip
    __m128i least[] = {(static_cast<void>(V), _mm_set1_epi16(0x7fff))...};      // 0xffff, none yet, flipped
    // Eight values a step, one vector of r, each spread to every lane by two
    // shuffles, where one value read apart would take a load and three: the
    // lanes past n repeat values of the class, which change nothing, and r
    // has a whole vector wherever k < n.
    const auto measure = [&](__m128i other) {
        ((least[V] = _mm_min_epi16(least[V], _mm_sub_epi16(other, above_it[V]))), ...);
    };
    for (int k = 0; k < n; k += 8) {
        const __m128i eight = load(r + k);
        measure(_mm_shuffle_epi32(_mm_shufflelo_epi16(eight, 0x00), 0x00));
        measure(_mm_shuffle_epi32(_mm_shufflelo_epi16(eight, 0x55), 0x00));
        measure(_mm_shuffle_epi32(_mm_shufflelo_epi16(eight, 0xaa), 0x00));
        measure(_mm_shuffle_epi32(_mm_shufflelo_epi16(eight, 0xff), 0x00));
        measure(_mm_shuffle_epi32(_mm_shufflehi_epi16(eight, 0x00), 0xaa));
        measure(_mm_shuffle_epi32(_mm_shufflehi_epi16(eight, 0x55), 0xaa));
        measure(_mm_shuffle_epi32(_mm_shufflehi_epi16(eight, 0xaa), 0xaa));
        measure(_mm_shuffle_epi32(_mm_shufflehi_epi16(eight, 0xff), 0xaa));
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

std::uint32_t narrow_gap(const std::int16_t* r, int n) {
    const __m128i gap = in_one_group<__m128i>((n + 7) / 8, [&](auto group) { return narrow_gaps(group, r, n); });
    return static_cast<std::uint16_t>(reduce16(gap, [](__m128i x, __m128i y) { return _mm_max_epi16(x, y); }) ^ 0x8000);
}

}  // namespace

// The class as kVectors vectors of four, read where it lies, runs of four
// of the class (run_of_four): SSE2 has no masked load.
ClassStats class_stats_sse2(const std::int32_t* a, int n) {
    if (n < 4) return stats_of_few(a, n);
    // Loaded again where the wide path needs them: fourteen vectors would
    // not stay in SSE2's sixteen registers beside the rest.
    const auto lane = [&](int v) { return load(run_of_four(a, n, v)); };
    // Each value less the first, wrapped to 32 bits and packed to 16 with
    // saturation, and the least and greatest of those, with the 16-bit
    // minimum and maximum SSE2 has.
    const __m128i first = _mm_set1_epi32(a[0]);
    alignas(16) std::int16_t r[4 * kVectors];
    __m128i low = _mm_set1_epi16(INT16_MAX);
    __m128i high = _mm_set1_epi16(INT16_MIN);
    for (int v = 0; v < kVectors; v += 2) {
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lane(v), first), _mm_sub_epi32(lane(v + 1), first));
        _mm_store_si128(reinterpret_cast<__m128i*>(r + 4 * v), packed);
        low = _mm_min_epi16(low, packed);
        high = _mm_max_epi16(high, packed);
    }
    const std::int64_t least = reduce16(low, [](__m128i x, __m128i y) { return _mm_min_epi16(x, y); });
    const std::int64_t greatest = reduce16(high, [](__m128i x, __m128i y) { return _mm_max_epi16(x, y); });
    // Those are the values less the first, exactly, and the class spans less
    // than 2^15, where no difference was saturated (saturation gives only the
    // ends of the 16-bit range), they span less than 2^15, and a[0] plus each
    // is a 32-bit value: a difference that wrapped is off by 2^32, which
    // would put a[0] plus it outside.  Anything else takes the wide path,
    // which holds for every class.
    const std::int64_t smallest = a[0] + least;
    const std::int64_t largest = a[0] + greatest;
    if (least > INT16_MIN && greatest < INT16_MAX && greatest - least < 0x8000 && smallest >= INT32_MIN &&
        largest <= INT32_MAX)
        return {static_cast<std::int32_t>(largest), static_cast<std::int32_t>(smallest), narrow_gap(r, n)};
    // The wide path goes through each value in turn, so the lanes are set
    // out in memory of the kernel's own.
    alignas(16) std::int32_t w[4 * kVectors];
    for (int v = 0; v < kVectors; ++v) _mm_store_si128(reinterpret_cast<__m128i*>(w + 4 * v), lane(v));
    return wide_stats(w, n);
}

namespace {

// The class set out as class_stats_sse2 above sets it out, for the kernel
// of the statistics and the centre together: each value less the first, in
// 16 bits, at r, and whether they are exact and span less than 2^15.  (The
// statistics alone keep their own lines, which measured 3% faster a class
// than these called from them.)
struct SetOut {
    alignas(16) std::int16_t r[4 * kVectors];
    std::int64_t least, greatest;  // of r
    // Whether the class spans less than 2^15 and r holds each value less
    // the first exactly; then the smallest and the largest.
    bool narrow;
    std::int64_t smallest, largest;
};

inline void set_out(const std::int32_t* a, int n, SetOut& out) {
    const __m128i first = _mm_set1_epi32(a[0]);
    __m128i low = _mm_set1_epi16(INT16_MAX);
    __m128i high = _mm_set1_epi16(INT16_MIN);
    for (int v = 0; v < kVectors; v += 2) {
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(load(run_of_four(a, n, v)), first),
                                               _mm_sub_epi32(load(run_of_four(a, n, v + 1)), first));
        _mm_store_si128(reinterpret_cast<__m128i*>(out.r + 4 * v), packed);
        low = _mm_min_epi16(low, packed);
        high = _mm_max_epi16(high, packed);
    }
    out.least = reduce16(low, [](__m128i x, __m128i y) { return _mm_min_epi16(x, y); });
    out.greatest = reduce16(high, [](__m128i x, __m128i y) { return _mm_max_epi16(x, y); });
    out.smallest = a[0] + out.least;
    out.largest = a[0] + out.greatest;
    out.narrow = out.least > INT16_MIN && out.greatest < INT16_MAX && out.greatest - out.least < 0x8000 &&
                 out.smallest >= INT32_MIN && out.largest <= INT32_MAX;
}

// The vectors of the sorting network (sort_lanes.h) with SSE2.
using Lanes16 = std::int16_t __attribute__((vector_size(16)));
constexpr int kLanes16 = 8;

struct Narrow {
    std::int16_t gap, lower, upper;  // of the values less the first
    std::int32_t sum;                // of them
};

// The figures of a narrow class from its values less the first, r, as
// narrow_in_order of stats_avx2.cpp: in order in K vectors of eight, each
// value once and in the lanes that hold none of their own (n >= 4h + 4 - j
// for lane 4h + j, and none past r's 56) INT16_MAX, greater than every
// value of r (set_out).
template <int K, std::size_t... I>
Narrow narrow_in_order(const std::int16_t* r, int n, std::index_sequence<I...>) {
    const Lanes16 past = Lanes16{} + INT16_MAX;
    const Lanes16 own_bound = Lanes16{static_cast<std::int16_t>(I - I % 4 + 4 - I % 4)...};
    Lanes16 x[K];
    for_each_vector<K>([&](auto v) {
        if constexpr (kLanes16 * v >= 4 * kVectors) {
            x[v] = past;
        } else {
            Lanes16 values;
            std::memcpy(&values, r + kLanes16 * v, sizeof values);
            x[v] = own_bound + static_cast<std::int16_t>(kLanes16 * v) <= static_cast<std::int16_t>(n) ? values : past;
        }
    });
    // The sum of the lanes, in pairs of 32 bits, less that of the lanes of
    // INT16_MAX that stand for no value.
    __m128i pairs = _mm_setzero_si128();
    for_each_vector<K>([&](auto v) { pairs = _mm_add_epi32(pairs, _mm_madd_epi16(reinterpret_cast<__m128i>(x[v]), _mm_set1_epi16(1))); });
    pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
    const std::int32_t sum = _mm_cvtsi128_si32(pairs) - (K * kLanes16 - n) * INT16_MAX;
    bitonic_sort<K>(x);
    const auto [lower, upper] = middle_lanes(x, n);
    // The differences of neighbours, 0 to 0x7fff in order, with the signed
    // maximum, which SSE2 has for 16-bit lanes.
    const auto largest = [](Lanes16 p, Lanes16 q) {
        return reinterpret_cast<Lanes16>(_mm_max_epi16(reinterpret_cast<__m128i>(p), reinterpret_cast<__m128i>(q)));
    };
    const auto gap = reinterpret_cast<__m128i>(neighbour_gaps<K>(x, past, n, largest, std::index_sequence<I...>()));
    return {reduce16(gap, [](__m128i p, __m128i q) { return _mm_max_epi16(p, q); }), lower, upper, sum};
}

}  // namespace

// A narrow class put in order by a sorting network, as with AVX2; a wide
// one by the statistics and the centre one after the other, as SSE2 has no
// 32-bit minimum or maximum for a network of 32-bit lanes.
ClassFigures class_figures_sse2(const std::int32_t* a, int n) {
    if (n < 4) return {stats_of_few(a, n), centre_of_few(a, n)};
    SetOut out;
    set_out(a, n, out);
    if (!out.narrow) return {class_stats_sse2(a, n), class_centre_sse2(a, n)};
    const auto lanes = std::make_index_sequence<kLanes16>();
    const Narrow in_order = n <= 8    ? narrow_in_order<1>(out.r, n, lanes)
                            : n <= 16 ? narrow_in_order<2>(out.r, n, lanes)
                            : n <= 32 ? narrow_in_order<4>(out.r, n, lanes)
                                      : narrow_in_order<8>(out.r, n, lanes);
    return {{static_cast<std::int32_t>(out.largest), static_cast<std::int32_t>(out.smallest),
             static_cast<std::uint32_t>(static_cast<std::uint16_t>(in_order.gap))},
            {std::int64_t{a[0]} * n + in_order.sum, a[0] + in_order.lower, a[0] + in_order.upper}};
}
