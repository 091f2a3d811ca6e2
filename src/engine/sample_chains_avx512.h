// sample_chains_avx512.h - stretches of an interval where the samples leave
// the folding branch too often for the running-sum writers (noise, black or
// white regions): chains of samples side by side, one chain per lane, for
// samples of up to 16 bits in 16-bit lanes (32 chains of 8 or 16 samples,
// write_chains16, or of up to 64 samples, write_long_chains16) and for
// samples of up to 8 bits in byte lanes (64 chains of 8 samples,
// write_chains8).
//
// Each sample depends on the one before it, but through the inverse mapping
// of in_range_mapping (prediction.h) only: when a value takes test 1 or 2 the
// sample no longer depends on the previous one, so two chains started from
// different samples soon agree and then stay together.  Chain 0 starts from
// the true previous sample; chain c from a guess (the value before it).  A
// pass steps all chains through their samples at once; the next pass starts
// each chain from the last sample of the chain before it and stops at the
// first step where no lane changes, since every later step would repeat the
// previous pass.  When a pass changes nothing, every chain starts from the
// true sample before it and the samples are exact.  Chain c is exact after
// pass c + 1 at the latest, so there is at most one pass more than chains;
// on data where the tests hold often two passes, the second a few steps
// long, do.  The passes (settle_chains) are written once for both lane
// widths (chain_lanes16, chain_lanes8); the loads, the packing of the
// values and the stores are each writer's own.
#ifndef DALMER_ENGINE_SAMPLE_CHAINS_AVX512_H
#define DALMER_ENGINE_SAMPLE_CHAINS_AVX512_H

#include <cstdint>

#include "compiler.h"
#include "engine/cpu_features.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

// The lane widths: 16-bit lanes, 32 to a register.
struct chain_lanes16 {
  using lane = uint16_t;
  using mask = __mmask32;
  static constexpr int kLaneBits = 5;
  DALMER_TARGET_AVX512 static __m512i broadcast(uint32_t p) { return _mm512_set1_epi16(int16_t(p)); }
  DALMER_TARGET_AVX512 static __m512i permute(__m512i lanes, __m512i x) { return _mm512_permutexvar_epi16(lanes, x); }
  DALMER_TARGET_AVX512 static __m512i permute2(__m512i x, __m512i lanes, __m512i y) {
    return _mm512_permutex2var_epi16(x, lanes, y);
  }
  DALMER_TARGET_AVX512 static __m512i add(__m512i x, __m512i y) { return _mm512_add_epi16(x, y); }
  DALMER_TARGET_AVX512 static __m512i sub(__m512i x, __m512i y) { return _mm512_sub_epi16(x, y); }
  DALMER_TARGET_AVX512 static __m512i avg(__m512i x, __m512i y) { return _mm512_avg_epu16(x, y); }
  DALMER_TARGET_AVX512 static __m512i half(__m512i d) { return _mm512_srli_epi16(d, 1); }
  // d / 2 for even d, ~(d / 2) = -(d + 1) / 2 for odd d
  DALMER_TARGET_AVX512 static __m512i fold(__m512i d) {
    return _mm512_xor_si512(half(d), _mm512_srai_epi16(_mm512_slli_epi16(d, 15), 15));
  }
  DALMER_TARGET_AVX512 static mask above(__m512i x, __m512i y) { return _mm512_cmpgt_epu16_mask(x, y); }
  DALMER_TARGET_AVX512 static mask at_most(__m512i x, __m512i y) { return _mm512_cmple_epu16_mask(x, y); }
  DALMER_TARGET_AVX512 static bool same(__m512i x, __m512i y) { return _mm512_cmpneq_epi16_mask(x, y) == 0; }
  DALMER_TARGET_AVX512 static __m512i mask_mov(__m512i x, mask m, __m512i y) { return _mm512_mask_mov_epi16(x, m, y); }
  DALMER_TARGET_AVX512 static uint32_t last_lane(__m512i x) {
    return uint16_t(_mm_extract_epi16(_mm512_extracti32x4_epi32(x, 3), 7));
  }
};

