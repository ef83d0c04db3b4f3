/*
 * Writes the chosen statistics of one class as text, TSV, CSV or JSON straight into the caller's
 * buffer. Each writer takes the place to write at and returns the place just past what it wrote,
 * so calls nest and the inner one writes first. No writer is told where the buffer ends, so the
 * caller must have room for the longest report. The kernels are picked once, at construction, and
 * each report then runs just those its list needs.
 */
#include "stat_report.h"

#include <charconv>
#include <cstring>

#include "decimal.h"
#include "kernels.h"
#include "report.h"

namespace {

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A number that is twice the value to write: the value is whole or ends in
// .5.  The sign is written apart, so that -1 / 2 is -0.5.
char* write_half(char* at, std::int64_t twice) {
    if (twice % 2 == 0) return write_decimal(at, twice / 2);
    if (twice < 0) *at++ = '-';
    // Negated as unsigned, which is defined even for the least value. For twice = -7 the sign is
    // already out, the magnitude is 7, and 7 / 2 and ".5" make -3.5.
    const std::uint64_t magnitude = twice < 0 ? 0 - static_cast<std::uint64_t>(twice) : static_cast<std::uint64_t>(twice);
    return put(write_decimal(at, magnitude / 2), ".5");
}

char* write_mean(char* at, std::int64_t sum, int n) {
    // A whole mean is written as an integer and never passes through a double: 12 over 4 gives 3,
    // while 10 over 4 goes on to give 2.5.
    if (sum % n == 0) return write_decimal(at, sum / n);
    // The sum has at most 38 bits and n 6, so both are doubles exactly, and
    // the division rounds to the double nearest the quotient.
    const double mean = static_cast<double>(sum) / n;
    return std::to_chars(at, at + kLongestMean, mean, std::chars_format::fixed).ptr;
}

// What each format puts before a statistic: the text's name and a blank
// (with ", " between statistics), the separator, or the key.
char* write_label(char* at, Format format, Stat stat, bool first) {
    const auto index = static_cast<std::size_t>(stat);
    switch (format) {
        case Format::text: return put(put(put(at, first ? "" : ", "), kStatTitles[index]), " ");
        case Format::tsv: return put(at, "\t");
        case Format::csv: return put(at, ",");
        // The comma needs no test for the first statistic, as the class number always stands
        // before it.
        case Format::json: return put(put(put(at, ",\""), kStatKeys[index]), "\":");
    }
    return at;
}

}  // namespace

char* write_statistic(char* at, Stat stat, int n, const ClassStats& extremes, const ClassCentre& centre) {
    switch (stat) {
        case Stat::max: return write_decimal(at, extremes.max);
        case Stat::min: return write_decimal(at, extremes.min);
        case Stat::gap: return write_decimal(at, extremes.gap);
        case Stat::count: return write_decimal(at, n);
        case Stat::sum: return write_decimal(at, centre.sum);
        case Stat::mean: return write_mean(at, centre.sum, n);
        // Twice the median, widened before the addition so that two large values cannot overflow.
        // For odd n both are the same value, so the result is whole.
        case Stat::median: return write_half(at, std::int64_t{centre.lower} + centre.upper);
        case Stat::range:
            // Unsigned, as the distance can reach 2^32 - 1, which a signed 32-bit subtraction
            // would overflow.
            return write_decimal(at, static_cast<std::uint32_t>(extremes.max) - static_cast<std::uint32_t>(extremes.min));
    }
    return at;
}

// A null kernel marks figures that no statistic in the list needs; write() then passes on empty
// ones, which write_statistic does not read for that list.
ChosenReport::ChosenReport(Format format, const StatList& list, const Kernels& kernels)
    : format_(format),
      list_(list),
      class_stats_(list.needs_extremes() ? kernels.class_stats : nullptr),
      class_centre_(list.needs_centre() ? kernels.class_centre : nullptr) {}

char* ChosenReport::write(char* at, std::int64_t class_number, const std::int32_t* values, int n) const {
    const ClassStats extremes = class_stats_ != nullptr ? class_stats_(values, n) : ClassStats{};
    const ClassCentre centre = class_centre_ != nullptr ? class_centre_(values, n) : ClassCentre{};
    at = put(at, format_ == Format::text ? "Class " : format_ == Format::json ? "{\"class\":" : "");
    at = write_decimal(at, class_number);
    if (format_ == Format::text) at = put(at, "\n");
    for (int i = 0; i < list_.size; ++i) {
        const Stat stat = list_.stats[static_cast<std::size_t>(i)];
        at = write_statistic(write_label(at, format_, stat, i == 0), stat, n, extremes, centre);
    }
    return put(at, format_ == Format::json ? "}\n" : "\n");
}

// Text and JSON have no header, so `at` comes back unchanged. The columns follow the list's order,
// as the values in write() do.
char* write_chosen_header(char* at, Format format, const StatList& list) {
    if (format != Format::tsv && format != Format::csv) return at;
    const std::string_view separator = format == Format::tsv ? "\t" : ",";
    at = put(at, "class");
    for (int i = 0; i < list.size; ++i) at = put(put(at, separator), kStatKeys[static_cast<std::size_t>(list.stats[static_cast<std::size_t>(i)])]);
    return put(at, "\n");
}
