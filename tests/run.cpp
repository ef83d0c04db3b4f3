#include "run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// An unlinked temporary file, open for reading and writing.
int temporary_file() {
    char name[] = "/tmp/classstats-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    return fd;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) throw std::runtime_error("write to temporary file failed");
        done += static_cast<std::size_t>(wrote);
    }
}

std::string read_all(int fd) {
    std::string bytes;
    lseek(fd, 0, SEEK_SET);
    char block[65536];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(got));
    return bytes;
}

// In the child, before exec: it and whatever it starts form a process group
// of their own, which wait_for() can end whole, and the child is killed if
// the test dies first.  Only calls that are safe between fork and exec.
void become_child(int in_fd, int out_fd, int err_fd) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (in_fd >= 0) {
        dup2(in_fd, STDIN_FILENO);
    } else {
        close(STDIN_FILENO);
    }
    if (out_fd >= 0) {
        dup2(out_fd, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
}

// in_fd < 0 leaves standard input closed, out_fd < 0 standard output.
Outcome spawn(int in_fd, int out_fd, int err_fd, const Args& args) {
    std::vector<char*> argv = classstats_argv(args);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start classstats");
    if (pid == 0) {
        become_child(in_fd, out_fd, err_fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Outcome outcome;
    outcome.status = wait_for(pid);
    return outcome;
}

Outcome run_with(int in_fd, int out_fd, bool capture_out, const Args& args = {}) {
    const int err_fd = temporary_file();
    Outcome outcome = spawn(in_fd, out_fd, err_fd, args);
    if (capture_out) outcome.out = read_all(out_fd);
    outcome.err = read_all(err_fd);
    close(err_fd);
    return outcome;
}

int input_file(const std::string& input) {
    const int fd = temporary_file();
    write_all(fd, input);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

const char* classstats_path() { return CLASSSTATS_EXECUTABLE; }

int wait_for(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    int wait_status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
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
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start a shell");
    if (pid == 0) {
        become_child(-1, -1, -1);
        // As the shell's standard output, not closed.
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return wait_for(pid);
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

std::vector<char*> classstats_argv(const Args& args) {
    std::vector<char*> argv;
    for (const char* word : emulator()) argv.push_back(const_cast<char*>(word));
    argv.push_back(const_cast<char*>(classstats_path()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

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
    const int in_fd = input_file(input);
    const int out_fd = temporary_file();
    Outcome outcome = run_with(in_fd, out_fd, true, args);
    close(in_fd);
    close(out_fd);
    return outcome;
}

Outcome run_classstats_piped(const std::string& input, const Args& args) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Fed from a thread of its own, as the pipe holds less than an input may
    // be; the program need not read it all, so a write it refuses ends it.
    std::thread feeder([&input, fd = pipe_fds[1]] {
        signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t wrote = write(fd, input.data() + done, input.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        close(fd);
    });
    const int out_fd = temporary_file();
    Outcome outcome;
    try {
        outcome = run_with(pipe_fds[0], out_fd, true, args);
    } catch (...) {
        close(pipe_fds[0]);
        feeder.join();
        throw;
    }
    close(pipe_fds[0]);
    feeder.join();
    close(out_fd);
    return outcome;
}

Outcome run_classstats_on(const char* stdin_path) {
    const int in_fd = open(stdin_path, O_RDONLY);
    if (in_fd < 0) throw std::runtime_error("cannot open standard input");
    const int out_fd = temporary_file();
    Outcome outcome = run_with(in_fd, out_fd, true);
    close(in_fd);
    close(out_fd);
    return outcome;
}

Outcome run_classstats_without_output(const std::string& input) {
    const int in_fd = input_file(input);
    Outcome outcome = run_with(in_fd, -1, false);
    close(in_fd);
    return outcome;
}

Outcome run_classstats_without_input(const Args& args) {
    const int out_fd = temporary_file();
    Outcome outcome = run_with(-1, out_fd, true, args);
    close(out_fd);
    return outcome;
}

Outcome run_classstats_into(const std::string& input, const char* stdout_path, const Args& args) {
    const int in_fd = input_file(input);
    const int out_fd = open(stdout_path, O_WRONLY);
    if (out_fd < 0) throw std::runtime_error("cannot open standard output");
    Outcome outcome = run_with(in_fd, out_fd, false, args);
    close(in_fd);
    close(out_fd);
    return outcome;
}
