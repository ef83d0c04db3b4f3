/*
 * Maps a kind of vector code to its table of functions and chooses the kind to run; simd_for asks
 * processor_has about AVX2, since kernels_for hands out a table without checking the processor.
 */
#include "kernels.h"

#include <cstring>

namespace {

constexpr Kernels kPortable = {convert_portable, count_newlines_portable, class_stats_portable};
#if defined(__x86_64__)
constexpr Kernels kSse2 = {convert_sse2, count_newlines_sse2, class_stats_sse2};
constexpr Kernels kAvx2 = {convert_avx2, count_newlines_avx2, class_stats_avx2};
#endif

constexpr Simd kBaseline =
#if defined(__x86_64__)
    Simd::sse2;
#else
    Simd::portable;
#endif

}  // namespace

const Kernels& kernels_for(Simd simd) {
    switch (simd) {
#if defined(__x86_64__)
        case Simd::avx2: return kAvx2;
        case Simd::sse2: return kSse2;
#endif
        // Off x86-64, sse2 and avx2 land here too, so every value yields a table.
        default: return kPortable;
    }
}

bool processor_has(Simd simd) {
    switch (simd) {
        case Simd::portable: return true;
#if defined(__x86_64__)
        case Simd::sse2: return true;
        case Simd::avx2:
            // Every instruction set the AVX2 files are compiled for
            // (CMakeLists.txt: -mavx2 -mbmi -mbmi2).
            __builtin_cpu_init();
            // All three must hold: with avx2 but no bmi2 this is false, and simd_for falls back to
            // kBaseline.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
        default: return false;
    }
}

Simd simd_for(const char* forced) {
    // The null test comes first because strcmp needs a string.
    if (forced != nullptr && std::strcmp(forced, "baseline") == 0) return kBaseline;
    return processor_has(Simd::avx2) ? Simd::avx2 : kBaseline;
}
