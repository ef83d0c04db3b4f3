// A bitonic sorting network over vectors of the compiler's vector types,
// one source for any width of vector and of lane: a file compiled for a
// kind's instructions includes it and gets its own copy, in an unnamed
// namespace (see convert_chunks.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// each(v) for v = 0 to K - 1, each known at compile time, so that the
// vectors of an array indexed by it stay in registers at any optimisation,
// where a loop that is not unrolled keeps them in memory; the network's
// steps are inlined for the same reason, whatever the compiler would judge
// of their size (g++ -O2 made some of them calls, given x in memory).
template <int K, typename Each>
[[gnu::always_inline]] inline void for_each_vector(Each each) {
    [&]<int... V>(std::integer_sequence<int, V...>) { (each(std::integral_constant<int, V>()), ...); }(std::make_integer_sequence<int, K>());
}

// A bitonic sorting network over the K vectors of x, each of kLanes signed
// lanes (with AVX2, 16 of 16 bits or 8 of 32).  Each stage compares every
// place with the one that differs from it in bit j, and keeps the less of
// the two in the place that stands first in the order the stage sorts in
// (ascending where bit k of the place is clear).  A network's comparisons
// are the same for every class, so it has no branch on the data and takes a
// fixed number of steps for K vectors, fewer than counting for each value
// the values less than it, for all of them but the smallest classes.
//
// Place K l + v of the whole is lane l of x[v]: the places' lowest bits
// are the vector, not the lane.  So the stages of the smallest j, which
// are the most (of the 21 stages of 64 places, 6 have j = 1 and 5 j = 2),
// compare the same lane of two vectors, a minimum and a maximum a pair,
// where the places in lane order (l + kLanes v) made all but the stages of
// j >= kLanes a shuffle of lanes, a minimum, a maximum and a blend for each
// vector; and of those left within a vector, fewer swap its halves.  (A
// network sorts whatever place each value starts in: only where the
// values end, in order, is read this way: middle_lanes, neighbour_gaps.)
template <typename Vec>
constexpr int kLanesOf = sizeof(Vec) / sizeof(Vec{}[0]);

template <int k, int j>
constexpr bool keeps_less(int place) {
    return ((place & j) == 0) == ((place & k) == 0);
}

template <int j, typename Vec, std::size_t... I>
[[gnu::always_inline]] inline Vec swapped_lanes(Vec v, std::index_sequence<I...>) {
    return __builtin_shufflevector(v, v, (I ^ j)...);
}

// Lane l of low where the place of lane l of x[v] keeps the less, else of
// high.
//
// With SSE4.1's blends of a pattern fixed in the instruction (AVX2 has
// them), as a shuffle of the two that takes each lane from its own place:
// g++ makes that such a blend, where from a select by a mask it made a
// blend by a mask in a register, which it loaded or kept there (clang++
// made the same blends from either).  Not where the pattern is a vector's
// halves, where g++ made the shuffle a permutation across them, of three
// times a blend's latency, and full-range classes took longer.  Without
// those blends (SSE2), the select, an and, an and-not and an or, where g++
// made the shuffle a lane at a time, 3.5 times as long a class.
#if defined(__SSE4_1__)
constexpr bool kPatternBlends = true;
#else
constexpr bool kPatternBlends = false;
#endif

template <int K, int k, int j, int v, int kLanes>
constexpr bool keeps_less_by_halves() {
    for (int l = 0; l < kLanes; ++l)
        if (keeps_less<k, j>(K * l + v) != keeps_less<k, j>(K * (l - l % (kLanes / 2)) + v)) return false;
    return true;
}

template <int K, int k, int j, int v, typename Vec, std::size_t... I>
[[gnu::always_inline]] inline Vec keep_lanes(Vec low, Vec high, std::index_sequence<I...>) {
    constexpr int kLanes = sizeof...(I);
    if constexpr (kPatternBlends && !keeps_less_by_halves<K, k, j, v, kLanes>()) {
        return __builtin_shufflevector(
            low, high, (keeps_less<k, j>(K * static_cast<int>(I) + v) ? static_cast<int>(I) : static_cast<int>(I) + kLanes)...);
    } else {
        using Lane = std::remove_cvref_t<decltype(Vec{}[0])>;
        const Vec keep{static_cast<Lane>(keeps_less<k, j>(K * static_cast<int>(I) + v) ? -1 : 0)...};
        return keep ? low : high;
    }
}

