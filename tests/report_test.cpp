// End-to-end behaviour of classstats: given input bytes and a command line,
// the exact standard output, standard error and exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cases.h"
#include "model.h"
#include "run.h"
#include "simd_kinds.h"
#include "src/run/kernels.h"
#include "threads.h"

namespace {

class Report : public testing::TestWithParam<Case> {};

TEST_P(Report, WritesExactlyThisFromAFile) {
    const Case& c = GetParam();
    EXPECT_EQ(run_classstats(c.input, args_of(c)), (Outcome{c.out, c.err, c.status}));
}

TEST_P(Report, WritesExactlyThisFromAPipe) {
    const Case& c = GetParam();
    EXPECT_EQ(run_classstats_piped(c.input, args_of(c)), (Outcome{c.out, c.err, c.status}));
}

// The model the randomized tests trust agrees with every case here.
TEST_P(Report, ModelAgrees) {
    const Case& c = GetParam();
    EXPECT_EQ(expected_outcome(c.input, "", c.strict), (Outcome{c.out, c.err, c.status}));
}

const auto kName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(WellFormed, Report, testing::ValuesIn(kWellFormed), kName);
INSTANTIATE_TEST_SUITE_P(Rejected, Report, testing::ValuesIn(kRejected), kName);

// A class of the largest size the program holds, in descending order.
TEST(Capacity, FiftyValues) {
    std::string input = "1\n50\n";
    for (int v = 50; v >= 1; --v) input += std::to_string(v * 3) + " ";
    EXPECT_EQ(run_classstats(input), (Outcome{"Class 1\nMax 150, Min 3,Largest gap 3\n", "", 0}));
}

// Integers and runs of white space longer than any block the program reads
// at once; and a long input, whose tokens straddle many block boundaries.
TEST(LongInput, TokensLongerThanAnyBlock) {
    const std::string zeros(3 << 20, '0');
    const std::string spaces(3 << 20, ' ');
    const std::string input = "2" + spaces + "1\n-" + zeros + "42" + spaces + "2 " + zeros + " 7\n";
    EXPECT_EQ(run_classstats(input),
              (Outcome{"Class 1\nMax -42, Min -42,Largest gap 0\nClass 2\nMax 7, Min 0,Largest gap 7\n", "", 0}));
}

TEST(LongInput, OverflowFoundInLongRunOfDigits) {
    const std::string input = "1 1 " + std::string(1 << 20, '0') + std::string(1 << 20, '9');
    EXPECT_EQ(run_classstats(input),
              (Outcome{"", "classstats: line 1: " + std::string(24, '0') + "... does not fit in a 32-bit integer\n", 1}));
}

TEST(LongInput, LetterAfterLongRunOfZeros) {
    const std::string input = "1 1 " + std::string(1 << 20, '0') + "x";
    EXPECT_EQ(run_classstats(input),
              (Outcome{"", "classstats: line 1: expected an integer, found \"" + std::string(24, '0') + "...\"\n", 1}));
}

TEST(LongInput, LineNumbersCountEveryNewline) {
    const std::string input = "2\n1 5" + std::string(1000000, '\n') + "1 z\n";
    EXPECT_EQ(run_classstats(input),
              (Outcome{kClass1, "classstats: line 1000002: expected an integer, found \"z\"\n", 1}));
}

TEST(Faults, UnreadableInput) {
    EXPECT_EQ(run_classstats_on("/tmp"), (Outcome{"", "classstats: standard input: Is a directory\n", 1}));
}

TEST(Faults, FullOutput) {
    const Outcome got = run_classstats_into("1 1 5\n", "/dev/full");
    EXPECT_EQ(got.err, "classstats: write error: No space left on device\n");
    EXPECT_EQ(got.status, 1);
}

TEST(Faults, FullOutputAndBadInputReportsTheWriteError) {
    const Outcome got = run_classstats_into("2 1 5 x\n", "/dev/full");
    EXPECT_EQ(got.err, "classstats: write error: No space left on device\n");
    EXPECT_EQ(got.status, 1);
}

TEST(Faults, ClosedOutput) {
    EXPECT_EQ(run_classstats_without_output("1 1 5\n"), (Outcome{"", "classstats: write error: Bad file descriptor\n", 1}));
    // Nothing to write, nothing wrong.
    EXPECT_EQ(run_classstats_without_output("0\n"), (Outcome{"", "", 0}));
}

// On threads as on one, a closed standard input is a read error: no
// descriptor the program opens for itself (the pipe that wakes a reader)
// stands in for it.
TEST(Faults, ClosedInputOrOutputOnAnyThreads) {
    for (const int threads : kThreadCounts) {
        EXPECT_EQ(run_classstats_without_input({threads_option(threads), "-f", "tsv"}),
                  (Outcome{"class\tmax\tmin\tgap\n", "classstats: standard input: Bad file descriptor\n", 1}))
            << threads;
    }
}

// On threads, a full or a closed standard output as on one: the text of a
// piece is dropped once a write of it fails, however much of it is still
// to be made, and a piece with no classes writes nothing, so that a closed
// output that is never written to is no fault.
TEST(Faults, FullOrClosedOutputOnThreads) {
    const std::string singles =
        count_line(400000) + class_lines(400000, [](int i) { return std::vector<std::int64_t>{i % 10}; });
    // Reports nearly as long as any can be, so that the one after a write
    // that failed does not fit the room left in the piece's text.
    const std::string widest =
        count_line(400000) + class_lines(400000, [](int) { return std::vector<std::int64_t>{-2147483648}; });
    const std::string blanks = "0" + std::string(300000, ' ');  // three of the program's pieces
    const std::string full = "classstats: write error: No space left on device\n";
    const std::string closed = "classstats: write error: Bad file descriptor\n";
    const struct {
        const char* name;
        const std::string& input;
        const char* format;
        bool closed;  // else into /dev/full
        Outcome outcome;
    } kCases[] = {
        {"one_value_classes_into_a_full_disk", singles, "text", false, {"", full, 1}},
        {"one_value_classes_with_output_closed", singles, "text", true, {"", closed, 1}},
        {"widest_reports_into_a_full_disk", widest, "json", false, {"", full, 1}},
        {"no_classes_into_a_full_disk", blanks, "text", false, {"", "", 0}},
        {"no_classes_with_output_closed", blanks, "text", true, {"", "", 0}},
    };
    for (const auto& c : kCases) {
        for (const int threads : kThreadCounts) {
            const Args args = {threads_option(threads), "--format", c.format};
            const Outcome got = c.closed ? run_classstats_without_output(c.input, args)
                                         : run_classstats_into(c.input, "/dev/full", args);
            EXPECT_EQ(got, c.outcome) << c.name << ", " << threads;
        }
    }
}

// With too little memory for the threads, a large file is read on one.
TEST(Faults, LittleMemoryForThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    if (classstats_emulated()) GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
    // Some 4 MB: well past the size at which threads start.
    const std::string input =
        count_line(200000) + class_lines(200000, [](int i) { return std::vector<std::int64_t>{i, -7, i * 3}; });
    const Outcome alone = run_classstats(input, {"--threads=1"});
    ASSERT_EQ(alone.status, 0);
    const TemporaryFile in(input, true), out("", true);
    // 16 MiB of address space: less than one thread's stack.
    const std::string command =
        "ulimit -v 16384 && " + classstats_shell_command() + " --threads=8 < " + in.path() + " > " + out.path();
    EXPECT_EQ(run_shell(command), 0);
    EXPECT_EQ(out.content(), alone.out);
#endif
}

// The output formats for other programs.
TEST(Formats, EachFormat) {
    const std::string input = "2\n4\n10 -5 10 0\n1\n42\n";
    const std::string tsv_rows = "1\t10\t-5\t10\n2\t42\t42\t0\n";
    const std::string tsv = "class\tmax\tmin\tgap\n" + tsv_rows;
    const std::string csv_rows = "1,10,-5,10\n2,42,42,0\n";
    const std::string csv = "class,max,min,gap\n" + csv_rows;
    const std::string json =
        "{\"class\":1,\"max\":10,\"min\":-5,\"gap\":10}\n{\"class\":2,\"max\":42,\"min\":42,\"gap\":0}\n";
    const struct {
        Args args;
        std::string out;
    } kCases[] = {
        {{"--format=text"}, kExampleReport},
        {{"--format=tsv"}, tsv},
        {{"--format", "tsv"}, tsv},
        {{"-f", "csv"}, csv},
        {{"--format=csv"}, csv},
        {{"-f", "json"}, json},
        {{"-fjson"}, json},
        // No header: only the formats that have one change.
        {{"--no-header", "-f", "tsv"}, tsv_rows},
        {{"-H", "--format=csv"}, csv_rows},
        {{"-Hfcsv"}, csv_rows},
        {{"--format=csv", "--no-header"}, csv_rows},
        {{"-H"}, kExampleReport},
        {{"-H", "-f", "json"}, json},
    };
    for (const auto& c : kCases) EXPECT_EQ(run_classstats(input, c.args), (Outcome{c.out, "", 0})) << c.args[0];
    // The widest numbers, which a gap beyond 32 signed bits is.
    EXPECT_EQ(run_classstats("1 2 2147483647 -2147483648", {"-f", "json"}),
              (Outcome{"{\"class\":1,\"max\":2147483647,\"min\":-2147483648,\"gap\":4294967295}\n", "", 0}));
    EXPECT_EQ(run_classstats("1 2 2147483647 -2147483648", {"-f", "csv"}),
              (Outcome{"class,max,min,gap\n1,2147483647,-2147483648,4294967295\n", "", 0}));
}

// A fault ends every format the same way: the classes before it, then the
// message; a header comes first even when no class is complete.
TEST(Formats, FaultAfterCompletedClasses) {
    const std::string message = "classstats: line 1: expected an integer, found \"x\"\n";
    EXPECT_EQ(run_classstats("2 1 5 1 x", {"-f", "tsv"}), (Outcome{"class\tmax\tmin\tgap\n1\t5\t5\t0\n", message, 1}));
    EXPECT_EQ(run_classstats("2 1 5 1 x", {"-f", "csv"}), (Outcome{"class,max,min,gap\n1,5,5,0\n", message, 1}));
    EXPECT_EQ(run_classstats("2 1 5 1 x", {"-f", "json"}),
              (Outcome{"{\"class\":1,\"max\":5,\"min\":5,\"gap\":0}\n", message, 1}));
    EXPECT_EQ(run_classstats("x", {"-f", "csv"}), (Outcome{"class,max,min,gap\n", message, 1}));
    EXPECT_EQ(run_classstats("x", {"-f", "csv", "-H"}), (Outcome{"", message, 1}));
}

const std::string kTryHelp = "Try 'classstats --help' for more information.\n";

TEST(CommandLine, UsageErrors) {
    const struct {
        Args args;
        std::string message;
    } kCases[] = {
        {{"-x"}, "classstats: unknown option '-x'\n"},
        {{"--frobnicate"}, "classstats: unknown option '--frobnicate'\n"},
        {{"--format"}, "classstats: option '--format' needs an argument\n"},
        {{"-f"}, "classstats: option '-f' needs an argument\n"},
        // A short option is named alone, not as the cluster it ends.
        {{"-Hf"}, "classstats: option '-f' needs an argument\n"},
        {{"-Hj"}, "classstats: option '-j' needs an argument\n"},
        {{"-j"}, "classstats: option '-j' needs an argument\n"},
        // A long one as it was written, abbreviated or not.
        {{"--form"}, "classstats: option '--form' needs an argument\n"},
        {{"--format=xml"}, "classstats: unknown format 'xml' (use text, tsv, csv or json)\n"},
        {{"--format=a b"}, "classstats: unknown format 'a b' (use text, tsv, csv or json)\n"},
        {{"--threads"}, "classstats: option '--threads' needs an argument\n"},
        {{"--no-header=yes"}, "classstats: option '--no-header' takes no argument\n"},
        {{"--strict=yes"}, "classstats: option '--strict' takes no argument\n"},
        {{"-j", "0"}, "classstats: invalid number of threads '0' (use a whole number from 1; at most 16 are used)\n"},
        {{"--threads=two"}, "classstats: invalid number of threads 'two' (use a whole number from 1; at most 16 are used)\n"},
        {{"--threads=4x"}, "classstats: invalid number of threads '4x' (use a whole number from 1; at most 16 are used)\n"},
        {{"a.txt", "b.txt"}, "classstats: more than one FILE ('a.txt' and 'b.txt')\n"},
        {{"--help=x"}, "classstats: option '--help' takes no argument\n"},
        {{"--version=1"}, "classstats: option '--version' takes no argument\n"},
        {{"--vers=", "a.txt"}, "classstats: option '--vers' takes no argument\n"},
        {{"-\x1b[2J"}, "classstats: unknown option '-\\x1b'\n"},
        // A word longer than a message quotes is cut, and says so.
        {{"--frobnicate-every-class-twice"}, "classstats: unknown option '--frobnicate-every-class...'\n"},
        {{"--format=" + std::string(30, 'x')}, "classstats: unknown format '" + std::string(24, 'x') + "...' (use text, tsv, csv or json)\n"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(run_classstats("1 1 5\n", c.args), (Outcome{"", c.message + kTryHelp, 2})) << c.args[0];
    }
}

// CLASSSTATS_SIMD set (or, for null, unset) for the runs of the program
// while it lives, and unset again after.
class SimdChosen {
public:
    explicit SimdChosen(const char* name) {
        if (name != nullptr) setenv("CLASSSTATS_SIMD", name, 1);
        else unsetenv("CLASSSTATS_SIMD");
    }
    ~SimdChosen() { unsetenv("CLASSSTATS_SIMD"); }
    SimdChosen(const SimdChosen&) = delete;
    SimdChosen& operator=(const SimdChosen&) = delete;
};

// Each kind of vector code this processor has, named, and the baseline,
// and the variable set but empty: the same report.
TEST(Environment, EachVectorKindGivesTheSameReport) {
    const std::string input = "2\n4\n10 -5 10 0\n1\n42\n" + std::string(200, ' ');
    std::vector<std::string> names = {"baseline", ""};
    for (const Simd simd : runnable_simd()) names.push_back(simd_label(simd));
    for (const std::string& name : names) {
        const SimdChosen chosen(name.c_str());
        EXPECT_EQ(run_classstats(input), (Outcome{kExampleReport, "", 0})) << name;
    }
}

// A name that is no kind's ends the run at once, naming the kinds, with the
// status of a wrong command line but no pointer at --help, which does not
// tell the environment.
TEST(Environment, UnknownVectorKind) {
    for (const char* name : {"foo", "AVX2", "avx2 ", "native", "-f"}) {
        const SimdChosen chosen(name);
        EXPECT_EQ(run_classstats("1 1 5\n"),
                  (Outcome{"", std::string("classstats: CLASSSTATS_SIMD: unknown vector kind '") + name +
                                   "'; the kinds are portable, sse2, avx2, avx512, baseline\n",
                           2}))
            << name;
    }
    const SimdChosen chosen("\x1b[2J");
    EXPECT_EQ(run_classstats("1 1 5\n").err,
              "classstats: CLASSSTATS_SIMD: unknown vector kind '\\x1b[2J'; the kinds are portable, sse2, avx2, avx512, baseline\n");
}

// A kind this processor lacks is never run in its place: the run ends, and
// --version says it would.
TEST(Environment, VectorKindTheProcessorLacks) {
    std::vector<const char*> lacking;
    for (const SimdKind& kind : simd_kinds())
        if (!processor_has(kind.simd)) lacking.push_back(kind.name);
    if (lacking.empty()) GTEST_SKIP() << "this processor has every kind of vector code, so none can be asked for that it lacks";
    for (const char* name : lacking) {
        const SimdChosen chosen(name);
        const std::string message = std::string("CLASSSTATS_SIMD: '") + name + "' is not supported by this processor";
        EXPECT_EQ(run_classstats("1 1 5\n"), (Outcome{"", "classstats: " + message + "\n", 2}));
        const Outcome version = run_classstats("", {"--version"});
        EXPECT_NE(version.out.find("\nVector code: none (a run ends with status 2: " + message + ")\n"), std::string::npos)
            << version.out;
    }
}

// --version names the vector code a run would use, as CLASSSTATS_SIMD
// chooses, and every kind this processor runs; one that a run refuses is
// told there, in the run's own message, with status 0 all the same.  The
// first line stays the program and its version alone, for scripts.
TEST(Environment, VersionNamesTheVectorCode) {
    std::string kinds;
    for (const Simd simd : runnable_simd()) kinds += (kinds.empty() ? "" : ", ") + std::string(simd_label(simd));
    const std::string best = simd_label(runnable_simd().back());
#if defined(__x86_64__)
    const std::string baseline = "sse2";
#else
    const std::string baseline = "portable";
#endif
    const struct {
        const char* simd;  // null: unset
        std::string used;
    } kCases[] = {
        {nullptr, best},
        {"", best},
        {"portable", "portable"},
        {"baseline", baseline},
        {"avx3", "none (a run ends with status 2: CLASSSTATS_SIMD: unknown vector kind 'avx3'; "
                 "the kinds are portable, sse2, avx2, avx512, baseline)"},
    };
    for (const auto& c : kCases) {
        const SimdChosen chosen(c.simd);
        EXPECT_EQ(run_classstats("", {"--version"}),
                  (Outcome{"classstats " CLASSSTATS_VERSION "\nVector code: " + c.used +
                               "\nVector code this processor runs: " + kinds +
                               "\nCopyright (c) 2026 the classstats authors\n"
                               "License MIT: <https://opensource.org/license/mit>\n",
                           "", 0}))
            << (c.simd == nullptr ? "unset" : c.simd);
    }
}

// Any whole number of threads from 1 gives the same report, however many
// more it is than the program would use.
TEST(CommandLine, ThreadCounts) {
    const std::string input = "2\n4\n10 -5 10 0\n1\n42\n";
    for (const Args& args : {Args{"-j1"}, Args{"-j", "4"}, Args{"--threads", "2"}, Args{"--threads=64"},
                             Args{"--threads=99999999999"}})
        EXPECT_EQ(run_classstats(input, args), (Outcome{kExampleReport, "", 0})) << args.back();
}

TEST(CommandLine, HelpAndVersion) {
    const Outcome help = run_classstats("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: classstats [OPTION]... [FILE]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--format"), std::string::npos);
    EXPECT_NE(help.out.find("--threads"), std::string::npos);
    EXPECT_NE(help.out.find("--no-header"), std::string::npos);
    // The environment, with every name it takes, and what status 2 covers.
    const std::size_t environment = help.out.find("\nEnvironment: CLASSSTATS_SIMD ");
    ASSERT_NE(environment, std::string::npos) << help.out;
    std::string paragraph = help.out.substr(environment, help.out.find("\n\n", environment) - environment);
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    std::vector<std::string> names = {"baseline"};
    for (const SimdKind& kind : simd_kinds()) names.emplace_back(kind.name);
    for (const std::string& name : names) {
        EXPECT_TRUE(paragraph.find(" " + name + " ") != std::string::npos || paragraph.find(" " + name + ",") != std::string::npos)
            << name << " in " << paragraph;
    }
    EXPECT_NE(help.out.find("2 for a wrong command line or a CLASSSTATS_SIMD"), std::string::npos) << help.out;
    const std::string ending = "\nFull documentation: man classstats\n";
    EXPECT_EQ(help.out.substr(help.out.size() - ending.size()), ending);
    // The rest of --version is in Environment.VersionNamesTheVectorCode.
    EXPECT_EQ(run_classstats("", {"--version"}).out.rfind("classstats " CLASSSTATS_VERSION "\n", 0), 0u);
    EXPECT_EQ(run_classstats_into("", "/dev/full", {"--help"}).status, 1);
    EXPECT_EQ(run_classstats_into("", "/dev/full", {"--version"}).status, 1);
}

// A file operand; "-" and no operand are standard input; "--" ends the
// options, so that a file whose name begins with "-" can be read.
class Files : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/classstats-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string dir_;
};

