// Times each class statistics kernel alone, each kind's centre (the sum and
// the middle values) alone and after the statistics, as a report of every
// statistic runs them, the writing of a class's mean
// (--stats=mean) beside its reference, and the formatting of a class's
// report in each format: the same few hundred thousand
// random classes of 1 to 50 values, small range (-1000..1000) and full range
// (the whole 32-bit range), every kernel in turn within each round, so that
// a change in the machine's load falls on all of them alike; it prints the
// median ns per class of each.  Built against classstats_core by
// bench/stats_bench, which can add another tree's kernels beside them
// (STATS_BENCH_OLD), so that old and new run interleaved in one process.
// The classes lie as the ring's converted integers do, each value count
// followed by its values; a kernel that reads a class where it lies is given
// it there, and one of a tree whose kernels want room past the values
// (STATS_BENCH_OLD_COPIES) is given a copy in a padded buffer, as that
// tree's callers made, so that each is timed with what its callers pay.
//
//     stats_bench [--rounds=N] [--classes=N] [--only=KERNEL] [--range=small|full] [--format=FORMAT]
//
// With --only and --range it runs that one kernel over one range, unchecked,
// for instruction counts under callgrind: less those of --only=loop (or
// --only=copy, for a kernel given a copy), they are the kernel's.  The
// formatting is --only=format (old-format for the other tree's), in every
// format or the one --format names; less the counts of the same command with
// --rounds=0, which only makes the classes and their statistics, they are
// the formatting's.  --only=mean times the mean's writers alone, unchecked.
// --only=chosen times the reports of chosen lists (--stats=all, and mean
// alone) from the classes' figures, in every format or the one --format
// names, beside the default's (format) for a measure.  --only=centre-KIND
// times a kind's centre alone, --only=both-KIND its statistics and then its
// centre, --only=figures-KIND its kernel of the two together; --only=centre-,
// both- or figures- all of those, in turn within each round.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/output/report.h"
#include "src/output/stat_report.h"
#include "src/run/kernels.h"
#include "src/stats/centre.h"
#include "src/stats/stats.h"

// A kernel that wants its class copied into slots it may overwrite past the
// values, as the statistics once did.
using CopiedFunction = ClassStats (*)(std::int32_t* a, int n);
// The slots such a kernel wants: 64 past the most a class holds.
constexpr std::size_t kCopySlots = kLargestClass + 64;

#if defined(STATS_BENCH_OLD)
#if defined(STATS_BENCH_OLD_COPIES)
using OldValues = std::int32_t*;
#else
using OldValues = const std::int32_t*;
#endif
using OldFunction = ClassStats (*)(OldValues a, int n);
ClassStats old_class_stats_sse2(OldValues a, int n);
ClassStats old_class_stats_avx2(OldValues a, int n);
ClassStats old_class_stats_avx512(OldValues a, int n);
char* old_format_report(char* at, Format format, std::int64_t class_number, const ClassStats& stats);
#if defined(STATS_BENCH_OLD_CENTRE)
ClassCentre old_class_centre_sse2(const std::int32_t* a, int n);
ClassCentre old_class_centre_avx2(const std::int32_t* a, int n);
ClassCentre old_class_centre_avx512(const std::int32_t* a, int n);
#endif
#if defined(STATS_BENCH_OLD_FIGURES)
ClassFigures old_class_figures_avx2(const std::int32_t* a, int n);
#endif
#endif

