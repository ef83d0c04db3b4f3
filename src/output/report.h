// src/output/: where text is written.  It takes each class's statistics,
// and at the end the fault the run ends at, if any, and gives the report on
// standard output (report.h, output.h) and the message on standard error
// (fault.h).
//
// The reporting stage: each class's statistics as text, in the format the
// user chose.
//
//     text  Class 1
//           Max 10, Min -5,Largest gap 10
//     tsv   class	max	min	gap       (a header line, then a row a class)
//           1	10	-5	10
//     csv   class,max,min,gap       (the same, comma-separated)
//           1,10,-5,10
//     json  {"class":1,"max":10,"min":-5,"gap":10}   (JSON Lines)
//
// CSV lines end in a newline alone, as every line here does: the readers of
// CSV (spreadsheets, the csv modules of Python and R, csvkit, Miller) all
// take it, where a carriage return would show up in the line tools of a
// pipeline.  No field needs quoting: each is an integer.
//
// One stream's class walk hands each class to a Report, which works out its
// statistics and writes its lines at once; on several threads each piece's
// classes are formatted into text of its own (ring.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats.h"
#include "stat_list.h"
#include "stat_report.h"
#include "src/stats/stats.h"

class Writer;

// The longest report of one class, in any format: each number at its widest.
constexpr std::size_t kLongestReport =
    std::string_view("{\"class\":2147483647,\"max\":-2147483648,\"min\":-2147483648,\"gap\":4294967295}\n").size();

// Writes one class's report at `at`, which has room for kLongestReport
// bytes, and returns where it ends.
char* format_report(char* at, Format format, std::int64_t class_number, const ClassStats& stats);

// Writes the header for `stats`, if the format has one and it is wanted.
// The run writes it once, whichever sink it ends up with.
void put_header(Writer& out, Format format, const StatList& stats, bool wanted);

// Works out and writes the report of each class, in one format, for one
// list of statistics: the default list's as it always was (format_report),
// any other's by ChosenReport.  One stream's Report and each piece's text on
// threads (piece.h) are written by it.
class ClassReport {
public:
    ClassReport(Format format, const StatList& stats, StatsFunction class_stats, CentreFunction class_centre,
                FiguresFunction class_figures);

    // The room write() needs for one class.
    std::size_t longest() const { return chosen_ ? kLongestChosenReport : kLongestReport; }

    // Writes the report of class class_number, the n values at `values`, at
    // `at`, which has room for longest() bytes; returns where it ends.
    char* write(char* at, std::int64_t class_number, const std::int32_t* values, int n) const {
        if (!chosen_) return format_report(at, format_, class_number, class_stats_(values, n));
        return chosen_report_.write(at, class_number, values, n);
    }

private:
    Format format_;
    StatsFunction class_stats_;
    bool chosen_;  // false for the default list, the report as it always was
    ChosenReport chosen_report_;
};

class Report {
public:
    Report(Writer& out, const ClassReport& report) : out_(out), report_(report) {}

    // Class number class_number, of the n values at `values`.
    void add(std::int64_t class_number, const std::int32_t* values, int n);

private:
    Writer& out_;
    const ClassReport report_;
};
