// The cuts of a regular file into pieces, each read and converted alone.
//
// A token belongs to the piece its first byte lies in: a piece skips a
// token that a cut falls inside, as the piece before reads on past its
// limit to complete it.  The planned pieces cover the file as large as it
// was at the start; those after go on from its size then, until one finds
// its end, so that a file that grows while it is read is read on.  A UTF-8
// byte order mark at the start is nobody's token: the first piece skips it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct ScanRange;  // scanner.h

class FileCuts {
public:
    // The file on `fd`, from `start` (where its offset is) to `size`, cut
    // every `piece_bytes`; reads whether it starts with a byte order mark.
    FileCuts(int fd, off_t start, off_t size, std::size_t piece_bytes);

    // Pieces that cover the file as large as it was at the start.
    std::int64_t planned() const { return planned_; }

    // What the index-th piece's Scanner reads.
    ScanRange range_of(std::int64_t index) const;

private:
    off_t start_of(std::int64_t index) const;

    const int fd_;
    const off_t start_;
    const off_t size_;
    const off_t piece_bytes_;
    const std::int64_t planned_;
    off_t content_start_;  // past a UTF-8 byte order mark, if the file starts with one
};
