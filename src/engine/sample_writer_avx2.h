// sample_writer_avx2.h - the predictive writer of widths up to 30 bits, eight
// samples at a time with AVX2.  The same prefix-sum scheme as the SSE2 path
// of sample_writer.h (see narrow_mapping_x4 in prediction.h): while all eight
// values take the folding branch the samples are a running sum; the tests are
// checked for all eight in the same wrapping arithmetic, and a group that any
// value would leave by test 1 or 2 is decoded one sample at a time.
#ifndef DALMER_ENGINE_SAMPLE_WRITER_AVX2_H
#define DALMER_ENGINE_SAMPLE_WRITER_AVX2_H

#include <algorithm>
#include <cstring>

#include "engine/cpu_features.h"
#include "engine/sample_writer.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

// Stores eight samples, the low 8, 16 or 32 bits of each lane.
template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX2 inline void store_samples8(uint8_t* out, __m256i x) {
  const bool swap = MsbFirst == host_is_little_endian();
  if (Bytes == 1) {
    const __m256i bytes = _mm256_shuffle_epi8(x, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                  0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const uint32_t low = uint32_t(_mm256_extract_epi32(bytes, 0)), high = uint32_t(_mm256_extract_epi32(bytes, 4));
    std::memcpy(out, &low, 4);
    std::memcpy(out + 4, &high, 4);
  } else if (Bytes == 2) {
    const __m256i order = swap ? _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1)
                               : _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i halves = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, order), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(halves));
  } else {
    if (swap)
      x = _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                                  3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
  }
}

template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX2 uint8_t* write_predicted_avx2(const uint32_t* values, int64_t count, uint8_t* out,
                                                 int64_t xmax) {
  int32_t p = narrow_mapping::start(values[0]);
  store_sample<Bytes, MsbFirst>(out, narrow_mapping::bits(p));
  int64_t i = 1;
  const __m256i vxmax = _mm256_set1_epi32(int32_t(uint32_t(xmax)));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i last = _mm256_set1_epi32(7);
  __m256i previous = _mm256_set1_epi32(p);  // the sample before the group, in every lane
  while (i + 8 <= count) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    const __m256i fold = _mm256_xor_si256(_mm256_srai_epi32(d, 1),
                                          _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(d, one)));
    // Prefix sum: within each 128-bit half, then the low half's total into the high half.
    __m256i sum = _mm256_add_epi32(fold, _mm256_slli_si256(fold, 4));
    sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
    const __m256i low_total = _mm256_shuffle_epi32(sum, 0xFF);
    sum = _mm256_add_epi32(sum, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    const __m256i x = _mm256_add_epi32(sum, previous);
    const __m256i before = _mm256_sub_epi32(x, fold);  // previous, x0, ..., x6
    const __m256i twice = _mm256_add_epi32(before, before);
    const __m256i room = _mm256_sub_epi32(vxmax, before);
    const __m256i twice_room = _mm256_add_epi32(room, room);
    const __m256i not_test1 = _mm256_cmpgt_epi32(twice, d);   // d < 2p
    const __m256i test2 = _mm256_cmpgt_epi32(d, twice_room);  // d > 2(xmax - p)
    if (DALMER_LIKELY(_mm256_movemask_epi8(_mm256_andnot_si256(test2, not_test1)) == -1)) {
      store_samples8<Bytes, MsbFirst>(out + i * Bytes, x);
      previous = _mm256_permutevar8x32_epi32(x, last);
      i += 8;
      continue;
    }
    p = write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(values, i, i + 8, out, xmax,
                                                             _mm256_extract_epi32(previous, 0));
    previous = _mm256_set1_epi32(p);
    i += 8;
  }
  write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(values, i, count, out, xmax,
                                                       _mm256_extract_epi32(previous, 0));
  return out + count * Bytes;
}