// The matrix of gf2p8affineqb for a map of a byte's bits: bit i of the
// result is the parity of the byte ANDed with row(i), and row i sits in byte
// 7 - i of the matrix.  Here bit i of the result is bit i + 1 of the byte
// (none for bit 7), XORed with bit 0 when `fold`.
constexpr uint64_t shift_right1_bits(bool fold) {
  uint64_t m = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned row = (i < 7 ? 2u << i : 0u) | (fold ? 1u : 0u);
    m |= uint64_t(row) << (8 * (7 - i));
  }
  return m;
}

// What gf2p8affineqb with the matrix m and no constant makes of the byte x.
constexpr unsigned affine_byte(uint64_t m, unsigned x) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) {
    unsigned v = unsigned(m >> (8 * (7 - i))) & x & 0xFF, parity = 0;
    for (; v != 0; v &= v - 1) parity ^= 1;
    r |= parity << i;
  }
  return r;
}

constexpr bool shift_right1_bits_hold() {
  for (unsigned d = 0; d < 256; ++d)
    if (affine_byte(shift_right1_bits(false), d) != d / 2 ||
        affine_byte(shift_right1_bits(true), d) != ((d / 2) ^ (0u - (d & 1))) % 256)
      return false;
  return true;
}
static_assert(shift_right1_bits_hold(), "the byte lanes' affine matrices");

// Byte lanes, 64 to a register.
struct chain_lanes8 {
  using lane = uint8_t;
  using mask = __mmask64;
  static constexpr int kLaneBits = 6;
  static constexpr uint64_t kHalfBits = shift_right1_bits(false), kFoldBits = shift_right1_bits(true);
  DALMER_TARGET_AVX512 static __m512i broadcast(uint32_t p) { return _mm512_set1_epi8(char(p)); }
  DALMER_TARGET_AVX512 static __m512i permute(__m512i lanes, __m512i x) { return _mm512_permutexvar_epi8(lanes, x); }
  DALMER_TARGET_AVX512 static __m512i permute2(__m512i x, __m512i lanes, __m512i y) {
    return _mm512_permutex2var_epi8(x, lanes, y);
  }
  DALMER_TARGET_AVX512 static __m512i add(__m512i x, __m512i y) { return _mm512_add_epi8(x, y); }
  DALMER_TARGET_AVX512 static __m512i sub(__m512i x, __m512i y) { return _mm512_sub_epi8(x, y); }
  DALMER_TARGET_AVX512 static __m512i avg(__m512i x, __m512i y) { return _mm512_avg_epu8(x, y); }
  // AVX-512 has no byte shift, but both maps below are linear in the bits
  // of a byte, so one GF(2) affine instruction each makes them.
  DALMER_TARGET_AVX512 static __m512i half(__m512i d) {
    return _mm512_gf2p8affine_epi64_epi8(d, _mm512_set1_epi64(int64_t(kHalfBits)), 0);
  }
  // (d / 2) ^ -(d & 1), from d alone
  DALMER_TARGET_AVX512 static __m512i fold(__m512i d) {
    return _mm512_gf2p8affine_epi64_epi8(d, _mm512_set1_epi64(int64_t(kFoldBits)), 0);
  }
  DALMER_TARGET_AVX512 static mask above(__m512i x, __m512i y) { return _mm512_cmpgt_epu8_mask(x, y); }
  DALMER_TARGET_AVX512 static mask at_most(__m512i x, __m512i y) { return _mm512_cmple_epu8_mask(x, y); }
  DALMER_TARGET_AVX512 static bool same(__m512i x, __m512i y) { return _mm512_cmpneq_epi8_mask(x, y) == 0; }
  DALMER_TARGET_AVX512 static __m512i mask_mov(__m512i x, mask m, __m512i y) { return _mm512_mask_mov_epi8(x, m, y); }
  DALMER_TARGET_AVX512 static uint32_t last_lane(__m512i x) {
    return uint8_t(_mm_extract_epi8(_mm512_extracti32x4_epi32(x, 3), 15));
  }
};

