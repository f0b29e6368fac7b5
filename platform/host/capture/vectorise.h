// Loops over pixels that the compiler is asked to vectorise, in AVX2 where the processor
// has it (chosen once when the program loads) and in the baseline's vectors elsewhere.
// GCC's -O2 leaves loops of a length it does not know unvectorised; these are where a
// recorded frame spends its time outside the encoders.
#pragma once

#if defined(__x86_64__) && defined(__clang__)
#define QV_VECTORISE __attribute__((target_clones("avx2", "default")))
#elif defined(__x86_64__) && defined(__GNUC__)
#define QV_VECTORISE                               \
  __attribute__((target_clones("avx2", "default"), \
                 optimize("tree-vectorize", "vect-cost-model=dynamic")))
#elif defined(__GNUC__) && !defined(__clang__)
#define QV_VECTORISE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QV_VECTORISE
#endif
