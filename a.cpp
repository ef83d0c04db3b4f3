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
#include <bit>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int kCapacity = 50;                      // values one class may hold
constexpr std::size_t kWord = 8;                   // bytes the conversion looks at in one step
constexpr std::size_t kInputBlock = std::size_t{128} * 1024;  // bytes asked of each read(2)
constexpr std::size_t kOutputBlock = std::size_t{64} * 1024; // bytes collected before a write(2)
constexpr std::size_t kQuoteLimit = 24;            // input bytes a message shows
constexpr std::uint64_t kLargest = INT32_MAX;      // the largest magnitude of an int32 but INT32_MIN's

// The longest pair of lines one class can produce; the output block always
// keeps this much room, so a class is formatted without further checks.
constexpr std::size_t kReportMax =
    std::string_view("Class 2147483647\n").size() +
    std::string_view("Max -2147483648, Min -2147483648,Largest gap 4294967295\n").size();
static_assert(kReportMax < kOutputBlock);

std::int32_t t;                           // number of classes the input announces
std::int32_t n;                           // number of values in the current class
std::array<std::int32_t, kCapacity> a;    // the current class's values, in ascending order
std::int64_t ans;                         // largest gap of the current class; 64 bits, as a gap can exceed any int32

// A word more than a read asks for: the data is always followed by kWord NUL
// bytes, which stop every scan at its end without a bounds check per byte.
char input_block[kInputBlock + kWord];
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

// The eight bytes at p as a number whose least significant byte is p[0].
std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// How many of the bytes of word, from the first, are decimal digits.
int leading_digits(std::uint64_t word) {
    // Per byte, with the top bit cleared so that no sum carries into the next
    // byte: + 0x50 sets the top bit from '0' up, + 0x46 from '9' + 1 up.
    const std::uint64_t low7 = word & 0x7f * kEachByte;
    const std::uint64_t digit = (low7 + 0x50 * kEachByte) & ~(low7 + 0x46 * kEachByte) & ~word & 0x80 * kEachByte;
    return std::countr_zero(~digit & 0x80 * kEachByte) / 8;
}

// The value of the first `count` (0 to 8) bytes of word, all digits.
std::uint64_t digits_value(std::uint64_t word, int count) {
    if (count == 0) return 0;  // and no shift by the whole width
    // Shift the digits to the top, so that the bytes below them are leading
    // zeros of an eight-digit number; then combine neighbours pairwise:
    // digits into two-digit numbers, those into four-digit ones, and those
    // into the whole.  No sum overflows into the next field.
    std::uint64_t v = (word - '0' * kEachByte) << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ff;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffff;
    return (v * 10000 + (v >> 32)) & 0xffffffff;
}

// Newlines from `from` to `to`, within one block.  A plain loop, which the
// compiler turns into vector code; 32 bits are plenty for a block and cheaper
// to widen to than 64.
std::uint64_t newlines(const char* from, const char* to) {
    std::uint32_t count = 0;
    for (; from != to; ++from) count += *from == '\n';
    return count;
}

constexpr std::array<std::uint64_t, 9> kPowersOfTen = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Space, tab, newline, vertical tab, form feed and carriage return.  A table:
// one load per byte, where comparisons would branch on which kind it is.
constexpr std::array<bool, 256> kIsSpace = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
    return table;
}();

bool is_space(char c) { return kIsSpace[static_cast<unsigned char>(c)]; }

