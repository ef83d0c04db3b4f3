// Inputs and the exact outcome each must have, shared by the tests that run
// the built program and those that run its code in their own process under
// every way of reading (in pieces, interrupted, on several threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/run/stream.h"

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
    bool strict = false;  // run with --strict
};

// The command line of a case.
inline std::vector<std::string> args_of(const Case& c) {
    if (c.strict) return {"--strict"};
    return {};
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline const std::string kExampleReport =
    "Class 1\nMax 10, Min -5,Largest gap 10\n"
    "Class 2\nMax 42, Min 42,Largest gap 0\n";

inline const std::string kClass1 = "Class 1\nMax 5, Min 5,Largest gap 0\n";

// Classes of one-digit values, packed as densely as tokens can be: each
// class every digit but one, one blank apart, so that chunk after chunk of
// the input starts as many tokens as it can hold, and batches and pieces
// fill to the last slot.
struct DenseClasses {
    std::string input;
    std::string out;
};

inline DenseClasses dense_classes(int classes) {
    DenseClasses dense{std::to_string(classes), ""};
    for (int i = 1; i <= classes; ++i) {
        const int left_out = i % 10;
        dense.input += " 9";
        for (int digit = 0; digit < 10; ++digit) {
            if (digit == left_out) continue;
            dense.input += ' ';
            dense.input += static_cast<char>('0' + digit);
        }
        const bool at_an_end = left_out == 0 || left_out == 9;
        dense.out += "Class " + std::to_string(i) + "\nMax " + (left_out == 9 ? "8" : "9") + ", Min " +
                     (left_out == 0 ? "1" : "0") + ",Largest gap " + (at_an_end ? "1" : "2") + "\n";
    }
    return dense;
}

inline const DenseClasses kDense = dense_classes(2000);

// The line that announces `classes` classes.
inline std::string count_line(long long classes) { return std::to_string(classes) + "\n"; }

// `count` classes, a line each, without the class count, which the caller
// puts before them (or leaves out, or makes wrong): class i, from 0, holds
// the values `values(i)` returns, in order.
template <typename Values>
std::string class_lines(int count, Values values) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::int64_t> class_values = values(i);
        text += std::to_string(class_values.size());
        for (const std::int64_t value : class_values) {
            text += ' ';
            text += std::to_string(value);
        }
        text += '\n';
    }
    return text;
}

// `count` classes of random size and values across the 32-bit range, a
// line each, without the class count.
inline std::string random_classes(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    return class_lines(count, [&random](int) {
        std::vector<std::int64_t> values(1 + random() % 50);
        for (std::int64_t& value : values) value = static_cast<std::int32_t>(random());
        return values;
    });
}


// Bytes the first read of a stream ends after, as the program asks them.
constexpr std::size_t kFirstRead = StreamBuffers::kBlock;

inline const std::vector<Case> kWellFormed = {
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
    {"many_leading_zeros_negative", "1 1 -" + std::string(1000, '0') + "2147483648\n",
     "Class 1\nMax -2147483648, Min -2147483648,Largest gap 0\n", "", 0},
    {"int32_extremes_gap_does_not_wrap", "1\n2\n2147483647 -2147483648\n",
     "Class 1\nMax 2147483647, Min -2147483648,Largest gap 4294967295\n", "", 0},
    {"gap_just_past_int32", "1\n3\n-1 2147483647 -2147483648\n",
     "Class 1\nMax 2147483647, Min -2147483648,Largest gap 2147483648\n", "", 0},
    {"shorter_class_ignores_leftovers", "2\n4\n100 200 300 -400\n2\n5 6\n",
     "Class 1\nMax 300, Min -400,Largest gap 500\nClass 2\nMax 6, Min 5,Largest gap 1\n", "", 0},
    {"data_after_last_class_ignored", "1\n1\n5\n6 7 garbage \x1b[2J", kClass1, "", 0},
    {"word_after_last_class_ignored", "1 1 5 garbage", kClass1, "", 0},
    {"no_newline_at_end", "1 1 5", kClass1, "", 0},
    {"utf8_byte_order_mark_skipped", "\xef\xbb\xbf" "1 1 5\n", kClass1, "", 0},
    {"sixteen_digit_tokens", "1 2 0000002147483647 -000002147483648\n",
     "Class 1\nMax 2147483647, Min -2147483648,Largest gap 4294967295\n", "", 0},
    {"dense_one_digit_tokens", kDense.input, kDense.out, "", 0},
    // The same from the second chunk of 64 bytes on, 32 tokens to a chunk,
    // so that a batch's room comes to 31 at a chunk's start.
    {"dense_tokens_from_a_chunk_start", "2000" + std::string(60, ' ') + kDense.input.substr(5), kDense.out, "", 0},
    // --strict: white space after the last class, or nothing, is fine.
    {"strict_white_space_after_last_class", "2 1 5 1 6 \n\t\r\n\v\f \n", kClass1 + "Class 2\nMax 6, Min 6,Largest gap 0\n", "", 0, true},
    {"strict_nothing_after_last_class", "1 1 5", kClass1, "", 0, true},
    {"strict_white_space_after_zero_classes", "0\n\n  ", "", "", 0, true},
    {"strict_empty_input", "", "", "", 0, true},
    {"strict_byte_order_mark_alone", "\xef\xbb\xbf", "", "", 0, true},
    {"strict_byte_order_mark_then_classes", "\xef\xbb\xbf" "1 1 5\n", kClass1, "", 0, true},
};

