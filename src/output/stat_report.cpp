#include "stat_report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <initializer_list>
#include <cstring>

#include "decimal.h"
#include "report.h"
#include "src/stats/stats.h"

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
    const std::uint64_t magnitude = twice < 0 ? 0 - static_cast<std::uint64_t>(twice) : static_cast<std::uint64_t>(twice);
    return put(write_decimal(at, magnitude / 2), ".5");
}

// x / n and x % n for n from 1 to kLargestClass and x below 2^54, by a
// multiplication: with M = floor(2^64 / n) + 1, x M / 2^64 is x / n and
// less than x / 2^64 < 2^-10 more, which passes no whole number, as x / n
// falls at least 1 / n >= 1/50 short of the next.  A 64-bit division takes
// several times as long, and the mean needs two.
struct Quotient {
    std::uint64_t quotient;
    std::uint64_t remainder;
};

constexpr auto kInverses = [] {
    std::array<std::uint64_t, kLargestClass + 1> inverses{};
    for (std::uint64_t n = 2; n <= kLargestClass; ++n) inverses[n] = ~std::uint64_t{0} / n + 1;
    return inverses;
}();

Quotient divide(std::uint64_t x, int n) {
    // n = 1 has no M within 64 bits: x itself.
    if (n == 1) return {x, 0};
    using u128 = unsigned __int128;
    const auto quotient = static_cast<std::uint64_t>((u128{x} * kInverses[static_cast<std::size_t>(n)]) >> 64);
    return {quotient, x - quotient * static_cast<std::uint64_t>(n)};
}

// The eight digits of x (below 10^8), leading zeros and all, as the eight
// bytes of the result in the order they are written, the first in the
// lowest byte (the byte order of x86-64 and of 64-bit ARM as Linux runs it),
// with no division in a loop: x is split into two halves of four digits in
// 32-bit lanes, each of those into two pairs in 16-bit lanes, and each pair
// into its two digits in bytes, every lane at once.  A lane's quotient is a
// multiplication and a shift: y * 10486 / 2^20 is y / 100 for y below 10^4
// (less than 0.002 over it), and y * 103 / 2^10 is y / 10 for y below 100
// (less than 0.06 over it).  No lane's product reaches the next lane, and
// the mask keeps each lane's quotient from what the lane above shifts down
// into it.
std::uint64_t eight_digits(std::uint32_t x) {
    static_assert(std::endian::native == std::endian::little, "the digits are stored as the bytes of a word");
    std::uint64_t v = (x / 10000) | (std::uint64_t{x % 10000} << 32);
    const std::uint64_t hundreds = ((v * 10486) >> 20) & 0x0000007f0000007f;
    v = hundreds | ((v - hundreds * 100) << 16);
    const std::uint64_t tens = ((v * 103) >> 10) & 0x000f000f000f000f;
    v = tens | ((v - tens * 10) << 8);
    return v | 0x3030303030303030;
}

