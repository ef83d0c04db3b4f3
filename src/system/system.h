// The operating system's calls, as the program makes them: one function for
// each, so that the in-process tests can link their own versions in place
// of system.cpp's, to choose how input arrives and output leaves, and
// whether the memory for a buffer can be had.  io.cpp is their only caller.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace sys {

ssize_t read(int fd, void* to, std::size_t size);
ssize_t pread(int fd, void* to, std::size_t size, off_t offset);
ssize_t write(int fd, const void* from, std::size_t size);
ssize_t writev(int fd, const iovec* parts, int count);
int poll(pollfd* fds, nfds_t count, int timeout);
int fstat(int fd, struct stat* status);
off_t lseek(int fd, off_t offset, int whence);
int set_pipe_size(int fd, int size);  // fcntl(F_SETPIPE_SZ)
int open(const char* path, int flags);
int close(int fd);
int pipe(int fds[2]);  // pipe2(O_CLOEXEC | O_NONBLOCK)
void* aligned_alloc(std::size_t alignment, std::size_t size);
void free(void* memory);

}  // namespace sys
