#include "stat_report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>

#include "decimal.h"
#include "report.h"
#include "src/stats/stats.h"

namespace {

// The digits of value at `at`, as decimal::write_digits writes them, but
// below 10^4, as nearly every figure of a class of values of a few digits
// is, with no branch on how many: the two pairs of its four digits, leading
// zeros and all, as the four bytes of a word in the order they are written
// (the first in the lowest byte), shifted right by as many bytes as there
// are leading zeros.  Writes 4 bytes at least.  (Below 10^4 or not is a
// branch, but one that values of a few digits, or of many, take the same
// way nearly every time.)
template <typename Unsigned>
char* write_figure_digits(char* at, Unsigned value) {
    static_assert(std::endian::native == std::endian::little, "the digits are stored as the bytes of a word");
    const int length = decimal::decimal_length(value);
    if (length > 4) return decimal::write_digits(at, value, length);
    const auto below = static_cast<std::uint32_t>(value);
    std::uint16_t high, low;
    std::memcpy(&high, &decimal::kPairs[2 * (below / 100)], 2);
    std::memcpy(&low, &decimal::kPairs[2 * (below % 100)], 2);
    const std::uint32_t word = (high | std::uint32_t{low} << 16) >> (8 * (4 - length));
    std::memcpy(at, &word, sizeof word);
    return at + length;
}

// A signed figure, its digits as write_figure_digits writes them.
template <typename Signed>
char* write_figure_signed(char* at, Signed value) {
    return decimal::write_signed(at, value, [](char* to, auto magnitude) { return write_figure_digits(to, magnitude); });
}

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A number that is twice the value to write: the value is whole or ends in
// .5.  The sign is written apart, so that -1 / 2 is -0.5; and ".5" is
// written whatever the parity and kept only after an odd one, as the parity
// of random classes' middle values is a branch the processor could not
// foresee.
char* write_half(char* at, std::int64_t twice) {
    *at = '-';
    at += twice < 0;
    const std::uint64_t twice_magnitude = magnitude(twice);
    at = write_figure_digits(at, twice_magnitude / 2);
    std::memcpy(at, ".5", 2);
    return at + 2 * (twice_magnitude % 2);
}

// The places of a mean that is not whole, w + r / n with 0 < r < n, depend
// on r, n and the number of bits of w alone, not on w itself.  The double
// nearest it, d, is w + f for an f that is r / n rounded to d's step,
// 2^(b - 53) for w of b bits (b >= 1; below 1 for w = 0): w is a multiple
// of the step, and r / n is never halfway between two multiples of it (it
// either has at most five binary places, for n a power of two, or never
// ends).  So d - w, the bounds of the numbers that read back as d (half a
// step either side, a quarter below at a power of two), and whether the bounds themselves read back (d's last
// bit, which w, a multiple of two steps, leaves alone) are all the same for
// every w of b bits; and so is the shortest decimal among those numbers,
// as a multiple of 10^-k is one exactly where it is so less w.
//
// And the places are r / n's own digits cut at the k-th, all but the last:
// of the decimals of k places, the one nearest d differs from r / n's, cut,
// only in its last digit, which is never 0 (else k - 1 places would do).
// So the mean is w, then ".", then the first k - 1 places of r / n, then
// the last digit: a table gives, for each n and r, r / n's digits, and for
// each number of bits of w, k and that digit.  The table is worked out
// below, when the program is compiled, by the search to_chars makes, and
// checked there for the claim that only the last digit differs; the tests
// check the whole table against to_chars, each n and r and every number of
// bits of w.  Its rows (MeanRow) are laid out in chosen_parts.h, which the
// writer for AVX2 reads them through too.

// The shortest decimal that reads back as the double nearest w + r / n,
// as to_chars finds it, for w = 2^(bits - 1) (0 for bits = 0): its places,
// as 10 k plus the last digit.  The double d = m * 2^-s stands for the
// numbers within half a step of it either side, ends included for an even
// m; the shortest decimal among them, with k places, is the nearest to d of
// the multiples of 10^-k there, ties to even.  Each bound is scaled by
// 2^(s + 2) to a whole number, and by 10^k, in 128 bits.
constexpr std::uint8_t mean_ending(int n, int r, int bits) {
    const std::uint64_t whole = bits == 0 ? 0 : std::uint64_t{1} << (bits - 1);
    const double mean = static_cast<double>(whole * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(r)) / n;
    const auto double_bits = std::bit_cast<std::uint64_t>(mean);
    constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
    const std::uint64_t m = (double_bits & (kHidden - 1)) | kHidden;
    const int s = 1075 - static_cast<int>(double_bits >> 52);  // 21 to 58: 1/50 <= d < 2^32
    const int scale = s + 2;
    using u128 = unsigned __int128;
    const u128 low = 4 * m - (m == kHidden ? 1 : 2), high = 4 * m + 2, centre = 4 * m;
    const bool ends_in = m % 2 == 0;
    const u128 below = (u128{1} << scale) - 1;
    // Where r / n never ends (in lowest terms, its denominator has a prime
    // factor but 2 and 5, and so does not divide 10^5), a decimal of k
    // places is at least 1 / (n 10^k) from it, and at most a step, 2^-s,
    // from it if it reads back as d: so n 10^k >= 2^s, and no fewer places
    // need be tried.  Where it ends, it ends within five places.
    const bool never_ends = r * 100000 % n != 0;
    // That is the number of digits of ceil(2^s / n) - 1.
    int k = never_ends ? decimal::decimal_length(((std::uint64_t{1} << s) - 1) / static_cast<std::uint64_t>(n)) : 1;
    std::uint64_t ten_k = decimal::kPowersOfTen[static_cast<std::size_t>(k)];
    for (; k <= kMostPlaces; ++k, ten_k *= 10) {
        const u128 l = low * ten_k, h = high * ten_k, c = centre * ten_k;
        u128 first = (l + below) >> scale;
        if ((l & below) == 0 && !ends_in) ++first;
        u128 last = h >> scale;
        if ((h & below) == 0 && !ends_in) --last;
        if (first > last) continue;
        u128 nearest = c >> scale;
        const u128 rest = c & below, half = u128{1} << (scale - 1);
        if (rest > half || (rest == half && (nearest & 1) != 0)) ++nearest;
        nearest = std::min(std::max(nearest, first), last);
        const auto places = static_cast<std::uint64_t>(nearest - u128{whole} * ten_k);
        // The claim the table rests on: r / n's own digits but the last,
        // which is not 0.
        if (places / 10 != static_cast<std::uint64_t>(r) * (ten_k / 10) / static_cast<std::uint64_t>(n) || places % 10 == 0)
            throw "a mean's places differ from its fraction's digits before the last";
        return static_cast<std::uint8_t>(10 * k + static_cast<int>(places % 10));
    }
    throw "a mean with more places than a double has digits";
}

// The rows of every n, from 1 to kLargestClass, each n's r from 0 to n - 1
// in turn: row n (n - 1) / 2 + r.  The endings are worked out for r / n in
// lowest terms alone, as the mean is the same number as w + (r / g) / (n / g),
// and copied to the others; and each n's by a constant expression of its
// own, which keeps each within what a compiler allows one.
template <int n>
constexpr std::array<MeanRow, n> kRowsOf = [] {
    std::array<MeanRow, n> rows{};
    for (int r = 0; r < n; ++r) {
        MeanRow& row = rows[static_cast<std::size_t>(r)];
        row.places[0] = '.';
        int digits = r;  // r / n's digits by long division
        for (int place = 1; place <= kMostPlaces; ++place) {
            digits *= 10;
            row.places[place] = static_cast<char>('0' + digits / n);
            digits %= n;
        }
        if (r != 0 && std::gcd(n, r) == 1)
            for (int bits = 0; bits < kWholeBits; ++bits) row.ending[bits] = mean_ending(n, r, bits);
    }
    return rows;
}();

template <int... counts>
constexpr std::array<MeanRow, kMeanRows> join_rows(std::integer_sequence<int, counts...>) {
    std::array<MeanRow, kMeanRows> rows{};
    std::size_t at = 0;
    const auto add = [&](const auto& of_n) {
        for (const MeanRow& row : of_n) rows[at++] = row;
    };
    (add(kRowsOf<counts + 1>), ...);
    for (int n = 2; n <= kLargestClass; ++n) {
        for (int r = 1; r < n; ++r) {
            const int g = std::gcd(n, r);
            if (g == 1) continue;
            for (int bits = 0; bits < kWholeBits; ++bits)
                rows[mean_row(n, static_cast<std::uint64_t>(r))].ending[bits] = rows[mean_row(n / g, static_cast<std::uint64_t>(r / g))].ending[bits];
        }
    }
    return rows;
}

}  // namespace

