// sample_writer8_avx512.h - the predictive writer for widths up to 8 bits,
// 64 samples at a time in the bytes of one AVX-512 register.
//
// The running-sum scheme of sample_writer_avx512.h, in 8-bit lanes: every
// sample lies in 0..xmax (xmax <= 255), so the running sum of the folded
// values, taken modulo 256, is exact while the values take the folding
// branch.  What changes is the check.  With the sample before a lane
// p = x - fold(d) (which holds for every lane that the running sum made), the
// folding branch gives the mapping's own result exactly when
//   d <= min(2p, 2 xmax + 1 - 2p)
// (at the bound itself test 1 or 2 gives the same sample), and for d within
// 0..xmax that is
//   x - L <= xmax - d, unsigned, with L = d for even d and 0 for odd d:
// for even d, x = p + d/2 lies in d..xmax; for odd d, x = p - (d + 1)/2 in
// 0..xmax - d.  L and xmax - d depend on the values alone, so the check of a
// group is a subtraction and a compare on the samples, with no lane shift.
//
// Photographs leave the folding branch often (dark or bright regions, where
// test 1 or 2 takes a few samples in every group), so a group that fails is
// settled in place: the first failing lane f has the right sample before it,
// its sample is d (test 1: p < (d + 1)/2) or xmax - d, and the lanes from f on
// are that sample plus their part of the running sum, one masked addition;
// then the check again from f + 1.  A group that needs more than kFixes of
// those, or holds a value above xmax, goes to the 16-bit writer's groups
// (settle_group16: rounds, one sample at a time, corrupt values) for 32
// samples; when those say the stretch stays off the folding branch (noise),
// it goes on as chains in byte lanes (write_chains8), 512 samples at a
// time, and back here once the back-off allows.
#ifndef DALMER_ENGINE_SAMPLE_WRITER8_AVX512_H
#define DALMER_ENGINE_SAMPLE_WRITER8_AVX512_H

#include <algorithm>
#include <cstdint>

#include "compiler.h"
#include "engine/cpu_features.h"
#include "engine/sample_chains_avx512.h"
#include "engine/sample_writer_avx512.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

struct alignas(64) lanes8_tables {
  uint8_t up1[64];   // byte j: j - 1
  uint8_t up2[64];   // byte j: j - 2
};

constexpr lanes8_tables make_lanes8_tables() {
  lanes8_tables t{};
  for (int j = 0; j < 64; ++j) {
    t.up1[j] = uint8_t((j + 63) % 64);
    t.up2[j] = uint8_t((j + 62) % 64);
  }
  return t;
}

inline constexpr lanes8_tables lanes8 = make_lanes8_tables();

// The values of one group in bytes and what its check needs; what settling
// its lanes needs besides is made from these in settle8, as more than half of
// the groups need none.
struct group8 {
  __m512i d, sum, low, width;
};

// The values[0..63] of the lanes in `lanes` (the others read as 0, which
// keeps p) as bytes, with their folded running sum; false when one of them
// lies above xmax.
DALMER_TARGET_AVX512 inline bool load_group8(const uint32_t* values, uint64_t lanes, uint32_t xmax, group8* g) {
  const __m512i q[4] = {_mm512_maskz_loadu_epi32(__mmask16(lanes), values),
                        _mm512_maskz_loadu_epi32(__mmask16(lanes >> 16), values + 16),
                        _mm512_maskz_loadu_epi32(__mmask16(lanes >> 32), values + 32),
                        _mm512_maskz_loadu_epi32(__mmask16(lanes >> 48), values + 48)};
  const __m512i top = _mm512_max_epu32(_mm512_max_epu32(q[0], q[1]), _mm512_max_epu32(q[2], q[3]));
  if (_mm512_cmpgt_epu32_mask(top, _mm512_set1_epi32(int32_t(xmax))) != 0) return false;
  const __m512i pack = _mm512_load_si512(packing.bytes);
  const __m512i ab = _mm512_permutex2var_epi8(q[0], pack, q[1]);
  const __m512i cd = _mm512_permutex2var_epi8(q[2], pack, q[3]);
  const __m512i d = _mm512_inserti64x4(ab, _mm512_castsi512_si256(cd), 1);
  const __m512i zero = _mm512_setzero_si512();
  const __mmask64 odd = _mm512_test_epi8_mask(d, _mm512_set1_epi8(1));
  const __m512i fold = chain_lanes8::fold(d);
  __m512i sum = _mm512_add_epi8(fold, _mm512_maskz_permutexvar_epi8(~uint64_t(1), _mm512_load_si512(lanes8.up1), fold));
  sum = _mm512_add_epi8(sum, _mm512_maskz_permutexvar_epi8(~uint64_t(3), _mm512_load_si512(lanes8.up2), sum));
  sum = _mm512_add_epi8(sum, _mm512_alignr_epi32(sum, zero, 15));
  sum = _mm512_add_epi8(sum, _mm512_alignr_epi32(sum, zero, 14));
  sum = _mm512_add_epi8(sum, _mm512_alignr_epi32(sum, zero, 12));
  sum = _mm512_add_epi8(sum, _mm512_alignr_epi32(sum, zero, 8));
  g->d = d;
  g->sum = sum;
  g->low = _mm512_maskz_mov_epi8(~odd, d);
  g->width = _mm512_sub_epi8(_mm512_set1_epi8(char(xmax)), d);
  return true;
}

