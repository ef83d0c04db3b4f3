// Each vector version against the plain reference, on the same bytes: the
// converters, the newline counters, the class statistics and the class
// centre; and the report's number writer and its mean against std::to_chars.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simd_kinds.h"
#include "src/convert/convert.h"
#include "src/convert/tokens.h"
#include "src/output/decimal.h"
#include "src/output/fault.h"
#include "src/output/formats.h"
#include "src/output/stat_report.h"
#include "src/run/kernels.h"
#include "src/run/settings.h"
#include "src/stats/centre.h"
#include "src/stats/stats.h"

// A kind by its name in a failing test's message; beside SimdKind's own
// namespace, where the test framework looks for it.
static void PrintTo(const SimdKind& kind, std::ostream* os) { *os << kind.name; }

namespace {

// Bytes with room before and after, as the converters need; what lies
// before is not data, and may be anything (a Scanner's stale bytes).
struct Data {
    explicit Data(const std::string& text, char before = '\0')
        : bytes(kReadBefore + text.size() + kReadAfter, '\0') {
        std::memset(bytes.data(), before, kReadBefore);
        std::memcpy(bytes.data() + kReadBefore, text.data(), text.size());
        size = text.size();
    }
    const char* begin() const { return bytes.data() + kReadBefore; }
    const char* end() const { return begin() + size; }
    std::string bytes;
    std::size_t size;
};

struct Drive {
    std::vector<std::int32_t> values;
    std::size_t stopped_at;  // where the first token that is not an integer starts, or the end
    std::size_t fast;        // values the converter gave, rather than the reference
};

// Converts all of the data as the Scanner does: the converter while it
// takes tokens, the reference reading for one token where it declines.
// Slots past `capacity`, which a converter must leave as they are.
constexpr std::size_t kGuard = 64;
constexpr std::int32_t kUntouched = 0x5a5a5a5a;

Drive drive(ConvertFunction convert, const Data& data, std::size_t stop_offset, std::size_t capacity) {
    Drive result{{}, 0, 0};
    std::vector<std::int32_t> out(capacity + kGuard, kUntouched);
    const char* p = data.begin();
    const char* stop = data.begin() + stop_offset;
    for (;;) {
        const Converted c = convert(p, stop, data.end(), out.data(), capacity);
        EXPECT_GE(c.next, p);
        EXPECT_LE(c.count, capacity);
        for (std::size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], kUntouched) << "slot " << i << " of " << capacity;
        result.values.insert(result.values.end(), out.begin(), out.begin() + static_cast<long>(c.count));
        result.fast += c.count;
        p = skip_space(c.next, data.end());
        if (p == data.end() || p >= stop) break;
        const Token token = scan_token(p, data.end(), true);
        if (token.kind != TokenKind::integer) break;
        result.values.push_back(token.value);
        p = token.end;
    }
    result.stopped_at = static_cast<std::size_t>(p - data.begin());
    return result;
}

// Every kind of the program's own table: those this processor lacks are
// skipped, and say so.
class Kernels : public testing::TestWithParam<SimdKind> {
protected:
    void SetUp() override {
        if (!processor_has(GetParam().simd))
            GTEST_SKIP() << "this processor (or its system) lacks what " << GetParam().name << " needs";
    }
};

std::string random_tokens(std::mt19937& random, int tokens, bool odd_bytes) {
    static const char kSpaces[] = " \t\n\v\f\r";
    static const std::string kOdd = std::string("/:+-\x7f\xff\xb0\xb5\xb9x", 10) + std::string(1, '\0');
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::string text;
    for (int i = 0; i < tokens; ++i) {
        switch (pick(0, 9)) {
            case 0: text += std::to_string(static_cast<std::int64_t>(INT32_MAX) + pick(-2, 2)); break;
            case 1: text += std::to_string(static_cast<std::int64_t>(INT32_MIN) + pick(-2, 2)); break;
            case 2: text += std::string(static_cast<std::size_t>(pick(1, 17)), '0') + std::to_string(pick(0, 99999)); break;
            case 3:
                text += pick(0, 1) ? '+' : '-';
                text += std::to_string(pick(0, 1000));
                break;
            default: text += std::to_string(static_cast<std::int32_t>(random())); break;
        }
        if (odd_bytes && pick(0, 30) == 0) text.insert(text.size() - static_cast<std::size_t>(pick(0, 1)), 1, kOdd[static_cast<std::size_t>(pick(0, 10))]);
        const int spaces = pick(0, 10) == 0 ? pick(2, 80) : 1;
        for (int s = 0; s < spaces; ++s) text += kSpaces[pick(0, 1) ? 0 : pick(0, 5)];
    }
    return text;
}

TEST_P(Kernels, ConvertLikeTheReference) {
    std::mt19937 random(99);
    for (int round = 0; round < 400; ++round) {
        const std::string text = random_tokens(random, 1 + static_cast<int>(random() % 300), round % 2 == 1);
        const Data data(text);
        const std::size_t stop = round % 3 == 0 ? random() % (text.size() + 1) : text.size();
        const std::size_t capacity = round % 5 == 0 ? 1 + random() % 7 : 4096;
        const Drive want = drive(convert_portable, data, stop, capacity);
        const Drive got = drive(GetParam().kernels.convert, data, stop, capacity);
        ASSERT_EQ(got.values, want.values) << "round " << round;
        ASSERT_EQ(got.stopped_at, want.stopped_at) << "round " << round;
    }
}

// Declining everything would pass the test above; on plain tokens with
// room to spare, a vector converter takes nearly all of them itself: those
// of every size, and short ones alone, which have a path of their own.
TEST_P(Kernels, ConvertMostPlainTokensThemselves) {
    std::mt19937 random(5);
    const std::string any = random_tokens(random, 5000, false);
    std::string small;
    while (small.size() < 40000) small += std::to_string(static_cast<int>(random() % 2001) - 1000) + (random() % 8 == 0 ? "\n" : " ");
    for (const std::string& text : {any, small}) {
        const Data data(text);
        const Drive got = drive(GetParam().kernels.convert, data, data.size, 1 << 20);
        EXPECT_GT(got.fast, got.values.size() * 9 / 10) << GetParam().name;
    }
}

