// sample_writer_avx512.h - the sample writers sixteen samples at a time with
// AVX-512.  The predictive one uses the prefix-sum scheme of the SSE2 and
// AVX2 writers (narrow_mapping_x4 in prediction.h): while all sixteen values
// take the folding branch the samples are the previous sample plus a running
// sum; the two tests are checked for all sixteen, in the same wrapping
// arithmetic, and a group that any value would leave by test 1 or 2 is
// decoded one sample at a time.
#ifndef DALMER_ENGINE_SAMPLE_WRITER_AVX512_H
#define DALMER_ENGINE_SAMPLE_WRITER_AVX512_H

#include "engine/cpu_features.h"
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
    const __m512i before = _mm512_alignr_epi32(x, previous, 15);  // previous, x0, ..., x14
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

// Widths up to 16, 32 samples at a time in 16-bit lanes.  While the previous
// sample p lies in 0..xmax and the value d is below 2^16, d takes the folding
// branch exactly when d < fold(p) = min(2p, 2 xmax + 1 - 2p), unsigned: for
// p below half the range that is test 1 failing (test 2 cannot hold), above
// it test 2 failing (test 1 cannot hold, or the value is above xmax and
// fails both ways).  At 16 bits 2p wraps, and fold(p) is 2p XOR (p >= 2^15 ?
// 0xFFFF : 0) in 16-bit arithmetic.  The samples of such a group lie in
// 0..xmax, so the 16-bit running sum is exact.  A group with a value of 2^16
// or more, or one that leaves the folding branch, is decoded one sample at a
// time; should that leave p outside 0..xmax (corrupt values), the rest of the
// interval goes through the 32-bit lanes.
template <int Bytes, bool MsbFirst, bool Width16>
DALMER_TARGET_AVX512 uint8_t* write_predicted16_avx512(const uint32_t* values, int64_t count, uint8_t* out,
                                                       int64_t xmax) {
  int32_t p = narrow_mapping::start(values[0]);
  store_sample<Bytes, MsbFirst>(out, narrow_mapping::bits(p));
  int64_t i = 1;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i wide = _mm512_set1_epi32(int32_t(0xFFFF0000u));
  const __m512i fold_limit = _mm512_set1_epi16(int16_t(uint16_t(2 * xmax + 1)));
  const __m512i words = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32,
                                         30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i up_one = _mm512_set_epi16(30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                          14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 32);
  const __m512i last = _mm512_set1_epi16(31);
  const __m512i swap = _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001);
  __m512i previous = _mm512_set1_epi16(int16_t(p));
  while (i + 32 <= count) {
    const __m512i a = _mm512_loadu_si512(values + i);
    const __m512i b = _mm512_loadu_si512(values + i + 16);
    if (DALMER_LIKELY(_mm512_test_epi32_mask(_mm512_or_si512(a, b), wide) == 0)) {
      const __m512i d = _mm512_permutex2var_epi16(a, words, b);
      const __m512i fold = _mm512_xor_si512(_mm512_srli_epi16(d, 1), _mm512_srai_epi16(_mm512_slli_epi16(d, 15), 15));
      __m512i sum = _mm512_add_epi16(fold, _mm512_maskz_permutexvar_epi16(~1u, up_one, fold));
      sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, zero, 15));
      sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, zero, 14));
      sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, zero, 12));
      sum = _mm512_add_epi16(sum, _mm512_alignr_epi32(sum, zero, 8));
      const __m512i x = _mm512_add_epi16(sum, previous);
      const __m512i before = _mm512_permutex2var_epi16(x, up_one, previous);  // previous, x0, ..., x30
      const __m512i twice = _mm512_add_epi16(before, before);
      const __m512i fold_p = Width16 ? _mm512_xor_si512(twice, _mm512_srai_epi16(before, 15))
                                     : _mm512_min_epu16(twice, _mm512_sub_epi16(fold_limit, twice));
      if (DALMER_LIKELY(_mm512_cmplt_epu16_mask(d, fold_p) == ~__mmask32(0))) {
        if (Bytes == 1) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi16_epi8(x));
        } else {
          const bool swapped = MsbFirst == host_is_little_endian();
          _mm512_storeu_si512(out + 2 * i, swapped ? _mm512_shuffle_epi8(x, swap) : x);
        }
        previous = _mm512_permutexvar_epi16(last, x);
        i += 32;
        continue;
      }
    }
    p = write_one_at_a_time<Bytes, MsbFirst, narrow_mapping>(
        values, i, i + 32, out, xmax, uint16_t(_mm_extract_epi16(_mm512_castsi512_si128(previous), 0)));
    i += 32;
    if (DALMER_UNLIKELY(uint32_t(p) > uint32_t(xmax))) break;
    previous = _mm512_set1_epi16(int16_t(p));
  }
  if (i < count) {
    if (uint32_t(p) <= uint32_t(xmax)) p = uint16_t(_mm_extract_epi16(_mm512_castsi512_si128(previous), 0));
    predict_lanes32<Bytes, MsbFirst>(values, i, count, out, xmax, p);
  }
  return out + count * Bytes;
}

}  // namespace dalmer

#endif
#endif
