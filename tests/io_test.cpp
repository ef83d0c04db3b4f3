// The program's reading and writing under awkward conditions: input in
// pieces of every small size, reads and writes interrupted by signals, and
// writes that take only part of what they are given.  Whatever the pieces,
// the outcome is the one the model gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interposed.h"
#include "model.h"

namespace {

const std::vector<std::string> kInputs = {
    "2\n4\n10 -5 10 0\n1\n42\n",
    "3\r\n1 -2147483648\r\n2 +2147483647 0000000000000000000007\r\n1\t\t-0",
    "2 1 5x 1 3",                   // text glued to a value
    "3\n1 5\n2 1",                  // ends early
    "1 2 3 1234567890123456789 4",  // too big
    "1 1 \x1b[2J",                  // control bytes in the message
    "2\n1 5\n51\n",                 // too many values
    "  \n ",                        // no classes
};

struct Plan {
    const char* name;
    IoPlan plan;
};

const Plan kPlans[] = {
    {"whole", {}},
    {"one_byte_reads", {1, 0, 0}},
    {"two_byte_reads", {2, 0, 0}},
    {"three_byte_reads_and_writes", {3, 3, 0}},
    {"seven_byte_reads", {7, 0, 0}},
    {"every_second_call_interrupted", {0, 0, 2}},
    {"pieces_and_interruptions", {5, 4, 3}},
    {"one_byte_writes_interrupted", {0, 1, 2}},
};

class Pieces : public testing::TestWithParam<Plan> {};

TEST_P(Pieces, SameOutcomeAsTheModel) {
    for (const std::string& input : kInputs) {
        const Outcome got = run_interposed(input, GetParam().plan);
        EXPECT_EQ(mismatch(input, got), "") << "input: " << input;
        EXPECT_EQ(got, run_interposed(input, {})) << "input: " << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, Pieces, testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

// Every split of a token across two reads, at every offset.
TEST(Pieces, EverySplitOfATokenAcrossReads) {
    const std::string input = "1 2 -000000000000000002147483648 +02147483647\n";
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
        const Outcome got = run_interposed(input, {piece, 0, 0});
        EXPECT_EQ(got.out, "Class 1\nMax 2147483647, Min -2147483648,Largest gap 4294967295\n") << piece;
        EXPECT_EQ(got.status, 0) << piece;
    }
}

}  // namespace
