// The centre of a class (centre.h) in vectors of 32-bit lanes, one source
// for the kinds that count: each of centre_sse2.cpp and centre_avx512.cpp
// includes it with a vector type as wide as its kind's registers and is
// compiled for that kind's instructions, so each has its own copy, in an
// unnamed namespace (see convert_chunks.h).  It is written with the
// compiler's vector types, whose operators act lane by lane, as the few
// steps it takes (a comparison, an addition, a select) are the same on every
// kind, and an instruction set this machine may lack is then compiled from
// the same lines as the ones the tests run here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "centre.h"
#include "stats.h"
#include "stats_groups.h"

namespace {

// A vector type's lanes as a mask: a comparison gives -1 or 0 in each.
template <typename Vec>
Vec select(Vec mask, Vec then, Vec otherwise) {
    return (mask & then) | (~mask & otherwise);
}

template <typename Vec>
Vec max_lanes(Vec x, Vec y) {
    return select<Vec>(x > y, x, y);
}

// The best bids so far for the two middle values, lane by lane.
template <typename Vec>
struct Middles {
    Vec lower;
    Vec upper;
};

// For each vector of x at `x`, one for each V: each lane's count of the
// class's values less than it, and from that its bid for each middle value:
// the lane itself where no more than `place` values are less than it, else
// the least 32-bit value, which no largest picks over a real one.  The
// counts run over the runs of four of the class (run_of_four), four values
// a step, which count the e = (4 - n % 4) % 4 values a[n - 4] to
// a[n - 5 + e] twice; those are counted out again after the loop.  Each
// value is only spread to every lane, which it is straight from memory.
template <typename Vec, int... V>
Middles<Vec> middles_of(std::integer_sequence<int, V...>, const std::int32_t* a, int n, const Vec* x) {
    Vec less[] = {(static_cast<void>(V), Vec{})...};
    for (int h = 0; 4 * h < n; ++h) {
        const std::int32_t* four = run_of_four(a, n, h);
        for (int step = 0; step < 4; ++step) {
            const Vec other = Vec{} + four[step];
            ((less[V] -= other < x[V]), ...);  // a true comparison is -1
        }
    }
    const int twice = (4 - n % 4) % 4;
    for (int t = 0; t < 3; ++t) {
        // All ones for a value counted twice, none for the rest.
        const std::int32_t counted_twice = -static_cast<std::int32_t>(t < twice);
        const Vec other = Vec{} + a[n - 4 + t];
        ((less[V] += (other < x[V]) & counted_twice), ...);
    }
    const Vec none = Vec{} + INT32_MIN;
    const Vec lower_place = Vec{} + (n - 1) / 2;
    const Vec upper_place = Vec{} + n / 2;
    Middles<Vec> middles{none, none};
    ((middles.lower = max_lanes<Vec>(middles.lower, select<Vec>(less[V] <= lower_place, x[V], none))), ...);
    ((middles.upper = max_lanes<Vec>(middles.upper, select<Vec>(less[V] <= upper_place, x[V], none))), ...);
    return middles;
}

// v's lanes combined into one, by combine(x, y) of vectors and of lanes
// alike: the vector's halves first, each step half as wide, down to 16
// bytes, and those lanes one by one, where taking every lane of a wide
// vector one by one measured longer than all the counting of a small class.
template <typename Vec, typename Combine>
auto combine_lanes(Vec v, Combine combine) {
    using Lane = std::remove_cvref_t<decltype(v[0])>;
    if constexpr (sizeof(Vec) > 16) {
        typedef Lane Half __attribute__((vector_size(sizeof(Vec) / 2)));
        Half low, high;
        std::memcpy(&low, &v, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
        return combine_lanes(combine(low, high), combine);
    } else {
        Lane combined = v[0];
        for (std::size_t i = 1; i < sizeof(Vec) / sizeof(Lane); ++i) combined = combine(combined, v[i]);
        return combined;
    }
}

template <typename Vec>
auto largest_lane(Vec v) {
    return combine_lanes(v, [](auto x, auto y) {
        if constexpr (std::is_scalar_v<decltype(x)>) return std::max(x, y);
        else return max_lanes(x, y);
    });
}

// The sum of the class from its vectors at x (centre_in_lanes): of each
// vector, the lanes of values no vector before it holds.  Each lane's low
// and high 16 bits are added apart, so that no 32-bit lane overflows.
template <typename Vec>
std::int64_t sum_of(const Vec* x, int vectors, int n) {
    constexpr int kLanes = sizeof(Vec) / sizeof(std::int32_t);
    Vec lane{};
    for (int i = 0; i < kLanes; ++i) lane[i] = i;
    Vec low{}, high{};
    for (int v = 0; v < vectors; ++v) {
        // The vector begins at a[min(kLanes * v, n - kLanes)]; its lanes
        // below a[kLanes * v] are the vector before's.
        const Vec first_new = Vec{} + (kLanes * v - std::min(kLanes * v, n - kLanes));
        const Vec counted = lane >= first_new;
        low += x[v] & counted & 0xffff;
        high += (x[v] >> 16) & counted;
    }
    // Each sum of lanes still fits: 50 high halves of 2^15 at most, and 50
    // low ones of 2^16.
    const auto add = [](auto x, auto y) { return x + y; };
    return std::int64_t{combine_lanes(high, add)} * 65536 + combine_lanes(low, add);
}

// The centre of the n values at a, in vectors of Vec's lanes, or for a
// class that fills none of them, in the Narrower vectors' (each half as
// wide as the one before, down to four lanes): each vector of x is a run of
// the class as long as a vector, where it lies, the last one ending at the
// class's end, so that the lanes past a[n - 1] repeat its values (a value
// twice bids the same as once).  Each is read in one load, with no copy.
template <typename Vec, typename... Narrower>
ClassCentre centre_in_lanes(const std::int32_t* a, int n) {
    constexpr int kLanes = sizeof(Vec) / sizeof(std::int32_t);
    if constexpr (sizeof...(Narrower) > 0) {
        if (n < kLanes) return centre_in_lanes<Narrower...>(a, n);
    } else {
        static_assert(kLanes == 4, "the narrowest vectors are runs of four");
        if (n < 4) return centre_of_few(a, n);
    }
    constexpr int kVectors = (kLargestClass + kLanes - 1) / kLanes;
    const int vectors = (n + kLanes - 1) / kLanes;
    Vec x[kVectors];
    for (int v = 0; v < vectors; ++v) std::memcpy(&x[v], a + std::min(kLanes * v, n - kLanes), sizeof(Vec));
    const std::int64_t sum = sum_of(x, vectors, n);
    const Middles<Vec> middles = in_groups(
        vectors, Middles<Vec>{Vec{} + INT32_MIN, Vec{} + INT32_MIN},
        [&](auto group, int v) { return middles_of<Vec>(group, a, n, x + v); },
        [](const Middles<Vec>& so_far, const Middles<Vec>& next) {
            return Middles<Vec>{max_lanes<Vec>(so_far.lower, next.lower), max_lanes<Vec>(so_far.upper, next.upper)};
        });
    return {sum, largest_lane(middles.lower), largest_lane(middles.upper)};
}

}  // namespace
