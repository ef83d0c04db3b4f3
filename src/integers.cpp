#include "integers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "io.h"
#include "order.h"

void raise(const ScanFault& fault, std::uint64_t lines_before) {
    const std::uint64_t line = lines_before + fault.line;
    switch (fault.kind) {
        case ScanFault::Kind::none: return;
        case ScanFault::Kind::not_integer:
            fail(Failure::Kind::input, line, "expected an integer, found \"%s\"", fault.quote.data());
        case ScanFault::Kind::too_big:
            fail(Failure::Kind::input, line, "%s does not fit in a 32-bit integer", fault.quote.data());
        case ScanFault::Kind::utf16:
            fail(Failure::Kind::input, line, "the input is UTF-16 (it starts with a UTF-16 byte order mark); "
                                             "classstats reads ASCII or UTF-8");
        case ScanFault::Kind::read: fail_system(Failure::Kind::read, fault.error);
    }
}

bool Integers::refill() {
    count_ = feed_.next_batch(values_);
    at_ = 0;
    return count_ > 0;
}

int Integers::take(std::int32_t* out, int n) {
    // Most classes lie well within one batch: copied whole, as many values
    // as a class can hold, so that the copy's length does not vary.
    if (count_ - at_ >= static_cast<std::size_t>(kCapacity)) {
        std::memcpy(out, values_ + at_, kCapacity * sizeof *out);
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

namespace {

__attribute__((format(printf, 2, 0))) Failure input_fault(std::uint64_t line, const char* format, std::va_list args) {
    Failure failure;
    failure.kind = Failure::Kind::input;
    failure.line = line;
    std::vsnprintf(failure.detail, sizeof failure.detail, format, args);
    return failure;
}

}  // namespace

void Integers::reject_last(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const Failure failure = input_fault(feed_.line_of(at_ - 1), format, args);
    va_end(args);
    throw failure;
}

void Integers::reject_at_end(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const Failure failure = input_fault(feed_.end_line(), format, args);
    va_end(args);
    throw failure;
}

StreamFeed::StreamFeed(int fd, bool seekable, off_t start, Simd simd, Writer& out)
    : fd_(fd), seekable_(seekable), start_(start), scanner_({fd, false}, buffer_, kBlock, simd, &out) {}

std::size_t StreamFeed::next_batch(const std::int32_t*& values) {
    values = values_;
    const std::size_t count = scanner_.fill(values_, kBatch);
    if (count == 0) raise(scanner_.fault(), 0);
    return count;
}

std::uint64_t StreamFeed::end_line() {
    return scanner_.newlines_passed() + 1 - (scanner_.ends_with_newline() ? 1 : 0);
}

void StreamFeed::finish(std::size_t used) {
    if (seekable_ && used > 0) seek_to(fd_, start_ + scanner_.offset_after_value(used - 1));
}
