/*
 * Converts tokens one by one through scan_token, and counts newlines byte by byte.
 */
#include "convert.h"

#include "tokens.h"

Converted convert_portable(const char* p, const char* stop, const char* end, std::int32_t* out,
                           std::size_t capacity) {
    std::size_t count = 0;
    while (count < capacity) {
        const char* start = skip_space(p, end);
        // A token that starts before `stop` may run past it: the scan is given `end`.
        if (start >= stop || start == end) break;
        const Token token = scan_token(start, end, false);
        // p has not moved past the declined token, so the caller meets it again from `next`.
        if (token.kind != TokenKind::integer) break;
        out[count++] = token.value;
        p = token.end;
    }
    return {p, count};
}

std::uint64_t count_newlines_portable(const char* from, const char* to) {
    std::uint64_t count = 0;
    for (; from != to; ++from) count += *from == '\n';
    return count;
}
