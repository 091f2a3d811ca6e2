// compiler.h - hints to the compiler and facts about the target, in one place.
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

// The instruction sets of the engine's x86-64 variants (engine/cpu_features.h
// says when each runs).  A variant's functions carry its target attribute;
// its entry points are also flattened, so that the portable helpers they
// call are compiled into them for the same instruction set.
#if defined(__x86_64__) && defined(__GNUC__)
#define DALMER_TARGET_BMI2 __attribute__((target("bmi,bmi2,lzcnt,popcnt")))
#define DALMER_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#define DALMER_TARGET_AVX512                                                                 \
  __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt,movbe,avx512f,avx512bw,avx512vl,avx512vbmi," \
                        "avx512vbmi2,avx512bitalg,gfni")))
#define DALMER_FLATTEN __attribute__((flatten))
#endif

namespace dalmer {

// Hides how a value was computed from the optimizer, so that it keeps an
// expression as written (say, a sum on a critical path that it would
// otherwise fold into slower address arithmetic, or a table address it
// would rebuild from immediates).  Costs nothing at run time.
template <class T>
DALMER_ALWAYS_INLINE void keep_as_computed(T& value) {
#if defined(__GNUC__)
  __asm__("" : "+r"(value));
#else
  (void)value;
#endif
}

// Whether the host stores integers least significant byte first.
constexpr bool host_is_little_endian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return false;
#else
  return true;
#endif
}

}  // namespace dalmer

#endif
