// classstats: summarise classes of integers read from standard input.
//
// The input is a class count, then for each class a value count and that many
// values, all whitespace-separated decimal integers.  For each class two lines
// are written:
//
//     Class 1
//     Max 10, Min -5,Largest gap 10
//
// where the largest gap is the greatest difference between neighbouring values
// once the class is in ascending order.  Faulty input ends the run with the
// classes completed so far on standard output, one "classstats: " line on
// standard error and exit status 1.
//
// Input is read with read(2) into one fixed block and output collected in
// another; nothing is allocated, and nothing grows with the input.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int kCapacity = 50;                      // values one class may hold
constexpr std::size_t kInputBlock = 128 * 1024;    // bytes asked of each read(2)
constexpr std::size_t kOutputBlock = 64 * 1024;    // bytes collected before a write(2)
constexpr std::size_t kQuoteLimit = 24;            // input bytes a message shows

// The longest pair of lines one class can produce; the output block always
// keeps this much room, so a class is formatted without further checks.
constexpr std::size_t kReportMax =
    std::string_view("Class 2147483647\n").size() +
    std::string_view("Max -2147483648, Min -2147483648,Largest gap 4294967295\n").size();
static_assert(kReportMax < kOutputBlock);

std::int32_t t;                           // number of classes the input announces
std::int32_t n;                           // number of values in the current class
std::array<std::int32_t, kCapacity> a;    // the current class's values, ascending once sorted
std::int64_t ans;                         // largest gap of the current class; 64 bits, as a gap can exceed any int32

// One byte more than a read asks for, for the sentinel that stops every scan
// at the end of the data without a bounds check per byte.
char input_block[kInputBlock + 1];
char output_block[kOutputBlock];

// A fault that ends the run.  main writes its message after the output that
// was complete before it.
struct Failure {
    char message[256];
};

[[noreturn]] __attribute__((format(printf, 1, 0))) void throw_failure(const char* format, std::va_list args) {
    Failure failure;
    std::vsnprintf(failure.message, sizeof failure.message, format, args);
    throw failure;
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    throw_failure(format, args);
}

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Space, tab, newline, vertical tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

class Writer {
public:
    void flush() {
        const char* from = output_block;
        std::size_t left = used_;
        used_ = 0;
        while (left > 0) {
            const ssize_t wrote = ::write(STDOUT_FILENO, from, left);
            if (wrote >= 0) {
                from += wrote;
                left -= static_cast<std::size_t>(wrote);
            } else if (errno != EINTR) {
                fail("write error: %s", std::strerror(errno));
            }
        }
    }

    void report(std::int64_t class_number, std::int32_t max, std::int32_t min, std::int64_t largest_gap) {
        if (kOutputBlock - used_ < kReportMax) flush();
        char* out = output_block + used_;
        out = put(out, "Class ");
        out = put(out, class_number);
        out = put(out, "\nMax ");
        out = put(out, max);
        out = put(out, ", Min ");
        out = put(out, min);
        out = put(out, ",Largest gap ");
        out = put(out, largest_gap);
        out = put(out, "\n");
        used_ = static_cast<std::size_t>(out - output_block);
    }

private:
    static char* put(char* out, std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }

    // Room is guaranteed by kReportMax, so the conversion cannot fall short.
    static char* put(char* out, std::int64_t number) { return std::to_chars(out, out + 20, number).ptr; }

    std::size_t used_ = 0;
};

// Input text shown in a message: cut short, and with every byte that is not
// printable ASCII escaped, so that no input can send control sequences to the
// terminal that shows the message.
class Quote {
public:
    void add(const char* from, const char* to) {
        for (; from != to; ++from) {
            if (length_ == kQuoteLimit) {
                cut_ = true;
                return;
            }
            bytes_[length_++] = *from;
        }
    }

    bool full() const { return length_ == kQuoteLimit; }

    const char* text() {
        char* out = text_;
        for (std::size_t i = 0; i < length_; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[i]);
            if (byte >= ' ' && byte <= '~' && byte != '"' && byte != '\\') {
                *out++ = static_cast<char>(byte);
            } else {
                out += std::snprintf(out, 5, "\\x%02x", byte);
            }
        }
        std::strcpy(out, cut_ ? "..." : "");
        return text_;
    }

private:
    char bytes_[kQuoteLimit];
    char text_[kQuoteLimit * 4 + sizeof "..."];
    std::size_t length_ = 0;
    bool cut_ = false;
};

class Reader {
public:
    explicit Reader(Writer& out) : out_(out) { input_block[0] = '\0'; }

