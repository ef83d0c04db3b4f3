#include "kernels.h"

#include <array>
#include <cstring>

#include "src/output/fault.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using namespace feature;

// What -mavx2 -mbmi -mbmi2 (CMakeLists.txt) compile the AVX2 files for, and
// the system's saving of the 256-bit registers.
constexpr Features kAvx2Needs = sse2 | sse3 | ssse3 | sse4_1 | sse4_2 | popcnt | xsave | avx | avx2 | bmi1 | bmi2 | ymm_state;
// What the AVX-512 files' flags bring in besides (clang++'s -mavx512f brings
// FMA and F16C), and the system's saving of the 512-bit registers.
constexpr Features kAvx512Needs =
    kAvx2Needs | fma | f16c | avx512f | avx512bw | avx512vl | avx512vbmi | avx512vbmi2 | zmm_state;

#if defined(__x86_64__)
constexpr Kernels kSse2 = {convert_sse2, count_newlines_sse2, class_stats_sse2, class_centre_sse2, class_figures_sse2,
                           write_figures_reference};
constexpr Kernels kAvx2 = {convert_avx2, count_newlines_avx2, class_stats_avx2, class_centre_avx2, class_figures_avx2,
                           write_figures_avx2};
// AVX-512 has AVX2's report writer: the processor has AVX2 too.
constexpr Kernels kAvx512 = {convert_avx512, count_newlines_avx512, class_stats_avx512, class_centre_avx512, class_figures_avx512,
                             write_figures_avx2};
#else
constexpr Kernels kSse2 = {};
constexpr Kernels kAvx2 = {};
constexpr Kernels kAvx512 = {};
#endif

constexpr SimdKind kKinds[] = {
    {Simd::portable, "portable", 0, {convert_portable, count_newlines_portable, class_stats_portable, class_centre_portable, class_figures_portable,
      write_figures_reference}},
    {Simd::sse2, "sse2", sse2, kSse2},
    {Simd::avx2, "avx2", kAvx2Needs, kAvx2},
    {Simd::avx512, "avx512", kAvx512Needs, kAvx512},
};

constexpr bool in_order() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<std::size_t>(kKinds[i].simd) != i) return false;
    return true;
}
static_assert(in_order(), "the table is indexed by Simd");
static_assert(std::size(kKinds) == static_cast<std::size_t>(Simd::avx512) + 1, "a row for each kind, the best last");

constexpr Simd kBaseline =
#if defined(__x86_64__)
    Simd::sse2;
#else
    Simd::portable;
#endif
constexpr const char* kBaselineName = "baseline";

// The names CLASSSTATS_SIMD may give, which the message for another lists:
// the kinds', then the baseline's.
constexpr auto kNames = [] {
    std::array<const char*, std::size(kKinds) + 1> names{};
    for (std::size_t i = 0; i < std::size(kKinds); ++i) names[i] = kKinds[i].name;
    names.back() = kBaselineName;
    return names;
}();

// Whether a processor that has `has` runs `kind`.
bool runs_on(Features has, const SimdKind& kind) { return (has & kind.needs) == kind.needs; }

#if defined(__x86_64__)
// The bit of a register, as the processor's manual numbers it, that says
// `what`.
Features bit(unsigned reg, unsigned at, Features what) { return (reg >> at & 1) != 0 ? what : 0; }
#endif

}  // namespace

std::span<const SimdKind> simd_kinds() { return kKinds; }

const SimdKind& kind_of(Simd simd) { return kKinds[static_cast<std::size_t>(simd)]; }

const Kernels& kernels_for(Simd simd) { return kind_of(simd).kernels; }

namespace {

// What this processor (and its system) has, asked of it each time.
Features processor_features() {
    Features has = 0;
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return has;
    has |= bit(edx, 26, sse2) | bit(ecx, 0, sse3) | bit(ecx, 9, ssse3) | bit(ecx, 19, sse4_1) | bit(ecx, 20, sse4_2) |
           bit(ecx, 23, popcnt) | bit(ecx, 26, xsave) | bit(ecx, 28, avx) | bit(ecx, 12, fma) | bit(ecx, 29, f16c);
    // Registers the system does not save across a switch of threads cannot
    // be used, whatever the processor has.  XGETBV exists only where the
    // system has enabled it (OSXSAVE); its register XCR0 says which state
    // the system saves: bits 1 and 2 the SSE and AVX registers, 5 to 7 the
    // masks and the 512-bit registers' upper halves and upper sixteen.
    if ((ecx >> 27 & 1) != 0) {
        unsigned xcr0 = 0, xcr0_high = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
        if ((xcr0 & 0x6) == 0x6) has |= ymm_state;
        if ((xcr0 & 0xe6) == 0xe6) has |= zmm_state;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        has |= bit(ebx, 3, bmi1) | bit(ebx, 5, avx2) | bit(ebx, 8, bmi2) | bit(ebx, 16, avx512f) | bit(ebx, 30, avx512bw) |
               bit(ebx, 31, avx512vl) | bit(ecx, 1, avx512vbmi) | bit(ecx, 6, avx512vbmi2);
    }
#endif
    return has;
}

}  // namespace

bool processor_has(Simd simd) {
    return runs_on(processor_features(), kind_of(simd));
}

Simd simd_for(const char* forced) {
    // Asked of the processor once for the whole choice.
    const Features has = processor_features();
    if (forced == nullptr || *forced == '\0') {
        Simd best = Simd::portable;
        for (const SimdKind& kind : kKinds)
            if (runs_on(has, kind)) best = kind.simd;
        return best;
    }
    if (std::strcmp(forced, kBaselineName) == 0) return kBaseline;
    for (const SimdKind& kind : kKinds) {
        if (std::strcmp(forced, kind.name) != 0) continue;
        if (!runs_on(has, kind)) throw Fault{.kind = Fault::Kind::simd_lacking, .word = quote_word(forced)};
        return kind.simd;
    }
    throw Fault{.kind = Fault::Kind::simd_unknown, .word = quote_word(forced), .names = kNames};
}
