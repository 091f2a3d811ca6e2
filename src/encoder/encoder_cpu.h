// encoder_cpu.h - which of the encoder's block coders this machine runs.
//
// The library is built for the architecture's baseline; the block coders
// for AVX2 and AVX-512 are compiled for their instruction sets alone
// (function target attributes) and picked once per process:
//   avx2    AVX2; the OS saves the YMM state (XCR0 bits 1 and 2).
//   avx512  AVX2 with AVX-512 F, BW, VL, CD, VBMI and VBMI2, BMI1, BMI2,
//           LZCNT and POPCNT; the OS also saves the opmask and ZMM state
//           (XCR0 bits 5 to 7).
// DALMER_PORTABLE builds neither.  DALMER_ENCODER_FORCED_VARIANT (0 the
// portable coder, 1 avx2, 2 avx512; set by the build option
// DALMER_ENCODER_VARIANT) caps the choice, so that tests can run every
// coder on a CPU that has the best one: the library reads no environment.
#ifndef DALMER_ENCODER_ENCODER_CPU_H
#define DALMER_ENCODER_ENCODER_CPU_H

#include <atomic>
#include <cstdint>

#if !defined(DALMER_PORTABLE) && defined(__x86_64__) && defined(__GNUC__)
#define DALMER_ENCODER_X86 1
#include <cpuid.h>
#else
#define DALMER_ENCODER_X86 0
#endif

namespace dalmer {
namespace enc {

enum class encoder_variant : int { portable = 0, avx2 = 1, avx512 = 2 };

// Asked of the CPU once (no code runs when the library is loaded).
inline encoder_variant encoder_cpu_variant() {
#if DALMER_ENCODER_X86
  static std::atomic<int> known{-1};
  int v = known.load(std::memory_order_relaxed);
  if (v < 0) {
    v = int(encoder_variant::portable);
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) && (c & bit_AVX) &&
        __get_cpuid_max(0, nullptr) >= 7) {
      const bool popcnt = (c & bit_POPCNT) != 0;
      unsigned xcr0_low, xcr0_high;
      __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
      __cpuid_count(7, 0, a, b, c, d);
      if ((xcr0_low & 0x6) == 0x6 && (b & bit_AVX2)) {
        v = int(encoder_variant::avx2);
        unsigned a8 = 0, b8 = 0, c8 = 0, d8 = 0;
        const bool lzcnt = __get_cpuid(0x80000001, &a8, &b8, &c8, &d8) && (c8 & bit_LZCNT);
        const unsigned avx512_b = bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_AVX512CD |
                                  bit_BMI | bit_BMI2;
        const unsigned avx512_c = bit_AVX512VBMI | bit_AVX512VBMI2;
        if ((xcr0_low & 0xE6) == 0xE6 && (b & avx512_b) == avx512_b &&
            (c & avx512_c) == avx512_c && lzcnt && popcnt)
          v = int(encoder_variant::avx512);
      }
    }
#if defined(DALMER_ENCODER_FORCED_VARIANT)
    if (v > DALMER_ENCODER_FORCED_VARIANT) v = DALMER_ENCODER_FORCED_VARIANT;
#endif
    known.store(v, std::memory_order_relaxed);
  }
  return encoder_variant(v);
#else
  return encoder_variant::portable;
#endif
}

}  // namespace enc
}  // namespace dalmer

#endif
