// The kinds of vector code a test runs: every one this processor has, each
// forced in turn, so that a machine without AVX2 still runs the rest and one
// with it runs the baseline too.
#pragma once

#include <vector>

#include "src/kernels.h"

inline std::vector<Simd> runnable_simd() {
    std::vector<Simd> kinds;
    for (const Simd simd : {Simd::portable, Simd::sse2, Simd::avx2})
        if (processor_has(simd)) kinds.push_back(simd);
    return kinds;
}

inline const char* simd_label(Simd simd) {
    switch (simd) {
        case Simd::portable: return "portable";
        case Simd::sse2: return "sse2";
        case Simd::avx2: return "avx2";
    }
    return "unknown";
}
