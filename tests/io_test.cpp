// The program's code under every way of reading and writing: input in pieces
// of every small size, reads and writes interrupted by signals or refused
// for a moment (a non-blocking descriptor), writes that take only part of
// what they are given; and a regular file read on several threads, cut into
// pieces as small as a few bytes, with the vector code or its baseline.
// Whatever the way, the outcome is the same, byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "cases.h"
#include "interposed.h"
#include "model.h"
#include "plans.h"

namespace {

struct Plan {
    const char* name;
    IoPlan plan;
};

const Plan kPlans[] = {
    {"whole", {}},
    {"one_byte_reads", {.read_piece = 1}},
    {"two_byte_reads", {.read_piece = 2}},
    {"three_byte_reads_and_writes", {.read_piece = 3, .write_piece = 3}},
    {"seven_byte_reads", {.read_piece = 7}},
    {"every_second_call_interrupted", {.interrupt_every = 2}},
    {"pieces_and_interruptions", {.read_piece = 5, .write_piece = 4, .interrupt_every = 3}},
    {"one_byte_writes_interrupted", {.write_piece = 1, .interrupt_every = 2}},
    {"non_blocking", {.refuse_every = 2}},
    {"non_blocking_in_pieces", {.read_piece = 3, .write_piece = 2, .refuse_every = 3}},
    {"regular_file", {.regular_file = true}},
    {"one_thread_pieces_of_3", {.regular_file = true, .threads = kOneThreadRing, .piece_bytes = 3}},
    {"three_threads_pieces_of_1", {.regular_file = true, .threads = kThreeThreads, .piece_bytes = 1}},
    {"two_threads_pieces_of_2", {.regular_file = true, .threads = kTwoThreads, .piece_bytes = 2}},
    {"three_threads_pieces_of_5", {.regular_file = true, .threads = kThreeThreads, .piece_bytes = 5}},
    {"seven_threads_pieces_of_64", {.regular_file = true, .threads = kSevenThreads, .piece_bytes = 64}},
    {"three_threads_pieces_of_200", {.regular_file = true, .threads = kThreeThreads, .piece_bytes = 200}},
    {"threads_in_small_reads_interrupted",
     {.read_piece = 3, .interrupt_every = 4, .regular_file = true, .threads = kTwoThreads, .piece_bytes = 7}},
    // A pipe on threads: its reader hands on each piece cut after its last
    // white space, the token cut there carried to the next.
    {"pipe_one_thread_pieces_of_1", {.threads = kOneThreadRing, .piece_bytes = 1}},
    {"pipe_threads_pieces_of_2", {.threads = kTwoThreads, .piece_bytes = 2}},
    {"pipe_threads_pieces_of_5", {.threads = kThreeThreads, .piece_bytes = 5}},
    {"pipe_threads_pieces_of_64", {.threads = kSevenThreads, .piece_bytes = 64}},
    {"pipe_threads_pieces_of_200", {.threads = kThreeThreads, .piece_bytes = 200}},
    {"pipe_threads_own_pieces", {.threads = kTwoThreads}},
    {"pipe_threads_one_byte_reads", {.read_piece = 1, .threads = kTwoThreads, .piece_bytes = 5}},
    {"pipe_threads_seven_byte_reads_and_writes",
     {.read_piece = 7, .write_piece = 3, .threads = kSevenThreads, .piece_bytes = 2}},
    {"pipe_threads_interrupted",
     {.read_piece = 5, .write_piece = 4, .interrupt_every = 3, .threads = kThreeThreads, .piece_bytes = 64}},
    {"pipe_threads_non_blocking", {.refuse_every = 2, .threads = kTwoThreads, .piece_bytes = 1}},
    {"pipe_threads_non_blocking_in_pieces",
     {.read_piece = 3, .write_piece = 2, .refuse_every = 3, .threads = kSevenThreads, .piece_bytes = 5}},
    {"pipe_threads_refused_and_interrupted",
     {.read_piece = 2, .interrupt_every = 5, .refuse_every = 3, .threads = kThreeThreads, .piece_bytes = 200}},
    // Every other look at the pipe, whether more has come, interrupted.
    {"pipe_threads_looks_interrupted", {.read_piece = 3, .threads = kThreeThreads, .piece_bytes = 5, .look_fails_with = EINTR}},
};

// Each plan with each kind of vector code this processor runs.
struct Way {
    Plan plan;
    Simd simd;
    IoPlan io() const {
        IoPlan io = plan.plan;
        io.simd = simd;
        return io;
    }
};

std::vector<Way> ways() {
    std::vector<Way> list;
    for (const Simd simd : runnable_simd())
        for (const Plan& plan : kPlans) list.push_back({plan, simd});
    return list;
}

void PrintTo(const Way& way, std::ostream* os) { *os << way.plan.name << "/" << simd_label(way.simd); }

class Ways : public testing::TestWithParam<Way> {};

// Every case of the end-to-end tables, exactly as they say.
TEST_P(Ways, EveryCase) {
    for (const auto* table : {&kWellFormed, &kRejected}) {
        for (const Case& c : *table) {
            EXPECT_EQ(run_interposed(c.input, GetParam().io(), args_of(c)), (Outcome{c.out, c.err, c.status})) << c.name;
        }
    }
}

// The same with white space around, so that the vector code, which needs
// room ahead, meets each token rather than leaving it to the reference
// reading near the end; the model says what the outcome must be.
TEST_P(Ways, EveryCaseWithRoomAround) {
    for (const auto* table : {&kWellFormed, &kRejected}) {
        for (const Case& c : *table) {
            if (c.input.rfind("\xef\xbb\xbf", 0) == 0 || c.input.rfind("\xff\xfe", 0) == 0 || c.input.rfind("\xfe\xff", 0) == 0)
                continue;  // a byte order mark counts only at the very start
            const std::string input = std::string(150, ' ') + c.input + std::string(300, ' ') + "\n";
            const Outcome got = run_interposed(input, GetParam().io(), args_of(c));
            EXPECT_EQ(mismatch(input, got, c.strict), "") << c.name;
        }
    }
}

// A cut that falls just at the end of the quote: the message shows the cut.
TEST_P(Ways, QuoteCutAtAReadBoundary) {
    const std::string input = "1 1 " + std::string(24, 'x') + "yyyy\n";
    EXPECT_EQ(run_interposed(input, GetParam().io()),
              (Outcome{"", "classstats: line 1: expected an integer, found \"" + std::string(24, 'x') + "...\"\n", 1}));
}

// Many well-formed and faulty inputs, at random, against the model.
TEST_P(Ways, RandomInputs) {
    std::mt19937 random(12345);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const char* const kOdd[] = {"x", "1.5", "-", "+", "5:", "/5", "\xb5", "99999999999", "0000000000000000000001", "\x7f"};
    for (int round = 0; round < 40; ++round) {
        std::string input;
        const int classes = pick(0, 30);
        input += std::to_string(classes) + (pick(0, 1) ? "\n" : " ");
        for (int i = 0; i < classes; ++i) {
            const int count = pick(0, 20) == 0 ? pick(-1, 51) : pick(1, 50);
            input += std::to_string(count) + "\n";
            for (int j = 0; j < count; ++j) {
                if (pick(0, 400) == 0) {
                    input += kOdd[pick(0, 9)];
                } else {
                    const int kind = pick(0, 3);
                    const std::int64_t value = kind == 0 ? pick(-1000, 1000) : static_cast<std::int32_t>(random());
                    if (kind == 3 && value >= 0) input += "+00";
                    input += std::to_string(value);
                }
                input += pick(0, 5) == 0 ? "\n" : pick(0, 8) == 0 ? "\t \r\n" : " ";
            }
        }
        if (pick(0, 3) == 0) input.resize(static_cast<std::size_t>(pick(0, static_cast<int>(input.size()))));
        const Outcome got = run_interposed(input, GetParam().io());
        EXPECT_EQ(mismatch(input, got), "") << "round " << round << ", input: " << input;
        if (round % 2 != 0) continue;
        // With --strict, and white space or a token of any kind after it.
        std::mt19937 after(static_cast<std::uint32_t>(round));
        const auto tail_pick = [&after](int high) { return std::uniform_int_distribution<int>(0, high)(after); };
        std::string strict_input = input + (tail_pick(1) ? "\n" : " \t ");
        const int tail = tail_pick(3);
        if (tail == 1) strict_input += std::to_string(static_cast<std::int32_t>(after()));
        if (tail == 2) strict_input += kOdd[tail_pick(9)];
        if (tail_pick(1)) strict_input += " 7\r\n";
        const Outcome strict_got = run_interposed(strict_input, GetParam().io(), {"--strict"});
        EXPECT_EQ(mismatch(strict_input, strict_got, true), "") << "round " << round << ", --strict, input: " << strict_input;
    }
}

// Well-formed inputs at random, with every statistic (--stats=all), in
// text and in json, against the model: the chosen report on every way of
// reading, where it is formatted by the stream's Report or by the ring.
TEST_P(Ways, RandomInputsEveryStatistic) {
    std::mt19937 random(4321);
    const std::vector<std::string> all = {"max", "min", "gap", "count", "sum", "mean", "median", "range"};
    for (int round = 0; round < 12; ++round) {
        const int classes = static_cast<int>(random() % 30);
        const std::string input = count_line(classes) + class_lines(classes, [&random](int i) {
            std::vector<std::int64_t> values(1 + random() % 50);
            for (std::int64_t& value : values)
                value = i % 2 ? static_cast<std::int32_t>(random()) : static_cast<std::int64_t>(random() % 11) - 5;
            return values;
        });
        const std::string format = round % 2 ? "json" : "text";
        EXPECT_EQ(run_interposed(input, GetParam().io(), {"--stats=all", "--format=" + format}),
                  expected_statistics(input, all, format))
            << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, Ways, testing::ValuesIn(ways()), [](const auto& info) {
    return std::string(info.param.plan.name) + "_" + simd_label(info.param.simd);
});

// Every split of a token across two reads, at every offset.
TEST(Pieces, EverySplitOfATokenAcrossReads) {
    const std::string input = "1 2 -000000000000000002147483648 +02147483647\n";
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
        const Outcome got = run_interposed(input, {.read_piece = piece});
        EXPECT_EQ(got, (Outcome{"Class 1\nMax 2147483647, Min -2147483648,Largest gap 4294967295\n", "", 0})) << piece;
    }
}

// Every cut of a file into pieces, at every size, on two threads.
TEST(Pieces, EveryPieceSize) {
    const std::string input = "3\n2 -000000000000000002147483648 +02147483647\n1 7\n2\n\n5\n\n\n6 z\n";
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
        const Outcome got = run_interposed(input, file_on(kTwoThreads, piece));
        EXPECT_EQ(mismatch(input, got), "") << piece;
    }
}

