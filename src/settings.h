// The settings of one run, made once by main from the command line, the
// environment and the machine, and handed down by value to the stages that
// read, convert and report.  Nothing below main chooses for itself, so a
// test can set every choice for each run: the vector code, the pieces a
// regular file is cut into, and how the threads are shared out.
#pragma once

#include <cstddef>

#include "kernels.h"
#include "report.h"

// How threads are shared out for a large regular file: threads that convert
// pieces, and threads that report classes (none: the class walk, which has
// a thread of its own, reports them itself).  No converters: the input is
// read as a stream, on one thread, whatever it is.
struct ThreadPlan {
    int converters = 0;
    int reporters = 0;
};

// Bytes of file in one piece, by default.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

struct Settings {
    const char* file = nullptr;  // null: standard input
    Format format = Format::text;
    bool header = true;          // the header line of the formats that have one
    const Kernels* kernels = nullptr;
    ThreadPlan threads{};
    std::size_t piece_bytes = kPieceBytes;
};

struct Options;

// The settings for `options` on a machine with `cpus` CPUs for this process,
// running the vector code for `simd`.
Settings settings_for(const Options& options, int cpus, Simd simd);

// How `threads` (--threads) are shared out.
ThreadPlan plan_threads(int threads);

// The CPUs this process may run on.
int available_cpus();
