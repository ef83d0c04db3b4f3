// The converter for SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "convert_kernel.h"

namespace {

u64 bits(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }

inline Masks classify(const char* p) {
    Masks m{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        // x - 9 <= 4, unsigned: tab, newline, vertical tab, form feed, return.
        const __m128i controls = _mm_sub_epi8(x, _mm_set1_epi8(9));
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                           _mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8(4)), controls));
        // x - '0' <= 9, unsigned: no other byte comes out that small.
        const __m128i digits = _mm_sub_epi8(x, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('+')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-')));
        m.space |= bits(space) << (16 * i);
        m.digit |= bits(digit) << (16 * i);
        m.sign |= bits(sign) << (16 * i);
    }
    return m;
}

// As in the AVX2 version, but SSE2 multiplies and adds only 16-bit lanes, so
// the bytes are widened to them first and the sums narrowed between steps.
inline std::uint64_t token_value(const char* end, unsigned length) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTokenBytes + length));
    const __m128i digits = _mm_and_si128(_mm_subs_epu8(bytes, _mm_set1_epi8('0')), keep);
    const __m128i ten_one = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), ten_one),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), ten_one));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xffffffff) * 100000000 + (both >> 32);
}

}  // namespace

Converted convert_sse2(const char* p, const char* stop, const char* end, std::int32_t* out, std::size_t capacity) {
    return convert_tokens(p, stop, end, out, capacity);
}

std::uint64_t count_newlines_sse2(const char* from, const char* to) {
    return newlines_in<__m128i>(
        from, to,
        // A match is -1 in its byte, so taking it away adds one.
        [](__m128i counters, const char* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_sub_epi8(counters, _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
        },
        [](__m128i counters) {
            const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
            return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        });
}
