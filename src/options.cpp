#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "fault.h"

const std::string_view kUsage =
    "Usage: classstats [OPTION]... [FILE]\n"
    "For each class of integers in FILE, or standard input, write its largest\n"
    "value, its smallest value and its largest gap between neighbours.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "Input: the number of classes, then for each class its number of values\n"
    "(1 to 50) and the values, all whitespace-separated 32-bit integers.\n"
    "\n"
    "  -f, --format=FORMAT  text (the default), tsv, csv or json (JSON Lines)\n"
    "  -H, --no-header      no header line in tsv and csv\n"
    "  -j, --threads=N      share the work on N threads, at most 16 (a larger N\n"
    "                       is taken as 16); default: one for each CPU this\n"
    "                       process may use, up to 16; 1: no threads\n"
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

namespace {

[[noreturn]] void reject(Fault::Kind kind, const char* word) { throw Fault{.kind = kind, .word = quote_word(word)}; }

// A short option, named alone: "-f".
[[noreturn]] void reject_short(Fault::Kind kind, int letter) {
    const char text[] = {'-', static_cast<char>(letter), '\0'};
    reject(kind, text);
}

Format parse_format(const char* text) {
    const std::string_view name(text);
    if (name == "text") return Format::text;
    if (name == "tsv") return Format::tsv;
    if (name == "csv") return Format::csv;
    if (name == "json") return Format::json;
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
        reject(Fault::Kind::bad_thread_count, text);
    return threads;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    // Past any byte, so that optopt tells these from a short option.
    enum : int { kHelp = 256, kVersion, kNoHeader };
    static const option kLong[] = {
        {"format", required_argument, nullptr, 'f'},
        {"threads", required_argument, nullptr, 'j'},
        {"no-header", no_argument, nullptr, kNoHeader},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;  // the messages are this program's own, in its one form
    optind = 0;  // from the start, and afresh: a test may run the program more than once
    for (;;) {
        const int c = getopt_long(argc, argv, ":f:j:H", kLong, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'f': options.format = parse_format(optarg); break;
            case 'j': options.threads = parse_threads(optarg); break;
            case 'H':
            case kNoHeader: options.header = false; break;
            case kHelp: options.help = true; break;
            case kVersion: options.version = true; break;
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
