#include "walk.h"

#include <algorithm>
#include <cstring>

namespace {

// Values the walk asks for ahead of where it stands.  On threads a piece's
// values were just written by the core that converted it, often one that
// shares no cache with the walker's, and the walk, which reads a count and
// jumps past its class, waits for each line in turn: the walk is the one
// step every piece takes in order, and at 15 threads it took 9 times as
// long as on one.  Asked for ahead, the lines come while it walks.
constexpr std::size_t kWalkAhead = 512;

inline void prefetch_ahead(const std::int32_t* v, std::size_t at, std::size_t count) {
    // Within the values, so that the address is one the array has.
    __builtin_prefetch(v + std::min(at + kWalkAhead, count - 1));
}

}  // namespace

PieceClasses walk_piece(ClassWalk& walk, const std::int32_t* v, std::size_t count) {
    PieceClasses piece;
    std::size_t at = 0;
    if (!walk.counted) {
        if (count == 0) return piece;
        walk.class_count = v[at++];
        walk.counted = true;
    }
    if (walk.n > 0) {
        const std::size_t take = std::min(static_cast<std::size_t>(walk.n - walk.got), count - at);
        std::memcpy(walk.held.data() + walk.got, v + at, take * sizeof *v);
        walk.got += static_cast<int>(take);
        at += take;
        if (walk.got < walk.n) {
            piece.used = at;
            return piece;
        }
        piece.completes_held = true;
        piece.held_n = walk.n;
        piece.held = walk.held;
        walk.n = 0;
        ++walk.next_class;
    }
    piece.first = at;
    piece.first_class = walk.next_class;
    while (walk.next_class <= walk.class_count && at < count) {
        prefetch_ahead(v, at, count);
        const std::int32_t n = v[at];
        if (n < 1 || n > kLargestClass) {
            piece.end = PieceClasses::End::bad_count;
            piece.fault = {.kind = Fault::Kind::bad_value_count, .class_number = walk.next_class, .got = n};
            piece.used = at + 1;
            return piece;
        }
        if (count - at - 1 < static_cast<std::size_t>(n)) {
            // Cut by the end of the piece: kept for the pieces after.
            walk.n = n;
            walk.got = static_cast<int>(count - at - 1);
            std::memcpy(walk.held.data(), v + at + 1, static_cast<std::size_t>(walk.got) * sizeof *v);
            at = count;
            break;
        }
        at += static_cast<std::size_t>(n) + 1;
        ++piece.classes;
        ++walk.next_class;
    }
    if (walk.next_class > walk.class_count) piece.end = PieceClasses::End::done;
    piece.used = at;
    return piece;
}

Fault fault_after_end(const ClassWalk& walk, std::uint64_t line, const QuoteText& word) {
    return {.kind = Fault::Kind::after_the_end, .line = line, .word = word, .of = walk.class_count};
}

Fault fault_met_after_end(const ClassWalk& walk, const Fault& met) {
    const bool token = met.kind == Fault::Kind::not_integer || met.kind == Fault::Kind::too_big;
    return token ? fault_after_end(walk, met.line, met.word) : met;
}

Fault fault_at_end(const ClassWalk& walk, std::uint64_t newlines, bool ends_with_newline) {
    if (!walk.counted || walk.next_class > walk.class_count) return {};
    Fault fault = walk.n > 0 ? Fault{.kind = Fault::Kind::values_missing, .class_number = walk.next_class, .got = walk.got, .of = walk.n}
                             : Fault{.kind = Fault::Kind::classes_missing, .got = walk.next_class - 1, .of = walk.class_count};
    // A last line that ends in a newline is still the last line.
    fault.line = newlines + 1 - (ends_with_newline ? 1 : 0);
    return fault;
}
