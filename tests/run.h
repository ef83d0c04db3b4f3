// Runs the built classstats executable and collects what it did.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

struct Outcome {
    std::string out;   // standard output
    std::string err;   // standard error
    int status = -1;   // exit status, or 128 + signal number if a signal ended it

    bool operator==(const Outcome& other) const {
        return out == other.out && err == other.err && status == other.status;
    }
};

inline void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << "status " << outcome.status << ", out \"" << outcome.out << "\", err \"" << outcome.err << "\"";
}

// Path of the executable under test.
const char* classstats_path();

// A child the tests start is given this long to end; then it is killed,
// with whatever it started, and the test fails.  (ctest's timeout for each
// test is longer still, and ends the test and its children if even this
// wait hangs.)
constexpr int kChildSeconds = 60;

// Waits for child `pid`, started in a process group of its own, at most
// kChildSeconds; returns its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// Runs `command` with /bin/sh, as wait_for() waits; returns its exit status.
int run_shell(const std::string& command);

using Args = std::vector<std::string>;

// The command line that runs it with `args`, null-terminated for exec: in a
// cross build, behind the emulator that runs the target's programs.
std::vector<char*> classstats_argv(const Args& args = {});

// The same, as words for the shell.
std::string classstats_shell_command();

// Whether it runs under an emulator.
bool classstats_emulated();

// Runs classstats, with `args` on its command line, and standard input
// reading `input` from a regular file.
Outcome run_classstats(const std::string& input, const Args& args = {});

// Runs classstats with `args` and standard input reading `input` from a pipe.
Outcome run_classstats_piped(const std::string& input, const Args& args = {});

// Runs classstats with standard input open on `path` (a directory, say).
Outcome run_classstats_on(const char* stdin_path);

// Runs classstats with standard output closed.
Outcome run_classstats_without_output(const std::string& input);

// With standard input closed.
Outcome run_classstats_without_input(const Args& args = {});

// Runs classstats with standard output open on `path` (/dev/full, say).
Outcome run_classstats_into(const std::string& input, const char* stdout_path, const Args& args = {});
