// sample_writer_avx512.h - the sample writers sixteen samples at a time with
// AVX-512.  The predictive one uses the prefix-sum scheme of the SSE2 and
// AVX2 writers (narrow_mapping_x4 in prediction.h): while all sixteen values
// take the folding branch the samples are the previous sample plus a running
// sum; the two tests are checked for all sixteen, in the same wrapping
// arithmetic, and a group that any value would leave by test 1 or 2 is
// decoded one sample at a time.
#ifndef DALMER_ENGINE_SAMPLE_WRITER_AVX512_H
#define DALMER_ENGINE_SAMPLE_WRITER_AVX512_H

#include <algorithm>

#include "engine/cpu_features.h"
#include "engine/sample_chains_avx512.h"
#include "engine/sample_writer.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

// Stores the low 8, 16 or 32 bits of the lanes in `lanes`.
template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 inline void store_samples16(uint8_t* out, __m512i x, __mmask16 lanes = 0xFFFF) {
  const bool swap = MsbFirst == host_is_little_endian();
  if (Bytes == 1) {
    _mm_mask_storeu_epi8(out, lanes, _mm512_cvtepi32_epi8(x));
  } else if (Bytes == 2) {
    __m256i h = _mm512_cvtepi32_epi16(x);
    if (swap) h = _mm256_or_si256(_mm256_slli_epi16(h, 8), _mm256_srli_epi16(h, 8));
    _mm256_mask_storeu_epi16(out, lanes, h);
  } else {
    if (swap)
      x = _mm512_shuffle_epi8(x, _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203));
    _mm512_mask_storeu_epi32(out, lanes, x);
  }
}

template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 uint8_t* write_values_avx512(const uint32_t* values, int64_t count, uint8_t* out,
                                                  int64_t) {
  int64_t i = 0;
  for (; i + 16 <= count; i += 16)
    store_samples16<Bytes, MsbFirst>(out + i * Bytes, _mm512_loadu_si512(values + i));
  if (i < count) {
    const __mmask16 rest = __mmask16((1u << (count - i)) - 1);
    store_samples16<Bytes, MsbFirst>(out + i * Bytes, _mm512_maskz_loadu_epi32(rest, values + i), rest);
  }
  return out + count * Bytes;
}

// Samples from..count - 1 in 32-bit lanes, the sample before them being p.
template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 inline void predict_lanes32(const uint32_t* values, int64_t i, int64_t count,
                                                 uint8_t* out, int64_t xmax, int32_t p) {
  const __m512i vxmax = _mm512_set1_epi32(int32_t(uint32_t(xmax)));
  const __m512i zero = _mm512_setzero_si512();
  const __m512i last = _mm512_set1_epi32(15);
  __m512i previous = _mm512_set1_epi32(p);  // the sample before the group, in every lane
  while (i + 16 <= count) {
    const __m512i d = _mm512_loadu_si512(values + i);
    // d / 2 for even d, -(d + 1) / 2 for odd d
    const __m512i fold = _mm512_xor_si512(_mm512_srai_epi32(d, 1), _mm512_srai_epi32(_mm512_slli_epi32(d, 31), 31));
    __m512i sum = _mm512_add_epi32(fold, _mm512_alignr_epi32(fold, zero, 15));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 14));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 12));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 8));
    const __m512i x = _mm512_add_epi32(sum, previous);
    const __m512i before = _mm512_sub_epi32(x, fold);  // previous, x0, ..., x14
    const __m512i twice = _mm512_add_epi32(before, before);
    const __m512i room = _mm512_sub_epi32(vxmax, before);
    const __mmask16 not_test1 = _mm512_cmpgt_epi32_mask(twice, d);  // d < 2p
    const __mmask16 folding = _mm512_mask_cmple_epi32_mask(not_test1, d, _mm512_add_epi32(room, room));
    if (DALMER_LIKELY(folding == 0xFFFF)) {
      store_samples16<Bytes, MsbFirst>(out + i * Bytes, x);
      previous = _mm512_permutexvar_epi32(last, x);
      i += 16;
      continue;
    }
    p = write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(values, i, i + 16, out, xmax,
                                                             _mm_cvtsi128_si32(_mm512_castsi512_si128(previous)));
    previous = _mm512_set1_epi32(p);
    i += 16;
  }
  write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(values, i, count, out, xmax,
                                                       _mm_cvtsi128_si32(_mm512_castsi512_si128(previous)));
}

