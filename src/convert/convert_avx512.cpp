// The converter and the newline counter for AVX-512.  This file alone is
// compiled for AVX-512 F, BW, VL, VBMI and VBMI2, BMI1, BMI2 and POPCNT; it
// runs only where the processor has them all and the system saves the
// 512-bit registers (kernels.cpp).
//
// A chunk's tokens are converted together, none by itself: the chunk's
// masks of where tokens start and end, compressed (vpcompressb), list the
// starts and the last bytes of its tokens, a byte each, in order; one
// two-source byte permutation (vpermi2b) then gathers the bytes of many
// tokens into one vector, and multiply-adds make them values, with the signs
// from one gather of each token's first byte.  The token that runs on into
// the following chunk is gathered with the rest, as the permutation reads
// the bytes from 16 before the chunk to 112 past its start.
#include "avx512_intrinsics.h"

#include <algorithm>
#include <cassert>

#include "convert.h"
#include "convert_chunks.h"

namespace {

// The permutation's sources are the 128 bytes from 16 before the chunk, so
// the chunk's byte i is the sources' byte i + kBehind.
constexpr int kBehind = 16;

// Byte tables, 64 bytes each, made at compile time.
struct Bytes64 {
    alignas(64) unsigned char b[64];
};

template <typename F>
constexpr Bytes64 bytes_of(F f) {
    Bytes64 t{};
    for (int i = 0; i < 64; ++i) t.b[i] = static_cast<unsigned char>(f(i));
    return t;
}

__m512i load(const Bytes64& t) { return _mm512_load_si512(t.b); }

// The vectors of one byte in every lane that a chunk's work uses, made once
// a call.  Each goes through an empty asm, which the compiler must take to
// change it, so it is held in a register across the loop: g++ otherwise
// makes such a vector again at each use, a move of the byte to a general
// register and a broadcast from it, some twenty instructions a chunk.
struct Splats {
    __m512i below_kinds;     // the bytes the table of kinds covers are below this
    __m512i one, two, four;  // the kinds' bits among them
    __m512i three, eight, fifteen, sixteen;
    __m512i minus, zero_char;
};

__m512i held(__m512i v) {
    __asm__("" : "+v"(v));
    return v;
}

Splats splats() {
    return {held(_mm512_set1_epi8(64)), held(_mm512_set1_epi8(1)),  held(_mm512_set1_epi8(2)),
            held(_mm512_set1_epi8(4)),  held(_mm512_set1_epi8(3)),  held(_mm512_set1_epi8(8)), held(_mm512_set1_epi8(15)),
            held(_mm512_set1_epi8(16)), held(_mm512_set1_epi8('-')), held(_mm512_set1_epi8('0'))};
}

// Each byte's kind, for the bytes below 64 (Splats::below_kinds), where
// white space, the signs and the digits all lie: a byte permutation looks up
// the low six bits of each byte of the chunk, and a comparison sets apart
// those below 64.
constexpr char kSpaceBit = 1, kDigitBit = 2, kSignBit = 4;  // as Splats::one, two and four
constexpr Bytes64 kKinds = bytes_of([](int c) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) return kSpaceBit;
    if (c >= '0' && c <= '9') return kDigitBit;
    return c == '+' || c == '-' ? kSignBit : char{0};
});

// The kinds of the 64 bytes at p, and the bytes of none of them.
struct Kinds {
    Masks masks;
    u64 other;
};

[[gnu::always_inline]] inline Kinds classify(const Splats& s, const char* p) {
    const __m512i x = _mm512_loadu_si512(p);
    // 0, no kind, for the bytes the table does not cover.
    const __m512i kinds = _mm512_maskz_permutexvar_epi8(_mm512_cmplt_epu8_mask(x, s.below_kinds), x, load(kKinds));
    return {{_mm512_test_epi8_mask(kinds, s.one), _mm512_test_epi8_mask(kinds, s.two), _mm512_test_epi8_mask(kinds, s.four)},
            _mm512_testn_epi8_mask(kinds, kinds)};
}

// 0 to 63: the places of a chunk's bytes, which compressing by a mask lists.
constexpr Bytes64 kPlaces = bytes_of([](int i) { return i; });

