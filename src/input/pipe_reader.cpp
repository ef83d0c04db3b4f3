#include "pipe_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "scanner.h"
#include "src/convert/convert.h"
#include "src/convert/tokens.h"
#include "src/system/io.h"

namespace {

// What a pipe is asked to hold: a few pieces' worth, so that its writer
// runs on while the reader is busy (Linux lets anyone ask for up to 1 MiB).
constexpr std::size_t kPipeBytes = std::size_t{1} << 20;

static_assert(PipeReader::kCarried <= kReadPastLimit, "a piece and its carried token fit a file's block");

// Where the last white space in [from, to) is, or null.
const char* last_space(const char* from, const char* to) {
    while (to != from)
        if (is_space(*--to)) return to;
    return nullptr;
}

}  // namespace

PipeReader::PipeReader(int fd) : fd_(fd) {
    widen_pipe(fd, kPipeBytes);
    if (!open_wake_pipe(wake_)) throw std::system_error(errno, std::generic_category());
    // A pipe among the standard descriptors stands in for one that was
    // closed (standard input, say): read as one stream, the run meets the
    // closed one as it would on one thread.
    if (std::min(wake_[0], wake_[1]) <= STDERR_FILENO) {
        for (int& end : wake_) close_input(std::exchange(end, -1));
        throw std::system_error(EBADF, std::generic_category());
    }
}

PipeReader::~PipeReader() {
    for (const int end : wake_)
        if (end >= 0) close_input(end);
}

void PipeReader::stop() {
    if (!stopped_.exchange(true)) wake_up(wake_[1]);
}

PipePiece PipeReader::read(char* block, std::size_t room, bool first, BeforeRead before_wait) {
    PipePiece piece;
    std::memcpy(block, tail_, tail_size_);
    std::size_t got = std::exchange(tail_size_, 0);
    const char* space = last_space(block, block + got);
    bool waits = false;  // a read would wait
    while (got < room) {
        // What has come goes on once it holds a whole token and more would
        // mean waiting: a class is not kept behind a piece that is not full.
        if (space != nullptr) {
            waits = !readable_now(fd_);
            if (waits) break;
        } else if (!readable_now(fd_)) {
            before_wait();
            if (stopped_ || !wait_readable(fd_, wake_[0])) {
                // The run has ended without what is still to come: the last
                // class may come long before the writer closes the pipe.
                piece.ends = true;
                std::memset(block, 0, kReadAfter);
                return piece;
            }
        }
        const ssize_t n = read_some(fd_, block + got, room - got);
        if (n <= 0) {
            piece.ends = true;
            if (n < 0) piece.error = errno;
            break;
        }
        if (const char* found = last_space(block + got, block + got + n)) space = found;
        got += static_cast<std::size_t>(n);
    }
    std::size_t keep = got;
    std::size_t from = space == nullptr ? 0 : static_cast<std::size_t>(space - block) + 1;
    // A byte order mark is nobody's token: it stays with the first piece,
    // whose Scanner skips it, whatever follows it without a space.
    if (from == 0 && first && starts_with_utf8_mark(block, got)) from = kUtf8Mark.size();
    if ((!piece.ends || piece.error != 0) && from < got) {
        // The token after the last white space may go on in what comes next.
        const char* const tail = block + from;
        const Token token = scan_token(tail, block + got, false);
        if (token.kind == TokenKind::not_integer || token.kind == TokenKind::too_big || !fits(tail, got - from)) {
            piece.ends = true;  // already judged, whatever follows: the run goes no further
        } else {
            keep = from;
            // Cut by a failed read, it is not complete; else it goes on.
            if (piece.error == 0) carry(tail, got - from);
        }
    }
    piece.held = keep;
    std::memset(block + keep, 0, kReadAfter);
    piece.more = !piece.ends && !waits && readable_now(fd_);
    return piece;
}

bool PipeReader::fits(const char* token, std::size_t length) { return carried_length(token, length) <= kCarried; }

void PipeReader::carry(const char* token, std::size_t length) { tail_size_ = carry_token(token, length, tail_); }