// Writes all of [from, from + size) to fd, however many calls it takes, and
// returns true; or returns false, with errno set, if a write fails.
bool write_all(int fd, const char* from, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, from, size);
        if (wrote >= 0) {
            from += wrote;
            size -= static_cast<std::size_t>(wrote);
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

class Writer {
public:
    void flush() {
        const std::size_t size = used_;
        used_ = 0;
        if (!write_all(STDOUT_FILENO, output_block, size)) fail("write error: %s", std::strerror(errno));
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
    template <std::integral Integer>
    static char* put(char* out, Integer number) {
        return std::to_chars(out, out + 20, number).ptr;
    }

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
        const std::string_view tail = cut_ ? "..." : "";
        std::memcpy(out, tail.data(), tail.size());
        out[tail.size()] = '\0';
        return text_;
    }

private:
    char bytes_[kQuoteLimit]{};
    char text_[kQuoteLimit * 4 + sizeof "..."]{};
    std::size_t length_ = 0;
    bool cut_ = false;
};

class Reader {
public:
    explicit Reader(Writer& out) : out_(out) { std::memset(input_block, 0, kWord); }

    // Converts the next integer into value and returns true, or returns false
    // if the input ends before another integer starts.  Anything else that is
    // not a 32-bit integer ends the run.  Reads no further than the byte after
    // the integer, so a person typing sees each class's report at once.
    bool next(std::int32_t& value) {
        if (!skip_space()) return false;
        const char* start = pos_;
        const char* p = start;
        const bool negative = *p == '-';
        p += negative || *p == '+';
        // Two words hold any int32 with a few leading zeros to spare.
        const std::uint64_t word = load_word(p);
        int digits = leading_digits(word);
        std::uint64_t magnitude = digits_value(word, digits);
        p += digits;
        if (digits == kWord) {
            const std::uint64_t more = load_word(p);
            const int more_digits = leading_digits(more);
            magnitude = magnitude * kPowersOfTen[more_digits] + digits_value(more, more_digits);
            p += more_digits;
            digits += more_digits;
        }
        // Arithmetic on the sign rather than a choice: signs come at random, and
        // a branch on one would be mispredicted half the time.
        const std::uint64_t sign = negative;
        if (digits == 2 * kWord || p == end_) [[unlikely]] {
            // Longer runs of digits, and runs that reach the end of the
            // block, take the longer way.
            convert_rest(start, p, magnitude);
        } else if (digits == 0 || magnitude > kLargest + sign) [[unlikely]] {
            reject_token(start, p, digits > 0);
        }
        pos_ = p;
        token_start_ = start;
        value = static_cast<std::int32_t>((magnitude ^ -sign) + sign);  // two's complement negation when negative
        return true;
    }

    // Ends the run at the integer last returned by next.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void reject_last(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        reject(line_of(token_start_), format, args);
    }

    // Ends the run at the end of the input: on the line that holds its last byte.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void reject_at_end(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        reject(line_of(end_) - (ends_with_newline_ ? 1 : 0), format, args);
    }

    // Reports a fault that is not in the input's text, after the output so far.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void fail_after_output(const char* format, ...) {
        out_.flush();
        std::va_list args;
        va_start(args, format);
        throw_failure(format, args);
    }