// The largest and the smallest value are plain tokens too: a range check
// one short would decline them, unseen in the values, as the reference
// reading takes them instead.
TEST_P(Kernels, ConvertTheExtremesThemselves) {
    std::string text;
    while (text.size() < 4000) text += "2147483647 -2147483648 ";
    const Data data(text);
    const Drive got = drive(GetParam().kernels.convert, data, data.size, 1 << 20);
    ASSERT_EQ(got.values, drive(convert_portable, data, data.size, 1 << 20).values);
    EXPECT_GT(got.fast, got.values.size() * 9 / 10) << GetParam().name;
}

// Each byte on either side of what the converter takes, at each place in a
// block and against each neighbour: it must decline or agree.
TEST_P(Kernels, EdgeBytesAtEveryPosition) {
    // Beside the digits, beside the white-space set (tab to return, and
    // space), the signs, and bytes with the top bit set.
    static const std::string kEdges = std::string("/:0 9\x7f\xff\xb0\xb9+-\t\n\r\x08\x0e\x1f!", 18) + std::string(1, '\0');
    for (const char edge : kEdges) {
        for (std::size_t at = 0; at < 140; ++at) {
            std::string text;
            while (text.size() < 400) text += "12 -7 2147483647 ";
            text[at] = edge;
            const Data data(text);
            const Drive want = drive(convert_portable, data, text.size(), 4096);
            const Drive got = drive(GetParam().kernels.convert, data, text.size(), 4096);
            ASSERT_EQ(got.values, want.values) << "byte " << static_cast<int>(edge) << " at " << at;
            ASSERT_EQ(got.stopped_at, want.stopped_at) << "byte " << static_cast<int>(edge) << " at " << at;
        }
    }
}

void expect_like_the_reference(ConvertFunction convert, const Data& data, std::size_t capacity, const std::string& what) {
    const Drive want = drive(convert_portable, data, data.size, capacity);
    const Drive got = drive(convert, data, data.size, capacity);
    ASSERT_EQ(got.values, want.values) << what;
    ASSERT_EQ(got.stopped_at, want.stopped_at) << what;
}

// The statistics of the n values at `values` by a kind's kernels, against
// the plain reference's: by its statistics alone, and with its centre, which
// is checked too.
void expect_stats_like_the_reference(const ::Kernels& kernels, const std::int32_t* values, int n, const std::string& what) {
    const ClassStats want = class_stats_portable(values, n);
    const ClassFigures figures = kernels.class_figures(values, n);
    for (const bool with_centre : {false, true}) {
        const ClassStats got = with_centre ? figures.extremes : kernels.class_stats(values, n);
        const std::string how = with_centre ? ", with the centre" : "";
        ASSERT_EQ(got.max, want.max) << what << how;
        ASSERT_EQ(got.min, want.min) << what << how;
        ASSERT_EQ(got.gap, want.gap) << what << how;
    }
    const ClassCentre centre = class_centre_portable(values, n);
    ASSERT_EQ(figures.centre.sum, centre.sum) << what << ", its centre";
    ASSERT_EQ(figures.centre.lower, centre.lower) << what << ", its centre";
    ASSERT_EQ(figures.centre.upper, centre.upper) << what << ", its centre";
}

// A token that runs on from one block of 64 bytes into the next, with an odd
// byte at each place of its part in the next block or just after it: a
// converter that judges the next block only as far as that token reaches
// (the AVX-512 one) must still decline the token, and take the block's
// other tokens as the reference does.
TEST_P(Kernels, OddByteWhereATokenRunsOn) {
    static const std::string kOdd = std::string("/:x-+\x7f\xff\xb0\x08 \n", 11) + std::string(1, '\0');
    for (std::size_t head = 1; head <= 4; ++head) {
        for (std::size_t tail = 1; tail <= 14; ++tail) {
            for (const char odd : kOdd) {
                for (std::size_t place = 0; place <= tail; ++place) {
                    std::string text;
                    while (text.size() + head + 2 <= 64) text += "5 ";
                    text.resize(64 - head, ' ');
                    text += std::string(head + tail, '7') + " ";
                    while (text.size() < 300) text += "-3 12 +7 999 ";
                    text[64 + place] = odd;
                    expect_like_the_reference(GetParam().kernels.convert, Data(text), 4096,
                                              std::to_string(head) + "+" + std::to_string(tail) + " bytes, byte " +
                                                  std::to_string(static_cast<int>(odd)) + " at " + std::to_string(place));
                }
            }
        }
    }
}

// A token of each length from 1 to 17 bytes, plain, negative and with a
// plus, at every place in the first three blocks of 64 bytes (the first is
// read apart from the rest, which may look before themselves), with short
// tokens around it: each place a token can begin or end, a sign in the last
// byte of a block with its digits in the next, a token across two blocks.
// And tokens of leading zeros as long as a block and longer, which a
// converter declines, that run into the next block, fill it or run past it.
TEST_P(Kernels, TokensOfEveryLengthAtEveryOffset) {
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 17; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {40, 63, 64, 65, 100, 127, 128, 129});
    for (const std::size_t length : lengths) {
        for (const char* sign : {"", "-", "+"}) {
            const std::size_t digits = length - std::strlen(sign);
            if (digits == 0) continue;
            // The largest value of that many digits that fits, with leading
            // zeros past ten; and one too big where ten digits can be.
            std::vector<std::string> tokens = {std::string(sign) + (digits < 10 ? std::string("9876543210").substr(0, digits)
                                                                                : std::string(digits - 10, '0') + "2147483647")};
            if (digits >= 10) tokens.push_back(std::string(sign) + std::string(digits - 10, '0') + "2147483649");
            for (const std::string& token : tokens) {
                for (std::size_t at = 0; at < 200; ++at) {
                    std::string text;
                    while (text.size() + 2 <= at) text += "5 ";
                    if (text.size() < at) text += ' ';
                    text += token + "\n";
                    while (text.size() < 400) text += "-3 12 +7 999 ";
                    expect_like_the_reference(GetParam().kernels.convert, Data(text), 4096, token + " at " + std::to_string(at));
                }
            }
        }
    }
}

