// engine_variant_test.cpp - which engine variant a CPU runs.  The choice is
// a pure function of what CPUID and XGETBV report, so it is tested on made-up
// reports; every variant's decoding is held to the reference model by the
// differential tests, which CI runs once per variant (DALMER_FORCE_VARIANT).
#include <gtest/gtest.h>

#include "engine/cpu_features.h"

namespace {

using dalmer::cpu_features;
using dalmer::engine_variant;

constexpr uint64_t kSseYmm = 0x7;         // x87, SSE and AVX state
constexpr uint64_t kSseYmmZmm = 0xE7;     // and the opmask and ZMM state

cpu_features avx2_cpu(uint64_t xcr0) {
  cpu_features f;
  f.osxsave = f.avx = f.avx2 = f.bmi1 = f.bmi2 = f.lzcnt = f.popcnt = true;
  f.xcr0 = xcr0;
  return f;
}

cpu_features avx512_cpu(uint64_t xcr0) {
  cpu_features f = avx2_cpu(xcr0);
  f.movbe = f.avx512f = f.avx512bw = f.avx512vl = f.avx512vbmi = f.avx512vbmi2 = f.avx512bitalg = f.gfni = true;
  return f;
}

template <class Change>
cpu_features with(cpu_features f, Change change) {
  change(f);
  return f;
}

// A build with a forced variant runs its tests only where the CPU has that
// variant; elsewhere every test is skipped (the library would run the
// baseline, which the default build's CI run covers).
class ForcedVariantEnvironment : public testing::Environment {
 public:
  void SetUp() override {
#if defined(DALMER_FORCED_VARIANT)
    const engine_variant forced = engine_variant(DALMER_FORCED_VARIANT);
    if (!dalmer::can_run(forced, dalmer::read_cpu_features()))
      GTEST_SKIP() << "this CPU cannot run the forced engine variant " << DALMER_FORCED_VARIANT;
#endif
  }
};
testing::Environment* const forced_variant_environment =
    testing::AddGlobalTestEnvironment(new ForcedVariantEnvironment);

}  // namespace

TEST(EngineVariant, PickedFromWhatTheCpuAndTheOsSupport) {
  struct Case {
    const char* what;
    cpu_features cpu;
    engine_variant best;
  };
  const Case cases[] = {
      {"nothing reported", cpu_features{}, engine_variant::baseline},
      {"AVX2 set", avx2_cpu(kSseYmm), engine_variant::avx2},
      {"AVX2 set without BMI2", with(avx2_cpu(kSseYmm), [](cpu_features& f) { f.bmi2 = false; }),
       engine_variant::baseline},
      {"AVX2 set without LZCNT", with(avx2_cpu(kSseYmm), [](cpu_features& f) { f.lzcnt = false; }),
       engine_variant::baseline},
      {"AVX2 set, the OS saves no YMM state", avx2_cpu(0x3), engine_variant::baseline},
      {"AVX2 set, no OSXSAVE", with(avx2_cpu(kSseYmm), [](cpu_features& f) { f.osxsave = false; }),
       engine_variant::baseline},
      {"AVX2 set, slow PDEP (its block loop is then the portable one)",
       with(avx2_cpu(kSseYmm), [](cpu_features& f) { f.slow_pdep = true; }), engine_variant::avx2},
      {"AVX-512 set", avx512_cpu(kSseYmmZmm), engine_variant::avx512},
      {"AVX-512 set, the OS saves only YMM state", avx512_cpu(kSseYmm), engine_variant::avx2},
      {"AVX-512 set, the OS saves no upper ZMM registers", avx512_cpu(0x67), engine_variant::avx2},
      {"AVX-512 set, the OS saves no opmask registers", avx512_cpu(0xC7), engine_variant::avx2},
      {"AVX-512 set without VBMI2",
       with(avx512_cpu(kSseYmmZmm), [](cpu_features& f) { f.avx512vbmi2 = false; }),
       engine_variant::avx2},
      {"AVX-512 set without BITALG",
       with(avx512_cpu(kSseYmmZmm), [](cpu_features& f) { f.avx512bitalg = false; }),
       engine_variant::avx2},
      {"AVX-512 set without GFNI", with(avx512_cpu(kSseYmmZmm), [](cpu_features& f) { f.gfni = false; }),
       engine_variant::avx2},
      {"AVX-512 set without MOVBE",
       with(avx512_cpu(kSseYmmZmm), [](cpu_features& f) { f.movbe = false; }),
       engine_variant::avx2},
      {"AVX-512 set without AVX2",
       with(avx512_cpu(kSseYmmZmm), [](cpu_features& f) { f.avx2 = false; }),
       engine_variant::baseline},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(dalmer::best_variant(c.cpu)), int(c.best)) << c.what;
    // The best variant can run, and so can every variant below it.
    for (int v = 0; v <= int(c.best); ++v)
      EXPECT_TRUE(dalmer::can_run(engine_variant(v), c.cpu)) << c.what << ", variant " << v;
  }
}