// The lanes from `from` on whose sample x the folding branch does not give.
DALMER_TARGET_AVX512 inline uint64_t failing8(__m512i x, const group8& g, uint64_t from) {
  return _mm512_mask_cmpgt_epu8_mask(from, _mm512_sub_epi8(x, g.low), g.width);
}

// The loop works on y = x - L rather than on the samples: both checks take y
// as it is, which keeps a subtraction off the path from one settled lane to
// the next; the samples are y + L at the end.
template <int Fixes>
DALMER_TARGET_AVX512 inline bool settle8(__m512i& x, const group8& g, __mmask64 failing, __mmask64 lanes) {
  const __m512i xmax = _mm512_add_epi8(g.width, g.d);
  // xmax - (d + 1) / 2
  const __m512i test1_above = _mm512_sub_epi8(xmax, _mm512_avg_epu8(g.d, _mm512_setzero_si512()));
  const __m512i as_test1 = _mm512_sub_epi8(g.d, g.sum), as_test2 = _mm512_sub_epi8(g.width, g.sum);
  const __m512i sum_low = _mm512_sub_epi8(g.sum, g.low);
  __m512i y = _mm512_sub_epi8(x, g.low);
  for (int fixes = 0; !_kortestz_mask64_u8(failing, failing); ++fixes) {
    if (fixes == Fixes) return false;
    // Test 1 where the sample before lane f is below (d + 1) / 2, else test
    // 2: for test 1, x - L wraps below 0 (to above xmax - (d + 1) / 2); for
    // test 2 it lies above xmax - d but at most xmax - (d + 1) / 2.
    const __mmask64 test1 = _mm512_cmpgt_epu8_mask(y, test1_above);
    const __m512i picked = _mm512_maskz_compress_epi8(failing, _mm512_mask_mov_epi8(as_test2, test1, as_test1));
    const __m512i shift = _mm512_broadcastb_epi8(_mm512_castsi512_si128(picked));
    // The lanes from f on: failing | -failing, in mask registers.
    const __mmask64 from_f = _kor_mask64(failing, _kadd_mask64(_knot_mask64(failing), _cvtu64_mask64(1)));
    y = _mm512_mask_add_epi8(y, from_f, sum_low, shift);
    failing = _mm512_mask_cmpgt_epu8_mask(_kand_mask64(_kshiftli_mask64(from_f, 1), lanes), y, g.width);
  }
  x = _mm512_add_epi8(y, g.low);
  return true;
}

// The group g of the lanes in `lanes` at out, after the sample in every byte
// of `previous`, which becomes its last; false, with nothing written, when it
// needs more than kFixes settled lanes.
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE bool write_group8(const group8& g, uint64_t lanes, uint8_t* out,
                                                         __m512i& previous) {
  constexpr int kFixes = 16;
  __m512i x = _mm512_add_epi8(g.sum, previous);
  const uint64_t failing = failing8(x, g, lanes);
  if (failing != 0 && DALMER_UNLIKELY(!settle8<kFixes>(x, g, failing, lanes))) return false;
  _mm512_mask_storeu_epi8(out, lanes, x);
  previous = _mm512_permutexvar_epi8(_mm512_set1_epi8(63), x);
  return true;
}

// The full groups from values[i] on, as far as they go through the byte
// lanes; returns where they stop.  Each group's values are loaded and
// summed before the one before it is settled: that work does not hang on
// the samples, and so is not lost when the branches of the settling go
// another way than the CPU guessed.
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE int64_t write_full_groups8(const uint32_t* values, int64_t i,
                                                                  int64_t count, uint8_t* out, uint32_t xmax,
                                                                  __m512i& previous) {
  if (i + 64 > count) return i;
  group8 g;
  if (!load_group8(values + i, ~uint64_t(0), xmax, &g)) return i;
  for (;;) {
    group8 next;
    const bool more = i + 128 <= count && load_group8(values + i + 64, ~uint64_t(0), xmax, &next);
    if (!write_group8(g, ~uint64_t(0), out + i, previous)) return i;
    i += 64;
    if (!more) return i;
    g = next;
  }
}

