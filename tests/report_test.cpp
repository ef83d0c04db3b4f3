// End-to-end behaviour of classstats: given input bytes, the exact standard
// output, standard error and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Report : public testing::TestWithParam<Case> {};

TEST_P(Report, WritesExactlyThis) {
    const Case& c = GetParam();
    const Outcome got = run_classstats(c.input);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

const std::string kExampleReport =
    "Class 1\nMax 10, Min -5,Largest gap 10\n"
    "Class 2\nMax 42, Min 42,Largest gap 0\n";

const Case kWellFormed[] = {
    {"example", "2\n4\n10 -5 10 0\n1\n42\n", kExampleReport, "", 0},
    {"example_on_one_line", "2 4 10 -5 10 0 1 42", kExampleReport, "", 0},
    {"example_one_per_line", "2\n4\n10\n-5\n10\n0\n1\n42\n", kExampleReport, "", 0},
    {"every_kind_of_white_space", " \t2\r\n4\v10\f-5 \t\r\n10\n\n0\r\n1   42  \n\n", kExampleReport, "", 0},
    {"empty_input", "", "", "", 0},
    {"only_white_space", " \n\t\r\n\v\f ", "", "", 0},
    {"no_classes", "0\n", "", "", 0},
    {"negative_class_count", "-3\n1 5\n", "", "", 0},
    {"nothing_read_after_zero_classes", "0 garbage \x01", "", "", 0},
    {"one_value", "1\n1\n-7\n", "Class 1\nMax -7, Min -7,Largest gap 0\n", "", 0},
    {"equal_values", "1\n3\n7 7 7\n", "Class 1\nMax 7, Min 7,Largest gap 0\n", "", 0},
    {"negatives_by_signed_value", "1\n2\n-3 -10\n", "Class 1\nMax -3, Min -10,Largest gap 7\n", "", 0},
    {"unordered", "1\n5\n9 1 5 3 7\n", "Class 1\nMax 9, Min 1,Largest gap 2\n", "", 0},
    {"gap_not_at_the_ends", "1\n4\n1 2 50 51\n", "Class 1\nMax 51, Min 1,Largest gap 48\n", "", 0},
    {"leading_zeros_are_decimal", "1\n2\n010 -0009\n", "Class 1\nMax 10, Min -9,Largest gap 19\n", "", 0},
    {"plus_sign_and_minus_zero", "+1\n+2\n+5 -0\n", "Class 1\nMax 5, Min 0,Largest gap 5\n", "", 0},
    {"many_leading_zeros", "1 1 " + std::string(1000, '0') + "2147483647\n",
     "Class 1\nMax 2147483647, Min 2147483647,Largest gap 0\n", "", 0},
    {"int32_extremes_gap_does_not_wrap", "1\n2\n2147483647 -2147483648\n",
     "Class 1\nMax 2147483647, Min -2147483648,Largest gap 4294967295\n", "", 0},
    {"gap_just_past_int32", "1\n3\n-1 2147483647 -2147483648\n",
     "Class 1\nMax 2147483647, Min -2147483648,Largest gap 2147483648\n", "", 0},
    {"shorter_class_ignores_leftovers", "2\n4\n100 200 300 -400\n2\n5 6\n",
     "Class 1\nMax 300, Min -400,Largest gap 500\nClass 2\nMax 6, Min 5,Largest gap 1\n", "", 0},
    {"data_after_last_class_ignored", "1\n1\n5\n6 7 garbage \x1b[2J", "Class 1\nMax 5, Min 5,Largest gap 0\n", "", 0},
    // The integer ends where its digits do, so what follows belongs to the
    // next read, which never comes.
    {"text_glued_after_last_value", "1 1 5x", "Class 1\nMax 5, Min 5,Largest gap 0\n", "", 0},
    {"no_newline_at_end", "1 1 5", "Class 1\nMax 5, Min 5,Largest gap 0\n", "", 0},
};
INSTANTIATE_TEST_SUITE_P(WellFormed, Report, testing::ValuesIn(kWellFormed),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kClass1 = "Class 1\nMax 5, Min 5,Largest gap 0\n";

const Case kRejected[] = {
    // Value counts the class cannot hold.
    {"class_of_51_values", "2\n1 5\n51\n", kClass1, "classstats: line 3: class 2 has 51 values; a class holds 1 to 50\n", 1},
    {"class_of_no_values", "2\n1 5\n0\n", kClass1, "classstats: line 3: class 2 has 0 values; a class holds 1 to 50\n", 1},
    {"class_of_negative_values", "1\n-1\n", "", "classstats: line 2: class 1 has -1 values; a class holds 1 to 50\n", 1},
    // Input that ends early.
    {"classes_missing", "3\n1 5\n", kClass1, "classstats: line 2: input ends after 1 of 3 classes\n", 1},
    {"no_class_after_count", "1", "", "classstats: line 1: input ends after 0 of 1 classes\n", 1},
    {"values_missing", "3\n1 5\n3\n1\n", kClass1, "classstats: line 4: input ends after 1 of 3 values of class 2\n", 1},
    {"values_missing_then_blank_lines", "1\n2 1\n\n\n", "", "classstats: line 4: input ends after 1 of 2 values of class 1\n", 1},
    // Tokens that are not integers, rejected where their read fails.
    {"word", "2\n1 5\n1 x\n", kClass1, "classstats: line 3: expected an integer, found \"x\"\n", 1},
    {"word_as_class_count", "many\n", "", "classstats: line 1: expected an integer, found \"many\"\n", 1},
    {"lone_minus", "1 2 3 -\n", "", "classstats: line 1: expected an integer, found \"-\"\n", 1},
    {"lone_plus_at_end", "1 2 3 +", "", "classstats: line 1: expected an integer, found \"+\"\n", 1},
    {"double_sign", "1 1 --5", "", "classstats: line 1: expected an integer, found \"--5\"\n", 1},
    {"decimal_point", "1 2 1.5 3", "", "classstats: line 1: expected an integer, found \".5\"\n", 1},
    {"hexadecimal", "1\n2\n0x10 3\n", "", "classstats: line 3: expected an integer, found \"x10\"\n", 1},
    {"text_glued_to_value", "2 1 5x 1 3", kClass1, "classstats: line 1: expected an integer, found \"x\"\n", 1},
    {"line_counted_across_crlf", "2\r\n1 5\r\n\r\n1 ?\r\n", kClass1, "classstats: line 4: expected an integer, found \"?\"\n", 1},
    {"nul_byte", std::string("1 1 \0", 5), "", "classstats: line 1: expected an integer, found \"\\x00\"\n", 1},
    // Integers outside 32 bits, wherever they stand.
    {"value_just_above_int32", "2 1 5 1 2147483648", kClass1, "classstats: line 1: 2147483648 does not fit in a 32-bit integer\n", 1},
    {"value_just_below_int32", "1 1\n-2147483649", "", "classstats: line 2: -2147483649 does not fit in a 32-bit integer\n", 1},
    {"class_count_too_big", "4294967297 1 5", "", "classstats: line 1: 4294967297 does not fit in a 32-bit integer\n", 1},
    {"value_count_too_big", "1 4294967297 5", "", "classstats: line 1: 4294967297 does not fit in a 32-bit integer\n", 1},
    {"long_number_cut_short", "1 1 123456789012345678901234567890", "",
     "classstats: line 1: 123456789012345678901234... does not fit in a 32-bit integer\n", 1},
    // Quoted input cannot reach the terminal raw.
    {"control_bytes_escaped", "1 1 \x1b[31m\"\\\x7f\xc3\xa9", "",
     "classstats: line 1: expected an integer, found \"\\x1b[31m\\x22\\x5c\\x7f\\xc3\\xa9\"\n", 1},
    {"long_token_cut_short", "1 1 abcdefghijklmnopqrstuvwxyz0123456789", "",
     "classstats: line 1: expected an integer, found \"abcdefghijklmnopqrstuvwx...\"\n", 1},
};
INSTANTIATE_TEST_SUITE_P(Rejected, Report, testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

// A class of the largest size the program holds, in descending order.
TEST(Capacity, FiftyValues) {
    std::string input = "1\n50\n";
    for (int v = 50; v >= 1; --v) input += std::to_string(v * 3) + " ";
    const Outcome got = run_classstats(input);
    EXPECT_EQ(got, (Outcome{"Class 1\nMax 150, Min 3,Largest gap 3\n", "", 0}));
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

TEST(LongInput, LineNumbersCountEveryNewline) {
    const std::string input = "2\n1 5" + std::string(1000000, '\n') + "1 z\n";
    EXPECT_EQ(run_classstats(input),
              (Outcome{kClass1, "classstats: line 1000002: expected an integer, found \"z\"\n", 1}));
}

TEST(Faults, UnreadableInput) {
    EXPECT_EQ(run_classstats_on("/tmp"), (Outcome{"", "classstats: read error: Is a directory\n", 1}));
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

TEST(Arguments, AreIgnored) {
    // Run through the shell so that arguments reach the program.
    const std::string command = std::string(classstats_path()) + " -h --version < /dev/null > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
