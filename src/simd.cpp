/*
 * Picks the vector code from what the CPU supports, unless the environment forces the baseline,
 * and names the choice.
 */
#include "simd.h"

#include <cstdlib>
#include <cstring>

namespace {

Simd choose() {
#if defined(__x86_64__)
    const char* forced = std::getenv("CLASSSTATS_SIMD");
    if (forced != nullptr && std::strcmp(forced, "baseline") == 0) return Simd::sse2;
    __builtin_cpu_init();
    // A CPU with avx2 but without bmi2 gets sse2.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") ? Simd::avx2 : Simd::sse2;
#else
    return Simd::portable;
#endif
}

}  // namespace

Simd chosen_simd() {
    // Initialised once, on the first call, even with several threads; later changes to the
    // environment have no effect.
    static const Simd simd = choose();
    return simd;
}

const char* simd_name(Simd simd) {
    switch (simd) {
        case Simd::portable: return "portable";
        case Simd::sse2: return "sse2";
        case Simd::avx2: return "avx2";
    }
    return "?";
}