// Dense one-digit tokens to the very end of the file, cut at every piece
// size: the last piece, however partial, holds as many tokens as its bytes
// can, on each thread plan.
TEST(Pieces, DenseTokensToTheEndAtEveryPieceSize) {
    const DenseClasses dense = dense_classes(12);  // with no newline at its end
    const std::string& input = dense.input;
    for (const int threads : kThreadCounts) {
        for (std::size_t piece = 1; piece <= 70; ++piece) {
            const Outcome got = run_interposed(input, file_on(threads, piece));
            ASSERT_EQ(got, (Outcome{dense.out, "", 0})) << "pieces of " << piece;
        }
    }
}

// More classes than the threads hand about in one batch, and of every
// size, so that batches fill by classes and by values: the same report as
// one stream gives.
TEST(Pieces, ManyBatchesOnThreadsAsOnOne) {
    std::mt19937 random(21);
    const std::string input = count_line(9000) + class_lines(9000, [&random](int i) {
        std::vector<std::int64_t> values(i % 7 == 0 ? 50 : 1 + random() % 6);
        for (std::int64_t& value : values) value = static_cast<std::int32_t>(random()) >> (random() % 31);
        return values;
    });
    // And classes of one value, so that batches fill by classes first.
    const std::string singles =
        count_line(6000) + class_lines(6000, [](int i) { return std::vector<std::int64_t>{i % 10 - 5}; });
    std::vector<IoPlan> plans;
    for (const int threads : kThreadCounts) plans.push_back(file_on(threads, 4096));
    for (const std::string& text : {input, singles})
        EXPECT_EQ(expect_as_one_stream(text, kStreamFile, plans).outcome, expected_outcome(text));
}

