/*
 * Formats class statistics straight into the writer's block, with no buffer between. Room for the
 * longest report is reserved first, a cursor writes through it, and its final position is
 * committed.
 */
#include "report.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "output.h"

namespace {

// The longest report of one class, in any format: each number at its widest.
constexpr std::size_t kLongestReport =
    std::string_view("{\"class\":2147483647,\"max\":-2147483648,\"min\":-2147483648,\"gap\":4294967295}\n").size();

// Text is copied without a check against end, so enough room must be reserved beforehand.
struct Line {
    char* at;
    char* end;

    Line& operator<<(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        return *this;
    }

    template <typename Integer>
    Line& number(Integer value) {
        at = std::to_chars(at, end, value).ptr;
        return *this;
    }
};

}  // namespace

Report::Report(Writer& out, Format format) : out_(out), format_(format) {
    // Written at construction, the header precedes every row; its 18 bytes fit the same
    // reservation.
    if (format_ == Format::tsv) {
        Line line{out_.reserve(kLongestReport), out_.end()};
        line << "class\tmax\tmin\tgap\n";
        out_.commit(line.at);
    }
}

void Report::add(std::int64_t class_number, const ClassStats& stats) {
    static_assert(kLongestReport <= Writer::kBlock);
    // The reserved room holds the longest report, so no write below falls short.
    Line line{out_.reserve(kLongestReport), out_.end()};
    // Both operators return the Line, so calls chain; the parentheses are needed because a member
    // call binds tighter than <<.
    switch (format_) {
        case Format::text:
            (line << "Class ").number(class_number) << "\nMax ";
            (line.number(stats.max) << ", Min ").number(stats.min) << ",Largest gap ";
            line.number(stats.gap) << "\n";
            break;
        case Format::tsv:
            (line.number(class_number) << "\t").number(stats.max) << "\t";
            (line.number(stats.min) << "\t").number(stats.gap) << "\n";
            break;
        case Format::json:
            (line << "{\"class\":").number(class_number) << ",\"max\":";
            (line.number(stats.max) << ",\"min\":").number(stats.min) << ",\"gap\":";
            line.number(stats.gap) << "}\n";
            break;
    }
    // Commits the position reached, not the reserved end: the row 1, 10, -5, 10 in tsv takes 11
    // bytes of 74.
    out_.commit(line.at);
}
