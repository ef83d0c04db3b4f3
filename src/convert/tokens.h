// The text of one integer: where it ends, what it is worth, or why it is not
// a 32-bit integer.  This is the plain, byte-at-a-time reading of a token
// that the vector converters are held to: every rule about what an integer
// is lives here.
//
// A token is a run of bytes other than white space.  It is an integer if it
// is an optional + or - followed by decimal digits and nothing else, and its
// value fits in 32 bits.  Leading zeros do not make it octal and may be any
// number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Bytes of a faulty token that a message quotes (fault.h), and so how far
// the token is read; a word of the command line is quoted as far.
constexpr std::size_t kQuoteLimit = 24;

// Space, tab, newline, vertical tab, form feed and carriage return.  A table:
// one load per byte, where comparisons would branch on which kind it is.
inline constexpr std::array<bool, 256> kIsSpace = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
    return table;
}();

inline bool is_space(char c) { return kIsSpace[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class TokenKind : std::uint8_t {
    integer,      // value holds it
    incomplete,   // the token may go on past the data at hand
    not_integer,  // something other than an optional sign and digits
    too_big,      // an optional sign and digits, but beyond 32 bits
};

struct Token {
    TokenKind kind;
    std::int32_t value;  // for integer
    const char* end;     // where reading stopped: the white space after it, or the end of the data
};

// Reads the token that starts at p, which is not white space, from the data
// [p, end).  `final` says whether the input ends at `end`; if it does not, a
// token that reaches `end` is incomplete unless it is already known to be
// faulty and long enough to be quoted whole or cut.
//
// A token is judged at its first byte that rules it out: a byte that is not
// allowed where it stands, or a digit that takes it beyond 32 bits.  From
// there it is read on only as far as its quote needs, kQuoteLimit + 1 bytes
// (so a run of digits that can never fit ends the run at once, however long
// it is); a byte that is not allowed within those makes it not_integer even
// if it was too_big before.  A run of leading zeros is read to its end, as
// the value is not settled yet.
//
Token scan_token(const char* p, const char* end, bool final);

// A token cut by the end of the data at hand goes on in what comes next, so
// it is carried there (by a Scanner from one block to the next, by a pipe's
// reader from one piece to the next): whole, but for its leading zeros past
// kZerosCarried, which stand for nothing.  So carried it has the same value
// and the same first kQuoteLimit bytes, a message's quote of it, and is as
// long as any quote limit reckons.  A token that may still be an integer
// past kQuoteLimit bytes is a sign, zeros and at most ten digits (anything
// else is judged by then: scan_token), so such a token carried is never
// longer than kCarriedBytes.
inline constexpr std::size_t kZerosCarried = 32;
inline constexpr std::size_t kCarriedBytes = 64;
static_assert(kZerosCarried > kQuoteLimit, "a token carried without zeros is as long as its quote reckons");
static_assert(1 + kZerosCarried + 11 <= kCarriedBytes, "a sign, the zeros kept and ten digits and one more fit");

// The length of the token [token, token + length) as carried.
std::size_t carried_length(const char* token, std::size_t length);

// Writes the token [token, token + length) as carried into `into`, which
// has kCarriedBytes of room and does not overlap it, and returns the length
// written; carried_length(token, length) is at most kCarriedBytes.
std::size_t carry_token(const char* token, std::size_t length, char* into);

// The first byte at or after p that is not white space, or end.
inline const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// The first byte at or after p that is white space, or end.
inline const char* skip_token(const char* p, const char* end) {
    while (p != end && !is_space(*p)) ++p;
    return p;
}
