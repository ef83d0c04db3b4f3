// A plain model of what classstats must write for a given input, written
// independently of the program: it converts by hand, and finds the largest gap
// from each value's successor instead of by sorting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Expected {
    std::string out;             // the report of every class completed before any fault
    bool rejected = false;       // whether the run must end with a message and status 1
    unsigned long long line = 0; // where the fault lies
};

namespace model {

inline bool is_space(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class Got { integer, end, fault };

struct Scanner {
    std::string_view input;
    std::size_t at = 0;
    unsigned long long line = 1;

    Got next(std::int32_t& value, unsigned long long& token_line) {
        while (at < input.size() && is_space(input[at])) line += input[at++] == '\n';
        if (at == input.size()) return Got::end;
        token_line = line;
        bool negative = false;
        if (input[at] == '-' || input[at] == '+') negative = input[at++] == '-';
        std::string digits;
        while (at < input.size() && is_digit(input[at])) digits += input[at++];
        if (digits.empty()) return Got::fault;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 10) return Got::fault;
        const long long magnitude = std::stoll(digits);
        const long long signed_value = negative ? -magnitude : magnitude;
        if (signed_value < INT32_MIN || signed_value > INT32_MAX) return Got::fault;
        value = static_cast<std::int32_t>(signed_value);
        return Got::integer;
    }

    // The line that holds the last byte of the input.
    unsigned long long end_line() const {
        return line - (!input.empty() && input.back() == '\n' ? 1 : 0);
    }
};

inline std::int64_t largest_gap(const std::vector<std::int32_t>& values) {
    std::int64_t largest = 0;
    for (std::int32_t x : values) {
        bool has_successor = false;
        std::int64_t successor = 0;
        for (std::int32_t y : values) {
            if (y > x && (!has_successor || y < successor)) {
                successor = y;
                has_successor = true;
            }
        }
        if (has_successor) largest = std::max(largest, successor - x);
    }
    return largest;
}

}  // namespace model

inline Expected expected_report(std::string_view input) {
    Expected expected;
    model::Scanner scan{input};
    auto reject_at = [&](unsigned long long line) {
        expected.rejected = true;
        expected.line = line;
        return expected;
    };
    std::int32_t classes = 0;
    unsigned long long line = 0;
    switch (scan.next(classes, line)) {
        case model::Got::end: return expected;
        case model::Got::fault: return reject_at(line);
        case model::Got::integer: break;
    }
    for (long long number = 1; number <= classes; ++number) {
        std::int32_t count = 0;
        switch (scan.next(count, line)) {
            case model::Got::end: return reject_at(scan.end_line());
            case model::Got::fault: return reject_at(line);
            case model::Got::integer: break;
        }
        if (count < 1 || count > 50) return reject_at(line);
        std::vector<std::int32_t> values;
        for (int j = 0; j < count; ++j) {
            std::int32_t value = 0;
            switch (scan.next(value, line)) {
                case model::Got::end: return reject_at(scan.end_line());
                case model::Got::fault: return reject_at(line);
                case model::Got::integer: break;
            }
            values.push_back(value);
        }
        expected.out += "Class " + std::to_string(number) + "\n";
        expected.out += "Max " + std::to_string(*std::max_element(values.begin(), values.end())) + ", Min " +
                        std::to_string(*std::min_element(values.begin(), values.end())) + ",Largest gap " +
                        std::to_string(model::largest_gap(values)) + "\n";
    }
    return expected;
}

#include "run.h"

// What is wrong with `got` as the outcome of a run on `input`, or "" if
// nothing: either the exact report, silence on standard error and status 0;
// or the report of the classes completed before the fault, one line on
// standard error naming the faulty line, in printable ASCII, and status 1.
inline std::string mismatch(std::string_view input, const Outcome& got) {
    const Expected expected = expected_report(input);
    if (got.out != expected.out) return "standard output differs from the model's report";
    if (!expected.rejected) {
        if (got.status != 0) return "status " + std::to_string(got.status) + " for well-formed input";
        if (!got.err.empty()) return "a message for well-formed input: " + got.err;
        return "";
    }
    if (got.status != 1) return "status " + std::to_string(got.status) + " for faulty input";
    const std::string prefix = "classstats: line " + std::to_string(expected.line) + ": ";
    if (got.err.compare(0, prefix.size(), prefix) != 0) return "message does not begin \"" + prefix + "\": " + got.err;
    if (got.err.back() != '\n' || got.err.find('\n') != got.err.size() - 1) return "message is not one line";
    for (const char c : got.err)
        if (c != '\n' && (c < ' ' || c > '~')) return "message holds a byte that is not printable ASCII";
    return "";
}