template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 uint8_t* write_predicted_avx512(const uint32_t* values, int64_t count, uint8_t* out,
                                                     int64_t xmax) {
  const int32_t p = narrow_mapping::start(values[0]);
  store_sample<Bytes, MsbFirst>(out, narrow_mapping::bits(p));
  predict_lanes32<Bytes, MsbFirst>(values, 1, count, out, xmax, p);
  return out + count * Bytes;
}

DALMER_TARGET_AVX512 inline uint32_t lane0(__m512i words) {
  return uint16_t(_mm_extract_epi16(_mm512_castsi512_si128(words), 0));
}

// The constants of the 16-bit lanes.
struct lanes16 {
  __m512i zero, one, ones, xmax, up_one, last, swap;
  DALMER_TARGET_AVX512 explicit lanes16(int64_t x)
      : zero(_mm512_setzero_si512()),
        one(_mm512_set1_epi16(1)),
        ones(_mm512_set1_epi16(-1)),
        xmax(_mm512_set1_epi16(int16_t(uint16_t(x)))),
        up_one(_mm512_set_epi16(30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 32)),
        last(_mm512_set1_epi16(31)),
        swap(_mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001)) {}
};

// The values of two registers of 32-bit lanes in 16-bit lanes, those of
// 2^16 or more as 0xFFFF, a value that takes the folding branch after no
// sample (see below).
DALMER_TARGET_AVX512 inline __m512i narrow16(__m512i a, __m512i b) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtusepi32_epi16(a)), _mm512_cvtusepi32_epi16(b), 1);
}

DALMER_TARGET_AVX512 inline bool any_wide(__m512i a, __m512i b) {
  return _mm512_test_epi32_mask(_mm512_or_si512(a, b), _mm512_set1_epi32(int32_t(0xFFFF0000u))) != 0;
}

// A group's values d as the checks need them: the folded values (d / 2 for
// even d, -(d + 1) / 2 for odd d, in 16 bits), and the bounds on the
// sample p before each between which d takes the folding branch.
//
// With p in 0..xmax, test 1 (d >= 2p) and test 2 (d > 2 (xmax - p)) both
// fail exactly when (d + 1) / 2 <= p <= xmax - (d + 1) / 2, but for
// d = 2p, where test 1 gives x = d = 2p, the sample of the folding
// branch too (p + d / 2).  So within those bounds the sample is p plus the
// folded value, whatever the width (no 2p to wrap at 16 bits); values above
// xmax (corrupt, or wider than 16 bits and held as 0xFFFF) are within them
// for no p.  Outside them, test 1 holds when p < (d + 1) / 2, else test 2
// (of the two at most one holds for d in 0..xmax).
//
// The check is one unsigned comparison: p lies within the bounds when
// p - low <= high - low, in 16-bit wrapping arithmetic, and p - low is
// x - (fold + low) for the sample x taken.  Lanes with low > high (no p)
// are left out by a mask.
struct folded16 {
  __m512i d, fold, low, high;  // high: xmax - low, or 0 when low > xmax
  __m512i fold_low, span;      // fold + low, high - low
  __mmask32 bounded;           // the lanes with low <= high
};

DALMER_TARGET_AVX512 inline folded16 fold16(__m512i d, const lanes16& c) {
  folded16 g;
  g.d = d;
  const __m512i half = _mm512_srli_epi16(d, 1);
  g.fold = _mm512_mask_sub_epi16(half, _mm512_test_epi16_mask(d, c.one), c.ones, half);  // ~half for odd d
  g.low = _mm512_avg_epu16(d, c.zero);  // (d + 1) / 2
  g.high = _mm512_subs_epu16(c.xmax, g.low);
  g.fold_low = _mm512_add_epi16(g.fold, g.low);
  g.span = _mm512_sub_epi16(g.high, g.low);
  g.bounded = _mm512_cmple_epu16_mask(g.low, g.high);
  return g;
}

