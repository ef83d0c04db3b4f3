#include "stats.h"

ClassStats class_stats_portable(const std::int32_t* a, int n) {
    ClassStats stats{a[0], a[0], 0};
    for (int j = 1; j < n; ++j) {
        if (a[j] > stats.max) stats.max = a[j];
        if (a[j] < stats.min) stats.min = a[j];
    }
    for (int j = 0; j < n; ++j) {
        // The least value greater than a[j]; the largest has none, and
        // standing in for it, the largest itself gives a gap of 0.
        std::int32_t above = stats.max;
        for (int k = 0; k < n; ++k)
            if (a[k] > a[j] && a[k] < above) above = a[k];
        const std::uint32_t gap = static_cast<std::uint32_t>(above) - static_cast<std::uint32_t>(a[j]);
        if (gap > stats.gap) stats.gap = gap;
    }
    return stats;
}
