// The vector statistics' dispatch over groups of vectors, shared by the
// files for each kind of vector instructions.  In an unnamed namespace, as
// each of them is compiled for its own instructions and must keep its own
// copy (see convert_kernel.h).
#pragma once

#include <utility>

namespace {

// For each group of up to four of the `vectors` vectors, from vector v:
// gaps(S, v), with S the std::integer_sequence as long as the group (more
// than four would not all stay in registers); the results combined.
template <typename Result, typename Gaps, typename Combine>
Result in_groups(int vectors, Result result, Gaps gaps, Combine combine) {
    for (int v = 0; v < vectors; v += 4) {
        switch (vectors - v) {
            case 1: result = combine(result, gaps(std::make_integer_sequence<int, 1>(), v)); break;
            case 2: result = combine(result, gaps(std::make_integer_sequence<int, 2>(), v)); break;
            case 3: result = combine(result, gaps(std::make_integer_sequence<int, 3>(), v)); break;
            default: result = combine(result, gaps(std::make_integer_sequence<int, 4>(), v)); break;
        }
    }
    return result;
}

}  // namespace