// The running sum of the folded values.
DALMER_TARGET_AVX512 inline __m512i running_sum16(__m512i fold, const lanes16& c) {
  __m512i sum = _mm512_add_epi16(fold, _mm512_maskz_permutexvar_epi16(~1u, c.up_one, fold));
  sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, c.zero, 15));
  sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, c.zero, 14));
  sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, c.zero, 12));
  return _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, c.zero, 8));
}

// The lanes of `open` whose value does not take the folding branch (nor is
// 0), given the samples x.  Each open lane's sample is the one before it
// plus its folded value (x is a running sum of them from the sample before
// the group, or from a settled lane that is not open), so the sample before
// it is x minus the folded value.
DALMER_TARGET_AVX512 inline __mmask32 leaving16(const folded16& g, __m512i x, __mmask32 open, __m512i* before_out) {
  const __m512i before = _mm512_sub_epi16(x, g.fold);  // previous, x0, ..., x30 in the open lanes
  *before_out = before;
  const __mmask32 folds = _mm512_mask_cmple_epu16_mask(g.bounded, _mm512_sub_epi16(x, g.fold_low), g.span);
  return open & ~folds;
}

// How many lanes leave at a group's first try, for telling noise: counted
// where the sample taken before lies in 0..xmax.  After the first lane that
// leaves, the samples are off by what it was off, and those pushed out of the
// range would leave by the bounds whatever their values, where the rounds
// settle them.
DALMER_TARGET_AVX512 inline int leaving_lanes16(__mmask32 failing, __m512i before, const lanes16& c) {
  return int(_mm_popcnt_u32(failing & _mm512_cmple_epu16_mask(before, c.xmax)));
}

// Lane f leaves the folding branch and has the right sample before it: its
// sample is that of test 1 or 2, and the lanes after it are that sample
// plus their part of the running sum.
DALMER_TARGET_AVX512 inline __m512i settle_lane16(const folded16& g, __m512i x, __m512i before, unsigned f,
                                                  const lanes16& c) {
  const __mmask32 test1 = _mm512_cmplt_epu16_mask(before, g.low);
  const __m512i settled = _mm512_mask_mov_epi16(_mm512_sub_epi16(c.xmax, g.d), test1, g.d);
  const __m512i shift = _mm512_permutexvar_epi16(_mm512_set1_epi16(int16_t(f)), _mm512_sub_epi16(settled, x));
  return _mm512_mask_add_epi16(x, ~__mmask32(0) << f, x, shift);
}

template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 inline void store16(uint8_t* out, __m512i x, __mmask32 lanes, const lanes16& c) {
  if (Bytes == 1) {
    _mm256_mask_storeu_epi8(out, lanes, _mm512_cvtepi16_epi8(x));
  } else {
    const bool swapped = MsbFirst == host_is_little_endian();
    _mm512_mask_storeu_epi16(out, lanes, swapped ? _mm512_shuffle_epi8(x, c.swap) : x);
  }
}

// Where write_chains16 puts the samples.
template <int Bytes, bool MsbFirst>
struct chain_store {
  uint8_t* at;
  const lanes16& c;
  DALMER_TARGET_AVX512 void operator()(int r, __m512i x, __mmask32 lanes) const {
    store16<Bytes, MsbFirst>(at + 32 * r * Bytes, x, lanes, c);
  }
};

// Where write_long_chains16 puts the samples (two bytes each).
template <bool MsbFirst>
struct run_store {
  uint8_t* out;
  DALMER_TARGET_AVX512 void operator()(int64_t at, __m128i w, __mmask8 lanes) const {
    if (MsbFirst == host_is_little_endian()) w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
    _mm_mask_storeu_epi16(out + 2 * at, lanes, w);
  }
};

// Lanes of 32 that leave the folding branch at the first try in a group of
// noise, which the rounds would not settle.
inline constexpr int kNoiseLanes = 16;

