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

// Where the token after the last white space begins, in the `got` bytes
// of a piece: past a byte order mark that begins the input, as a mark is
// nobody's token, whatever follows it without a space.
std::size_t last_token_start(const char* block, std::size_t got, const char* space, bool first) {
    if (space != nullptr) return static_cast<std::size_t>(space - block) + 1;
    return first && starts_with_utf8_mark(block, got) ? kUtf8Mark.size() : 0;
}

// Whether the token [from, to), which may go on past `to`, is already
// judged: faulty whatever follows, and read as far as its quote needs.
bool judged(const char* from, const char* to) {
    if (from == to) return false;
    const TokenKind kind = scan_token(from, to, false).kind;
    return kind == TokenKind::not_integer || kind == TokenKind::too_big;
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
        Readiness now = readable_now(fd_);
        if (now == Readiness::would_wait && space != nullptr) {
            waits = true;
            break;
        }
        if (now == Readiness::would_wait) {
            // Part of one token: if it is already judged, the run goes no
            // further, and waits for nothing.
            if (judged(block + last_token_start(block, got, space, first), block + got)) break;
            before_wait();
            now = stopped_ ? Readiness::woken : wait_readable(fd_, wake_[0]);
            if (now == Readiness::woken) {
                // The run has ended without what is still to come: the last
                // class may come long before the writer closes the pipe.
                piece.ends = true;
                std::memset(block, 0, kReadAfter);
                return piece;
            }
        }
        if (now == Readiness::failed) {
            // As a read that fails: a read now could wait where stop()
            // cannot end it.
            piece.ends = true;
            piece.error = errno;
            break;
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
    // A byte order mark stays with the first piece, whose Scanner skips it.
    const std::size_t from = last_token_start(block, got, space, first);
    if ((!piece.ends || piece.error != 0) && from < got) {
        // The token after the last white space may go on in what comes next.
        const char* const tail = block + from;
        if (judged(tail, block + got) || !fits(tail, got - from)) {
            piece.ends = true;  // already judged, whatever follows: the run goes no further
        } else {
            keep = from;
            // Cut by a failed read, it is not complete; else it goes on.
            if (piece.error == 0) carry(tail, got - from);
        }
    }
    piece.held = keep;
    std::memset(block + keep, 0, kReadAfter);
    piece.more = !piece.ends && !waits && readable_now(fd_) == Readiness::readable;
    return piece;
}

bool PipeReader::fits(const char* token, std::size_t length) { return carried_length(token, length) <= kCarried; }

void PipeReader::carry(const char* token, std::size_t length) { tail_size_ = carry_token(token, length, tail_); }
