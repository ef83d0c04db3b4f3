// src/system/: what every stage asks of the operating system, beneath them
// all.  It takes descriptors, buffers and paths, and gives bytes read,
// bytes written, files opened and memory on whole pages.
//
// The system calls the program makes, each with the care it needs: resumed
// after a signal, waiting when a descriptor was left non-blocking by whoever
// shares it, and writing everything it is given.  Nothing here throws; the
// callers decide what a failure means.  The calls themselves go through
// system.h, which the in-process tests replace.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

// Reads up to `size` bytes into `to`: returns how many, 0 at the end of the
// input, or -1 with errno set.
ssize_t read_some(int fd, char* to, std::size_t size);

// The same, from `offset` of a file, leaving its offset alone.
ssize_t read_some_at(int fd, char* to, std::size_t size, off_t offset);

// What poll(2) found of a descriptor to be read.  A poll interrupted by a
// signal is made again; one that fails otherwise is not taken as readable,
// as a read could then wait where nothing can end it.
enum class Readiness {
    readable,    // a read would return at once: data, the end, or an error
    would_wait,  // readable_now(): a read would wait
    woken,       // wait_readable(): the wait was ended from another thread
    failed,      // poll(2) failed; errno says why
};

// Whether a read of fd would return at once, without waiting to know.
Readiness readable_now(int fd);

// Waits until fd is readable, or until the pipe end `wake` is (woken):
// another thread writes to it when the wait is to end.
Readiness wait_readable(int fd, int wake);

// A pipe for wait_readable()'s `wake`: false, with errno set, if it cannot
// be had.  wake_up() writes to its write end; close_input() closes each.
bool open_wake_pipe(int fds[2]);
void wake_up(int fd);

// Asks that a pipe hold up to `size` bytes, so that its writer is not held
// up each time a reader is a moment late; anything else is left alone.
void widen_pipe(int fd, std::size_t size);

// Writes all of [from, from + size): returns true, or false with errno set.
bool write_all(int fd, const char* from, std::size_t size);

// The same for `count` parts in turn, in as few calls as the system takes;
// the parts are used up as they are written.
bool write_all(int fd, iovec* parts, int count);

// Whether fd is a regular file; if so, its size and its current offset.
bool regular_file(int fd, off_t& size, off_t& offset);

// Sets the offset of fd, if it has one; a descriptor that cannot seek is
// left as it is.
void seek_to(int fd, off_t offset);

// Opens `path` for reading: returns the descriptor, or -1 with errno set.
int open_input(const char* path);

void close_input(int fd);

// The page size the buffers are laid out for, so that reads land on page
// boundaries of the page cache.
constexpr std::size_t kPageBytes = 4096;

// `bytes` rounded up to whole pages.
constexpr std::size_t whole_pages(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// Memory of `size` bytes, a multiple of kPageBytes, that starts on a page:
// null if it cannot be had.  Given back with free_pages().
void* allocate_pages(std::size_t size);
void free_pages(void* pages);