// The layout, for chains of Steps = 2^B samples (B = 3 or 4) in lanes of
// 2^W to a register (W = 5 or 6): the values, packed to the lanes in Steps
// registers (register R holds samples 2^W R and on), turn into Steps
// registers of one step of every chain by B rounds of two-register
// permutes.  With B = 3 and W = 5, sample s = 8c + j of chain c, step j, has
// the bits (c4 c3 c2 c1 c0 j2 j1 j0): register bits (c4 c3 c2) and lane bits
// (c1 c0 j2 j1 j0) at first; round t swaps register bit t with lane bit t,
// which leaves register bits (j2 j1 j0) and lane bits (c1 c0 c4 c3 c2).
// With B = 4 the same gives lane bits (c0 c4 c3 c2 c1); with W = 6 and B = 3,
// lane bits (c2 c1 c0 c5 c4 c3).  The same rounds in reverse order undo it.
template <class L, int Steps>
struct alignas(64) chain_tables {
  static constexpr int kBits = Steps == 16 ? 4 : 3;
  static constexpr int kLanes = 1 << L::kLaneBits;
  typename L::lane swap[kBits][2][kLanes];  // round t, output register of register bit t = 0 or 1
  typename L::lane before[kLanes];          // lane m: the lane of the chain before m's
};

// The chain in lane m: lane bits (c_(B-1)..c_0, c_(W-1)..c_B) for B step
// bits and W lane bits.
constexpr int chain_of_lane(int m, int bits, int lane_bits) {
  return (m >> bits) | ((m & ((1 << bits) - 1)) << (lane_bits - bits));
}

template <class L, int Steps>
constexpr chain_tables<L, Steps> make_chain_tables() {
  using tables = chain_tables<L, Steps>;
  using lane = typename L::lane;
  tables t{};
  constexpr int B = tables::kBits, W = L::kLaneBits;
  for (int r = 0; r < B; ++r)
    for (int o = 0; o < 2; ++o)
      for (int m = 0; m < tables::kLanes; ++m)
        t.swap[r][o][m] = lane((m & ~(1 << r)) | (o << r) | (((m >> r) & 1) << W));
  for (int m = 0; m < tables::kLanes; ++m) {
    const int c = chain_of_lane(m, B, W);
    int at = 0;
    for (int k = 0; k < tables::kLanes; ++k)
      if (c > 0 && chain_of_lane(k, B, W) == c - 1) at = k;
    t.before[m] = lane(at);
  }
  return t;
}

template <class L, int Steps>
inline constexpr chain_tables<L, Steps> chains = make_chain_tables<L, Steps>();

// Packing 32-bit lanes: word w is 16-bit lane 2w of two registers, byte j
// (below 32) byte 4j of two registers.
struct alignas(64) packing_tables {
  uint16_t words[32];
  uint8_t bytes[64];
};

constexpr packing_tables make_packing_tables() {
  packing_tables t{};
  for (int w = 0; w < 32; ++w) t.words[w] = uint16_t(2 * w);
  for (int j = 0; j < 64; ++j) t.bytes[j] = uint8_t((4 * j) % 128);
  return t;
}

inline constexpr packing_tables packing = make_packing_tables();

