// encoder_pinned_streams_test.cpp - the encoder's output, byte for byte, on
// a fixed set of generated inputs.
//
// The encoder picks the cheapest option of every block, so any change to the
// bytes it writes is either a change of the format's use (which must not
// happen silently) or a fault.  Speed work on the encoder must leave these
// streams exactly as they are.  Each case gives the stream's length and a
// 64-bit FNV-1a digest of its bytes; the round trip is checked too.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/decode_call.h"

namespace {

constexpr uint32_t kMsb = KAPRO_MSB_FIRST;
constexpr uint32_t kPred = KAPRO_PREDICTIVE;
constexpr uint32_t kRaw = KAPRO_RAW;

enum class Kind {
  mixed,     // stretches of flat, gently and steeply varying and random samples
  constant,  // one value throughout: zero-block runs
  noise,     // uniform: no compression
  sparse,    // a level with rare small steps off it: zero blocks, second extension
};

// Samples of `bits` bits (64-bit values for byte planes).  Only the
// generator's raw output is used, so the data are the same on every
// platform.
std::vector<uint64_t> make_samples(Kind kind, int bits, int64_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  std::vector<uint64_t> v(static_cast<size_t>(count));
  uint64_t x = rng() & mask;
  int64_t left = 0;
  uint64_t step = 0;  // 0: flat, ~0: random, else the walk's largest step
  for (int64_t i = 0; i < count; ++i) {
    switch (kind) {
      case Kind::constant: x = mask / 5 * 3; break;
      case Kind::noise: x = rng() & mask; break;
      case Kind::sparse:
        if (left-- == 0) {
          left = int64_t(rng() % 5000);
          step = rng() & mask;  // the level
        }
        x = step;
        if (rng() % 16 == 0) x += rng() % 5 - 2;
        break;
      case Kind::mixed:
        if (left-- == 0) {
          left = int64_t(rng() % 3000);
          const uint64_t pick = rng() % 8;
          step = pick == 0 ? 0 : pick == 1 ? ~uint64_t(0) : pick < 5 ? 3 : (mask >> 4) | 1;
        }
        if (step == ~uint64_t(0))
          x = rng();
        else if (step)
          x += rng() % (2 * step + 1) - step;  // wraps at the width below
        break;
    }
    x &= mask;
    v[size_t(i)] = x;
  }
  return v;
}

int sample_bytes(int bits) {
  if (bits == 32 || bits == 64) return bits / 8;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

std::vector<uint8_t> pack(const std::vector<uint64_t>& v, int bits, bool msb_first) {
  const int b = sample_bytes(bits);
  const bool planes = bits == 32 || bits == 64;
  std::vector<uint8_t> out;
  for (uint64_t x : v)
    for (int i = 0; i < b; ++i)
      out.push_back(uint8_t(x >> (msb_first && !planes ? 8 * (b - 1 - i) : 8 * i)));
  return out;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

struct PinnedCase {
  const char* what;
  uint32_t mask;
  int bits, J, S;
  Kind kind;
  int64_t count;
  uint64_t seed;
  int64_t size;     // bytes of the stream
  uint64_t digest;  // FNV-1a of them
};

const PinnedCase kCases[] = {
    {"16-bit, the usual parameters", kPred, 16, 16, 1024, Kind::mixed, 65536, 1,
     70154, 0x190281cfaaf5321f},
    {"16-bit, most significant byte first", kPred | kMsb, 16, 16, 8192, Kind::mixed, 65536, 2,
     82548, 0x271438bd5370b88f},
    {"16-bit, blocks of 32, raw", kPred | kRaw, 16, 32, 4096, Kind::mixed, 50000, 3,
     59484, 0x5a725103fe650e10},
    {"16-bit, blocks of 8, partial blocks", kPred, 16, 8, 1001, Kind::mixed, 40040, 4,
     39779, 0x5575537369c05235},
    {"16-bit, blocks of 64, no prediction", 0, 16, 64, 8192, Kind::mixed, 65536, 5,
     129872, 0x16453241e02ce8ae},
    {"16-bit uniform", kPred, 16, 16, 2048, Kind::noise, 32768, 6,
     66562, 0xdace18dff8222af3},
    {"16-bit constant", kPred, 16, 16, 4096, Kind::constant, 40000, 7,
     98, 0xe69d580ed1ac2cfd},
    {"12-bit, short scanlines", kPred, 12, 16, 500, Kind::mixed, 50000, 8,
     36007, 0x3a7ee4a3ba8d6229},
    {"11-bit, no prediction", 0, 11, 16, 2048, Kind::mixed, 40000, 9,
     54779, 0xcb6043f4ec8f3493},
    {"8-bit", kPred, 8, 16, 3000, Kind::mixed, 60000, 10,
     35535, 0x4d0fd2da43d8a0f6},
    {"24-bit, blocks of 32", kPred | kMsb, 24, 32, 4096, Kind::mixed, 40000, 11,
     70714, 0x14c52154badf84b4},
    {"31-bit", kPred, 31, 16, 1024, Kind::mixed, 20000, 12,
     43867, 0x4fd72208da86b888},
    {"2-bit, blocks of 2", kPred, 2, 2, 100, Kind::mixed, 20000, 13,
     7299, 0x04b9cb70f4ee4421},
    {"32-bit byte planes", kPred, 32, 16, 1024, Kind::mixed, 20000, 14,
     25718, 0x976c7300935806a8},
    {"16-bit, sparse steps", kPred, 16, 16, 4096, Kind::sparse, 60000, 16,
     8341, 0xa089494f5553b4b9},
    {"12-bit, sparse steps, blocks of 32", kPred | kMsb, 12, 32, 2048, Kind::sparse, 40000, 17,
     6064, 0x3fbf6d147a33eb3f},
    {"8-bit, sparse steps, blocks of 64", kPred, 8, 64, 4096, Kind::sparse, 40000, 18,
     5977, 0x7e4ae18a11ef3d88},
    {"4-bit, sparse steps, blocks of 8", kPred, 4, 8, 1024, Kind::sparse, 40000, 19,
     5165, 0xfc00679fedb8c774},
    {"64-bit byte planes", kPred, 64, 16, 2048, Kind::mixed, 10000, 15,
     44902, 0x4074214e3efb4da0},
};

TEST(EncoderPinnedStreams, BytesStayTheSame) {
  for (const PinnedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> in =
        pack(make_samples(c.kind, c.bits, c.count, c.seed), c.bits, (c.mask & kMsb) != 0);
    const int64_t bound = kapro_compress_bound(c.mask, c.bits, c.J, c.S, c.count);
    std::vector<uint8_t> z(static_cast<size_t>(bound));
    const int64_t n =
        kapro_compress_memory(c.mask, c.bits, c.J, c.S, in.data(), c.count, z.data(), bound);
    ASSERT_GT(n, 0);
    z.resize(size_t(n));
    char got[64];
    std::snprintf(got, sizeof got, "%lld, 0x%016llx", static_cast<long long>(n),
                  static_cast<unsigned long long>(fnv1a(z)));
    EXPECT_EQ(n, c.size) << "now " << got;
    EXPECT_EQ(fnv1a(z), c.digest) << "now " << got;

    const dalmer_test::Decoded d = dalmer_test::decode(c.mask, c.bits, c.J, c.S, z, c.count);
    ASSERT_EQ(d.result, int64_t(in.size())) << d.messages;
    ASSERT_GE(d.out.size(), in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), d.out.begin()));
  }
}

}  // namespace
