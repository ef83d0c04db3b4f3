// A chosen list's report with AVX2.  This file alone is compiled for AVX2,
// BMI1 and BMI2; it runs only where the processor has them.
//
// The plain writer (stat_report.cpp) writes a figure at a time: its digits
// two at a time from a table, after working out how many there are, by a
// switch on which statistic comes next.  Here the class number and every
// figure but the count are turned into digits at once, whichever the list
// asks for: eight magnitudes, each below 10^12, as three groups of four
// digits each, in one pass of vector steps.  Then each figure the list asks
// for is its label, its sign, its digits less the leading zeros and, for a
// mean or a median, what follows them, each a copy of a fixed size and a
// step on by its length.  No copy reaches more than 15 bytes past where its
// figure ends, where the next label is written over it, or the room kept
// after the last label (kLongestChosenReport) takes it.  The only branches
// are on the statistic at each place of the list, which go the same way
// for every class, and on whether every number is below 10^8, which the
// classes of one input nearly all take the same way.  A call writes a
// batch's classes, so that the constants of the digits are set up once for
// them all.
//
// The plain writer is the reference this one is tested against, and writes
// the report of the kinds without AVX2.
#include <immintrin.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "chosen_parts.h"

namespace {

// The number below 10^4 in each 32-bit lane as its four digits, leading
// zeros and all, the first in the lowest byte.
//
// x / 100 is x * 5243 / 2^19 rounded down, for x < 43690: 5243 / 2^19 is
// 1/100 + 12 / (100 * 2^19), and x times the excess is below 1/100, which
// passes no multiple of 1/100.  The remainder is x - 100 (x / 100), one
// multiply-add of the two.  Then for y < 100 in each 16-bit lane, with
// p = y * 6554 = y * 2^16 / 10 + 0.4 y: its upper half is y / 10, and its
// lower half, p mod 2^16, is 2^16 / 10 times (y mod 10) plus 0.4 y < 40, so
// ten times it, over 2^16, is y mod 10 and under 0.01 more.  (A
// multiplication of y / 10 by 10, which the remainder would otherwise
// take, is a run of shifts and additions once the compiler is done.)
__m256i four_digits(__m256i x) {
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
    const __m256i rest = _mm256_madd_epi16(_mm256_or_si256(x, _mm256_slli_epi32(hundreds, 16)), _mm256_set1_epi32(-100 * 65536 + 1));
    const __m256i pairs = _mm256_or_si256(hundreds, _mm256_slli_epi32(rest, 16));  // two numbers below 100
    const __m256i tenths = _mm256_mullo_epi16(pairs, _mm256_set1_epi16(6554));
    const __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(6554));
    const __m256i ones = _mm256_mulhi_epu16(tenths, _mm256_set1_epi16(10));
    return _mm256_or_si256(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), _mm256_set1_epi8('0'));
}

// x / d in each 32-bit lane, for x below `below`, as x * m / 2^s rounded
// down, where m = ceil(2^s / d) and below * m < 2^64: the products are
// taken in 64 bits, the even lanes' and the odd lanes' apart.  The caller
// states that m and s give x / d for every x it passes.
template <std::uint32_t m, int s>
__m256i quotients(__m256i x) {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(m));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(x, multiplier), s);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), multiplier), s);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// ceil(2^57 / 10^8): below 2^32, the product is below 2^63, and x times
// the excess over 2^57 / 10^8, 0.24, is below 2^57 / 10^8 times 1/10^8.
constexpr std::uint32_t kOver10e8 = 1441151881;
// ceil(2^40 / 10^4): below 10^8, the excess 0.23 times x is below 2^40 / 10^8.
constexpr std::uint32_t kOver10e4 = 109951163;

// The numbers turned into digits, a row each: the figures in the order of
// Stat, but for the count, which is written from its pair of digits and
// gives its row to the class number (below 2^31: the class count is a
// 32-bit number).
constexpr int kRows = kStatCount;
constexpr int kClassRow = static_cast<int>(Stat::count);

// Row r, 16 bytes, is number r's twelve digits, leading zeros and all, then
// four zero bytes: m / 10^8, (m / 10^4) % 10^4 and m % 10^4.  Bit i of
// zeros[r] is whether digit i of the first eleven is '0'.
struct DigitRows {
    alignas(16) char rows[kRows][16];
    std::uint16_t zeros[kRows];
};

