#include "interposed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "src/output/fault.h"
#include "src/run/options.h"
#include "src/run/program.h"
#include "src/system/system.h"

namespace {

std::string_view input;
std::size_t consumed;  // by read(2); pread(2) leaves it alone
IoPlan plan;
std::atomic<unsigned> calls;
std::atomic<bool> refused;  // a call was refused, and poll has not been called since
std::atomic<bool> polled;   // poll was called, and the call after it goes through
std::atomic<unsigned> refusals;
std::mutex output_lock;
std::string out;
std::string err;
bool pause_pending;              // the writer has yet to pause at plan.pause_at
bool writer_gone;                // with writer_stays: the program has waited past the end, and the writer then closed the pipe
std::string out_before_waiting;  // standard output when it did
thread_local bool poll_failed_last;  // the thread's last call was a poll(2) that failed as the plan says

// The program waits for more input past its end, which the writer holds
// open: the writer closes the pipe then.
void wait_past_the_end() {
    if (writer_gone) return;
    writer_gone = true;
    const std::lock_guard<std::mutex> lock(output_lock);
    out_before_waiting = out;
}

// Whether this call fails, and how.  A descriptor that refused a call, as a
// non-blocking one does, goes on refusing until the program waits for it
// with poll(2), as it must, rather than trying again and again.
bool fails(bool may_refuse) {
    const unsigned call = ++calls;
    if (plan.interrupt_every != 0 && call % plan.interrupt_every == 0) {
        errno = EINTR;
        return true;
    }
    if (may_refuse && polled.exchange(false)) return false;
    if (may_refuse && (refused || (plan.refuse_every != 0 && call % plan.refuse_every == 0))) {
        refused = true;
        if (++refusals > 1000) {
            std::fprintf(stderr, "the program tries a refused descriptor again and again without poll(2)\n");
            std::abort();
        }
        errno = EAGAIN;
        return true;
    }
    return false;
}

std::atomic<unsigned> buffers;

std::mutex end_lock;
std::condition_variable end_seen;
bool end_found;  // under end_lock: a read has found the end of the file as it was

// What a read that begins at `offset` finds: the input, or what it was
// changed to.
std::string_view content(std::size_t offset) {
    if (plan.changed_to == nullptr || offset < plan.changed_from) return input;
    if (!plan.changes_once_end_found) return *plan.changed_to;
    const std::lock_guard<std::mutex> lock(end_lock);
    return end_found ? std::string_view(*plan.changed_to) : input;
}

// For changes_once_end_found: a read of [from, from + size) of the file.
// Returns whether this is the read that finds the end of the file as it was.
bool order_read(std::size_t from, std::size_t size) {
    if (plan.changed_to == nullptr || !plan.changes_once_end_found) return false;
    std::unique_lock<std::mutex> lock(end_lock);
    if (end_found) return false;
    if (from >= input.size()) {
        end_found = true;
        end_seen.notify_all();
        return true;
    }
    if (from + size > input.size()) end_seen.wait_for(lock, std::chrono::seconds(5), [] { return end_found; });
    return false;
}

std::size_t piece(std::string_view text, std::size_t size, std::size_t from) {
    std::size_t n = from < text.size() ? std::min(size, text.size() - from) : 0;
    if (plan.read_piece != 0) n = std::min(n, plan.read_piece);
    if (from < plan.reads_fail_at) n = std::min(n, plan.reads_fail_at - from);
    return n;
}

}  // namespace

