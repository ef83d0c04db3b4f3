/*
 * Runs a program as a child process and hands back its exit status with whatever it wrote to
 * temporary files. The run_classstats functions offer the input as a file, a pipe, an opened path
 * or nothing, then go through run_with() and spawn() to start_child() and wait_for(). Output is
 * collected in files, not pipes, so the child cannot block on a full pipe while the parent only
 * polls for its end. Trouble in starting or watching a child is thrown as an exception; a death by
 * signal comes back as a status.
 */
#include "run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A write may take only part of the bytes, so each turn resumes at `done`; empty content makes no
// call at all.
void write_whole(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) throw std::runtime_error(std::string("cannot write a temporary file: ") + std::strerror(errno));
        done += static_cast<std::size_t>(wrote);
    }
}

const char* step_name(ChildNotStarted::Step step) {
    switch (step) {
        case ChildNotStarted::Step::start: return "fork";
        case ChildNotStarted::Step::descriptors: return "setting its standard descriptors";
        case ChildNotStarted::Step::user: return "becoming a user of its own";
        case ChildNotStarted::Step::limit: return "setting its limit";
        case ChildNotStarted::Step::exec: return "exec";
    }
    return "?";
}

// What the child sends back, through a pipe that its exec closes, if a
// step before the exec fails.
struct StartFailure {
    // A Step as an integer, so that the struct crosses the pipe as raw bytes; start_child() casts
    // it back.
    int step;
    int error;
};

}  // namespace

// Without a name the file is unlinked at once and lives only as long as its descriptors, so
// nothing is left behind even if the test dies.
TemporaryFile::TemporaryFile(std::string_view content, bool named) {
    char name[] = "/tmp/classstats-test-XXXXXX";
    fd_ = mkostemp(name, O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
    if (named) {
        path_ = name;
    } else {
        unlink(name);
    }
    // A constructor that throws gets no destructor call, so the descriptor and the name are
    // released here.
    try {
        write_whole(fd_, content);
    } catch (...) {
        close(fd_);
        if (named) unlink(name);
        throw;
    }
    // A child given this descriptor shares its offset; without the rewind it would start reading
    // at the end of the content.
    lseek(fd_, 0, SEEK_SET);
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

// Reads by position from byte 0, so the offset shared with a child is neither used nor moved.
std::string TemporaryFile::content() const {
    std::string bytes;
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd_, block, sizeof block, at);
        if (got < 0) throw std::runtime_error(std::string("cannot read a temporary file: ") + std::strerror(errno));
        if (got == 0) return bytes;
        bytes.append(block, static_cast<std::size_t>(got));
        at += got;
    }
}

ChildNotStarted::ChildNotStarted(Step failed, int errno_value, const std::string& program)
    : std::runtime_error("cannot start " + program + ": " + step_name(failed) + ": " + std::strerror(errno_value)),
      step(failed),
      error(errno_value) {}

// Returns once the exec has succeeded, or throws ChildNotStarted naming the step that failed. The
// caller must reap the pid, as wait_for() does.
pid_t start_child(const ChildSetup& child) {
    // Everything the child needs is made before the fork: after it, up to
    // the exec, only calls that are safe there.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        // The name keeps its "=", so that an override "PATH=/bin" replaces "PATH=..." but leaves
        // "PATHS=..." alone.
        const std::string_view name = variable.substr(0, variable.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : child.environment) replaced = replaced || mine.rfind(name, 0) == 0;
        if (!replaced) variables.emplace_back(variable);
    }
    variables.insert(variables.end(), child.environment.begin(), child.environment.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of `variables`, which must not change from here to the
    // exec.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string program = child.argv.empty() || child.argv[0] == nullptr ? "" : child.argv[0];
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw ChildNotStarted(ChildNotStarted::Step::start, errno, program);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved first, since the closes may overwrite errno.
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw ChildNotStarted(ChildNotStarted::Step::start, error, program);
    }
    if (pid == 0) {
        const auto fail = [&](ChildNotStarted::Step step) {
            const StartFailure failure{static_cast<int>(step), errno};
            [[maybe_unused]] const ssize_t sent = write(report[1], &failure, sizeof failure);
            // Not exit(), which would run the parent's exit handlers and flush its buffered output
            // a second time from the child.
            _exit(127);
        };
        // A process group of its own lets wait_for() kill the child together with whatever it
        // started.
        setpgid(0, 0);
        const int wanted[] = {child.in, child.out, child.err};
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] >= 0 && dup2(wanted[fd], fd) < 0) fail(ChildNotStarted::Step::descriptors);
            if (wanted[fd] == kClosed) close(fd);
        }
        // Groups go first and the user last: once the user is given up, the right to change the
        // groups goes with it.
        if (child.user && (setgroups(0, nullptr) != 0 || setresgid(*child.user, *child.user, *child.user) != 0 ||
                          setresuid(*child.user, *child.user, *child.user) != 0))
            fail(ChildNotStarted::Step::user);
        // After any change of user, which clears it; and the test may have
        // died before it was set.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        if (child.limited) {
            const rlimit bound{child.limit, child.limit};
            if (setrlimit(*child.limited, &bound) != 0) fail(ChildNotStarted::Step::limit);
        }
        // An ignored signal stays ignored across an exec, and PipeFeeder ignores SIGPIPE for the
        // whole test process.
        signal(SIGPIPE, SIG_DFL);
        execvpe(child.argv[0], child.argv.data(), envp.data());
        fail(ChildNotStarted::Step::exec);
    }
    // While the parent held this end open, the read below would never see the end of the pipe
    // after a successful exec.
    close(report[1]);
    StartFailure failure{};
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // A whole record means a step failed; a successful exec closes the pipe unwritten and the read
    // gives 0.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        // The failed child has no other waiter, since its pid is never returned.
        waitpid(pid, nullptr, 0);
        throw ChildNotStarted(static_cast<ChildNotStarted::Step>(failure.step), failure.error, program);
    }
    return pid;
}

