// The program's code under every way of reading and writing: input in pieces
// of every small size, reads and writes interrupted by signals or refused
// for a moment (a non-blocking descriptor), writes that take only part of
// what they are given; and a regular file read on several threads, cut into
// pieces as small as a few bytes, with the vector code or its baseline.
// Whatever the way, the outcome is the same, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cases.h"
#include "interposed.h"
#include "model.h"

namespace {

struct Plan {
    const char* name;
    IoPlan plan;
};

// {read_piece, write_piece, interrupt_every, refuse_every, regular_file, threads, piece_bytes, baseline}
const Plan kPlans[] = {
    {"whole", {}},
    {"one_byte_reads", {1, 0, 0, 0, false, 1, 0, false}},
    {"two_byte_reads", {2, 0, 0, 0, false, 1, 0, false}},
    {"three_byte_reads_and_writes", {3, 3, 0, 0, false, 1, 0, false}},
    {"seven_byte_reads", {7, 0, 0, 0, false, 1, 0, false}},
    {"every_second_call_interrupted", {0, 0, 2, 0, false, 1, 0, false}},
    {"pieces_and_interruptions", {5, 4, 3, 0, false, 1, 0, false}},
    {"one_byte_writes_interrupted", {0, 1, 2, 0, false, 1, 0, false}},
    {"non_blocking", {0, 0, 0, 2, false, 1, 0, false}},
    {"non_blocking_in_pieces", {3, 2, 0, 3, false, 1, 0, false}},
    {"baseline", {0, 0, 0, 0, false, 1, 0, true}},
    {"regular_file", {0, 0, 0, 0, true, 1, 0, false}},
    {"threads_pieces_of_1", {0, 0, 0, 0, true, 3, 1, false}},
    {"threads_pieces_of_2", {0, 0, 0, 0, true, 2, 2, false}},
    {"threads_pieces_of_5", {0, 0, 0, 0, true, 4, 5, false}},
    {"threads_pieces_of_64_baseline", {0, 0, 0, 0, true, 2, 64, true}},
    {"threads_pieces_of_200", {0, 0, 0, 0, true, 3, 200, false}},
    {"threads_in_small_reads_interrupted", {3, 0, 4, 0, true, 2, 7, false}},
};

void PrintTo(const Plan& plan, std::ostream* os) { *os << plan.name; }

class Ways : public testing::TestWithParam<Plan> {};

// Every case of the end-to-end tables, exactly as they say.
TEST_P(Ways, EveryCase) {
    for (const auto* table : {&kWellFormed, &kRejected}) {
        for (const Case& c : *table) {
            EXPECT_EQ(run_interposed(c.input, GetParam().plan), (Outcome{c.out, c.err, c.status})) << c.name;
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
            const Outcome got = run_interposed(input, GetParam().plan);
            EXPECT_EQ(mismatch(input, got), "") << c.name;
        }
    }
}

// A cut that falls just at the end of the quote: the message shows the cut.
TEST_P(Ways, QuoteCutAtAReadBoundary) {
    const std::string input = "1 1 " + std::string(24, 'x') + "yyyy\n";
    EXPECT_EQ(run_interposed(input, GetParam().plan),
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
        const Outcome got = run_interposed(input, GetParam().plan);
        EXPECT_EQ(mismatch(input, got), "") << "round " << round << ", input: " << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, Ways, testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

// Every split of a token across two reads, at every offset.
TEST(Pieces, EverySplitOfATokenAcrossReads) {
    const std::string input = "1 2 -000000000000000002147483648 +02147483647\n";
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
        const Outcome got = run_interposed(input, {piece, 0, 0, 0, false, 1, 0, false});
        EXPECT_EQ(got, (Outcome{"Class 1\nMax 2147483647, Min -2147483648,Largest gap 4294967295\n", "", 0})) << piece;
    }
}

// Every cut of a file into pieces, at every size, on two threads.
TEST(Pieces, EveryPieceSize) {
    const std::string input = "3\n2 -000000000000000002147483648 +02147483647\n1 7\n2\n\n5\n\n\n6 z\n";
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
        const Outcome got = run_interposed(input, {0, 0, 0, 0, true, 2, piece, false});
        EXPECT_EQ(mismatch(input, got), "") << piece;
    }
}

// A regular file on standard input is left just past what the run used,
// whatever the way it was read.
TEST(Offset, LeftJustPastTheLastValue) {
    const std::string input = "2 1 5 1 6\nrest";
    for (const IoPlan& plan : {IoPlan{0, 0, 0, 0, true, 1, 0, false}, IoPlan{0, 0, 0, 0, true, 3, 2, false}}) {
        run_interposed(input, plan);
        EXPECT_EQ(input_offset_after_run(), input.find("rest"));
    }
    run_interposed("1 1 5", {0, 0, 0, 0, true, 1, 0, false});
    EXPECT_EQ(input_offset_after_run(), 5u);
}

}  // namespace
