// sample_chains_avx512.h - stretches of an interval where the samples leave
// the folding branch too often for the running-sum writer (noise, black or
// white regions): 32 chains of 8 or 16 samples side by side, one chain per
// 16-bit lane, 256 or 512 samples at a time, or for 16-bit samples 32
// chains of up to 64 samples each (write_long_chains16).
//
// Each sample depends on the one before it, but through the inverse mapping
// of in_range_mapping (prediction.h) only: when a value takes test 1 or 2 the
// sample no longer depends on the previous one, so two chains started from
// different samples soon agree and then stay together.  Chain 0 starts from
// the true previous sample; chain c from a guess (the value before it).  A
// pass steps all 32 chains through their samples at once; the next pass
// starts each chain from the last sample of the chain before it and stops at
// the first step where no lane changes, since every later step would repeat
// the previous pass.  When a pass changes nothing, every chain starts from
// the true sample before it and the samples are exact.  Chain c is exact
// after pass c + 1 at the latest, so there are at most 33 passes; on data
// where the tests hold often two passes, the second a few steps long, do.
#ifndef DALMER_ENGINE_SAMPLE_CHAINS_AVX512_H
#define DALMER_ENGINE_SAMPLE_CHAINS_AVX512_H

#include <cstdint>

#include "engine/cpu_features.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

// The layout, for chains of Steps = 2^B samples (B = 3 or 4): the values,
// packed to 16 bits in Steps registers (register R holds samples 32R..32R +
// 31), turn into Steps registers of one step of every chain by B rounds of
// two-register permutes.  With B = 3, sample s = 8c + j of chain c, step j,
// has the bits (c4 c3 c2 c1 c0 j2 j1 j0): register bits (c4 c3 c2) and lane
// bits (c1 c0 j2 j1 j0) at first; round t swaps register bit t with lane bit
// t, which leaves register bits (j2 j1 j0) and lane bits (c1 c0 c4 c3 c2).
// With B = 4 the same gives lane bits (c0 c4 c3 c2 c1).  The same rounds in
// reverse order undo it.
template <int Steps>
struct alignas(64) chain_tables16 {
  static constexpr int kBits = Steps == 16 ? 4 : 3;
  uint16_t swap[kBits][2][32];  // round t, output register of register bit t = 0 or 1
  uint16_t before[32];          // lane m: the lane of the chain before m's
  uint16_t words[32];           // word w: 16-bit lane 2w of two registers (packing 32-bit lanes)
};

// The chain in lane m: lane bits (c_(B-1)..c_0, c4..c_B) for B step bits.
constexpr int chain_of_lane16(int m, int bits) {
  return (m >> bits) | ((m & ((1 << bits) - 1)) << (5 - bits));
}

template <int Steps>
constexpr chain_tables16<Steps> make_chain_tables16() {
  chain_tables16<Steps> t{};
  constexpr int B = chain_tables16<Steps>::kBits;
  for (int r = 0; r < B; ++r)
    for (int o = 0; o < 2; ++o)
      for (int m = 0; m < 32; ++m)
        t.swap[r][o][m] = uint16_t((m & ~(1 << r)) | (o << r) | (((m >> r) & 1) << 5));
  for (int m = 0; m < 32; ++m) {
    const int c = chain_of_lane16(m, B);
    int lane = 0;
    for (int k = 0; k < 32; ++k)
      if (c > 0 && chain_of_lane16(k, B) == c - 1) lane = k;
    t.before[m] = uint16_t(lane);
    t.words[m] = uint16_t(2 * m);
  }
  return t;
}

template <int Steps>
inline constexpr chain_tables16<Steps> chain_tables = make_chain_tables16<Steps>();

template <int Steps>
DALMER_TARGET_AVX512 inline void swap_rounds16(__m512i* r, bool back) {
  constexpr int B = chain_tables16<Steps>::kBits;
  for (int k = 0; k < B; ++k) {
    const int t = back ? B - 1 - k : k;
    const __m512i lo = _mm512_load_si512(chain_tables<Steps>.swap[t][0]);
    const __m512i hi = _mm512_load_si512(chain_tables<Steps>.swap[t][1]);
    for (int a = 0; a < Steps; ++a) {
      if (a & (1 << t)) continue;
      const int b = a | (1 << t);
      const __m512i x = r[a], y = r[b];
      r[a] = _mm512_permutex2var_epi16(x, lo, y);
      r[b] = _mm512_permutex2var_epi16(x, hi, y);
    }
  }
}

