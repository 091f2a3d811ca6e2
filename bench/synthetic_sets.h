// synthetic_sets.h - the synthetic data sets of decode_bench, encoder_bench
// and stream_bench, so that their figures are on the same samples.
//
// Each program draws the samples with its own generator (a 32- or 64-bit
// Mersenne twister, seed 42) and picks its sets by name.
#ifndef DALMER_BENCH_SYNTHETIC_SETS_H
#define DALMER_BENCH_SYNTHETIC_SETS_H

#include <dalmer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace dalmer_bench {

enum class Shape { smooth16, noise8, sparse12, smooth24, small16, planes64 };

struct SyntheticSet {
  const char* name;
  Shape shape;
  bool predictive, msb_first;
  int bits, block, scanline;

  int planes() const { return bits >= 32 ? bits / 8 : 0; }
  // Bytes per sample: 1, 2 or 4, or the plane count.
  int sample_bytes() const { return planes() ? planes() : bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }
  // The options of kapro_compress_memory, and the flags of dalmer_encode.
  uint32_t kapro_mask() const { return (predictive ? KAPRO_PREDICTIVE : 0u) | (msb_first ? KAPRO_MSB_FIRST : 0u); }
  uint32_t dalmer_flags() const { return (predictive ? DALMER_PREDICTIVE : 0u) | (msb_first ? DALMER_MSB_FIRST : 0u); }
};

inline constexpr SyntheticSet kSmooth16{"smooth16_predictive", Shape::smooth16, true, true, 16, 16, 1024};
inline constexpr SyntheticSet kNoise8{"noise8", Shape::noise8, false, false, 8, 16, 4096};
inline constexpr SyntheticSet kSparse12{"sparse12_predictive", Shape::sparse12, true, false, 12, 32, 2048};
inline constexpr SyntheticSet kSmooth24{"smooth24_predictive", Shape::smooth24, true, false, 24, 32, 4096};
inline constexpr SyntheticSet kSmall16{"small16", Shape::small16, false, false, 16, 8, 512};
inline constexpr SyntheticSet kPlanes64{"planes64_predictive", Shape::planes64, true, false, 64, 16, 4096};

// Sample i of a scanline-major image of the shape, before it is cut to the
// set's width.
template <class Rng>
uint64_t synthetic_sample(Shape shape, int64_t i, int w, Rng& rng) {
  switch (shape) {
    case Shape::smooth16: {
      const double x = double(i % w), y = double(i / w);
      const double v = 30000 + 12000 * std::sin(x / 37.0) * std::cos(y / 23.0) + 3 * x +
                       std::normal_distribution<double>(0, 12)(rng);
      return uint64_t(std::max(0.0, std::min(65535.0, v)));
    }
    case Shape::noise8: return uint64_t(rng() & 0xFF);
    case Shape::sparse12: return uint64_t((i / 5000) % 7 == 0 ? 100 + rng() % 4 : 100);
    case Shape::smooth24: return uint64_t(8000000 + 5000 * std::sin(double(i % w) / 50.0) + double(rng() % 2000));
    case Shape::small16: return uint64_t(rng() % 3);
    case Shape::planes64: return uint64_t(1) << 40 | uint64_t(i) * 3 | (rng() & 0xF);
  }
  return 0;
}

// `count` samples of the set, sample_bytes() each: most significant byte
// first when the set says so, byte planes' samples least significant first.
template <class Rng>
std::vector<uint8_t> synthetic_samples(const SyntheticSet& d, int64_t count) {
  const int bytes = d.sample_bytes();
  std::vector<uint8_t> raw(size_t(count * bytes));
  Rng rng(42);
  const bool msb = d.msb_first && !d.planes();
  const uint64_t xmax = d.bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << d.bits) - 1;
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t v = synthetic_sample(d.shape, i, d.scanline, rng) & xmax;
    for (int b = 0; b < bytes; ++b) raw[size_t(i * bytes + b)] = uint8_t(v >> (8 * (msb ? bytes - 1 - b : b)));
  }
  return raw;
}

}  // namespace dalmer_bench

#endif