// Whether the 64 values from values[0] look like noise: a quarter or more
// of them in the upper five eighths of 0..xmax (from 96 at 8 bits, from 1
// at 1 bit).  Made at an interval's start and where the byte groups have
// stopped, so that a stretch of noise (the low byte planes of floats) goes
// to the chains at once, without a try of the byte groups or
// settle_group16's rounds and 32 samples one at a time first.
DALMER_TARGET_AVX512 inline bool noise8(const uint32_t* values, uint32_t xmax) {
  const __m512i high = _mm512_set1_epi32(int32_t((3 * xmax + 7) / 8));
  uint64_t above = 0;
  for (int q = 0; q < 4; ++q)
    above |= uint64_t(_mm512_cmpge_epu32_mask(_mm512_loadu_si512(values + 16 * q), high)) << (16 * q);
  return _mm_popcnt_u64(above) >= 24;
}

// The writer below, from an interval's start; with Noise, one that starts
// with noise (noise8), from the chains.
template <bool Noise>
DALMER_TARGET_AVX512 DALMER_NOINLINE uint8_t* write_predicted8_from(const uint32_t* values, int64_t count,
                                                                   uint8_t* out, int64_t xmax) {
  out[0] = uint8_t(values[0]);
  __m512i previous = _mm512_set1_epi8(char(values[0]));
  // A group the byte lanes give up on is, in this writer, mostly noise (the
  // low byte planes of floats, where settle8 fails every group): once it
  // fails, chains go on for four stretches before the byte groups try again
  // (the 16-bit writer starts with one).  Each try costs settle8's kFixes
  // lanes, one after the other, twice per noisy interval or so with one;
  // photographs, whose groups rarely need that many, hardly ever get there.
  leaving_state st;
  st.back_off = 4;
  if (Noise) {
    st.one_at_a_time = st.back_off;
    st.back_off *= 2;
  }
  int64_t i = 1;
  while (i < count) {
    if (st.one_at_a_time == 0) {
      i = write_full_groups8(values, i, count, out, uint32_t(xmax), previous);
      if (i + 64 > count && i < count) {
        const uint64_t lanes = _bzhi_u64(~uint64_t(0), unsigned(count - i));
        group8 g;
        if (load_group8(values + i, lanes, uint32_t(xmax), &g) && write_group8(g, lanes, out + i, previous))
          break;
      }
      if (i >= count) break;
    }
    int64_t taken;
    bool corrupt;
    if (st.one_at_a_time == 0 && count - i > 64 && noise8(values + i, uint32_t(xmax))) {
      // settle_group16's back-off, as its rounds would have set it
      st.one_at_a_time = st.back_off;
      st.back_off = std::min(2 * st.back_off, 16);
    }
    if (st.one_at_a_time > 0) {
      // A stretch the 16-bit writer's groups would take as chains: here in
      // byte lanes, 512 samples at a time.
      uint32_t p = uint8_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(previous)));
      const int64_t from = i;
      while (st.one_at_a_time > 0 && count - i > 64) {
        const int n = int(std::min<int64_t>(count - i, 512));
        if (!write_chains8(values + i, n, uint32_t(xmax), p, &p, out + i)) break;
        i += n;
        --st.one_at_a_time;
      }
      if (i > from) {
        previous = _mm512_set1_epi8(char(p));
        continue;
      }
    }
    // The 16-bit writer's groups for 32 samples, but not its stretches of
    // chains (its end at most i + 32): those are the byte lanes' above.
    const __m512i p16 = settle_group16<1, true>(
        values, i, int(std::min<int64_t>(32, count - i)), std::min<int64_t>(count, i + 32), out, xmax,
        _mm512_set1_epi16(int16_t(uint8_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(previous))))), st, false,
        &taken, &corrupt);
    i += taken;
    if (DALMER_UNLIKELY(corrupt)) {
      predict_lanes32<1, true>(values, i, count, out, xmax, _mm_cvtsi128_si32(_mm512_castsi512_si128(p16)));
      return out + count;
    }
    previous = _mm512_set1_epi8(char(lane0(p16)));
  }
  return out + count;
}

// Widths up to 8 bits.  An interval that starts with noise goes to the
// chains at once, without a try of the byte groups first (16 lanes settled
// in vain, a sixth of the time of such an interval); the test is made here,
// before the writer proper, as any test in its loop or beside it costs
// photographs some percent through the code the compiler makes of that loop.
DALMER_TARGET_AVX512 inline uint8_t* write_predicted8_avx512(const uint32_t* values, int64_t count, uint8_t* out,
                                                            int64_t xmax) {
  if (values[0] > uint32_t(xmax)) return write_predicted16_avx512<1, true>(values, count, out, xmax);
  if (count > 64 && noise8(values + 1, uint32_t(xmax))) return write_predicted8_from<true>(values, count, out, xmax);
  return write_predicted8_from<false>(values, count, out, xmax);
}

}  // namespace dalmer

#endif
#endif
