// A plain model of what classstats must do with a given input, written
// independently of the program: it reads whole tokens by hand, finds the
// largest gap from each value's successor instead of by sorting, and builds
// every message in full, so that a test can compare the program's outcome
// byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

namespace model {

inline bool is_space(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Input text as a message shows it: at most 24 bytes, each one that is not
// printable ASCII (and " and \) as \xhh, and "..." if there was more.
inline std::string shown(std::string_view token) {
    std::string text;
    for (const char c : token.substr(0, 24)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= ' ' && byte <= '~' && c != '"' && c != '\\') {
            text += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    if (token.size() > 24) text += "...";
    return text;
}

struct Fault {
    unsigned long long line = 0;
    std::string detail;
};

enum class Got { integer, end, fault };

struct Scanner {
    std::string_view input;
    std::size_t at = 0;
    unsigned long long line = 1;
    Fault fault;
    std::string_view token;  // the last one read, whatever it was

    explicit Scanner(std::string_view text) : input(text) {
        if (input.substr(0, 3) == "\xef\xbb\xbf") at = 3;
    }

    bool utf16() const { return input.substr(0, 2) == "\xff\xfe" || input.substr(0, 2) == "\xfe\xff"; }

    Got next(std::int32_t& value, unsigned long long& token_line) {
        while (at < input.size() && is_space(input[at])) line += input[at++] == '\n';
        if (at == input.size()) return Got::end;
        token_line = line;
        std::size_t end = at;
        while (end < input.size() && !is_space(input[end])) ++end;
        token = input.substr(at, end - at);
        at = end;
        // Where the token is first ruled out: a byte not allowed there, or a
        // digit too many for 32 bits; and whether a byte not allowed comes
        // before that point or within the 25 bytes read in any case.
        const bool negative = token[0] == '-';
        const std::size_t first_digit = token[0] == '-' || token[0] == '+' ? 1 : 0;
        std::size_t ruled_out = token.size();
        bool too_big = false;
        long long magnitude = 0;
        for (std::size_t i = first_digit; i < token.size(); ++i) {
            if (!is_digit(token[i])) {
                ruled_out = i;
                break;
            }
            magnitude = magnitude * 10 + (token[i] - '0');
            if (magnitude > 2147483647LL + negative) {
                ruled_out = i;
                too_big = true;
                break;
            }
        }
        const std::size_t read = std::max(std::min(token.size(), ruled_out + 1), std::min<std::size_t>(token.size(), 25));
        bool not_allowed = token.size() == first_digit;  // a sign alone
        for (std::size_t i = 0; i < read; ++i)
            if (!is_digit(token[i]) && !(i == 0 && first_digit == 1)) not_allowed = true;
        if (not_allowed) {
            fault = {line, "expected an integer, found \"" + shown(token) + "\""};
            return Got::fault;
        }
        if (too_big) {
            fault = {line, shown(token) + " does not fit in a 32-bit integer"};
            return Got::fault;
        }
        value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        return Got::integer;
    }

    // The line that holds the last byte of the input.
    unsigned long long end_line() const { return line - (!input.empty() && input.back() == '\n' ? 1 : 0); }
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

// The outcome classstats must have on `input` with the text format, reading
// standard input (or, with `file_name`, a file of that name); `strict`: with
// --strict, which allows nothing but white space after the classes.
inline Outcome expected_outcome(std::string_view input, const std::string& file_name = "", bool strict = false) {
    Outcome expected;
    expected.status = 0;
    model::Scanner scan(input);
    auto reject = [&](unsigned long long line, const std::string& detail) {
        expected.err = "classstats: " + (file_name.empty() ? "" : "'" + file_name + "': ") + "line " + std::to_string(line) +
                       ": " + detail + "\n";
        expected.status = 1;
        return expected;
    };
    if (scan.utf16())
        return reject(1, "the input is UTF-16 (it starts with a UTF-16 byte order mark); classstats reads ASCII or UTF-8");
    std::int32_t classes = 0;
    unsigned long long line = 0;
    switch (scan.next(classes, line)) {
        case model::Got::end: return expected;
        case model::Got::fault: return reject(scan.fault.line, scan.fault.detail);
        case model::Got::integer: break;
    }
    for (long long number = 1; number <= classes; ++number) {
        std::int32_t count = 0;
        switch (scan.next(count, line)) {
            case model::Got::end:
                return reject(scan.end_line(), "input ends after " + std::to_string(number - 1) + " of " +
                                                   std::to_string(classes) + " classes");
            case model::Got::fault: return reject(scan.fault.line, scan.fault.detail);
            case model::Got::integer: break;
        }
        if (count < 1 || count > 50)
            return reject(line, "class " + std::to_string(number) + " has " + std::to_string(count) +
                                    " values; a class holds 1 to 50");
        std::vector<std::int32_t> values;
        for (int j = 0; j < count; ++j) {
            std::int32_t value = 0;
            switch (scan.next(value, line)) {
                case model::Got::end:
                    return reject(scan.end_line(), "input ends after " + std::to_string(j) + " of " +
                                                       std::to_string(count) + " values of class " +
                                                       std::to_string(number));
                case model::Got::fault: return reject(scan.fault.line, scan.fault.detail);
                case model::Got::integer: break;
            }
            values.push_back(value);
        }
        expected.out += "Class " + std::to_string(number) + "\n";
        expected.out += "Max " + std::to_string(*std::max_element(values.begin(), values.end())) + ", Min " +
                        std::to_string(*std::min_element(values.begin(), values.end())) + ",Largest gap " +
                        std::to_string(model::largest_gap(values)) + "\n";
    }
    if (!strict) return expected;
    // Any token at all after the classes, whatever it is, is one too many.
    std::int32_t ignored = 0;
    if (scan.next(ignored, line) == model::Got::end) return expected;
    const std::string after = classes > 0 ? "the last of " + std::to_string(classes) + " classes"
                                          : "a class count of " + std::to_string(classes);
    return reject(line, "input goes on after " + after + ": \"" + model::shown(scan.token) + "\"");
}

// What is wrong with `got` as the outcome of a run on `input` (with
// --strict if `strict`), or "" if nothing.
inline std::string mismatch(std::string_view input, const Outcome& got, bool strict = false) {
    const Outcome expected = expected_outcome(input, "", strict);
    if (got.out != expected.out) return "standard output differs from the model's";
    if (got.err != expected.err) return "standard error \"" + got.err + "\", not \"" + expected.err + "\"";
    if (got.status != expected.status) return "status " + std::to_string(got.status) + ", not " + std::to_string(expected.status);
    return "";
}

namespace model {

// The statistics a run may be asked for (--stats), by the names the
// command line gives them, worked out the plain way: the class sorted for
// its median, the sum in 64 bits, and the mean as the fewest places of the
// double nearest it that printf gives and strtod reads back.
inline std::string mean_text(long long sum, long long n) {
    if (sum % n == 0) return std::to_string(sum / n);
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    for (int places = 1;; ++places) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", places, mean);
        if (std::strtod(text, nullptr) == mean) return text;
    }
}

// Half of `twice`, which is whole or ends in .5.
inline std::string half_text(long long twice) {
    if (twice % 2 == 0) return std::to_string(twice / 2);
    const std::string magnitude = std::to_string((twice < 0 ? -twice : twice) / 2) + ".5";
    return twice < 0 ? "-" + magnitude : magnitude;
}

inline std::string statistic(const std::string& name, std::vector<std::int32_t> values) {
    std::sort(values.begin(), values.end());
    const long long n = static_cast<long long>(values.size());
    long long sum = 0;
    for (const std::int32_t value : values) sum += value;
    if (name == "max") return std::to_string(values.back());
    if (name == "min") return std::to_string(values.front());
    if (name == "gap") return std::to_string(largest_gap(values));
    if (name == "count") return std::to_string(n);
    if (name == "sum") return std::to_string(sum);
    if (name == "mean") return mean_text(sum, n);
    if (name == "median") return half_text(static_cast<long long>(values[static_cast<std::size_t>((n - 1) / 2)]) + values[static_cast<std::size_t>(n / 2)]);
    if (name == "range") return std::to_string(static_cast<long long>(values.back()) - values.front());
    return "?";
}

inline std::string title(const std::string& name) {
    if (name == "gap") return "Largest gap";
    std::string text = name;
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The report of class `number`, of `values`, in `format`, for `names`.
inline std::string class_report(long long number, const std::vector<std::int32_t>& values, const std::vector<std::string>& names,
                                const std::string& format) {
    const std::string class_number = std::to_string(number);
    std::string line;
    if (format == "text") {
        if (names == std::vector<std::string>{"max", "min", "gap"})
            return "Class " + class_number + "\nMax " + statistic("max", values) + ", Min " + statistic("min", values) +
                   ",Largest gap " + statistic("gap", values) + "\n";
        for (const std::string& name : names) line += (line.empty() ? "" : ", ") + title(name) + " " + statistic(name, values);
        return "Class " + class_number + "\n" + line + "\n";
    }
    if (format == "json") {
        line = "{\"class\":" + class_number;
        for (const std::string& name : names) line += ",\"" + name + "\":" + statistic(name, values);
        return line + "}\n";
    }
    const std::string separator = format == "tsv" ? "\t" : ",";
    line = class_number;
    for (const std::string& name : names) line += separator + statistic(name, values);
    return line + "\n";
}

// The header line of tsv and csv for `names`.
inline std::string header(const std::vector<std::string>& names, const std::string& format) {
    if (format != "tsv" && format != "csv") return "";
    std::string line = "class";
    for (const std::string& name : names) line += (format == "tsv" ? "\t" : ",") + name;
    return line + "\n";
}

}  // namespace model

// The outcome of a run on well-formed `input` for the statistics `names`
// in `format` (with its header).
inline Outcome expected_statistics(std::string_view input, const std::vector<std::string>& names, const std::string& format) {
    Outcome expected{model::header(names, format), "", 0};
    model::Scanner scan(input);
    std::int32_t classes = 0;
    unsigned long long line = 0;
    if (scan.next(classes, line) != model::Got::integer) return expected;
    for (long long number = 1; number <= classes; ++number) {
        std::int32_t count = 0;
        scan.next(count, line);
        std::vector<std::int32_t> values(static_cast<std::size_t>(count));
        for (std::int32_t& value : values) scan.next(value, line);
        expected.out += model::class_report(number, values, names, format);
    }
    return expected;
}
