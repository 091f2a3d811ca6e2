// lanes_avx512.h - the AVX-512 helpers that the encoder's block coders
// share: blocks of 16 samples of up to 16 bits, two blocks to a register of
// 32 16-bit lanes (block A in words 0-15, block B in words 16-31), and the
// sums, prefix sums and bit strings built from them.
#ifndef DALMER_ENCODER_LANES_AVX512_H
#define DALMER_ENCODER_LANES_AVX512_H

#include <cstdint>

#include "block_planner_avx2.h"
#include "compiler.h"
#include "encoder_cpu.h"

#if DALMER_ENCODER_X86
#define DALMER_ENCODER_AVX512 1
#else
#define DALMER_ENCODER_AVX512 0
#endif

namespace dalmer {
namespace enc {

#if DALMER_ENCODER_AVX512

#define DALMER_ENCODER_TARGET_AVX512                                                    \
  __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl,avx512cd," \
                        "avx512vbmi,avx512vbmi2")))

namespace avx512 {

// The same 16 bytes in each 128-bit lane.
DALMER_ENCODER_TARGET_AVX512 inline __m512i lanes_of(__m128i x) {
  return _mm512_broadcast_i32x4(x);
}

// 32 samples from q (those outside `lanes` are 0) as 16-bit lanes.
template <int Bytes, bool MsbFirst>
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i load32(const uint8_t* q, __mmask32 lanes) {
  if (Bytes == 1) return _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lanes, q));
  __m512i u = _mm512_maskz_loadu_epi16(lanes, q);
  if (MsbFirst)
    u = _mm512_shuffle_epi8(u, lanes_of(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)));
  return u;
}

// The mapped prediction errors of samples x predicted by pr, both at most
// xmax < 2^16: the smaller of 2|delta| (less one when delta < 0) and
// theta + |delta|, as in the AVX2 coder; 2|delta| - 1 is added with
// saturation, which can only lift it when theta + |delta| is the answer.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i map32(__m512i x, __m512i pr, __m512i xmax) {
  const __m512i mag = _mm512_sub_epi16(_mm512_max_epu16(x, pr), _mm512_min_epu16(x, pr));
  const __mmask32 negative = _mm512_cmplt_epu16_mask(x, pr);
  const __m512i less_one = _mm512_mask_sub_epi16(mag, negative, mag, _mm512_set1_epi16(1));
  const __m512i folded = _mm512_adds_epu16(mag, less_one);
  const __m512i theta = _mm512_min_epu16(pr, _mm512_sub_epi16(xmax, pr));
  return _mm512_min_epu16(folded, _mm512_add_epi16(theta, mag));
}

// Words a and b interleaved and added: lanes alternate a's and b's partial
// sums (pairs of words: Step 16; of dwords: 32; of qwords: 64).
template <int Step>
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i fold(__m512i a, __m512i b) {
  if (Step == 16) return _mm512_add_epi16(_mm512_unpacklo_epi16(a, b), _mm512_unpackhi_epi16(a, b));
  if (Step == 32) return _mm512_add_epi16(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b));
  return _mm512_add_epi16(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b));
}

// OR of the eight qwords of a (into qword 0) and of b (into qword 4).
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i or_qwords_pair(__m512i a, __m512i b) {
  __m512i h = _mm512_or_si512(_mm512_shuffle_i64x2(a, b, 0x44), _mm512_shuffle_i64x2(a, b, 0xEE));
  h = _mm512_or_si512(h, _mm512_shuffle_i64x2(h, h, 0xB1));
  return _mm512_or_si512(h, _mm512_shuffle_epi32(h, _MM_PERM_BADC));
}

DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE uint64_t qword(__m512i x, int lane) {
  return uint64_t(_mm_cvtsi128_si64(_mm512_castsi512_si128(
      _mm512_permutexvar_epi64(_mm512_set1_epi64(lane), x))));
}

// Words of half 0 of x set to a, of half 1 to b.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i halves16(int a, int b) {
  return _mm512_mask_blend_epi16(0xFFFF0000u, _mm512_set1_epi16(short(a)), _mm512_set1_epi16(short(b)));
}
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i halves64(int64_t a, int64_t b) {
  return _mm512_mask_blend_epi64(0xF0, _mm512_set1_epi64(a), _mm512_set1_epi64(b));
}

