// What the vector converters share about chunks, the 64 bytes they take at
// a time: the masks that sort a chunk's bytes, bit i for byte i, where its
// tokens end, and the newline count.  convert_kernel.h builds the token
// loop of the SSE2 and AVX2 converters on these; convert_avx512.cpp has a
// loop of its own.  Everything here has internal linkage and uses only
// compiler built-ins: each including file is compiled for its own
// instructions, and an inline function shared between them (from the
// standard library, say) could be linked into the wrong one.  The kernel
// files call std::min and std::max of scalars alone, whose copies out of
// line (in a build that does not inline them) hold no vector instruction,
// whichever file's copy is kept.  A test holds the built objects to this
// (tests/instruction_sets_test.sh, with nm).
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

using u64 = unsigned long long;

struct Masks {
    u64 space;
    u64 digit;
    u64 sign;
};

// Bits 0 to n-1.
u64 below(std::size_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// The bytes a chunk holds: one bit of each mask for each.
constexpr std::ptrdiff_t kChunkBytes = 64;

// Room for the values of a chunk: it starts 32 tokens at most (a token and
// the white space after it are two bytes at least).  Each short path stores
// past its tokens, but within these 32 slots: AVX2's stores four lanes for
// each 8-byte window, whether or not each holds a token, but a window holds
// four at most, so the k-th (from 0) stores from slot 4k at most, and its
// last lane lands in slot 31 at most too; SSE2's stores rounds of sixteen,
// two at most (convert_sse2.cpp), and AVX-512's its lanes of sixteen or
// eight (convert_avx512.cpp).
constexpr std::size_t kChunkSlots = 32;

struct Chunk {
    u64 space;
    u64 starts;   // bytes that begin a token
    u64 awkward;  // bytes the fast path declines: neither white space nor a
                  // digit nor a sign that begins a token and has a digit after it
};

// A chunk of masks `m`, whose bytes that are neither white space nor digits
// nor signs are `other`.  Bit 0 of space_before says whether the byte before
// the chunk is white space (or the chunk is where the data starts, which the
// caller guarantees is not inside a token), and bit 0 of digit_next whether
// the byte after it is a digit, for a sign in its last byte.
inline Chunk chunk_of(const Masks& m, u64 other, u64 space_before, u64 digit_next) {
    const u64 starts = ~m.space & (m.space << 1 | space_before);
    const u64 digit_after = m.digit >> 1 | digit_next << 63;
    return {m.space, starts, other | (m.sign & ~(starts & digit_after))};
}

// The tokens a chunk takes are those that start in it (so a token belongs to
// exactly one chunk); their last bytes, in the same order as their starts.
struct Ends {
    u64 inside;     // the last bytes within the chunk of the tokens that start in it
    bool crossing;  // the chunk's last token runs on into the following chunk
    unsigned after; // if it does, where the white space after it is, from the chunk's start
};

Ends ends_of(const Chunk& current, const Chunk& following) {
    const u64 token = ~current.space;
    // A token's last byte is one whose next byte is white space.
    const u64 last = token & (current.space >> 1 | following.space << 63);
    // Byte 0 within a token that it does not begin: the first last byte is
    // that token's, which the chunk before took.  (Subtracting the bit from
    // zero makes all ones or nothing, so the lowest set bit goes or stays.)
    const u64 from_before = token & ~current.starts & 1;
    const u64 inside = last & ~(last & (0 - last) & (0 - from_before));
    const bool crossing = (token >> 63 & ~following.space & 1) != 0;
    // The bit or-ed in stops the count at 63 where the following chunk is all
    // token bytes: a token of 64 bytes or more, which is declined as too long.
    const auto after = 64 + static_cast<unsigned>(__builtin_ctzll(following.space | 1ull << 63));
    return {inside, crossing, after};
}

// Newlines in [from, to), a vector of type V at a time: count(counters, at)
// takes the newlines of the vector at `at` into per-byte counters, which
// sum() adds up before any can pass 255.
template <typename V, typename Count, typename Sum>
std::uint64_t newlines_in(const char* from, const char* to, Count count_into, Sum sum) {
    std::uint64_t count = 0;
    while (static_cast<std::size_t>(to - from) >= sizeof(V)) {
        V counters = count_into(V{}, from);
        from += sizeof(V);
        for (int i = 1; i < 255 && static_cast<std::size_t>(to - from) >= sizeof(V); ++i, from += sizeof(V))
            counters = count_into(counters, from);
        count += sum(counters);
    }
    for (; from != to; ++from) count += *from == '\n';
    return count;
}

}  // namespace
