#include "integers.h"

#include <algorithm>
#include <cstring>

#include "stats.h"

bool Integers::refill() {
    count_ = feed_.next_batch(values_);
    at_ = 0;
    return count_ > 0;
}

int Integers::take(std::int32_t* out, int n) {
    // Most classes lie well within one batch: copied whole, as many values
    // as a class can hold, so that the copy's length does not vary.
    if (count_ - at_ >= static_cast<std::size_t>(kLargestClass)) {
        std::memcpy(out, values_ + at_, kLargestClass * sizeof *out);
        at_ += static_cast<std::size_t>(n);
        return n;
    }
    int got = 0;
    while (got < n) {
        if (at_ == count_ && !refill()) break;
        const std::size_t here = std::min(count_ - at_, static_cast<std::size_t>(n - got));
        std::memcpy(out + got, values_ + at_, here * sizeof *out);
        at_ += here;
        got += static_cast<int>(here);
    }
    return got;
}

void Integers::reject_last(Fault fault) {
    fault.line = feed_.line_of(at_ - 1);
    throw fault;
}

void Integers::reject_at_end(Fault fault) {
    fault.line = feed_.end_line();
    throw fault;
}
