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
#include <cstring>

namespace dalmer {
namespace enc {

// A direct source also hands out the address of sample i (at(i)), so that
// the coder can map whole blocks straight from the caller's buffer.
template <int Bytes, bool MsbFirst>
struct direct_source {
  static constexpr bool in_place = true;
  static constexpr int step = Bytes;
  static constexpr bool msb_first = MsbFirst;
  const uint8_t* in;

  // One sample: a plain load, byte-swapped when the host's order differs.
  static inline uint32_t load(const uint8_t* q) {
    if (Bytes == 1) return q[0];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr bool swap = !MsbFirst;
#else
    constexpr bool swap = MsbFirst;
#endif
    if (Bytes == 2) {
      uint16_t u;
      std::memcpy(&u, q, 2);
      return swap ? __builtin_bswap16(u) : u;
    }
    uint32_t u;
    std::memcpy(&u, q, 4);
    return swap ? __builtin_bswap32(u) : u;
  }

  inline const uint8_t* at(int64_t i) const { return in + i * Bytes; }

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
  static constexpr bool in_place = false;
  static constexpr int step = 1;
  static constexpr bool msb_first = false;
  static inline uint32_t load(const uint8_t* q) { return q[0]; }
  const uint8_t* at(int64_t) const { return in; }  // not used: in_place is false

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
