// The wider vector paths of the text layer: on x86-64, loops that are compiled for AVX2
// alone (target attributes) and taken when the processor has it, so that the program
// still runs on any x86-64 processor.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define MARROWAY_AVX2_PATHS 1
#define MARROWAY_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#endif

namespace profile_store {

inline bool HasAvx2() {
#if defined(MARROWAY_AVX2_PATHS)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace profile_store