// Tokens as dense as they can be, one digit (or a sign and one) and one
// byte of white space, from every place in a block, and with each kind of
// white space; the longest a dense path takes, four bytes with every digit
// a 9, and one byte longer, which it must leave to the other; for the
// capacity, room for exactly as many values as the converter may write for
// a block, and a little less and more.
TEST_P(Kernels, DenseShortTokens) {
    const std::vector<std::string> units = {"1 ",   "-1 ",   "+0 ",   "7\t",   "8\n",   "9\r",    "4\v",    "3\f",
                                            "-9\n", "12 ",   "-12 ",  "123 ",  "-99 ",  "9999 ", "-999 ", "+999\n",
                                            "0999 ", "-0 ",   "12345 ", "-9999 "};
    std::mt19937 random(23);
    for (int round = 0; round < 600; ++round) {
        std::string text(static_cast<std::size_t>(round % 64), ' ');
        const bool mixed = round % 2 == 1;
        const std::string& only = units[static_cast<std::size_t>(round / 2) % units.size()];
        while (text.size() < 700) text += mixed ? units[random() % units.size()] : only;
        const std::size_t capacity = round % 3 == 0 ? 30 + random() % 10 : 4096;
        expect_like_the_reference(GetParam().kernels.convert, Data(text), capacity, "round " + std::to_string(round));
    }
}

// A block of 64 bytes starts 32 tokens at most, each a digit and a byte of
// white space: with room for fewer values than that, or just that many, a
// converter writes none past the room it is given.
TEST_P(Kernels, FullBlocksWithLittleRoom) {
    for (const char* unit : {"1 ", "7\n", "-1 "}) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::string text(shift, ' ');
            while (text.size() < 600) text += unit;
            for (std::size_t capacity = 1; capacity <= 40; ++capacity)
                expect_like_the_reference(GetParam().kernels.convert, Data(text), capacity,
                                          std::string(unit) + ", room for " + std::to_string(capacity));
        }
    }
}

// What lies before the data is not part of it: digits or a sign there do
// not lengthen the first token, whichever the place where the data begins.
TEST_P(Kernels, BytesBeforeTheDataAreNotRead) {
    for (const char before : {'9', '-', ' ', '\0'}) {
        for (std::size_t shift = 0; shift < 70; ++shift) {
            std::string text = std::string(shift % 2, ' ') + "7 ";
            while (text.size() < shift) text += "1 ";
            while (text.size() < 400) text += "5 -6 78 ";
            expect_like_the_reference(GetParam().kernels.convert, Data(text, before), 4096,
                                      std::string("before ") + before + ", shift " + std::to_string(shift));
        }
    }
}

TEST_P(Kernels, CountNewlinesLikeTheReference) {
    std::mt19937 random(3);
    std::string text(5000, 'a');
    for (char& c : text) c = random() % 3 == 0 ? '\n' : static_cast<char>(random());
    // Long runs, past what a byte counter holds.
    text += std::string(70000, '\n');
    const Data data(text);
    for (int round = 0; round < 300; ++round) {
        const std::size_t from = random() % text.size();
        const std::size_t to = from + random() % (text.size() - from + 1);
        ASSERT_EQ(GetParam().kernels.count_newlines(data.begin() + from, data.begin() + to),
                  count_newlines_portable(data.begin() + from, data.begin() + to));
    }
    EXPECT_EQ(GetParam().kernels.count_newlines(data.begin(), data.end()), count_newlines_portable(data.begin(), data.end()));
}

TEST_P(Kernels, ClassStatsLikeTheReference) {
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        const int n = 1 + static_cast<int>(random() % kLargestClass);
        std::int32_t values[kLargestClass];
        for (int j = 0; j < n; ++j) {
            switch (random() % 4) {
                case 0: values[j] = static_cast<std::int32_t>(random() % 5) - 2; break;
                case 1: values[j] = random() % 2 ? INT32_MAX - static_cast<std::int32_t>(random() % 3) : INT32_MIN + static_cast<std::int32_t>(random() % 3); break;
                default: values[j] = static_cast<std::int32_t>(random()); break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(expect_stats_like_the_reference(GetParam().kernels, values, n, std::to_string(round)));
    }
}

// Classes whose span (largest less smallest) lies at either side of where
// the vector versions change how they work or what their arithmetic holds:
// 16-bit lanes below 2^15, and where 16 bits no longer hold it; unsigned
// 32-bit distances, which must order every pair even where the span is 2^31
// or more, up to the whole range.  At every size, so each side of every
// vector and of every group of them; low ends at the bottom and the top of
// the range and in between.
TEST_P(Kernels, ClassStatsAtTheSpanLimits) {
    std::mt19937 random(17);
    for (const std::uint32_t span : {0x7fffu, 0x8000u, 0x8001u, 0xffffu, 0x10000u, 0x10001u, 0x7fffffffu, 0x80000000u,
                                     0x80000001u, 0xfffffffeu, 0xffffffffu}) {
        for (int n = 2; n <= kLargestClass; ++n) {
            for (int layout = 0; layout < 20; ++layout) {
                const std::int64_t lowest_top = std::int64_t{INT32_MAX} - span;  // the greatest low end that fits
                const std::int64_t pick[] = {INT32_MIN, -40000, 1000, lowest_top};
                const auto low = static_cast<std::int32_t>(std::min(pick[layout % 4], lowest_top));
                const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(low) + span);
                // Now only the two ends, so that the gap is the span itself;
                // now values between them too.
                std::int32_t values[kLargestClass];
                for (int j = 0; j < n; ++j) {
                    const std::uint32_t offset =
                        layout < 5 ? (random() % 2) * span : static_cast<std::uint32_t>(random() % (std::uint64_t{span} + 1));
                    values[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(low) + offset);
                }
                // The smallest and the largest at places that vary.
                const int at_low = static_cast<int>(random() % static_cast<unsigned>(n));
                int at_high = static_cast<int>(random() % static_cast<unsigned>(n - 1));
                if (at_high >= at_low) ++at_high;
                values[at_low] = low;
                values[at_high] = high;
                const ClassStats want = class_stats_portable(values, n);
                ASSERT_EQ(static_cast<std::uint32_t>(want.max) - static_cast<std::uint32_t>(want.min), span);
                ASSERT_NO_FATAL_FAILURE(expect_stats_like_the_reference(
                    GetParam().kernels, values, n,
                    "span " + std::to_string(span) + ", " + std::to_string(n) + " values, layout " + std::to_string(layout)));
            }
        }
    }
}

