// sample_writer.h - stores an interval's samples at the output position.
//
// Each sample is written as an unsigned integer of 1, 2 or 4 bytes made of the
// low bits of its value (never clamped), most or least significant byte
// first.  One loop per combination of width, byte order and mode, written
// once as templates; the interval driver picks the instance once per run.
// In predictive mode the inverse mapping (prediction.h) runs fused with the
// store: each sample goes to the output the moment it is known.
#ifndef DALMER_ENGINE_SAMPLE_WRITER_H
#define DALMER_ENGINE_SAMPLE_WRITER_H

#include <cstdint>
#include <cstring>

#include "engine/prediction.h"

namespace dalmer {

// Byte stores that the compiler merges into one (byte-swapped) store.
template <int Bytes, bool MsbFirst>
inline void store_sample(uint8_t* out, uint32_t v) {
  if (Bytes == 1) {
    out[0] = uint8_t(v);
  } else if (Bytes == 2) {
    out[MsbFirst ? 0 : 1] = uint8_t(v >> 8);
    out[MsbFirst ? 1 : 0] = uint8_t(v);
  } else {
    out[MsbFirst ? 0 : 3] = uint8_t(v >> 24);
    out[MsbFirst ? 1 : 2] = uint8_t(v >> 16);
    out[MsbFirst ? 2 : 1] = uint8_t(v >> 8);
    out[MsbFirst ? 3 : 0] = uint8_t(v);
  }
}

// Writes `count` samples (count >= 1) and returns the new output position.
using sample_writer = uint8_t* (*)(const uint32_t* values, int64_t count, uint8_t* out,
                                   int64_t xmax);

template <int Bytes, bool MsbFirst>
uint8_t* write_values(const uint32_t* values, int64_t count, uint8_t* out, int64_t) {
  for (int64_t i = 0; i < count; ++i) store_sample<Bytes, MsbFirst>(out + i * Bytes, values[i]);
  return out + count * Bytes;
}

template <int Bytes, bool MsbFirst, class Mapping>
uint8_t* write_predicted(const uint32_t* values, int64_t count, uint8_t* out, int64_t xmax) {
  typename Mapping::sample p = Mapping::start(values[0]);
  store_sample<Bytes, MsbFirst>(out, Mapping::bits(p));
  for (int64_t i = 1; i < count; ++i) {
    p = Mapping::next(p, values[i], xmax);
    store_sample<Bytes, MsbFirst>(out + i * Bytes, Mapping::bits(p));
  }
  return out + count * Bytes;
}

}  // namespace dalmer

#endif
