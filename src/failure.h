// A fault that ends the run.  Whoever finds it records what its message needs
// and throws; main formats it once, after the output that was complete
// before it, and turns it into the exit status.
#pragma once

#include <cstdint>

struct Failure {
    enum class Kind {
        usage,   // the command line is wrong: exit status 2
        input,   // the input's text is faulty, at `line`
        open,    // the input file cannot be opened
        read,    // the input cannot be read
        write,   // standard output cannot be written
        memory,  // memory cannot be had
    };
    Kind kind = Kind::input;
    std::uint64_t line = 0;  // for input faults, counting from 1
    int error = 0;           // errno, for open, read and write faults
    char detail[200] = {};   // what is wrong, for usage and input faults
};

// Throws a usage or input fault whose detail is formatted like printf's.
[[noreturn]] __attribute__((format(printf, 3, 4))) void fail(Failure::Kind kind, std::uint64_t line,
                                                              const char* format, ...);

// Throws an open, read or write fault for errno `error`.
[[noreturn]] void fail_system(Failure::Kind kind, int error);

// The whole message, "classstats: ...", one line or (for usage) two, each
// ending in a newline.  `input_name` names the input file, or is null for
// standard input.  Returns the message's length.
std::size_t format_failure(const Failure& failure, const char* input_name, char* out, std::size_t size);

// The exit status a fault ends the run with.
inline int exit_status(const Failure& failure) { return failure.kind == Failure::Kind::usage ? 2 : 1; }