// Narrow classes (span below 2^15) that straddle a point where the values'
// low 16 bits wrap round or change sign, and ones just short of it, the
// largest at every place: the vector versions take distances in 16 bits
// without taking the smallest away first, and must find that the largest
// has none above it from those distances alone.
TEST_P(Kernels, ClassStatsOfNarrowClassesWhereTheLow16BitsWrap) {
    std::mt19937 random(31);
    for (const std::int64_t wrap : {std::int64_t{0}, std::int64_t{0x8000}, std::int64_t{0x10000}, std::int64_t{-0x8000},
                                    std::int64_t{INT32_MIN} + 0x8000, std::int64_t{INT32_MAX} - 0x8000}) {
        for (const std::int64_t span : {std::int64_t{1}, std::int64_t{40}, std::int64_t{0x7fff}}) {
            for (int n = 1; n <= kLargestClass; ++n) {
                for (int round = 0; round < 4; ++round) {
                    // The class's low end below the wrap by a part of the span
                    // that varies: none, some, all.
                    const std::int64_t low = wrap - span * round / 3;
                    std::int32_t values[kLargestClass];
                    for (int j = 0; j < n; ++j)
                        values[j] = static_cast<std::int32_t>(low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span + 1)));
                    values[random() % static_cast<unsigned>(n)] = static_cast<std::int32_t>(low + span);
                    ASSERT_NO_FATAL_FAILURE(expect_stats_like_the_reference(
                        GetParam().kernels, values, n,
                        "wrap " + std::to_string(wrap) + ", span " + std::to_string(span) + ", " + std::to_string(n) +
                            " values, round " + std::to_string(round)));
                }
            }
        }
    }
}

// Classes of a few distinct values, each repeated: equal values must neither
// count as a gap nor hide the one above them, wherever the repeats stand
// (the first value, which the vector versions repeat past the class's end,
// among them), and whether the smallest, the largest or both are repeated.
TEST_P(Kernels, ClassStatsOfRepeatedValues) {
    const std::vector<std::vector<std::int32_t>> sets = {
        {7},
        {-1, 0},
        {INT32_MIN, INT32_MAX},
        {INT32_MIN, INT32_MIN + 1, INT32_MAX},
        {INT32_MIN, INT32_MAX - 1, INT32_MAX},
        {0, INT32_MAX},
        {INT32_MIN, -1},
        {-1, 0, 1, 0x7fff, -0x8000},
        {-1000, 1000, 17, 18, 19},
    };
    std::mt19937 random(23);
    for (const auto& set : sets) {
        for (int n = 1; n <= kLargestClass; ++n) {
            for (int round = 0; round < 8; ++round) {
                std::int32_t values[kLargestClass];
                for (int j = 0; j < n; ++j) values[j] = set[random() % set.size()];
                ASSERT_NO_FATAL_FAILURE(expect_stats_like_the_reference(
                    GetParam().kernels, values, n,
                    std::to_string(set.size()) + " distinct, " + std::to_string(n) + " values, round " + std::to_string(round)));
            }
        }
    }
}

// A class of one value, at every place in the range.
TEST_P(Kernels, ClassStatsOfOneValue) {
    for (const std::int32_t v : {INT32_MIN, -32769, -32768, -1, 0, 1, 32767, 32768, 65535, 65536, INT32_MAX}) {
        const std::int32_t values[] = {v};
        for (const ClassStats& got : {GetParam().kernels.class_stats(values, 1), GetParam().kernels.class_figures(values, 1).extremes}) {
            EXPECT_EQ(got.max, v);
            EXPECT_EQ(got.min, v);
            EXPECT_EQ(got.gap, 0u);
        }
        const ClassCentre centre = GetParam().kernels.class_figures(values, 1).centre;
        EXPECT_EQ(centre.sum, v);
        EXPECT_EQ(centre.lower, v);
        EXPECT_EQ(centre.upper, v);
    }
}

