#pragma once

// Marks a hot function to be built twice, for AVX2 and for the baseline, the better copy
// chosen when the program loads. Only for code whose every value comes out the same in
// both copies: plain element-wise arithmetic, with no fused multiply-add (AVX2 alone does
// not bring it) and no reordered sums. Not under the thread sanitizer: the chooser runs while
// the program loads, before the sanitizer's runtime is up, and its instrumented code crashes.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORVANE_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_WIDE_CLONES
#endif
