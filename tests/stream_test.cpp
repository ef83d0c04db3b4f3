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
#include <vector>

#include "cases.h"
#include "model.h"
#include "piped.h"
#include "src/convert/tokens.h"
#include "src/run/settings.h"
#include "threads.h"

namespace {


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
    EXPECT_EQ(run.receive_rest(), expected_outcome(input).out);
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

// The header of a format that has one is out as soon as the input is
// open, before any input comes, on one thread and on threads: whoever
// waits for the report, a person at a terminal say, sees it at once.
TEST(Stream, HeaderBeforeAnyInput) {
    const struct {
        const char* format;
        std::string header;
        std::string row;
    } kFormats[] = {
        {"tsv", "class\tmax\tmin\tgap\n", "1\t5\t5\t0\n"},
        {"csv", "class,max,min,gap\n", "1,5,5,0\n"},
    };
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=4"}) {
        for (const auto& f : kFormats) {
            Piped run({threads, "-f", f.format});
            EXPECT_EQ(run.receive(f.header.size(), 10), f.header) << threads << ", " << f.format << ": with the input open and empty";
            run.send("1 1 5\n");
            EXPECT_EQ(run.receive(f.row.size(), 10), f.row) << threads << ", " << f.format;
            EXPECT_EQ(run.exit_status(), 0) << threads << ", " << f.format;
            EXPECT_EQ(run.errors(), "") << threads << ", " << f.format;
        }
    }
}

