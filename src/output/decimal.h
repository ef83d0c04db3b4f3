// The report's numbers in decimal, as std::to_chars writes them, which is
// the reference they are tested against: two digits at a time, from a table
// of the hundred pairs, from the last pair to the first once the number of
// digits is known.  Each step is a division by 100, which the compiler makes
// a multiplication; to_chars, which counts the digits in a loop and checks
// each write against the end of its room, took some 1.6 times as long a
// report.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace decimal {

// Each number from 0 to 99 as its two digits, "00" to "99".
inline constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// 10 to the power of k, for k from 0 to 19, but 0 for k = 0, so that 0 has
// one digit like every other number below 10.
inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = power *= 10;
    return powers;
}();

// The number of decimal digits of value.  A number of b bits (2^(b - 1) to
// 2^b - 1) has floor(b log10 2) or one more digits, and 1233 / 4096 is
// log10 2 to within 1e-5, close enough to give that floor for every b up to
// 64; one comparison with the power of ten at that floor tells which.  With
// no branch, where a loop of comparisons would mispredict on values whose
// lengths vary.
template <typename Unsigned>
constexpr int decimal_length(Unsigned value) {
    const int floor_log = (std::bit_width(value) * 1233) >> 12;
    return floor_log + (value >= kPowersOfTen[static_cast<std::size_t>(floor_log)]);
}

// The digits of value, `length` of them (decimal_length), at `at`; returns
// where they end.
template <typename Unsigned>
char* write_digits(char* at, Unsigned value, int length) {
    char* pair_at = at + length;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100);
        value /= 100;
        pair_at -= 2;
        std::memcpy(pair_at, &kPairs[2 * pair], 2);
    }
    // The one or two digits that lead.
    if (value >= 10) std::memcpy(at, &kPairs[2 * static_cast<std::size_t>(value)], 2);
    else *at = static_cast<char>('0' + value);
    return at + length;
}

// The digits of value at `at`; returns where they end.
template <typename Unsigned>
char* write_digits(char* at, Unsigned value) {
    return write_digits(at, value, decimal_length(value));
}

// A '-' is written whatever the sign and kept only before a negative value,
// as the sign of random values is a branch the processor could not foresee.
// The magnitude is taken in the unsigned type, where the smallest value's
// has room.  The digits are written by `digits(at, magnitude)`: by
// write_digits, or by a writer of its own shape.
template <typename Signed, typename Digits>
char* write_signed(char* at, Signed value, Digits digits) {
    using Unsigned = std::make_unsigned_t<Signed>;
    *at = '-';
    const bool negative = value < 0;
    const Unsigned magnitude = negative ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
    return digits(at + negative, magnitude);
}

template <typename Signed>
char* write_signed(char* at, Signed value) {
    return write_signed(at, value, [](char* to, auto magnitude) { return write_digits(to, magnitude); });
}

}  // namespace decimal

// The digits of value, with a '-' before them if it is negative, at `at`,
// which has room for 20 bytes; returns where they end.
template <typename Integer>
char* write_decimal(char* at, Integer value) {
    static_assert(std::is_integral_v<Integer> && sizeof(Integer) <= 8);
    if constexpr (std::is_signed_v<Integer>) return decimal::write_signed(at, value);
    else return decimal::write_digits(at, value);
}
