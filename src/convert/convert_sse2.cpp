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

// A constant whose value the compiler may not look into.  g++ turns a 16-bit
// multiply by a known constant into shifts and adds, five or six
// instructions where pmullw is one, and here the processor has more
// multiplies to spare than other vector operations.
__m128i opaque(__m128i constant) {
    asm("" : "+x"(constant));
    return constant;
}

// As in the AVX2 version, but SSE2 multiplies only 16-bit lanes.  The first
// step needs no widening: a lane holds two digits, the more significant one
// in its low byte (lo) and the other in its high byte (hi), lo + 256 hi, and
// times 0x0a01 that is lo + 256 (hi + 10 lo) + 10 * 65536 hi, which is
// lo + 256 (hi + 10 lo) in 16 bits; as lo and hi + 10 lo are each below
// 256, the high byte is the pair's value.
[[gnu::always_inline]] inline std::uint64_t token_value(const char* end, unsigned length) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTokenBytes + length));
    const __m128i digits = _mm_and_si128(_mm_subs_epu8(bytes, _mm_set1_epi8('0')), keep);
    const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(digits, opaque(_mm_set1_epi16(0x0a01))), 8);
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xffffffff) * 100000000 + (both >> 32);
}

// Ten times each byte, by doublings: SSE2 multiplies no bytes.  The bytes
// are 9 at most, so 90 fits.
__m128i times_ten(__m128i x) {
    const __m128i two = _mm_add_epi8(x, x);
    const __m128i eight = _mm_add_epi8(_mm_add_epi8(two, two), _mm_add_epi8(two, two));
    return _mm_add_epi8(eight, two);
}

// The number of bits set in x, by adding neighbouring counts in ever wider
// fields, 2, 4 and 8 bits, and then every byte into the top one by one
// multiply: SSE2 has no popcnt, and __builtin_popcountll would call a
// library function here.
unsigned count_bits(u64 x) {
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<unsigned>(x * 0x0101010101010101ull >> 56);
}

// Short tokens without a shuffle, which SSE2 lacks: rather than gather each
// token's bytes, each byte of the chunk gets the value of the token that
// would end there, from the four bytes that end there (16-byte loads from
// 0 to 3 bytes back), and only the values at the tokens' last bytes are
// taken, one load each.  Going back from a last byte, a byte belongs to its
// token while no white space lies between; white space itself counts as
// the digit 0, so a byte need not be tested, only those between.
std::size_t convert_short(const char* chunk, u64 lasts, std::int32_t* out) {
    alignas(16) std::int16_t at[64];
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i zero = _mm_setzero_si128();
    const __m128i hundred = opaque(_mm_set1_epi16(100));
    for (int i = 0; i < 4; ++i) {
        const char* window = chunk + 16 * i;
        // The bytes 1, 2 and 3 back.
        const __m128i back1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window - 1));
        const __m128i back2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window - 2));
        const __m128i back3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window - 3));
        // White space 1 back, or 1 or 2 back: the bytes from there on back
        // are another token's.  It is the only byte below '+' here: the
        // chunk and the 8 bytes before it hold only white space, digits and
        // signs (all below 0x80, so the signed compare is the plain one).
        const __m128i gap1 = _mm_cmpgt_epi8(plus, back1);
        const __m128i gap2 = _mm_or_si128(gap1, _mm_cmpgt_epi8(plus, back2));
        // The bytes 2 and 3 back made 0 where they are another token's, once
        // for both uses below: 0 less '0' saturates to the digit 0, and 0 is
        // no minus sign.
        const __m128i mine2 = _mm_andnot_si128(gap1, back2);
        const __m128i mine3 = _mm_andnot_si128(gap2, back3);
        // Less '0' with saturation, where white space and signs come out as
        // zero.
        const __m128i digit0 = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), zero_char);
        const __m128i digit1 = _mm_subs_epu8(back1, zero_char);
        const __m128i digit2 = _mm_subs_epu8(mine2, zero_char);
        const __m128i digit3 = _mm_subs_epu8(mine3, zero_char);
        const __m128i ones = _mm_add_epi8(digit0, times_ten(digit1));
        const __m128i hundreds = _mm_add_epi8(digit2, times_ten(digit3));
        // A minus sign is a token's first byte, and has a digit after it.
        const __m128i negative = _mm_or_si128(_mm_cmpeq_epi8(back1, minus),
                                              _mm_or_si128(_mm_cmpeq_epi8(mine2, minus), _mm_cmpeq_epi8(mine3, minus)));
        // Widened to 16 bits; the sign all ones in a lane where the byte
        // was, and (x ^ -1) - -1 = -x.
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(ones, zero),
                                          _mm_mullo_epi16(_mm_unpacklo_epi8(hundreds, zero), hundred));
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(ones, zero),
                                           _mm_mullo_epi16(_mm_unpackhi_epi8(hundreds, zero), hundred));
        const __m128i flip_low = _mm_unpacklo_epi8(negative, negative);
        const __m128i flip_high = _mm_unpackhi_epi8(negative, negative);
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 16 * i), _mm_sub_epi16(_mm_xor_si128(low, flip_low), flip_low));
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 16 * i + 8), _mm_sub_epi16(_mm_xor_si128(high, flip_high), flip_high));
    }
    // Sixteen at a time, with no test between: where a token and the white
    // space after it take 4 to 7 bytes, as values of three and four digits
    // do, a chunk holds 9 to 16 of them, so the one test a round is
    // foreseen, where a test after each token would end the loop
    // mispredicted in nearly every chunk.  Once every last byte is taken, the bit or-ed in
    // stands for byte 63, whose value lands in a slot past the count: 32
    // tokens at most make two rounds, which kChunkSlots holds.
    const std::size_t count = count_bits(lasts);
    std::int32_t* to = out;
    do {
        for (int k = 0; k < 16; ++k) {
            to[k] = at[__builtin_ctzll(lasts | 1ull << 63)];
            lasts &= lasts - 1;
        }
        to += 16;
    } while (lasts != 0);
    return count;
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
