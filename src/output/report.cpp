/*
 * Builds the default list's report by appending pieces through one moving pointer, and sets up the
 * choice between that and the writer of chosen lists. format_report fills memory that its caller
 * made room for, while put_header goes through the Writer, reserving before it writes and
 * committing after.
 */
#include "report.h"

#include <cstring>

#include "decimal.h"
#include "output.h"

namespace {

struct Line {
    char* at;

    Line& operator<<(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        return *this;
    }

    // A template, so that each value reaches write_decimal in its own type: a gap can be
    // 4294967295, past the range of a signed 32-bit number.
    template <typename Integer>
    Line& number(Integer value) {
        at = write_decimal(at, value);
        return *this;
    }
};

}  // namespace

char* format_report(char* at, Format format, std::int64_t class_number, const ClassStats& stats) {
    // The room given holds the longest report, so no write below falls short.
    Line line{at};
    switch (format) {
        // The second comma has no space after it; that is part of the format.
        case Format::text:
            (line << "Class ").number(class_number) << "\nMax ";
            (line.number(stats.max) << ", Min ").number(stats.min) << ",Largest gap ";
            line.number(stats.gap) << "\n";
            break;
        case Format::tsv:
            (line.number(class_number) << "\t").number(stats.max) << "\t";
            (line.number(stats.min) << "\t").number(stats.gap) << "\n";
            break;
        case Format::csv:
            (line.number(class_number) << ",").number(stats.max) << ",";
            (line.number(stats.min) << ",").number(stats.gap) << "\n";
            break;
        case Format::json:
            (line << "{\"class\":").number(class_number) << ",\"max\":";
            (line.number(stats.max) << ",\"min\":").number(stats.min) << ",\"gap\":";
            line.number(stats.gap) << "}\n";
            break;
    }
    return line.at;
}

// Every list's header, the default's ("class\tmax\tmin\tgap") too, is its
// names in order.
void put_header(Writer& out, Format format, const StatList& stats, bool wanted) {
    if (!wanted) return;
    // reserve() can give at most the whole buffer.
    static_assert(kLongestChosenReport <= Writer::kBufferSize);
    char* at = out.reserve(kLongestChosenReport);
    out.commit(write_chosen_header(at, format, stats));
}

// The same three statistics in another order, such as min,max,gap, make a chosen list.
// chosen_report_ is built for the default list too, though figures() and write() then pass it by.
ClassReport::ClassReport(Format format, const StatList& stats, StatsFunction class_stats, CentreFunction class_centre,
                         FiguresFunction class_figures, FiguresWriter write_figures)
    : format_(format),
      class_stats_(class_stats),
      chosen_(!stats.is_default()),
      chosen_report_(format, stats, class_stats, class_centre, class_figures, write_figures) {}
