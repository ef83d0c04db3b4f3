// The report of a list of statistics other than the default (--stats):
//
//     text  Class 1
//           Count 4, Mean 3.75, Median 5
//     tsv   class	count	mean	median
//           1	4	3.75	5
//     csv   class,count,mean,median
//           1,4,3.75,5
//     json  {"class":1,"count":4,"mean":3.75,"median":5}
//
// in the order asked.  The default list, and max,min,gap asked for by
// name, are reported as they always were (report.h), by code of their own,
// so that their runs do no work for the others.
//
// The numbers are exact: the sum in 64 bits; the range as the unsigned
// 32-bit difference of the largest and the smallest; the median of an even
// count the mean of its two middle values, an integer or one ending in .5;
// the mean an integer where it is one, and otherwise the shortest decimal
// that reads back as the double nearest the quotient, with no exponent
// (std::to_chars, fixed).  No mean or median is written -0: one that is not
// whole is not 0 either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chosen_parts.h"
#include "stat_list.h"
#include "src/stats/centre.h"
#include "src/stats/stats.h"

enum class Format;  // report.h

// Room for writing a mean: one that is not whole has at most 17
// significant digits (a double's shortest form), and of a magnitude from
// 1/50 to under 2^31, at most one zero after the point before them, or ten
// digits before it (21 bytes with the sign and the point); its places are
// copied whole from a row of 24 bytes after a sign and ten digits at most,
// and the room kept covers that copy.
constexpr std::size_t kLongestMean = 35;

static_assert([] {
    for (std::size_t i = 0; i < kStatCount; ++i)
        if (sizeof ", " + kStatTitles[i].size() > kLabelRoom || sizeof ",\"\":" - 1 + kStatKeys[i].size() > kLabelRoom) return false;
    return true;
}(), "each label fits its room");

// The longest report of one class for any list, in any format: the class
// number and every statistic at its widest, each with the longer of its
// text's label and its json key; and room to copy a label whole at its end.
constexpr std::size_t kLongestChosenReport = kLabelRoom + [] {
    constexpr std::size_t kWidest[kStatCount] = {
        sizeof "-2147483648" - 1,   sizeof "-2147483648" - 1, sizeof "4294967295" - 1,    sizeof "50" - 1,
        sizeof "-107374182400" - 1, kLongestMean,             sizeof "-2147483647.5" - 1, sizeof "4294967295" - 1};
    std::size_t longest = sizeof "{\"class\":2147483647}\n" - 1;
    for (std::size_t i = 0; i < kStatCount; ++i)
        longest += std::max(sizeof ", " + kStatTitles[i].size(), sizeof ",\"\":" - 1 + kStatKeys[i].size()) + kWidest[i];
    return longest;
}();

// The mean of a class of n values whose sum is `sum`, at `at`, which has
// room for kLongestMean bytes; returns where it ends.  The reference writes
// the same with std::to_chars, which the fast one is tested against.
char* write_mean(char* at, std::int64_t sum, int n);
char* write_mean_reference(char* at, std::int64_t sum, int n);

// A statistic's value written at `at`, for a class of n values.
char* write_statistic(char* at, Stat stat, int n, const ClassStats& extremes, const ClassCentre& centre);

// The shortest list whose reports a kind's own writer writes (where it has
// one: AVX2's), which turns every figure into digits whatever the list asks
// for; the plain writer, a figure at a time, writes the shorter ones.  With
// AVX2's, against the plain writer, a run at one thread took 1.05 as long
// for the mean alone and 1.08 for median,sum, 1.01 for max,min,mean and
// 1.00 for count,sum,mean,median, and for all eight 0.92 on small-range
// input and 0.89 on full-range input (g++, 2.4.3; in 2.4.2 1.07, 1.14,
// 1.00 to 1.05, and 0.96 to 0.99 and 0.89 to 0.90, by g++ and by clang++).
constexpr int kFiguresAtOnce = 4;

// Works out and writes the report of each class for one list, in one
// format, with one kind's kernels of the statistics and its writer of the
// report: only the kernels the list needs are run.
class ChosenReport {
public:
    ChosenReport(Format format, const StatList& list, StatsFunction class_stats, CentreFunction class_centre,
                 FiguresFunction class_figures, FiguresWriter write_figures);

    // The figures of the n values at `values` that the list needs, by its
    // kernels (the others are left 0).
    ClassFigures figures(const std::int32_t* values, int n) const;

    // Writes the reports of `count` classes, one after another, at `at`,
    // which has room for count times kLongestChosenReport bytes; returns
    // where they end.
    char* write(char* at, const ClassToWrite* classes, int count) const {
        return write_figures_(at, layout_, classes, count);
    }

    // What the list's report puts around its figures, which each writer is
    // given.
    const ChosenLayout& layout() const { return layout_; }

private:
    ChosenLayout layout_;
    StatsFunction class_stats_;      // null where the list needs none of its figures, or the centre's too
    CentreFunction class_centre_;    // the same
    FiguresFunction class_figures_;  // null unless the list needs both
    bool sum_alone_;                 // the sum is needed, and no centre
    FiguresWriter write_figures_;
};

// The header line of a format that has one, for `list`, at `at`, which has
// room for kLongestChosenReport bytes; returns where it ends.
char* write_chosen_header(char* at, Format format, const StatList& list);
