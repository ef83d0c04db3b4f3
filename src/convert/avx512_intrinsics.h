// The intrinsics, for the files compiled for AVX-512.  g++ 12 finds a false
// -Wmaybe-uninitialized (and -Wuninitialized) in its own AVX-512 header, in
// the undefined vector that some intrinsics start from (GCC bug 105593), so
// its warnings are silenced for that header alone; clang++ knows no such
// warning.
#pragma once

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
