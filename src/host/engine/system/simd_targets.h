// The one switch for the engine's wide kernels: whether this build has them, and the instruction
// sets that each level's functions are compiled for. The kernels are chosen at run time by
// cpu_features.h, so every build runs on every processor of its kind.
//
// x86-64 with GCC or Clang only: the Windows build (32-bit, mingw) keeps the portable kernels, and
// a 32-bit x86 build would have too few registers for the wide ones to pay.
#pragma once

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define KESTRUM_WIDE_KERNELS 1
#include <immintrin.h>
// The AVX-512 level runs only where AVX2's instructions are present too (cpu_features.cpp checks
// both), so its functions may use them.
#define KESTRUM_AVX2 __attribute__((target("avx2,fma,bmi,bmi2,popcnt,lzcnt")))
#define KESTRUM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,bmi,bmi2,popcnt,lzcnt")))
// The AVX-512 level with the byte compress (VBMI2), for the data file's reading alone: its
// functions run only where hasAvx512Vbmi2() says so.
#define KESTRUM_AVX512_VBMI2 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vbmi2,avx2,fma,bmi,bmi2,popcnt,lzcnt")))
#endif

// The correlation kernels' former switch of their own: a use of it that a merge brings back fails
// the build, rather than leaving those kernels out without a word.
#pragma GCC poison KESTRUM_CORRELATION_WIDE_KERNELS