template <class L, int Steps>
DALMER_TARGET_AVX512 inline void swap_rounds(__m512i* r, bool back) {
  constexpr int B = chain_tables<L, Steps>::kBits;
  for (int k = 0; k < B; ++k) {
    const int t = back ? B - 1 - k : k;
    const __m512i lo = _mm512_load_si512(chains<L, Steps>.swap[t][0]);
    const __m512i hi = _mm512_load_si512(chains<L, Steps>.swap[t][1]);
    for (int a = 0; a < Steps; ++a) {
      if (a & (1 << t)) continue;
      const int b = a | (1 << t);
      const __m512i x = r[a], y = r[b];
      r[a] = L::permute2(x, lo, y);
      r[b] = L::permute2(x, hi, y);
    }
  }
}

// in_range_mapping (prediction.h) in every lane: the sample after p for the
// value d, both in 0..xmax.
template <class L>
DALMER_TARGET_AVX512 inline __m512i in_range_step(__m512i p, __m512i d, __m512i xmax) {
  const __m512i half = L::half(d);
  // (2 xmax - d) / 2, rounded down, is xmax - (d + 1) / 2
  const __m512i high_bound = L::sub(xmax, L::avg(d, _mm512_setzero_si512()));
  __m512i x = L::add(p, L::fold(d));
  x = L::mask_mov(x, L::above(p, high_bound), L::sub(xmax, d));
  return L::mask_mov(x, L::at_most(p, half), d);
}

// The passes: x[0..steps - 1], step j of every chain, from the values d[j]
// in the layout of chain_tables<L, Steps> (steps from Steps on, the later
// ones in the same layout), the sample before chain 0 being p; the values
// and p lie in 0..xmax.  Returns the number of passes and leaves the last
// sample (of the last chain) in *last.  The registers go as arrays, not
// pointers: for a constant count of steps the compiler unrolls the passes
// into registers only when it sees the arrays themselves.
template <class L, int Steps, int N>
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE int settle_chains(const __m512i (&d)[N], __m512i (&x)[N], int steps,
                                                            uint32_t p, uint32_t xmax, uint32_t* last) {
  const __m512i vxmax = L::broadcast(xmax);
  const __m512i before = _mm512_load_si512(chains<L, Steps>.before);
  const __m512i first = L::broadcast(p);
  // The guesses: the value before each chain (in 0..xmax), chain 0 from p.
  __m512i q = L::mask_mov(L::permute(before, d[steps - 1]), 1, first);
  for (int j = 0; j < steps; ++j) x[j] = q = in_range_step<L>(q, d[j], vxmax);
  int passes = 1;
  for (;; ++passes) {
    q = L::mask_mov(L::permute(before, x[steps - 1]), 1, first);
    int j = 0;
    for (; j < steps; ++j) {
      const __m512i y = in_range_step<L>(q, d[j], vxmax);
      if (L::same(y, x[j])) break;
      x[j] = q = y;
    }
    if (j < steps) break;
  }
  *last = L::last_lane(x[steps - 1]);
  return passes + 1;  // and the one that changed nothing
}