// A pipe on threads, cut into pieces of every small size: its reader ends
// each piece after its last white space and carries the token cut there to
// the next, shortened to a few of its leading zeros, or ends the input
// there if it is already judged faulty.  Whatever the cuts, the outcome is
// one stream's, byte for byte, and the model's.
struct PipeCase {
    const char* name;
    std::string input;
    std::size_t largest_piece;  // the piece sizes tried: 1 to this, and the program's own
    std::size_t pause_at = 0;   // where the writer pauses, so that a piece ends there (IoPlan::pause_at)
    bool strict = false;        // run with --strict
    // The writer holds the pipe open past the end (IoPlan::writer_stays):
    // every plan waits for it as one stream does, and no more, so that an
    // input whose outcome is settled ends at once.
    bool writer_stays = false;
};

const std::string kUtf8Mark = "\xef\xbb\xbf";
const std::string kPad(80, ' ');  // so that a piece of 1 to 70 bytes ends within what follows

const PipeCase kPipeCases[] = {
    {"tokens_cut_everywhere", "3" + kPad + "\n2 -000000000000000002147483648 +02147483647\n1 7\n2\n\n5\n\n\n6 z\n", 70},
    {"classes_cut_everywhere", count_line(12) + random_classes(12, 5), 70},
    {"fault_on_a_later_line", "4\n1 1\n1 2\n\n1 3\r\n" + kPad + "1 4x\n", 70},
    // Faulty tokens longer than a quote shows, wherever a piece ends in them.
    {"word_past_the_quote", "2 1 5" + kPad + std::string(30, 'x') + " 1 6\n", 70},
    {"word_of_the_quote_limit", "2 1 5" + kPad + std::string(24, 'x') + " 1 6\n", 70},
    {"word_one_past_the_quote_limit", "2 1 5" + kPad + std::string(25, 'x'), 70},
    {"digits_past_the_quote", "2 1 5" + kPad + std::string(30, '9') + "\n", 70},
    {"too_big_then_letter_past_the_quote", "2 1 5 1" + kPad + std::string(25, '9') + "x\n", 70},
    {"too_big_then_letter_within_the_quote", "2 1 5 1" + kPad + std::string(20, '9') + "x\n", 70},
    {"sign_then_word", "2 1 5 1" + kPad + "-" + std::string(40, 'y') + "\n", 70},
    // The same at the end of what the writer has sent, the pipe held open:
    // a token judged needs nothing more, wherever a piece's room or the
    // writer's pause cuts it; one within the quote's limit still waits, as
    // its quote and its kind depend on what is to come.
    {"word_past_the_quote_held_open", "2\n1 5\n1 " + kPad + std::string(40, 'x'), 70, 0, false, true},
    {"digits_past_the_quote_held_open", "2\n1 5\n1 " + kPad + std::string(40, '9'), 70, 0, false, true},
    {"zeros_then_digits_past_the_quote_held_open", "2\n1 5\n1 " + kPad + std::string(100, '0') + std::string(40, '9'), 70, 0, false, true},
    {"digits_past_the_quote_after_a_pause", "2\n1 5\n1 99999" + std::string(35, '9'), 70, 13, false, true},
    {"word_of_the_quote_limit_held_open", "2\n1 5\n1 " + kPad + std::string(24, 'x'), 70, 0, false, true},
    {"digits_within_the_quote_after_a_pause", "2\n1 5\n1 99999" + std::string(19, '9'), 70, 13, false, true},
    // Long runs of leading zeros, carried with only a few of them.
    {"zeros_then_a_digit", "1 1" + kPad + std::string(6000, '0') + "7\n", 70},
    {"minus_zeros_then_int32_min", "1 1" + kPad + "-" + std::string(6000, '0') + "2147483648\n", 70},
    {"plus_zeros_then_int32_max", "1 1" + kPad + "+" + std::string(6000, '0') + "2147483647", 70},
    {"zeros_then_too_big", "1 1" + kPad + std::string(6000, '0') + "2147483648\n", 70},
    {"minus_zeros_then_a_letter", "1 1" + kPad + "-" + std::string(6000, '0') + "7x\n", 70},
    {"zeros_alone_as_class_count", std::string(6000, '0') + "\n1 5\n", 70},
    {"many_zeros_then_a_digit", "1 1 -" + std::string(200000, '0') + "9\n", 5},
    {"many_zeros_then_a_letter", "1 1 +" + std::string(200000, '0') + "x\n", 5},
    // Marks at the start, and input that ends early.
    {"byte_order_mark", kUtf8Mark + "2" + kPad + "1 5 1 6\n", 70},
    {"byte_order_mark_then_white_space", kUtf8Mark + kPad + "1 1 5\n", 70},
    {"utf16_little_endian_mark", std::string("\xff\xfe" "1\0 \0" "1\0", 8) + kPad, 70},
    {"utf16_big_endian_mark", std::string("\xfe\xff\0" "1", 4) + std::string(200, '1') + " 1 5\n", 70},
    {"white_space_only", kPad + "\n\t\r\n\v\f" + kPad + "\n", 70},
    {"class_count_then_nothing", "3", 70},
    {"class_count_then_white_space", "3" + kPad + "\n\n" + kPad, 70},
    {"class_count_after_white_space", kPad + "\n" + kPad + "3", 70},
    {"value_count_then_nothing", "2 1 5" + kPad + "\n7", 70},
    // A mark that begins a later piece, where the writer paused, is a
    // token's first bytes like any other: only the input's start may hold
    // one.
    {"mark_then_zeros_after_a_pause", "2 1 5 " + kUtf8Mark + std::string(140000, '0') + " 1 7", 3, 6},
    {"mark_after_a_pause", "3 1 5 " + kUtf8Mark + "1 7 1 8", 70, 6},
    {"utf16_mark_after_a_pause", "3 1 5 \xff\xfe" "1 7 1 8", 70, 6},
    // --strict: the pieces after the last class are read on, to the end or
    // to the first token, wherever the pieces are cut.
    {"strict_white_space_to_the_end", "2 1 5 1 6" + kPad + "\n\n" + kPad, 70, 0, true},
    {"strict_value_after_the_end", "2 1 5 1 6" + kPad + "\n\n" + kPad + "7\n", 70, 0, true},
    {"strict_word_past_the_quote_after_the_end", "1 1 5" + kPad + "\n" + std::string(30, 'x'), 70, 0, true},
    {"strict_zeros_after_the_end", "1 1 5" + kPad + std::string(6000, '0') + "7\n", 70, 0, true},
    {"strict_word_after_zero_classes", "0" + kPad + "\r\nx", 70, 0, true},
    {"strict_value_after_a_pause", "1 1 5 7", 70, 6, true},
    {"strict_white_space_after_a_pause", "1 1 5 \n\n", 70, 6, true},
};