// Three pages, the first and the last of which cannot be touched: a class
// set at the very end of the middle one, or at its very start, is read by
// a kernel with nothing readable past it or before it.  The middle page is
// made writable to set a class out, and read-only while a kernel runs.
class GuardedPage {
public:
    GuardedPage()
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          mapped_(mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (mapped_ == MAP_FAILED) return;
        if (mprotect(mapped_, page_, PROT_NONE) != 0 || mprotect(middle() + page_, page_, PROT_NONE) != 0) {
            munmap(mapped_, 3 * page_);
            mapped_ = MAP_FAILED;
        }
    }
    ~GuardedPage() {
        if (mapped_ != MAP_FAILED) munmap(mapped_, 3 * page_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool mapped() const { return mapped_ != MAP_FAILED; }
    // Where a class of n values begins: at the page's end, or at its start.
    std::int32_t* class_at(bool at_end, int n) const {
        return reinterpret_cast<std::int32_t*>(at_end ? middle() + page_ - static_cast<std::size_t>(n) * sizeof(std::int32_t)
                                                      : middle());
    }
    // The last `size` bytes of the page, before the one that cannot be
    // touched.
    char* last_bytes(std::size_t size) const { return middle() + page_ - size; }
    bool writable() const { return mprotect(middle(), page_, PROT_READ | PROT_WRITE) == 0; }
    bool read_only() const { return mprotect(middle(), page_, PROT_READ) == 0; }

private:
    char* middle() const { return static_cast<char*>(mapped_) + page_; }
    std::size_t page_;
    void* mapped_;
};

// Read where they lie: a class at the very end of a page that is followed by
// one that cannot be touched, and at the very start of a page that follows
// one, at every size, narrow and wide, for the vector loads that go past a
// class's last value or before its first.  The class's own page is read-only
// while the statistics run, as they write nothing there.  A byte read or
// written outside ends the test with SIGSEGV.
TEST_P(Kernels, ClassStatsReadOnlyTheClass) {
    GuardedPage guarded;
    ASSERT_TRUE(guarded.mapped());
    std::mt19937 random(29);
    for (int n = 1; n <= kLargestClass; ++n) {
        for (const bool wide : {false, true}) {
            for (const bool at_end : {true, false}) {
                std::int32_t* const values = guarded.class_at(at_end, n);
                ASSERT_TRUE(guarded.writable());
                for (int j = 0; j < n; ++j)
                    values[j] = wide ? static_cast<std::int32_t>(random()) : static_cast<std::int32_t>(random() % 2001) - 1000;
                ASSERT_TRUE(guarded.read_only());
                ASSERT_NO_FATAL_FAILURE(expect_stats_like_the_reference(
                    GetParam().kernels, values, n,
                    std::to_string(n) + " values" + (wide ? ", wide" : "") + (at_end ? ", at the end" : "")));
            }
        }
    }
}

// The centre of the n values at `values` by a kind's kernels, against the
// plain reference's: by its centre alone, and with its statistics.
void expect_centre_like_the_reference(const ::Kernels& kernels, const std::int32_t* values, int n, const std::string& what) {
    const ClassCentre want = class_centre_portable(values, n);
    for (const bool with_stats : {false, true}) {
        const ClassCentre got = with_stats ? kernels.class_figures(values, n).centre : kernels.class_centre(values, n);
        const std::string how = with_stats ? ", with the statistics" : "";
        ASSERT_EQ(got.sum, want.sum) << what << how;
        ASSERT_EQ(got.lower, want.lower) << what << how;
        ASSERT_EQ(got.upper, want.upper) << what << how;
    }
}

// Random classes of every size, of values from a few, which repeat, to the
// whole range, and at its ends, where sums pass 32 bits.
TEST_P(Kernels, ClassCentreLikeTheReference) {
    std::mt19937 random(41);
    for (int round = 0; round < 5000; ++round) {
        const int n = 1 + round % kLargestClass;
        const int kind = round / kLargestClass % 4;
        std::int32_t values[kLargestClass];
        for (int j = 0; j < n; ++j) {
            switch (kind) {
                case 0: values[j] = static_cast<std::int32_t>(random() % 5) - 2; break;
                case 1: values[j] = random() % 2 ? INT32_MAX - static_cast<std::int32_t>(random() % 3) : INT32_MIN + static_cast<std::int32_t>(random() % 3); break;
                case 2: values[j] = static_cast<std::int32_t>(random() % 2001) - 1000; break;
                default: values[j] = static_cast<std::int32_t>(random()); break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(expect_centre_like_the_reference(GetParam().kernels, values, n,
                                                                 std::to_string(n) + " values, round " + std::to_string(round)));
    }
}

// Classes in order, in reverse, and all one value: each value's count of
// those below it at its extremes, and the places of the middle at each end
// of a vector; the middle values at every place.
TEST_P(Kernels, ClassCentreOfOrderedAndEqualValues) {
    for (int n = 1; n <= kLargestClass; ++n) {
        std::int32_t values[kLargestClass];
        for (int layout = 0; layout < 4; ++layout) {
            for (int j = 0; j < n; ++j) {
                switch (layout) {
                    case 0: values[j] = j; break;
                    case 1: values[j] = INT32_MAX - j; break;
                    case 2: values[j] = INT32_MIN; break;
                    default: values[j] = j % 2 ? INT32_MIN : INT32_MAX; break;
                }
            }
            for (int middle = 0; middle < n; ++middle) {
                std::rotate(values, values + 1, values + n);
                ASSERT_NO_FATAL_FAILURE(expect_centre_like_the_reference(
                    GetParam().kernels, values, n,
                    std::to_string(n) + " values, layout " + std::to_string(layout) + ", turn " + std::to_string(middle)));
            }
        }
    }
}

// Classes whose span lies at either side of 2^15, where the vector versions
// count in 16-bit lanes or in 32, the ends at the bottom and the top of the
// range and in between, at every size.
TEST_P(Kernels, ClassCentreAtTheSpanLimits) {
    std::mt19937 random(59);
    for (const std::uint32_t span : {0x7ffeu, 0x7fffu, 0x8000u, 0x8001u, 0xffffu, 0x10000u, 0xffffffffu}) {
        for (int n = 2; n <= kLargestClass; ++n) {
            for (int layout = 0; layout < 8; ++layout) {
                const std::int64_t lowest_top = std::int64_t{INT32_MAX} - span;
                const std::int64_t pick[] = {INT32_MIN, -40000, 1000, lowest_top};
                const auto low = static_cast<std::int32_t>(std::min(pick[layout % 4], lowest_top));
                std::int32_t values[kLargestClass];
                for (int j = 0; j < n; ++j)
                    values[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(low) +
                                                          static_cast<std::uint32_t>(random() % (std::uint64_t{span} + 1)));
                values[random() % static_cast<unsigned>(n)] = low;
                values[random() % static_cast<unsigned>(n)] = static_cast<std::int32_t>(static_cast<std::uint32_t>(low) + span);
                ASSERT_NO_FATAL_FAILURE(expect_centre_like_the_reference(
                    GetParam().kernels, values, n,
                    "span " + std::to_string(span) + ", " + std::to_string(n) + " values, layout " + std::to_string(layout)));
            }
        }
    }
}

// Read where they lie, as the statistics are (ClassStatsReadOnlyTheClass).
TEST_P(Kernels, ClassCentreReadsOnlyTheClass) {
    GuardedPage guarded;
    ASSERT_TRUE(guarded.mapped());
    std::mt19937 random(43);
    for (int n = 1; n <= kLargestClass; ++n) {
        for (const bool at_end : {true, false}) {
            std::int32_t* const values = guarded.class_at(at_end, n);
            ASSERT_TRUE(guarded.writable());
            for (int j = 0; j < n; ++j)
                values[j] = n % 2 ? static_cast<std::int32_t>(random()) : static_cast<std::int32_t>(random() % 2001) - 1000;
            ASSERT_TRUE(guarded.read_only());
            ASSERT_NO_FATAL_FAILURE(expect_centre_like_the_reference(
                GetParam().kernels, values, n, std::to_string(n) + " values" + (at_end ? ", at the end" : "")));
        }
    }
}

// The kind asked for is the kind given, each time it is asked: nothing is
// chosen once and kept; unforced, the best the processor has.
TEST(Dispatch, TheKindAskedForWheneverItIsForced) {
#if defined(__x86_64__)
    constexpr Simd kBaseline = Simd::sse2;
#else
    constexpr Simd kBaseline = Simd::portable;
#endif
    const Simd best = runnable_simd().back();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(simd_for(nullptr), best);
        EXPECT_EQ(simd_for(""), best);  // set but empty: as if unset
        EXPECT_EQ(simd_for("baseline"), kBaseline);
        for (const Simd simd : runnable_simd()) EXPECT_EQ(simd_for(simd_label(simd)), simd);
    }
}

Fault::Kind fault_of(const char* forced) {
    try {
        simd_for(forced);
    } catch (const Fault& fault) {
        return fault.kind;
    }
    return Fault::Kind::none;
}

// A name it does not know, however near one it knows, is a fault, and so
// is a kind this processor lacks: never a kind chosen in its place.
TEST(Dispatch, NoOtherName) {
    for (const char* name : {"foo", "AVX2", "avx2 ", " sse2", "avx", "sse", "avx-512", "Baseline", "best", "native"})
        EXPECT_EQ(fault_of(name), Fault::Kind::simd_unknown) << name;
    for (const SimdKind& kind : simd_kinds())
        EXPECT_EQ(fault_of(kind.name), processor_has(kind.simd) ? Fault::Kind::none : Fault::Kind::simd_lacking) << kind.name;
}

std::string message_of(const Fault& fault) {
    MessageText message;
    format_fault(fault, nullptr, message);
    return std::string(message.text, message.size);
}

// The messages name the kinds, from the table; they are the environment's
// faults, so they end the run with status 2 but point at no --help.
TEST(Dispatch, TheMessagesNameTheKinds) {
    Fault unknown;
    try {
        simd_for("fo\\x");
    } catch (const Fault& fault) {
        unknown = fault;
    }
    EXPECT_EQ(message_of(unknown),
              "classstats: CLASSSTATS_SIMD: unknown vector kind 'fo\\x5cx'; the kinds are portable, sse2, avx2, avx512, "
              "baseline\n");
    EXPECT_EQ(exit_status(unknown), 2);
    const Fault lacking{.kind = Fault::Kind::simd_lacking, .word = quote_word("avx512")};
    EXPECT_EQ(message_of(lacking), "classstats: CLASSSTATS_SIMD: 'avx512' is not supported by this processor\n");
    EXPECT_EQ(exit_status(lacking), 2);
}

// The table: each kind's place is its Simd, its name its own, and the
// plain kind needs nothing; a kind needs at least what every kind below it
// needs, so the best a processor has is the last it has.
TEST(Dispatch, OneTableOfKinds) {
    const auto kinds = simd_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds[0].simd, Simd::portable);
    EXPECT_EQ(kinds[0].needs, 0u);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kinds[i].simd), i);
        EXPECT_EQ(&kind_of(kinds[i].simd), &kinds[i]);
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_STRNE(kinds[i].name, kinds[j].name);
            EXPECT_EQ(kinds[i].needs & kinds[j].needs, kinds[j].needs) << kinds[i].name << " and " << kinds[j].name;
        }
    }
    EXPECT_TRUE(processor_has(Simd::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(processor_has(Simd::sse2));
#else
    for (const SimdKind& kind : kinds.subspan(1)) EXPECT_FALSE(processor_has(kind.simd)) << kind.name;
#endif
}

// The name of the function at `code`, as the test's own symbols give it
// (it is linked with them exported): "convert_sse2", say.
std::string function_name(const void* code) {
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_sname == nullptr) return "(no symbol)";
    int status = 0;
    char* const demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : info.dli_sname;
    std::free(demangled);
    return name.substr(0, name.find('('));
}

