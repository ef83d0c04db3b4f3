// src/input/, the first stage: it takes the bytes of a descriptor, as one
// stream, a regular file's pieces (file_cuts.h) or a pipe's (pipe_reader.h),
// and gives integers, converted by src/convert/, with what a message needs
// to name their line.
//
// Integers from a stream of bytes, a block at a time: the reading stage.
//
// A Scanner reads its input into a buffer of its own with read(2) (a pipe, a
// terminal, standard input) or pread(2) (a stretch of a regular file),
// converts what it holds with the fast converter and, where that declines,
// token by token with the reference reading, and hands out the values in
// batches.  It reads no more than the next integer needs: a new block only
// once every value of the last one has been handed out and asked for again.
//
// A token cut by the end of a block is carried to the front of the buffer
// and completed by the next, without the leading zeros that stand for
// nothing (tokens.h: the one rule of carrying a cut token).
//
// Faults are not thrown here but kept, with the line they are on counted
// from the Scanner's start, so that a Scanner can run on a thread of its
// own; fill() returns 0 from then on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "before_read.h"
#include "src/convert/convert.h"
#include "src/convert/tokens.h"
#include "src/output/fault.h"
#include "src/system/io.h"

// The UTF-8 byte order mark, which a Scanner skips at the start of the input.
inline constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";

// Whether the `available` bytes at p start with the whole mark: the one
// rule for it, which the Scanner at the start of the input and the ring's
// cuts of a file or a pipe all follow.
inline bool starts_with_utf8_mark(const char* p, std::size_t available) {
    return available >= kUtf8Mark.size() && std::string_view(p, kUtf8Mark.size()) == kUtf8Mark;
}

// Past the limit, a read asks for this much more, so that a token that the
// limit cuts is nearly always completed by the same read.
constexpr std::size_t kReadPastLimit = kPageBytes;

// Bytes a block must hold for a stretch of `bytes` up to a limit to be read
// at once, with what the read asks for past the limit.
constexpr std::size_t block_for_stretch(std::size_t bytes) { return bytes + kReadPastLimit; }

// Bytes of buffer a Scanner needs for blocks of `block` bytes.
constexpr std::size_t kCarryRoom = kPageBytes;  // before the block: kReadBefore, and a carried token
constexpr std::size_t scanner_buffer_size(std::size_t block) { return kCarryRoom + block + kReadAfter; }

struct ScanRange {
    int fd;
    bool positioned;          // read with pread(2) from `start`; else read(2) on, from where fd is
    off_t start = 0;          // for pread: where to begin
    off_t limit = -1;         // stop before the first token that starts at or past this offset; -1: none
    bool skip_first = false;  // start is inside a token that belongs to what comes before: skip it
    bool at_origin = true;    // start is the start of the input, where a byte order mark may stand
    // At least 0: nothing is read; the input is the `in_block` bytes that the
    // block already holds, followed by kReadAfter zero bytes, and it ends there.
    std::ptrdiff_t in_block = -1;
};

class Scanner {
public:
    // `buffer` has scanner_buffer_size(block) bytes, the first kCarryRoom of
    // them before a page boundary, so that reads land aligned with the page
    // cache.  It converts with `convert` and counts lines with
    // `count_newlines`, of the kind of vector code the run uses (kernels.h).
    // `before_read` is taken before each read.
    Scanner(const ScanRange& range, char* buffer, std::size_t block, ConvertFunction convert,
            NewlineFunction count_newlines, BeforeRead before_read);

    // Converts the next values into out, at most `capacity` (at least 1);
    // returns how many.  0 means there are no more: the input has ended, the
    // limit is reached, or a fault stands in the way (fault() says).  The
    // values of one call all come from the data at hand, so that the
    // functions below can find them again.
    std::size_t fill(std::int32_t* out, std::size_t capacity);

    const Fault& fault() const { return fault_; }

    // The line of the index-th value of the last fill (from 0).
    std::uint64_t line_of_value(std::size_t index) const;

    // The quote of the index-th value of the last fill, as written.
    QuoteText quote_of_value(std::size_t index) const;

    // The offset just past the byte that ended the index-th value of the
    // last fill: the white space after it, or the end of the input.  For
    // read(2), counted from where fd was at the start.
    off_t offset_after_value(std::size_t index) const;

    // Newlines in what fill() has gone past, which never reaches beyond the
    // limit, or past the token the limit cuts; and whether the last byte it
    // has gone past is one.  Once the input has ended, these give the line
    // that holds its last byte.  (Not the last byte read: a stretch's last
    // read goes on past its limit, into bytes the stretch after counts.)
    std::uint64_t newlines_passed() const;
    bool ends_with_newline() const { return pos_ != data_ ? pos_[-1] == '\n' : newline_before_data_; }

    // Just past the last byte read: where the next read would begin.  For
    // read(2), counted from where fd was at the start.
    off_t read_end() const { return next_offset_; }

    // Whether a read has found the end of the input (not only the limit).
    bool reached_end() const { return at_eof_; }

private:
    bool refill(const char* keep_from);
    void carry(const char* from);
    bool prepare();
    void record(Fault::Kind kind, const char* token, const Token& scanned);
    const char* token_at(std::size_t index) const;
    std::uint64_t line_of(const char* p) const;
    off_t offset_of(const char* p) const;
    bool at_limit(const char* p) const;
    const char* stop_for_converter() const;

    ScanRange range_;
    char* const block_;          // where each read lands
    const std::size_t block_size_;
    const ConvertFunction convert_;
    const NewlineFunction newlines_;
    const BeforeRead before_read_;

    const char* data_;           // the data at hand: a carried token, then the last block read
    const char* pos_;            // next byte to look at
    const char* end_;
    const char* batch_;          // where the last fill began
    off_t block_offset_;         // offset of block_[0] in the input
    off_t next_offset_;          // where the next read begins
    std::uint64_t lines_before_ = 0;  // newlines before data_; 64 bits, so no input can wrap it
    bool newline_before_data_ = false;  // the byte gone past just before data_ is a newline
    bool at_eof_ = false;
    bool finished_ = false;           // the input has ended, or the limit is reached
    bool check_order_mark_;
    bool carried_admitted_ = false;   // the token at data_ was carried, and so is known to start before the limit
    Fault fault_;
};
