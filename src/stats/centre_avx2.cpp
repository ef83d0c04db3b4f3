// The centre of a class (centre.h) with AVX2, 8 lanes of 32 bits
// to a vector.  This file is compiled for the instructions of
// stats_avx2.cpp; it runs only where the processor has them (kernels.cpp).
#include "centre_lanes.h"

namespace {

using Lanes8 = std::int32_t __attribute__((vector_size(32)));
using Lanes4 = std::int32_t __attribute__((vector_size(16)));

}  // namespace

ClassCentre class_centre_avx2(const std::int32_t* values, int n) { return centre_in_lanes<Lanes8, Lanes4>(values, n); }
