#include "interposed.h"

// Everything the program includes comes first, so that the renames below
// reach only the program's own text.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace interposed {

std::string_view input;
std::size_t consumed;
IoPlan plan;
unsigned calls;
std::string out;
std::string err;

bool interrupted() { return plan.interrupt_every != 0 && ++calls % plan.interrupt_every == 0; }

ssize_t read(int fd, void* buffer, std::size_t size) {
    if (fd != STDIN_FILENO) {
        errno = EBADF;
        return -1;
    }
    if (interrupted()) {
        errno = EINTR;
        return -1;
    }
    std::size_t piece = std::min(size, input.size() - consumed);
    if (plan.read_piece != 0) piece = std::min(piece, plan.read_piece);
    std::memcpy(buffer, input.data() + consumed, piece);
    consumed += piece;
    return static_cast<ssize_t>(piece);
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
    std::string* into = fd == STDOUT_FILENO ? &out : fd == STDERR_FILENO ? &err : nullptr;
    if (into == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (interrupted()) {
        errno = EINTR;
        return -1;
    }
    const std::size_t piece = plan.write_piece != 0 ? std::min(size, plan.write_piece) : size;
    into->append(static_cast<const char*>(buffer), piece);
    return static_cast<ssize_t>(piece);
}

}  // namespace interposed

#define read interposed::read
#define write interposed::write
#define main classstats_main
#include "../a.cpp"
#undef main
#undef write
#undef read

Outcome run_interposed(std::string_view input, const IoPlan& plan) {
    interposed::input = input;
    interposed::consumed = 0;
    interposed::plan = plan;
    interposed::calls = 0;
    interposed::out.clear();
    interposed::err.clear();
    Outcome outcome;
    outcome.status = classstats_main();
    outcome.out = interposed::out;
    outcome.err = interposed::err;
    return outcome;
}
