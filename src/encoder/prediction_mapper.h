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

namespace dalmer {
namespace enc {

inline uint32_t map_prediction_error(uint32_t x, uint32_t p, uint32_t xmax) {
  const int64_t delta = int64_t(x) - int64_t(p);
  const int64_t theta = p < xmax - p ? int64_t(p) : int64_t(xmax - p);
  const int64_t magnitude = delta < 0 ? -delta : delta;
  if (magnitude <= theta) return uint32_t(delta < 0 ? 2 * magnitude - 1 : 2 * magnitude);
  return uint32_t(theta + magnitude);
}

}  // namespace enc
}  // namespace dalmer

#endif
