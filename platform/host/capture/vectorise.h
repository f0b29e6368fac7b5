// Loops over pixels that the compiler is asked to vectorise, in AVX2 where the processor
// has it (chosen once when the program loads) and in the baseline's vectors elsewhere.
// GCC's -O2 leaves loops of a length it does not know unvectorised; these are where a
// recorded frame spends its time outside the encoders.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED 1
#endif

// The choice between the clones runs while the program is loaded, before a sanitizer's
// run-time is ready for the instrumented code it is made of: sanitized builds take the
// baseline alone.
#if defined(__x86_64__) && !defined(QV_SANITIZED)
#define QV_CLONES target_clones("avx2", "default"),
#else
#define QV_CLONES
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define QV_VECTORISE __attribute__((QV_CLONES optimize("tree-vectorize", "vect-cost-model=dynamic")))
#elif defined(__x86_64__) && !defined(QV_SANITIZED)
#define QV_VECTORISE __attribute__((target_clones("avx2", "default")))
#else
#define QV_VECTORISE
#endif
