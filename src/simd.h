// Which vector instructions the fast paths use: chosen once, at the start,
// by what the processor has.  CLASSSTATS_SIMD=baseline in the environment
// forces the least every processor of the architecture has (SSE2 on x86-64),
// so that tests and the benchmark can run that path on any machine.
#pragma once

enum class Simd {
    portable,  // no vector code: the plain reference versions
    sse2,      // x86-64's baseline
    avx2,
};

Simd chosen_simd();

const char* simd_name(Simd simd);
