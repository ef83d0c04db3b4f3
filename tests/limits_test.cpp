// The built program on a large file under a limit on threads or on memory,
// as an unprivileged user meets them: whichever thread or allocation is the
// first refused, the run ends with the report of one thread, or, where not
// even one thread's memory can be had, with "out of memory" after the
// classes completed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cases.h"
#include "run.h"
#include "threads.h"

namespace {

// Classes of one to seven values across a million, some 23 bytes a class.
std::string classes(int count) {
    return count_line(count) + class_lines(count, [](int i) {
        std::vector<std::int64_t> values(static_cast<std::size_t>(i % 7 + 1));
        for (std::size_t v = 0; v < values.size(); ++v)
            values[v] = (std::int64_t{i} * 40503 + static_cast<std::int64_t>(v) * 9973) % 2000001 - 1000000;
        return values;
    });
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

// The built program, copied where a user of its own can run it: the build
// tree may lie where no one else may enter (under a directory made by
// `mktemp -d`, or a home directory of mode 700).  A fresh directory of
// /tmp's, which others may enter but not write into, removed with the copy.
class ProgramCopy {
public:
    ProgramCopy() {
        char dir[] = "/tmp/classstats-program-XXXXXX";
        if (mkdtemp(dir) == nullptr) throw std::runtime_error(std::string("cannot make a directory in /tmp: ") + std::strerror(errno));
        dir_ = dir;
        path_ = dir_ + "/classstats";
        const auto others_may_run = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                    std::filesystem::perms::others_exec;
        try {
            std::filesystem::permissions(dir_, others_may_run);
            std::filesystem::copy_file(classstats_path(), path_);
            std::filesystem::permissions(path_, others_may_run);
        } catch (...) {
            std::filesystem::remove_all(dir_);
            throw;
        }
    }
    ~ProgramCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string dir_;
    std::string path_;
};

// How a limited run is started: `resource` limited to `limit`, by `program`
// (a copy of the built one; null: the built one itself), as a user of its
// own if `own_user`.
struct Limit {
    int resource;
    rlim_t limit;
    const char* program = nullptr;
    bool own_user = false;
    bool piped = false;  // standard input a pipe fed as it runs, not a regular file
};

// Runs classstats with `args` on `input` as standard input, a regular file
// or a pipe, under `how`.  RLIMIT_NPROC counts the threads of every process of the
// user and does not bind root: a user id no other process has, made from
// this process's id, makes the count exact even with other tests running
// beside.  A child that cannot be started throws ChildNotStarted, which
// says why.
Outcome run_limited(const std::string& input, const Args& args, const Limit& how) {
    const TemporaryFile file(how.piped ? "" : input), out, err;
    const std::optional<PipeFeeder> pipe = how.piped ? std::optional<PipeFeeder>(std::in_place, input) : std::nullopt;
    ChildSetup child{.argv = classstats_argv(args, how.program), .in = pipe ? pipe->read_end() : file.fd(), .out = out.fd(), .err = err.fd()};
    if (how.own_user) child.user = 0x70000000u + static_cast<uid_t>(getpid());
    child.limited = how.resource;
    child.limit = how.limit;
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at exit starts a task of its own, which the limit on
    // threads would refuse.
    child.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    Outcome outcome;
    outcome.status = wait_for(start_child(child));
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
    const ProgramCopy program;
    Outcome got;
    try {
        got = run_limited(larger_input(), {threads_option(row.limit.threads), "--format", row.format},
                          {RLIMIT_NPROC, row.limit.tasks, program.path(), true});
    } catch (const ChildNotStarted& failed) {
        if (failed.step != ChildNotStarted::Step::user) throw;
        GTEST_SKIP() << "no user id of its own can be had here: " << failed.what();
    }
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
    const Args args = {threads_option(row.limit.threads), "--format", row.format};
    const Outcome alone = run_classstats(large_input(), {"--threads=1", "--format", row.format});
    ASSERT_EQ(alone.status, 0) << alone.err;
    int reports = 0;
    for (rlim_t mib = 2; mib <= 160; mib += mib < 64 ? 1 : 8) {
        Outcome got;
        try {
            got = run_limited(large_input(), args, {.resource = RLIMIT_AS, .limit = mib << 20, .piped = row.piped});
        } catch (const ChildNotStarted& failed) {
            if (failed.step == ChildNotStarted::Step::exec && failed.error == ENOMEM) continue;  // too little to start
            throw;
        }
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
// it, or nothing at all.  A limit on the stack binds any user, root too.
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
        const Outcome got = run_limited(input.input, args, {.resource = RLIMIT_STACK, .limit = kSmallStack, .piped = row.piped});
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
    const Outcome got = run_limited("", {name}, {.resource = RLIMIT_STACK, .limit = kSmallStack});
    EXPECT_EQ(got, unlimited);
}

}  // namespace
