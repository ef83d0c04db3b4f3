// A regular file converted on several threads.
//
// The file is cut into pieces of a fixed size.  A token belongs to the piece
// its first byte lies in, so each piece can be converted alone: its Scanner
// skips the token that a cut falls inside (it is the previous piece's) and
// reads past its end to finish its own last one.  Threads take pieces in
// order as they become free and hand them back converted; the class walk
// reads them in order, so it sees exactly the integers, and the faults, that
// one Scanner over the whole file would have given, and lines are the sum of
// the newlines of the pieces before.
//
// A fixed number of pieces is in hand at once, so memory does not grow with
// the file; the walk reading piece k frees it for piece k + slots.  All the
// memory is had before any thread starts, so that a thread never meets a
// failed allocation.
//
// The pieces cover the file as large as it was at the start.  A file that
// grows while it is read is read on past that size by the walk itself, as
// one more stretch, the way one Scanner would read on; a file cut short
// leaves the pieces past its new end empty.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "feed.h"
#include "scanner.h"
#include "settings.h"

// Whether a file of `size` bytes is worth the threads `settings` plan.
bool worth_threads(off_t size, const Settings& settings);

class ParallelFeed final : public Feed {
public:
    // fd is a regular file, of which [start, size) is the input, cut into
    // pieces of settings.piece_bytes converted on settings.threads.converters
    // threads.  Throws std::bad_alloc or std::system_error if the memory or
    // the threads cannot be had, with every thread that did start ended; the
    // caller reads the file on one thread then.
    ParallelFeed(int fd, off_t start, off_t size, const Settings& settings);
    ~ParallelFeed() override;

    std::size_t next_batch(const std::int32_t*& values) override;
    std::uint64_t line_of(std::size_t index) override;
    std::uint64_t end_line() override;
    void finish(std::size_t used) override;

private:
    struct Piece;
    struct PageDeleter {
        void operator()(char* pages) const;
    };
    using Buffer = std::unique_ptr<char, PageDeleter>;
    // A buffer for a Scanner, aligned so that its reads land on page
    // boundaries; throws std::bad_alloc if it cannot be had.
    static Buffer scanner_buffer(std::size_t block);

    void work(char* buffer);
    void stop();  // the threads end, each after the piece in hand, and are joined
    void convert(std::int64_t index, Piece& piece, char* buffer);
    Piece& slot(std::int64_t index) const;  // the slot that piece `index` is in
    ScanRange range_of(std::int64_t index) const;  // index == pieces_: the stretch past size_
    std::size_t next_of_rest(const std::int32_t*& values);
    // Reads piece `index` again, up to its value at `position`, and returns
    // what `look` finds there.
    template <typename Look>
    auto rescan(std::int64_t index, std::size_t position, Look look);

    const int fd_;
    const off_t start_;
    const off_t size_;  // as it was at the start; the pieces end there
    const Kernels& kernels_;
    const std::size_t piece_bytes_;
    const std::int64_t pieces_;
    std::size_t block_;  // bytes a piece's Scanner reads at once
    off_t content_start_;  // past a UTF-8 byte order mark, if the input starts with one

    // The walk's own: a piece read again for a message or the offset, and
    // later the stretch past size_, which never overlap in time.
    Buffer walk_buffer_;
    std::unique_ptr<std::int32_t[]> walk_values_;
    std::optional<Scanner> rest_;  // the stretch past size_, once every piece is read
    // Of the last byte read by what the walk has gone past: a piece past
    // the end of a file cut short reads none.
    off_t read_end_ = 0;  // just past it
    bool ends_with_newline_ = false;

    std::mutex mutex_;
    std::condition_variable slot_freed_;    // threads wait here for a piece to convert
    std::condition_variable piece_ready_;   // the walk waits here for the next piece
    std::vector<std::unique_ptr<Piece>> slots_;
    std::int64_t next_to_take_ = 0;   // the next piece a thread converts
    std::int64_t reading_ = -1;       // the piece the walk reads
    std::uint64_t lines_before_ = 0;  // newlines in the pieces before it (all of them, in the stretch past)
    bool stopping_ = false;
    std::vector<Buffer> buffers_;     // one for each thread
    std::vector<std::thread> threads_;
};