// How the groups that leave the folding branch are taken (see below).
struct leaving_state {
  int one_at_a_time = 0;  // groups still to decode one sample at a time
  int back_off = 1;
};

// A group of n samples (1 to 32) from values[i] whose first try failed, or
// the last, short one (`tried`: the rounds are known to fail): settled in the
// vector lanes, or one sample at a time,
// and then, when the values allow and samples up to `end` remain, the next
// groups with it as chains (sample_chains_avx512.h).  Returns the sample
// before the next group in every lane and the samples written in *taken;
// *corrupt when p has left 0..xmax.
template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 DALMER_NOINLINE __m512i settle_group16(const uint32_t* values, int64_t i, int n, int64_t end,
                                                            uint8_t* out, int64_t xmax, __m512i previous,
                                                            leaving_state& st, bool tried, int64_t* taken,
                                                            bool* corrupt) {
  constexpr int kMostResolved = 6;  // rounds in the vector before a group goes one at a time
  constexpr int kLongestBackOff = 16;
  constexpr int kNoise = kNoiseLanes;
  // Chains of 16 samples for 8-bit images, whose black or white stretches
  // take longer to agree; 8 (less work per pass) for wider samples.
  constexpr int kChainSteps = Bytes == 1 ? 16 : 8;
  constexpr int kQuickPasses = 4;
  const lanes16 c(xmax);
  const __mmask32 lanes = n == 32 ? ~__mmask32(0) : (__mmask32(1) << n) - 1;
  const __m512i a = _mm512_maskz_loadu_epi32(__mmask16(lanes), values + i);
  const __m512i b = _mm512_maskz_loadu_epi32(__mmask16(lanes >> 16), values + i + 16);
  *corrupt = false;
  *taken = n;
  if (!any_wide(a, b)) {
    const __m512i d = narrow16(a, b);  // missing lanes read as 0, which keeps p
    const bool in_range = _mm512_cmpgt_epu16_mask(d, c.xmax) == 0;
    if (st.one_at_a_time == 0) {
      const folded16 g = fold16(d, c);
      __m512i x = _mm512_add_epi16(running_sum16(g.fold, c), previous);
      __mmask32 open = lanes;  // lanes whose sample is not settled yet
      int rounds = 0;
      for (; rounds <= kMostResolved && in_range && !tried; ++rounds) {
        __m512i before;
        const __mmask32 failing = leaving16(g, x, open, &before);
        if (failing == 0) {
          store16<Bytes, MsbFirst>(out + i * Bytes, x, lanes, c);
          st.back_off = 1;
          return _mm512_permutexvar_epi16(_mm512_set1_epi16(int16_t(n - 1)), x);
        }
        // Most of the group leaving at once: noise, which the rounds would not settle.
        if (rounds == 0 && leaving_lanes16(failing, before, c) >= kNoise) break;
        const unsigned f = unsigned(_tzcnt_u32(failing));
        x = settle_lane16(g, x, before, f, c);
        open = lanes & (~__mmask32(0) << f << 1);
      }
      st.one_at_a_time = st.back_off;
      st.back_off = std::min(2 * st.back_off, kLongestBackOff);
    } else {
      --st.one_at_a_time;
    }
    if (in_range) {
      uint32_t p = lane0(previous);
      // A stretch that stays one at a time: up to 256 or 512 samples as chains
      // side by side, each such tile one group of the back-off, however long.
      int64_t from = i;
      for (;;) {
        if constexpr (Bytes == 2) {
          // Several tiles of the back-off at once as longer chains, the
          // last chain a little short where the stretch ends within it.
          constexpr int kTile = 32 * kChainSteps;
          const int64_t left = end - from;
          int64_t tiles = std::min<int64_t>({(left + kTile - 1) / kTile, st.one_at_a_time + 1, kMostChainTiles});
          if (std::min(left, kTile * tiles) <= 31 * kChainSteps * tiles) --tiles;
          if (tiles >= 2) {
            const int64_t n = std::min(left, kTile * tiles);
            const int passes = write_long_chains16(values + from, n, int(tiles), uint32_t(xmax), p, &p,
                                                   run_store<MsbFirst>{out + from * Bytes});
            if (passes == 0) break;
            from += n;
            st.one_at_a_time -= int(tiles) - 1;
            // Chains that agree within a few passes: noise, which tends to
            // go on, so the rest of the stretch goes as chains too.
            if (passes <= kQuickPasses) st.one_at_a_time = std::max(st.one_at_a_time, kMostChainTiles);
            if (st.one_at_a_time == 0) break;
            --st.one_at_a_time;
            continue;
          }
        }
        const int64_t stretch = std::min<int64_t>(end - from, 32 * kChainSteps);
        if (stretch <= 32) break;
        const chain_store<Bytes, MsbFirst> store{out + from * Bytes, c};
        if (!write_chains16<kChainSteps>(values + from, int(stretch), uint32_t(xmax), p, &p, store)) break;
        from += stretch;
        if (st.one_at_a_time == 0) break;
        --st.one_at_a_time;
      }
      if (from > i) {
        *taken = from - i;
        return _mm512_set1_epi16(int16_t(p));
      }
      p = write_in_range<Bytes, MsbFirst>(values, i, i + n, out, uint32_t(xmax), p);
      return _mm512_set1_epi16(int16_t(p));
    }
  }
  const int32_t p =
      write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(values, i, i + n, out, xmax, int32_t(lane0(previous)));
  *corrupt = uint32_t(p) > uint32_t(xmax);
  return *corrupt ? _mm512_set1_epi32(p) : _mm512_set1_epi16(int16_t(p));
}

