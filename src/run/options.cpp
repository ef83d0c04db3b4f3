#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "src/output/fault.h"
#include "src/stats/stats.h"

namespace {

// Text made at compile time in a fixed room: more than it holds does not
// compile.
template <std::size_t kRoom>
struct FixedText {
    char chars[kRoom] = {};
    std::size_t size = 0;

    constexpr FixedText& operator<<(std::string_view text) {
        for (const char c : text) chars[size++] = c;
        return *this;
    }
    constexpr FixedText& operator<<(int number) {
        char digits[16] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (count > 0) chars[size++] = digits[--count];
        return *this;
    }
    constexpr std::string_view view() const { return {chars, size}; }
};

// The formats, the class's limit and the threads' from their own constants.
constexpr auto kUsageText = [] {
    FixedText<2048> text;
    text << "Usage: classstats [OPTION]... [FILE]\n"
            "For each class of integers in FILE, or standard input, write its largest\n"
            "value, its smallest value and its largest gap between neighbours, or the\n"
            "statistics --stats names.\n"
            "With no FILE, or when FILE is -, read standard input.\n"
            "\n"
            "Input: the number of classes, then for each class its number of values\n"
            "(1 to " << kLargestClass << ") and the values, all whitespace-separated 32-bit integers.\n"
            "\n"
            "  -f, --format=FORMAT  ";
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        const FormatName& format = kFormats[i];
        text << (i == 0 ? "" : i + 1 < std::size(kFormats) ? ", " : " or ") << format.name;
        if (format.format == Options{}.format) text << " (the default)";
        if (!format.note.empty()) text << " (" << format.note << ")";
    }
    text << "\n"
            "  -H, --no-header      no header line in tsv and csv\n"
            "  -s, --stats=LIST     the statistics to write, in this order: names\n"
            "                       separated by commas from ";
    // The names as the table of statistics has them, the default ones first,
    // the line broken before the seventh, where it is full.
    constexpr std::string_view kIndent = "\n                       ";
    for (std::size_t i = 0; i < kStatKeys.size(); ++i) {
        if (i > 0) text << (i + 1 == kStatKeys.size() ? " and " : i == 6 ? "," : ", ");
        if (i == 6) text << kIndent;
        text << kStatKeys[i];
        if (static_cast<int>(i) + 1 == StatList{}.size) text << " (the" << kIndent << "default is these)";
    }
    text << "; all: every one\n"
            "  -j, --threads=N      share the work on N threads, at most " << kMostThreads << " (a larger N\n"
            "                       is taken as " << kMostThreads << "); default: one for each CPU this\n"
            "                       process may use, up to " << kMostThreads << "; 1: no threads\n"
            "      --strict         read to the end, and fail if anything but white\n"
            "                       space follows the last class\n"
            "      --help           display this help and exit\n"
            "      --version        output the version and the vector code, and exit\n"
            "\n"
            "Environment: CLASSSTATS_SIMD names the vector code to run: portable (none),\n"
            "sse2, avx2, avx512, or baseline (the least this architecture has);\n"
            "unset or empty: the best this processor has (--version names it).\n"
            "\n"
            "Exit status: 0 if all is well, 1 for faulty input or a read or write\n"
            "error, 2 for a wrong command line or a CLASSSTATS_SIMD that names no\n"
            "vector code this processor runs.\n"
            "\n"
            "Full documentation: man classstats\n";
    return text;
}();

}  // namespace

const std::string_view kUsage = kUsageText.view();