// Widths up to 16, 16 samples at a time in 16-bit lanes: while p and the
// values d lie in 0..xmax, the samples are a 16-bit running sum as long as
// the folding branch gives them, which group16_avx2 checks on the samples
// themselves.  When a lane fails the check, the lanes before it are right:
// one or two such lanes are settled within the group (settle_lane16); after
// more, that lane's sample is taken alone and the next group starts right
// after it (from its first lane when a value lies beyond xmax, which only
// corrupt values do).  Where lanes fail close together
// (noise, black or white regions), groups are decoded one sample at a time,
// with conditional moves while the values lie within 0..xmax, twice as many
// each time this repeats (up to 16).  Corrupt
// values that put p outside 0..xmax send the rest of the interval one sample
// at a time in the format's exact arithmetic.
DALMER_TARGET_AVX2 inline __m256i running_sum16(__m256i d, __m256i previous) {
  const __m256i fold = _mm256_xor_si256(_mm256_srli_epi16(d, 1), _mm256_srai_epi16(_mm256_slli_epi16(d, 15), 15));
  __m256i sum = _mm256_add_epi16(fold, _mm256_slli_si256(fold, 2));
  sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 4));
  sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 8));
  // The low half's total (its word 7) carried into every word of the high half.
  const __m256i totals = _mm256_shuffle_epi8(sum, _mm256_set1_epi16(0x0F0E));
  sum = _mm256_add_epi16(sum, _mm256_permute2x128_si256(totals, totals, 0x08));
  return _mm256_add_epi16(sum, previous);
}

// The samples of 16 values after `previous`, and the lanes whose sample the
// folding branch does not give (two mask bits per lane); false when a value
// lies beyond xmax (has a bit of `beyond`, ~xmax in each 32-bit lane: xmax
// is 2^n - 1), which only corrupt values do.  With p = x - fold(d) the
// sample before a lane (for p in 0..xmax), the folding branch gives the
// mapping's own sample exactly when d <= xmax and x - L <= xmax - d,
// unsigned, with L = d for even d and 0 for odd d (sample_writer8_avx512.h),
// which needs no shift of the lanes.
DALMER_TARGET_AVX2 inline bool group16_avx2(__m256i a, __m256i b, __m256i previous, __m256i xmax, __m256i beyond,
                                            __m256i* samples, unsigned* leaving) {
  if (!_mm256_testz_si256(_mm256_or_si256(a, b), beyond)) return false;
  const __m256i d = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
  const __m256i x = running_sum16(d, previous);
  const __m256i odd = _mm256_srai_epi16(_mm256_slli_epi16(d, 15), 15);
  const __m256i width = _mm256_sub_epi16(xmax, d);
  const __m256i t = _mm256_sub_epi16(x, _mm256_andnot_si256(odd, d));
  const __m256i folding = _mm256_cmpeq_epi16(_mm256_max_epu16(t, width), width);
  *leaving = ~unsigned(_mm256_movemask_epi8(folding));
  *samples = x;
  return true;
}

DALMER_TARGET_AVX2 inline bool group16_avx2(const uint32_t* values, __m256i previous, __m256i xmax, __m256i beyond,
                                            __m256i* samples, unsigned* leaving) {
  return group16_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8)), previous, xmax, beyond,
                      samples, leaving);
}

// Lanes from f on, for settle_lane16: 16 zeros, then 16 ones.
alignas(32) inline constexpr int16_t lanes_from[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Settles the first lane of `leaving` (group16_avx2's samples x of the 16
// values from `values`, all within 0..xmax) in the group itself: the lanes
// before it are right, so the sample before it is x - fold(d) there, and a
// value that leaves the folding branch gives d (when that sample is at most
// d / 2) or xmax - d; the lanes after it move by the same amount, and are
// checked again.
DALMER_TARGET_AVX2 inline void settle_lane16(const uint32_t* values, __m256i xmax, __m256i* x, unsigned* leaving) {
  const unsigned f = _tzcnt_u32(*leaving) / 2;
  const __m256i d = _mm256_permute4x64_epi64(
      _mm256_packus_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8))),
      0xD8);
  const __m256i odd = _mm256_srai_epi16(_mm256_slli_epi16(d, 15), 15);
  const __m256i half = _mm256_srli_epi16(d, 1);
  const __m256i before = _mm256_sub_epi16(*x, _mm256_xor_si256(half, odd));
  const __m256i low = _mm256_cmpeq_epi16(_mm256_max_epu16(before, half), half);
  const __m256i settled = _mm256_blendv_epi8(_mm256_sub_epi16(xmax, d), d, low);
  alignas(32) int16_t delta[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(delta), _mm256_sub_epi16(settled, *x));
  *x = _mm256_add_epi16(*x, _mm256_and_si256(_mm256_set1_epi16(delta[f]),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes_from + 16 - f))));
  const __m256i width = _mm256_sub_epi16(xmax, d);
  const __m256i t = _mm256_sub_epi16(*x, _mm256_andnot_si256(odd, d));
  const __m256i folding = _mm256_cmpeq_epi16(_mm256_max_epu16(t, width), width);
  *leaving = ~unsigned(_mm256_movemask_epi8(folding)) & unsigned(~uint64_t(0) << (2 * f + 2));
}