TEST_F(Files, Operand) {
    const std::string path = file("data.txt", "2\n4\n10 -5 10 0\n1\n42\n");
    EXPECT_EQ(run_classstats("1 1 7\n", {path}), (Outcome{kExampleReport, "", 0}));
    EXPECT_EQ(run_classstats("1 1 5\n", {"-"}), (Outcome{kClass1, "", 0}));
    EXPECT_EQ(run_classstats("1 1 5\n", {"-f", "text", "--", "-"}), (Outcome{kClass1, "", 0}));
    const std::string dashed = file("-x", "1 1 5\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(run_classstats("", {"--", "-x"}), (Outcome{kClass1, "", 0}));
    // Options may follow the operand, but not "--".
    const std::string json =
        "{\"class\":1,\"max\":10,\"min\":-5,\"gap\":10}\n{\"class\":2,\"max\":42,\"min\":42,\"gap\":0}\n";
    EXPECT_EQ(run_classstats("", {path, "-f", "json"}), (Outcome{json, "", 0}));
    EXPECT_EQ(run_classstats("", {"--", "-x", "--format=json"}),
              (Outcome{"", "classstats: more than one FILE ('-x' and '--format=json')\n" + kTryHelp, 2}));
}

// A fault of a named file names it, quoted as the command line's words are,
// with the bytes that are not printable escaped, as input is.
TEST_F(Files, FaultsNameTheFile) {
    const std::string bad = file("bad.txt", "2\n1 5\n\n1 x\n");
    const std::string odd = file("odd\x1b[2J\t.txt", "1 x\n");
    const std::string short_file = file("short.txt", "3 1 5\n");
    const std::string big = std::string(5000, 'n');
    const struct {
        std::string name;
        Outcome outcome;
    } kCases[] = {
        {bad, {kClass1, "classstats: '" + bad + "': line 4: expected an integer, found \"x\"\n", 1}},
        {dir_ + "/missing.txt", {"", "classstats: '" + dir_ + "/missing.txt': No such file or directory\n", 1}},
        {dir_, {"", "classstats: '" + dir_ + "': Is a directory\n", 1}},
        {odd, {"", "classstats: '" + dir_ + "/odd\\x1b[2J\\x09.txt': line 1: expected an integer, found \"x\"\n", 1}},
        {dir_ + "/gone\x7f", {"", "classstats: '" + dir_ + "/gone\\x7f': No such file or directory\n", 1}},
        {short_file, {kClass1, "classstats: '" + short_file + "': line 1: input ends after 1 of 3 classes\n", 1}},
        {"", {"", "classstats: '': No such file or directory\n", 1}},
        {" ", {"", "classstats: ' ': No such file or directory\n", 1}},
        // Longer than any path: cut where the system would refuse it anyway.
        {big, {"", "classstats: '" + big.substr(0, 4096) + "...': File name too long\n", 1}},
    };
    for (const auto& c : kCases) EXPECT_EQ(run_classstats("", {c.name}), c.outcome) << c.name;
    const std::string trailing = file("trailing.txt", "1 1 5\n\n6\n");
    EXPECT_EQ(run_classstats("", {"--strict", trailing}),
              (Outcome{kClass1, "classstats: '" + trailing + "': line 3: input goes on after the last of 1 classes: \"6\"\n", 1}));
}

// Whoever reads the file after classstats gets what it did not use.
TEST_F(Files, RestOfTheInputIsLeftForTheNextReader) {
    const std::string path = file("two.txt", "1 1 5\nrest of it\n");
    const std::string command =
        "{ " + classstats_shell_command() + "; cat; } < " + path + " > " + dir_ + "/out.txt 2>&1";
    ASSERT_EQ(run_shell(command), 0);
    std::ifstream out(dir_ + "/out.txt");
    const std::string got((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, kClass1 + "rest of it\n");
}

}  // namespace
