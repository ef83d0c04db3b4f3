// Where the class walk's integers come from: a Feed hands them out in
// batches, with what a message about one of them needs, its line.
//
// StreamFeed reads with one Scanner as the input arrives, on one thread;
// on several, ring.h takes the input in pieces instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "fault.h"
#include "kernels.h"
#include "scanner.h"

class Writer;

class Feed {
public:
    virtual ~Feed() = default;

    // Points `values` at the next batch and returns its size; 0 at the end
    // of the input.  Ends the run at a fault that stands in the way.
    virtual std::size_t next_batch(const std::int32_t*& values) = 0;

    // The line of values[index] of the last batch.
    virtual std::uint64_t line_of(std::size_t index) = 0;

    // The line that holds the input's last byte, once it has ended.
    virtual std::uint64_t end_line() = 0;

    // The run has ended well after values[used - 1] of the last batch: a
    // regular file on standard input is left at the byte after it, so that
    // whoever reads on gets the rest.
    virtual void finish(std::size_t used) = 0;
};

// Throws `fault`, kept by a Scanner whose line 1 is line `lines_before` + 1
// of the input, if there is one.
void throw_kept_fault(const Fault& fault, std::uint64_t lines_before);

// Standard input, or a file, read as it comes.
class StreamFeed final : public Feed {
public:
    static constexpr std::size_t kBlock = std::size_t{128} * 1024;  // bytes asked of each read(2)

    // `seekable`: fd is a regular file now at `start`, to be left just past
    // what the run used.  Output waiting in `out` is written before each
    // read that may wait.
    StreamFeed(int fd, bool seekable, off_t start, const Kernels& kernels, Writer& out);

    std::size_t next_batch(const std::int32_t*& values) override;
    std::uint64_t line_of(std::size_t index) override { return scanner_.line_of_value(index); }
    std::uint64_t end_line() override;
    void finish(std::size_t used) override;

private:
    static constexpr std::size_t kBatch = 16 * 1024;

    alignas(kPageBytes) char buffer_[scanner_buffer_size(kBlock)];
    int fd_;
    bool seekable_;
    off_t start_;
    Scanner scanner_;
    std::int32_t values_[kBatch];
};
