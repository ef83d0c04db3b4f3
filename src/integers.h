// The integers of the input, in order, one at a time, as the class walk
// reads them: a Feed's batches with their bookkeeping out of the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fault.h"
#include "feed.h"

class Integers {
public:
    explicit Integers(Feed& feed) : feed_(feed) {}

    // The next integer, or false at the end of the input.
    bool next(std::int32_t& value) {
        if (at_ == count_ && !refill()) return false;
        value = values_[at_++];
        return true;
    }

    // The next n values: where they lie, or, where a batch ends among them,
    // copied to `room`, which has room for kLargestClass.  `got` is how many
    // there were, fewer than n only at the end of the input.
    const std::int32_t* take(std::int32_t* room, int n, int& got);

    // Ends the run at `fault`, on the line of the integer last returned.
    [[noreturn]] void reject_last(Fault fault);

    // Ends the run at `fault`, on the line that holds the input's last byte.
    [[noreturn]] void reject_at_end(Fault fault);

    void finish() { feed_.finish(at_); }

private:
    bool refill();

    Feed& feed_;
    const std::int32_t* values_ = nullptr;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
};
