// classstats between pipes: input that arrives in pieces, and a reader that
// waits for each class's report.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "model.h"
#include "run.h"

namespace {

// classstats with a pipe on each of standard input and standard output.
class Piped {
public:
    Piped() {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe failed";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            signal(SIGPIPE, SIG_DFL);  // as a shell would start it, whatever this test ignores
            execl(classstats_path(), classstats_path(), static_cast<char*>(nullptr));
            _exit(127);
        }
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

    int exit_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int errors_ = -1;
};

// Writes to a program that has ended must not end the test.
const bool kSigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

TEST(Stream, EachClassIsReportedBeforeTheNextArrives) {
    Piped run;
    run.send("3\n1 5\n");
    const std::string first = "Class 1\nMax 5, Min 5,Largest gap 0\n";
    EXPECT_EQ(run.receive(first.size()), first);
    run.send("2 -1 1\n");
    const std::string second = "Class 2\nMax 1, Min -1,Largest gap 2\n";
    EXPECT_EQ(run.receive(second.size()), second);
    // The last value is complete once a byte that ends it arrives.
    run.send("1 9");
    run.send("\n");
    const std::string third = "Class 3\nMax 9, Min 9,Largest gap 0\n";
    EXPECT_EQ(run.receive(third.size()), third);
    EXPECT_EQ(run.exit_status(), 0);  // and it does not wait for the end of input
}

TEST(Stream, InputInTinyPieces) {
    const std::string input = "3\n4 10 -5 10 0\n2 -2147483648 +2147483647\n3 007 7 -0\n";
    Piped run;
    for (char c : input) run.send(std::string(1, c));
    run.close_input();
    EXPECT_EQ(run.receive_rest(), expected_report(input).out);
    EXPECT_EQ(run.exit_status(), 0);
}

// The conventional quiet end when the reader goes away, as in
// `classstats | head -1`: the broken pipe's signal, and no message.
TEST(Stream, ReaderThatGoesAway) {
    ASSERT_TRUE(kSigpipeIgnored);
    Piped run;
    run.send("3\n1 5\n");
    const std::string first = "Class 1\nMax 5, Min 5,Largest gap 0\n";
    EXPECT_EQ(run.receive(first.size()), first);
    run.close_output();
    run.send_all("1 6\n1 7\n", 8);
    run.close_input();
    EXPECT_EQ(run.exit_status(), 128 + SIGPIPE);
    EXPECT_EQ(run.errors(), "");
}

// More than 4 GiB of input, nearly all newlines, through a pipe: line numbers
// and counts must not wrap at 32 bits.
TEST(Stream, InputBeyondFourGibibytes) {
    ASSERT_TRUE(kSigpipeIgnored);
    constexpr std::uint64_t kNewlines = (std::uint64_t{1} << 32) + 5;
    Piped run;
    std::thread feeder([&run] {
        run.send("2\n1 5\n");
        const std::string block(1 << 20, '\n');
        for (std::uint64_t left = kNewlines; left > 0;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            run.send_all(block.data(), piece);
            left -= piece;
        }
        run.send("1 z\n");
        run.close_input();
    });
    const std::string first = "Class 1\nMax 5, Min 5,Largest gap 0\n";
    EXPECT_EQ(run.receive(first.size(), 600), first);
    feeder.join();
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_EQ(run.errors(), "classstats: line " + std::to_string(kNewlines + 3) + ": expected an integer, found \"z\"\n");
}

// Stopped and continued again and again while input and output are under
// way, and sent signals whose default is to be ignored: the report is whole.
TEST(Stream, StoppedAndContinuedMeanwhile) {
    ASSERT_TRUE(kSigpipeIgnored);
    std::mt19937 random(7);
    std::string input = "3000\n";
    for (int i = 0; i < 3000; ++i) {
        const int count = 1 + static_cast<int>(random() % 50);
        input += std::to_string(count);
        for (int j = 0; j < count; ++j) {
            input += ' ';
            input += std::to_string(static_cast<std::int32_t>(random()));
        }
        input += "\n";
    }
    const std::string expected = expected_report(input).out;
    Piped run;
    std::atomic<bool> sent{false};
    std::thread feeder([&] {
        for (std::size_t at = 0; at < input.size(); at += 4096)
            run.send_all(input.data() + at, std::min<std::size_t>(4096, input.size() - at));
        run.close_input();
        sent = true;
    });
    std::thread disturber([&] {
        for (int i = 0; i < 200 && !sent; ++i) {
            run.signal_program(SIGSTOP);
            run.signal_program(SIGWINCH);
            run.signal_program(SIGCONT);
            run.signal_program(SIGCHLD);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(run.receive(expected.size()), expected);
    feeder.join();
    disturber.join();
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(run.errors(), "");
}

}  // namespace