TEST(PipePieces, EveryPieceSize) {
    for (const PipeCase& c : kPipeCases) {
        std::vector<IoPlan> plans;
        for (const int threads : kThreadCounts) {
            for (std::size_t piece = 0; piece <= c.largest_piece; ++piece) {  // 0: the program's own
                plans.push_back(pipe_on(threads, piece));
                plans.back().pause_at = c.pause_at;
                plans.back().writer_stays = c.writer_stays;
            }
        }
        const IoPlan stream = {.pause_at = c.pause_at, .writer_stays = c.writer_stays};
        const std::vector<std::string> args = c.strict ? std::vector<std::string>{"--strict"} : std::vector<std::string>{};
        EXPECT_EQ(mismatch(c.input, expect_as_one_stream(c.input, stream, plans, args, c.name).outcome, c.strict), "") << c.name;
        if (!c.writer_stays) continue;
        run_interposed(c.input, stream, args);
        const bool waits = waited_for_the_writer();
        for (const IoPlan& plan : plans) {
            run_interposed(c.input, plan, args);
            EXPECT_EQ(waited_for_the_writer(), waits) << c.name << ": " << describe(plan);
        }
    }
}

// A byte order mark, then a class count with more leading zeros than a
// piece holds: the first piece has no white space at all.
TEST(PipePieces, ByteOrderMarkThenLongZeros) {
    for (const std::size_t zeros : {100, 200000}) {
        const std::string input = kUtf8Mark + std::string(zeros, '0') + "1 1 5\n";
        for (const std::size_t piece : {std::size_t{1}, std::size_t{0}})
            EXPECT_EQ(run_interposed(input, {.threads = kTwoThreads, .piece_bytes = piece}), (Outcome{kClass1, "", 0}))
                << zeros << " zeros, pieces of " << piece;
    }
}

