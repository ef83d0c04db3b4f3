// The operating system's calls themselves, for the program as it ships.
#include "system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace sys {

// The leading :: matters here and below: an unqualified read would find sys::read itself and
// recurse without end.
ssize_t read(int fd, void* to, std::size_t size) { return ::read(fd, to, size); }
ssize_t pread(int fd, void* to, std::size_t size, off_t offset) { return ::pread(fd, to, size, offset); }
ssize_t write(int fd, const void* from, std::size_t size) { return ::write(fd, from, size); }
ssize_t writev(int fd, const iovec* parts, int count) { return ::writev(fd, parts, count); }
int poll(pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }
int fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int set_pipe_size(int fd, int size) { return ::fcntl(fd, F_SETPIPE_SZ, size); }
// Passes no mode, so flags must not include O_CREAT, which needs one.
int open(const char* path, int flags) { return ::open(path, flags); }
int close(int fd) { return ::close(fd); }
// Both ends are non-blocking: a write to a full pipe fails with EAGAIN instead of holding up the
// writing thread.
int pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK); }
// The size should be a multiple of the alignment, as whole_pages() makes it: 5000 bytes become
// 8192.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return std::aligned_alloc(alignment, size); }
void free(void* memory) { std::free(memory); }

}  // namespace sys