// Short tokens, 16 to a vector, in 4-byte lanes: byte i goes with the
// token i / 4 of the 16 (from the first, or the seventeenth), and holds the byte 3 - i % 4 before that token's last byte, so the
// lane holds the 4 bytes that end the token, the first lowest.
constexpr Bytes64 kShortTokenOf = bytes_of([](int i) { return i / 4; });
constexpr Bytes64 kShortByte = bytes_of([](int i) { return kBehind - 3 + i % 4; });
// A lane's byte holds one of its token's bytes exactly when the token's
// length less one, plus this, is 3 or more (the byte's place is at or past
// the token's first byte).
constexpr Bytes64 kShortReach = bytes_of([](int i) { return i % 4; });

// Long tokens, up to 16 bytes, 4 to a vector in 16-byte lanes, the same way.
// Two vectors at once, A and B, give 8 tokens: A the even ones of the 8, B
// the odd ones, as the step that combines two vectors (packus below) takes
// each 128-bit lane's four values from A and then four from B, which puts
// each 128-bit lane's token of A beside its token of B.
constexpr Bytes64 kLongTokenOf[2] = {bytes_of([](int i) { return 2 * (i / 16); }),
                                     bytes_of([](int i) { return 2 * (i / 16) + 1; })};
constexpr Bytes64 kLongByte = bytes_of([](int i) { return kBehind - 15 + i % 16; });
constexpr Bytes64 kLongReach = bytes_of([](int i) { return i % 16; });

// Bits `from` on of a mask of the list's tokens (bit i for token i), as the
// mask of a vector's 16 or 8 lanes that hold tokens `from` on.
__mmask16 lanes16(u64 bits, unsigned from) { return static_cast<__mmask16>(bits >> from); }
__mmask8 lanes8(u64 bits, unsigned from) { return static_cast<__mmask8>(bits >> from); }

// Lane j of the result is lane `token_of[j]` of the list, plus `byte[j]`:
// the place, in the sources, of the byte of a token that lane j holds.
__m512i spread(__m512i list, __m512i token_of, const Bytes64& byte) {
    return _mm512_add_epi8(_mm512_permutexvar_epi8(token_of, list), load(byte));
}

// The bytes that lie within their tokens: those whose token's length less
// one, spread as the bytes are, plus the byte's reach, is `first` (in every
// lane) or more.
__mmask64 within(__m512i length_less_one, __m512i token_of, const Bytes64& reach, __m512i first) {
    return _mm512_cmpge_epu8_mask(spread(length_less_one, token_of, reach), first);
}

// What convert_chunk took of a chunk's tokens: the first `count` of them.
struct Taken {
    std::size_t count;
    const char* next;  // if count > 0: just past the last token taken
    bool all;          // every token was taken; if not, the next one is the
                       // reference reading's
};

