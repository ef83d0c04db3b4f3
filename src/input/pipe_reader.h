// The pipe's reader: what a pipe or a terminal brings, handed to the ring a
// piece at a time.
//
// A piece is what has arrived by the time a read would wait, cut after its
// last white space, so that a class is reported as soon as its last value
// has come.  The token cut there goes on to the next piece, carried as a
// Scanner carries a token from one block to the next (tokens.h), or, if it
// is already judged, ends the input there.  A piece with no white space at
// all holds only part of one token and is carried the same way, or ends
// the input at once, without waiting for more, if that part is judged.
// A byte order mark is nobody's token: it stays with the first piece, whose
// Scanner skips it.
//
// One thread at a time reads (the ring's reader role); stop() may come from
// any thread.
#pragma once

#include <atomic>
#include <cstddef>

#include "before_read.h"
#include "src/convert/tokens.h"

struct PipePiece {
    std::size_t held = 0;  // bytes of the piece in its block, followed by kReadAfter zero bytes
    bool ends = false;     // the input ends after them: its end, a failed read, or a token already judged
    int error = 0;         // the read, or the poll(2) before it, that failed, if any
    bool more = false;     // more is at hand: the next read would not wait
};

class PipeReader {
public:
    // Room for the carried token before what each read brings.
    static constexpr std::size_t kCarried = kCarriedBytes;

    // Has the pipe that ends a wait, or throws std::system_error: then, or
    // if it would take the place of a closed standard descriptor, the run
    // reads as one stream.
    explicit PipeReader(int fd);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Reads the next piece into `block`, which has room for `room` bytes
    // (kCarried and more) and kReadAfter past them.  Before any read that
    // may wait, `before_wait` runs, so that whatever is ready goes out first.
    PipePiece read(char* block, std::size_t room, bool first, BeforeRead before_wait);

    // The run needs no more input: a wait ends at once, and a read that
    // would wait ends the input there, holding nothing.
    void stop();

private:
    static bool fits(const char* token, std::size_t length);
    void carry(const char* token, std::size_t length);

    const int fd_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopped_{false};
    char tail_[kCarried];
    std::size_t tail_size_ = 0;
};