    // Converts the next integer into value and returns true, or returns false
    // if the input ends before another integer starts.  Anything else that is
    // not a 32-bit integer ends the run.  Reads no further than the byte after
    // the integer, so a person typing sees each class's report at once.
    bool next(std::int32_t& value) {
        if (!skip_space()) return false;
        token_line_ = line_;
        Quote quote;
        const char* start = pos_;
        const char* p = pos_;
        const bool negative = *p == '-';
        if (negative || *p == '+') ++p;
        // Saturates just past the int32 range, so that no run of digits, however
        // long, can wrap it back into range.
        constexpr std::uint64_t kTooBig = std::uint64_t{1} << 31 | 1;
        std::uint64_t magnitude = 0;
        bool any_digit = false;
        for (;;) {
            const char* digits = p;
            while (is_digit(*p)) {
                magnitude = std::min(magnitude * 10 + static_cast<unsigned char>(*p - '0'), kTooBig);
                ++p;
            }
            any_digit = any_digit || p != digits;
            if (p != end_) break;
            // The block ended inside the integer, which may go on in the next one.
            quote.add(start, p);
            const bool more = refill();
            start = p = pos_;
            if (!more) break;
        }
        pos_ = p;
        if (!any_digit) {
            quote_rest_of_token(quote, start);
            reject(token_line_, "expected an integer, found \"%s\"", quote.text());
        }
        const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
        if (magnitude > limit) {
            quote.add(start, p);
            reject(token_line_, "%s does not fit in a 32-bit integer", quote.text());
        }
        const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
        value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
        return true;
    }

    // Ends the run at the integer last returned by next.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void reject_last(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        reject(token_line_, format, args);
    }

    // Ends the run at the end of the input: on the line that holds its last byte.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void reject_at_end(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        reject(line_ - (ends_with_newline_ ? 1 : 0), format, args);
    }

    // Reports a fault that is not in the input's text, after the output so far.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void fail_after_output(const char* format, ...) {
        out_.flush();
        std::va_list args;
        va_start(args, format);
        throw_failure(format, args);
    }

private:
    // Returns false if the input ends first.
    bool skip_space() {
        for (;;) {
            const char* p = pos_;
            std::uint64_t newlines = 0;
            while (is_space(*p)) newlines += *p++ == '\n';
            pos_ = p;
            line_ += newlines;
            if (p != end_) return true;
            if (!refill()) return false;
        }
    }

    // Reads the next block and returns true, or returns false at the end of the
    // input.  Pending output is written first: this read may block (a person
    // typing, a slow pipe), and what is already known should not wait for it.
    bool refill() {
        if (at_eof_) return false;
        out_.flush();
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, input_block, kInputBlock);
            if (got > 0) {
                pos_ = input_block;
                end_ = input_block + got;
                input_block[got] = '\0';
                ends_with_newline_ = end_[-1] == '\n';
                return true;
            }
            if (got == 0) {
                at_eof_ = true;
                pos_ = end_ = input_block;
                input_block[0] = '\0';
                return false;
            }
            if (errno != EINTR) fail_after_output("read error: %s", std::strerror(errno));
        }
    }

    // Extends quote with the rest of a token that is not an integer, up to the
    // next white space.  Only a failing run comes here, so it may read on.
    void quote_rest_of_token(Quote& quote, const char* start) {
        pos_ = start;
        while (!quote.full()) {
            const char* p = pos_;
            while (p != end_ && !is_space(*p)) ++p;
            quote.add(pos_, p);
            pos_ = p;
            if (p != end_ || !refill()) return;
        }
    }

    [[noreturn]] __attribute__((format(printf, 3, 0))) void reject(std::uint64_t line, const char* format,
                                                                std::va_list args) {
        char detail[sizeof Failure::message];
        std::vsnprintf(detail, sizeof detail, format, args);
        fail_after_output("line %llu: %s", static_cast<unsigned long long>(line), detail);
    }

    [[noreturn]] __attribute__((format(printf, 3, 4))) void reject(std::uint64_t line, const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        reject(line, format, args);
    }

    Writer& out_;
    const char* pos_ = input_block;    // next byte to scan
    const char* end_ = input_block;    // end of the data in input_block
    std::uint64_t line_ = 1;           // line of pos_; 64 bits, so that no input is long enough to wrap it
    std::uint64_t token_line_ = 1;     // line of the integer last returned
    bool ends_with_newline_ = false;   // whether the last block read ends a line
    bool at_eof_ = false;
};

// Reads every announced class and writes its report.
void summarise(Reader& in, Writer& out) {
    if (!in.next(t)) return;  // nothing but white space: no classes
    for (std::int64_t i = 1; i <= t; ++i) {
        if (!in.next(n)) in.reject_at_end("input ends after %lld of %d classes", static_cast<long long>(i - 1), t);
        if (n < 1 || n > kCapacity)
            in.reject_last("class %lld has %d values; a class holds 1 to %d", static_cast<long long>(i), n,
                           kCapacity);
        for (int j = 0; j < n; ++j) {
            if (!in.next(a[j]))
                in.reject_at_end("input ends after %d of %d values of class %lld", j, n, static_cast<long long>(i));
        }
        std::sort(a.begin(), a.begin() + n);
        ans = 0;
        for (int j = 0; j + 1 < n; ++j) ans = std::max(ans, std::int64_t{a[j + 1]} - a[j]);
        out.report(i, a[n - 1], a[0], ans);
    }
    // Whatever follows the last announced class is not read.
}

}  // namespace

int main() {
    Writer out;
    Reader in(out);
    try {
        summarise(in, out);
        out.flush();
        return 0;
    } catch (const Failure& failure) {
        char line[sizeof failure.message + 16];
        const int length = std::snprintf(line, sizeof line, "classstats: %s\n", failure.message);
        // Nothing is left to tell if standard error cannot be written either.
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
        return 1;
    }
}
