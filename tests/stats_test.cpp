// The statistics a user asks for (-s, --stats): each one's figures on
// classes whose answer is known, in every format; random classes on every
// way of reading and every kind of vector code against the model; and the
// lists the command line refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cases.h"
#include "model.h"
#include "run.h"
#include "simd_kinds.h"
#include "threads.h"

namespace {

const std::vector<std::string> kAll = {"max", "min", "gap", "count", "sum", "mean", "median", "range"};

struct Figures {
    const char* what;
    std::vector<std::int64_t> values;
    // max, min, gap, count, sum, mean, median, range, as written
    std::vector<std::string> figures;
};

const std::vector<std::int64_t> kFiftyLargest(50, 2147483647);
const std::vector<std::int64_t> kFiftySmallest(50, -2147483648LL);

const std::vector<Figures> kFigures = {
    {"one value", {7}, {"7", "7", "0", "1", "7", "7", "7", "0"}},
    {"two values", {8, 3}, {"8", "3", "5", "2", "11", "5.5", "5.5", "5"}},
    {"odd count", {5, 1, 9}, {"9", "1", "4", "3", "15", "5", "5", "8"}},
    {"even count", {4, 1, 3, 2}, {"4", "1", "1", "4", "10", "2.5", "2.5", "3"}},
    {"equal values", {6, 6, 6, 6, 6}, {"6", "6", "0", "5", "30", "6", "6", "0"}},
    {"fifty of the largest", kFiftyLargest,
     {"2147483647", "2147483647", "0", "50", "107374182350", "2147483647", "2147483647", "0"}},
    {"fifty of the smallest", kFiftySmallest,
     {"-2147483648", "-2147483648", "0", "50", "-107374182400", "-2147483648", "-2147483648", "0"}},
    {"the two ends", {-2147483648LL, 2147483647},
     {"2147483647", "-2147483648", "4294967295", "2", "-1", "-0.5", "-0.5", "4294967295"}},
    {"a mean that does not end", {1, 1, 2}, {"2", "1", "1", "3", "4", "1.3333333333333333", "1", "1"}},
    {"negative mean and median", {-7, -2, -4}, {"-2", "-7", "3", "3", "-13", "-4.333333333333333", "-4", "5"}},
    {"negative median of an even count", {-1, -4, -6, -3}, {"-1", "-6", "2", "4", "-14", "-3.5", "-3.5", "5"}},
    {"a whole mean", {2, 9, 4}, {"9", "2", "5", "3", "15", "5", "4", "7"}},
    {"a mean near 0", {1, 0, 0, 0, -2}, {"1", "-2", "2", "5", "-1", "-0.2", "0", "3"}},
};

std::string table_input() {
    std::string input = count_line(static_cast<long long>(kFigures.size()));
    for (const Figures& row : kFigures) input += class_lines(1, [&row](int) { return row.values; });
    return input;
}

// What each format writes for the table, every statistic, in this order.
std::string table_report(const std::string& format) {
    std::string out = model::header(kAll, format);
    for (std::size_t i = 0; i < kFigures.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const std::vector<std::string>& f = kFigures[i].figures;
        std::string line;
        if (format == "text") {
            out += "Class " + number + "\nMax " + f[0] + ", Min " + f[1] + ", Largest gap " + f[2] + ", Count " + f[3] +
                   ", Sum " + f[4] + ", Mean " + f[5] + ", Median " + f[6] + ", Range " + f[7] + "\n";
        } else if (format == "json") {
            out += "{\"class\":" + number;
            for (std::size_t k = 0; k < kAll.size(); ++k) out += ",\"" + kAll[k] + "\":" + f[k];
            out += "}\n";
        } else {
            out += number;
            for (const std::string& figure : f) out += (format == "tsv" ? "\t" : ",") + figure;
            out += "\n";
        }
    }
    return out;
}

TEST(Statistics, KnownFiguresInEveryFormat) {
    const std::string input = table_input();
    for (const std::string format : {"text", "tsv", "csv", "json"}) {
        const Outcome want{table_report(format), "", 0};
        EXPECT_EQ(run_classstats(input, {"--stats=all", "--format=" + format}), want) << format;
        EXPECT_EQ(run_classstats_piped(input, {"-s", "all", "-f", format}), want) << format;
        EXPECT_EQ(run_classstats(input, {"-s", "max,min,gap,count,sum,mean,median,range", "-f", format}), want) << format;
        EXPECT_EQ(expected_statistics(input, kAll, format), want) << format;
    }
}

// Each statistic alone, and some in another order, in each format: the
// model, which the table agrees with, says what each is.
TEST(Statistics, TheOrderAsked) {
    const std::string input = table_input();
    const std::vector<std::vector<std::string>> lists = {
        {"max"}, {"min"}, {"gap"}, {"count"}, {"sum"}, {"mean"}, {"median"}, {"range"},
        {"median", "max"}, {"gap", "min", "max"}, {"range", "count", "mean", "sum"}, {"min", "max", "gap"}};
    for (const auto& list : lists) {
        std::string joined;
        for (const std::string& name : list) joined += (joined.empty() ? "" : ",") + name;
        for (const std::string format : {"text", "tsv", "csv", "json"})
            EXPECT_EQ(run_classstats(input, {"--stats=" + joined, "-f", format}), expected_statistics(input, list, format))
                << joined << " " << format;
    }
    EXPECT_EQ(run_classstats("1 2 5 -3", {"-s", "count,mean,median"}), (Outcome{"Class 1\nCount 2, Mean 1, Median 1\n", "", 0}));
}

// The default, and max,min,gap by name, are the report as it always was,
// byte for byte, in every format.
TEST(Statistics, TheDefaultAsItWas) {
    const std::string input = table_input();
    for (const std::string format : {"text", "tsv", "csv", "json"}) {
        const Outcome plain = run_classstats(input, {"-f", format});
        EXPECT_EQ(plain, expected_statistics(input, {"max", "min", "gap"}, format)) << format;
        EXPECT_EQ(run_classstats(input, {"-f", format, "--stats=max,min,gap"}), plain) << format;
        EXPECT_EQ(run_classstats(input, {"-f", format, "-smax,min,gap"}), plain) << format;
    }
    EXPECT_EQ(run_classstats("2\n4\n10 -5 10 0\n1\n42\n", {"-s", "max,min,gap"}), (Outcome{kExampleReport, "", 0}));
}

// -H leaves out the header of any list; a fault comes after the classes
// completed, in the chosen report, with the header first.
TEST(Statistics, HeaderAndFaults) {
    EXPECT_EQ(run_classstats("1 2 1 2", {"-H", "-f", "tsv", "-s", "median,sum"}), (Outcome{"1\t1.5\t3\n", "", 0}));
    EXPECT_EQ(run_classstats("1 2 1 2", {"-f", "csv", "-s", "median,sum"}), (Outcome{"class,median,sum\n1,1.5,3\n", "", 0}));
    const std::string message = "classstats: line 1: expected an integer, found \"x\"\n";
    EXPECT_EQ(run_classstats("2 1 5 1 x", {"-f", "csv", "-s", "count,mean"}), (Outcome{"class,count,mean\n1,1,5\n", message, 1}));
    EXPECT_EQ(run_classstats_piped("2 1 5 1 x", {"-s", "range"}), (Outcome{"Class 1\nRange 0\n", message, 1}));
    EXPECT_EQ(run_classstats("x", {"-f", "tsv", "-s", "sum"}), (Outcome{"class\tsum\n", message, 1}));
    EXPECT_EQ(run_classstats("0", {"-f", "tsv", "-s", "all"}), (Outcome{model::header(kAll, "tsv"), "", 0}));
}

// Random classes, from a few values that repeat to the whole range, on
// every kind of vector code, from a file and a pipe, on one stream and on
// threads, against the model.
TEST(Statistics, RandomClassesEveryWay) {
    std::mt19937 random(53);
    const int classes = 12000;  // some 600 KB: more than two pieces of a file
    const std::string input = count_line(classes) + class_lines(classes, [&random](int i) {
        std::vector<std::int64_t> values(1 + random() % 50);
        for (std::int64_t& value : values) {
            switch (i % 4) {
                case 0: value = static_cast<std::int64_t>(random() % 7) - 3; break;
                case 1: value = static_cast<std::int64_t>(random() % 2001) - 1000; break;
                case 2: value = random() % 2 ? 2147483647 - static_cast<std::int64_t>(random() % 3) : -2147483648LL + random() % 3; break;
                default: value = static_cast<std::int32_t>(random()); break;
            }
        }
        return values;
    });
    const std::vector<std::string> some = {"median", "mean", "sum", "range"};
    const Outcome all = expected_statistics(input, kAll, "json");
    const Outcome chosen = expected_statistics(input, some, "text");
    for (const Simd simd : runnable_simd()) {
        setenv("CLASSSTATS_SIMD", simd_label(simd), 1);
        for (const int threads : kThreadCounts) {
            const std::string label = std::string(simd_label(simd)) + ", " + threads_option(threads);
            EXPECT_EQ(run_classstats(input, {"-s", "all", "-f", "json", threads_option(threads)}), all) << label;
            EXPECT_EQ(run_classstats_piped(input, {"-s", "median,mean,sum,range", threads_option(threads)}), chosen) << label;
        }
    }
    unsetenv("CLASSSTATS_SIMD");
}

const std::string kTryHelp = "Try 'classstats --help' for more information.\n";

std::string refused(const std::string& quoted) {
    return "classstats: invalid list of statistics '" + quoted +
           "' (name each once, separated by commas, from max, min, gap, count, sum, mean, median, range, or use all)\n" +
           kTryHelp;
}

TEST(Statistics, BadListsAreUsageErrors) {
    for (const std::string list : {"", ",", "max,", ",max", "max,,min", "Max", "MAX", "All", "max ,min", " max", "max min",
                                   "max\t", "max,max", "min,max,min", "all,max", "max,all", "all,all", "all,", "foo",
                                   "average", "stdev", "gaps", "max;min", "max=min"}) {
        EXPECT_EQ(run_classstats("1 1 5\n", {"--stats=" + list}), (Outcome{"", refused(list == "max\t" ? "max\\x09" : list), 2}))
            << "'" << list << "'";
        if (!list.empty()) {
            EXPECT_EQ(run_classstats("1 1 5\n", {"-s", list}).status, 2) << "'" << list << "'";
        }
    }
    EXPECT_EQ(run_classstats("1 1 5\n", {"-s"}), (Outcome{"", "classstats: option '-s' needs an argument\n" + kTryHelp, 2}));
    EXPECT_EQ(run_classstats("1 1 5\n", {"--stats"}),
              (Outcome{"", "classstats: option '--stats' needs an argument\n" + kTryHelp, 2}));
    // The list is judged before any input is read.
    EXPECT_EQ(run_classstats("x", {"--stats=max,"}), (Outcome{"", refused("max,"), 2}));
}

}  // namespace