namespace {

// Exactly one of in_place and copied is set.
struct Kernel {
    const char* name;
    StatsFunction in_place;
    CopiedFunction copied;
    Simd needs;  // the kind of vector code the processor must have for it
};

// The loop alone, for the kernels read in place; and the loop and the copy
// into the slots, which the kernels given a copy pay too.
ClassStats loop_only(const std::int32_t* a, int) { return {a[0], a[0], 0}; }
ClassStats copy_only(std::int32_t* a, int) { return {a[0], a[0], 0}; }

#if defined(STATS_BENCH_OLD)
Kernel old_kernel(const char* name, OldFunction f, Simd needs) {
#if defined(STATS_BENCH_OLD_COPIES)
    return {name, nullptr, f, needs};
#else
    return {name, f, nullptr, needs};
#endif
}
#endif

// The two loops, another tree's kernels if it has been built in, and the
// statistics of every kind in the program's table, each named as
// CLASSSTATS_SIMD names it.
std::vector<Kernel> all_kernels() {
    std::vector<Kernel> kernels = {{"loop", loop_only, nullptr, Simd::portable}, {"copy", nullptr, copy_only, Simd::portable}};
#if defined(STATS_BENCH_OLD)
    kernels.push_back(old_kernel("old-sse2", old_class_stats_sse2, Simd::sse2));
    kernels.push_back(old_kernel("old-avx2", old_class_stats_avx2, Simd::avx2));
    kernels.push_back(old_kernel("old-avx512", old_class_stats_avx512, Simd::avx512));
#endif
    for (const SimdKind& kind : simd_kinds())
        if (kind.kernels.class_stats != nullptr) kernels.push_back({kind.name, kind.kernels.class_stats, nullptr, kind.simd});
    return kernels;
}

// A class's centre alone, or after its statistics where `stats` is set, as
// a report of both runs them.
struct CentreKernel {
    std::string name;
    StatsFunction stats;
    CentreFunction centre;
    Simd needs;
    FiguresFunction figures = nullptr;  // in place of both, where set
};

// Each kind's centre, alone and after its statistics, and another tree's
// if it has been built in.
std::vector<CentreKernel> all_centre_kernels() {
    std::vector<CentreKernel> kernels;
    const auto add = [&](const std::string& name, StatsFunction stats, CentreFunction centre, Simd needs) {
        kernels.push_back({"centre-" + name, nullptr, centre, needs});
        kernels.push_back({"both-" + name, stats, centre, needs});
    };
#if defined(STATS_BENCH_OLD_CENTRE)
    add("old-sse2", old_class_stats_sse2, old_class_centre_sse2, Simd::sse2);
    add("old-avx2", old_class_stats_avx2, old_class_centre_avx2, Simd::avx2);
    add("old-avx512", old_class_stats_avx512, old_class_centre_avx512, Simd::avx512);
#endif
#if defined(STATS_BENCH_OLD_FIGURES)
    kernels.push_back({"figures-old-avx2", nullptr, nullptr, Simd::avx2, old_class_figures_avx2});
#endif
    for (const SimdKind& kind : simd_kinds()) {
        if (kind.kernels.class_centre == nullptr || kind.simd == Simd::portable) continue;
        add(kind.name, kind.kernels.class_stats, kind.kernels.class_centre, kind.simd);
        kernels.push_back({std::string("figures-") + kind.name, nullptr, nullptr, kind.simd, kind.kernels.class_figures});
    }
    return kernels;
}

// The classes as the ring holds them: each value count, then its values;
// then kLargestClass values to spare, as the ring's values had for a copy
// of fixed length.
struct Classes {
    std::vector<std::int32_t> integers;
    int count = 0;
};

Classes make_classes(int count, bool full, unsigned seed) {
    std::mt19937 random(seed);
    Classes c;
    c.count = count;
    for (int i = 0; i < count; ++i) {
        const int n = 1 + static_cast<int>(random() % kLargestClass);
        c.integers.push_back(n);
        for (int j = 0; j < n; ++j)
            c.integers.push_back(full ? static_cast<std::int32_t>(random()) : static_cast<std::int32_t>(random() % 2001) - 1000);
    }
    c.integers.resize(c.integers.size() + kLargestClass);
    return c;
}

// ns per class, and a sum of the results that the work cannot be dropped from.
double run(const Kernel& kernel, const Classes& c, std::uint64_t& sum) {
    alignas(32) std::int32_t slots[kCopySlots];
    const std::int32_t* const integers = c.integers.data();
    const auto start = std::chrono::steady_clock::now();
    std::size_t at = 0;
    for (int i = 0; i < c.count; ++i) {
        const int n = integers[at];
        ClassStats s;
        if (kernel.in_place != nullptr) {
            s = kernel.in_place(integers + at + 1, n);
        } else {
            // As those callers copied: as many values as a class can hold.
            std::memcpy(slots, integers + at + 1, kLargestClass * sizeof slots[0]);
            s = kernel.copied(slots, n);
        }
        at += static_cast<std::size_t>(n) + 1;
        sum += static_cast<std::uint32_t>(s.max) ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.min)) << 7) ^ s.gap;
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(c.count);
}

