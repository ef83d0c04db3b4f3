/*
 * Gives the plain reference for a class's centre, and the kernels that pair a kind's extremes with
 * its centre by running the two in turn.
 */
#include "centre.h"

#include <algorithm>
#include <array>

#include "stats.h"

std::int64_t class_sum(const std::int32_t* values, int n) {
    std::int64_t sum = 0;
    // Added in 64 bits, since two large values can already overflow 32.
    for (int j = 0; j < n; ++j) sum += values[j];
    return sum;
}

ClassCentre class_centre_portable(const std::int32_t* values, int n) {
    std::array<std::int32_t, kLargestClass> sorted;
    std::copy(values, values + n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + n);
    // For n = 4 the places are 1 and 2; for n = 5 both are 2.
    return {class_sum(values, n), sorted[static_cast<std::size_t>((n - 1) / 2)], sorted[static_cast<std::size_t>(n / 2)]};
}

ClassFigures class_figures_portable(const std::int32_t* values, int n) {
    return {class_stats_portable(values, n), class_centre_portable(values, n)};
}

#if defined(__x86_64__)
// Compiled for the baseline, as the kinds' own kernels are called through
// their pointers.
ClassFigures class_figures_avx512(const std::int32_t* values, int n) {
    return {class_stats_avx512(values, n), class_centre_avx512(values, n)};
}
#endif
