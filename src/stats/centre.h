// The centre of a class, for the statistics a user may ask for beside the
// largest, smallest and largest gap (--stats): the exact sum of its values,
// and the value or two values in its middle once it is in ascending order,
// from which the report writes the mean and the median.
//
// As with the largest gap (stats.h), the middle is found without ordering
// the class: the value that stands at place k (from 0) in ascending order
// is the largest value with no more than k values less than it.  Every
// value below it has fewer, and every value above it has at least k + 1
// (the values at places 0 to k).  So counting, for each value, the values
// less than it gives both middle values, a fixed number of vector steps
// with no branch on the data, where a sort or a selection would branch on
// nearly every comparison.
//
// Each version reads the class where the converter left it, as the
// versions of stats.h do: values[0] to values[n - 1], nothing around them.
// The vector ones of SSE2 and AVX-512 are one source, centre_lanes.h,
// compiled for each kind's own instructions; AVX2's is its kernel of every
// figure (below), whose sorting network takes less time than the counts;
// the portable one is the plain reference, which sorts.
#pragma once

#include <cstdint>

#include "stats.h"

struct ClassCentre {
    std::int64_t sum;    // exact: 50 values of 32 bits need at most 38
    std::int32_t lower;  // the value at place (n - 1) / 2 in ascending order
    std::int32_t upper;  // the value at place n / 2: the same one for odd n
};

// The centre of the n (1 to kLargestClass) values at `values`.
using CentreFunction = ClassCentre (*)(const std::int32_t* values, int n);

ClassCentre class_centre_portable(const std::int32_t* values, int n);

// The sum alone, for a run that asks for no median: a plain loop, which
// the compiler puts in vectors of the baseline.
std::int64_t class_sum(const std::int32_t* values, int n);
// The statistics and the centre of a class together, for a report that
// needs both: a kernel that gives both at once sets the class's vectors out
// once, and with AVX2 puts the class in order by a sorting network
// (stats_avx2.cpp), from which the largest gap and the middle values are a
// few steps each, where each of the two kernels alone would go through the
// class over again.
struct ClassFigures {
    ClassStats extremes;
    ClassCentre centre;
};

using FiguresFunction = ClassFigures (*)(const std::int32_t* values, int n);

// The reference: the portable statistics and centre, each on its own.
ClassFigures class_figures_portable(const std::int32_t* values, int n);
#if defined(__x86_64__)
// AVX-512's runs the kind's statistics and centre one after the other
// (centre.cpp); SSE2's does for a wide class.
ClassFigures class_figures_sse2(const std::int32_t* values, int n);
ClassFigures class_figures_avx2(const std::int32_t* values, int n);
ClassFigures class_figures_avx512(const std::int32_t* values, int n);
#endif
#if defined(__x86_64__)
ClassCentre class_centre_sse2(const std::int32_t* values, int n);
ClassCentre class_centre_avx2(const std::int32_t* values, int n);
ClassCentre class_centre_avx512(const std::int32_t* values, int n);
#endif
