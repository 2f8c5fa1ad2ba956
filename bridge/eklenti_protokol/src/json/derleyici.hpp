// Compiler-specific hints and instruction-set targets of the JSON scanner,
// behind checks: with a compiler that lacks them the hints are dropped and
// only the portable code is built.
#pragma once

#if defined(__GNUC__)
// Inlined even where the inliner would not: the scanner's small steps, so
// that they run in registers inside the loops that call them.
#define PROTOKOL_SATIRICI [[gnu::always_inline]] inline
// Never inlined: a rare step kept out of a loop, so that the loop stays small.
#define PROTOKOL_SATIRDISI [[gnu::noinline]]
#else
#define PROTOKOL_SATIRICI inline
#define PROTOKOL_SATIRDISI
#endif

// The x86 classifiers need GCC's or clang's target attributes and processor
// checks; NEON is part of every aarch64 processor. PROTOKOL_TASINABILIR
// builds the portable classifier alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PROTOKOL_TASINABILIR)
#define PROTOKOL_X86 1
// Code compiled for the instruction sets of the wider classifiers.
#define PROTOKOL_AVX2 [[gnu::target("avx2,bmi,bmi2")]]
#define PROTOKOL_AVX512 [[gnu::target("avx512f,avx512bw,bmi,bmi2")]]
#endif

#if defined(__aarch64__) && !defined(PROTOKOL_TASINABILIR)
#define PROTOKOL_NEON 1
#endif