// The low w bits of each value (w up to 16: wA in half 0, wB in half 1),
// packed four to a qword: qwords 0-3 for block A, 4-7 for block B, each
// 4w bits; when both widths are 8 or less, pairs of them are joined into
// 8w-bit words in qwords 0, 2 (A) and 4, 6 (B).
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i pack_low_bits(__m512i v, int wA, int wB,
                                                                     bool eight) {
  const __m512i w16 = halves16(wA, wB);
  const __m512i w64 = halves64(wA, wB);
  const __m512i low = _mm512_sub_epi16(_mm512_sllv_epi16(_mm512_set1_epi16(1), w16), _mm512_set1_epi16(1));
  const __m512i f = _mm512_and_si512(v, low);
  // Dwords: the first value above the second.
  const __m512i d = _mm512_or_si512(
      _mm512_sllv_epi32(_mm512_and_si512(f, _mm512_set1_epi32(0xFFFF)), _mm512_srli_epi32(w16, 16)),
      _mm512_srli_epi32(f, 16));
  // Qwords: four values, the first highest.
  __m512i q = _mm512_or_si512(
      _mm512_sllv_epi64(_mm512_and_si512(d, _mm512_set1_epi64(0xFFFFFFFF)), _mm512_add_epi64(w64, w64)),
      _mm512_srli_epi64(d, 32));
  if (eight)
    q = _mm512_or_si512(_mm512_sllv_epi64(q, _mm512_slli_epi64(w64, 2)), _mm512_bsrli_epi128(q, 8));
  return q;
}

// Inclusive prefix sums of the 16 words of each half.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i prefix16(__m512i x) {
  x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 2));
  x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 4));
  x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 8));
  // Words 8-15 add word 7, words 24-31 word 23.
  const __m512i index = halves16(7, 23);
  return _mm512_add_epi16(x, _mm512_maskz_permutexvar_epi16(0xFF00FF00u, index, x));
}

// Inclusive prefix sums of the 8 dwords of each half.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i prefix32(__m512i x) {
  x = _mm512_add_epi32(x, _mm512_bslli_epi128(x, 4));
  x = _mm512_add_epi32(x, _mm512_bslli_epi128(x, 8));
  const __m512i index = _mm512_mask_blend_epi32(0xFF00, _mm512_set1_epi32(3), _mm512_set1_epi32(11));
  return _mm512_add_epi32(x, _mm512_maskz_permutexvar_epi32(0xF0F0, index, x));
}

// One bit at each of the 32 word positions `end` (each below 64, or the
// bit is lost) of each half, ORed: block A's word in qword 0, B's in
// qword 4.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i bits_at16(__m512i end) {
  const __m512i one = _mm512_set1_epi64(1);
  // Word 4j of `at` is word 8g + j of end, the other words 0.
  const __m512i spread = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  __m512i z[4];
  for (int g = 0; g < 4; ++g) {
    const __m512i at = _mm512_maskz_permutexvar_epi16(
        0x11111111u, _mm512_add_epi64(spread, _mm512_set1_epi64(8 * g)), end);
    z[g] = _mm512_sllv_epi64(one, at);
  }
  return or_qwords_pair(_mm512_or_si512(z[0], z[1]), _mm512_or_si512(z[2], z[3]));
}

// FS codewords of both blocks with split kA and kB, from their lengths
// (value >> k) + 1: codeword i ends F - P(i) bits before the end of the F
// bits, P the inclusive prefix sums.  Valid where F is below 64.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE __m512i fs_codes(__m512i v, int kA, int kB) {
  const __m512i len = _mm512_add_epi16(_mm512_srlv_epi16(v, halves16(kA, kB)), _mm512_set1_epi16(1));
  const __m512i p = prefix16(len);
  const __m512i total = _mm512_permutexvar_epi16(halves16(15, 31), p);
  return bits_at16(_mm512_sub_epi16(total, p));
}

}  // namespace avx512

#endif  // DALMER_ENCODER_AVX512

}  // namespace enc
}  // namespace dalmer

#endif
