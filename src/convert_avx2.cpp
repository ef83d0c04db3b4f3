// The converter for AVX2.  This file alone is compiled for AVX2 and BMI2;
// it runs only where the processor has them.
#include <immintrin.h>

#include "convert_kernel.h"

namespace {

u64 bits(__m256i bytes) { return static_cast<unsigned>(_mm256_movemask_epi8(bytes)); }

Masks classify(const char* p) {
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
std::uint64_t token_value(const char* end, unsigned length) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTokenBytes + length));
    const __m128i digits = _mm_and_si128(_mm_subs_epu8(bytes, _mm_set1_epi8('0')), keep);
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xffffffff) * 100000000 + (both >> 32);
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
