// cpu_features.h - which of the engine's CPU-specific variants this machine
// can run.
//
// The library is built for the architecture's baseline.  On x86-64 two more
// variants are compiled for their instruction sets alone (function target
// attributes, engine/kernel_*.cpp) and picked once per process, here:
//   avx2    AVX2 with BMI1, BMI2, LZCNT and POPCNT; the OS must save the YMM
//           state (XCR0 bits 1 and 2).
//   avx512  the avx2 set plus MOVBE, AVX-512 F, BW, VL, VBMI, VBMI2 and
//           BITALG, and GFNI; the OS must also save the opmask and ZMM state
//           (XCR0 bits 5 to 7).
// PDEP is microcoded and slow on AMD processors before family 19h; there the
// avx2 variant keeps its writers but decodes blocks with the portable loop
// (engine/kernel_avx2.cpp).  DALMER_PORTABLE builds no variant at all, and a build
// with DALMER_FORCED_VARIANT runs that variant wherever the CPU can, else the
// baseline: the library reads no environment.
#ifndef DALMER_ENGINE_CPU_FEATURES_H
#define DALMER_ENGINE_CPU_FEATURES_H

#include <atomic>
#include <cstdint>

#if !defined(DALMER_PORTABLE) && defined(__x86_64__) && defined(__GNUC__)
#define DALMER_HAVE_X86_VARIANTS 1
#include <cpuid.h>
#else
#define DALMER_HAVE_X86_VARIANTS 0
#endif
// The encoder's block planner has an AVX2 variant of its own.
#define DALMER_HAVE_AVX2_VARIANTS DALMER_HAVE_X86_VARIANTS

namespace dalmer {

enum class engine_variant : int { baseline = 0, avx2 = 1, avx512 = 2 };

// What CPUID and XGETBV report, as far as the variants care.
struct cpu_features {
  bool osxsave = false, avx = false, avx2 = false, bmi1 = false, bmi2 = false, lzcnt = false,
       popcnt = false, movbe = false;
  bool avx512f = false, avx512bw = false, avx512vl = false, avx512vbmi = false,
       avx512vbmi2 = false, avx512bitalg = false, gfni = false;
  uint64_t xcr0 = 0;       // state components the OS saves
  bool slow_pdep = false;  // AMD before family 19h
};

constexpr bool can_run(engine_variant v, const cpu_features& f) {
  const bool ymm_state = f.osxsave && (f.xcr0 & 0x6) == 0x6;
  const bool zmm_state = ymm_state && (f.xcr0 & 0xE0) == 0xE0;
  const bool avx2_set = ymm_state && f.avx && f.avx2 && f.bmi1 && f.bmi2 && f.lzcnt && f.popcnt;
  switch (v) {
    case engine_variant::baseline:
      return true;
    case engine_variant::avx2:
      return avx2_set;
    case engine_variant::avx512:
      return avx2_set && zmm_state && f.movbe && f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi &&
             f.avx512vbmi2 && f.avx512bitalg && f.gfni;
  }
  return false;
}

// The variant a CPU with these features runs when nothing is forced.
constexpr engine_variant best_variant(const cpu_features& f) {
  if (can_run(engine_variant::avx512, f)) return engine_variant::avx512;
  if (can_run(engine_variant::avx2, f)) return engine_variant::avx2;
  return engine_variant::baseline;
}

// This CPU's features; all false where no variants are built.
inline cpu_features read_cpu_features() {
  cpu_features f;
#if DALMER_HAVE_X86_VARIANTS
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.osxsave = (c & bit_OSXSAVE) != 0;
  f.avx = (c & bit_AVX) != 0;
  f.popcnt = (c & bit_POPCNT) != 0;
  f.movbe = (c & bit_MOVBE) != 0;
  const unsigned base_family = (a >> 8) & 0xF;
  const unsigned family = base_family == 0xF ? base_family + ((a >> 20) & 0xFF) : base_family;
  if (f.osxsave) {
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.xcr0 = (uint64_t(high) << 32) | low;
  }
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b & bit_AVX2) != 0;
    f.bmi1 = (b & bit_BMI) != 0;
    f.bmi2 = (b & bit_BMI2) != 0;
    f.avx512f = (b & bit_AVX512F) != 0;
    f.avx512bw = (b & bit_AVX512BW) != 0;
    f.avx512vl = (b & bit_AVX512VL) != 0;
    f.avx512vbmi = (c & bit_AVX512VBMI) != 0;
    f.avx512vbmi2 = (c & bit_AVX512VBMI2) != 0;
    f.avx512bitalg = (c & bit_AVX512BITALG) != 0;
    f.gfni = (c & bit_GFNI) != 0;
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) f.lzcnt = (c & bit_LZCNT) != 0;
  unsigned vendor_b = 0, vendor_c = 0, vendor_d = 0;
  __get_cpuid(0, &a, &vendor_b, &vendor_c, &vendor_d);
  const bool amd = vendor_b == 0x68747541 && vendor_d == 0x69746e65 && vendor_c == 0x444d4163;  // "AuthenticAMD"
  f.slow_pdep = amd && family < 0x19;
#endif
  return f;
}

// Whether PDEP is slow here.  Asked of the CPU once per process.
inline bool cpu_has_slow_pdep() {
#if DALMER_HAVE_X86_VARIANTS
  static std::atomic<int> known{-1};
  int answer = known.load(std::memory_order_relaxed);
  if (answer < 0) {
    answer = read_cpu_features().slow_pdep;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer != 0;
#else
  return false;
#endif
}

// AVX2 alone, with the YMM state saved: what the encoder's block planner
// needs.  Asked of the CPU once per process.
inline bool cpu_has_avx2() {
#if DALMER_HAVE_X86_VARIANTS
  static std::atomic<int> known{-1};
  int answer = known.load(std::memory_order_relaxed);
  if (answer < 0) {
    const cpu_features f = read_cpu_features();
    answer = f.osxsave && (f.xcr0 & 0x6) == 0x6 && f.avx && f.avx2;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer != 0;
#else
  return false;
#endif
}

// The variant this process runs, asked of the CPU once (no code runs when
// the library is loaded).
inline engine_variant chosen_variant() {
#if DALMER_HAVE_X86_VARIANTS
  static std::atomic<int> known{-1};
  int v = known.load(std::memory_order_relaxed);
  if (v < 0) {
    const cpu_features f = read_cpu_features();
#if defined(DALMER_FORCED_VARIANT)
    const engine_variant forced = engine_variant(DALMER_FORCED_VARIANT);
    v = int(can_run(forced, f) ? forced : engine_variant::baseline);
#else
    v = int(best_variant(f));
#endif
    known.store(v, std::memory_order_relaxed);
  }
  return engine_variant(v);
#else
  return engine_variant::baseline;
#endif
}

}  // namespace dalmer

#endif
