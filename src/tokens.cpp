#include "tokens.h"

Token scan_token(const char* p, const char* end, bool final, std::uint64_t skipped) {
    constexpr std::uint64_t kLargest = INT32_MAX;
    const char* q = p;
    // The sign may come only first.  (A carried token keeps its sign first.)
    bool negative = false;
    if (*q == '-' || *q == '+') negative = *q++ == '-';
    const char* digits = q;
    std::uint64_t magnitude = 0;
    TokenKind kind = TokenKind::integer;
    for (; q != end && !is_space(*q); ++q) {
        if (kind != TokenKind::integer && static_cast<std::uint64_t>(q - p) + skipped > kQuoteLimit) break;
        if (!is_digit(*q)) {
            kind = TokenKind::not_integer;
        } else if (kind == TokenKind::integer) {
            // Stops growing at the first digit too many, so it cannot wrap.
            magnitude = magnitude * 10 + static_cast<unsigned>(*q - '0');
            if (magnitude > kLargest + negative) kind = TokenKind::too_big;
        }
    }
    const bool judged = kind != TokenKind::integer && static_cast<std::uint64_t>(q - p) + skipped > kQuoteLimit;
    if (q == end && !final && !judged) return {TokenKind::incomplete, 0, q};
    if (kind == TokenKind::integer && q == digits) kind = TokenKind::not_integer;  // a sign alone
    if (kind != TokenKind::integer) return {kind, 0, q};
    // Two's complement negation in unsigned arithmetic: -2147483648 included.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return {kind, static_cast<std::int32_t>(bits), q};
}
