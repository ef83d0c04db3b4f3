// The kinds of vector code, in one table: for each its name, what the
// processor needs for it and its kernels (the converter, the newline
// counter, the class statistics and the writer of a chosen list's report
// built for it).  Main, the tests, the
// fuzz target and the benchmark all read this table.  Which kind a run uses
// is chosen once, by main, from what the processor has and the environment,
// and handed down in the run's settings.
#pragma once

#include <cstdint>
#include <span>

#include "src/convert/convert.h"
#include "src/output/chosen_parts.h"
#include "src/stats/centre.h"
#include "src/stats/stats.h"

// From the least to the best: the order of the table, and the order in
// which the best the processor has is found.
enum class Simd : std::uint8_t {
    portable,  // no vector code: the plain reference versions
    sse2,      // x86-64's baseline
    avx2,      // with BMI1 and BMI2, which its files are compiled for too
    avx512,    // F, BW, VL, VBMI and VBMI2, with BMI1, BMI2 and POPCNT
};

struct Kernels {
    ConvertFunction convert;
    NewlineFunction count_newlines;
    StatsFunction class_stats;
    CentreFunction class_centre;  // for the statistics only some runs ask for
    FiguresFunction class_figures;  // both, for a run that asks for some of each
    FiguresWriter write_figures;    // the report of a list other than the default
};

// What a kind of vector code needs of the processor, a bit for each
// instruction set its files are compiled for (a compiler flag may bring in
// others: -mavx2 brings SSE3 to SSE4.2, POPCNT and XSAVE) and for the
// system's saving of the registers they use.  Only x86-64 processors have
// any of them.
using Features = std::uint32_t;
namespace feature {
constexpr Features sse2 = 1u << 0;
constexpr Features sse3 = 1u << 1;
constexpr Features ssse3 = 1u << 2;
constexpr Features sse4_1 = 1u << 3;
constexpr Features sse4_2 = 1u << 4;
constexpr Features popcnt = 1u << 5;
constexpr Features xsave = 1u << 6;
constexpr Features avx = 1u << 7;
constexpr Features avx2 = 1u << 8;
constexpr Features fma = 1u << 9;
constexpr Features f16c = 1u << 10;
constexpr Features bmi1 = 1u << 11;
constexpr Features bmi2 = 1u << 12;
constexpr Features avx512f = 1u << 13;
constexpr Features avx512bw = 1u << 14;
constexpr Features avx512vl = 1u << 15;
constexpr Features avx512vbmi = 1u << 16;
constexpr Features avx512vbmi2 = 1u << 17;
constexpr Features ymm_state = 1u << 18;  // the system saves the 256-bit registers
constexpr Features zmm_state = 1u << 19;  // and the 512-bit ones, their upper 16 and the masks
}  // namespace feature

struct SimdKind {
    Simd simd;
    const char* name;   // as CLASSSTATS_SIMD names it
    Features needs;
    // Its kernels; none for a kind of another architecture, which no
    // processor this program runs on has.
    Kernels kernels;
};

// Every kind, in the order of Simd.
std::span<const SimdKind> simd_kinds();

const SimdKind& kind_of(Simd simd);

const Kernels& kernels_for(Simd simd);

// Whether this processor can run the code for `simd`.
bool processor_has(Simd simd);

// The kind a run uses: where `forced` (CLASSSTATS_SIMD) is unset or empty,
// the best this processor has; where it names a kind, that kind, if the
// processor has it; where it is "baseline", the least every processor of
// the architecture has (SSE2 on x86-64), so that tests and the benchmark
// can run that path on any machine.  Anything else ends the run with a
// Fault (fault.h): a name it does not know, or a kind the processor lacks.
Simd simd_for(const char* forced);