namespace {

// in_fd < 0 leaves standard input closed, out_fd < 0 standard output.
Outcome spawn(int in_fd, int out_fd, int err_fd, const Args& args) {
    ChildSetup child{.argv = classstats_argv(args), .in = in_fd < 0 ? kClosed : in_fd, .out = out_fd < 0 ? kClosed : out_fd, .err = err_fd};
    Outcome outcome;
    outcome.status = wait_for(start_child(child));
    return outcome;
}

// With `out` given, standard output is captured there; otherwise it goes to `out_fd`, or is closed
// if that is negative, and outcome.out stays empty.
Outcome run_with(int in_fd, const TemporaryFile* out, int out_fd, const Args& args = {}) {
    const TemporaryFile err;
    Outcome outcome = spawn(in_fd, out != nullptr ? out->fd() : out_fd, err.fd(), args);
    if (out != nullptr) outcome.out = out->content();
    outcome.err = err.content();
    return outcome;
}

}  // namespace

const char* classstats_path() { return CLASSSTATS_EXECUTABLE; }

// Polls every 2 ms, as waitpid() itself has no time limit. A child killed by signal 9 gives 128 +
// 9 = 137, the way a shell reports it.
int wait_for(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    int wait_status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            // The negative pid means the whole group, so programs that a shell started end too.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            throw std::runtime_error("the child did not end within " + std::to_string(kChildSeconds) + " s: killed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

int run_shell(const std::string& command) {
    char shell[] = "/bin/sh";
    char option[] = "-c";
    std::string words = command;
    return wait_for(start_child({.argv = {shell, option, words.data(), nullptr}, .in = kClosed}));
}

// In a cross build, the emulator's command line, as string literals
// separated by commas; elsewhere nothing.
#ifndef CLASSSTATS_EMULATOR
#define CLASSSTATS_EMULATOR
#endif

namespace {

const std::vector<const char*>& emulator() {
    static const std::vector<const char*> words = {CLASSSTATS_EMULATOR};
    return words;
}

}  // namespace

// The pointers borrow from `args` and `program`, which must outlive the vector's use.
std::vector<char*> classstats_argv(const Args& args, const char* program) {
    std::vector<char*> argv;
    for (const char* word : emulator()) argv.push_back(const_cast<char*>(word));
    argv.push_back(const_cast<char*>(program != nullptr ? program : classstats_path()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Words are joined by single spaces without quoting, so the shell splits them again at those
// spaces.
std::string classstats_shell_command() {
    std::string command;
    for (const char* word : classstats_argv()) {
        if (word == nullptr) break;
        if (!command.empty()) command += ' ';
        command += word;
    }
    return command;
}

bool classstats_emulated() { return !emulator().empty(); }

Outcome run_classstats(const std::string& input, const Args& args) {
    const TemporaryFile in(input), out;
    return run_with(in.fd(), &out, -1, args);
}

// Feeds from a thread, because a pipe holds only so much and the child that drains it starts
// later. `input` is held by reference and must outlive this object.
PipeFeeder::PipeFeeder(const std::string& input) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end_ = pipe_fds[0];
    feeder_ = std::thread([&input, fd = pipe_fds[1]] {
        // Makes a write to a pipe with no reader fail and end the loop, where the signal would
        // kill the test process.
        signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t wrote = write(fd, input.data() + done, input.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        // Gives the reader its end of input.
        close(fd);
    });
}

PipeFeeder::~PipeFeeder() {
    // With no reader left, a write still under way is refused.
    close(read_end_);
    // Must follow the close: a feeder blocked on a full pipe might otherwise never finish.
    feeder_.join();
}

Outcome run_classstats_piped(const std::string& input, const Args& args) {
    const PipeFeeder in(input);
    const TemporaryFile out;
    return run_with(in.read_end(), &out, -1, args);
}

Outcome run_classstats_on(const char* stdin_path) {
    const int in_fd = open(stdin_path, O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) throw std::runtime_error("cannot open standard input");
    const TemporaryFile out;
    Outcome outcome;
    try {
        outcome = run_with(in_fd, &out, -1);
    } catch (...) {
        close(in_fd);
        throw;
    }
    close(in_fd);
    return outcome;
}

// No file and a descriptor of -1 together make spawn() close standard output.
Outcome run_classstats_without_output(const std::string& input, const Args& args) {
    const TemporaryFile in(input);
    return run_with(in.fd(), nullptr, -1, args);
}

Outcome run_classstats_without_input(const Args& args) {
    const TemporaryFile out;
    return run_with(-1, &out, -1, args);
}

// The path must exist already, as it is opened without being created or truncated. What the child
// writes there is not read back.
Outcome run_classstats_into(const std::string& input, const char* stdout_path, const Args& args) {
    const TemporaryFile in(input);
    const int out_fd = open(stdout_path, O_WRONLY | O_CLOEXEC);
    if (out_fd < 0) throw std::runtime_error("cannot open standard output");
    Outcome outcome;
    try {
        outcome = run_with(in.fd(), nullptr, out_fd, args);
    } catch (...) {
        close(out_fd);
        throw;
    }
    close(out_fd);
    return outcome;
}
