#include "tokens.h"

#include <cassert>
#include <cstring>

Token scan_token(const char* p, const char* end, bool final) {
    constexpr std::uint64_t kLargest = INT32_MAX;
    const char* q = p;
    // The sign may come only first.  (A carried token keeps its sign first.)
    bool negative = false;
    if (*q == '-' || *q == '+') negative = *q++ == '-';
    const char* digits = q;
    std::uint64_t magnitude = 0;
    TokenKind kind = TokenKind::integer;
    for (; q != end && !is_space(*q); ++q) {
        if (kind != TokenKind::integer && static_cast<std::size_t>(q - p) > kQuoteLimit) break;
        if (!is_digit(*q)) {
            kind = TokenKind::not_integer;
        } else if (kind == TokenKind::integer) {
            // Stops growing at the first digit too many, so it cannot wrap.
            magnitude = magnitude * 10 + static_cast<unsigned>(*q - '0');
            if (magnitude > kLargest + negative) kind = TokenKind::too_big;
        }
    }
    const bool judged = kind != TokenKind::integer && static_cast<std::size_t>(q - p) > kQuoteLimit;
    if (q == end && !final && !judged) return {TokenKind::incomplete, 0, q};
    if (kind == TokenKind::integer && q == digits) kind = TokenKind::not_integer;  // a sign alone
    if (kind != TokenKind::integer) return {kind, 0, q};
    // Two's complement negation in unsigned arithmetic: -2147483648 included.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return {kind, static_cast<std::int32_t>(bits), q};
}

namespace {

std::size_t sign_of(const char* token, std::size_t length) { return length > 0 && (*token == '+' || *token == '-') ? 1 : 0; }

// The leading zeros, after the sign, that a carried token goes without.
std::size_t zeros_dropped(const char* token, std::size_t length) {
    const std::size_t sign = sign_of(token, length);
    std::size_t zeros = 0;
    while (sign + zeros < length && token[sign + zeros] == '0') ++zeros;
    return zeros > kZerosCarried ? zeros - kZerosCarried : 0;
}

}  // namespace

std::size_t carried_length(const char* token, std::size_t length) { return length - zeros_dropped(token, length); }

std::size_t carry_token(const char* token, std::size_t length, char* into) {
    const std::size_t sign = sign_of(token, length);
    const std::size_t dropped = zeros_dropped(token, length);
    assert(length - dropped <= kCarriedBytes);
    std::memcpy(into, token, sign);
    std::memcpy(into + sign, token + sign + dropped, length - sign - dropped);
    return length - dropped;
}
