// cpu_features.h - which of the engine's CPU-specific variants this machine
// can run.  The library is built for the architecture's baseline; a variant
// is compiled for its instruction set on its own (a function target
// attribute) and picked at run time only when the CPU and the operating
// system support it.  Building with DALMER_PORTABLE leaves every variant out.
#ifndef DALMER_ENGINE_CPU_FEATURES_H
#define DALMER_ENGINE_CPU_FEATURES_H

#include <atomic>

#if !defined(DALMER_PORTABLE) && defined(__x86_64__) && defined(__GNUC__)
#define DALMER_HAVE_AVX2_VARIANTS 1
#include <cpuid.h>
#else
#define DALMER_HAVE_AVX2_VARIANTS 0
#endif

namespace dalmer {

// AVX2: the CPU has it, and the OS saves the 256-bit registers.  Asked of
// the CPU once per process (no code runs when the library is loaded).
inline bool cpu_has_avx2() {
#if DALMER_HAVE_AVX2_VARIANTS
  static std::atomic<int> known{0};  // 0 not asked yet, 1 no, 2 yes
  int answer = known.load(std::memory_order_relaxed);
  if (answer == 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool avx2 = false;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) && (c & bit_AVX)) {
      unsigned xcr0_low, xcr0_high;
      __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
      if ((xcr0_low & 6) == 6 && __get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        avx2 = (b & bit_AVX2) != 0;
      }
    }
    answer = avx2 ? 2 : 1;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer == 2;
#else
  return false;
#endif
}

}  // namespace dalmer

#endif
