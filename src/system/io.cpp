/*
 * Puts retry loops round the system calls on descriptors, so that an interrupted call is made
 * again and reads and writes of data wait out a descriptor that is not ready. The data calls share
 * one path: on failure should_retry looks at errno, waits in wait_for if need be, and has the call
 * made again or its failure passed on. The readiness calls poll by themselves and go round only
 * when interrupted.
 */
#include "io.h"

#include <fcntl.h>

#include <cerrno>

#include "system.h"

namespace {

// A descriptor set non-blocking by another process that shares it reports
// EAGAIN instead of waiting; wait here instead, so that nothing is lost.
// Returns false, with errno set, if even the wait fails.
bool wait_for(int fd, short events) {
    pollfd ready{fd, events, 0};
    for (;;) {
        // With no time limit, poll returns 0 or more only once something is reported. An error or
        // a hangup counts too: the call made again then meets it and reports it.
        if (sys::poll(&ready, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Reads errno, so nothing may come between the failed call and this one.
bool should_retry(int fd, short events) {
    if (errno == EINTR) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_for(fd, events);
    return false;
}

}  // namespace

ssize_t read_some(int fd, char* to, std::size_t size) {
    for (;;) {
        const ssize_t got = sys::read(fd, to, size);
        if (got >= 0 || !should_retry(fd, POLLIN)) return got;
    }
}

ssize_t read_some_at(int fd, char* to, std::size_t size, off_t offset) {
    for (;;) {
        const ssize_t got = sys::pread(fd, to, size, offset);
        if (got >= 0 || !should_retry(fd, POLLIN)) return got;
    }
}

Readiness readable_now(int fd) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int got = sys::poll(&ready, 1, 0);
        // End of file counts as readable, as a read would return at once.
        if (got >= 0) return got > 0 ? Readiness::readable : Readiness::would_wait;
        if (errno != EINTR) return Readiness::failed;
    }
}

Readiness wait_readable(int fd, int wake) {
    for (;;) {
        pollfd ready[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int got = sys::poll(ready, 2, -1);
        // Input on fd wins when both are ready. The wake byte is not read here, so the wake end
        // stays readable for later calls.
        if (got >= 0) return ready[0].revents != 0 || ready[1].revents == 0 ? Readiness::readable : Readiness::woken;
        if (errno != EINTR) return Readiness::failed;
    }
}

bool open_wake_pipe(int fds[2]) { return sys::pipe(fds) == 0; }

void wake_up(int fd) {
    // One byte is enough, and a full pipe has one already.
    const char byte = 0;
    while (sys::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void widen_pipe(int fd, std::size_t size) { sys::set_pipe_size(fd, static_cast<int>(size)); }

// Moves the caller's parts along as they are written, so the array can't be used again afterwards.
// With parts of 5 and 7 bytes and 8 written, the first is passed, 3 remain, and the second starts
// 3 bytes on with 4 left.
bool write_all(int fd, iovec* parts, int count) {
    while (count > 0) {
        if (parts->iov_len == 0) {
            ++parts;
            --count;
            continue;
        }
        ssize_t wrote = sys::writev(fd, parts, count);
        if (wrote < 0) {
            if (!should_retry(fd, POLLOUT)) return false;
            continue;
        }
        // Past the parts written whole, into the one cut short.
        for (; count > 0 && static_cast<std::size_t>(wrote) >= parts->iov_len; ++parts, --count)
            wrote -= static_cast<ssize_t>(parts->iov_len);
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + wrote;
            parts->iov_len -= static_cast<std::size_t>(wrote);
        }
    }
    return true;
}

bool write_all(int fd, const char* from, std::size_t size) {
    // writev(2) only reads the parts it is given.
    iovec part{const_cast<char*>(from), size};
    return write_all(fd, &part, 1);
}

// Both results hold only when this returns true; a pipe or terminal gives false before either is
// set.
bool regular_file(int fd, off_t& size, off_t& offset) {
    struct stat status {};
    if (sys::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    offset = sys::lseek(fd, 0, SEEK_CUR);
    size = status.st_size;
    return offset >= 0;
}

void seek_to(int fd, off_t offset) { sys::lseek(fd, offset, SEEK_SET); }

int open_input(const char* path) {
    for (;;) {
        const int fd = sys::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void close_input(int fd) { sys::close(fd); }

void* allocate_pages(std::size_t size) { return sys::aligned_alloc(kPageBytes, size); }

void free_pages(void* pages) { sys::free(pages); }
