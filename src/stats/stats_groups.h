// What the vector statistics and centres of each kind share: the dispatch
// over groups of vectors, and the classes too small for a vector.  In an
// unnamed namespace, as each of them is compiled for its own instructions
// and must keep its own copy (see convert_chunks.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "centre.h"
#include "stats.h"

namespace {

// For each group of up to four of the `vectors` vectors, from vector v:
// gaps(S, v), with S the std::integer_sequence as long as the group (more
// than four would not all stay in registers); the results combined.
template <typename Result, typename Gaps, typename Combine>
Result in_groups(int vectors, Result result, Gaps gaps, Combine combine) {
    for (int v = 0; v < vectors; v += 4) {
        switch (vectors - v) {
            case 1: result = combine(result, gaps(std::make_integer_sequence<int, 1>(), v)); break;
            case 2: result = combine(result, gaps(std::make_integer_sequence<int, 2>(), v)); break;
            case 3: result = combine(result, gaps(std::make_integer_sequence<int, 3>(), v)); break;
            default: result = combine(result, gaps(std::make_integer_sequence<int, 4>(), v)); break;
        }
    }
    return result;
}

// gaps(S, 0) for all 1 to 7 `vectors` at once, S as long as there are
// vectors: for 128-bit vectors of 16-bit lanes, whose seven a class fills
// stay in sixteen registers beside the rest, so that the values are gone
// through once, where groups of four would go through them twice.
template <typename Result, typename Gaps>
Result in_one_group(int vectors, Gaps gaps) {
    switch (vectors) {
        case 1: return gaps(std::make_integer_sequence<int, 1>());
        case 2: return gaps(std::make_integer_sequence<int, 2>());
        case 3: return gaps(std::make_integer_sequence<int, 3>());
        case 4: return gaps(std::make_integer_sequence<int, 4>());
        case 5: return gaps(std::make_integer_sequence<int, 5>());
        case 6: return gaps(std::make_integer_sequence<int, 6>());
        default: return gaps(std::make_integer_sequence<int, 7>());
    }
}

// Where the h-th run of four of a class of n values (4 or more) begins, for
// a kernel that reads the class in vectors of four where it lies.  Neither
// the order of the values nor a value twice changes a maximum, a minimum or
// a gap, so the runs are the class's whole runs of four values and then,
// over and over, the four that end it, a[n - 4] to a[n - 1], which overlap
// the run before.  Every value is in the first n rounded up to four lanes,
// every lane holds one of the class's values, and nothing outside a[0] to
// a[n - 1] is read.  A kernel then reads as many runs for every class, where
// a count that varies from class to class would end each of its loops with
// a mispredicted branch; a class of fewer than four, which has no run of
// four, is worked out apart (stats_of_few).
inline const std::int32_t* run_of_four(const std::int32_t* a, int n, int h) { return a + std::min(4 * h, n - 4); }

// The statistics of a class of 1 to 3 values, which fill no vector of four:
// the values, the last repeated to make three (a value twice changes
// nothing), put in order by minimums and maximums, with no branch.
inline ClassStats stats_of_few(const std::int32_t* a, int n) {
    const std::int32_t x = a[0], y = a[n > 1 ? 1 : 0], z = a[n - 1];
    const std::int32_t low = std::min(x, y), high = std::max(x, y);
    const std::int32_t smallest = std::min(low, z), largest = std::max(high, z), middle = std::max(low, std::min(high, z));
    const auto distance = [](std::int32_t from, std::int32_t to) {
        return static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
    };
    return {largest, smallest, std::max(distance(smallest, middle), distance(middle, largest))};
}

// The centre (centre.h) of a class of 1 to 3 values, with no branch: the
// values, the last repeated to make three, as in stats_of_few.
inline ClassCentre centre_of_few(const std::int32_t* a, int n) {
    const std::int32_t x = a[0], y = a[n > 1 ? 1 : 0], z = a[n - 1];
    const std::int32_t low = std::min(x, y), high = std::max(x, y), middle = std::max(low, std::min(high, z));
    const std::int64_t sum = std::int64_t{x} + (n > 1 ? y : 0) + (n > 2 ? z : 0);
    return {sum, n == 2 ? low : middle, n == 2 ? high : middle};
}

}  // namespace