// A pipe that brings exactly as much as a piece holds, of whole classes,
// and stays open: the reader finds it empty, and the classes are written
// then, not once the writer has gone.  The sizes around that one, so that
// whatever the room for a carried token, one of them fills the piece.
// And with each look at the pipe first interrupted by a signal: made
// again, it finds the pipe empty just the same.
TEST(PipePieces, ClassesOutBeforeTheWriterCloses) {
    for (std::size_t size = kPieceBytes; size <= kPieceBytes + 128; ++size) {
        const int classes = static_cast<int>((size - 16) / 4);
        const std::string lines = class_lines(classes, [](int i) { return std::vector<std::int64_t>{i % 10}; });
        const std::string count = std::to_string(classes);
        const std::string input = count + std::string(size - count.size() - lines.size() - 1, ' ') + "\n" + lines;
        ASSERT_EQ(input.size(), size);
        const Outcome want = expected_outcome(input);
        for (const int threads : kThreadCounts) {
            for (const int look_error : {0, EINTR}) {
                const IoPlan plan = {.threads = threads, .writer_stays = true, .look_fails_with = look_error};
                ASSERT_EQ(run_interposed(input, plan), want) << size << " bytes, " << describe(plan);
                EXPECT_TRUE(output_before_waiting() == want.out)
                    << size << " bytes, " << describe(plan) << ": the classes waited for the writer";
            }
        }
    }
}

