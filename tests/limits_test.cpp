// The built program on a large file under a limit on threads or on memory,
// as an unprivileged user meets them: whichever thread or allocation is the
// first refused, the run ends with the report of one thread, or, where not
// even one thread's memory can be had, with "out of memory" after the
// classes completed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

namespace {

// Classes of one to seven values across a million, some 23 bytes a class.
std::string classes(int count) {
    std::string text = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) {
        const int n = i % 7 + 1;
        text += std::to_string(n);
        for (int v = 0; v < n; ++v) {
            text += ' ';
            text += std::to_string((std::int64_t{i} * 40503 + v * 9973) % 2000001 - 1000000);
        }
        text += '\n';
    }
    return text;
}

// Many more than two of the program's 128 KiB pieces: threads start.
[[maybe_unused]] const std::string& large_input() {
    static const std::string input = classes(150000);
    return input;
}

// More pieces than the ring holds at once, so that the threads that did
// start have work past the point where the start-up stops.
const std::string& larger_input() {
    static const std::string input = classes(450000);
    return input;
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& content = "") {
        char name[] = "/tmp/classstats-limits-XXXXXX";
        fd_ = mkstemp(name);
        if (fd_ < 0) return;
        unlink(name);
        for (std::size_t done = 0; done < content.size();) {
            const ssize_t wrote = write(fd_, content.data() + done, content.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        lseek(fd_, 0, SEEK_SET);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    int fd() const { return fd_; }
    std::string content() const {
        std::string bytes;
        char block[65536];
        for (off_t at = 0;;) {
            const ssize_t got = pread(fd_, block, sizeof block, at);
            if (got <= 0) return bytes;
            bytes.append(block, static_cast<std::size_t>(got));
            at += got;
        }
    }

private:
    int fd_ = -1;
};

constexpr int kCannotBecomeUser = 125;
constexpr int kCannotStart = 126;

// Runs classstats with `args` on `input` as standard input, a regular file
// or, if `piped`, a pipe, as a user of its own with `resource` limited to
// `limit`.  RLIMIT_NPROC counts the threads of every process of the user
// and does not bind root: a user id no other process has, made from this
// process's id, makes the count exact even with other tests running
// beside.  The child is killed if the test dies.
Outcome run_limited(const std::string& input, const Args& args, int resource, rlim_t limit, bool piped = false) {
    TemporaryFile in(piped ? "" : input), out, err;
    if (in.fd() < 0 || out.fd() < 0 || err.fd() < 0) return {};
    int pipe_fds[2] = {-1, -1};
    if (piped && pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    const int in_fd = piped ? pipe_fds[0] : in.fd();
    std::vector<char*> argv = classstats_argv(args);
    const uid_t user = 0x70000000u + static_cast<uid_t>(getpid());
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after fork, up to exec.  A process group
        // of its own, which wait_for() ends whole.
        setpgid(0, 0);
        if (dup2(in_fd, STDIN_FILENO) < 0 || dup2(out.fd(), STDOUT_FILENO) < 0 || dup2(err.fd(), STDERR_FILENO) < 0)
            _exit(kCannotStart);
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            _exit(kCannotBecomeUser);
        // After the change of user, which clears it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kCannotStart);
        const rlimit bound{limit, limit};
        if (setrlimit(resource, &bound) != 0) _exit(kCannotStart);
#if defined(__SANITIZE_ADDRESS__)
        // The leak check at exit starts a task of its own, which the limit
        // on threads would refuse.
        char options[] = "ASAN_OPTIONS=detect_leaks=0";
        putenv(options);
#endif
        execvp(argv[0], argv.data());
        _exit(kCannotStart);
    }
    if (pid < 0) {
        for (const int fd : pipe_fds)
            if (fd >= 0) close(fd);
        return {};
    }
    Outcome outcome;
    if (piped) {
        close(pipe_fds[0]);
        // Fed while the program runs, as the pipe holds less than the input;
        // a program that ends before it has read it all ends the feeding.
        std::thread feeder([&input, fd = pipe_fds[1]] {
            signal(SIGPIPE, SIG_IGN);
            for (std::size_t done = 0; done < input.size();) {
                const ssize_t wrote = write(fd, input.data() + done, input.size() - done);
                if (wrote <= 0) break;
                done += static_cast<std::size_t>(wrote);
            }
            close(fd);
        });
        try {
            outcome.status = wait_for(pid);
        } catch (...) {
            feeder.join();  // the program has been killed: its pipe refuses the rest
            throw;
        }
        feeder.join();
    } else {
        outcome.status = wait_for(pid);
    }
    outcome.out = out.content();
    outcome.err = err.content();
    return outcome;
}

bool may_become_another_user() { return geteuid() == 0; }

// Where a limit on threads stops the start-up.  The main thread is one of
// the --threads that share the pieces, and starts the others one by one.  A
// limit of k tasks lets the main thread and k - 1 more start: the one after
// them is refused.
struct ThreadLimit {
    const char* name;
    int threads;  // --threads
    rlim_t tasks;
};

const ThreadLimit kThreadLimits[] = {
    {"main_alone_j4", 4, 1},
    {"second_refused_j4", 4, 2},
    {"last_refused_j4", 4, 3},
    {"main_alone_j8", 8, 1},
    {"second_refused_j8", 8, 2},
    {"fifth_refused_j8", 8, 4},
    {"last_refused_j8", 8, 7},
};

struct Row {
    ThreadLimit limit;
    const char* format;
    bool piped = false;  // standard input is a pipe, not a regular file
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.limit.name << "/" << row.format; }

std::vector<Row> rows() {
    std::vector<Row> list;
    for (const ThreadLimit& limit : kThreadLimits)
        for (const char* format : {"text", "tsv"}) list.push_back({limit, format});
    return list;
}

class ThreadsRefused : public testing::TestWithParam<Row> {};

// Under an emulator the limits would count the emulator's own threads and
// memory, not the program's.
const char* const kEmulated = "an emulator's own threads and memory would count against the limit";

TEST_P(ThreadsRefused, SameReportAsOneThread) {
    if (classstats_emulated()) GTEST_SKIP() << kEmulated;
    if (!may_become_another_user()) GTEST_SKIP() << "a limit on threads is exact only for a user of its own, which needs root";
    const Row& row = GetParam();
    const Outcome alone = run_classstats(larger_input(), {"--threads=1", "--format", row.format});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const Outcome got = run_limited(larger_input(), {"--threads=" + std::to_string(row.limit.threads), "--format", row.format},
                                    RLIMIT_NPROC, row.limit.tasks);
    if (got.status == kCannotBecomeUser) GTEST_SKIP() << "no user id of its own can be had here";
    EXPECT_EQ(got, alone);
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadsRefused, testing::ValuesIn(rows()), [](const auto& info) {
    return std::string(info.param.limit.name) + "_" + info.param.format;
});

// Every limit on address space from less than one thread needs to more than
// all need, a step at a time, so that each allocation and each thread's
// stack is in turn the first refused.  Which that is at each step depends
// on the build; the outcome may not: the report of one thread, or "out of
// memory" after the classes completed.
class MemoryRefused : public testing::TestWithParam<Row> {};

TEST_P(MemoryRefused, SameReportAsOneThreadOrOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#else
    if (classstats_emulated()) GTEST_SKIP() << kEmulated;
    const Row& row = GetParam();
    const Args args = {"--threads=" + std::to_string(row.limit.threads), "--format", row.format};
    const Outcome alone = run_classstats(large_input(), {"--threads=1", "--format", row.format});
    ASSERT_EQ(alone.status, 0) << alone.err;
    int reports = 0;
    for (rlim_t mib = 2; mib <= 160; mib += mib < 64 ? 1 : 8) {
        const Outcome got = run_limited(large_input(), args, RLIMIT_AS, mib << 20, row.piped);
        if (got.status == 127 && got.err.rfind("classstats: ", 0) != 0) continue;  // the loader, before the program
        if (got.status == 0) {
            EXPECT_EQ(got, alone) << mib << " MiB";
            ++reports;
        } else {
            EXPECT_EQ(got.err, "classstats: out of memory\n") << mib << " MiB";
            EXPECT_EQ(got.status, 1) << mib << " MiB";
            EXPECT_EQ(alone.out.compare(0, got.out.size(), got.out), 0) << mib << " MiB: not the classes completed";
        }
    }
    // The steps reach from where nothing can start to where all can.
    EXPECT_GT(reports, 0);
#endif
}

std::vector<Row> memory_rows() {
    const struct {
        ThreadLimit limit;
        bool piped;
    } kWays[] = {
        {{"j4", 4, 0}, false},
        {{"j8", 8, 0}, false},
        {{"j16", 16, 0}, false},
        {{"pipe_j8", 8, 0}, true},
        {{"pipe_j16", 16, 0}, true},
    };
    std::vector<Row> list;
    for (const auto& way : kWays)
        for (const char* format : {"text", "tsv"}) list.push_back({way.limit, format, way.piped});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryRefused, testing::ValuesIn(memory_rows()), [](const auto& info) {
    return std::string(info.param.limit.name) + "_" + info.param.format;
});

// A small stack (ulimit -s 64, which threads are given too), on every way
// of reading: no buffer lives on a stack, so each outcome is the one
// without the limit: a report, a fault's message after the classes before
// it, or nothing at all.
struct StackRow {
    const char* name;
    const char* threads;
    bool piped;
};

void PrintTo(const StackRow& row, std::ostream* os) { *os << row.name; }

const StackRow kStackRows[] = {
    {"stream_file", "--threads=1", false},
    {"stream_pipe", "--threads=1", true},
    {"file_on_threads", "--threads=4", false},
    {"pipe_on_threads", "--threads=4", true},
};

class SmallStack : public testing::TestWithParam<StackRow> {};

constexpr rlim_t kSmallStack = rlim_t{64} << 10;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char* const kSanitized = "the sanitizers' own frames need more stack than the limit leaves";
#else
const char* const kSanitized = nullptr;
#endif

TEST_P(SmallStack, SameOutcomeAsWithout) {
    if (kSanitized != nullptr) GTEST_SKIP() << kSanitized;
    if (classstats_emulated()) GTEST_SKIP() << kEmulated;
    const StackRow& row = GetParam();
    const std::string classes_then_end = larger_input().substr(0, larger_input().size() / 2);
    const struct {
        const char* name;
        const std::string& input;
    } kInputs[] = {
        {"empty", ""},
        {"classes", larger_input()},
        {"input_ends_early", classes_then_end},
    };
    for (const auto& input : kInputs) {
        const Args args = {row.threads, "--format", "tsv"};
        const Outcome unlimited = row.piped ? run_classstats_piped(input.input, args) : run_classstats(input.input, args);
        const Outcome got = run_limited(input.input, args, RLIMIT_STACK, kSmallStack, row.piped);
        if (got.status == kCannotBecomeUser) GTEST_SKIP() << "no user id of its own can be had here";
        EXPECT_EQ(got, unlimited) << input.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, SmallStack, testing::ValuesIn(kStackRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The longest message there is, on the same small stack: a file that cannot
// be opened, named by as long a name as a message shows.
TEST(LimitedStack, LongestMessage) {
    if (kSanitized != nullptr) GTEST_SKIP() << kSanitized;
    if (classstats_emulated()) GTEST_SKIP() << kEmulated;
    const std::string name = "/nonexistent/" + std::string(4000, '\x01');
    const Outcome unlimited = run_classstats("", {name});
    ASSERT_EQ(unlimited.status, 1);
    ASSERT_GT(unlimited.err.size(), std::size_t{16000}) << "each byte of the name shown as \\x01";
    const Outcome got = run_limited("", {name}, RLIMIT_STACK, kSmallStack);
    if (got.status == kCannotBecomeUser) GTEST_SKIP() << "no user id of its own can be had here";
    EXPECT_EQ(got, unlimited);
}

}  // namespace
