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

#if defined(__GNUC__)
#define DALMER_PREDICT_TRUE(x) __builtin_expect(!!(x), 1)
#else
#define DALMER_PREDICT_TRUE(x) (x)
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
    if (DALMER_PREDICT_TRUE(!test1 && !test2)) {
      const uint32_t fold = uint32_t(d >> 1) ^ (0u - (value & 1u));  // d/2 or -(d + 1)/2
      return int32_t(up + fold);
    }
    return test1 ? d : int32_t(xmax - value);
  }
  static uint32_t bits(sample x) { return uint32_t(x); }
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