// Reads that fail, as a failing disk or a lost connection makes them: the
// outcome is one stream's, whatever the plan, and the fault already found
// in what was read before the failure comes first.
struct ReadFailure {
    const char* name;
    std::string input;
    std::size_t fails_at;
    Outcome outcome;
};

const std::string kReadError = "classstats: standard input: Input/output error\n";

const ReadFailure kReadFailures[] = {
    {"at_once", "1 1 5\n", 0, {"", kReadError, 1}},
    {"after_a_class", "2 1 5\n1 7\n", 6, {kClass1, kReadError, 1}},
    {"inside_the_class_count", "12 1 5 1 7\n", 1, {"", kReadError, 1}},
    {"after_the_last_class", "1 1 5\n1 7\n", 6, {kClass1, "", 0}},
    // What was read holds a fault before the failure.
    {"after_a_fault", "2 1 x 5", 7, {"", "classstats: line 1: expected an integer, found \"x\"\n", 1}},
    // A token the failure cuts may go on in what could not be read.
    {"token_cut_by_the_failure", "2 1 5 1 17", 9, {kClass1, kReadError, 1}},
    {"token_cut_in_a_later_piece", "3 1 5\n1 7\n1 " + std::string(300, '0') + "9\n", 20, {kClass1 + "Class 2\nMax 7, Min 7,Largest gap 0\n", kReadError, 1}},
};

TEST(ReadFails, AsOneStream) {
    for (const ReadFailure& c : kReadFailures) {
        for (const bool regular_file : {false, true}) {
            const IoPlan stream = {.regular_file = regular_file, .reads_fail_at = c.fails_at};
            std::vector<IoPlan> plans;
            for (const int threads : kThreadCounts) {
                for (const std::size_t piece : {0, 1, 2, 5}) {
                    IoPlan plan = stream;
                    plan.threads = threads;
                    plan.piece_bytes = piece;
                    plans.push_back(plan);
                }
            }
            EXPECT_EQ(expect_as_one_stream(c.input, stream, plans, {}, c.name).outcome, c.outcome)
                << c.name << (regular_file ? ", file" : ", pipe");
        }
    }
}

// Writes that fail once some text has gone out, as on a full disk: the
// output up to there, and the message, are one stream's, whatever the plan.
// One-value classes report ten times their input, so that a piece's text
// overflows its slot: its thread writes the text as it goes once its turn
// has come, and waits for its turn until then, as the write fails.
TEST(WriteFails, AsOneStream) {
    const std::string input =
        count_line(40000) + class_lines(40000, [](int i) { return std::vector<std::int64_t>{i % 10}; });
    for (const std::size_t fails_at : {0, 1000, 500000}) {
        for (const bool regular_file : {false, true}) {
            const IoPlan stream = {.regular_file = regular_file, .output_fails_at = fails_at};
            std::vector<IoPlan> plans;
            for (const int threads : kThreadCounts) {
                IoPlan plan = stream;
                plan.threads = threads;
                plan.piece_bytes = 16384;
                plans.push_back(plan);
            }
            const Outcome alone = expect_as_one_stream(input, stream, plans).outcome;
            EXPECT_EQ(alone.out.size(), fails_at);
            EXPECT_EQ(alone.err, "classstats: write error: No space left on device\n");
        }
    }
}

// A pipe on threads whose poll(2) fails, as it looks whether more has come
// or waits for it, the pipe held open after the input: interrupted by a
// signal, the poll is made again, and the outcome is one stream's; failing
// otherwise, it is a read error, after the classes that had come.
struct PollFailure {
    const char* name;
    std::string input;
    int look_fails_with;
    int wait_fails_with;
    Outcome outcome;
};

