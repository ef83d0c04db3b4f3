// Times each class statistics kernel alone: the same few hundred thousand
// random classes of 1 to 50 values, small range (-1000..1000) and full range
// (the whole 32-bit range), every kernel in turn within each round, so that
// a change in the machine's load falls on all of them alike; it prints the
// median ns per class of each.  Built against classstats_core by
// bench/stats_bench, which can add another tree's kernels beside them
// (STATS_BENCH_OLD), so that old and new run interleaved in one process.
//
//     stats_bench [--rounds=N] [--classes=N] [--only=KERNEL] [--range=small|full]
//
// With --only and --range it runs that one kernel over one range, unchecked,
// for instruction counts under callgrind: less those of --only=copy, they
// are the kernel's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/kernels.h"
#include "src/stats.h"

#if defined(STATS_BENCH_OLD)
ClassStats old_class_stats_sse2(std::int32_t* a, int n);
ClassStats old_class_stats_avx2(std::int32_t* a, int n);
#endif

namespace {

struct Kernel {
    const char* name;
    StatsFunction stats;
    bool needs_avx2;
};

// Only the copy into the slots, which every kernel's loop pays too.
ClassStats copy_only(std::int32_t* a, int) { return {a[0], a[0], 0}; }

const Kernel kKernels[] = {
    {"copy", copy_only, false},
#if defined(__x86_64__)
#if defined(STATS_BENCH_OLD)
    {"old-sse2", old_class_stats_sse2, false},
#endif
    {"sse2", class_stats_sse2, false},
#if defined(STATS_BENCH_OLD)
    {"old-avx2", old_class_stats_avx2, true},
#endif
    {"avx2", class_stats_avx2, true},
#endif
    {"portable", class_stats_portable, false},
};

struct Classes {
    std::vector<std::int32_t> values;
    std::vector<int> sizes;
};

Classes make_classes(int count, bool full, unsigned seed) {
    std::mt19937 random(seed);
    Classes c;
    for (int i = 0; i < count; ++i) {
        const int n = 1 + static_cast<int>(random() % kLargestClass);
        c.sizes.push_back(n);
        for (int j = 0; j < n; ++j)
            c.values.push_back(full ? static_cast<std::int32_t>(random()) : static_cast<std::int32_t>(random() % 2001) - 1000);
    }
    return c;
}

// ns per class, and a sum of the results that the work cannot be dropped from.
double run(const Kernel& kernel, const Classes& c, std::uint64_t& sum) {
    std::int32_t slots[kClassSlots];
    const auto start = std::chrono::steady_clock::now();
    std::size_t at = 0;
    for (const int n : c.sizes) {
        std::memcpy(slots, c.values.data() + at, static_cast<std::size_t>(n) * sizeof slots[0]);
        at += static_cast<std::size_t>(n);
        const ClassStats s = kernel.stats(slots, n);
        sum += static_cast<std::uint32_t>(s.max) ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.min)) << 7) ^ s.gap;
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(c.sizes.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    int count = 300000;
    std::string only;
    std::string range;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) rounds = std::atoi(arg.c_str() + 9);
        else if (arg.rfind("--classes=", 0) == 0) count = std::atoi(arg.c_str() + 10);
        else if (arg.rfind("--only=", 0) == 0) only = arg.substr(7);
        else if (arg.rfind("--range=", 0) == 0) range = arg.substr(8);
        else {
            std::fprintf(stderr, "usage: stats_bench [--rounds=N] [--classes=N] [--only=KERNEL] [--range=small|full]\n");
            return 2;
        }
    }
    const bool avx2 = processor_has(Simd::avx2);
    std::vector<const Kernel*> kernels;
    for (const Kernel& k : kKernels)
        if ((!k.needs_avx2 || avx2) && (only.empty() ? std::strcmp(k.name, "portable") != 0 : only == k.name)) kernels.push_back(&k);
    if (kernels.empty()) {
        std::fprintf(stderr, "stats_bench: no kernel '%s' here\n", only.c_str());
        return 2;
    }
    std::uint64_t sum = 0;
    for (const bool full : {false, true}) {
        if (!range.empty() && range != (full ? "full" : "small")) continue;
        const Classes classes = make_classes(count, full, full ? 2 : 1);
        // Every kernel agrees with the reference on these classes first
        // (but for a single one, whose instructions are to be counted).
        for (const Kernel* k : kernels) {
            if (!only.empty()) break;
            std::size_t at = 0;
            for (std::size_t i = 0; i < classes.sizes.size() && i < 20000; ++i) {
                const int n = classes.sizes[i];
                std::int32_t x[kClassSlots], y[kClassSlots];
                std::memcpy(x, classes.values.data() + at, static_cast<std::size_t>(n) * sizeof x[0]);
                std::memcpy(y, x, sizeof y);
                at += static_cast<std::size_t>(n);
                if (k->stats == copy_only) break;
                const ClassStats want = class_stats_portable(x, n), got = k->stats(y, n);
                if (want.max != got.max || want.min != got.min || want.gap != got.gap) {
                    std::fprintf(stderr, "stats_bench: %s differs from the reference on class %zu\n", k->name, i);
                    return 1;
                }
            }
        }
        std::vector<std::vector<double>> times(kernels.size());
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < kernels.size(); ++k) times[k].push_back(run(*kernels[k], classes, sum));
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            const auto [lo, hi] = std::minmax_element(times[k].begin(), times[k].end());
            std::printf("%-5s %-9s %7.2f ns/class (min %.2f, max %.2f)\n", full ? "full" : "small", kernels[k]->name,
                        median(times[k]), *lo, *hi);
        }
    }
    std::fprintf(stderr, "(%llx)\n", static_cast<unsigned long long>(sum & 0xfff));
    return 0;
}