namespace {

[[noreturn]] void reject(Fault::Kind kind, const char* word) { throw Fault{.kind = kind, .word = quote_word(word)}; }

// A short option, named alone: "-f".
[[noreturn]] void reject_short(Fault::Kind kind, int letter) {
    const char text[] = {'-', static_cast<char>(letter), '\0'};
    reject(kind, text);
}

Format parse_format(const char* text) {
    for (const FormatName& format : kFormats)
        if (format.name == text) return format.format;
    reject(Fault::Kind::unknown_format, text);
}

int parse_threads(const char* text) {
    const std::string_view digits(text);
    int threads = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), threads);
    // More than an int holds is still a whole number from 1, and asks for
    // no more than the most threads the program would use.
    const bool too_many = error == std::errc::result_out_of_range && digits.front() != '-';
    if (too_many && end == digits.data() + digits.size()) return std::numeric_limits<int>::max();
    if (error != std::errc() || end != digits.data() + digits.size() || threads < 1)
        throw Fault{.kind = Fault::Kind::bad_thread_count, .word = quote_word(text), .of = kMostThreads};
    return threads;
}

// The list `text` names: names from kStatKeys separated by commas, each at
// most once, or "all" for all of them in their order.  Anything else is a
// usage fault that names the statistics: an empty list, an empty item
// (",max", "max,,min", "max,") or a name twice asks for no one report.
StatList parse_stat_list(const char* text) {
    const std::string_view list(text);
    StatList chosen;
    chosen.size = 0;
    if (list == "all") {
        for (int i = 0; i < kStatCount; ++i) chosen.stats[static_cast<std::size_t>(i)] = static_cast<Stat>(i);
        chosen.size = kStatCount;
        return chosen;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        const std::string_view name = list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        int found = 0;
        while (found < kStatCount && kStatKeys[static_cast<std::size_t>(found)] != name) ++found;
        if (found == kStatCount || chosen.has(static_cast<Stat>(found))) reject(Fault::Kind::bad_stat_list, text);
        chosen.stats[static_cast<std::size_t>(chosen.size++)] = static_cast<Stat>(found);
        if (comma == std::string_view::npos) return chosen;
        from = comma + 1;
    }
}

}  // namespace

Options parse_options(int argc, char** argv) {
    // Past any byte, so that optopt tells these from a short option.
    enum : int { kHelp = 256, kVersion, kNoHeader, kStrict };
    static const option kLong[] = {
        {"format", required_argument, nullptr, 'f'},
        {"threads", required_argument, nullptr, 'j'},
        {"stats", required_argument, nullptr, 's'},
        {"no-header", no_argument, nullptr, kNoHeader},
        {"strict", no_argument, nullptr, kStrict},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;  // the messages are this program's own, in its one form
    optind = 0;  // from the start, and afresh: a test may run the program more than once
    for (;;) {
        const int c = getopt_long(argc, argv, ":f:j:s:H", kLong, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'f': options.format = parse_format(optarg); break;
            case 'j': options.threads = parse_threads(optarg); break;
            case 's': options.stats = parse_stat_list(optarg); break;
            case 'H':
            case kNoHeader: options.header = false; break;
            case kHelp: options.help = true; break;
            case kVersion: options.version = true; break;
            case kStrict: options.strict = true; break;
            // A long option is named as written ("--form" too), the word
            // before optind; a short one by itself, from optopt, as the
            // word may be a cluster ("-Hf").
            case ':':
                if (std::strncmp(argv[optind - 1], "--", 2) == 0) reject(Fault::Kind::needs_argument, argv[optind - 1]);
                reject_short(Fault::Kind::needs_argument, optopt);
            default:
                // A long option that takes no argument, given one
                // ("--help=x"): getopt_long puts its value in optopt.
                if (optopt >= kHelp) {
                    const std::string_view word(argv[optind - 1]);
                    const std::string_view name = word.substr(0, word.find('='));
                    throw Fault{.kind = Fault::Kind::takes_no_argument, .word = quote(name.data(), name.size(), false)};
                }
                // An unknown short one, alone or among others ("-qz").
                if (optopt != 0) reject_short(Fault::Kind::unknown_option, optopt);
                reject(Fault::Kind::unknown_option, argv[optind - 1]);
        }
    }
    if (optind < argc) {
        if (std::strcmp(argv[optind], "-") != 0) options.file = argv[optind];
        if (optind + 1 < argc)
            throw Fault{.kind = Fault::Kind::two_files, .word = quote_word(argv[optind]), .other_word = quote_word(argv[optind + 1])};
    }
    return options;
}