alignas(64) constinit const std::array<MeanRow, kMeanRows> kMeanTable = join_rows(std::make_integer_sequence<int, kLargestClass>{});

char* write_mean(char* at, std::int64_t sum, int n) {
    // The double of -q is minus that of q, and so are their decimals.  The
    // '-' is written whatever the sign and kept only before a negative mean,
    // as write_signed does.
    *at = '-';
    at += sum < 0;
    const MeanParts mean = mean_parts(magnitude(sum), n);
    at = write_figure_digits(at, mean.whole);  // not 0 where the sum is negative and the mean whole
    std::memcpy(at, mean.places, sizeof MeanRow::places);
    at[mean.last_at] = mean.last;
    return at + mean.size;
}

char* write_mean_reference(char* at, std::int64_t sum, int n) {
    if (sum % n == 0) return write_decimal(at, sum / n);
    // The sum has at most 38 bits and n 6, so both are doubles exactly, and
    // the division rounds to the double nearest the quotient.
    return std::to_chars(at, at + kLongestMean, static_cast<double>(sum) / n, std::chars_format::fixed).ptr;
}

char* write_statistic(char* at, Stat stat, int n, const ClassStats& extremes, const ClassCentre& centre) {
    switch (stat) {
        case Stat::max: return write_figure_signed(at, extremes.max);
        case Stat::min: return write_figure_signed(at, extremes.min);
        case Stat::gap: return write_figure_digits(at, extremes.gap);
        case Stat::count: return write_count(at, n);
        case Stat::sum: return write_figure_signed(at, centre.sum);
        case Stat::mean: return write_mean(at, centre.sum, n);
        case Stat::median: return write_half(at, std::int64_t{centre.lower} + centre.upper);
        case Stat::range:
            return write_figure_digits(at, static_cast<std::uint32_t>(extremes.max) - static_cast<std::uint32_t>(extremes.min));
    }
    return at;
}

