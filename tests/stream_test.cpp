// classstats between pipes: input that arrives in pieces, and a reader that
// waits for each class's report.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "model.h"
#include "run.h"

namespace {

// classstats with a pipe on each of standard input and standard output.
class Piped {
public:
    Piped() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) ADD_FAILURE() << "pipe failed";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execl(classstats_path(), classstats_path(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }

    ~Piped() {
        if (to_ >= 0) close(to_);
        close(from_);
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(to_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void close_input() {
        close(to_);
        to_ = -1;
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
};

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

}  // namespace
