// classstats between pipes, for the tests that drive it as a shell would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "run.h"

// classstats with a pipe on each of standard input and standard output.
class Piped {
public:
    // `nonblocking`: the program's ends of its input and output pipes are
    // left non-blocking, as another process sharing them might leave them.
    // `waiting`: in the input pipe before the program starts, which is
    // enlarged to hold it where the system lets it (prefilled() says).
    explicit Piped(const Args& args = {}, bool nonblocking = false, const std::string& waiting = "") {
        // Closed on exec, but for the ends the program gets in its standard places.
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (!waiting.empty()) {
            fcntl(in[1], F_SETPIPE_SZ, static_cast<int>(waiting.size()));
            prefilled_ = fcntl(in[1], F_GETPIPE_SZ) >= static_cast<int>(waiting.size()) &&
                         write(in[1], waiting.data(), waiting.size()) == static_cast<ssize_t>(waiting.size());
        }
        if (nonblocking) {
            fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
            fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
        }
        pid_ = start_child({.argv = classstats_argv(args), .in = in[0], .out = out[1], .err = err[1]});
        close(in[0]);
        close(out[1]);
        close(err[1]);
        to_ = in[1];
        from_ = out[0];
        errors_ = err[0];
    }

    ~Piped() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        close(errors_);
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(to_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Writes all of bytes, or as much as the program takes before it ends.
    void send_all(const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t wrote = write(to_, bytes, size);
            if (wrote <= 0) return;
            bytes += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
    }

    void close_input() {
        close(to_);
        to_ = -1;
    }

    // The reader goes away, as `head` does once it has its lines.
    void close_output() {
        close(from_);
        from_ = -1;
    }

    // Standard error, once the program has ended.
    std::string errors() {
        std::string got;
        char block[4096];
        ssize_t n;
        while ((n = read(errors_, block, sizeof block)) > 0) got.append(block, static_cast<std::size_t>(n));
        return got;
    }

    // Reads until `length` bytes have come, waiting at most a generous
    // `seconds` for each piece: a report that never comes fails the test
    // instead of hanging it.
    std::string receive(std::size_t length, int seconds = 20) {
        std::string got;
        while (got.size() < length) {
            pollfd ready{from_, POLLIN, 0};
            if (poll(&ready, 1, seconds * 1000) <= 0) break;
            char block[4096];
            const ssize_t n = read(from_, block, sizeof block);
            if (n <= 0) break;
            got.append(block, static_cast<std::size_t>(n));
        }
        return got;
    }

    std::string receive_rest() { return receive(SIZE_MAX); }

    void signal_program(int signal_number) { kill(pid_, signal_number); }

    // Whether all of `waiting` was in the pipe before the program started.
    bool prefilled() const { return prefilled_; }

    // Waits for the program to end, at most kChildSeconds.
    int exit_status() {
        const pid_t pid = pid_;
        pid_ = -1;
        return wait_for(pid);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int errors_ = -1;
    bool prefilled_ = false;
};

// Writes to a program that has ended must not end the test.
inline const bool kSigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
