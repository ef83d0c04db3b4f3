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

std::string_view report_header(Format format) {
    switch (format) {
        case Format::tsv: return "class\tmax\tmin\tgap\n";
        case Format::csv: return "class,max,min,gap\n";
        default: return "";
    }
}

void put_header(Writer& out, Format format, const StatList& stats, bool wanted) {
    if (!wanted) return;
    if (stats.is_default()) {
        const std::string_view header = report_header(format);
        out.put(header.data(), header.size());
        return;
    }
    static_assert(kLongestChosenReport <= Writer::kBufferSize);
    char* at = out.reserve(kLongestChosenReport);
    out.commit(write_chosen_header(at, format, stats));
}

Report::Report(Writer& out, Format format, StatsFunction class_stats, CentreFunction class_centre, const StatList& stats)
    : out_(out),
      format_(format),
      class_stats_(class_stats),
      chosen_(!stats.is_default()),
      chosen_report_(format, stats, class_stats, class_centre) {}

void Report::add(std::int64_t class_number, const std::int32_t* values, int n) {
    if (chosen_) {
        char* at = out_.reserve(kLongestChosenReport);
        out_.commit(chosen_report_.write(at, class_number, values, n));
        return;
    }
    static_assert(kLongestReport <= Writer::kBufferSize);
    char* at = out_.reserve(kLongestReport);
    out_.commit(format_report(at, format_, class_number, class_stats_(values, n)));
}
