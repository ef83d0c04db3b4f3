// src/convert/: where bytes become integers.  It takes the bytes of a block
// and gives the values of its tokens, or the first token that is not one,
// for the input stage to judge (tokens.h, which holds every rule of what an
// integer is); it reads nothing itself.
//
// Many integers at once: the fast path from bytes to values.
//
// A converter takes the plain tokens of a stretch of input (digits, or a
// sign and digits, 16 bytes at most, whose value fits in 32 bits) and stops
// at the first token that is anything else, leaving it to the byte-at-a-time
// reading of tokens.h, which is the reference every converter is tested
// against.  So a converter never judges a fault; it only declines.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes a converter may read before the data it is given (it reads a token's
// digits as whole words that end where the token ends) and after its end.
constexpr std::size_t kReadBefore = 16;
constexpr std::size_t kReadAfter = 64;

struct Converted {
    const char* next;     // where to go on: white space, or the start of a token not taken
    std::size_t count;    // values written
};

// Converts the plain tokens from p that start before `stop` and end, with
// the byte of white space after them, before `end`, into out, at most
// `capacity` of them.  p is white space or the start of a token, never the
// middle of one.  It may stop earlier than it must (near `end`, say): the
// caller goes on from `next` by the reference reading.
using ConvertFunction = Converted (*)(const char* p, const char* stop, const char* end, std::int32_t* out,
                                      std::size_t capacity);

// Newlines in [from, to).
using NewlineFunction = std::uint64_t (*)(const char* from, const char* to);

// The versions for each kind of vector instructions (kernels.h).  The
// portable ones are the plain references.
Converted convert_portable(const char* p, const char* stop, const char* end, std::int32_t* out,
                           std::size_t capacity);
std::uint64_t count_newlines_portable(const char* from, const char* to);
#if defined(__x86_64__)
Converted convert_sse2(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity);
Converted convert_avx2(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity);
std::uint64_t count_newlines_sse2(const char* from, const char* to);
std::uint64_t count_newlines_avx2(const char* from, const char* to);
Converted convert_avx512(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity);
std::uint64_t count_newlines_avx512(const char* from, const char* to);
#endif