const PollFailure kPollFailures[] = {
    {"looks_interrupted", "2 1 5 1 7\n", EINTR, 0, {kClass1 + "Class 2\nMax 7, Min 7,Largest gap 0\n", "", 0}},
    {"waits_interrupted", "2 1 5 1 7", 0, EINTR, {kClass1 + "Class 2\nMax 7, Min 7,Largest gap 0\n", "", 0}},
    {"a_look_fails", "2 1 5 1 7\n", ENOMEM, 0, {"", "classstats: standard input: Cannot allocate memory\n", 1}},
    {"a_wait_fails_after_a_class", "2 1 5 1", 0, ENOMEM, {kClass1, "classstats: standard input: Cannot allocate memory\n", 1}},
};

TEST(PollFails, InterruptedMadeAgainElseAReadError) {
    for (const PollFailure& c : kPollFailures) {
        for (const int threads : kThreadCounts) {
            for (const std::size_t piece : {0, 1}) {
                IoPlan plan = pipe_on(threads, piece);
                plan.writer_stays = true;
                plan.look_fails_with = c.look_fails_with;
                plan.wait_fails_with = c.wait_fails_with;
                EXPECT_EQ(run_interposed(c.input, plan), c.outcome) << c.name << ": " << describe(plan);
            }
        }
    }
}

// The command line is read afresh each run, whatever the run before it
// left half read ("-qz" stops at q).
TEST(CommandLine, ReadAfreshEachRun) {
    EXPECT_EQ(run_interposed("1 1 5\n", {}, {"-qz"}).status, 2);
    EXPECT_EQ(run_interposed("1 1 5\n", {}, {"-f", "tsv"}), (Outcome{"class\tmax\tmin\tgap\n1\t5\t5\t0\n", "", 0}));
}

// A regular file on standard input is left just past what the run used,
// whatever the way it was read: whether what follows the last class lies
// in the same piece as its last value or in a later one.
TEST(Offset, LeftJustPastTheLastValue) {
    const std::string input = "2 1 5 1 6\nrest";
    std::vector<IoPlan> plans;
    for (const int threads : kThreadCounts)
        for (std::size_t piece = 1; piece <= 7; ++piece) plans.push_back(file_on(threads, piece));
    const StreamRun alone = expect_as_one_stream(input, kStreamFile, plans);
    EXPECT_EQ(alone.outcome.status, 0);
    EXPECT_EQ(alone.offset, input.find("rest"));
    run_interposed("1 1 5", {.regular_file = true});
    EXPECT_EQ(input_offset_after_run(), 5u);
}

// With --strict, a regular file is read to its end and left there, on
// every way of reading: white space after the last class in the same piece
// as its last value, or in the pieces after, or after a class count of 0.
TEST(Offset, StrictLeavesTheEnd) {
    for (const std::string input : {"2 1 5 1 6\n   \n\t", "0 \n\n\n    \n"}) {
        std::vector<IoPlan> plans;
        for (const int threads : kThreadCounts)
            for (std::size_t piece = 1; piece <= 7; ++piece) plans.push_back(file_on(threads, piece));
        const StreamRun alone = expect_as_one_stream(input, kStreamFile, plans, {"--strict"});
        EXPECT_EQ(alone.outcome.status, 0);
        EXPECT_EQ(alone.offset, input.size());
    }
}

// Every format, with and without its header, gives the same bytes on every
// path, to the end or to a fault.
TEST(Formats, SameBytesOnEveryPath) {
    // 3001 classes announced, the last cut short by a fault.
    const std::string input = count_line(3001) + random_classes(3000, 8) + "2 7 x\n";
    std::vector<IoPlan> plans = {{.read_piece = 1000}, file_on(kSevenThreads, 1000)};
    for (const int threads : kThreadCounts) plans.push_back(file_on(threads, 4096));
    for (const FormatName& format : kFormats) {
        for (const bool header : {true, false}) {
            std::vector<std::string> args = {"--format=" + std::string(format.name)};
            if (!header) args.push_back("--no-header");
            const Outcome want = expect_as_one_stream(input, {}, plans, args).outcome;
            EXPECT_EQ(want.status, 1);
            EXPECT_EQ(want.err, "classstats: line 3002: expected an integer, found \"x\"\n");
        }
    }
}

// Which of a table's kernels ran: each counts, then calls the table watched.
std::atomic<const Kernels*> watched;
std::atomic<int> converts, newline_counts, statistics, centres, figures, writes;