template <typename Function>
std::string function_name(Function* function) {
    return function_name(reinterpret_cast<const void*>(function));
}

// Whether this processor runs each kind, as the compiler's own check of
// the processor tells it, apart from the program's: the instruction sets
// the kind's files are compiled for.  (The compiler's check counts AVX and
// AVX-512 only where the system saves their registers, as the program's
// does; clang's knows no name for XSAVE and F16C, which every processor
// with AVX and AVX-512 has.)  A kind the program misses would otherwise
// skip its tests, which ask the program.
TEST(Dispatch, TheProcessorHasWhatTheCompilersCheckFinds) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool sse2 = __builtin_cpu_supports("sse2");
    const bool avx2 = sse2 && __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3") &&
                      __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool avx512 = avx2 && __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
    EXPECT_EQ(processor_has(Simd::sse2), sse2);
    EXPECT_EQ(processor_has(Simd::avx2), avx2);
    EXPECT_EQ(processor_has(Simd::avx512), avx512);
#else
    GTEST_SKIP() << "the compiler's check of the processor is for x86-64, the one architecture with vector kinds here";
#endif
}

// Each kind's table holds that kind's own kernels, each named for the
// kind, so that the tests of a kind, which run its table, run its code.  A
// kind of another architecture has none.
TEST(Dispatch, EachTableHoldsItsOwnKernels) {
    for (const SimdKind& kind : simd_kinds()) {
        const ::Kernels& kernels = kernels_for(kind.simd);
        EXPECT_EQ(&kernels, &kind.kernels) << kind.name;
#if !defined(__x86_64__)
        if (kind.simd != Simd::portable) {
            EXPECT_EQ(kernels.convert, nullptr) << kind.name;
            EXPECT_EQ(kernels.count_newlines, nullptr) << kind.name;
            EXPECT_EQ(kernels.class_stats, nullptr) << kind.name;
            EXPECT_EQ(kernels.class_centre, nullptr) << kind.name;
            EXPECT_EQ(kernels.class_figures, nullptr) << kind.name;
            EXPECT_EQ(kernels.write_figures, nullptr) << kind.name;
            continue;
        }
#endif
        const std::string name = kind.name;
        EXPECT_EQ(function_name(kernels.convert), "convert_" + name);
        EXPECT_EQ(function_name(kernels.count_newlines), "count_newlines_" + name);
        EXPECT_EQ(function_name(kernels.class_stats), "class_stats_" + name);
        EXPECT_EQ(function_name(kernels.class_centre), "class_centre_" + name);
        EXPECT_EQ(function_name(kernels.class_figures), "class_figures_" + name);
        // AVX-512's report writer is AVX2's, which its processors have too.
        EXPECT_EQ(function_name(kernels.write_figures),
                  kind.simd >= Simd::avx2 ? "write_figures_avx2" : "write_figures_reference");
    }
}

// One thread means no threads: the stream, whatever the input.
TEST(Dispatch, OneThreadIsTheStream) {
    EXPECT_EQ(plan_threads(1), 0);
    EXPECT_EQ(plan_threads(2), 2);
}

// The plain reference, on cases whose answer is known.
TEST(ClassStats, KnownAnswers) {
    const std::int32_t extremes[] = {2147483647, -2147483648};
    const ClassStats wide = class_stats_portable(extremes, 2);
    EXPECT_EQ(wide.gap, 4294967295u);
    const std::int32_t example[] = {10, -5, 10, 0};
    const ClassStats stats = class_stats_portable(example, 4);
    EXPECT_EQ(stats.max, 10);
    EXPECT_EQ(stats.min, -5);
    EXPECT_EQ(stats.gap, 10u);
}

