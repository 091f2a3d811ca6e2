// sample_source.h - reading the caller's samples in the layout the decoder
// writes them.
//
// Direct samples are unsigned integers of 1, 2 or 4 bytes in the mask's
// byte order.  Samples of 32 and 64 bits are coded as byte planes: one
// continuous stream of 8-bit samples made of plane 0 (byte 0, at the lowest
// address, of every sample), then plane 1, and so on.  Every source reads a
// run of consecutive coded samples by index and returns the OR of what it
// read, so that the caller can test the sample width once per block.
#ifndef DALMER_ENCODER_SAMPLE_SOURCE_H
#define DALMER_ENCODER_SAMPLE_SOURCE_H

#include <cstdint>

namespace dalmer {
namespace enc {

template <int Bytes, bool MsbFirst>
struct direct_source {
  const uint8_t* in;

  static inline uint32_t load(const uint8_t* q) {
    if (Bytes == 1) return q[0];
    if (Bytes == 2)
      return MsbFirst ? uint32_t(q[0]) << 8 | q[1] : uint32_t(q[1]) << 8 | q[0];
    return MsbFirst ? uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]
                    : uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
  }

  inline uint32_t read(int64_t start, int count, uint32_t* x) const {
    const uint8_t* q = in + start * Bytes;
    uint32_t any = 0;
    for (int i = 0; i < count; ++i) {
      x[i] = load(q + i * Bytes);
      any |= x[i];
    }
    return any;
  }
};

// Plane j is byte j of every sample, or byte planes - 1 - j when `reverse`
// (samples in the other byte order than the header states).
struct plane_source {
  const uint8_t* in;
  int64_t samples;  // the caller's samples, each `planes` bytes
  int planes;       // 4 or 8
  bool reverse;

  inline uint32_t read(int64_t start, int count, uint32_t* x) const {
    int64_t plane = start / samples;
    int64_t s = start % samples;
    for (int i = 0; i < count; ++i) {
      x[i] = in[s * planes + (reverse ? planes - 1 - plane : plane)];
      if (++s == samples) {
        s = 0;
        ++plane;
      }
    }
    return 0;  // bytes always fit the working width of 8
  }
};

}  // namespace enc
}  // namespace dalmer

#endif
