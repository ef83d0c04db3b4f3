// What the writers of a chosen list's report (stat_report.h) share: the
// text around the figures, and the mean's places.  The plain writer
// (stat_report.cpp) and the one for AVX2 (figures_avx2.cpp), which is
// tested against it, both take them from here.  What has code is in an
// unnamed namespace, so that the file compiled for AVX2 keeps a copy of its
// own (tests/instruction_sets_test.sh says why).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decimal.h"
#include "stat_list.h"
#include "src/stats/centre.h"
#include "src/stats/stats.h"

// Room for what comes before a statistic in any format, the longest of
// which is ", Largest gap ".
constexpr std::size_t kLabelRoom = 16;

// What comes before a figure in a format, made once for the run: the
// text's name, a separator or a json key.  It is copied whole, a copy of
// one fixed size, and what follows is written over the rest.
struct Label {
    char text[kLabelRoom] = {};
    std::uint8_t size = 0;
};

// A list's report in one format: the statistics in the order asked, and
// what comes before the class number, before each figure and at the end.
struct ChosenLayout {
    StatList list;
    Label opening;
    Label labels[kStatCount];
    Label closing;
};

// A class whose report is to be written: its number (1 to 2^31 - 1, as
// the class count is a 32-bit number), its n values' count, and its figures
// (those the list does not need are not read).
struct ClassToWrite {
    std::int64_t class_number;
    int n;
    ClassFigures figures;
};

// Writes the reports of `count` classes, one after another, at `at`, which
// has room for count times kLongestChosenReport bytes (stat_report.h);
// returns where they end.  A run of classes to a call, so that what every
// class's report shares (the constants of the digits, the list) is set up
// once for them all, and a call's own steps are made once.
using FiguresWriter = char* (*)(char* at, const ChosenLayout& layout, const ClassToWrite* classes, int count);

// The plain writer, a figure at a time, and the one for AVX2, which turns
// every figure of a class into digits at once.
char* write_figures_reference(char* at, const ChosenLayout& layout, const ClassToWrite* classes, int count);
#if defined(__x86_64__)
char* write_figures_avx2(char* at, const ChosenLayout& layout, const ClassToWrite* classes, int count);
#endif

// The places of a mean that is not whole, w + r / n with 0 < r < n, depend
// on r, n and the number of bits of w alone (stat_report.cpp says why): a
// table gives, for each n and r, r / n's first digits, and for each number
// of bits of w, how many of them the mean has and its last digit.
constexpr int kWholeBits = 33;   // w <= 2^31, of 0 to 32 bits
constexpr int kMostPlaces = 18;  // 17 significant digits, after at most one 0

struct MeanRow {
    // ".", then the first kMostPlaces places of r / n; for r = 0, the
    // whole mean, nothing of it is kept.
    char places[24];
    // For w of b bits: 10 k + the last digit, k the places the mean has
    // (0 for a whole one, which keeps nothing of `places`).
    std::uint8_t ending[kWholeBits];
    std::uint8_t unused[7];
};
static_assert(sizeof(MeanRow) == 64, "a row fills one cache line");

// The rows of every n, from 1 to kLargestClass, each n's r from 0 to n - 1
// in turn: row n (n - 1) / 2 + r.
constexpr int kMeanRows = kLargestClass * (kLargestClass + 1) / 2;
extern const std::array<MeanRow, kMeanRows> kMeanTable;

namespace {

// The label at `at`, copied whole, a copy of one fixed size the compiler
// makes a single store; returns where it ends, from which what follows is
// written over the rest of the copy.
inline char* put_label(char* at, const Label& label) {
    std::memcpy(at, label.text, sizeof label.text);
    return at + label.size;
}

// The count, 1 to kLargestClass: its pair of digits, less the leading 0
// below 10, with no branch on which.  Writes 2 bytes.
inline char* write_count(char* at, int n) {
    const bool one_digit = n < 10;
    std::memcpy(at, &decimal::kPairs[static_cast<std::size_t>(2 * n + one_digit)], 2);
    return at + 2 - one_digit;
}

// |value|, in 64 unsigned bits, where the smallest value's has room.
constexpr std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// x / n and x % n for n from 1 to kLargestClass and x below 2^54, by a
// multiplication: with M = floor(2^64 / n) + 1, x M / 2^64 is x / n and
// less than x / 2^64 < 2^-10 more, which passes no whole number, as x / n
// falls at least 1 / n >= 1/50 short of the next.  A 64-bit division takes
// several times as long.
struct Quotient {
    std::uint64_t quotient;
    std::uint64_t remainder;
};

constexpr auto kInverses = [] {
    std::array<std::uint64_t, kLargestClass + 1> inverses{};
    for (std::uint64_t n = 2; n <= kLargestClass; ++n) inverses[n] = ~std::uint64_t{0} / n + 1;
    return inverses;
}();

constexpr Quotient divide(std::uint64_t x, int n) {
    // n = 1 has no M within 64 bits: x itself.
    if (n == 1) return {x, 0};
    using u128 = unsigned __int128;
    const auto quotient = static_cast<std::uint64_t>((u128{x} * kInverses[static_cast<std::size_t>(n)]) >> 64);
    return {quotient, x - quotient * static_cast<std::uint64_t>(n)};
}

constexpr std::size_t mean_row(int n, std::uint64_t r) {
    const auto count = static_cast<std::size_t>(n);
    return count * (count - 1) / 2 + r;
}

// A mean of magnitude `magnitude` / n: its whole part, and after it the
// places: `places` copied whole (sizeof MeanRow::places bytes), then `last`
// written `last_at` bytes after where the copy began, `size` bytes in all
// (none for a whole mean, which writes `last` where whatever follows goes).
struct MeanParts {
    std::uint64_t whole;
    const char* places;
    int last_at;
    char last;
    int size;
};

inline MeanParts mean_parts(std::uint64_t magnitude, int n) {
    const Quotient whole = divide(magnitude, n);
    // No branch on whether the mean is whole, which random classes could
    // not foresee: a whole one's row keeps nothing of what it writes.
    const MeanRow& row = kMeanTable[mean_row(n, whole.remainder)];
    // The bits of the whole part, w, as the highest set bit of 2 w + 1,
    // which is never 0: one instruction, where bit_width's own test for 0
    // is a branch.  (w <= 2^31, so 2 w + 1 has room.)
    const int ending = row.ending[std::bit_width(2 * whole.quotient + 1) - 1];
    const int k = ending / 10;
    return {whole.quotient, row.places, k, static_cast<char>('0' + ending % 10), k + (k != 0)};
}

}  // namespace
