// prediction_mapper.h - unit-delay prediction and the prediction-error
// mapper for unsigned n-bit samples (xmin 0, xmax 2^n - 1).
//
// With the previous sample p as the prediction, delta = x - p and
// theta = min(p, xmax - p), the mapped value is
//   2 * delta            for 0 <= delta <= theta
//   2 * |delta| - 1      for -theta <= delta < 0
//   theta + |delta|      otherwise,
// a value from 0 to xmax that the decoder's inverse mapping turns back into
// x.  The arithmetic is 64-bit, so that widths up to 31 bits cannot
// overflow.
#ifndef DALMER_ENCODER_PREDICTION_MAPPER_H
#define DALMER_ENCODER_PREDICTION_MAPPER_H

#include <cstdint>
#include <type_traits>

namespace dalmer {
namespace enc {

inline uint32_t map_prediction_error(uint32_t x, uint32_t p, uint32_t xmax) {
  const int64_t delta = int64_t(x) - int64_t(p);
  const int64_t theta = p < xmax - p ? int64_t(p) : int64_t(xmax - p);
  const int64_t magnitude = delta < 0 ? -delta : delta;
  if (magnitude <= theta) return uint32_t(delta < 0 ? 2 * magnitude - 1 : 2 * magnitude);
  return uint32_t(theta + magnitude);
}

// The type of a block's sum: 32 bits hold the sum of 64 values of up to 25
// bits.
template <bool Narrow>
using block_sum = typename std::conditional<Narrow, uint32_t, uint64_t>::type;

// Maps the m samples x[1] .. x[m], each predicted by the one before it, into
// v[0] .. v[m - 1], and returns the sum of the mapped values.  The narrow
// form (widths up to 25 bits) works in 32-bit lanes without branches, so
// that the compiler can run it on vectors; it gives the values of
// map_prediction_error.
template <bool Narrow>
inline uint64_t map_block(const uint32_t* x, int m, uint32_t xmax, uint32_t* v) {
  if (!Narrow) {
    uint64_t sum = 0;
    for (int i = 0; i < m; ++i) {
      v[i] = map_prediction_error(x[i + 1], x[i], xmax);
      sum += v[i];
    }
    return sum;
  }
  uint32_t sum = 0;
  for (int i = 0; i < m; ++i) {
    const int32_t s = int32_t(x[i + 1]), p = int32_t(x[i]);
    const int32_t delta = s - p;
    const int32_t theta = p < int32_t(xmax) - p ? p : int32_t(xmax) - p;
    const int32_t negative = delta >> 31;                   // -1 when delta < 0
    const int32_t magnitude = (delta ^ negative) - negative;
    const int32_t mapped = magnitude <= theta ? 2 * magnitude + negative : theta + magnitude;
    v[i] = uint32_t(mapped);
    sum += uint32_t(mapped);
  }
  return sum;
}

// The same from the caller's buffer: q points at the block's first sample,
// whose prediction is the sample before it; step is the size of a sample and
// load reads one.  Also returns the OR of the block's samples in any, for
// the width check.  Reading the samples where they lie keeps the vector
// loads from waiting on narrow stores to a buffer.
template <bool Narrow, int Step, class Load>
inline uint64_t map_block_in_place(const uint8_t* q, int m, uint32_t xmax, uint32_t* v,
                                   uint32_t& any, Load load) {
  uint32_t seen = 0;
  uint64_t sum = 0;
  if (!Narrow) {
    for (int i = 0; i < m; ++i) {
      const uint32_t s = load(q + i * Step), p = load(q + (i - 1) * Step);
      seen |= s;
      v[i] = map_prediction_error(s & xmax, p & xmax, xmax);
      sum += v[i];
    }
  } else {
    uint32_t narrow_sum = 0;
    for (int i = 0; i < m; ++i) {
      const uint32_t su = load(q + i * Step), pu = load(q + (i - 1) * Step);
      seen |= su;
      const int32_t s = int32_t(su & xmax), p = int32_t(pu & xmax);
      const int32_t delta = s - p;
      const int32_t theta = p < int32_t(xmax) - p ? p : int32_t(xmax) - p;
      const int32_t negative = delta >> 31;
      const int32_t magnitude = (delta ^ negative) - negative;
      const int32_t mapped = magnitude <= theta ? 2 * magnitude + negative : theta + magnitude;
      v[i] = uint32_t(mapped);
      narrow_sum += uint32_t(mapped);
    }
    sum = narrow_sum;
  }
  any = seen;
  return sum;
}

// The sum of the m samples of a block coded without prediction.
template <bool Narrow>
inline uint64_t sum_block(const uint32_t* x, int m) {
  block_sum<Narrow> sum = 0;
  for (int i = 0; i < m; ++i) sum += x[i];
  return sum;
}

}  // namespace enc
}  // namespace dalmer

#endif
