#include "run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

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

// out_fd < 0 leaves standard output closed.
Outcome spawn(int in_fd, int out_fd, int err_fd, const Args& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    std::vector<char*> argv = classstats_argv(args);
    pid_t pid;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start classstats");
    int wait_status;
    waitpid(pid, &wait_status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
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
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    // A thread would be needed for input larger than the pipe holds; the
    // tests that use this keep theirs small.
    if (input.size() > 60000) throw std::runtime_error("input too large for a pipe");
    write_all(pipe_fds[1], input);
    close(pipe_fds[1]);
    const int out_fd = temporary_file();
    Outcome outcome = run_with(pipe_fds[0], out_fd, true, args);
    close(pipe_fds[0]);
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

Outcome run_classstats_into(const std::string& input, const char* stdout_path, const Args& args) {
    const int in_fd = input_file(input);
    const int out_fd = open(stdout_path, O_WRONLY);
    if (out_fd < 0) throw std::runtime_error("cannot open standard output");
    Outcome outcome = run_with(in_fd, out_fd, false, args);
    close(in_fd);
    close(out_fd);
    return outcome;
}