void store_word(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The last k (1 to 8) of the eight digits of x, at `at`: the word's first
// 8 - k bytes shifted out.  Writes 8 bytes.
void store_last_digits(char* at, std::uint32_t x, int k) { store_word(at, eight_digits(x) >> (8 * (8 - k))); }

// whole, a point and the k (1 to 18) places of digits - whole * 10^k: the
// decimal digits / 10^k, whose whole part is `whole`, the quotient's (the
// decimal is less than a step of the double, 2^-22, from the quotient, and
// that is 1/n or more from a whole number), at `at`, which has room for the
// whole part, the point and eight places, or k if more.  The places are
// written in words of eight digits, with no division by 10^k and no copy
// through memory: the last word ends where the places end, and the one
// before it, or the one or two digits before those, are cut to fit in
// front.
char* write_places(char* at, std::uint64_t whole, std::uint64_t digits, int k) {
    at = write_decimal(at, whole);
    *at++ = '.';
    const std::uint64_t places = digits - whole * decimal::kPowersOfTen[static_cast<std::size_t>(k)];
    constexpr std::uint64_t kEight = 100000000;
    const auto low = static_cast<std::uint32_t>(places % kEight);
    if (k <= 8) {
        store_last_digits(at, low, k);
        return at + k;
    }
    const std::uint64_t above = places / kEight;
    if (k <= 16) {
        store_last_digits(at, static_cast<std::uint32_t>(above), k - 8);
    } else {
        store_last_digits(at, static_cast<std::uint32_t>(above / kEight), k - 16);
        store_word(at + k - 16, eight_digits(static_cast<std::uint32_t>(above % kEight)));
    }
    store_word(at + k - 8, eight_digits(low));
    return at + k;
}

// The mean of a class whose sum is not a multiple of n, as to_chars writes
// the double nearest it (write_mean_reference), without its general and
// slower search: the quotient's shortest decimal is found among the few
// lengths it can have.
char* write_fraction(char* at, std::uint64_t magnitude, std::uint64_t whole, int n) {
    // n has no prime factor but 2 and 5 where q * 10^5 is whole (n <= 50,
    // so such an n divides 10^5): q's decimal ends within five places, and
    // it is the shortest, as another of no more places is 10^-5 or more away
    // where doubles of under 2^31 are 2^-22 or less apart.
    constexpr int kFive = 5;
    const Quotient in_fifths = divide(magnitude * decimal::kPowersOfTen[kFive], n);  // below 2^38 * 10^5 < 2^54
    if (in_fifths.remainder == 0) {
        std::uint64_t digits = in_fifths.quotient;
        int places = kFive;
        while (digits % 10 == 0) digits /= 10, --places;
        return write_places(at, whole, digits, places);
    }
    // Otherwise q's decimal never ends.  The double d = m * 2^-s nearest q
    // stands for the numbers within half a step of it either side (a
    // quarter below a power of two), ends included for an even m; the
    // shortest decimal among them, with k places, is the nearest to d of
    // the multiples of 10^-k there, ties to even.  Each bound is scaled by
    // 2^(s + 2) to a whole number, and by 10^k, in 128 bits.
    const double mean = static_cast<double>(magnitude) / n;
    const auto bits = std::bit_cast<std::uint64_t>(mean);
    constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
    const std::uint64_t m = (bits & (kHidden - 1)) | kHidden;
    const int s = 1075 - static_cast<int>(bits >> 52);  // 22 to 58: 1/50 <= d < 2^31
    const int scale = s + 2;
    using u128 = unsigned __int128;
    const u128 low = 4 * m - (m == kHidden ? 1 : 2), high = 4 * m + 2, centre = 4 * m;
    const bool ends_in = m % 2 == 0;
    const u128 below = (u128{1} << scale) - 1;
    // A decimal of k places is at least 1 / (n 10^k) from q, which never
    // ends, and at most a step, 2^-s, from it: so 10^k >= 2^s / n, and k is
    // at least the number of digits of floor(2^s / n), less one.
    int k = std::max(1, decimal::decimal_length(divide(std::uint64_t{1} << s, n).quotient) - 1);
    for (;; ++k) {
        // k stays within the table: 17 significant digits always read
        // back, and d >= 1/50 has at most one zero after the point.
        const std::uint64_t ten_k = decimal::kPowersOfTen[static_cast<std::size_t>(k)];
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
        return write_places(at, whole, static_cast<std::uint64_t>(nearest), k);
    }
}

}  // namespace

char* write_mean(char* at, std::int64_t sum, int n) {
    // The double of -q is minus that of q, and so are their decimals.
    if (sum < 0) *at++ = '-';
    const std::uint64_t magnitude = sum < 0 ? 0 - static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum);
    const Quotient whole = divide(magnitude, n);
    if (whole.remainder == 0) return write_decimal(at, whole.quotient);  // not 0 where the sum is negative
    return write_fraction(at, magnitude, whole.quotient, n);
}