ChosenReport::ChosenReport(Format format, const StatList& list, StatsFunction class_stats, CentreFunction class_centre,
                           FiguresFunction class_figures, FiguresWriter write_figures)
    : layout_{.list = list, .opening = {}, .labels = {}, .closing = {}},
      class_stats_(list.needs_extremes() && !list.needs_centre() ? class_stats : nullptr),
      class_centre_(list.needs_centre() && !list.needs_extremes() ? class_centre : nullptr),
      class_figures_(list.needs_extremes() && list.needs_centre() ? class_figures : nullptr),
      sum_alone_(list.needs_sum() && !list.needs_centre()),
      write_figures_(list.size >= kFiguresAtOnce ? write_figures : write_figures_reference) {
    const auto set = [](Label& label, std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) {
            std::memcpy(label.text + label.size, part.data(), part.size());
            label.size = static_cast<std::uint8_t>(label.size + part.size());
        }
    };
    set(layout_.opening, {format == Format::text ? "Class " : format == Format::json ? "{\"class\":" : ""});
    set(layout_.closing, {format == Format::json ? "}\n" : "\n"});
    for (int i = 0; i < list.size; ++i) {
        const auto stat = static_cast<std::size_t>(list.stats[static_cast<std::size_t>(i)]);
        Label& label = layout_.labels[static_cast<std::size_t>(i)];
        switch (format) {
            // The class number's line ends before the first.
            case Format::text: set(label, {i == 0 ? "\n" : ", ", kStatTitles[stat], " "}); break;
            case Format::tsv: set(label, {"\t"}); break;
            case Format::csv: set(label, {","}); break;
            case Format::json: set(label, {",\"", kStatKeys[stat], "\":"}); break;
        }
    }
}

ClassFigures ChosenReport::figures(const std::int32_t* values, int n) const {
    // One kernel for both, where the list needs both: it sets the class
    // out once for the two.
    if (class_figures_ != nullptr) return class_figures_(values, n);
    return {class_stats_ != nullptr ? class_stats_(values, n) : ClassStats{},
            class_centre_ != nullptr ? class_centre_(values, n)
            : sum_alone_             ? ClassCentre{class_sum(values, n), 0, 0}
                                     : ClassCentre{}};
}

char* write_figures_reference(char* at, const ChosenLayout& layout, const ClassToWrite* classes, int count) {
    for (const ClassToWrite& one : std::span(classes, static_cast<std::size_t>(count))) {
        // kLongestChosenReport has room for the last label's whole copy.
        at = put_label(at, layout.opening);
        at = write_decimal(at, one.class_number);
        for (int i = 0; i < layout.list.size; ++i) {
            at = put_label(at, layout.labels[static_cast<std::size_t>(i)]);
            at = write_statistic(at, layout.list.stats[static_cast<std::size_t>(i)], one.n, one.figures.extremes, one.figures.centre);
        }
        at = put_label(at, layout.closing);
    }
    return at;
}

char* write_chosen_header(char* at, Format format, const StatList& list) {
    if (format != Format::tsv && format != Format::csv) return at;
    const std::string_view separator = format == Format::tsv ? "\t" : ",";
    at = put(at, "class");
    for (int i = 0; i < list.size; ++i) at = put(put(at, separator), kStatKeys[static_cast<std::size_t>(list.stats[static_cast<std::size_t>(i)])]);
    return put(at, "\n");
}
