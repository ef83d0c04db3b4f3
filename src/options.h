// The command line:  classstats [OPTION]... [FILE]
#pragma once

#include <string_view>

#include "report.h"
#include "stat_list.h"

struct Options {
    const char* file = nullptr;  // null: standard input (also for "-")
    Format format = Format::text;
    bool header = true;          // --no-header: false
    StatList stats;              // --stats: max, min and gap unless given
    int threads = 0;             // 0: one for each CPU the process may run on
    bool help = false;
    bool version = false;
};

// Reads the command line; ends the run with a usage fault if it is wrong.
Options parse_options(int argc, char** argv);

// The text --help writes.
extern const std::string_view kUsage;
