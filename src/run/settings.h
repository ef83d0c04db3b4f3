// The settings of one run, made once by main from the command line, the
// environment and the machine, and handed down by value to the stages that
// read, convert and report.  Nothing below main chooses for itself, so a
// test can set every choice for each run: the vector code, the pieces a
// regular file is cut into, and how the threads are shared out.
#pragma once

#include <cstddef>

#include "kernels.h"
#include "src/output/formats.h"
#include "src/output/stat_list.h"

// Bytes of input in one piece, by default: small enough that a piece's
// integers and text stay in a core's own cache while it works on them.
constexpr std::size_t kPieceBytes = std::size_t{128} * 1024;

struct Settings {
    const char* file = nullptr;  // null: standard input
    Format format = Format::text;
    bool header = true;          // the header line of the formats that have one
    bool strict = false;         // the input read to its end: nothing but white space may follow the last class
    StatList stats;              // what each class's report gives, in order
    const Kernels* kernels = nullptr;
    // Threads that share the pieces of a pipe or of a large regular file
    // (ring.h); 0: the input is read as one stream, on this thread.
    int threads = 0;
    std::size_t piece_bytes = kPieceBytes;
};

struct Options;

// The settings for `options` on a machine with `cpus` CPUs for this process,
// running the vector code for `simd`.
Settings settings_for(const Options& options, int cpus, Simd simd);

// The threads for `threads` asked for (--threads, or the CPUs).
int plan_threads(int threads);

// The CPUs this process may run on.
int available_cpus();