char* write_mean_reference(char* at, std::int64_t sum, int n) {
    if (sum % n == 0) return write_decimal(at, sum / n);
    // The sum has at most 38 bits and n 6, so both are doubles exactly, and
    // the division rounds to the double nearest the quotient.
    return std::to_chars(at, at + kLongestMean, static_cast<double>(sum) / n, std::chars_format::fixed).ptr;
}

char* write_statistic(char* at, Stat stat, int n, const ClassStats& extremes, const ClassCentre& centre) {
    switch (stat) {
        case Stat::max: return write_decimal(at, extremes.max);
        case Stat::min: return write_decimal(at, extremes.min);
        case Stat::gap: return write_decimal(at, extremes.gap);
        case Stat::count: return write_decimal(at, n);
        case Stat::sum: return write_decimal(at, centre.sum);
        case Stat::mean: return write_mean(at, centre.sum, n);
        case Stat::median: return write_half(at, std::int64_t{centre.lower} + centre.upper);
        case Stat::range:
            return write_decimal(at, static_cast<std::uint32_t>(extremes.max) - static_cast<std::uint32_t>(extremes.min));
    }
    return at;
}

ChosenReport::ChosenReport(Format format, const StatList& list, StatsFunction class_stats, CentreFunction class_centre)
    : list_(list),
      class_stats_(list.needs_extremes() ? class_stats : nullptr),
      class_centre_(list.needs_centre() ? class_centre : nullptr),
      sum_alone_(list.needs_sum() && !list.needs_centre()) {
    const auto set = [](Label& label, std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) {
            std::memcpy(label.text + label.size, part.data(), part.size());
            label.size = static_cast<std::uint8_t>(label.size + part.size());
        }
    };
    set(opening_, {format == Format::text ? "Class " : format == Format::json ? "{\"class\":" : ""});
    set(closing_, {format == Format::json ? "}\n" : "\n"});
    for (int i = 0; i < list.size; ++i) {
        const auto stat = static_cast<std::size_t>(list.stats[static_cast<std::size_t>(i)]);
        Label& label = labels_[static_cast<std::size_t>(i)];
        switch (format) {
            // The class number's line ends before the first.
            case Format::text: set(label, {i == 0 ? "\n" : ", ", kStatTitles[stat], " "}); break;
            case Format::tsv: set(label, {"\t"}); break;
            case Format::csv: set(label, {","}); break;
            case Format::json: set(label, {",\"", kStatKeys[stat], "\":"}); break;
        }
    }
}

char* ChosenReport::write(char* at, std::int64_t class_number, const std::int32_t* values, int n) const {
    const ClassStats extremes = class_stats_ != nullptr ? class_stats_(values, n) : ClassStats{};
    const ClassCentre centre = class_centre_ != nullptr ? class_centre_(values, n)
                               : sum_alone_                ? ClassCentre{class_sum(values, n), 0, 0}
                                                           : ClassCentre{};
    // Each label is copied whole, a copy of one fixed size the compiler
    // makes a single store, and what follows it written over the rest:
    // kLongestChosenReport has room for the last one's.
    const auto put_label = [&at](const Label& label) {
        std::memcpy(at, label.text, sizeof label.text);
        at += label.size;
    };
    put_label(opening_);
    at = write_decimal(at, class_number);
    for (int i = 0; i < list_.size; ++i) {
        put_label(labels_[static_cast<std::size_t>(i)]);
        at = write_statistic(at, list_.stats[static_cast<std::size_t>(i)], n, extremes, centre);
    }
    put_label(closing_);
    return at;
}

char* write_chosen_header(char* at, Format format, const StatList& list) {
    if (format != Format::tsv && format != Format::csv) return at;
    const std::string_view separator = format == Format::tsv ? "\t" : ",";
    at = put(at, "class");
    for (int i = 0; i < list.size; ++i) at = put(put(at, separator), kStatKeys[static_cast<std::size_t>(list.stats[static_cast<std::size_t>(i)])]);
    return put(at, "\n");
}