// Converts the tokens that start in a chunk into out, in order, as far as
// it can: they start at the bits of `starts` (32 at most); the i-th ends at
// the i-th bit of `lasts`, and where `after` is not 0, the last of them
// runs on into the following chunk and ends just before `after` (counted
// from the chunk's start, 64 to 127).  Every byte of the chunk, and of the
// token that runs on, is white space, a digit, or a sign that begins a
// token and has a digit after it; the bytes up to 16 before the chunk, and
// up to the end of the following chunk, may be read but may be anything.
// It may write up to kChunkSlots values.
[[gnu::always_inline]] inline Taken convert_chunk(const Splats& s, const char* chunk, u64 starts, u64 lasts,
                                                  unsigned after, std::int32_t* out) {
    const auto n = static_cast<unsigned>(__builtin_popcountll(starts));
    if (n == 0) return {0, chunk, true};
    const unsigned inside = n - (after != 0);  // the tokens that end in the chunk
    assert(static_cast<unsigned>(__builtin_popcountll(lasts)) == inside);
    // The starts and the last bytes, in order, a byte each; the last byte of
    // a token that runs on, after the others.
    const __m512i first = _mm512_maskz_compress_epi8(starts, load(kPlaces));
    __m512i last = _mm512_maskz_compress_epi8(lasts, load(kPlaces));
    last = _mm512_mask_set1_epi8(last, static_cast<__mmask64>(after != 0) << inside, static_cast<char>(after - 1));
    const __m512i length_less_one = _mm512_sub_epi8(last, first);
    // Each token's first byte: a sign or a digit.
    const __m512i first_bytes = _mm512_permutexvar_epi8(first, _mm512_loadu_si512(chunk));
    const u64 in_list = below(n);
    const u64 negative = _mm512_cmpeq_epi8_mask(first_bytes, s.minus) & in_list;
    const u64 signed_token = _mm512_cmplt_epu8_mask(first_bytes, s.zero_char);
    // Just past the last token, if all are taken.
    // (Or-ed, not chosen, so as not to branch on whether a token runs on;
    // `lasts` may be 0 where `after` is not.)
    const unsigned last_inside = 64 - static_cast<unsigned>(__builtin_clzll(lasts | 1));
    const char* past_all = chunk + (after | (last_inside & (0u - static_cast<unsigned>(after == 0))));
    const __m512i low = _mm512_loadu_si512(chunk - kBehind);
    const __m512i high = _mm512_loadu_si512(chunk - kBehind + 64);
    const __m512i zero_char = s.zero_char;

    // Four digits or fewer, after any sign: a sign counts as the digit 0 if
    // it is within the lane, which a token of three digits and a sign fills.
    const __m512i digits_less_one = _mm512_mask_sub_epi8(length_less_one, signed_token, length_less_one, s.one);
    if ((_mm512_cmpgt_epu8_mask(digits_less_one, s.three) & in_list) == 0) {
        // Tokens k to k + 15: the table's places moved on by k.
        __m512i token_of = load(kShortTokenOf);
        for (unsigned k = 0; k < n; k += 16, token_of = _mm512_add_epi8(token_of, s.sixteen)) {
            const __m512i at = spread(last, token_of, kShortByte);
            const __mmask64 keep = within(length_less_one, token_of, kShortReach, s.three);
            // Less '0' with saturation: a sign comes out as 0.
            const __m512i digits =
                _mm512_maskz_subs_epu8(keep, _mm512_permutex2var_epi8(low, at, high), zero_char);
            // Digit pairs weighed 10 and 1, then the pairs 100 and 1: up to
            // 9999, which the lanes hold.
            const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010a));
            const __m512i values = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
            _mm512_storeu_si512(out + k, _mm512_mask_sub_epi32(values, lanes16(negative, k), _mm512_setzero_si512(), values));
        }
        return {n, past_all, true};
    }

    // Longer tokens, 8 at a time.  A token is taken if it is 16 bytes or
    // fewer and its value fits; the first that is not is the reference
    // reading's, and so are those after it.
    const u64 too_long = _mm512_cmpgt_epu8_mask(length_less_one, s.fifteen) & in_list;
    // Tokens k to k + 7: the tables' places moved on by k.
    __m512i token_of[2] = {load(kLongTokenOf[0]), load(kLongTokenOf[1])};
    for (unsigned k = 0; k < n; k += 8) {
        __m512i fours[2];
        for (int half = 0; half < 2; ++half) {
            const __m512i at = spread(last, token_of[half], kLongByte);
            const __mmask64 keep = within(length_less_one, token_of[half], kLongReach, s.fifteen);
            const __m512i digits =
                _mm512_maskz_subs_epu8(keep, _mm512_permutex2var_epi8(low, at, high), zero_char);
            // As token_value in the AVX2 version: pairs, then fours, each
            // 128-bit lane four values of up to 9999 ...
            const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010a));
            fours[half] = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
        }
        // ... the two vectors' packed together, A's four and then B's in each
        // 128-bit lane (they fit 16 bits), and weighed 10000 and 1: each
        // 64-bit lane the first eight digits and the last eight of one token,
        // tokens k to k + 7 in order.
        const __m512i eights = _mm512_madd_epi16(_mm512_packus_epi32(fours[0], fours[1]), _mm512_set1_epi32(0x00012710));
        const __m512i magnitude = _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)), _mm512_srli_epi64(eights, 32));
        const __mmask8 minus = lanes8(negative, k);
        const __m512i limit = _mm512_mask_blend_epi64(minus, _mm512_set1_epi64(0x7fffffff), _mm512_set1_epi64(0x80000000));
        // The magnitude negated where the sign is minus: its 32 low bits
        // are then the value.
        const __m512i values = _mm512_mask_sub_epi64(magnitude, minus, _mm512_setzero_si512(), magnitude);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_cvtepi64_epi32(values));
        const u64 declined = (lanes8(too_long, k) | _mm512_cmpgt_epu64_mask(magnitude, limit)) & (in_list >> k);
        if (declined != 0) {
            // Tokens k to k + d - 1 are taken; the last of those ends at the
            // (k + d)-th last byte, which is within the chunk, as the token
            // that runs on comes last and is not taken.
            const unsigned taken = k + static_cast<unsigned>(__builtin_ctzll(declined));
            if (taken == 0) return {0, chunk, false};
            const u64 last_taken = _pdep_u64(1ull << (taken - 1), lasts);
            return {taken, chunk + __builtin_ctzll(last_taken) + 1, false};
        }
        for (__m512i& places : token_of) places = _mm512_add_epi8(places, s.eight);
    }
    return {n, past_all, true};
}

}  // namespace

