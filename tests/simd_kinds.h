// The kinds of vector code a test runs: every one of the program's table
// (src/run/kernels.h) that this processor has, each forced in turn, so that a
// machine without the best still runs the rest, and one with it runs the
// baseline too.
#pragma once

#include <vector>

#include "src/run/kernels.h"

inline std::vector<Simd> runnable_simd() {
    std::vector<Simd> kinds;
    for (const SimdKind& kind : simd_kinds())
        if (processor_has(kind.simd)) kinds.push_back(kind.simd);
    return kinds;
}

inline const char* simd_label(Simd simd) { return kind_of(simd).name; }
