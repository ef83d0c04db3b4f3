// The class walk: the integers read as a class count, then for each class a
// value count and that many values.
//
// One stream hands each class on whole as it reads it (walk_classes).  The
// threaded path walks the integers a piece at a time instead (walk_piece):
// a count is followed by that many values, so once the walk knows where the
// first count of a piece stands, the rest of the piece's classes follow by
// hopping from one count to the next, with no copy; only a class that a cut
// between pieces falls inside is kept, to be completed by the pieces after.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fault.h"
#include "integers.h"
#include "report.h"
#include "stats.h"

// Reads every announced class from `in` and hands each to `out`; ends the
// run at a class the input cannot complete.
void walk_classes(Integers& in, Report& out);

// Where the walk stands between one piece and the next.
struct ClassWalk {
    bool counted = false;        // the class count has been read
    std::int32_t t = 0;          // the number of classes the input announces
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

// The fault of an input that ends where `walk` stands, with its line still
// to be set; Kind::none if it may end there.
Fault fault_at_end(const ClassWalk& walk);