// The token loop of convert_kernel.h, made for converting a chunk's tokens
// together.  Nothing in it branches on whether the chunk's last token runs
// on into the following chunk: with short tokens a chunk's last one runs
// on about half the time, at random, and the branch on it cost about a
// fifth of the converter's time.  It takes only chunks that lie wholly before `stop`, with the following
// one within the data, so one comparison a chunk says both; and it judges a
// chunk by its own bytes, the digits at the start of the following one
// (for a sign in its last byte) and the part there of a token that runs
// on, where the shared loop judged the whole following chunk and read the
// byte after it.  So it may stop up to a chunk and a half sooner near
// `stop` and `end` than that loop did, where the reference reading goes on.
Converted convert_avx512(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity) {
    std::size_t count = 0;
    const char* next = p;  // just past the last token taken
    const char* chunk = p;
    if (end - p >= 2 * kChunkBytes && stop - p >= kChunkBytes) {
        const Splats s = splats();
        // The last place a chunk may start.
        const char* const last_chunk = std::min(end - 2 * kChunkBytes, stop - kChunkBytes);
        Kinds current = classify(s, chunk);
        u64 space_before = 1;  // p is white space or the start of a token
        while (chunk <= last_chunk && capacity - count >= kChunkSlots) {
            const Kinds following = classify(s, chunk + kChunkBytes);
            const Chunk judged = chunk_of(current.masks, current.other, space_before, following.masks.digit & 1);
            const u64 starts = judged.starts;
            const Ends ends = ends_of(judged, {following.masks.space, 0, 0});
            // A token that runs on has no start in the chunk only when it
            // began before it, and so is not the chunk's.
            const bool crossing = ends.crossing && starts != 0;
            // The bytes of the token that runs on, in the following chunk,
            // are all digits (they are none of them white space, and a sign
            // there would begin no token).
            const u64 tail = _bzhi_u64(~following.masks.digit, ends.after - kChunkBytes) & (0 - static_cast<u64>(crossing));
            if ((judged.awkward | tail) != 0) break;
            // Everything before the chunk is taken or white space.
            if (next < chunk) next = chunk;
            // Masked, not chosen: no branch on it.
            const unsigned after = ends.after & (0u - static_cast<unsigned>(crossing));
            const Taken taken = convert_chunk(s, chunk, starts, ends.inside, after, out + count);
            count += taken.count;
            if (taken.count != 0) next = taken.next;
            if (!taken.all) return {next, count};
            space_before = current.masks.space >> 63;
            current = following;
            chunk += kChunkBytes;
        }
    }
    // Every token that starts before `chunk` is taken (and `chunk` is not
    // past `stop`), so what lies between `next` and there is white space.
    return {next > chunk ? next : chunk, count};
}

std::uint64_t count_newlines_avx512(const char* from, const char* to) {
    const __m512i newline = _mm512_set1_epi8('\n');
    std::uint64_t count = newlines_in<__m512i>(
        from, from + (to - from) / 64 * 64,
        // A match adds one to its byte's counter.
        [&](__m512i counters, const char* at) {
            return _mm512_mask_add_epi8(counters, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), newline), counters,
                                        _mm512_set1_epi8(1));
        },
        [](__m512i counters) {
            return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(_mm512_sad_epu8(counters, _mm512_setzero_si512())));
        });
    // The rest, fewer than 64 bytes, in one masked load, which reads none
    // of the bytes past `to`.
    const auto rest = static_cast<std::size_t>(to - from) % 64;
    const char* tail = to - rest;
    const __mmask64 in_rest = below(rest);
    count += static_cast<std::uint64_t>(
        __builtin_popcountll(_mm512_mask_cmpeq_epi8_mask(in_rest, _mm512_maskz_loadu_epi8(in_rest, tail), newline)));
    return count;
}
