#include "file_cuts.h"

#include "scanner.h"
#include "src/convert/tokens.h"
#include "src/system/io.h"

FileCuts::FileCuts(int fd, off_t start, off_t size, std::size_t piece_bytes)
    : fd_(fd),
      start_(start),
      size_(size),
      piece_bytes_(static_cast<off_t>(piece_bytes)),
      planned_(static_cast<std::int64_t>((size - start + piece_bytes_ - 1) / piece_bytes_)),
      content_start_(start) {
    // A read may return less than asked for, even from a file.
    char mark[kUtf8Mark.size()] = {};
    std::size_t got = 0;
    while (got < sizeof mark) {
        const ssize_t n = read_some_at(fd, mark + got, sizeof mark - got, start + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (starts_with_utf8_mark(mark, got)) content_start_ += static_cast<off_t>(kUtf8Mark.size());
}

off_t FileCuts::start_of(std::int64_t index) const {
    return index < planned_ ? start_ + static_cast<off_t>(index) * piece_bytes_
                            : size_ + static_cast<off_t>(index - planned_) * piece_bytes_;
}

ScanRange FileCuts::range_of(std::int64_t index) const {
    ScanRange range{fd_, true};
    range.start = start_of(index);
    range.limit = start_of(index + 1);
    range.at_origin = index == 0;
    if (index > 0 && range.start <= content_start_) {
        // Within or just after a byte order mark, which is nobody's token:
        // the first piece skips it.
        range.start = content_start_;
    } else if (index > 0) {
        // Whether the cut falls inside a token, which then is the previous
        // piece's.  A byte that cannot be read counts as white space; the
        // read error, if it lasts, is met again in the piece's own reads.
        char before = ' ';
        if (read_some_at(fd_, &before, 1, range.start - 1) != 1) before = ' ';
        range.skip_first = !is_space(before);
    }
    return range;
}
