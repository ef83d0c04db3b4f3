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
// One stream's class walk hands its classes to a Report, which works out
// their statistics and writes their lines a batch at a time (ReportBatch);
// on several threads each piece's classes are formatted, the same way, into
// text of its own (ring.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats.h"
#include "output.h"
#include "stat_list.h"
#include "stat_report.h"
#include "src/stats/stats.h"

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
                FiguresFunction class_figures, FiguresWriter write_figures);

    // The room write() needs for each class.
    std::size_t longest() const { return chosen_ ? kLongestChosenReport : kLongestReport; }

    // The figures of the n values at `values` that the list needs, by its
    // kernels (the others are left 0).
    ClassFigures figures(const std::int32_t* values, int n) const {
        if (!chosen_) return {class_stats_(values, n), {}};
        return chosen_report_.figures(values, n);
    }

    // Writes the reports of `count` classes, one after another, at `at`,
    // which has room for count times longest() bytes; returns where they
    // end.
    char* write(char* at, const ClassToWrite* classes, int count) const {
        if (chosen_) return chosen_report_.write(at, classes, count);
        for (int i = 0; i < count; ++i) at = format_report(at, format_, classes[i].class_number, classes[i].figures.extremes);
        return at;
    }

private:
    Format format_;
    StatsFunction class_stats_;
    bool chosen_;  // false for the default list, the report as it always was
    ChosenReport chosen_report_;
};

// The reports of a run of classes, a few at a time: the figures of each
// class of a batch, one class after another, and then the text of them all,
// in one call of the writer.  A class's text waits on its figures, and the
// next class's kernels on nothing; in this order the processor works on the
// kernels of one class while the text of another is written, where class by
// class it would wait on each in turn.  (With every statistic asked for,
// 0.95 of the time a run, and 0.99 for the default list.)
class ReportBatch {
public:
    static constexpr int kClasses = 16;

    explicit ReportBatch(const ClassReport& report) : report_(report) {}

    // Hands `write` the reports of the classes that `walk` hands on: walk(f)
    // calls f(class_number, values, n) for each, in order, whose n values
    // lie at `values` until walk returns.  write(room, text) calls text(at),
    // where `at` has room for `room` bytes, and is told where the reports
    // that it returns end: a batch's at a time.
    template <typename Walk, typename Write>
    void run(Walk walk, Write write) {
        walk([&](std::int64_t class_number, const std::int32_t* values, int n) {
            held_[size_] = {class_number, n, report_.figures(values, n)};
            if (++size_ == kClasses) write_held(write);
        });
        write_held(write);
    }

private:
    template <typename Write>
    void write_held(Write write) {
        if (size_ == 0) return;
        write(report_.longest() * static_cast<std::size_t>(size_), [&](char* at) { return report_.write(at, held_, size_); });
        size_ = 0;
    }

    const ClassReport& report_;
    ClassToWrite held_[kClasses];
    int size_ = 0;
};

class Report {
public:
    Report(Writer& out, const ClassReport& report) : out_(out), report_(report) {}

    // Each class that `walk` hands on, as ReportBatch::run takes them.
    template <typename Walk>
    void add(Walk walk) {
        static_assert(ReportBatch::kClasses * std::max(kLongestReport, kLongestChosenReport) <= Writer::kBufferSize);
        ReportBatch(report_).run(walk, [this](std::size_t room, auto text) { out_.commit(text(out_.reserve(room))); });
    }

private:
    Writer& out_;
    const ClassReport report_;
};