// How a group's first try in write_predicted16_avx512 ends.
enum class group_try {
  stored,   // every lane takes the folding branch, or a few leave and are settled
  leaves,   // wide or corrupt values, or noise: for settle_group16
  tried,    // more lanes leave than the inline rounds settle
};

// The first try at the 32 samples after values[0..31], the sample before
// them being `previous` (in every lane): on `stored` the samples are at out
// and `previous` is the last of them; otherwise nothing is stored.  With
// First, values[0] is the interval's reference sample (at most xmax) and
// `previous` 0: lane 0 takes it as its folded value, so the running sum
// starts from it, and is not checked.
template <int Bytes, bool MsbFirst, bool First>
DALMER_TARGET_AVX512 DALMER_ALWAYS_INLINE group_try try_group16(const uint32_t* values, uint8_t* out,
                                                              const lanes16& c, __m512i& previous) {
  constexpr int kInlineFixes = 6;  // as many as settle_group16's rounds
  constexpr __mmask32 checked = First ? ~__mmask32(1) : ~__mmask32(0);
  const __m512i a = _mm512_loadu_si512(values);
  const __m512i b = _mm512_loadu_si512(values + 16);
  const __m512i d = narrow16(a, b);
  folded16 g = fold16(d, c);
  if (First) g.fold = _mm512_mask_mov_epi16(g.fold, 1, d);
  __m512i x = _mm512_add_epi16(running_sum16(g.fold, c), previous);
  __m512i before;
  __mmask32 failing = leaving16(g, x, checked, &before);
  if (DALMER_UNLIKELY(failing != 0)) {
    // A lane or two leaving the folding branch is the common departure:
    // settled here as in settle_group16's rounds, each checked again from
    // the lane after it.
    if (DALMER_UNLIKELY(any_wide(a, b) || _mm512_cmpgt_epu16_mask(d, c.xmax) != 0 ||
                        leaving_lanes16(failing, before, c) >= kNoiseLanes))
      return group_try::leaves;
    int fixes = 0;
    do {
      if (fixes++ == kInlineFixes) return group_try::tried;
      const unsigned f = unsigned(_tzcnt_u32(failing));
      x = settle_lane16(g, x, before, f, c);
      failing = leaving16(g, x, ~__mmask32(0) << f << 1, &before);
    } while (failing != 0);
  }
  if (Bytes == 1) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(x));
  } else {
    const bool swapped = MsbFirst == host_is_little_endian();
    _mm512_storeu_si512(out, swapped ? _mm512_shuffle_epi8(x, c.swap) : x);
  }
  previous = _mm512_permutexvar_epi16(c.last, x);
  return group_try::stored;
}

