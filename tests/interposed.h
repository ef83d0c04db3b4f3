// The program's own code, compiled into a test with its reads and writes
// taken over, so that the test decides how input arrives and output leaves:
// in pieces of any size, interrupted by signals, or only partly written.
#pragma once

#include <cstddef>
#include <string_view>

#include "run.h"

struct IoPlan {
    std::size_t read_piece = 0;     // the most bytes one read returns; 0: as many as asked for
    std::size_t write_piece = 0;    // the most bytes one write takes; 0: all it is given
    unsigned interrupt_every = 0;   // every k-th read or write fails with EINTR instead; 0: none
};

// Runs the program in this process on `input`, as `plan` says.
Outcome run_interposed(std::string_view input, const IoPlan& plan);
