// src/classes/: where classes are found.  It takes integers, a batch at a
// time, and gives the classes they hold, each where its values lie, or the
// fault the input ends at.
//
// The class walk: the integers read as a class count, then for each class a
// value count and that many values.  It is the one grammar of the input, for
// one stream and for the pieces read on threads alike.
//
// The integers are walked a batch at a time (walk_piece): a count is
// followed by that many values, so once the walk knows where the first
// count of a batch stands, the rest of the batch's classes follow by hopping
// from one count to the next, with no copy; only a class that the end of a
// batch falls inside is kept, to be completed by the batches after.  One
// stream's batches are what its Scanner hands out as the input comes
// (stream.h); on threads, a batch is the integers of one piece (ring.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "src/output/fault.h"
#include "src/stats/stats.h"

// Where the walk stands between one piece and the next.
struct ClassWalk {
    bool counted = false;        // the class count has been read
    std::int32_t class_count = 0;  // the number of classes the input announces
    std::int64_t next_class = 1; // the number of the next class to complete
    int n = 0;                   // > 0: that class has begun, with n values, `got` of them in `held`
    int got = 0;
    std::array<std::int32_t, kLargestClass> held;
};

// The classes of one piece's integers.
struct PieceClasses {
    enum class End : std::uint8_t {
        none,       // the walk goes on in the next piece
        done,       // the last announced class ends here: nothing after it is read
        bad_count,  // `fault`, on the line of the value at used - 1
    };
    End end = End::none;
    // The class begun in earlier pieces, if it ends in this one; it is the
    // first reported.  Its number is first_class - 1.
    bool completes_held = false;
    int held_n = 0;
    std::array<std::int32_t, kLargestClass> held;
    std::size_t first = 0;        // where the value count of the first whole class stands
    std::int64_t first_class = 0; // that class's number
    std::int64_t classes = 0;     // whole classes from there on
    std::size_t used = 0;         // of the piece's values, those the walk has read
    Fault fault;                  // for bad_count
};

// Walks the `count` values at v, the next piece of the input, from where
// `walk` stands, and leaves `walk` where the next piece begins.
PieceClasses walk_piece(ClassWalk& walk, const std::int32_t* v, std::size_t count);

// Hands each class of `classes`, found by walk_piece in `values`, to
// `report` in order, as report(class number, its values, their number):
// the class completed from earlier pieces first, then the piece's own,
// each where its values lie.
template <typename Report>
void for_each_class(const PieceClasses& classes, const std::int32_t* values, Report&& report) {
    if (classes.completes_held) report(classes.first_class - 1, classes.held.data(), classes.held_n);
    std::size_t at = classes.first;
    for (std::int64_t i = 0; i < classes.classes; ++i) {
        const int n = values[at];
        report(classes.first_class + i, values + at + 1, n);
        at += static_cast<std::size_t>(n) + 1;
    }
}

// --strict: the input is read to its end, and nothing but white space may
// follow where the walk ended (PieceClasses::End::done: the last announced
// class, or a class count of 0 or less).  Whatever the first token after it
// is, an integer or not, that it is there at all is the fault: the message
// says so, on the token's line and with its quote, on every way of reading.

// The fault of the token at `line`, quoted `word`, that follows where
// `walk` ended.
Fault fault_after_end(const ClassWalk& walk, std::uint64_t line, const QuoteText& word);

// The fault that reading on past where `walk` ended met: a faulty token is
// input after the end like any other; any other fault (a read's) is itself.
Fault fault_met_after_end(const ClassWalk& walk, const Fault& met);

// The fault of an input that ends where `walk` stands, Kind::none if it may
// end there.  The input held `newlines` newlines, its last byte one of them
// if `ends_with_newline`: the message names the line that holds that byte.
Fault fault_at_end(const ClassWalk& walk, std::uint64_t newlines, bool ends_with_newline);