// Widths up to 16, 32 samples at a time in 16-bit lanes.
//
// While the previous sample p lies in 0..xmax, a value d gives p plus its
// folded value when p lies within the bounds of folded16 (which holds for no
// p when d is above xmax).  Every sample so found lies in 0..xmax, so the
// 16-bit running sum of the folded values is exact.
//
// A group is first taken as a whole running sum.  When that fails, the first
// lane f that fails the check still has the right previous sample, so its own
// sample is the value of test 1 or 2 (d, or xmax - d), and the lanes after it
// are that sample plus their part of the running sum: one masked addition,
// then the check again from f + 1.  A group where that would take more than a
// few rounds is decoded one sample at a time, without branches when its
// values are within 0..xmax, and so are the next groups, twice as many each
// time this repeats (up to 16), as such stretches tend to be long (noise,
// black or white regions).  Should corrupt values leave p outside 0..xmax,
// the rest of the interval goes through the 32-bit lanes.
//
// The first group holds the reference sample in its lane 0, so that an
// interval of a multiple of 32 samples has no short group at its end; when
// that group does not go through at the first try, the reference sample is
// written alone and the groups start after it.
template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX512 uint8_t* write_predicted16_avx512(const uint32_t* values, int64_t count, uint8_t* out,
                                                       int64_t xmax) {
  const int32_t reference = narrow_mapping::start(values[0]);
  const lanes16 c(xmax);
  __m512i previous = c.zero;
  int64_t i = 0;
  if (count >= 32 && uint32_t(reference) <= uint32_t(xmax) &&
      try_group16<Bytes, MsbFirst, true>(values, out, c, previous) == group_try::stored) {
    i = 32;
  } else {
    store_sample<Bytes, MsbFirst>(out, narrow_mapping::bits(reference));
    previous = _mm512_set1_epi16(int16_t(reference));
    i = 1;
  }
  leaving_state st;
  bool corrupt = false;
  bool tried = false;  // the inline rounds have failed on the group at i
  while (i + 32 <= count) {
    // The groups that take the folding branch throughout, in a loop without
    // calls so that the constants stay in registers.
    if (st.one_at_a_time == 0) {
      while (i + 32 <= count) {
        const group_try t = try_group16<Bytes, MsbFirst, false>(values + i, out + i * Bytes, c, previous);
        if (DALMER_UNLIKELY(t != group_try::stored)) {
          tried = t == group_try::tried;
          break;
        }
        i += 32;
      }
      if (i + 32 > count) break;
    }
    int64_t taken;
    previous = settle_group16<Bytes, MsbFirst>(values, i, 32, count, out, xmax, previous, st, tried, &taken,
                                               &corrupt);
    tried = false;
    i += taken;
    if (DALMER_UNLIKELY(corrupt)) {
      predict_lanes32<Bytes, MsbFirst>(values, i, count, out, xmax, _mm_cvtsi128_si32(_mm512_castsi512_si128(previous)));
      return out + count * Bytes;
    }
  }
  if (i < count) {
    // The last, short group: its missing lanes read as 0, which keeps p.
    const int n = int(count - i);
    const __mmask32 lanes = (__mmask32(1) << n) - 1;
    const __m512i a = _mm512_maskz_loadu_epi32(__mmask16(lanes), values + i);
    const __m512i b = _mm512_maskz_loadu_epi32(__mmask16(lanes >> 16), values + i + 16);
    if (st.one_at_a_time == 0 && !any_wide(a, b)) {
      const folded16 g = fold16(narrow16(a, b), c);
      const __m512i x = _mm512_add_epi16(running_sum16(g.fold, c), previous);
      __m512i before;
      if (leaving16(g, x, lanes, &before) == 0) {
        store16<Bytes, MsbFirst>(out + i * Bytes, x, lanes, c);
        return out + count * Bytes;
      }
    }
    int64_t taken;
    settle_group16<Bytes, MsbFirst>(values, i, n, count, out, xmax, previous, st, false, &taken, &corrupt);
  }
  return out + count * Bytes;
}

}  // namespace dalmer

#endif
#endif