// ns per class of a centre kernel, as run() of a statistics kernel.
double run_centre(const CentreKernel& kernel, const Classes& c, std::uint64_t& sum) {
    const std::int32_t* const integers = c.integers.data();
    const auto start = std::chrono::steady_clock::now();
    std::size_t at = 0;
    for (int i = 0; i < c.count; ++i) {
        const int n = integers[at];
        ClassStats s{};
        ClassCentre m;
        if (kernel.figures != nullptr) {
            const ClassFigures f = kernel.figures(integers + at + 1, n);
            s = f.extremes;
            m = f.centre;
        } else {
            if (kernel.stats != nullptr) s = kernel.stats(integers + at + 1, n);
            m = kernel.centre(integers + at + 1, n);
        }
        at += static_cast<std::size_t>(n) + 1;
        sum += static_cast<std::uint32_t>(s.max) ^ s.gap ^ static_cast<std::uint64_t>(m.sum) ^
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lower)) << 7) ^ static_cast<std::uint32_t>(m.upper);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(c.count);
}

struct Formatter {
    const char* name;
    char* (*format)(char* at, Format format, std::int64_t class_number, const ClassStats& stats);
};

const Formatter kFormatters[] = {
#if defined(STATS_BENCH_OLD)
    {"old-format", old_format_report},
#endif
    {"format", format_report},
};


// ns per class of formatting the reports of classes whose statistics are
// `stats`, numbered from 1, into a buffer used over and over; the bytes
// written go into the sum.
double format_all(const Formatter& formatter, Format format, const std::vector<ClassStats>& stats, std::uint64_t& sum) {
    static char text[1 << 16];
    char* at = text;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t number = 1;
    for (const ClassStats& s : stats) {
        if (static_cast<std::size_t>(text + sizeof text - at) < kLongestReport) {
            sum += static_cast<std::uint64_t>(at - text);
            at = text;
        }
        at = formatter.format(at, format, number++, s);
    }
    const auto end = std::chrono::steady_clock::now();
    sum += static_cast<std::uint64_t>(at - text) + static_cast<unsigned char>(text[0]);
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(stats.size());
}

