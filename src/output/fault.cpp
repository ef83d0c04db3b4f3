#include "fault.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "formats.h"
#include "stat_list.h"
#include "src/stats/stats.h"

namespace {

// Text added to a fixed room, cut short rather than overrun.
class Message {
public:
    explicit Message(MessageText& into) : into_(into) { into_.size = 0; }

    Message& operator<<(std::string_view text) {
        const std::size_t room = MessageText::kRoom - into_.size;
        const std::size_t size = text.size() < room ? text.size() : room;
        std::memcpy(into_.text + into_.size, text.data(), size);
        into_.size += size;
        return *this;
    }
    Message& operator<<(const QuoteText& quoted) { return *this << std::string_view(quoted.data()); }
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    Message& operator<<(Integer number) {
        char digits[24];
        return *this << std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
    }

private:
    MessageText& into_;
};

// At most `limit` of the `length` bytes at `from`, each escaped, then "..."
// if there were more or `cut` says the text goes on past them, handed to
// put(text) a piece at a time: a byte escaped needs only its own few bytes
// of room, whatever the text's length.
template <typename Put>
void put_escaped(const char* from, std::size_t length, std::size_t limit, bool cut, Put put) {
    for (std::size_t i = 0; i < length && i < limit; ++i) {
        char escaped[kEscapedByte];
        const char* end = escape(escaped, static_cast<unsigned char>(from[i]));
        put(std::string_view(escaped, static_cast<std::size_t>(end - escaped)));
    }
    if (cut || length > limit) put(std::string_view("..."));
}

// A file name is the caller's, not the input's, but it may hold any byte
// too: it is escaped the same way, and cut only past what a path may hold.
// It is quoted as the command line's words are, so that an empty name, or
// one with blanks at its ends, shows as what it is.
// Each byte goes straight into the message, where the whole name escaped
// first would take another 16 KiB of stack.
void put_name(Message& message, const char* name) {
    message << "'";
    put_escaped(name, std::strlen(name), kNameLimit, false, [&message](std::string_view text) { message << text; });
    message << "'";
}

}  // namespace

char* escape(char* out, unsigned char byte) {
    if (byte >= ' ' && byte <= '~' && byte != '"' && byte != '\\') {
        *out++ = static_cast<char>(byte);
        return out;
    }
    constexpr char kHex[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = 'x';
    *out++ = kHex[byte >> 4];
    *out++ = kHex[byte & 0xf];
    return out;
}

QuoteText quote(const char* from, std::size_t length, bool cut) {
    QuoteText text{};
    char* at = text.data();
    put_escaped(from, length, kQuoteLimit, cut, [&at](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); });
    *at = '\0';
    return text;
}

QuoteText quote_word(const char* word) { return quote(word, std::strlen(word), false); }

void format_fault(const Fault& fault, const char* input_name, MessageText& text) {
    using Kind = Fault::Kind;
    Message message(text);
    message << "classstats: ";
    // Faults of the input, or of opening or reading it, name a file given
    // by name.  Those of the system name standard input too, as nothing
    // else in their message says what failed; unquoted, as no file's name
    // is, so that no file can pass for it.
    const bool names_input = fault.kind >= Kind::not_integer && fault.kind <= Kind::read;
    if (names_input && input_name != nullptr) {
        put_name(message, input_name);
        message << ": ";
    } else if (fault.kind == Kind::open || fault.kind == Kind::read) {
        message << "standard input: ";
    }
    if (fault.kind >= Kind::not_integer && fault.kind <= Kind::after_the_end) message << "line " << fault.line << ": ";
    switch (fault.kind) {
        case Kind::none: break;
        case Kind::unknown_option: message << "unknown option '" << fault.word << "'"; break;
        case Kind::needs_argument: message << "option '" << fault.word << "' needs an argument"; break;
        case Kind::takes_no_argument: message << "option '" << fault.word << "' takes no argument"; break;
        case Kind::unknown_format:
            message << "unknown format '" << fault.word << "' (use ";
            for (std::size_t i = 0; i < std::size(kFormats); ++i)
                message << (i == 0 ? "" : i + 1 < std::size(kFormats) ? ", " : " or ") << kFormats[i].name;
            message << ")";
            break;
        case Kind::bad_thread_count:
            message << "invalid number of threads '" << fault.word << "' (use a whole number from 1; at most " << fault.of
                    << " are used)";
            break;
        case Kind::bad_stat_list:
            // The names from the table, so that the message cannot fall
            // behind it.
            message << "invalid list of statistics '" << fault.word << "' (name each once, separated by commas, from ";
            for (const std::string_view key : kStatKeys) message << key << ", ";
            message << "or use all)";
            break;
        case Kind::two_files: message << "more than one FILE ('" << fault.word << "' and '" << fault.other_word << "')"; break;
        case Kind::simd_unknown:
            message << "CLASSSTATS_SIMD: unknown vector kind '" << fault.word << "'; the kinds are ";
            for (std::size_t i = 0; i < fault.names.size(); ++i) message << (i == 0 ? "" : ", ") << fault.names[i];
            break;
        case Kind::simd_lacking: message << "CLASSSTATS_SIMD: '" << fault.word << "' is not supported by this processor"; break;
        case Kind::not_integer: message << "expected an integer, found \"" << fault.word << "\""; break;
        case Kind::too_big: message << fault.word << " does not fit in a 32-bit integer"; break;
        case Kind::utf16:
            message << "the input is UTF-16 (it starts with a UTF-16 byte order mark); classstats reads ASCII or UTF-8";
            break;
        case Kind::bad_value_count:
            message << "class " << fault.class_number << " has " << fault.got << " values; a class holds 1 to "
                    << kLargestClass;
            break;
        case Kind::classes_missing: message << "input ends after " << fault.got << " of " << fault.of << " classes"; break;
        case Kind::values_missing:
            message << "input ends after " << fault.got << " of " << fault.of << " values of class " << fault.class_number;
            break;
        case Kind::after_the_end:
            // A count of 0 or less is the likelier mistake where there is
            // no last class: the message names the count the input gave.
            if (fault.of > 0) {
                message << "input goes on after the last of " << fault.of << " classes: \"" << fault.word << "\"";
            } else {
                message << "input goes on after a class count of " << fault.of << ": \"" << fault.word << "\"";
            }
            break;
        case Kind::open:
        case Kind::read: message << std::strerror(fault.error); break;
        case Kind::write: message << "write error: " << std::strerror(fault.error); break;
        case Kind::memory: message << "out of memory"; break;
    }
    message << "\n";
    // Only the command line's faults: --help does not tell the environment.
    if (fault.kind >= Kind::unknown_option && fault.kind <= Kind::two_files) message << "Try 'classstats --help' for more information.\n";
}

int exit_status(const Fault& fault) {
    if (fault.kind == Fault::Kind::none) return 0;
    return fault.kind <= Fault::Kind::simd_lacking ? 2 : 1;
}
