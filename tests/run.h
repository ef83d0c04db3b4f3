// Runs the built classstats executable and collects what it did; and the
// one way the tests start a child, and the one temporary file they use.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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

// A file of /tmp's, open for reading and writing, holding `content` and
// open at its start.  Unlinked at once, or, if `named`, kept under its
// path (for a command line) until the object goes.  Throws
// std::runtime_error, saying why, if it cannot be made or written whole.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view content = {}, bool named = false);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }  // empty once unlinked

    // All it holds now, wherever the descriptor stands.
    std::string content() const;

private:
    int fd_ = -1;
    std::string path_;
};

// How a child's standard descriptor is set: a descriptor of the test's,
// which it gets in that place, or one of these.
constexpr int kClosed = -1;     // closed in the child
constexpr int kInherited = -2;  // the test's own

struct ChildSetup {
    std::vector<char*> argv;  // null-terminated; argv[0] is looked for on the PATH
    int in = kInherited;
    int out = kInherited;
    int err = kInherited;
    std::vector<std::string> environment{};  // NAME=value, in place of or besides the test's own
    // Needs root: the child becomes this user and group, with no
    // supplementary groups, before the limit below is set.
    std::optional<uid_t> user{};
    std::optional<int> limited{};  // a resource (RLIMIT_*), limited to `limit`
    rlim_t limit = 0;
};

// A child that could not be started: which step failed, and why.
class ChildNotStarted : public std::runtime_error {
public:
    enum class Step { start, descriptors, user, limit, exec };
    ChildNotStarted(Step step, int error, const std::string& program);
    Step step;
    int error;  // errno
};

// Starts `child` in a process group of its own, which wait_for() can end
// whole, killed if the test dies first, with SIGPIPE at its default as a
// shell would start it.  Throws ChildNotStarted if any step up to and
// including the exec fails, rather than leaving a bare exit status.
pid_t start_child(const ChildSetup& child);

// A child the tests start is given this long to end; then it is killed,
// with whatever it started, and the test fails.  (ctest's timeout for each
// test is longer still, and ends the test and its children if even this
// wait hangs.)
constexpr int kChildSeconds = 60;

// Waits for child `pid`, started in a process group of its own, at most
// kChildSeconds; returns its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// Runs `command` with /bin/sh, standard input closed, as wait_for() waits;
// returns its exit status.
int run_shell(const std::string& command);

using Args = std::vector<std::string>;

// The command line that runs it (or `program`, a copy of it) with `args`,
// null-terminated for exec: in a cross build, behind the emulator that
// runs the target's programs.
std::vector<char*> classstats_argv(const Args& args = {}, const char* program = nullptr);

// The same, as words for the shell.
std::string classstats_shell_command();

// Whether it runs under an emulator.
bool classstats_emulated();

// Runs classstats, with `args` on its command line, and standard input
// reading `input` from a regular file.
Outcome run_classstats(const std::string& input, const Args& args = {});

// A pipe whose read end a child takes as its standard input, fed `input`
// from a thread of its own, as a pipe holds less than an input may be; the
// child need not read it all, so a write it refuses ends the feeding.  The
// read end is closed, and the feeding joined, when this goes.
class PipeFeeder {
public:
    explicit PipeFeeder(const std::string& input);
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;
    int read_end() const { return read_end_; }

private:
    int read_end_ = -1;
    std::thread feeder_;
};

// Runs classstats with `args` and standard input reading `input` from a pipe.
Outcome run_classstats_piped(const std::string& input, const Args& args = {});

// Runs classstats with standard input open on `path` (a directory, say).
Outcome run_classstats_on(const char* stdin_path);

// Runs classstats with standard output closed.
Outcome run_classstats_without_output(const std::string& input, const Args& args = {});

// With standard input closed.
Outcome run_classstats_without_input(const Args& args = {});

// Runs classstats with standard output open on `path` (/dev/full, say).
Outcome run_classstats_into(const std::string& input, const char* stdout_path, const Args& args = {});
