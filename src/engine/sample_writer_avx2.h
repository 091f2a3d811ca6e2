// sample_writer_avx2.h - the predictive writer of widths up to 30 bits, eight
// samples at a time with AVX2.  The same prefix-sum scheme as the SSE2 path
// of sample_writer.h (see narrow_mapping_x4 in prediction.h): while all eight
// values take the folding branch the samples are a running sum; the tests are
// checked for all eight in the same wrapping arithmetic, and a group that any
// value would leave by test 1 or 2 is decoded one sample at a time.
#ifndef DALMER_ENGINE_SAMPLE_WRITER_AVX2_H
#define DALMER_ENGINE_SAMPLE_WRITER_AVX2_H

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
  const __m256i up_one = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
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
    const __m256i before = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, up_one), previous, 0x01);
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

}  // namespace dalmer

#endif
#endif