// The numbers of the rows: each below 2^32, but for the sum, below 2^37,
// which is split at 10^8.
struct RowNumbers {
    std::uint32_t low[kRows];  // the sum's below 10^8
    std::uint32_t sum_high;    // the sum / 10^8
};

// The rows go into the lanes in this order, so that they come out of the
// unpacking below in order: lane i holds row kRowOfLane[i].
constexpr int kRowOfLane[8] = {0, 2, 4, 6, 1, 3, 5, 7};

[[gnu::always_inline]] inline void digit_rows(DigitRows& out, const RowNumbers& numbers) {
    const std::uint32_t(&low)[kRows] = numbers.low;
    static_assert(kRowOfLane[2] == static_cast<int>(Stat::sum), "the sum's lane");
    const __m256i magnitudes = _mm256_setr_epi32(
        static_cast<int>(low[0]), static_cast<int>(low[2]), static_cast<int>(low[4]), static_cast<int>(low[6]),
        static_cast<int>(low[1]), static_cast<int>(low[3]), static_cast<int>(low[5]), static_cast<int>(low[7]));
    // Where every number is below 10^8, as nearly all of a class of small
    // values are (and, of large ones, nearly none), the first group is
    // "0000" and the others are the number itself: a branch that the
    // classes of one input take the same way, past a division and a group.
    __m256i h, below;
    const __m256i under = _mm256_set1_epi32(100000000 - 1);
    if (numbers.sum_high == 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(magnitudes, under), under)) == -1) {
        h = _mm256_set1_epi8('0');
        below = magnitudes;
    } else {
        const __m256i over = quotients<kOver10e8, 57>(magnitudes);
        const __m256i high = _mm256_add_epi32(over, _mm256_setr_epi32(0, 0, static_cast<int>(numbers.sum_high), 0, 0, 0, 0, 0));
        below = _mm256_sub_epi32(magnitudes, _mm256_mullo_epi32(over, _mm256_set1_epi32(100000000)));
        h = four_digits(high);
    }
    const __m256i middle = quotients<kOver10e4, 40>(below);
    const __m256i last = _mm256_sub_epi32(below, _mm256_mullo_epi32(middle, _mm256_set1_epi32(10000)));
    const __m256i m = four_digits(middle), l = four_digits(last);
    // Lanes 0, 1 | 4, 5 and 2, 3 | 6, 7 of each, pairwise; then each row's
    // three groups and a zero.  Each 128-bit half of a result is a row, of
    // lane i and i + 4.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i hm_low = _mm256_unpacklo_epi32(h, m), hm_high = _mm256_unpackhi_epi32(h, m);
    const __m256i l_low = _mm256_unpacklo_epi32(l, zero), l_high = _mm256_unpackhi_epi32(l, zero);
    // Each row is stored by a store of its own: a row is loaded alone, and
    // a load takes its bytes from a store on its way only where that store
    // wrote them all, and no more.
    //
    // The last digit is kept whatever it is, and so is left out of zeros.
    const auto store_rows = [&out](int first, __m256i pair) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out.rows[first]), _mm256_castsi256_si128(pair));
        _mm_store_si128(reinterpret_cast<__m128i*>(out.rows[first + 1]), _mm256_extracti128_si256(pair, 1));
        // Both rows' bits in one store: row first's in the low half.
        const std::uint32_t both =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(pair, _mm256_set1_epi8('0')))) & 0x07ff07ffu;
        std::memcpy(&out.zeros[first], &both, sizeof both);
    };
    store_rows(0, _mm256_unpacklo_epi64(hm_low, l_low));
    store_rows(2, _mm256_unpackhi_epi64(hm_low, l_low));
    store_rows(4, _mm256_unpacklo_epi64(hm_high, l_high));
    store_rows(6, _mm256_unpackhi_epi64(hm_high, l_high));
}

// For z leading zeros, 0 to 11, the shuffle that moves a row's digits
// after them to its front.
struct Strips {
    alignas(16) char shuffle[12][16];
};
constexpr Strips kStrip = [] {
    Strips strips{};
    for (int z = 0; z < 12; ++z)
        for (int i = 0; i < 16; ++i) strips.shuffle[z][i] = static_cast<char>(z + i < 16 ? z + i : 0x80);
    return strips;
}();

