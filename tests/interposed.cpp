#include "interposed.h"

// Everything the system-call file includes comes first, so that the renames
// below reach only its own text.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/parallel.h"

int classstats_main(int argc, char** argv);

namespace interposed {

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

std::size_t piece(std::size_t size, std::size_t from) {
    std::size_t n = from < input.size() ? std::min(size, input.size() - from) : 0;
    if (plan.read_piece != 0) n = std::min(n, plan.read_piece);
    return n;
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    if (fd != STDIN_FILENO) return errno = EBADF, -1;
    if (fails(true)) return -1;
    const std::size_t n = piece(size, consumed);
    std::memcpy(buffer, input.data() + consumed, n);
    consumed += n;
    return static_cast<ssize_t>(n);
}

ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
    if (fd != STDIN_FILENO || !plan.regular_file) return errno = ESPIPE, -1;
    if (fails(false)) return -1;  // a regular file never refuses
    const std::size_t n = piece(size, static_cast<std::size_t>(offset));
    std::memcpy(buffer, input.data() + offset, n);
    return static_cast<ssize_t>(n);
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
    std::string* into = fd == STDOUT_FILENO ? &out : fd == STDERR_FILENO ? &err : nullptr;
    if (into == nullptr) return errno = EBADF, -1;
    if (fails(true)) return -1;
    const std::size_t n = plan.write_piece != 0 ? std::min(size, plan.write_piece) : size;
    const std::lock_guard<std::mutex> lock(output_lock);
    into->append(static_cast<const char*>(buffer), n);
    return static_cast<ssize_t>(n);
}

int poll(pollfd* fds, nfds_t count, int) {
    refused = false;
    polled = true;
    refusals = 0;
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = fds[i].events;
    return static_cast<int>(count);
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

int open(const char*, int, ...) { return errno = ENOENT, -1; }
int close(int) { return 0; }

}  // namespace interposed

#define read interposed::read
#define pread interposed::pread
#define write interposed::write
#define poll interposed::poll
#define fstat interposed::fstat
#define lseek interposed::lseek
#define open interposed::open
#define close interposed::close
#include "src/io.cpp"
#undef close
#undef open
#undef lseek
#undef fstat
#undef poll
#undef write
#undef pread
#undef read

Outcome run_interposed(std::string_view input, const IoPlan& plan, const std::vector<std::string>& args) {
    interposed::input = input;
    interposed::consumed = 0;
    interposed::plan = plan;
    interposed::calls = 0;
    interposed::refused = false;
    interposed::polled = false;
    interposed::refusals = 0;
    interposed::out.clear();
    interposed::err.clear();
    const std::size_t default_piece_bytes = piece_bytes;
    if (plan.piece_bytes != 0) piece_bytes = plan.piece_bytes;
    if (plan.baseline) setenv("CLASSSTATS_SIMD", "baseline", 1);
    std::vector<std::string> words = {"classstats", "--threads=" + std::to_string(plan.threads)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Outcome outcome;
    outcome.status = classstats_main(static_cast<int>(words.size()), argv.data());
    piece_bytes = default_piece_bytes;
    if (plan.baseline) unsetenv("CLASSSTATS_SIMD");
    outcome.out = interposed::out;
    outcome.err = interposed::err;
    return outcome;
}

std::size_t input_offset_after_run() { return interposed::consumed; }
