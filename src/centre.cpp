/*
 * Sums a class in 64 bits and takes its two middle values from a sorted copy.
 */
#include "centre.h"

#include <algorithm>
#include <array>

#include "stats.h"

ClassCentre class_centre_portable(const std::int32_t* values, int n) {
    std::array<std::int32_t, kLargestClass> sorted;
    std::copy(values, values + n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + n);
    std::int64_t sum = 0;
    for (int j = 0; j < n; ++j) sum += values[j];
    // For n = 4 these are places 1 and 2; for n = 5, place 2 twice.
    return {sum, sorted[static_cast<std::size_t>((n - 1) / 2)], sorted[static_cast<std::size_t>(n / 2)]};
}