namespace sys {

ssize_t read(int fd, void* buffer, std::size_t size) {
    poll_failed_last = false;
    if (fd != STDIN_FILENO) return errno = EBADF, -1;
    if (fails(true)) return -1;
    if (consumed >= plan.reads_fail_at) return errno = EIO, -1;
    // A read that would wait for the writer: it comes back with more.
    if (pause_pending && consumed == plan.pause_at) pause_pending = false;
    if (plan.writer_stays && consumed >= content(consumed).size()) wait_past_the_end();
    const std::string_view text = content(consumed);
    std::size_t n = piece(text, size, consumed);
    if (pause_pending && consumed < plan.pause_at) n = std::min(n, plan.pause_at - consumed);
    std::memcpy(buffer, text.data() + consumed, n);
    consumed += n;
    return static_cast<ssize_t>(n);
}

ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
    poll_failed_last = false;
    if (fd != STDIN_FILENO || !plan.regular_file) return errno = ESPIPE, -1;
    if (fails(false)) return -1;  // a regular file never refuses
    if (static_cast<std::size_t>(offset) >= plan.reads_fail_at) return errno = EIO, -1;
    // The end found finds the file as it was; the reads after, as it became.
    if (order_read(static_cast<std::size_t>(offset), size)) return 0;
    const std::string_view text = content(static_cast<std::size_t>(offset));
    const std::size_t n = piece(text, size, static_cast<std::size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<ssize_t>(n);
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
    poll_failed_last = false;
    std::string* into = fd == STDOUT_FILENO ? &out : fd == STDERR_FILENO ? &err : nullptr;
    if (into == nullptr) return errno = EBADF, -1;
    if (fails(true)) return -1;
    std::size_t n = plan.write_piece != 0 ? std::min(size, plan.write_piece) : size;
    const std::lock_guard<std::mutex> lock(output_lock);
    if (into == &out && size > 0 && out.size() >= plan.output_fails_at) return errno = ENOSPC, -1;
    if (into == &out) n = std::min(n, plan.output_fails_at - out.size());
    into->append(static_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
}

// As a write of the first part that is not empty: a vectored write may take
// less than all of its parts, as a plain one may.
ssize_t writev(int fd, const iovec* parts, int count) {
    for (int i = 0; i < count; ++i)
        if (parts[i].iov_len > 0) return write(fd, parts[i].iov_base, parts[i].iov_len);
    return write(fd, nullptr, 0);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    const bool of_input = std::any_of(fds, fds + count, [](const pollfd& p) { return p.fd == STDIN_FILENO; });
    const int error = timeout == 0 ? plan.look_fails_with : plan.wait_fails_with;
    if (of_input && error != 0 && !std::exchange(poll_failed_last, true)) return errno = error, -1;
    poll_failed_last = false;
    refused = false;
    polled = true;
    refusals = 0;
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = fds[i].events;
        if (fds[i].fd == STDIN_FILENO && !plan.regular_file) {
            // Where the writer pauses, or holds the pipe open at the end,
            // a look finds nothing, and a wait lasts until it goes on.
            const bool at_pause = pause_pending && consumed == plan.pause_at;
            const bool at_open_end = plan.writer_stays && !writer_gone && consumed >= content(consumed).size();
            if (at_pause) pause_pending = false;
            if ((at_pause || at_open_end) && timeout == 0) {
                fds[i].revents = 0;
            } else if (at_open_end) {
                wait_past_the_end();
            }
        }
        ready += fds[i].revents != 0 ? 1 : 0;
    }
    return ready;
}

int fstat(int fd, struct stat* status) {
    std::memset(status, 0, sizeof *status);
    if (fd != STDIN_FILENO) return errno = EBADF, -1;
    status->st_mode = plan.regular_file ? S_IFREG : S_IFIFO;
    status->st_size = static_cast<off_t>(input.size());
    return 0;
}

off_t lseek(int fd, off_t offset, int whence) {
    if (fd != STDIN_FILENO || !plan.regular_file) return errno = ESPIPE, -1;
    if (whence == SEEK_SET) consumed = static_cast<std::size_t>(offset);
    return static_cast<off_t>(consumed);
}

int set_pipe_size(int, int) { return errno = EINVAL, -1; }

int open(const char*, int) { return errno = ENOENT, -1; }
int close(int) { return 0; }

// Descriptors that nothing here reads or writes: poll(2) finds the input
// ready first, whatever else it is asked about.
int pipe(int fds[2]) {
    fds[0] = 1000;
    fds[1] = 1001;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (++buffers == plan.refuse_buffer) return nullptr;
    return std::aligned_alloc(alignment, size);
}

void free(void* memory) { std::free(memory); }

}  // namespace sys

Outcome run_interposed(std::string_view text, const IoPlan& how, const std::vector<std::string>& args) {
    input = text;
    consumed = 0;
    plan = how;
    calls = 0;
    refused = false;
    polled = false;
    refusals = 0;
    buffers = 0;
    end_found = false;
    out.clear();
    err.clear();
    pause_pending = how.pause_at != 0;
    writer_gone = false;
    out_before_waiting.clear();
    poll_failed_last = false;
    std::vector<std::string> words = {"classstats"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // As main does, but with every choice it makes by the machine set here.
    Outcome outcome;
    try {
        Settings settings = settings_for(parse_options(static_cast<int>(words.size()), argv.data()), 1, how.simd);
        settings.threads = how.threads;
        if (how.piece_bytes != 0) settings.piece_bytes = how.piece_bytes;
        if (how.kernels != nullptr) settings.kernels = how.kernels;
        outcome.status = run(settings);
    } catch (const Fault& fault) {
        outcome.status = end_with(fault, nullptr);
    }
    outcome.out = out;
    outcome.err = err;
    return outcome;
}

std::size_t input_offset_after_run() { return consumed; }

unsigned buffers_asked() { return buffers; }

std::string output_before_waiting() { return writer_gone ? out_before_waiting : out; }

bool waited_for_the_writer() { return writer_gone; }
