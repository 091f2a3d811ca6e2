// prediction.h - the inverse of the prediction-error mapper.
//
// In predictive mode each value d after the reference sample folds the
// difference between a sample and the one before it (p) into a non-negative
// number.  The sample x is found by four tests, in this order:
//   d >= 2p            -> x = d
//   d > 2(xmax - p)    -> x = xmax - d
//   d odd              -> x = p - (d + 1) / 2
//   otherwise          -> x = p + d / 2
// For every well-formed d (0 to xmax) this is the standard's inverse mapping
// with xmin = 0.  Corrupt values above xmax go through the same tests and are
// not clamped.
//
// Up to 30 bits the format computes in 32-bit two's complement on signed
// slots; narrow_mapping reproduces that wrapping arithmetic without signed
// overflow.  At 31 and 32 bits 2p no longer fits, so wide_mapping works in
// 64 bits on the values taken as unsigned, which gives the standard's result
// for every well-formed stream.
#ifndef DALMER_ENGINE_PREDICTION_H
#define DALMER_ENGINE_PREDICTION_H

#include <cstdint>

#include "compiler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dalmer {

// The common case first: d within 2 * min(p, xmax - p) folds a difference of
// either sign, x = p + d/2 for even d and p - (d + 1)/2 for odd d, which is
// p + ((d >> 1) ^ -(d & 1)) without a branch on the parity.  Only near the
// ends of the range (or on corrupt values) do tests 1 and 2 decide.
struct narrow_mapping {
  using sample = int32_t;
  static sample start(uint32_t reference) { return int32_t(reference); }
  static sample next(sample p, uint32_t value, int64_t xmax64) {
    const uint32_t up = uint32_t(p);
    const uint32_t xmax = uint32_t(xmax64);
    const int32_t d = int32_t(value);
    const bool test1 = d >= int32_t(up << 1);
    const bool test2 = d > int32_t((xmax - up) << 1);
    if (DALMER_LIKELY(!test1 && !test2)) {
      const uint32_t fold = uint32_t(d >> 1) ^ (0u - (value & 1u));  // d/2 or -(d + 1)/2
      return int32_t(up + fold);
    }
    return test1 ? d : int32_t(xmax - value);
  }
  static uint32_t bits(sample x) { return uint32_t(x); }
};

#if defined(__SSE2__)
// Four samples at once, for the common case.  While every value takes the
// folding branch, the samples are the previous sample plus a running sum of
// the folded differences: a prefix sum.  The tests are then checked for all
// four against the samples before them, in the same wrapping 32-bit
// arithmetic as narrow_mapping::next; when any value would take test 1 or 2
// the group is refused and decoded one sample at a time, so the result is
// always that of next().
struct narrow_mapping_x4 {
  // previous: the sample before the group in all four lanes.  On success
  // returns true with the four samples in *samples.
  static bool next(__m128i previous, __m128i values, __m128i xmax, __m128i* samples) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i parity = _mm_and_si128(values, _mm_set1_epi32(1));
    const __m128i fold = _mm_xor_si128(_mm_srai_epi32(values, 1), _mm_sub_epi32(zero, parity));
    __m128i sum = _mm_add_epi32(fold, _mm_slli_si128(fold, 4));
    sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
    const __m128i x = _mm_add_epi32(sum, previous);
    // The sample before each: previous, x0, x1, x2.
    const __m128i before = _mm_or_si128(_mm_slli_si128(x, 4),
                                        _mm_and_si128(previous, _mm_set_epi32(0, 0, 0, -1)));
    const __m128i twice = _mm_add_epi32(before, before);
    const __m128i room = _mm_sub_epi32(xmax, before);
    const __m128i twice_room = _mm_add_epi32(room, room);
    const __m128i not_test1 = _mm_cmpgt_epi32(twice, values);   // d < 2p
    const __m128i test2 = _mm_cmpgt_epi32(values, twice_room);  // d > 2(xmax - p)
    const __m128i folding = _mm_andnot_si128(test2, not_test1);
    *samples = x;
    return _mm_movemask_epi8(folding) == 0xFFFF;
  }
};
#endif

// The inverse mapping where the previous sample p lies in 0..xmax and the
// value d in 0..xmax, as in streams that are not corrupt: the two tests
// become bounds on p that do not depend on p (test 1: p <= d / 2, test 2:
// p > (2 xmax - d) / 2, of which at most one holds), so from p to the next
// sample there are only a compare and a conditional move or two.  Used for
// stretches where tests 1 and 2 are frequent and irregular (noise, black or
// white regions), which branches would mispredict.
struct in_range_mapping {
  static uint32_t next(uint32_t p, uint32_t d, uint32_t xmax) {
    const uint32_t common = p + (uint32_t(int32_t(d) >> 1) ^ (0u - (d & 1u)));
    const uint32_t low_bound = d >> 1, high_bound = (2 * xmax - d) >> 1;
    uint32_t x = common;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("cmpl %[bound], %[p]\n\tcmoval %[alt], %[x]"
            : [x] "+r"(x) : [p] "r"(p), [bound] "r"(high_bound), [alt] "r"(xmax - d) : "cc");
    __asm__("cmpl %[bound], %[p]\n\tcmovbel %[alt], %[x]"
            : [x] "+r"(x) : [p] "r"(p), [bound] "r"(low_bound), [alt] "r"(d) : "cc");
#else
    const uint32_t test2 = 0u - uint32_t(p > high_bound), test1 = 0u - uint32_t(p <= low_bound);
    x = (x & ~test2) | ((xmax - d) & test2);
    x = (x & ~test1) | (d & test1);
#endif
    return x;
  }
};

struct wide_mapping {
  using sample = int64_t;
  static sample start(uint32_t reference) { return int64_t(reference); }
  static sample next(sample p, uint32_t value, int64_t xmax) {
    const int64_t d = int64_t(value);
    if (d >= 2 * p) return d;
    if (d > 2 * (xmax - p)) return xmax - d;
    if (d & 1) return p - (d + 1) / 2;
    return p + d / 2;
  }
  static uint32_t bits(sample x) { return uint32_t(uint64_t(x)); }
};

}  // namespace dalmer

#endif
