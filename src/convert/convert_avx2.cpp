// The converter for AVX2.  This file alone is compiled for AVX2, BMI1 and
// BMI2; it runs only where the processor has them.
#include <immintrin.h>

#include "convert_kernel.h"

namespace {

u64 bits(__m256i bytes) { return static_cast<unsigned>(_mm256_movemask_epi8(bytes)); }

inline Masks classify(const char* p) {
    Masks m{0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        // The same tests as the SSE2 version, twice as wide.
        const __m256i controls = _mm256_sub_epi8(x, _mm256_set1_epi8(9));
        const __m256i space = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')),
                                              _mm256_cmpeq_epi8(_mm256_min_epu8(controls, _mm256_set1_epi8(4)), controls));
        const __m256i digits = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
        const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digits, _mm256_set1_epi8(9)), digits);
        const __m256i sign =
            _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('+')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-')));
        m.space |= bits(space) << (32 * i);
        m.digit |= bits(digit) << (32 * i);
        m.sign |= bits(sign) << (32 * i);
    }
    return m;
}

// The 16 bytes that end at `end` in one vector, less '0' with saturation
// (a sign, white space, anything below '0' becomes 0), the bytes before the
// token made zero, then neighbours combined by multiply-adds: digits into
// two-digit numbers, those into four-digit ones, those into the two halves'
// eight-digit values.  No step overflows its lanes: 99, 9999 and 99999999
// fit them.
[[gnu::always_inline]] inline std::uint64_t token_value(const char* end, unsigned length) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTokenBytes + length));
    const __m128i digits = _mm_and_si128(_mm_subs_epu8(bytes, _mm_set1_epi8('0')), keep);
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xffffffff) * 100000000 + (both >> 32);
}

// Short tokens, eight at a time.  An 8-byte window of a chunk is read as
// the 16 bytes that begin 8 before it, and a shuffle puts the 4 bytes that
// end at each token's last byte in the window into a 32-bit lane of its
// own, in order: the first token's in lane 0, and so on.  Two last bytes are
// two bytes apart at least (white space follows each), so a window holds
// four at most, one lane each, and a token's 4 bytes start 3 before its
// last one, at byte 5 of the 16 at least.  Which bytes go where depends only
// on the window's 8 bits of last bytes: one table row for each.
struct ShortLanes {
    alignas(16) unsigned char control[256][16];
    unsigned char tokens[256];  // last bytes in the window: the lanes that hold one
};

constexpr ShortLanes make_short_lanes() {
    ShortLanes table{};
    for (unsigned lasts = 0; lasts < 256; ++lasts) {
        unsigned lane = 0;
        for (unsigned at = 0; at < 8; ++at) {
            if ((lasts >> at & 1) == 0) continue;
            // A row with two adjacent bits never occurs; it only must not
            // overrun its four lanes.
            if (lane < 4)
                for (unsigned byte = 0; byte < 4; ++byte)
                    table.control[lasts][4 * lane + byte] = static_cast<unsigned char>(8 + at - 3 + byte);
            ++lane;
        }
        for (unsigned byte = 4 * (lane < 4 ? lane : 4); byte < 16; ++byte) table.control[lasts][byte] = 0x80;  // zero
        table.tokens[lasts] = static_cast<unsigned char>(lane < 4 ? lane : 4);
    }
    return table;
}

constexpr ShortLanes kShortLanes = make_short_lanes();

__m128i short_control(u64 lasts, unsigned window) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kShortLanes.control[lasts >> (8 * window) & 0xff]));
}

// In each lane, the bytes before a token are white space (the byte just
// before it) and whatever came before that: the bytes from the last white
// space down are cleared, then the rest are a sign and digits, and two
// multiply-adds make them a value.  The lane's bytes hold, from its lowest,
// the token's leading bytes: the first multiply-add weighs the first of
// each pair by 10, the second the first pair by 100.
std::size_t convert_short(const char* chunk, u64 lasts, std::int32_t* out) {
    std::size_t count = 0;
    for (unsigned pair = 0; pair < 4; ++pair) {
        const char* window = chunk + 16 * pair;
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window - 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), 1);
        const __m256i control =
            _mm256_inserti128_si256(_mm256_castsi128_si256(short_control(lasts, 2 * pair)), short_control(lasts, 2 * pair + 1), 1);
        // Lanes with no token are all zero, which comes out as the value 0.
        const __m256i lanes = _mm256_shuffle_epi8(bytes, control);
        // White space is the only byte below '+' here: the chunk and the 8
        // bytes before it hold only white space, digits and signs.  (The
        // bytes are below 0x80, so the signed compare is the plain one.)
        __m256i before = _mm256_cmpgt_epi8(_mm256_set1_epi8('+'), lanes);
        // Each byte flagged if it or a higher byte of its lane is: shifting
        // a 32-bit lane right moves its higher bytes down into the lower.
        before = _mm256_or_si256(before, _mm256_srli_epi32(before, 8));
        before = _mm256_or_si256(before, _mm256_srli_epi32(before, 16));
        const __m256i token = _mm256_andnot_si256(before, lanes);
        const __m256i digits = _mm256_subs_epu8(token, _mm256_set1_epi8('0'));
        const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010a));  // bytes 10, 1
        // The magnitude negated, by negative weights (the lanes are signed):
        // a lane without a minus sign is all ones below, so (x ^ -1) - -1 =
        // -x makes it positive again, and a lane with one keeps it.
        const __m256i negated = _mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int>(0xffff'ff9cu)));  // -100, -1
        const __m256i plain =
            _mm256_cmpeq_epi32(_mm256_cmpeq_epi8(token, _mm256_set1_epi8('-')), _mm256_setzero_si256());
        const __m256i values = _mm256_sub_epi32(_mm256_xor_si256(negated, plain), plain);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm256_castsi256_si128(values));
        count += kShortLanes.tokens[lasts >> (16 * pair) & 0xff];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm256_extracti128_si256(values, 1));
        count += kShortLanes.tokens[lasts >> (16 * pair + 8) & 0xff];
    }
    return count;
}

}  // namespace

Converted convert_avx2(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity) {
    return convert_tokens(p, stop, end, out, capacity);
}

std::uint64_t count_newlines_avx2(const char* from, const char* to) {
    return newlines_in<__m256i>(
        from, to,
        // A match is -1 in its byte, so taking it away adds one.
        [](__m256i counters, const char* at) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            return _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')));
        },
        [](__m256i counters) {
            const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
            return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
                   static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
                   static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
                   static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
        });
}