// The report's number writer against std::to_chars, its reference, in each
// type it writes: at the edges of every length (each power of ten and one
// either side), of each type's range, and on values of every bit length.
template <typename Integer>
void expect_written_like_to_chars(Integer value) {
    char want[24], got[24];
    const char* const want_end = std::to_chars(want, want + sizeof want, value).ptr;
    const char* const got_end = write_decimal(got, value);
    ASSERT_EQ(std::string_view(got, static_cast<std::size_t>(got_end - got)),
              std::string_view(want, static_cast<std::size_t>(want_end - want)));
}

template <typename Integer>
void expect_type_written_like_to_chars() {
    using Limits = std::numeric_limits<Integer>;
    std::vector<Integer> values = {0, 1, Limits::min(), Limits::max(), static_cast<Integer>(Limits::min() + 1),
                                   static_cast<Integer>(Limits::max() - 1)};
    if constexpr (Limits::is_signed) values.push_back(-1);
    for (std::uint64_t power = 1; power <= static_cast<std::uint64_t>(Limits::max()); power *= 10) {
        for (const std::uint64_t magnitude : {power - 1, power, power + 1}) {
            if (magnitude > static_cast<std::uint64_t>(Limits::max())) continue;
            values.push_back(static_cast<Integer>(magnitude));
            if constexpr (Limits::is_signed) values.push_back(static_cast<Integer>(-static_cast<std::int64_t>(magnitude)));
        }
        if (power > static_cast<std::uint64_t>(Limits::max()) / 10) break;
    }
    std::mt19937_64 random(31);
    for (int round = 0; round < 3000; ++round) {
        // Every bit length alike, as uniform values would nearly all be long.
        const std::uint64_t bits = random() >> (random() % 64);
        values.push_back(static_cast<Integer>(bits));
    }
    for (const Integer value : values) expect_written_like_to_chars(value);
}

TEST(WriteDecimal, LikeToChars) {
    expect_type_written_like_to_chars<std::int32_t>();
    expect_type_written_like_to_chars<std::uint32_t>();
    expect_type_written_like_to_chars<std::int64_t>();
}

// The plain reference of the centre, on cases whose answer is known.
TEST(ClassCentre, KnownAnswers) {
    const std::int32_t extremes[] = {2147483647, -2147483648};
    const ClassCentre wide = class_centre_portable(extremes, 2);
    EXPECT_EQ(wide.sum, -1);
    EXPECT_EQ(wide.lower, -2147483648);
    EXPECT_EQ(wide.upper, 2147483647);
    const std::int32_t example[] = {10, -5, 10, 0};
    const ClassCentre centre = class_centre_portable(example, 4);
    EXPECT_EQ(centre.sum, 15);
    EXPECT_EQ(centre.lower, 0);
    EXPECT_EQ(centre.upper, 10);
}

// The mean against std::to_chars, its reference: every class size with
// every sum near 0 (whole, ending, and never ending quotients, the smallest
// magnitudes among them), near the ends of the range, and at random, of
// every bit length.
void expect_like_to_chars(std::int64_t sum, int n) {
    char want[kLongestMean], got[kLongestMean];
    const char* const want_end = write_mean_reference(want, sum, n);
    const char* const got_end = write_mean(got, sum, n);
    ASSERT_EQ(std::string_view(got, static_cast<std::size_t>(got_end - got)),
              std::string_view(want, static_cast<std::size_t>(want_end - want)))
        << sum << " / " << n;
}

TEST(WriteMean, LikeToChars) {
    std::mt19937_64 random(47);
    for (int n = 1; n <= kLargestClass; ++n) {
        for (std::int64_t offset = -3000; offset <= 3000; ++offset) {
            ASSERT_NO_FATAL_FAILURE(expect_like_to_chars(offset, n));
            ASSERT_NO_FATAL_FAILURE(expect_like_to_chars(std::int64_t{INT32_MAX} * n - (offset < 0 ? -offset : offset), n));
            ASSERT_NO_FATAL_FAILURE(expect_like_to_chars(std::int64_t{INT32_MIN} * n + (offset < 0 ? -offset : offset), n));
        }
        for (int round = 0; round < 20000; ++round) {
            const std::int64_t limit = std::int64_t{1} << 31;
            const auto sum = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(2 * limit * n)) - limit * n;
            ASSERT_NO_FATAL_FAILURE(expect_like_to_chars(sum >> (random() % 36), n));
        }
    }
}

// Every mean, w + r / n, for each n and each r from 0 (a whole mean) to
// n - 1, with whole parts w of every number of bits up to 32 (the
// least and the greatest of each, and two between), of either sign: the
// writer's table is worked out once for each n, r and number of bits of w,
// so this checks every entry of it, and that each holds across its bits.
TEST(WriteMean, EveryFractionAtEveryWidth) {
    std::mt19937_64 random(53);
    for (int n = 1; n <= kLargestClass; ++n) {
        for (int r = 0; r < n; ++r) {
            for (int bits = 0; bits <= 32; ++bits) {
                const std::int64_t least = bits == 0 ? 0 : std::int64_t{1} << (bits - 1);
                const std::int64_t greatest = bits == 0 ? 0 : (std::int64_t{1} << bits) - 1;
                for (const std::int64_t whole : {least, greatest, least + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(greatest - least + 1)),
                                                 least + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(greatest - least + 1))}) {
                    for (const std::int64_t sign : {1, -1})
                        ASSERT_NO_FATAL_FAILURE(expect_like_to_chars(sign * (whole * n + r), n));
                }
            }
        }
    }
}

// The examples the manual gives, and no -0.
TEST(WriteMean, KnownAnswers) {
    const auto mean = [](std::int64_t sum, int n) {
        char text[kLongestMean];
        return std::string(text, write_mean(text, sum, n));
    };
    EXPECT_EQ(mean(4, 3), "1.3333333333333333");
    EXPECT_EQ(mean(-5, 2), "-2.5");
    EXPECT_EQ(mean(0, 7), "0");
    EXPECT_EQ(mean(-1, 50), "-0.02");
    EXPECT_EQ(mean(-6, 3), "-2");
    EXPECT_EQ(mean(std::int64_t{INT32_MAX} * 50, 50), "2147483647");
}

// Figures for a chosen list's report: numbers of every length (each power
// of ten and the one below it), the ends of each range, and at random, of
// every number of bits; a sum within n times the values' range, as every
// class's is.

class RandomFigures {
public:
    explicit RandomFigures(std::uint64_t seed) : random_(seed) {
        // Every figure is below 10^12.
        std::int64_t power = 1;
        for (int digits = 0; digits <= 12; ++digits, power *= 10) {
            lengths_.push_back(power - 1);
            lengths_.push_back(power);
        }
    }

