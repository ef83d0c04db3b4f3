// The fast paths' table: for each kind of vector instructions, the
// converter, the newline counter and the class statistics built for it.
// Which kind a run uses is chosen once, by main, from what the processor
// has and the environment, and handed down in the run's settings.
#pragma once

#include "convert.h"
#include "stats.h"

enum class Simd {
    portable,  // no vector code: the plain reference versions
    sse2,      // x86-64's baseline
    avx2,      // with BMI1 and BMI2, which its files are compiled for too
};

struct Kernels {
    ConvertFunction convert;
    NewlineFunction count_newlines;
    StatsFunction class_stats;
};

const Kernels& kernels_for(Simd simd);

// Whether this processor can run the code for `simd`.
bool processor_has(Simd simd);

// The kind a run uses: the best this processor has, or, where `forced` is
// "baseline" (CLASSSTATS_SIMD=baseline), the least every processor of the
// architecture has, so that tests and the benchmark can run that path on
// any machine.
Simd simd_for(const char* forced);
