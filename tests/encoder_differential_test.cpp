// encoder_differential_test.cpp - the encoder's raw streams, byte for byte,
// against the plain reference encoder (support/reference_encoder.h).
//
// The samples are made block by block from chosen mapped values through the
// inverse mapping, so that each mix of blocks is what the case says: zero
// blocks in short and long runs across segment and interval ends, a few
// small values (second extension and k = 0), values of 7 or less throughout
// (k = 1 and 2, and blocks of 60 bits and more), a value above 7 now and
// then, and noise; levels in the middle of the range and at either end,
// where the mapping folds.  CI runs these with every block coder the
// machine has (scripts/test-encoder-variants.sh and the portable build).
#include <dalmer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/reference_encoder.h"

namespace {

constexpr uint32_t kMsb = KAPRO_MSB_FIRST;
constexpr uint32_t kPred = KAPRO_PREDICTIVE;
constexpr uint32_t kRaw = KAPRO_RAW;

// Weights of the kinds of block in a case.
struct Mix {
  const char* name;
  int zero, sparse, small, high, big, noise;
};
constexpr Mix kQuiet{"quiet", 60, 34, 3, 1, 1, 1};
constexpr Mix kRuns{"long runs", 96, 3, 1, 0, 0, 0};
constexpr Mix kDense{"dense small values", 5, 20, 45, 30, 0, 0};
constexpr Mix kMixed{"mixed", 25, 25, 15, 10, 15, 10};

// Mapped values for `count` samples; the first sample of every interval
// (the reference) gets none and is left 0 here.
std::vector<uint32_t> mapped_values(const Mix& mix, int bits, int J, int64_t count,
                                    std::mt19937_64& rng) {
  const uint32_t xmax = uint32_t((uint64_t(1) << bits) - 1);
  const int total = mix.zero + mix.sparse + mix.small + mix.high + mix.big + mix.noise;
  std::vector<uint32_t> v(size_t(count), 0);
  for (int64_t b = 0; b < count; b += J) {
    uint32_t* block = v.data() + b;
    const int n = int(std::min<int64_t>(J, count - b));
    int pick = int(rng() % uint64_t(total));
    const auto is = [&](int weight) {
      pick -= weight;
      return pick < 0;
    };
    if (is(mix.zero)) continue;
    if (is(mix.sparse)) {
      for (int i = 0, many = 1 + int(rng() % 3); i < many; ++i)
        block[rng() % uint64_t(n)] = 1 + uint32_t(rng() % 4);
    } else if (is(mix.small)) {
      for (int i = 0; i < n; ++i) block[i] = uint32_t(rng() % 8);
    } else if (is(mix.high)) {
      for (int i = 0; i < n; ++i) block[i] = 4 + uint32_t(rng() % 4);
    } else if (is(mix.big)) {
      block[rng() % uint64_t(n)] = 1 + uint32_t(rng() % 4);
      block[rng() % uint64_t(n)] = 8 + uint32_t(rng() % 33);
    } else {
      for (int i = 0; i < n; ++i) block[i] = uint32_t(rng());
    }
    for (int i = 0; i < n; ++i) block[i] &= xmax;
  }
  return v;
}

// Samples whose mapped prediction errors are v, from a level at the
// start of every reference interval: in the middle of the range or within 3
// of either end.
std::vector<uint32_t> samples_of(const std::vector<uint32_t>& v, int bits, int J, int S,
                                 std::mt19937_64& rng) {
  const uint64_t xmax = (uint64_t(1) << bits) - 1;
  const int64_t interval = std::min<int64_t>(128 * int64_t(J), S);
  std::vector<uint32_t> x(v.size());
  uint64_t p = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (int64_t(i) % S % interval == 0) {
      const uint64_t where = rng() % 3, off = rng() % 4;
      p = where == 0 ? xmax / 2 : where == 1 ? std::min(off, xmax) : xmax - std::min(off, xmax);
      x[i] = uint32_t(p);
      continue;
    }
    const uint64_t d = v[i], theta = std::min(p, xmax - p);
    if (d <= 2 * theta)
      p = d % 2 ? p - (d + 1) / 2 : p + d / 2;
    else
      p = theta == p ? d : xmax - d;
    x[i] = uint32_t(p);
  }
  return x;
}