// ns per class of writing the reports of a chosen list from the classes'
// figures, as format_all does for the default's.
double chosen_all(const ChosenReport& report, const std::vector<ClassStats>& stats, const std::vector<ClassCentre>& centres,
                  const std::vector<int>& counts, std::uint64_t& sum) {
    static char text[1 << 16];
    char* at = text;
    const auto start = std::chrono::steady_clock::now();
    // Sixteen classes to a call, as a run's batches hand them.
    constexpr std::size_t kToACall = ReportBatch::kClasses;
    ClassToWrite classes[kToACall];
    for (std::size_t first = 0; first < stats.size(); first += kToACall) {
        if (static_cast<std::size_t>(text + sizeof text - at) < kToACall * kLongestChosenReport) {
            sum += static_cast<std::uint64_t>(at - text);
            at = text;
        }
        const std::size_t count = std::min(kToACall, stats.size() - first);
        for (std::size_t i = 0; i < count; ++i)
            classes[i] = {static_cast<std::int64_t>(first + i + 1), counts[first + i], ClassFigures{stats[first + i], centres[first + i]}};
        at = report.write(at, classes, static_cast<int>(count));
    }
    const auto end = std::chrono::steady_clock::now();
    sum += static_cast<std::uint64_t>(at - text) + static_cast<unsigned char>(text[0]);
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(stats.size());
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
    std::string format_name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) rounds = std::atoi(arg.c_str() + 9);
        else if (arg.rfind("--classes=", 0) == 0) count = std::atoi(arg.c_str() + 10);
        else if (arg.rfind("--only=", 0) == 0) only = arg.substr(7);
        else if (arg.rfind("--range=", 0) == 0) range = arg.substr(8);
        else if (arg.rfind("--format=", 0) == 0) format_name = arg.substr(9);
        else {
            std::fprintf(stderr, "usage: stats_bench [--rounds=N] [--classes=N] [--only=KERNEL] [--range=small|full] [--format=FORMAT]\n");
            return 2;
        }
    }
    const std::vector<Kernel> table = all_kernels();
    std::vector<const Kernel*> kernels;
    for (const Kernel& k : table)
        if (processor_has(k.needs) && (only.empty() ? std::strcmp(k.name, "portable") != 0 : only == k.name)) kernels.push_back(&k);
    const std::vector<CentreKernel> centre_table = all_centre_kernels();
    std::vector<const CentreKernel*> centres;
    for (const CentreKernel& k : centre_table)
        if (processor_has(k.needs) && (only.empty() || only == k.name || (only.back() == '-' && k.name.rfind(only, 0) == 0)))
            centres.push_back(&k);
    std::vector<const Formatter*> formatters;
    for (const Formatter& f : kFormatters)
        if (only.empty() || only == f.name) formatters.push_back(&f);
    const bool means = only.empty() || only == "mean";
    const bool chosen = only.empty() || only == "chosen";
    if (kernels.empty() && centres.empty() && formatters.empty() && !means && !chosen) {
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
            if (k->in_place == loop_only || k->copied == copy_only) continue;
            std::size_t at = 0;
            for (int i = 0; i < classes.count && i < 20000; ++i) {
                const int n = classes.integers[at];
                const std::int32_t* const x = classes.integers.data() + at + 1;
                std::int32_t y[kCopySlots];
                std::memcpy(y, x, kLargestClass * sizeof y[0]);
                at += static_cast<std::size_t>(n) + 1;
                const ClassStats want = class_stats_portable(x, n);
                const ClassStats got = k->in_place != nullptr ? k->in_place(x, n) : k->copied(y, n);
                if (want.max != got.max || want.min != got.min || want.gap != got.gap) {
                    std::fprintf(stderr, "stats_bench: %s differs from the reference on class %d\n", k->name, i);
                    return 1;
                }
            }
        }
        std::vector<std::vector<double>> times(kernels.size());
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < kernels.size(); ++k) times[k].push_back(run(*kernels[k], classes, sum));
        for (std::size_t k = 0; k < kernels.size() && rounds > 0; ++k) {
            const auto [lo, hi] = std::minmax_element(times[k].begin(), times[k].end());
            std::printf("%-5s %-9s %7.2f ns/class (min %.2f, max %.2f)\n", full ? "full" : "small", kernels[k]->name,
                        median(times[k]), *lo, *hi);
        }
        for (const CentreKernel* k : centres) {
            if (!only.empty()) break;
            std::size_t at = 0;
            for (int i = 0; i < classes.count && i < 20000; ++i) {
                const int n = classes.integers[at];
                const std::int32_t* const x = classes.integers.data() + at + 1;
                at += static_cast<std::size_t>(n) + 1;
                const ClassCentre want = class_centre_portable(x, n);
                const ClassStats want_stats = class_stats_portable(x, n);
                const ClassFigures got = k->figures != nullptr ? k->figures(x, n) : ClassFigures{want_stats, k->centre(x, n)};
                if (want.sum != got.centre.sum || want.lower != got.centre.lower || want.upper != got.centre.upper ||
                    want_stats.max != got.extremes.max || want_stats.min != got.extremes.min || want_stats.gap != got.extremes.gap) {
                    std::fprintf(stderr, "stats_bench: %s differs from the reference on class %d\n", k->name.c_str(), i);
                    return 1;
                }
            }
        }
        std::vector<std::vector<double>> centre_times(centres.size());
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < centres.size(); ++k) centre_times[k].push_back(run_centre(*centres[k], classes, sum));
        for (std::size_t k = 0; k < centres.size() && rounds > 0; ++k) {
            const auto [lo, hi] = std::minmax_element(centre_times[k].begin(), centre_times[k].end());
            std::printf("%-5s %-15s %7.2f ns/class (min %.2f, max %.2f)\n", full ? "full" : "small", centres[k]->name.c_str(),
                        median(centre_times[k]), *lo, *hi);
        }
        if (means) {
            // The mean of each class (--stats=mean), by the fast writer and
            // by its reference, std::to_chars, in turn within each round;
            // first, the same bytes from each.
            std::vector<std::pair<std::int64_t, int>> sums;
            for (std::size_t at = 0; sums.size() < static_cast<std::size_t>(classes.count); at += static_cast<std::size_t>(classes.integers[at]) + 1)
                sums.emplace_back(class_sum(classes.integers.data() + at + 1, classes.integers[at]), classes.integers[at]);
            using MeanWriter = char* (*)(char*, std::int64_t, int);
            const struct {
                const char* name;
                MeanWriter write;
            } writers[] = {{"mean", write_mean}, {"to_chars", write_mean_reference}};
            for (std::size_t i = 0; i < sums.size() && i < 20000 && only.empty(); ++i) {
                char want[kLongestMean], got[kLongestMean];
                const auto [class_sum, n] = sums[i];
                if (std::string_view(want, static_cast<std::size_t>(write_mean_reference(want, class_sum, n) - want)) !=
                    std::string_view(got, static_cast<std::size_t>(write_mean(got, class_sum, n) - got))) {
                    std::fprintf(stderr, "stats_bench: the mean differs from to_chars on class %zu\n", i + 1);
                    return 1;
                }
            }
            std::vector<double> took[2];
            for (int r = 0; r < rounds; ++r) {
                for (int w = 0; w < 2; ++w) {
                    char text[kLongestMean];
                    const auto start = std::chrono::steady_clock::now();
                    for (const auto& [class_sum, n] : sums) sum += static_cast<std::uint64_t>(writers[w].write(text, class_sum, n) - text) + static_cast<unsigned char>(text[1]);
                    const auto end = std::chrono::steady_clock::now();
                    took[w].push_back(std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(sums.size()));
                }
            }
            for (int w = 0; w < 2 && rounds > 0; ++w) {
                const auto [lo, hi] = std::minmax_element(took[w].begin(), took[w].end());
                std::printf("%-5s %-9s %7.2f ns/class (min %.2f, max %.2f)\n", full ? "full" : "small", writers[w].name, median(took[w]), *lo, *hi);
            }
        }
        std::vector<ClassStats> stats;
        std::vector<ClassCentre> centres;
        std::vector<int> counts;
        for (std::size_t at = 0; stats.size() < static_cast<std::size_t>(classes.count); at += static_cast<std::size_t>(classes.integers[at]) + 1) {
            stats.push_back(class_stats_portable(classes.integers.data() + at + 1, classes.integers[at]));
            centres.push_back(class_centre_portable(classes.integers.data() + at + 1, classes.integers[at]));
            counts.push_back(classes.integers[at]);
        }
        if (chosen) {
            // The reports of two chosen lists and the default's, in turn
            // within each round.
            StatList all, mean;
            for (int i = 0; i < kStatCount; ++i) all.stats[static_cast<std::size_t>(i)] = static_cast<Stat>(i);
            all.size = kStatCount;
            mean.stats[0] = Stat::mean;
            mean.size = 1;
            for (const FormatName& f : kFormats) {
                if (!format_name.empty() && format_name != f.name) continue;
                // The mean alone, which the plain writer writes whatever
                // the kind (kFiguresAtOnce), and all of them by each writer
                // this processor runs, once each (AVX-512 has AVX2's).
                const auto report = [&](const StatList& list, FiguresWriter writer) {
                    return ChosenReport(f.format, list, class_stats_portable, class_centre_portable, class_figures_portable, writer);
                };
                std::vector<std::pair<std::string, ChosenReport>> reports;
                reports.emplace_back("mean", report(mean, write_figures_reference));
                std::vector<FiguresWriter> writers;
                for (const SimdKind& kind : simd_kinds()) {
                    const FiguresWriter writer = kind.kernels.write_figures;
                    if (writer == nullptr || !processor_has(kind.simd) || std::find(writers.begin(), writers.end(), writer) != writers.end())
                        continue;
                    writers.push_back(writer);
                    reports.emplace_back(writer == write_figures_reference ? "all" : std::string("all-") + kind.name, report(all, writer));
                }
                std::vector<std::string> names;
                for (const auto& report : reports) names.push_back(report.first);
                names.push_back("format");
                std::vector<std::vector<double>> took(names.size());
                for (int r = 0; r < rounds; ++r) {
                    for (std::size_t k = 0; k < reports.size(); ++k) took[k].push_back(chosen_all(reports[k].second, stats, centres, counts, sum));
                    took.back().push_back(format_all(kFormatters[std::size(kFormatters) - 1], f.format, stats, sum));
                }
                for (std::size_t k = 0; k < names.size() && rounds > 0; ++k) {
                    const auto [lo, hi] = std::minmax_element(took[k].begin(), took[k].end());
                    std::printf("%-5s %-4.*s %-10s %7.2f ns/class (min %.2f, max %.2f)\n", full ? "full" : "small",
                                static_cast<int>(f.name.size()), f.name.data(), names[k].c_str(), median(took[k]), *lo, *hi);
                }
            }
        }
        if (formatters.empty()) continue;
        // The reports of these classes, by each formatter in turn within
        // each round; first, the same bytes from each.
        for (const FormatName& f : kFormats) {
            if (!format_name.empty() && format_name != f.name) continue;
            if (only.empty()) {
                for (std::size_t i = 0; i < stats.size() && i < 20000; ++i) {
                    char want[kLongestReport], got[kLongestReport];
                    const std::string_view w(want, static_cast<std::size_t>(kFormatters[0].format(want, f.format, static_cast<std::int64_t>(i + 1), stats[i]) - want));
                    for (const Formatter* formatter : formatters) {
                        if (w != std::string_view(got, static_cast<std::size_t>(formatter->format(got, f.format, static_cast<std::int64_t>(i + 1), stats[i]) - got))) {
                            std::fprintf(stderr, "stats_bench: %s differs in %.*s on class %zu\n", formatter->name,
                                         static_cast<int>(f.name.size()), f.name.data(), i + 1);
                            return 1;
                        }
                    }
                }
            }
            std::vector<std::vector<double>> took(formatters.size());
            for (int r = 0; r < rounds; ++r)
                for (std::size_t k = 0; k < formatters.size(); ++k) took[k].push_back(format_all(*formatters[k], f.format, stats, sum));
            for (std::size_t k = 0; k < formatters.size() && rounds > 0; ++k) {
                const auto [lo, hi] = std::minmax_element(took[k].begin(), took[k].end());
                std::printf("%-5s %-4.*s %-10s %7.2f ns/class (min %.2f, max %.2f)\n", full ? "full" : "small",
                            static_cast<int>(f.name.size()), f.name.data(), formatters[k]->name, median(took[k]), *lo, *hi);
            }
        }
    }
    std::fprintf(stderr, "(%llx)\n", static_cast<unsigned long long>(sum & 0xfff));
    return 0;
}
