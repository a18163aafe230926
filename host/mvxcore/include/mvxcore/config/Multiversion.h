#pragma once

// MVX_MULTIVERSION: marks a plain-loop kernel that the compiler vectorises to be
// built twice, for AVX2 and for the baseline; the loader picks the best one for
// the machine once. ThreadSanitizer cannot run the load-time resolver (it runs
// before the sanitizer is set up), and Clang builds keep one version as well.

#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MVX_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define MVX_MULTIVERSION
#endif
