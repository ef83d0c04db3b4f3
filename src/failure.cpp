/*
 * Raises the faults that end a run and turns a caught one into its message. Both throwing
 * functions fill a Failure and throw it by value, so it carries its own text and outlives their
 * frames. The formatter reads only the fields that the fault's kind uses, and writes into the
 * caller's buffer.
 */
#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tokens.h"

void fail(Failure::Kind kind, std::uint64_t line, const char* format, ...) {
    Failure failure;
    failure.kind = kind;
    failure.line = line;
    std::va_list args;
    va_start(args, format);
    // Detail longer than 199 bytes is cut, still NUL-terminated.
    std::vsnprintf(failure.detail, sizeof failure.detail, format, args);
    va_end(args);
    throw failure;
}

void fail_system(Failure::Kind kind, int error) {
    Failure failure;
    failure.kind = kind;
    failure.error = error;
    throw failure;
}

std::size_t format_failure(const Failure& failure, const char* input_name, char* out, std::size_t size) {
    // A file name is the caller's, not the input's, but it may hold any
    // byte too; it is escaped the same way, though never cut short.
    char name[4 * 4096 + 4] = "";
    // With no name the prefix stays empty, so the same formats serve standard input.
    if (input_name != nullptr) {
        char* at = name;
        // The 8 bytes held back cover one more escape of up to 4 bytes, then the colon, blank and
        // NUL.
        for (const char* c = input_name; *c != '\0' && at < name + sizeof name - 8; ++c)
            at = escape(at, static_cast<unsigned char>(*c));
        *at++ = ':';
        *at++ = ' ';
        *at = '\0';
    }
    int length = 0;
    switch (failure.kind) {
        case Failure::Kind::usage:
            length = std::snprintf(out, size, "classstats: %s\nTry 'classstats --help' for more information.\n",
                                   failure.detail);
            break;
        case Failure::Kind::input:
            length = std::snprintf(out, size, "classstats: %sline %llu: %s\n", name,
                                   static_cast<unsigned long long>(failure.line), failure.detail);
            break;
        case Failure::Kind::open:
            length = std::snprintf(out, size, "classstats: %s%s\n", name, std::strerror(failure.error));
            break;
        case Failure::Kind::read:
            length = std::snprintf(out, size, "classstats: %s%s\n", input_name != nullptr ? name : "read error: ",
                                   std::strerror(failure.error));
            break;
        case Failure::Kind::write:
            length = std::snprintf(out, size, "classstats: write error: %s\n", std::strerror(failure.error));
            break;
        case Failure::Kind::memory: length = std::snprintf(out, size, "classstats: out of memory\n"); break;
    }
    if (length < 0) return 0;
    // snprintf returns the length the whole message needed: 150 in a buffer of 100 gives 99, the
    // bytes really there. size must be at least 1.
    return static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : size - 1;
}
