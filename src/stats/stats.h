// src/stats/: where statistics are computed.  It takes a class's values,
// where they lie, and gives its largest value, smallest value and largest
// gap: the plain reference (stats.cpp) beside each instruction set's
// version, which is tested against it.
//
// The largest gap is the greatest difference between neighbours once the
// class is in ascending order; it is found without ordering the class at
// all: each value's neighbour above it is the least value greater than it,
// and the largest gap is the largest of those differences.  That is a fixed
// number of steps with no branch on the data, which vector instructions do
// many at a time, where a sort would mispredict a branch on nearly every
// comparison of a class this small.
//
// The vector versions take a shortcut when the class spans less than 2^15:
// measured from its smallest value, each value fits in 16 bits, and for
// values x and y, y - x - 1 taken as an unsigned 16-bit number is small
// exactly when y > x (it is y - x - 1), and at least 2^15 otherwise, so the
// least value above x comes from an unsigned minimum alone, with no
// comparison, twice as many lanes to a vector.  In 32-bit lanes the same
// holds for any span once the largest value, which has none above it, is set
// apart (stats_avx2.cpp says why).  SSE2 has no 32-bit minimum of any kind,
// so there a wider class is put in order instead, by counting for each value
// the values that come before it, a comparison and an addition a step.
//
// Each reads the class where the converter left it, with no copy: neither
// the order of the values nor a value twice changes the answer, so the SSE2
// and AVX2 versions fill their whole vectors with the class's last four
// values over again rather than read past its end (run_of_four in
// stats_groups.h), and the AVX-512 one masks its loads (stats_avx512.cpp).
#pragma once

#include <cstdint>

constexpr int kLargestClass = 50;  // the most values a class may hold

struct ClassStats {
    std::int32_t max;
    std::int32_t min;
    std::uint32_t gap;  // neighbours in ascending order differ by 0 to 2^32 - 1
};

// The statistics of the n (1 to kLargestClass) values at `values`, read where
// they lie: a version reads values[0] to values[n - 1] and no byte around
// them, and writes nothing there, so the caller passes the converted values
// in place, with no copy and no room to spare after them.
using StatsFunction = ClassStats (*)(const std::int32_t* values, int n);

// The versions for each kind of vector instructions (kernels.h).  The
// portable one is the plain reference.
ClassStats class_stats_portable(const std::int32_t* values, int n);
#if defined(__x86_64__)
ClassStats class_stats_sse2(const std::int32_t* values, int n);
ClassStats class_stats_avx2(const std::int32_t* values, int n);
ClassStats class_stats_avx512(const std::int32_t* values, int n);
#endif
