// The thread counts the tests try, one list for all of them: in the
// test's process (Settings::threads, where 1 is the ring on one thread)
// and on the built program's command line (--threads, where 1 is one
// stream, as the program plans it).  One thread, a few, odd and even, and
// more than a small input has pieces for.
#pragma once

#include <string>

inline constexpr int kThreadCounts[] = {1, 2, 3, 4, 8};

// The option that asks the built program for `threads`.
inline std::string threads_option(int threads) { return "--threads=" + std::to_string(threads); }
