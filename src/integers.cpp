#include "integers.h"

#include <algorithm>
#include <cstring>

#include "stats.h"

bool Integers::refill() {
    count_ = feed_.next_batch(values_);
    at_ = 0;
    return count_ > 0;
}

const std::int32_t* Integers::take(std::int32_t* room, int n, int& got) {
    // Most classes lie well within one batch, and are read there; the batch
    // stays until the next integer is asked for.
    if (count_ - at_ >= static_cast<std::size_t>(n)) {
        got = n;
        at_ += static_cast<std::size_t>(n);
        return values_ + at_ - n;
    }
    got = 0;
    while (got < n) {
        if (at_ == count_ && !refill()) break;
        const std::size_t here = std::min(count_ - at_, static_cast<std::size_t>(n - got));
        std::memcpy(room + got, values_ + at_, here * sizeof *room);
        at_ += here;
        got += static_cast<int>(here);
    }
    return room;
}

void Integers::reject_last(Fault fault) {
    fault.line = feed_.line_of(at_ - 1);
    throw fault;
}

void Integers::reject_at_end(Fault fault) {
    fault.line = feed_.end_line();
    throw fault;
}