// The n samples (1 to 32 Steps) after values[0..n - 1], the sample before them
// being p, when all the values lie in 0..xmax (as p does): store(R, x, m)
// takes samples 32R..32R + 31 in the 16-bit lanes m of x, and the last
// sample is returned in *last.  False, with nothing stored, when a value
// lies above xmax.  The lanes past n read as 0, which keeps p.
template <int Steps, class Store>
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE bool write_chains16(const uint32_t* values, int n, uint32_t xmax,
                                                              uint32_t p, uint32_t* last, const Store& store) {
  __m512i top = _mm512_setzero_si512();
  __m512i d[Steps];
  const __m512i words = _mm512_load_si512(packing.words);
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
  swap_rounds<chain_lanes16, Steps>(d, false);  // d[j]: step j of every chain
  __m512i x[Steps];
  settle_chains<chain_lanes16, Steps>(d, x, Steps, p, xmax, last);
  swap_rounds<chain_lanes16, Steps>(x, true);  // x[R]: samples 32R..32R + 31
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
  const int steps = 8 * tiles;  // of each chain
  const int64_t last_chain = int64_t(31) * steps;
  // The lanes of chain 31's run from step s on that hold a value.
  const auto last_run = [&](int s) -> __mmask8 {
    const int64_t left = n - last_chain - s;
    return left >= 8 ? __mmask8(0xFF) : left <= 0 ? __mmask8(0) : __mmask8((1u << left) - 1);
  };
  const __m512i words = _mm512_load_si512(packing.words);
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
    swap_rounds<chain_lanes16, 8>(r, false);  // r[j]: step 8k + j of every chain
    for (int j = 0; j < 8; ++j) d[8 * k + j] = r[j];
  }
  if (_mm512_cmpgt_epu32_mask(top, _mm512_set1_epi32(int32_t(xmax))) != 0) return 0;
  const int passes = settle_chains<chain_lanes16, 8>(d, x, steps, p, xmax, last);
  for (int k = 0; k < tiles; ++k) {
    __m512i r[8];
    for (int j = 0; j < 8; ++j) r[j] = x[8 * k + j];
    swap_rounds<chain_lanes16, 8>(r, true);  // r[g]: runs 4g .. 4g + 3 of the tile
    for (int g = 0; g < 8; ++g) {
      const int64_t at = 8 * k + int64_t(4 * g) * steps;
      store(at, _mm512_castsi512_si128(r[g]), __mmask8(0xFF));
      store(at + steps, _mm512_extracti32x4_epi32(r[g], 1), __mmask8(0xFF));
      store(at + 2 * steps, _mm512_extracti32x4_epi32(r[g], 2), __mmask8(0xFF));
      store(at + 3 * steps, _mm512_extracti32x4_epi32(r[g], 3), g < 7 ? __mmask8(0xFF) : last_run(8 * k));
    }
  }
  return passes;
}

// The n samples (1 to 512) after values[0..n - 1] in byte lanes, 64 chains
// of 8, the sample before them being p, when all the values lie in 0..xmax
// (as p does, xmax at most 255), at out; the last sample is returned in
// *last.  False, with nothing written, when a value lies above xmax.  The
// lanes past n read as 0, which keeps p.
DALMER_TARGET_AVX512 inline bool write_chains8(const uint32_t* values, int n, uint32_t xmax, uint32_t p,
                                               uint32_t* last, uint8_t* out) {
  const __m512i pack = _mm512_load_si512(packing.bytes);
  __m512i top = _mm512_setzero_si512();
  __m512i d[8];
  for (int r = 0; r < 8; ++r) {
    __m512i q[4];
    for (int h = 0; h < 4; ++h) {
      const int left = n - 64 * r - 16 * h;
      const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
      q[h] = _mm512_maskz_loadu_epi32(m, values + 64 * r + 16 * h);
      top = _mm512_max_epu32(top, q[h]);
    }
    const __m512i ab = _mm512_permutex2var_epi8(q[0], pack, q[1]);
    const __m512i cd = _mm512_permutex2var_epi8(q[2], pack, q[3]);
    d[r] = _mm512_inserti64x4(ab, _mm512_castsi512_si256(cd), 1);
  }
  if (_mm512_cmpgt_epu32_mask(top, _mm512_set1_epi32(int32_t(xmax))) != 0) return false;
  swap_rounds<chain_lanes8, 8>(d, false);  // d[j]: step j of every chain
  __m512i x[8];
  settle_chains<chain_lanes8, 8>(d, x, 8, p, xmax, last);
  swap_rounds<chain_lanes8, 8>(x, true);  // x[R]: samples 64R..64R + 63
  for (int r = 0; r < 8 && 64 * r < n; ++r) {
    const int left = n - 64 * r;
    _mm512_mask_storeu_epi8(out + 64 * r, left >= 64 ? ~uint64_t(0) : _bzhi_u64(~uint64_t(0), unsigned(left)), x[r]);
  }
  return true;
}

}  // namespace dalmer

#endif
#endif
