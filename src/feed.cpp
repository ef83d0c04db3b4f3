#include "feed.h"

#include "io.h"

void throw_kept_fault(const Fault& fault, std::uint64_t lines_before) {
    if (fault.kind == Fault::Kind::none) return;
    Fault told = fault;
    if (told.line != 0) told.line += lines_before;
    throw told;
}

StreamFeed::StreamFeed(int fd, bool seekable, off_t start, const Kernels& kernels, Writer& out)
    : fd_(fd), seekable_(seekable), start_(start), scanner_({fd, false}, buffer_, kBlock, kernels, &out) {}

std::size_t StreamFeed::next_batch(const std::int32_t*& values) {
    values = values_;
    const std::size_t count = scanner_.fill(values_, kBatch);
    if (count == 0) throw_kept_fault(scanner_.fault(), 0);
    return count;
}

std::uint64_t StreamFeed::end_line() {
    return scanner_.newlines_passed() + 1 - (scanner_.ends_with_newline() ? 1 : 0);
}

void StreamFeed::finish(std::size_t used) {
    if (seekable_ && used > 0) seek_to(fd_, start_ + scanner_.offset_after_value(used - 1));
}
