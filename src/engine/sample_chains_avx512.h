// sample_chains_avx512.h - stretches of an interval where the samples leave
// the folding branch too often for the running-sum writer (noise, black or
// white regions): 256 samples at a time as 16 chains of 16 samples side by
// side, one chain per 32-bit lane.
//
// Each sample depends on the one before it, but through the inverse mapping
// of in_range_mapping (prediction.h) only: when a value takes test 1 or 2 the
// sample no longer depends on the previous one, so two chains started from
// different samples soon agree and then stay together.  Chain 0 starts from
// the true previous sample; chain c from a guess (the value before it).  A
// pass steps all 16 chains through their 16 samples at once; the next pass
// starts each chain from the last sample of the chain before it and stops at
// the first step where no lane changes, since every later step would repeat
// the previous pass.  When a pass changes nothing, every chain starts from
// the true sample before it and the samples are exact.  Chain c is exact
// after pass c + 1 at the latest, so there are at most 17 passes; on data
// where the tests hold often two passes, the second a few steps long, do.
#ifndef DALMER_ENGINE_SAMPLE_CHAINS_AVX512_H
#define DALMER_ENGINE_SAMPLE_CHAINS_AVX512_H

#include <cstdint>

#include "engine/cpu_features.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

inline constexpr int kChainSamples = 256;  // the most samples write_chains takes

// Transposes the 16 x 16 matrix of 32-bit lanes whose rows are r[0..15].
DALMER_TARGET_AVX512 inline void transpose16x16(__m512i* r) {
  __m512i t[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  // u[4a + b], 128-bit lane L: column 4L + b of rows 4a..4a + 3.
  __m512i u[16];
  for (int i = 0; i < 16; i += 4) {
    u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  // Column 4L + b takes 128-bit lane L of u[b], u[4 + b], u[8 + b], u[12 + b].
  for (int b = 0; b < 4; ++b) {
    const __m512i v0 = _mm512_shuffle_i32x4(u[b], u[4 + b], 0x44);
    const __m512i v1 = _mm512_shuffle_i32x4(u[b], u[4 + b], 0xEE);
    const __m512i v2 = _mm512_shuffle_i32x4(u[8 + b], u[12 + b], 0x44);
    const __m512i v3 = _mm512_shuffle_i32x4(u[8 + b], u[12 + b], 0xEE);
    r[b] = _mm512_shuffle_i32x4(v0, v2, 0x88);
    r[4 + b] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
    r[8 + b] = _mm512_shuffle_i32x4(v1, v3, 0x88);
    r[12 + b] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
  }
}

// in_range_mapping::next in every lane.
DALMER_TARGET_AVX512 inline __m512i in_range_step(__m512i p, __m512i d, __m512i xmax, __m512i twice_xmax) {
  const __m512i half = _mm512_srli_epi32(d, 1);
  const __m512i fold = _mm512_xor_si512(half, _mm512_srai_epi32(_mm512_slli_epi32(d, 31), 31));
  const __m512i high_bound = _mm512_srli_epi32(_mm512_sub_epi32(twice_xmax, d), 1);
  __m512i x = _mm512_add_epi32(p, fold);
  x = _mm512_mask_mov_epi32(x, _mm512_cmpgt_epu32_mask(p, high_bound), _mm512_sub_epi32(xmax, d));
  return _mm512_mask_mov_epi32(x, _mm512_cmple_epu32_mask(p, half), d);
}

// The n samples (1 to 256) after values[0..n - 1], the sample before them
// being p, when all the values lie in 0..xmax (as p does): store(c, x, m)
// takes the samples of chain c (samples 16c..16c + 15) in the lanes m of x,
// and the last sample is returned in *last.  False, with nothing stored,
// when a value lies above xmax.  The lanes past n read as 0, which keeps p.
template <class Store>
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE bool write_chains(const uint32_t* values, int n, uint32_t xmax,
                                                            uint32_t p, uint32_t* last, const Store& store) {
  const __m512i vxmax = _mm512_set1_epi32(int32_t(xmax));
  const __m512i twice_xmax = _mm512_add_epi32(vxmax, vxmax);
  __m512i d[16];
  __m512i top = _mm512_setzero_si512();
  for (int c = 0; c < 16; ++c) {
    const int left = n - 16 * c;
    const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
    d[c] = _mm512_maskz_loadu_epi32(m, values + 16 * c);
    top = _mm512_max_epu32(top, d[c]);
  }
  if (_mm512_cmpgt_epu32_mask(top, vxmax) != 0) return false;
  transpose16x16(d);  // d[j]: value j of every chain
  const __m512i first = _mm512_set1_epi32(int32_t(p));
  // The guesses: the value before each chain (in 0..xmax), chain 0 from p.
  __m512i start = _mm512_alignr_epi32(d[15], first, 15);
  __m512i x[16];
  __m512i q = start;
  for (int j = 0; j < 16; ++j) x[j] = q = in_range_step(q, d[j], vxmax, twice_xmax);
  for (;;) {
    start = _mm512_alignr_epi32(x[15], first, 15);
    q = start;
    int j = 0;
    for (; j < 16; ++j) {
      const __m512i y = in_range_step(q, d[j], vxmax, twice_xmax);
      if (_mm512_cmpneq_epi32_mask(y, x[j]) == 0) break;
      x[j] = q = y;
    }
    if (j < 16) break;
  }
  *last = uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_alignr_epi32(x[15], x[15], 15))));
  transpose16x16(x);  // x[c]: the samples of chain c
  for (int c = 0; c < 16 && 16 * c < n; ++c) {
    const int left = n - 16 * c;
    store(c, x[c], left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1));
  }
  return true;
}

}  // namespace dalmer

#endif
#endif