Converted counted_convert(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity) {
    ++converts;
    return watched.load()->convert(p, stop, end, out, capacity);
}
std::uint64_t counted_newlines(const char* from, const char* to) {
    ++newline_counts;
    return watched.load()->count_newlines(from, to);
}
ClassStats counted_stats(const std::int32_t* a, int n) {
    ++statistics;
    return watched.load()->class_stats(a, n);
}
ClassCentre counted_centre(const std::int32_t* a, int n) {
    ++centres;
    return watched.load()->class_centre(a, n);
}
ClassFigures counted_figures(const std::int32_t* a, int n) {
    ++figures;
    return watched.load()->class_figures(a, n);
}
char* counted_write(char* at, const ChosenLayout& layout, const ClassToWrite* classes, int count) {
    writes += count;  // the classes written, a run of them to a call
    return watched.load()->write_figures(at, layout, classes, count);
}
constexpr Kernels kCounted = {counted_convert, counted_newlines, counted_stats, counted_centre, counted_figures, counted_write};

// Every stage, on every path, runs the kernels of the settings it is given,
// run after run in one process, whichever ran before: none is chosen once
// and kept.
TEST(Settings, EveryStageRunsTheKernelsItIsGiven) {
    const std::string input = count_line(400) +
                              class_lines(400, [](int i) { return std::vector<std::int64_t>{i * 7919, -5, i}; }) +
                              "1 x\n";  // a fault, whose line is counted
    const Outcome want = expected_outcome(input);
    std::vector<Simd> order = runnable_simd();
    order.insert(order.end(), order.rbegin(), order.rend());
    for (const Simd simd : order) {
        for (const int threads : {kStream, kTwoThreads, kThreeThreads}) {
            watched = &kernels_for(simd);
            converts = newline_counts = statistics = centres = figures = writes = 0;
            const IoPlan plan{.regular_file = true, .threads = threads, .piece_bytes = 512, .kernels = &kCounted};
            EXPECT_EQ(run_interposed(input, plan), want);
            EXPECT_GT(converts, 0) << simd_label(simd);
            EXPECT_GT(newline_counts, 0) << simd_label(simd);
            EXPECT_EQ(statistics, 400) << simd_label(simd);
            EXPECT_EQ(centres, 0) << simd_label(simd);  // the default asks nothing of it
            EXPECT_EQ(figures, 0) << simd_label(simd);
            EXPECT_EQ(writes, 0) << simd_label(simd);  // the default's report is written by code of its own
        }
    }
}

// A list of statistics runs only the kernels it needs, once a class, on
// every path: the centre for the median (and the sum with it), the kernel
// of both together where the range is asked as well, none for the count or
// for the sum and mean alone; and the kind's writer of the report for a
// list of four or more, the plain writer for a shorter one.
TEST(Settings, OnlyTheKernelsTheStatisticsNeed) {
    const std::string input =
        count_line(300) + class_lines(300, [](int i) { return std::vector<std::int64_t>{i * 7919, -5, i, 3}; });
    const struct {
        std::vector<std::string> list;
        int statistics, centres, figures, writes;
    } kLists[] = {{{"median", "sum"}, 0, 300, 0, 0},
                  {{"range", "median"}, 0, 0, 300, 0},
                  {{"count"}, 0, 0, 0, 0},
                  {{"gap", "count"}, 300, 0, 0, 0},
                  {{"sum", "mean"}, 0, 0, 0, 0},
                  {{"mean", "count", "gap", "sum"}, 300, 0, 0, 300},
                  {{"max", "min", "gap", "count", "sum", "mean", "median", "range"}, 0, 0, 300, 300}};
    for (const auto& list : kLists) {
        std::string joined;
        for (const std::string& name : list.list) joined += (joined.empty() ? "" : ",") + name;
        for (const int threads : {kStream, kTwoThreads, kThreeThreads}) {
            watched = &kernels_for(runnable_simd().back());
            statistics = centres = figures = writes = 0;
            const IoPlan plan{.regular_file = true, .threads = threads, .piece_bytes = 512, .kernels = &kCounted};
            EXPECT_EQ(run_interposed(input, plan, {"-s", joined}), expected_statistics(input, list.list, "text")) << joined;
            EXPECT_EQ(statistics, list.statistics) << joined << ", " << threads << " threads";
            EXPECT_EQ(centres, list.centres) << joined << ", " << threads << " threads";
            EXPECT_EQ(figures, list.figures) << joined << ", " << threads << " threads";
            EXPECT_EQ(writes, list.writes) << joined << ", " << threads << " threads";
        }
    }
}

}  // namespace