std::vector<uint8_t> pack(const std::vector<uint32_t>& x, int bits, bool msb_first) {
  const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
  std::vector<uint8_t> out;
  for (uint32_t s : x)
    for (int i = 0; i < bytes; ++i)
      out.push_back(uint8_t(s >> (8 * (msb_first ? bytes - 1 - i : i))));
  return out;
}

std::vector<uint8_t> compress(uint32_t mask, int bits, int J, int S,
                              const std::vector<uint8_t>& in, int64_t count, int64_t capacity) {
  std::vector<uint8_t> out(size_t(std::max<int64_t>(capacity, 1)));
  const int64_t r = kapro_compress_memory(mask, bits, J, S, in.data(), count, out.data(), capacity);
  out.resize(size_t(std::max<int64_t>(r, 0)));
  if (r < 0) out.clear();
  return out;
}

struct Case {
  const Mix& mix;
  uint32_t mask;
  int bits, J, S;
  int64_t count;
};

const Case kCases[] = {
    // Blocks of 16 samples of up to 16 bits: the vector coders' ground.
    {kQuiet, kPred, 16, 16, 2048, 200000},
    {kQuiet, kPred | kMsb, 16, 16, 1120, 100000},  // 70 blocks: a short second segment
    {kQuiet, kPred, 12, 16, 1000, 60000},          // a partial block ends every scanline
    {kQuiet, kPred, 8, 16, 4096, 100000},
    {kQuiet, kPred, 5, 16, 2048, 50000},
    {kRuns, kPred, 16, 16, 2048, 300000},
    {kRuns, kPred, 8, 16, 8192, 200000},
    {kRuns, kPred | kMsb, 13, 16, 1040, 100000},
    {kDense, kPred, 16, 16, 2048, 100000},
    {kDense, kPred, 7, 16, 3000, 60000},
    {kMixed, kPred, 16, 16, 2048, 100000},
    {kMixed, kPred | kMsb, 10, 16, 16384, 100000},
    {kMixed, kPred, 4, 16, 2048, 40000},
    // Other block sizes, widths and no prediction: the portable and AVX2 paths.
    {kQuiet, kPred, 16, 8, 1024, 50000},
    {kQuiet, kPred, 20, 32, 4096, 50000},
    {kMixed, kPred, 24, 64, 8192, 50000},
    {kMixed, kPred, 2, 2, 100, 20000},
    {kRuns, 0, 11, 16, 2048, 60000},
    {kMixed, kMsb, 16, 16, 2048, 60000},
};

TEST(EncoderDifferential, StreamsAreTheReferenceEncodersBytes) {
  uint64_t seed = 0;
  for (const Case& c : kCases) {
    std::mt19937_64 rng(++seed);
    // Without prediction the values are the samples.
    const std::vector<uint32_t> v = mapped_values(c.mix, c.bits, c.J, c.count, rng);
    const std::vector<uint32_t> x = c.mask & kPred ? samples_of(v, c.bits, c.J, c.S, rng) : v;
    const uint32_t mask = c.mask | kRaw;
    SCOPED_TRACE(std::string(c.mix.name) + ", mask " + std::to_string(mask) + " n=" +
                 std::to_string(c.bits) + " J=" + std::to_string(c.J) + " S=" +
                 std::to_string(c.S));
    const std::vector<uint8_t> expected =
        dalmer_model::encode_raw(c.mask & kPred, c.bits, c.J, c.S, x);
    const std::vector<uint8_t> in = pack(x, c.bits, c.mask & kMsb);
    const int64_t bound = kapro_compress_bound(mask, c.bits, c.J, c.S, c.count);
    const std::vector<uint8_t> got = compress(mask, c.bits, c.J, c.S, in, c.count, bound);
    ASSERT_EQ(got.size(), expected.size());
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
    // The same bytes into a buffer of exactly their size, where the coders
    // meet the end of the output; one byte less is refused.
    const int64_t size = int64_t(expected.size());
    EXPECT_TRUE(compress(mask, c.bits, c.J, c.S, in, c.count, size) == expected);
    std::vector<uint8_t> small(size_t(size - 1));
    EXPECT_EQ(kapro_compress_memory(mask, c.bits, c.J, c.S, in.data(), c.count, small.data(),
                                    size - 1),
              KAPRO_OUTPUT_TOO_SMALL);
  }
}

}  // namespace
