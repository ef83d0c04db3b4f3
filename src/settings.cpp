#include "settings.h"

#include <sched.h>

#include <algorithm>

#include "options.h"

namespace {

// More threads than this in either role gain nothing: the walk, on one
// thread, is the limit.  (Measured on 2,000,000 classes across the 32-bit
// range, 566 MB: 3, 4, 5 and 6 of each came out level, 7 slower.)
constexpr int kMostThreads = 6;

}  // namespace

ThreadPlan plan_threads(int threads) {
    if (threads <= 1) return {};
    // Converting is the larger half of the work besides the walk's; with
    // few threads the walk reports too, and two threads convert even on two
    // CPUs, as each waits for the walk now and then.  A single reporting
    // thread would be slower than the walk doing it, since the values it
    // reads come from another core's cache.
    const int half = std::clamp(threads / 2, 2, kMostThreads);
    return {half, threads >= 4 ? half : 0};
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
    settings.kernels = &kernels_for(simd);
    settings.threads = plan_threads(options.threads > 0 ? options.threads : cpus);
    return settings;
}
