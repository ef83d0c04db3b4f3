// One stream: the input read as it comes by one Scanner, on this thread,
// and its classes walked a batch of integers at a time by the class walk
// (walk.h), each reported as soon as its last value has been read.  On
// several threads, ring.h takes the input in pieces instead.
#pragma once

#include <sys/types.h>

#include "kernels.h"
#include "scanner.h"

class Report;

struct StreamInput {
    int fd;
    bool seekable;    // a regular file now at `start`, to be left just past what the run used
    off_t start = 0;
};

// Hands every announced class of `input` to `report`, taking `before_read`
// before each read, and throws the fault the run ends at, if any.  The
// buffers are had once, at the start, off the stack, which a small limit
// (ulimit -s) would not give them: std::bad_alloc if they cannot be had.
void summarise_stream(const StreamInput& input, const Kernels& kernels, Report& report, BeforeRead before_read);
