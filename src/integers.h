// The integers of the input, in order, as the class walk reads them, with
// what a message about one of them needs: its line.
//
// A Feed hands them out in batches: StreamFeed from one Scanner on the input
// as it arrives (a pipe, a terminal, a small file), ParallelFeed
// (parallel.h) from pieces of a regular file converted on several threads.
// Integers is the walk's view: one value at a time, with the batch's
// bookkeeping out of the way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "scanner.h"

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

// Ends the run at `fault`, whose line is counted from `lines_before` + 1;
// does nothing if there is none.
void raise(const ScanFault& fault, std::uint64_t lines_before);

class Integers {
public:
    explicit Integers(Feed& feed) : feed_(feed) {}

    // The next integer, or false at the end of the input.
    bool next(std::int32_t& value) {
        if (at_ == count_ && !refill()) return false;
        value = values_[at_++];
        return true;
    }

    // Copies the next n values to out, which has room for kCapacity;
    // returns how many there were, fewer than n only at the end of the input.
    // What it copies past them means nothing.
    int take(std::int32_t* out, int n);

    // Ends the run at the integer last returned.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void reject_last(const char* format, ...);

    // Ends the run at the end of the input.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void reject_at_end(const char* format, ...);

    void finish() { feed_.finish(at_); }

private:
    bool refill();

    Feed& feed_;
    const std::int32_t* values_ = nullptr;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
};

// Standard input, or a file, read as it comes.
class StreamFeed final : public Feed {
public:
    static constexpr std::size_t kBlock = std::size_t{128} * 1024;  // bytes asked of each read(2)

    // `seekable`: fd is a regular file now at `start`, to be left just past
    // what the run used.
    StreamFeed(int fd, bool seekable, off_t start, Simd simd, Writer& out);

    std::size_t next_batch(const std::int32_t*& values) override;
    std::uint64_t line_of(std::size_t index) override { return scanner_.line_of_value(index); }
    std::uint64_t end_line() override;
    void finish(std::size_t used) override;

private:
    static constexpr std::size_t kBatch = 16 * 1024;

    alignas(4096) char buffer_[scanner_buffer_size(kBlock)];
    int fd_;
    bool seekable_;
    off_t start_;
    Scanner scanner_;
    std::int32_t values_[kBatch];
};