DALMER_TARGET_AVX512 inline __m512i in_range_step16(__m512i p, __m512i d, __m512i xmax) {
  const __m512i half = _mm512_srli_epi16(d, 1);
  const __m512i fold = _mm512_xor_si512(half, _mm512_srai_epi16(_mm512_slli_epi16(d, 15), 15));
  // (2 xmax - d) / 2, rounded down, is xmax - (d + 1) / 2
  const __m512i high_bound = _mm512_sub_epi16(xmax, _mm512_avg_epu16(d, _mm512_setzero_si512()));
  __m512i x = _mm512_add_epi16(p, fold);
  x = _mm512_mask_mov_epi16(x, _mm512_cmpgt_epu16_mask(p, high_bound), _mm512_sub_epi16(xmax, d));
  return _mm512_mask_mov_epi16(x, _mm512_cmple_epu16_mask(p, half), d);
}

// The n samples (1 to 32 Steps) after values[0..n - 1], the sample before them
// being p, when all the values lie in 0..xmax (as p does): store(R, x, m)
// takes samples 32R..32R + 31 in the 16-bit lanes m of x, and the last
// sample is returned in *last.  False, with nothing stored, when a value
// lies above xmax.  The lanes past n read as 0, which keeps p.
template <int Steps, class Store>
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE bool write_chains16(const uint32_t* values, int n, uint32_t xmax,
                                                              uint32_t p, uint32_t* last, const Store& store) {
  const chain_tables16<Steps>& t = chain_tables<Steps>;
  const __m512i vxmax = _mm512_set1_epi16(int16_t(xmax));
  __m512i top = _mm512_setzero_si512();
  __m512i d[Steps];
  const __m512i words = _mm512_load_si512(t.words);
  for (int r = 0; r < Steps; ++r) {
    __m512i half[2];
    for (int h = 0; h < 2; ++h) {
      const int left = n - 32 * r - 16 * h;
      const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
      half[h] = _mm512_maskz_loadu_epi32(m, values + 32 * r + 16 * h);
      top = _mm512_max_epu32(top, half[h]);
    }
    d[r] = _mm512_permutex2var_epi16(half[0], words, half[1]);
  }
  if (_mm512_cmpgt_epu32_mask(top, _mm512_set1_epi32(int32_t(xmax))) != 0) return false;
  swap_rounds16<Steps>(d, false);  // d[j]: step j of every chain
  const __m512i before = _mm512_load_si512(t.before);
  const __m512i first = _mm512_set1_epi16(int16_t(p));
  // The guesses: the value before each chain (in 0..xmax), chain 0 from p.
  __m512i start = _mm512_mask_mov_epi16(_mm512_permutexvar_epi16(before, d[Steps - 1]), 1, first);
  __m512i x[Steps];
  __m512i q = start;
  for (int j = 0; j < Steps; ++j) x[j] = q = in_range_step16(q, d[j], vxmax);
  for (;;) {
    start = _mm512_mask_mov_epi16(_mm512_permutexvar_epi16(before, x[Steps - 1]), 1, first);
    q = start;
    int j = 0;
    for (; j < Steps; ++j) {
      const __m512i y = in_range_step16(q, d[j], vxmax);
      if (_mm512_cmpneq_epi16_mask(y, x[j]) == 0) break;
      x[j] = q = y;
    }
    if (j < Steps) break;
  }
  // The last sample: chain 31 (lane 31), the last step.
  *last = uint16_t(_mm_extract_epi16(_mm512_extracti32x4_epi32(x[Steps - 1], 3), 7));
  swap_rounds16<Steps>(x, true);  // x[R]: samples 32R..32R + 31
  for (int r = 0; r < Steps && 32 * r < n; ++r) {
    const int left = n - 32 * r;
    store(r, x[r], left >= 32 ? ~__mmask32(0) : (__mmask32(1) << left) - 1);
  }
  return true;
}

// Longer chains for long stretches: 32 chains of 8 * tiles samples (tiles
// from 2 to kMostChainTiles), chain c holding samples 8 tiles c and on, so
// that the guesses at the chains' starts cost less work for the samples
// they cover; on noise, where chains take a while to agree, a chain of 64
// samples needs about a third of the steps per sample of a chain of 8.  The
// steps are turned around eight at a time as for write_chains16<8>: tile t
// takes steps 8t..8t + 7 of every chain, from registers that hold four runs
// of eight samples each (run q of register r: chain 4r + q), and the values
// and samples of the steps wait in memory.  The n samples after
// values[0..n - 1], the sample before them being p, where only the last
// chain may be short (n > 31 * 8 tiles), its missing values read as 0,
// which keeps p: store(at, w, m) takes the samples from at on in the 16-bit
// lanes m of w (8 at most), and the last sample is returned in *last.
// Returns the number of passes, or 0, with nothing stored, when a value lies
// above xmax.
inline constexpr int kMostChainTiles = 8;

