#include "settings.h"

#include <sched.h>

#include <algorithm>

#include "options.h"

// The manual page and README say so; --help and the message for a wrong
// --threads read it.
static_assert(kMostThreads == 16);

int plan_threads(int threads) {
    // One thread reads as it goes, with nothing to hand between threads.
    return threads <= 1 ? 0 : std::min(threads, kMostThreads);
}

int available_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

Settings settings_for(const Options& options, int cpus, Simd simd) {
    Settings settings;
    settings.file = options.file;
    settings.format = options.format;
    settings.header = options.header;
    settings.strict = options.strict;
    settings.stats = options.stats;
    settings.kernels = &kernels_for(simd);
    settings.threads = plan_threads(options.threads > 0 ? options.threads : cpus);
    return settings;
}