// Copies `length` (1 to 31) bytes in one or two moves of a fixed size (the
// second overlapping the first), in place of a call of memcpy for the last
// group of each interval.
inline void copy_short(uint8_t* to, const uint8_t* from, size_t length) {
  if (length >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + length - 16, from + length - 16, 16);
  } else if (length >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else if (length >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + length - 2, from + length - 2, 2);
  } else {
    to[0] = from[0];
  }
}

template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX2 inline void store16_avx2(uint8_t* out, __m256i x) {
  if (Bytes == 1) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, x), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  } else {
    if (MsbFirst == host_is_little_endian())
      x = _mm256_shuffle_epi8(x, _mm256_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12,
                                                 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
  }
}

template <int Bytes, bool MsbFirst>
DALMER_TARGET_AVX2 uint8_t* write_predicted16_avx2(const uint32_t* values, int64_t count, uint8_t* out,
                                                   int64_t xmax) {
  constexpr int kLongestBackOff = 16;
  constexpr int kInlineFixes = 2;  // lanes settled in a group before it goes the exact way
  // Close failures in a row before groups go one sample at a time: a third
  // at up to 16 bits, where isolated pairs of them are common and the groups
  // after them take the vector path again; 8-bit images have long dark or
  // saturated stretches, where going early pays.
  constexpr int kCloseFailures = Bytes == 1 ? 2 : 3;
  int32_t p = narrow_mapping::start(values[0]);
  const __m256i vxmax = _mm256_set1_epi16(int16_t(uint16_t(xmax)));
  const __m256i beyond = _mm256_set1_epi32(int32_t(~uint32_t(xmax)));
  int one_at_a_time = 0, back_off = 1, close_failures = 0;
  int64_t i = 1;
  // The first group from slot 0, the reference sample in lane 0 after a
  // value 0 (which keeps it): the groups after it then load whole 32-byte
  // halves of the value array's 64-byte lines, and a whole number of
  // groups (a full interval) leaves no short group at the end.  Only when
  // the group passes throughout; else the groups start at slot 1.
  if (count >= 16 && uint32_t(p) <= uint32_t(xmax)) {
    const __m256i a = _mm256_blend_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                                         _mm256_setzero_si256(), 1);
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8));
    __m256i x;
    unsigned leaving;
    if (group16_avx2(a, b, _mm256_set1_epi16(int16_t(p)), vxmax, beyond, &x, &leaving) && leaving == 0) {
      store16_avx2<Bytes, MsbFirst>(out, x);
      p = int32_t(uint16_t(_mm256_extract_epi16(x, 15)));
      i = 16;
    }
  }
  if (i == 1) store_sample<Bytes, MsbFirst>(out, narrow_mapping::bits(p));
  while (i + 16 <= count) {
    if (one_at_a_time > 0) {
      --one_at_a_time;
      if (uint32_t(p) > uint32_t(xmax)) break;
      const uint32_t* v = values + i;
      bool in_range = true;
      for (int j = 0; j < 16; ++j) in_range &= v[j] <= uint32_t(xmax);
      if (!in_range) break;
      p = int32_t(write_in_range<Bytes, MsbFirst>(values, i, i + 16, out, uint32_t(xmax), uint32_t(p)));
      i += 16;
      continue;
    }
    // The groups that take the folding branch throughout, in a loop without
    // calls so that the constants stay in registers.
    __m256i previous = _mm256_set1_epi16(int16_t(p));
    unsigned leaving = 0;
    __m256i x = previous;
    bool close_run = false;  // close failures enough to go one sample at a time
    // The group's failing lanes before any is settled in it: its first
    // failure counts as below (close when in lanes 0..7) even when settled.
    unsigned first_leaving = 0;
    for (; i + 16 <= count; i += 16) {
      if (DALMER_UNLIKELY(!group16_avx2(values + i, previous, vxmax, beyond, &x, &leaving))) {
        leaving = first_leaving = 1;  // the first lane, for the exact path below
        break;
      }
      first_leaving = leaving;
      if (DALMER_UNLIKELY(leaving != 0)) {
        // A lane or two leaving the folding branch: settled in the group.
        for (int fixes = 0; fixes < kInlineFixes && leaving != 0; ++fixes) settle_lane16(values + i, vxmax, &x, &leaving);
      }
      store16_avx2<Bytes, MsbFirst>(out + i * Bytes, x);
      if (DALMER_UNLIKELY(leaving != 0)) break;
      previous = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0xFF), _mm256_set1_epi16(0x0F0E));
      if (DALMER_LIKELY((first_leaving & 0xFFFFu) == 0)) {
        close_failures = 0;
      } else if (++close_failures >= kCloseFailures) {
        close_run = true;
        i += 16;
        break;
      }
    }
    if (close_run) {
      p = int32_t(uint16_t(_mm_extract_epi16(_mm256_castsi256_si128(previous), 0)));
      one_at_a_time = back_off;
      back_off = std::min(2 * back_off, kLongestBackOff);
      close_failures = 0;
      continue;
    }
    if (leaving == 0) {  // ran out of whole groups
      p = int32_t(uint16_t(_mm_extract_epi16(_mm256_castsi256_si128(previous), 0)));
      break;
    }
    // The lanes before lane f are right (and stored); lane f alone.
    const int f = int(_tzcnt_u32(leaving)) / 2;
    alignas(32) uint16_t samples[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(samples), x);
    p = f ? samples[f - 1] : int32_t(uint16_t(_mm_extract_epi16(_mm256_castsi256_si128(previous), 0)));
    const uint32_t d = values[i + f];
    if (d <= uint32_t(xmax)) {
      p = int32_t(in_range_mapping::next(uint32_t(p), d, uint32_t(xmax)));
    } else {
      p = narrow_mapping::next(p, d, xmax);
    }
    store_sample<Bytes, MsbFirst>(out + (i + f) * Bytes, uint32_t(p));
    i += f + 1;
    if (DALMER_UNLIKELY(uint32_t(p) > uint32_t(xmax))) break;
    const int first_f = int(_tzcnt_u32(first_leaving)) / 2;
    if (first_f < 8 && ++close_failures >= kCloseFailures) {
      one_at_a_time = back_off;
      back_off = std::min(2 * back_off, kLongestBackOff);
      close_failures = 0;
    } else if (first_f >= 8) {
      back_off = 1;
    }
  }
  if (i < count && count - i < 16 && uint32_t(p) <= uint32_t(xmax) && one_at_a_time == 0) {
    // The last, short group, padded with values 0 (which keep p): masked
    // loads, which read none of the lanes past the end (a copy to a padded
    // array would cost a failed store forwarding on each interval).
    const int n = int(count - i);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i a = _mm256_maskload_epi32(reinterpret_cast<const int*>(values + i),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane));
    const __m256i b = _mm256_maskload_epi32(reinterpret_cast<const int*>(values + i + std::min(n, 8)),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8), lane));
    __m256i x;
    unsigned leaving;
    if (group16_avx2(a, b, _mm256_set1_epi16(int16_t(p)), vxmax, beyond, &x, &leaving) &&
        (leaving & ((1u << (2 * n)) - 1)) == 0) {
      alignas(32) uint8_t bytes[32];
      store16_avx2<Bytes, MsbFirst>(bytes, x);
      copy_short(out + i * Bytes, bytes, size_t(n) * Bytes);
      return out + count * Bytes;
    }
  }
  if (uint32_t(p) <= uint32_t(xmax)) {
    bool in_range = true;
    for (int64_t j = i; j < count; ++j) in_range &= values[j] <= uint32_t(xmax);
    if (in_range) {
      write_in_range<Bytes, MsbFirst>(values, i, count, out, uint32_t(xmax), uint32_t(p));
      return out + count * Bytes;
    }
  }
  write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(values, i, count, out, xmax, p);
  return out + count * Bytes;
}

}  // namespace dalmer

#endif
#endif
