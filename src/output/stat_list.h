// The statistics a user asks for (-s, --stats): which of them, in the order
// asked.  The default is today's three, max, min and gap, whose report is
// formatted apart (report.h), as nearly every run asks for them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum class Stat : std::uint8_t { max, min, gap, count, sum, mean, median, range };

constexpr int kStatCount = 8;

// Each statistic's name on the command line, as a key of json and as a
// column of tsv and csv, and as the text format names it, in the order of Stat.
constexpr std::array<std::string_view, kStatCount> kStatKeys = {"max", "min", "gap", "count", "sum", "mean", "median", "range"};
constexpr std::array<std::string_view, kStatCount> kStatTitles = {"Max",   "Min",  "Largest gap", "Count",
                                                                  "Sum",   "Mean", "Median",      "Range"};

struct StatList {
    std::array<Stat, kStatCount> stats{Stat::max, Stat::min, Stat::gap};
    int size = 3;

    // max, min and gap in that order: the report as it always was.
    constexpr bool is_default() const {
        return size == 3 && stats[0] == Stat::max && stats[1] == Stat::min && stats[2] == Stat::gap;
    }
    constexpr bool has(Stat stat) const {
        for (int i = 0; i < size; ++i)
            if (stats[i] == stat) return true;
        return false;
    }
    // Whether the list needs the largest and smallest values or the gap,
    // which one kernel finds (stats.h); the middle values, which another
    // finds with the sum (centre.h); or the sum alone.
    constexpr bool needs_extremes() const { return has(Stat::max) || has(Stat::min) || has(Stat::gap) || has(Stat::range); }
    constexpr bool needs_centre() const { return has(Stat::median); }
    constexpr bool needs_sum() const { return has(Stat::sum) || has(Stat::mean); }
};