private:
    // Converts the integer at start byte by byte, across blocks and without
    // limit on the number of digits, and ends the run if it is not a 32-bit
    // integer.  magnitude saturates just past the int32 range, so that no run
    // of digits, however long, can wrap it back into range.  start and p are
    // left in the block the integer ends in.
    [[gnu::noinline]] void convert_rest(const char*& start, const char*& p, std::uint64_t& magnitude) {
        constexpr std::uint64_t kTooBig = kLargest + 2;
        const std::uint64_t sign = *start == '-';
        magnitude = 0;
        bool any_digit = false;
        p = start + (*start == '-' || *start == '+');
        for (;;) {
            const std::uint64_t word = load_word(p);
            const int digits = leading_digits(word);
            if (digits > 0) {
                magnitude = std::min(magnitude * kPowersOfTen[digits] + digits_value(word, digits), kTooBig);
                any_digit = true;
                p += digits;
                if (digits == kWord) continue;
            }
            if (p != end_) break;
            // The block ended inside the integer, which may go on in the next
            // one; quote_ keeps its start for a message.
            quote_.add(start, p);
            const bool more = refill();
            start = p = pos_;
            if (!more) break;
        }
        if (!any_digit || magnitude > kLargest + sign) reject_token(start, p, any_digit);
        quote_ = Quote();  // empty again for the next integer
    }

    // Ends the run at a token that is not a 32-bit integer: one that has no
    // digits, or one whose digits, from start to p, are too many.  quote_
    // holds what of it came in earlier blocks.
    [[noreturn]] [[gnu::noinline]] void reject_token(const char* start, const char* p, bool any_digit) {
        const std::uint64_t line = line_of(start);
        if (!any_digit) {
            quote_rest_of_token(start);
            reject(line, "expected an integer, found \"%s\"", quote_.text());
        }
        quote_.add(start, p);
        reject(line, "%s does not fit in a 32-bit integer", quote_.text());
    }

    // Returns false if the input ends first.
    bool skip_space() {
        for (;;) {
            const char* p = pos_;
            while (is_space(*p)) ++p;
            pos_ = p;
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
        lines_before_block_ += newlines(input_block, end_);
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, input_block, kInputBlock);
            if (got > 0) {
                pos_ = input_block;
                end_ = input_block + got;
                std::memset(input_block + got, 0, kWord);
                ends_with_newline_ = end_[-1] == '\n';
                return true;
            }
            if (got == 0) {
                at_eof_ = true;
                pos_ = end_ = input_block;
                std::memset(input_block, 0, kWord);
                return false;
            }
            if (errno != EINTR) fail_after_output("read error: %s", std::strerror(errno));
        }
    }

    // Extends quote with the rest of a token that is not an integer, up to the
    // next white space.  Only a failing run comes here, so it may read on.
    void quote_rest_of_token(const char* start) {
        pos_ = start;
        while (!quote_.full()) {
            const char* p = pos_;
            while (p != end_ && !is_space(*p)) ++p;
            quote_.add(pos_, p);
            pos_ = p;
            if (p != end_ || !refill()) return;
        }
    }

    // Lines are counted only when a message needs one, and a block at a time
    // when it is done with, which keeps the count off the path of every byte.
    std::uint64_t line_of(const char* p) const {
        return lines_before_block_ + 1 + newlines(input_block, p);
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
    const char* token_start_ = input_block;  // where the integer last returned starts, or the block if earlier
    std::uint64_t lines_before_block_ = 0;   // newlines in earlier blocks; 64 bits, so no input can wrap it
    bool ends_with_newline_ = false;   // whether the last block read ends a line
    Quote quote_;                      // the start of an integer that began in an earlier block; else empty
    bool at_eof_ = false;
};

// Ranks values[j] against the values read before it: each value's place in
// ascending order is the number of values that come before it, the smaller
// ones and the equal ones read earlier.  One pass per value, with no branch
// on the data, which the compiler turns into vector code; and done as each
// value arrives, it runs while the next integer is still being converted.
// (Sorting a class of at most 50 values the usual way would mispredict a
// branch on nearly every comparison.)
void rank_latest(const std::array<std::int32_t, kCapacity>& values, std::array<int, kCapacity>& place, int j) {
    const std::int32_t latest = values[j];
    int before_latest = 0;
    for (int k = 0; k < j; ++k) {
        const bool before = values[k] <= latest;
        before_latest += before;
        place[k] += !before;
    }
    place[j] = before_latest;
}

// Reads every announced class and writes its report.
void summarise(Reader& in, Writer& out) {
    std::array<std::int32_t, kCapacity> values;  // the current class as read
    std::array<int, kCapacity> place;            // where each of them goes in a
    if (!in.next(t)) return;  // nothing but white space: no classes
    for (std::int64_t i = 1; i <= t; ++i) {
        if (!in.next(n)) in.reject_at_end("input ends after %lld of %d classes", static_cast<long long>(i - 1), t);
        if (n < 1 || n > kCapacity)
            in.reject_last("class %lld has %d values; a class holds 1 to %d", static_cast<long long>(i), n,
                           kCapacity);
        for (int j = 0; j < n; ++j) {
            if (!in.next(values[j]))
                in.reject_at_end("input ends after %d of %d values of class %lld", j, n, static_cast<long long>(i));
            rank_latest(values, place, j);
        }
        for (int j = 0; j < n; ++j) a[place[j]] = values[j];
        // Neighbours in ascending order differ by 0 to 2^32 - 1, which unsigned
        // 32-bit subtraction gives exactly, in lanes twice as many as 64-bit.
        std::uint32_t gap = 0;
        for (int j = 0; j + 1 < n; ++j)
            gap = std::max(gap, static_cast<std::uint32_t>(a[j + 1]) - static_cast<std::uint32_t>(a[j]));
        ans = gap;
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
        write_all(STDERR_FILENO, line, static_cast<std::size_t>(length));
        return 1;
    }
}