template <class Store>
DALMER_TARGET_AVX512 DALMER_NOINLINE int write_long_chains16(const uint32_t* values, int64_t n, int tiles,
                                                              uint32_t xmax, uint32_t p, uint32_t* last,
                                                              const Store& store) {
  const chain_tables16<8>& t = chain_tables<8>;
  const int steps = 8 * tiles;  // of each chain
  const int64_t last_chain = int64_t(31) * steps;
  // The lanes of chain 31's run from step s on that hold a value.
  const auto last_run = [&](int s) -> __mmask8 {
    const int64_t left = n - last_chain - s;
    return left >= 8 ? __mmask8(0xFF) : left <= 0 ? __mmask8(0) : __mmask8((1u << left) - 1);
  };
  const __m512i vxmax = _mm512_set1_epi16(int16_t(xmax));
  const __m512i words = _mm512_load_si512(t.words);
  __m512i top = _mm512_setzero_si512();
  __m512i d[8 * kMostChainTiles], x[8 * kMostChainTiles];
  for (int k = 0; k < tiles; ++k) {
    __m512i r[8];
    for (int g = 0; g < 8; ++g) {
      // runs 4g .. 4g + 3, each the steps 8k..8k + 7 of its chain
      const uint32_t* run = values + 8 * k + int64_t(4 * g) * steps;
      const __m256i last_values =
          g < 7 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + 3 * steps))
                : _mm256_maskz_loadu_epi32(last_run(8 * k), run + 3 * steps);
      const __m512i lo = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(
                                                reinterpret_cast<const __m256i*>(run))),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + steps)), 1);
      const __m512i hi = _mm512_inserti64x4(
          _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + 2 * steps))),
          last_values, 1);
      top = _mm512_max_epu32(top, _mm512_max_epu32(lo, hi));
      r[g] = _mm512_permutex2var_epi16(lo, words, hi);
    }
    swap_rounds16<8>(r, false);  // r[j]: step 8k + j of every chain
    for (int j = 0; j < 8; ++j) d[8 * k + j] = r[j];
  }
  if (_mm512_cmpgt_epu32_mask(top, _mm512_set1_epi32(int32_t(xmax))) != 0) return 0;
  const __m512i before = _mm512_load_si512(t.before);
  const __m512i first = _mm512_set1_epi16(int16_t(p));
  __m512i q = _mm512_mask_mov_epi16(_mm512_permutexvar_epi16(before, d[steps - 1]), 1, first);
  for (int j = 0; j < steps; ++j) x[j] = q = in_range_step16(q, d[j], vxmax);
  int passes = 1;
  for (;; ++passes) {
    q = _mm512_mask_mov_epi16(_mm512_permutexvar_epi16(before, x[steps - 1]), 1, first);
    int j = 0;
    for (; j < steps; ++j) {
      const __m512i y = in_range_step16(q, d[j], vxmax);
      if (_mm512_cmpneq_epi16_mask(y, x[j]) == 0) break;
      x[j] = q = y;
    }
    if (j < steps) break;
  }
  *last = uint16_t(_mm_extract_epi16(_mm512_extracti32x4_epi32(x[steps - 1], 3), 7));
  for (int k = 0; k < tiles; ++k) {
    __m512i r[8];
    for (int j = 0; j < 8; ++j) r[j] = x[8 * k + j];
    swap_rounds16<8>(r, true);  // r[g]: runs 4g .. 4g + 3 of the tile
    for (int g = 0; g < 8; ++g) {
      const int64_t at = 8 * k + int64_t(4 * g) * steps;
      store(at, _mm512_castsi512_si128(r[g]), __mmask8(0xFF));
      store(at + steps, _mm512_extracti32x4_epi32(r[g], 1), __mmask8(0xFF));
      store(at + 2 * steps, _mm512_extracti32x4_epi32(r[g], 2), __mmask8(0xFF));
      store(at + 3 * steps, _mm512_extracti32x4_epi32(r[g], 3), g < 7 ? __mmask8(0xFF) : last_run(8 * k));
    }
  }
  return passes + 1;  // and the one that changed nothing
}

}  // namespace dalmer

#endif
#endif
