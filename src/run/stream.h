// One stream: the input read as it comes by one Scanner, on this thread,
// and its classes walked a batch of integers at a time by the class walk
// (walk.h), each reported as soon as its last value has been read.  On
// several threads, ring.h takes the input in pieces instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "kernels.h"
#include "src/input/scanner.h"
#include "src/system/io.h"

class Report;

// The memory one stream reads with, which the run has at its start: the
// Scanner's buffer, on a page, then a batch of values.
struct StreamBuffers {
    static constexpr std::size_t kBlock = std::size_t{128} * 1024;  // bytes asked of each read(2)
    static constexpr std::size_t kBatch = 16 * 1024;                // values converted before the walk takes them
    static constexpr std::size_t kScannerBytes = whole_pages(scanner_buffer_size(kBlock));
    // All of it, a whole number of pages.
    static constexpr std::size_t kBytes = kScannerBytes + whole_pages(kBatch * sizeof(std::int32_t));

    // Laid out in the kBytes at `pages`, which begin on a page.
    explicit StreamBuffers(char* pages)
        : scanner(pages), values(reinterpret_cast<std::int32_t*>(pages + kScannerBytes)) {}

    char* scanner;
    std::int32_t* values;
};

struct StreamInput {
    int fd;
    bool seekable;    // a regular file now at `start`, to be left just past what the run used
    off_t start = 0;
};

// Hands every announced class of `input` to `report`, reading into
// `buffers` and taking `before_read` before each read, and throws the fault
// the run ends at, if any.  `strict`: the input is read to its end, and
// anything but white space after the last class is a fault (walk.h).
void summarise_stream(const StreamInput& input, const Kernels& kernels, const StreamBuffers& buffers, Report& report,
                      BeforeRead before_read, bool strict);
