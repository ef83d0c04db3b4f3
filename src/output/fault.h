// A fault that ends the run, and its message.
//
// Whoever finds a fault records what its message needs in a Fault and
// throws it; format_fault() turns every kind into its one message, which
// the run writes after the output that was complete before it (program.h).
// The message text lives here alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/convert/tokens.h"  // kQuoteLimit: the bytes of a token, or of a command-line word, that a message quotes

// Bytes of a file name that a message shows; a longer name (one the system
// would not open anyway) is cut with "...".
constexpr std::size_t kNameLimit = 4096;

// Each byte a message shows takes at most this many: \xhh.
constexpr std::size_t kEscapedByte = 4;

// A quote: at most kQuoteLimit bytes, each escaped, then "..." if the text
// was longer, then NUL.
using QuoteText = std::array<char, kQuoteLimit * kEscapedByte + sizeof "...">;

// Writes `byte` at out as a message shows it: itself if it is printable
// ASCII other than " and \, else as \xhh, so that no input can send control
// sequences to the terminal that shows the message.  Returns the end, at
// most kEscapedByte bytes on.
char* escape(char* out, unsigned char byte);

// The quote of text whose first `length` bytes are at `from`, each escaped;
// `cut` says whether the text goes on past them.
QuoteText quote(const char* from, std::size_t length, bool cut);

// The quote of a NUL-terminated word of the command line.
QuoteText quote_word(const char* word);

struct Fault {
    enum class Kind : std::uint8_t {
        none,              // no fault
        // The command line (exit status 2): `word`, and `other_word`.
        unknown_option,
        needs_argument,
        takes_no_argument,
        unknown_format,
        bad_thread_count,  // `of` is the most threads a run uses
        bad_stat_list,     // `word` is the list given to --stats
        two_files,
        // The environment (exit status 2): CLASSSTATS_SIMD is `word`.
        simd_unknown,      // no kind of vector code has that name; `names` are the names it may take
        simd_lacking,      // this processor lacks that kind
        // The input's text, at `line`.
        not_integer,       // `word` is the token
        too_big,           // `word` is the token
        utf16,
        bad_value_count,   // class `class_number` has `got` values
        classes_missing,   // `got` of `of` classes
        values_missing,    // `got` of `of` values of class `class_number`
        after_the_end,     // --strict: `word` follows the last of `of` classes, or a class count `of` of 0 or less
        // The system, with `error`.
        open,
        read,
        write,
        memory,
    };
    Kind kind = Kind::none;
    std::uint64_t line = 0;         // counting from 1
    QuoteText word{};               // quoted input token or command-line word
    QuoteText other_word{};
    std::int64_t class_number = 0;
    std::int64_t got = 0;
    std::int64_t of = 0;
    int error = 0;                  // errno
    std::span<const char* const> names{};  // static text, which outlives the run
};

// The whole message, "classstats: ...", one line or (for the command line)
// two, each ending in a newline.  `input_name` names the input file, or is
// null for standard input.
struct MessageText {
    // Room for everything but the file name, which is the one part of any
    // length: the quotes of two words, numbers, and the system's text for
    // an errno, which is short.
    static constexpr std::size_t kRestOfMessage = 1024;
    static constexpr std::size_t kRoom = kNameLimit * kEscapedByte + kRestOfMessage;
    char text[kRoom];
    std::size_t size = 0;
};
void format_fault(const Fault& fault, const char* input_name, MessageText& message);

// The exit status a fault ends the run with.
int exit_status(const Fault& fault);