inline const std::vector<Case> kRejected = {
    // Value counts the class cannot hold.
    {"class_of_51_values", "2\n1 5\n51\n", kClass1, "classstats: line 3: class 2 has 51 values; a class holds 1 to 50\n", 1},
    {"class_of_no_values", "2\n1 5\n0\n", kClass1, "classstats: line 3: class 2 has 0 values; a class holds 1 to 50\n", 1},
    {"class_of_negative_values", "1\n-1\n", "", "classstats: line 2: class 1 has -1 values; a class holds 1 to 50\n", 1},
    // Input that ends early.
    {"classes_missing", "3\n1 5\n", kClass1, "classstats: line 2: input ends after 1 of 3 classes\n", 1},
    {"no_class_after_count", "1", "", "classstats: line 1: input ends after 0 of 1 classes\n", 1},
    {"values_missing", "3\n1 5\n3\n1\n", kClass1, "classstats: line 4: input ends after 1 of 3 values of class 2\n", 1},
    {"values_missing_then_blank_lines", "1\n2 1\n\n\n", "", "classstats: line 4: input ends after 1 of 2 values of class 1\n", 1},
    // The last byte is a blank after the newline: it stands on line 2.
    {"values_missing_then_a_blank_line", "1 2 1\n ", "", "classstats: line 2: input ends after 1 of 2 values of class 1\n", 1},
    // Tokens that are not integers, wherever they stand, quoted whole.
    {"word", "2\n1 5\n1 x\n", kClass1, "classstats: line 3: expected an integer, found \"x\"\n", 1},
    {"word_as_class_count", "many\n", "", "classstats: line 1: expected an integer, found \"many\"\n", 1},
    {"lone_minus", "1 2 3 -\n", "", "classstats: line 1: expected an integer, found \"-\"\n", 1},
    {"lone_plus_at_end", "1 2 3 +", "", "classstats: line 1: expected an integer, found \"+\"\n", 1},
    {"double_sign", "1 1 --5", "", "classstats: line 1: expected an integer, found \"--5\"\n", 1},
    {"decimal_point", "1 2 1.5 3", "", "classstats: line 1: expected an integer, found \"1.5\"\n", 1},
    {"decimal_as_last_value", "1 1 4.9", "", "classstats: line 1: expected an integer, found \"4.9\"\n", 1},
    {"hexadecimal", "1\n2\n0x10 3\n", "", "classstats: line 3: expected an integer, found \"0x10\"\n", 1},
    {"hexadecimal_as_last_value", "1 1 0x10", "", "classstats: line 1: expected an integer, found \"0x10\"\n", 1},
    {"exponent_as_last_value", "1 1 1e6", "", "classstats: line 1: expected an integer, found \"1e6\"\n", 1},
    {"text_glued_to_value", "2 1 5x 1 3", "", "classstats: line 1: expected an integer, found \"5x\"\n", 1},
    {"text_glued_after_last_value", "1 1 5x", "", "classstats: line 1: expected an integer, found \"5x\"\n", 1},
    {"minus_between_digits", "1 2 1-2", "", "classstats: line 1: expected an integer, found \"1-2\"\n", 1},
    {"signs_between_digits", "1 3 7+8-9", "", "classstats: line 1: expected an integer, found \"7+8-9\"\n", 1},
    {"line_counted_across_crlf", "2\r\n1 5\r\n\r\n1 ?\r\n", kClass1, "classstats: line 4: expected an integer, found \"?\"\n", 1},
    {"nul_byte", std::string("1 1 \0", 5), "", "classstats: line 1: expected an integer, found \"\\x00\"\n", 1},
    // The bytes on either side of the digits, and the digits with their top bit set.
    {"slash_before_digit", "1 1 /5", "", "classstats: line 1: expected an integer, found \"/5\"\n", 1},
    {"colon_after_digit", "2 1 5: 1 3", "", "classstats: line 1: expected an integer, found \"5:\"\n", 1},
    {"digit_with_top_bit", "1 1 5\xb5", "", "classstats: line 1: expected an integer, found \"5\\xb5\"\n", 1},
    {"zero_with_top_bit", "1 1 \xb0\n", "", "classstats: line 1: expected an integer, found \"\\xb0\"\n", 1},
    {"delete_after_digit", "1 1 5\x7f", "", "classstats: line 1: expected an integer, found \"5\\x7f\"\n", 1},
    {"byte_ff_before_digit", "1 1 \xff" "5", "", "classstats: line 1: expected an integer, found \"\\xff5\"\n", 1},
    // The bytes just outside the white-space set, on either side of digits.
    {"backspace_after_digit", "1 2 5\x08 6", "", "classstats: line 1: expected an integer, found \"5\\x08\"\n", 1},
    {"shift_out_before_digit", "1 1 \x0e" "5\n", "", "classstats: line 1: expected an integer, found \"\\x0e5\"\n", 1},
    {"unit_separator_after_digit", "1 1 5\x1f", "", "classstats: line 1: expected an integer, found \"5\\x1f\"\n", 1},
    {"exclamation_before_digit", "1 1 !5", "", "classstats: line 1: expected an integer, found \"!5\"\n", 1},
    {"exclamation_after_digit", "2 1 5! 1 6", "", "classstats: line 1: expected an integer, found \"5!\"\n", 1},
    // Integers outside 32 bits, wherever they stand.
    {"value_just_above_int32", "2 1 5 1 2147483648", kClass1, "classstats: line 1: 2147483648 does not fit in a 32-bit integer\n", 1},
    {"value_just_above_int32_then_newline", "1 1 2147483648\n", "", "classstats: line 1: 2147483648 does not fit in a 32-bit integer\n", 1},
    {"value_just_below_int32", "1 1\n-2147483649", "", "classstats: line 2: -2147483649 does not fit in a 32-bit integer\n", 1},
    {"class_count_too_big", "4294967297 1 5", "", "classstats: line 1: 4294967297 does not fit in a 32-bit integer\n", 1},
    {"value_count_too_big", "1 4294967297 5", "", "classstats: line 1: 4294967297 does not fit in a 32-bit integer\n", 1},
    // 2^64 + 5: wrapped at 64 bits it would be 5.
    {"value_past_64_bits", "1 1 18446744073709551621", "", "classstats: line 1: 18446744073709551621 does not fit in a 32-bit integer\n", 1},
    // A run of zeros too long to carry whole from one read to the next is
    // carried as its value; the fault after it is quoted as itself.
    {"zeros_across_the_first_read_then_a_fault",
     "1 2" + std::string(kFirstRead - 3000, ' ') + std::string(6000, '0') + " x\n", "",
     "classstats: line 1: expected an integer, found \"x\"\n", 1},
    // The token straddles the end of the first read: its line is the one it
    // starts on, not the one the next read ends on.
    {"token_across_the_first_read", "1 1" + std::string(kFirstRead - 4, ' ') + "xy\n", "",
     "classstats: line 1: expected an integer, found \"xy\"\n", 1},
    {"long_number_cut_short", "1 1 123456789012345678901234567890", "",
     "classstats: line 1: 123456789012345678901234... does not fit in a 32-bit integer\n", 1},
    // Judged at the digit too many, but a byte that is not allowed within
    // what is read for the quote makes it not an integer.
    {"too_big_then_letter", "1 1 99999999999x", "", "classstats: line 1: expected an integer, found \"99999999999x\"\n", 1},
    // Nor do digits after a byte that is not allowed make it too big.
    {"letter_then_too_many_digits", "1 1 x99999999999", "", "classstats: line 1: expected an integer, found \"x99999999999\"\n", 1},
    // Quoted input cannot reach the terminal raw.
    {"control_bytes_escaped", "1 1 \x1b[31m\"\\\x7f\xc3\xa9", "",
     "classstats: line 1: expected an integer, found \"\\x1b[31m\\x22\\x5c\\x7f\\xc3\\xa9\"\n", 1},
    {"tilde_is_printable", "1 1 ~", "", "classstats: line 1: expected an integer, found \"~\"\n", 1},
    {"long_token_cut_short", "1 1 abcdefghijklmnopqrstuvwxyz0123456789", "",
     "classstats: line 1: expected an integer, found \"abcdefghijklmnopqrstuvwx...\"\n", 1},
    {"token_of_exactly_the_quote_limit", "1 1 abcdefghijklmnopqrstuvwx", "",
     "classstats: line 1: expected an integer, found \"abcdefghijklmnopqrstuvwx\"\n", 1},
    {"token_one_past_the_quote_limit", "1 1 abcdefghijklmnopqrstuvwxy\n", "",
     "classstats: line 1: expected an integer, found \"abcdefghijklmnopqrstuvwx...\"\n", 1},
    // Other encodings.
    {"utf16_little_endian", std::string("\xff\xfe" "1\0 \0" "1\0", 8), "",
     "classstats: line 1: the input is UTF-16 (it starts with a UTF-16 byte order mark); classstats reads ASCII or UTF-8\n", 1},
    {"utf16_big_endian", std::string("\xfe\xff\0" "1", 4), "",
     "classstats: line 1: the input is UTF-16 (it starts with a UTF-16 byte order mark); classstats reads ASCII or UTF-8\n", 1},
    {"utf8_byte_order_mark_only_at_the_start", "1 1 \xef\xbb\xbf" "5", "",
     "classstats: line 1: expected an integer, found \"\\xef\\xbb\\xbf5\"\n", 1},
    // --strict: any token after the last class is one too many, whatever
    // it is, told on its line, quoted as any other, after the classes.
    {"strict_data_after_last_class", "1\n1\n5\n6 7\n", kClass1, "classstats: line 4: input goes on after the last of 1 classes: \"6\"\n", 1, true},
    {"strict_word_after_last_class", "1 1 5 garbage", kClass1, "classstats: line 1: input goes on after the last of 1 classes: \"garbage\"\n", 1, true},
    {"strict_decimal_after_last_class", "2 1 5 1 6\n\n4.9\n", kClass1 + "Class 2\nMax 6, Min 6,Largest gap 0\n",
     "classstats: line 3: input goes on after the last of 2 classes: \"4.9\"\n", 1, true},
    {"strict_too_big_after_last_class", "1 1 5\r\n99999999999\r\n", kClass1,
     "classstats: line 2: input goes on after the last of 1 classes: \"99999999999\"\n", 1, true},
    {"strict_data_after_zero_classes", "0\n5\n", "", "classstats: line 2: input goes on after a class count of 0: \"5\"\n", 1, true},
    {"strict_data_after_negative_class_count", "-3\n1 5\n", "", "classstats: line 2: input goes on after a class count of -3: \"1\"\n", 1, true},
    {"strict_word_after_zero_classes_and_a_mark", "\xef\xbb\xbf" "0 x", "", "classstats: line 1: input goes on after a class count of 0: \"x\"\n", 1, true},
    {"strict_mark_after_last_class", "1 1 5 \xef\xbb\xbf", kClass1,
     "classstats: line 1: input goes on after the last of 1 classes: \"\\xef\\xbb\\xbf\"\n", 1, true},
    {"strict_control_bytes_escaped", "1 1 5\n\x1b[2J", kClass1,
     "classstats: line 2: input goes on after the last of 1 classes: \"\\x1b[2J\"\n", 1, true},
    {"strict_long_word_cut_short", "1 1 5 " + std::string(30, 'x'), kClass1,
     "classstats: line 1: input goes on after the last of 1 classes: \"" + std::string(24, 'x') + "...\"\n", 1, true},
    {"strict_long_value_cut_short", "1 1 5 +" + std::string(40, '0') + "7\n", kClass1,
     "classstats: line 1: input goes on after the last of 1 classes: \"+" + std::string(23, '0') + "...\"\n", 1, true},
    {"strict_value_of_the_quote_limit", "1 1 5 " + std::string(23, '0') + "7\n", kClass1,
     "classstats: line 1: input goes on after the last of 1 classes: \"" + std::string(23, '0') + "7\"\n", 1, true},
    // A token across the first read, carried without most of its zeros:
    // the quote and the line are its own.
    {"strict_zeros_across_the_first_read", "1 1 5\n" + std::string(kFirstRead - 3000, ' ') + std::string(6000, '0') + "7\n", kClass1,
     "classstats: line 2: input goes on after the last of 1 classes: \"" + std::string(24, '0') + "...\"\n", 1, true},
    // A fault within the classes is that fault still.
    {"strict_fault_within_the_classes", "2 1 5 1 x 7", kClass1, "classstats: line 1: expected an integer, found \"x\"\n", 1, true},
    {"strict_classes_missing", "2 1 5\n", kClass1, "classstats: line 1: input ends after 1 of 2 classes\n", 1, true},
};
