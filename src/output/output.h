// The output stage: bytes to standard output, collected in one fixed buffer
// and written with write(2) when it fills, when the run says (before it
// waits for input, say), and at the end.
#pragma once

#include <sys/uio.h>

#include <cstddef>

class Writer {
public:
    static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

    // `buffer` has kBufferSize bytes, and outlives the Writer.
    Writer(int fd, char* buffer) : fd_(fd), buffer_(buffer) {}

    // Room for at least `size` (at most kBufferSize) bytes, from the returned
    // pointer to end(); what is put there counts once commit() is told
    // where it ends.
    char* reserve(std::size_t size) {
        if (kBufferSize - used_ < size) flush();
        return buffer_ + used_;
    }
    char* end() { return buffer_ + kBufferSize; }
    void commit(const char* to) { used_ = static_cast<std::size_t>(to - buffer_); }

    // Adds text of any length.
    void put(const char* text, std::size_t size);

    // Writes what is waiting; ends the run if it cannot.
    void flush();

    // Writes what is waiting and then the `count` parts, without a copy:
    // text made elsewhere, in order.  Ends the run if it cannot.
    void write_through(iovec* parts, int count);

private:
    int fd_;
    std::size_t used_ = 0;
    char* const buffer_;
};
