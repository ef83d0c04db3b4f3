#include "settings.h"

#include <sched.h>

#include <algorithm>

#include "options.h"

namespace {

// The ring has two slots a thread up to 28 (ring.h), which 14 threads
// fill; the 15th and 16th still convert and format while the others wait
// their turn to write, but past 16 a thread would only wait for a slot.
constexpr int kMostThreads = 16;

}  // namespace

// --help, the message for a wrong --threads, the manual page and README say
// so: a larger number is taken as this one.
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
    settings.stats = options.stats;
    settings.kernels = &kernels_for(simd);
    settings.threads = plan_threads(options.threads > 0 ? options.threads : cpus);
    return settings;
}
