// The command line:  classstats [OPTION]... [FILE]
#pragma once

#include <string_view>

#include "src/output/formats.h"
#include "src/output/stat_list.h"

// The most threads a run uses: a larger --threads is taken as this.  The
// ring has two slots a thread up to 28 (ring.h), which 14 threads fill; the
// 15th and 16th still convert and format while the others wait their turn
// to write, but past 16 a thread would only wait for a slot.
constexpr int kMostThreads = 16;

struct Options {
    const char* file = nullptr;  // null: standard input (also for "-")
    Format format = Format::text;
    bool header = true;          // --no-header: false
    StatList stats;              // --stats: max, min and gap unless given
    int threads = 0;             // 0: one for each CPU the process may run on
    bool strict = false;         // --strict: nothing but white space after the last class
    bool help = false;
    bool version = false;
};

// Reads the command line; ends the run with a usage fault if it is wrong.
Options parse_options(int argc, char** argv);

// The text --help writes.
extern const std::string_view kUsage;