    ClassToWrite next() {
        const int n = static_cast<int>(random_() % kLargestClass) + 1;
        const std::int64_t most = std::int64_t{INT32_MAX} * n, least = std::int64_t{INT32_MIN} * n;
        const auto value = [&] { return static_cast<std::int32_t>(number(INT32_MIN, INT32_MAX)); };
        const std::int32_t lower = value();
        return {number(1, INT32_MAX), n,
                {{value(), value(), static_cast<std::uint32_t>(number(0, UINT32_MAX))},
                 {number(least, most), lower, random_() % 2 != 0 ? lower : value()}}};
    }

private:
    // A number from `least` to `most`: half the time a length's edge or a
    // range's end, of either sign; otherwise random, of a random number of
    // bits.
    std::int64_t number(std::int64_t least, std::int64_t most) {
        if (random_() % 2 == 0) {
            const std::size_t pick = random_() % (lengths_.size() + 2);
            std::int64_t edge = pick == lengths_.size() ? least : pick == lengths_.size() + 1 ? most : lengths_[pick];
            if (random_() % 2 == 0 && edge != least) edge = -edge;
            return std::clamp(edge, least, most);
        }
        const auto span = static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least);
        const std::uint64_t offset = span == UINT64_MAX ? random_() : random_() % (span + 1);
        const std::int64_t drawn = static_cast<std::int64_t>(static_cast<std::uint64_t>(least) + offset);
        return std::clamp(drawn >> (random_() % 40), least, most);
    }

    std::mt19937_64 random_;
    std::vector<std::int64_t> lengths_;
};

// Lists of statistics: each alone, all of them in order and backwards, and
// random ones, of random lengths and orders.
std::vector<StatList> lists_to_try() {
    std::vector<StatList> lists;
    StatList all;
    for (int i = 0; i < kStatCount; ++i) all.stats[static_cast<std::size_t>(i)] = static_cast<Stat>(i);
    all.size = kStatCount;
    lists.push_back(all);
    std::reverse(all.stats.begin(), all.stats.end());
    lists.push_back(all);
    for (int i = 0; i < kStatCount; ++i) lists.push_back(StatList{{static_cast<Stat>(i)}, 1});
    std::mt19937 random(61);
    for (int round = 0; round < 40; ++round) {
        std::shuffle(all.stats.begin(), all.stats.end(), random);
        all.size = static_cast<int>(random() % kStatCount) + 1;
        lists.push_back(all);
    }
    return lists;
}

// The reports of `classes` by `writer`, in one call, whatever the list's
// length: a run gives the short lists to the plain writer
// (kFiguresAtOnce), but each writer writes any.
std::string chosen_text(FiguresWriter writer, const ChosenReport& report, std::span<const ClassToWrite> classes, char* at) {
    return std::string(at, writer(at, report.layout(), classes.data(), static_cast<int>(classes.size())));
}

// Each kind's writer of a chosen list's report, sixteen classes to a call,
// against the plain writer's reports of the same classes one to a call, in
// every format, for every list tried, on figures of every length.
TEST_P(Kernels, WriteFiguresLikeTheReference) {
    constexpr int kToACall = 16;
    RandomFigures figures(67);
    for (const FormatName& format : kFormats) {
        for (const StatList& list : lists_to_try()) {
            const ChosenReport report(format.format, list, nullptr, nullptr, nullptr, write_figures_reference);
            for (int round = 0; round < 2000 / kToACall; ++round) {
                ClassToWrite classes[kToACall];
                std::string want;
                for (ClassToWrite& c : classes) {
                    c = figures.next();
                    char one[kLongestChosenReport];
                    want += chosen_text(write_figures_reference, report, std::span(&c, 1), one);
                }
                char got[kToACall * kLongestChosenReport];
                ASSERT_EQ(chosen_text(GetParam().kernels.write_figures, report, classes, got), want)
                    << format.name << ", classes " << classes[0].class_number << " to " << classes[kToACall - 1].class_number;
            }
        }
    }
}

// The widest reports, written at the very end of their room, before a page
// that cannot be touched: a byte written past kLongestChosenReport a class
// ends the test with SIGSEGV.  The writers copy labels and digits in blocks
// of a fixed size, and write past a figure's end what comes after it
// overwrites.  Each class alone, and all of them in one call.
TEST_P(Kernels, WriteFiguresWithinTheirRoom) {
    GuardedPage guarded;
    ASSERT_TRUE(guarded.mapped());
    ASSERT_TRUE(guarded.writable());
    std::vector<ClassToWrite> widest;
    for (const ClassFigures& figures : {
             ClassFigures{{INT32_MIN, INT32_MIN, UINT32_MAX}, {std::int64_t{INT32_MIN} * 50 + 1, INT32_MIN, INT32_MIN + 1}},
             ClassFigures{{INT32_MAX, INT32_MIN, UINT32_MAX}, {std::int64_t{INT32_MIN} * 49 - 47, INT32_MIN, INT32_MAX}},
             ClassFigures{{-1000000000, -1000000000, 1000000000}, {-4999999999, -1000000000, -1000000000}},
         })
        for (const std::int64_t class_number : {std::int64_t{1}, std::int64_t{INT32_MAX}}) widest.push_back({class_number, 50, figures});
    for (const FormatName& format : kFormats) {
        for (const StatList& list : lists_to_try()) {
            const ChosenReport report(format.format, list, nullptr, nullptr, nullptr, write_figures_reference);
            std::string all;
            for (const ClassToWrite& c : widest) {
                char want[kLongestChosenReport];
                const std::string plain = chosen_text(write_figures_reference, report, std::span(&c, 1), want);
                char* const at = guarded.last_bytes(kLongestChosenReport);
                ASSERT_EQ(chosen_text(GetParam().kernels.write_figures, report, std::span(&c, 1), at), plain) << format.name;
                ASSERT_EQ(chosen_text(write_figures_reference, report, std::span(&c, 1), at), plain) << format.name;
                all += plain;
            }
            char* const at = guarded.last_bytes(widest.size() * kLongestChosenReport);
            ASSERT_EQ(chosen_text(GetParam().kernels.write_figures, report, widest, at), all) << format.name;
            ASSERT_EQ(chosen_text(write_figures_reference, report, widest, at), all) << format.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Each, Kernels, testing::ValuesIn(simd_kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
