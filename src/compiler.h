// compiler.h - hints to the compiler, in one place.
#ifndef DALMER_COMPILER_H
#define DALMER_COMPILER_H

#if defined(__GNUC__)
#define DALMER_LIKELY(x) __builtin_expect(!!(x), 1)
#define DALMER_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define DALMER_NOINLINE __attribute__((noinline))
#define DALMER_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define DALMER_LIKELY(x) (x)
#define DALMER_UNLIKELY(x) (x)
#define DALMER_NOINLINE
#define DALMER_ALWAYS_INLINE inline
#endif

#endif