// Row r's digits, less its leading zeros, at `at`, 16 bytes written;
// returns where they end.
[[gnu::always_inline]] inline char* put_row(char* at, const DigitRows& digits, std::size_t r) {
    // Its leading zeros: the first of its digits that are '0', 0 to 11.
    // (The bits above the eleven are clear, so the complement's are set.)
    const unsigned leading = _tzcnt_u32(~std::uint32_t{digits.zeros[r]});
    const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(digits.rows[r]));
    const __m128i strip = _mm_load_si128(reinterpret_cast<const __m128i*>(kStrip.shuffle[leading]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(row, strip));
    return at + 12 - leading;
}

// One class's report at `at`; returns where it ends.  Inlined in the loop
// over the classes of a call, where what does not change from class to
// class is set up once.
[[gnu::always_inline]] inline char* write_class(char* at, const ChosenLayout& layout, const ClassToWrite& one) {
    const std::int64_t class_number = one.class_number;
    const int n = one.n;
    const ClassStats& extremes = one.figures.extremes;
    const ClassCentre& centre = one.figures.centre;
    const std::uint64_t sum = magnitude(centre.sum);  // below 2^37
    const std::int64_t twice_median = std::int64_t{centre.lower} + centre.upper;
    const std::uint64_t median = magnitude(twice_median);
    const MeanParts mean = mean_parts(sum, n);
    assert(class_number > 0 && class_number <= INT32_MAX);
    DigitRows digits;
    digit_rows(digits, {.low = {static_cast<std::uint32_t>(magnitude(extremes.max)), static_cast<std::uint32_t>(magnitude(extremes.min)),
                                extremes.gap, static_cast<std::uint32_t>(class_number),
                                static_cast<std::uint32_t>(sum % 100000000), static_cast<std::uint32_t>(mean.whole),
                                static_cast<std::uint32_t>(median / 2),
                                static_cast<std::uint32_t>(extremes.max) - static_cast<std::uint32_t>(extremes.min)},
                        .sum_high = static_cast<std::uint32_t>(sum / 100000000)});
    // Bit s: whether statistic s is negative.
    const unsigned negative = unsigned{extremes.max < 0} << static_cast<int>(Stat::max) |
                              unsigned{extremes.min < 0} << static_cast<int>(Stat::min) |
                              unsigned{centre.sum < 0} << static_cast<int>(Stat::sum) |
                              unsigned{centre.sum < 0} << static_cast<int>(Stat::mean) |
                              unsigned{twice_median < 0} << static_cast<int>(Stat::median);

    at = put_label(at, layout.opening);
    at = put_row(at, digits, kClassRow);
    // The list's size is read once: as far as the compiler knows, what is
    // written at `at` could change it.
    const int size = layout.list.size;
    for (int i = 0; i < size; ++i) {
        at = put_label(at, layout.labels[static_cast<std::size_t>(i)]);
        const auto stat = static_cast<std::size_t>(layout.list.stats[static_cast<std::size_t>(i)]);
        // The count has no row: it is its pair of digits.  The branches on
        // the statistic go the same way for the same place in every class.
        if (stat == static_cast<std::size_t>(Stat::count)) {
            at = write_count(at, n);
            continue;
        }
        *at = '-';
        at += negative >> stat & 1;
        at = put_row(at, digits, stat);
        // What follows the digits, for the two that have it.
        static_assert(static_cast<int>(Stat::median) == static_cast<int>(Stat::mean) + 1);
        if (stat - static_cast<std::size_t>(Stat::mean) <= 1) {
            if (stat == static_cast<std::size_t>(Stat::mean)) {
                std::memcpy(at, mean.places, sizeof MeanRow::places);
                at[mean.last_at] = mean.last;
                at += mean.size;
            } else {
                std::memcpy(at, ".5", 2);
                at += 2 * (median % 2);
            }
        }
    }
    return put_label(at, layout.closing);
}

}  // namespace

char* write_figures_avx2(char* at, const ChosenLayout& layout, const ClassToWrite* classes, int count) {
    for (int i = 0; i < count; ++i) at = write_class(at, layout, classes[i]);
    return at;
}