template <int K, int k, int j, typename Vec, int... R>
[[gnu::always_inline]] inline void bitonic_stage(Vec (&x)[K], std::integer_sequence<int, R...>) {
    constexpr int kLanes = kLanesOf<Vec>;
    const auto lanes = std::make_index_sequence<kLanes>();
    if constexpr (j < K) {
        // The same lane of x[a] and x[a ^ j].  Where k < K too, bit k of
        // the place is a's, and the whole vector keeps the one order.
        const auto pair = [&](auto r) {
            constexpr int a = decltype(r)::value, b = a ^ j;
            if constexpr (a < b) {
                const Vec low = x[a] < x[b] ? x[a] : x[b];
                const Vec high = x[a] < x[b] ? x[b] : x[a];
                if constexpr (k < K) {
                    x[a] = keeps_less<k, j>(a) ? low : high;
                    x[b] = keeps_less<k, j>(a) ? high : low;
                } else {
                    // b's places keep the other of each pair.
                    x[a] = keep_lanes<K, k, j, a>(low, high, lanes);
                    x[b] = keep_lanes<K, k, j, a>(high, low, lanes);
                }
            }
        };
        (pair(std::integral_constant<int, R>()), ...);
    } else {
        // Lanes l and l ^ (j / K) of each vector.
        const auto within = [&](auto r) {
            constexpr int a = decltype(r)::value;
            const Vec other = swapped_lanes<j / K>(x[a], lanes);
            const Vec low = x[a] < other ? x[a] : other;
            const Vec high = x[a] < other ? other : x[a];
            x[a] = keep_lanes<K, k, j, a>(low, high, lanes);
        };
        (within(std::integral_constant<int, R>()), ...);
    }
}

template <int K, int k, int j, typename Vec>
[[gnu::always_inline]] inline void bitonic_stages(Vec (&x)[K]) {
    bitonic_stage<K, k, j>(x, std::make_integer_sequence<int, K>());
    if constexpr (j > 1) bitonic_stages<K, k, j / 2>(x);
}

template <int K, int k = 2, typename Vec>
[[gnu::always_inline]] inline void bitonic_sort(Vec (&x)[K]) {
    bitonic_stages<K, k, k / 2>(x);
    if constexpr (k < K * kLanesOf<Vec>) bitonic_sort<K, 2 * k>(x);
}

// The two middle values of the first n places of the K vectors of x, in
// order: the places (n - 1) / 2 and n / 2, the same one for odd n.
template <int K, typename Vec>
[[gnu::always_inline]] inline auto middle_lanes(const Vec (&x)[K], int n) {
    using Lane = std::remove_cvref_t<decltype(x[0][0])>;
    constexpr int kLanes = kLanesOf<Vec>;
    // Each vector stored from its register, where a copy of the whole array
    // made g++ keep the array in memory for the steps after, and copy it
    // there through 16-byte registers.
    alignas(sizeof(Vec)) Lane lanes[K * kLanes];
    for_each_vector<K>([&](auto v) {
        const Vec lane_values = x[v];
        std::memcpy(lanes + kLanes * v, &lane_values, sizeof lane_values);
    });
    const auto at = [](int place) { return kLanes * (place % K) + place / K; };
    return std::pair<Lane, Lane>{lanes[at((n - 1) / 2)], lanes[at(n / 2)]};
}

// Of the K vectors of x, in order, each place's difference from the place
// after it (`past` after the very last), for the first n - 1 places, and 0
// for the rest, combined lane by lane by `largest`: the kind's own maximum,
// of the signedness the differences need.  Its largest lane is the largest
// gap of the n values in the first places.  The place after lane l of x[v]
// is the same lane of x[v + 1], or after x[K - 1]'s, lane l + 1 of x[0].
// I is 0 to kLanes - 1.
template <int K, typename Vec, typename Largest, std::size_t... I>
[[gnu::always_inline]] inline Vec neighbour_gaps(const Vec (&x)[K], Vec past, int n, Largest largest,
                                                 std::index_sequence<I...>) {
    using Lane = std::remove_cvref_t<decltype(x[0][0])>;
    // The differences are taken in unsigned lanes, where they wrap: a
    // place's next is no less than it, so its difference is the distance,
    // up to 2^32 - 1 in 32-bit lanes, which no signed lane holds.
    typedef std::make_unsigned_t<Lane> Distances __attribute__((vector_size(sizeof(Vec))));
    const Vec place = Vec{static_cast<Lane>(K * static_cast<int>(I))...};
    Vec gap{};
    for_each_vector<K>([&](auto v) {
        Vec next;
        if constexpr (v + 1 < K) next = x[v + 1];
        else next = __builtin_shufflevector(x[0], past, (I + 1)...);
        const Vec inside = place + static_cast<Lane>(v) < static_cast<Lane>(n - 1);
        const auto distance = reinterpret_cast<Vec>(reinterpret_cast<Distances>(next) - reinterpret_cast<Distances>(x[v]));
        gap = largest(gap, distance & inside);
    });
    return gap;
}

}  // namespace