// Stopped and continued again and again while input and output are under
// way, and sent signals whose default is to be ignored: the report is whole.
TEST(Stream, StoppedAndContinuedMeanwhile) {
    ASSERT_TRUE(kSigpipeIgnored);
    const std::string input = count_line(3000) + random_classes(3000, 7);
    const std::string expected = expected_outcome(input).out;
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

// Input and output pipes left non-blocking by whoever shares them: reads
// and writes that would wait are refused with EAGAIN, and the program waits
// for them itself; nothing is lost, even when the reader is slower than the
// report.
TEST(Stream, NonBlockingPipes) {
    ASSERT_TRUE(kSigpipeIgnored);
    const std::string input = count_line(4000) + random_classes(4000, 3);
    const std::string expected = expected_outcome(input).out;
    Piped run({}, true);
    std::thread feeder([&] {
        // In pieces with pauses, so that the program finds its input empty.
        for (std::size_t at = 0; at < input.size(); at += 50000) {
            run.send_all(input.data() + at, std::min<std::size_t>(50000, input.size() - at));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.close_input();
    });
    // Slow at first, so that the program finds its output pipe full.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run.receive(expected.size()), expected);
    feeder.join();
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(run.errors(), "");
}

// A run of digits that can never fit ends the run at once: the program does
// not wait for the end of a token that is already judged.
// So is a token that is not an integer, once as much of it as a message
// quotes, and one byte more, is at hand: exactly that much included.
TEST(Stream, EndlessDigitsAreRejectedAtOnce) {
    ASSERT_TRUE(kSigpipeIgnored);
    const std::string too_big = "classstats: line 1: " + std::string(24, '9') + "... does not fit in a 32-bit integer\n";
    const std::string not_integer = "classstats: line 1: expected an integer, found \"" + std::string(24, 'x') + "...\"\n";
    const struct {
        std::string token;
        std::string message;
    } kCases[] = {
        {std::string(100, '9'), too_big},
        {std::string(25, '9'), too_big},
        {std::string(25, 'x'), not_integer},
    };
    for (const auto& c : kCases) {
        Piped run;
        run.send("1 1 " + c.token);
        EXPECT_EQ(run.exit_status(), 1) << c.token;  // with the input still open
        EXPECT_EQ(run.errors(), c.message);
    }
}

// A token cut just past what its quote shows, and the rest sent later.
TEST(Stream, QuoteCutWhereTheInputPauses) {
    Piped run;
    run.send("1 1 " + std::string(24, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.send("yyyy\n");
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_EQ(run.errors(), "classstats: line 1: expected an integer, found \"" + std::string(24, 'x') + "...\"\n");
}

// On threads, a burst of input that comes faster than one thread converts
// it, then classes one at a time: each is reported before the next is
// sent, however much came before it, and the whole report is one thread's.
// (And so on one, the one stream the others are held to.)
TEST(Stream, BurstThenSingleClassesOnThreads) {
    ASSERT_TRUE(kSigpipeIgnored);
    constexpr int kBurst = 15000;  // some 4 MB
    constexpr int kSingles = 5;
    const std::string burst = count_line(kBurst + kSingles) + random_classes(kBurst, 11);
    ASSERT_GT(burst.size(), std::size_t{4} << 20);
    std::vector<std::string> singles;
    for (int i = 0; i < kSingles; ++i) singles.push_back("2 " + std::to_string(i * 1000 - 2000) + " 7\n");
    std::string input = burst;
    for (const std::string& single : singles) input += single;
    const Outcome one_thread = run_classstats_piped(input, {"--threads=1"});
    ASSERT_EQ(one_thread, expected_outcome(input));
    // Where the report of each single class begins in one thread's report.
    std::vector<std::size_t> starts;
    for (int i = 0; i < kSingles; ++i)
        starts.push_back(one_thread.out.find("Class " + std::to_string(kBurst + 1 + i) + "\n"));
    starts.push_back(one_thread.out.size());
    for (const int count : kThreadCounts) {
        const std::string threads = threads_option(count);
        Piped run({threads});
        std::thread feeder([&] { run.send_all(burst.data(), burst.size()); });
        std::string got = run.receive(starts[0], 10);
        if (got.size() != starts[0]) run.signal_program(SIGKILL);  // so that the feeder's writes fail
        feeder.join();
        EXPECT_EQ(got.size(), starts[0]) << threads << ": the burst's report";
        for (int i = 0; i < kSingles; ++i) {
            run.send(singles[static_cast<std::size_t>(i)]);
            const std::size_t length = starts[static_cast<std::size_t>(i) + 1] - starts[static_cast<std::size_t>(i)];
            const std::string report = run.receive(length, 10);
            EXPECT_EQ(report, one_thread.out.substr(starts[static_cast<std::size_t>(i)], length))
                << threads << ": class " << kBurst + 1 + i << " before the next is sent";
            got += report;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        run.close_input();
        got += run.receive_rest();
        EXPECT_EQ(run.exit_status(), 0) << threads;
        EXPECT_EQ(run.errors(), "") << threads;
        EXPECT_TRUE(got == one_thread.out) << threads << ": the report differs from one thread's";
    }
}

// On threads as on one, the run ends once the last announced class has
// come, while the writer still holds the pipe open: with whatever follows
// it still to come, or cut after it.
TEST(Stream, EndsAtTheLastClassWithTheInputStillOpenOnThreads) {
    const struct {
        const char* input;
        std::string out;
    } kCases[] = {
        {"1 1 5\n", kClass1},
        {"2\n1 5\n2 -1 1\n", kClass1 + "Class 2\nMax 1, Min -1,Largest gap 2\n"},
        {"1 1 5 6 7 garbage", kClass1},
        {"1 1 5\n000000000000000000000000000000000000000000000", kClass1},
    };
    for (const int count : kThreadCounts) {
        const std::string threads = threads_option(count);
        for (const auto& c : kCases) {
            Piped run({threads});
            run.send(c.input);
            EXPECT_EQ(run.receive(c.out.size(), 10), c.out) << threads << ", " << c.input;
            EXPECT_EQ(run.exit_status(), 0) << threads << ", " << c.input;  // the input still open
            EXPECT_EQ(run.errors(), "");
        }
    }
}

// With --strict, on one thread and on threads, the run reads on past the
// last class while the writer holds the pipe open: white space, however
// much (each write is taken whole, so the program is still reading), is
// fine once the writer goes; a token ends the run at once, the writer
// still there, after the completed classes.
TEST(Stream, StrictReadsOnPastTheLastClass) {
    ASSERT_TRUE(kSigpipeIgnored);
    const std::string blanks(std::size_t{1} << 20, ' ');
    for (const int count : kThreadCounts) {
        const std::string threads = threads_option(count);
        {
            Piped run({threads, "--strict"});
            run.send("1 1 5\n");
            EXPECT_EQ(run.receive(kClass1.size(), 10), kClass1) << threads;
            for (int i = 0; i < 8; ++i) run.send(blanks);
            run.send("\n");
            run.close_input();
            EXPECT_EQ(run.receive_rest(), "") << threads;
            EXPECT_EQ(run.exit_status(), 0) << threads;
            EXPECT_EQ(run.errors(), "") << threads;
        }
        {
            Piped run({threads, "--strict"});
            run.send("1 1 5\n");
            EXPECT_EQ(run.receive(kClass1.size(), 10), kClass1) << threads;
            run.send(blanks + "\n\n6 ");
            EXPECT_EQ(run.exit_status(), 1) << threads;  // with the input still open
            EXPECT_EQ(run.errors(), "classstats: line 4: input goes on after the last of 1 classes: \"6\"\n") << threads;
        }
    }
}

// Input already in the pipe when the program starts, its writer still
// there: every class it completes is reported at once, whatever the threads
// (the first pieces are read before any other thread starts), and wherever
// what has come stops: inside a long run of zeros or a token, right after
// a value count, or at the end of the first pieces, which hold 128 KiB and
// a carried token's room (a piece as the program cuts it).
TEST(Stream, WaitingInputReportedWholeOnThreads) {
    constexpr std::size_t kPiece = kPieceBytes + kCarriedBytes;
    const struct {
        const char* name;
        std::size_t whole_bytes;  // of whole classes, then `rest`
        std::string rest;
    } kRows[] = {
        {"inside_a_long_zero_run", kPiece - 4, "1\n" + std::string(5000, '0')},
        {"inside_a_token", kPiece - 4, "1\n1234"},
        {"right_after_a_count", kPiece - 4, "2\n"},
        {"at_the_first_piece_boundary", kPiece, "1\n12"},
        {"at_the_second_piece_boundary", 2 * kPiece, "1\n12"},
        {"at_the_third_piece_boundary", 3 * kPiece, "1\n12"},
    };
    for (const auto& row : kRows) {
        // The class count, then one-value classes of 4 bytes each and
        // blank lines up to whole_bytes, then one class more, cut short.
        std::size_t count = (row.whole_bytes - 8) / 4;
        const std::string header = count_line(count + 1);
        count = (row.whole_bytes - header.size()) / 4;
        std::string body;
        for (std::size_t i = 0; i < count; ++i) body += "1\n" + std::to_string(i % 10) + "\n";
        body += std::string(row.whole_bytes - header.size() - body.size(), '\n');
        const std::string expected = run_classstats(count_line(count) + body).out;
        const std::string waiting = header + body + row.rest;
        ASSERT_EQ(count_line(count + 1), header) << row.name;
        for (const char* threads : {"--threads=1", "--threads=2", "--threads=4", "--threads=15"}) {
            Piped run({threads}, false, waiting);
            if (!run.prefilled()) GTEST_SKIP() << "the system will not let a pipe hold " << waiting.size() << " bytes";
            EXPECT_TRUE(run.receive(expected.size(), 10) == expected) << row.name << ", " << threads << ": not every class at once";
        }
    }
}

}  // namespace
