// encoder_test.cpp - kapro_compress_memory and kapro_compress_bound: round
// trips through the decoder, the bits each block costs, the stream header,
// the output limit and the refusals.
#include <dalmer.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/decode_call.h"
#include "support/small_stack.h"
#include "support/stream_builder.h"
#include "support/stream_generator.h"

// The size field's 2^30 limit cannot be reached with samples in memory, so
// its writer is tested on its own (its symbols are hidden in the library).
#include "../src/encoder/header_writer.cpp"

namespace {

using dalmer_test::StreamBuilder;

constexpr uint32_t kMsb = KAPRO_MSB_FIRST;
constexpr uint32_t kPred = KAPRO_PREDICTIVE;
constexpr uint32_t kRaw = KAPRO_RAW;

int sample_bytes(int bits) {
  if (bits == 32 || bits == 64) return bits / 8;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

uint64_t max_sample(int bits) { return bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1; }

// Samples laid out as the decoder writes them.  Byte-plane samples keep
// byte j (plane j) at offset j.
std::vector<uint8_t> pack(const std::vector<uint64_t>& v, int bits, bool msb_first) {
  const int b = sample_bytes(bits);
  const bool planes = bits == 32 || bits == 64;
  std::vector<uint8_t> out;
  out.reserve(v.size() * size_t(b));
  for (uint64_t x : v)
    for (int i = 0; i < b; ++i)
      out.push_back(uint8_t(x >> (msb_first && !planes ? 8 * (b - 1 - i) : 8 * i)));
  return out;
}

int64_t count_of(const std::vector<uint8_t>& in, int bits) {
  return int64_t(in.size()) / sample_bytes(bits);
}

std::vector<uint8_t> compress(uint32_t mask, int bits, int J, int S,
                              const std::vector<uint8_t>& in) {
  const int64_t count = count_of(in, bits);
  const int64_t bound = kapro_compress_bound(mask, bits, J, S, count);
  EXPECT_GT(bound, 0);
  std::vector<uint8_t> out(size_t(std::max<int64_t>(bound, 1)));
  const int64_t r = kapro_compress_memory(mask, bits, J, S, in.data(), count, out.data(),
                                          int64_t(out.size()));
  EXPECT_GE(r, 0) << "compress";
  EXPECT_LE(r, bound);
  out.resize(size_t(std::max<int64_t>(r, 0)));
  return out;
}

void expect_round_trip(uint32_t mask, int bits, int J, int S, const std::vector<uint8_t>& in) {
  const std::vector<uint8_t> z = compress(mask, bits, J, S, in);
  const int64_t count = count_of(in, bits);
  dalmer_test::Decoded d = dalmer_test::decode(mask, bits, J, S, z, count);
  ASSERT_EQ(d.result, int64_t(in.size())) << d.messages;
  EXPECT_EQ(d.messages, "");
  const auto diff = std::mismatch(in.begin(), in.end(), d.out.begin());
  EXPECT_TRUE(diff.first == in.end()) << "first difference at byte " << (diff.first - in.begin());
}

enum class Data { constant, ramp, noise, steps, extremes };
constexpr Data kAllData[] = {Data::constant, Data::ramp, Data::noise, Data::steps,
                             Data::extremes};
const char* name(Data d) {
  switch (d) {
    case Data::constant: return "constant";
    case Data::ramp: return "ramp";
    case Data::noise: return "noise";
    case Data::steps: return "steps";
    case Data::extremes: return "extremes";
  }
  return "?";
}

std::vector<uint64_t> make_data(Data kind, int64_t count, int bits, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const uint64_t xmax = max_sample(bits);
  const uint64_t step = std::max<uint64_t>(1, xmax >> 6);
  std::vector<uint64_t> v(static_cast<size_t>(count));
  uint64_t level = xmax / 2;
  for (int64_t i = 0; i < count; ++i) {
    uint64_t x = 0;
    switch (kind) {
      case Data::constant: x = xmax / 3 * 2; break;
      case Data::ramp: x = uint64_t(i) * step; break;  // wraps at the width
      case Data::noise: x = rng(); break;
      case Data::steps:  // flat runs, jumps, now and then a little noise
        if (i % 37 == 0) level = rng();
        x = level + (i % 5 == 0 ? rng() % 4 : 0);
        break;
      case Data::extremes: x = (i / 3) % 2 ? xmax : 0; break;
    }
    v[size_t(i)] = x & xmax;
  }
  return v;
}

std::string describe(uint32_t mask, int bits, int J, int S, int64_t count) {
  return "mask " + std::to_string(mask) + " n=" + std::to_string(bits) + " J=" +
         std::to_string(J) + " S=" + std::to_string(S) + " count=" + std::to_string(count);
}

const std::vector<int> kWidths = [] {
  std::vector<int> w;
  for (int n = 1; n <= 31; ++n) w.push_back(n);
  w.push_back(32);
  w.push_back(64);
  return w;
}();

constexpr uint32_t kMasks[] = {0, kMsb, kPred, kMsb | kPred,
                               kRaw, kRaw | kMsb, kRaw | kPred, kRaw | kMsb | kPred};

// Every width and block size, against scanlines of every kind: a multiple of
// J, one more, a partial block at the end, one to 128 blocks, an interval and
// a bit, the header's largest, shorter than a block.  The mask and the data
// rotate through their kinds as the width and block size change.
TEST(EncoderRoundTrip, EveryWidthBlockSizeAndScanline) {
  for (int bits : kWidths) {
    for (int J = 2; J <= 64; J += 2) {
      const int scanlines[] = {J, J + 1, 3 * J + J / 2, 128 * J - 1, 128 * J,
                               128 * J + J / 2 + 1, 16384, 1, J - 1};
      int variant = 0;
      for (int S : scanlines) {
        ++variant;
        if (S < 1) continue;
        const uint32_t mask = kMasks[size_t(bits + J / 2 + variant) % 8];
        const Data kind = kAllData[size_t(bits + variant) % 5];
        int64_t count = std::min<int64_t>(2 * int64_t(S) + S / 3 + 1, 20000);
        // Keep streams of scanlines shorter than a block small: every
        // scanline is coded as a whole block.  (Long ones across several
        // input stages are decoded in EndOfInput.ScanlineShorterThanABlockAcrossChunks.)
        if (S < J) count = std::min<int64_t>(count, 150);
        SCOPED_TRACE(describe(mask, bits, J, S, count) + " " + name(kind));
        const auto samples = make_data(kind, count, bits, uint64_t(bits * 1000 + J * 10 + variant));
        expect_round_trip(mask, bits, J, S, pack(samples, bits, mask & kMsb));
        if (HasFailure()) return;
      }
    }
  }
}

// All masks and kinds of data for a few widths and block sizes, with counts
// that stop anywhere in a scanline.
TEST(EncoderRoundTrip, EveryMaskAndKindOfData) {
  for (int bits : {1, 8, 9, 16, 17, 24, 31, 32, 64}) {
    for (int J : {2, 8, 16, 32, 64}) {
      for (uint32_t mask : kMasks) {
        for (Data kind : kAllData) {
          for (int64_t count : {int64_t(0), int64_t(1), int64_t(J - 1), int64_t(5 * J + 3),
                                int64_t(128 * J + 1), int64_t(300 * J)}) {
            const int S = 130 * J + 2;
            SCOPED_TRACE(describe(mask, bits, J, S, count) + " " + name(kind));
            const auto samples = make_data(kind, count, bits, uint64_t(count) + J);
            expect_round_trip(mask, bits, J, S, pack(samples, bits, mask & kMsb));
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

TEST(EncoderRoundTrip, LongRawScanlines) {
  for (int S : {16385, 40000}) {
    const auto samples = make_data(Data::steps, 2 * S + 77, 12, uint64_t(S));
    expect_round_trip(kRaw | kPred, 12, 16, S, pack(samples, 12, false));
  }
}

// The coding parameters a well-formed generator case decodes with.
struct Coding {
  bool ok = false;
  uint32_t mask = 0;
  int bits = 0, J = 0, S = 0;
};

Coding coding_of(const dalmer_gen::Case& c) {
  Coding k;
  const bool planes = c.bits_per_pixel == 32 || c.bits_per_pixel == 64;
  if (c.options_mask & kRaw) {
    k = {true, c.options_mask & (kRaw | kMsb | kPred), c.bits_per_pixel, c.pixels_per_block,
         c.pixels_per_scanline};
    return k;
  }
  const std::vector<uint8_t>& b = c.bytes;
  if (b.size() < 4) return k;
  static const int widths[] = {7, 8, 9, 10, 12, 14, 15, 16};
  static const int blocks[] = {8, 10, 12, 16, 18, 20, 24, 32};
  static const int mults[] = {1, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 32, 34, 36, 40, 48};
  const uint32_t w = uint32_t(b[0]) << 8 | b[1];
  const uint32_t t = w << 16 | uint32_t(b[2]) << 8 | b[3];
  bool msb, pred;
  if (w & 0x8000) {
    msb = w >> 14 & 1;
    pred = (w >> 12 & 3) == 1;
    k.bits = widths[w >> 9 & 7];
    k.J = blocks[w >> 6 & 7];
    k.S = k.J * mults[w >> 2 & 15];
  } else if (w & 0x4000) {
    msb = t >> 29 & 1;
    pred = (t >> 26 & 7) == 1;
    k.bits = int(t >> 22 & 15) + 1;
    k.J = 2 * int(t >> 17 & 31) + 2;
    k.S = int(t >> 3 & 0x3FFF) + 1;
  } else {
    msb = t >> 28 & 1;
    pred = (t >> 25 & 7) == 1;
    k.bits = int(t >> 19 & 63) + 1;
    k.J = 2 * int(t >> 14 & 31) + 2;
    k.S = int(t & 0x3FFF) + 1;
  }
  if (planes) k.bits = c.bits_per_pixel;       // the planes' samples
  else if (k.bits >= 32) return k;             // 32 bits means byte planes here
  k.mask = (msb ? kMsb : 0) | (pred ? kPred : 0);
  k.ok = true;
  return k;
}

// The samples of the generator's well-formed cases, compressed again by the
// encoder, decode to themselves.
TEST(EncoderRoundTrip, GeneratorSampleSets) {
  int tried = 0;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    const dalmer_gen::Case c = dalmer_gen::well_formed_case(seed);
    const Coding k = coding_of(c);
    if (!k.ok || c.expected_result <= 0) continue;
    if (k.S < k.J) continue;  // see EveryWidthBlockSizeAndScanline
    ++tried;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + c.description);
    const size_t whole = c.expected_out.size() / size_t(sample_bytes(k.bits)) *
                         size_t(sample_bytes(k.bits));
    const std::vector<uint8_t> in(c.expected_out.begin(), c.expected_out.begin() + long(whole));
    expect_round_trip(k.mask, k.bits, k.J, k.S, in);
    if (HasFailure()) return;
  }
  EXPECT_GT(tried, 100);
}

// ---- what each block costs ----

// One raw block (or a few) with the stream the cheapest options give.
struct HandBlock {
  const char* what;
  uint32_t mask;
  int bits, J, S;
  std::vector<uint64_t> samples;
  std::vector<uint8_t> expected;
};

TEST(EncoderBlocks, HandCheckedStreams) {
  std::vector<HandBlock> cases;
  {
    // Pairs (0,1) (0,0) (1,0) (0,0): codes 2, 0, 1, 0; 11 bits against 13
    // for the fundamental sequence.
    StreamBuilder s(8, 8);
    s.second_extension().fs({2, 0, 1, 0});
    cases.push_back({"second extension", kRaw, 8, 8, 8, {0, 1, 0, 0, 1, 0, 0, 0}, s.bytes()});
  }
  {
    // 31 pairs (0,0) and one (7,0), code 28: 61 bits against 71 for the
    // fundamental sequence.
    StreamBuilder s(8, 64);
    s.second_extension();
    for (int i = 0; i < 31; ++i) s.fs(0);
    s.fs(28);
    std::vector<uint64_t> v(64, 0);
    v[62] = 7;
    cases.push_back({"second extension, largest code", kRaw, 8, 64, 64, v, s.bytes()});
  }
  {
    // Sum 31: FS 39 bits, k=1 29, k=2 29 (the smaller k wins), k=3 33,
    // no compression 64; (5, 9) rules out the second extension.
    StreamBuilder s(8, 8);
    s.split(1, {3, 1, 4, 1, 5, 9, 2, 6});
    cases.push_back({"split k=1", kRaw, 8, 8, 8, {3, 1, 4, 1, 5, 9, 2, 6}, s.bytes()});
  }
  {
    // k=5 (the largest for 3-bit IDs) takes 74 bits, plain samples 64.
    StreamBuilder s(8, 8);
    s.uncompressed().samples({200, 13, 255, 0, 77, 128, 5, 250});
    cases.push_back({"no compression", kRaw, 8, 8, 8, {200, 13, 255, 0, 77, 128, 5, 250},
                     s.bytes()});
  }
  {
    // Sum 8: FS 16 bits, k=1 18, second extension 23.
    StreamBuilder s(8, 8);
    s.option(1).fs({1, 2, 0, 1, 1, 0, 2, 1});
    cases.push_back({"fundamental sequence", kRaw, 8, 8, 8, {1, 2, 0, 1, 1, 0, 2, 1}, s.bytes()});
  }
  {
    // 10 blocks in one interval: a run of 2, a block, then a run of 7 to the
    // end of the interval, sent as the remainder of the segment.
    StreamBuilder s(8, 8);
    s.zero_block(1).option(1).fs({1, 2, 0, 1, 1, 0, 2, 1}).zero_block(4);
    std::vector<uint64_t> v(80, 0);
    const uint64_t b[] = {1, 2, 0, 1, 1, 0, 2, 1};
    std::copy(b, b + 8, v.begin() + 16);
    cases.push_back({"zero-block runs", kRaw, 8, 8, 80, v, s.bytes()});
  }
  {
    // A run of 6 that stops short of the segment's end is the FS value 6;
    // one of 4 is 3 even at the end of the interval.  The block between
    // them is three pairs (0,0) and (0,1): 7 bits as a second extension.
    StreamBuilder s(8, 8);
    s.zero_block(6).second_extension().fs({0, 0, 0, 2}).zero_block(3);
    std::vector<uint64_t> v(88, 0);
    v[6 * 8 + 7] = 1;
    cases.push_back({"short zero-block runs", kRaw, 8, 8, 88, v, s.bytes()});
  }
  {
    // 200 zero blocks in a scanline: intervals of 128 and 72 blocks, every
    // segment (64, 64 | 64, 8) a remainder of segment.
    StreamBuilder s(8, 8);
    s.zero_block(4).zero_block(4).zero_block(4).zero_block(4);
    cases.push_back({"segments and intervals", kRaw, 8, 8, 1600,
                     std::vector<uint64_t>(1600, 0), s.bytes()});
  }
  {
    // Predictive: reference 100, mapped values 0..6 (sum 21 over 7): FS 28
    // bits, k=1 23, k=2 24.
    StreamBuilder s(8, 8);
    s.option(2).sample(100);
    const uint64_t d[] = {0, 1, 2, 3, 4, 5, 6};
    for (uint64_t x : d) s.fs(x >> 1);
    for (uint64_t x : d) s.bits(x & 1, 1);
    cases.push_back({"predictive split", kRaw | kPred, 8, 8, 8,
                     {100, 100, 99, 100, 98, 100, 97, 100}, s.bytes()});
  }
  {
    // A constant predictive scanline: one zero-block run after the
    // reference sample, to the end of the interval.
    StreamBuilder s(12, 16);
    s.option(0).bit(0);  // ID 0, selector 0, then the reference sample
    s.sample(1234).fs(4);
    cases.push_back({"predictive zero run", kRaw | kPred | kMsb, 12, 16, 256,
                     std::vector<uint64_t>(256, 1234), s.bytes()});
  }
  {
    // J = 2: the reference block's single zero value is a 1-bit FS.
    StreamBuilder s(4, 2);
    s.option(1).sample(9).fs(0);
    cases.push_back({"predictive J=2", kRaw | kPred, 4, 2, 2, {9, 9}, s.bytes()});
  }
  {
    // A scanline of 5 with J = 4: the second block is filled with zeros,
    // which code cheapest outside predictive mode: pairs (1,0) (0,0).
    StreamBuilder s(8, 4);
    s.option(1).fs({1, 2, 1, 2}).second_extension().fs({1, 0});
    cases.push_back({"partial block", kRaw, 8, 4, 5, {1, 2, 1, 2, 1}, s.bytes()});
  }
  for (const HandBlock& h : cases) {
    SCOPED_TRACE(h.what);
    const auto in = pack(h.samples, h.bits, h.mask & kMsb);
    EXPECT_EQ(compress(h.mask, h.bits, h.J, h.S, in), h.expected);
    expect_round_trip(h.mask, h.bits, h.J, h.S, in);
  }
}

// The cheapest option for every block, worked out plainly: no zero blocks,
// non-predictive, so the stream is the sum of the blocks' costs.
uint64_t cheapest_block_bits(const std::vector<uint64_t>& v, int bits) {
  const int id = bits <= 8 ? 3 : bits <= 16 ? 4 : 5;
  const int max_k = (1 << id) - 3;
  uint64_t best = uint64_t(bits) * v.size();  // no compression
  for (int k = 0; k <= max_k; ++k) {
    uint64_t c = 0;
    for (uint64_t x : v) c += (x >> k) + 1 + uint64_t(k);
    best = std::min(best, c);
  }
  uint64_t c = 1;
  bool fits = true;
  for (size_t i = 0; i < v.size(); i += 2) {
    const uint64_t s = v[i] + v[i + 1];
    fits = fits && s <= 7;
    c += s * (s + 1) / 2 + v[i + 1] + 1;
  }
  if (fits) best = std::min(best, c);
  return best + uint64_t(id);
}

TEST(EncoderBlocks, SizeIsTheCheapestOptionOfEveryBlock) {
  std::mt19937_64 rng(99);
  for (int bits : {2, 5, 8, 11, 16, 20, 27}) {
    for (int J : {2, 8, 16, 32, 64}) {
      for (int scale = 0; scale <= bits; scale += scale < 3 ? 1 : 3) {
        // Values of up to `scale` bits, now and then a larger one, and no
        // block all zero (those make zero-block runs).
        const int S = 64 * J;
        std::vector<uint64_t> v(static_cast<size_t>(S));
        std::exponential_distribution<double> spread(1.0);
        for (auto& x : v) {
          x = rng() & ((uint64_t(1) << scale) - 1);
          if (rng() % 2) x = uint64_t(spread(rng) * double(uint64_t(1) << scale));
          if (rng() % 16 == 0) x = rng();
          x &= max_sample(bits);
        }
        for (int b = 0; b < S; b += J) {
          if (std::all_of(v.begin() + b, v.begin() + b + J, [](uint64_t x) { return x == 0; }))
            v[size_t(b + J - 1)] = 1;
        }
        uint64_t total = 0;
        for (int b = 0; b < S; b += J)
          total += cheapest_block_bits(std::vector<uint64_t>(v.begin() + b, v.begin() + b + J), bits);
        SCOPED_TRACE(describe(kRaw, bits, J, S, S) + " scale " + std::to_string(scale));
        EXPECT_EQ(compress(kRaw, bits, J, S, pack(v, bits, false)).size(), (total + 7) / 8);
      }
    }
  }
}

// The same with prediction, where the encoder codes the blocks after the
// first of each interval straight from the caller's buffer (the block
// coders picked at run time).  The samples are made from chosen mapped
// values by the inverse mapping, so every block's values are known; the
// first block of every interval maps to zeros (a one-block zero run: the
// option ID, the selector bit, the reference sample and a 1-bit FS
// codeword) and no other block is all zero.  Each interval also mixes in
// blocks of large and of small values, so that runs of blocks that no
// compression wins, and of blocks that second extension wins, start and end
// anywhere.
TEST(EncoderBlocks, PredictiveSizeIsTheCheapestOptionOfEveryBlock) {
  std::mt19937_64 rng(7);
  for (int bits : {5, 8, 12, 15, 16, 20}) {
    const uint64_t xmax = max_sample(bits);
    for (int J : {8, 16, 32}) {
      for (int scale = 0; scale <= bits; scale += scale < 3 ? 1 : 2) {
        // Intervals of 128 blocks, the last one shorter.
        const int blocks = 128 * 3 + 37;
        const int64_t count = int64_t(blocks) * J;
        std::exponential_distribution<double> spread(1.0);
        std::vector<uint64_t> mapped(static_cast<size_t>(count));
        for (int b = 0; b < blocks; ++b) {
          const uint64_t pick = rng() % 8;
          const int s = pick == 0 ? bits : pick == 1 ? 1 : scale;
          auto* v = mapped.data() + int64_t(b) * J;
          for (int i = 0; i < J; ++i) {
            uint64_t x = rng() & ((uint64_t(1) << s) - 1);
            if (rng() % 2) x = uint64_t(spread(rng) * double(uint64_t(1) << s));
            if (rng() % 32 == 0) x = rng();
            v[i] = b % 128 == 0 ? 0 : x & xmax;
          }
          if (b % 128 && std::all_of(v, v + J, [](uint64_t x) { return x == 0; })) v[J - 1] = 1;
        }
        // The inverse mapping, from a reference sample per interval.
        std::vector<uint64_t> samples(mapped.size());
        uint64_t previous = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
          if (i % size_t(128 * J) == 0) previous = rng() & xmax;
          const uint64_t d = mapped[i], p = previous;
          const uint64_t theta = std::min(p, xmax - p);
          uint64_t x;
          if (d <= 2 * theta)
            x = d % 2 ? p - (d + 1) / 2 : p + d / 2;
          else
            x = theta == p ? d : xmax - d;
          samples[i] = previous = x;
        }
        const int id = bits <= 8 ? 3 : bits <= 16 ? 4 : 5;
        uint64_t total = 0;
        for (int b = 0; b < blocks; ++b) {
          if (b % 128 == 0) {
            total += uint64_t(id + 2 + bits);
            continue;
          }
          const auto first = mapped.begin() + int64_t(b) * J;
          total += cheapest_block_bits(std::vector<uint64_t>(first, first + J), bits);
        }
        for (uint32_t mask : {kPred | kRaw, kPred | kRaw | kMsb}) {
          SCOPED_TRACE(describe(mask, bits, J, int(count), count) + " scale " +
                       std::to_string(scale));
          const auto in = pack(samples, bits, mask & kMsb);
          EXPECT_EQ(compress(mask, bits, J, int(count), in).size(), (total + 7) / 8);
        }
      }
    }
  }
}

// ---- the stream header ----

struct HeaderCase {
  uint32_t mask;
  int bits, J, S;
  int64_t count;
  std::vector<uint8_t> expected;  // header bytes
};

TEST(EncoderHeader, ShortestFormAndDeclaredCount) {
  const HeaderCase cases[] = {
      // Short form: 12 bits, J 16, scanline 16 x 16; 16 scanlines declared.
      {kMsb | kPred, 12, 16, 256, 4096, {0xD8, 0xDC, 0x84}},
      {0, 7, 8, 8, 8, {0x80, 0x00, 0x80}},
      {kMsb, 16, 32, 32 * 48, 3 * 32 * 48, {0xCF, 0xFC, 0x8D}},
      // Long form: scanline 1000 is no multiple the short form knows.
      {kMsb | kPred, 12, 16, 1000, 1000, {0x66, 0xCE, 0x1F, 0x38, 0x80}},
      {0, 1, 2, 1, 1, {0x40, 0x00, 0x00, 0x00, 0x80}},
      // Extended form for widths above 16.
      {kMsb, 24, 16, 2048, 2048, {0x30, 0xB9, 0xC7, 0xFF, 0x80}},
      {0, 31, 64, 16384, 16384, {0x20, 0xF7, 0xFF, 0xFF, 0x80}},
      // Counts the size table does not list: four bytes.
      {kMsb | kPred, 12, 16, 256, 7, {0xD8, 0xDC, 0x40, 0x00, 0x00, 0x07}},
      {kMsb | kPred, 12, 16, 256, 256 * 4001, {0xD8, 0xDC, 0x40, 0x0F, 0xA1, 0x00}},
      {kMsb | kPred, 12, 16, 1000, 999, {0x66, 0xCE, 0x1F, 0x38, 0x40, 0x00, 0x03, 0xE7}},
      // No samples: an entry of zero scanlines.
      {kPred, 8, 8, 8, 0, {0x92, 0x00, 0xF9}},
      // Byte planes: width 8, the plane samples counted, the plane count in
      // the unread low bits.
      {kMsb, 32, 16, 256, 64, {0xC2, 0xDD, 0x80}},
      {kPred, 64, 16, 256, 64, {0x92, 0xDE, 0x81}},
      {0, 32, 16, 100, 25, {0x41, 0xCE, 0x03, 0x19, 0x80}},
      {0, 64, 16, 100, 25, {0x41, 0xCE, 0x03, 0x1A, 0x81}},
  };
  for (const HeaderCase& h : cases) {
    SCOPED_TRACE(describe(h.mask, h.bits, h.J, h.S, h.count));
    const std::vector<uint8_t> in(size_t(h.count * sample_bytes(h.bits)), 0);
    const std::vector<uint8_t> z = compress(h.mask, h.bits, h.J, h.S, in);
    ASSERT_GE(z.size(), h.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(z.begin(), z.begin() + long(h.expected.size())), h.expected);
  }
}

TEST(EncoderHeader, SizeFieldLimits) {
  struct Size {
    int64_t samples;
    int32_t scanline;
    std::vector<uint8_t> expected;
  };
  const Size cases[] = {
      {4096 * 7, 7, {0x8C}},         // 2^12 scanlines
      {3072 * 5, 5, {0x80 + 23}},    // 3 x 2^10
      {2176, 1, {0x80 + 50}},        // 17 x 2^7
      {500 * 3, 3, {0x80 + 70}},     // 25 x 20
      {4000, 1, {0x80 + 120}},       // the table's last entry
      {4100, 1, {0x40, 0x00, 0x10, 0x04}},
      {(int64_t(1) << 30) - 1, 3, {0x7F, 0xFF, 0xFF, 0xFF}},
      {int64_t(1) << 30, 3, {0x00}},  // too many to declare
      {int64_t(1) << 40, 256, {0x00}},
  };
  for (const Size& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples));
    uint8_t out[4] = {};
    const int n = dalmer::enc::write_size_field(c.samples, c.scanline, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expected);
  }
}

// ---- the output buffer ----

TEST(EncoderOutput, NeverWritesPastTheCapacity) {
  for (uint32_t mask : {kPred, kRaw}) {
    const auto samples = make_data(Data::steps, 3000, 12, 5);
    const auto in = pack(samples, 12, false);
    const std::vector<uint8_t> full = compress(mask, 12, 16, 256, in);
    const int64_t size = int64_t(full.size());
    for (int64_t cap = 0; cap <= size; ++cap) {
      std::vector<uint8_t> out(size_t(size + 16), dalmer_test::kCanary);
      const int64_t r = kapro_compress_memory(mask, 12, 16, 256, in.data(), 3000, out.data(), cap);
      SCOPED_TRACE("capacity " + std::to_string(cap));
      EXPECT_EQ(r, cap < size ? KAPRO_OUTPUT_TOO_SMALL : size);
      EXPECT_TRUE(std::all_of(out.begin() + cap, out.end(),
                              [](uint8_t b) { return b == dalmer_test::kCanary; }));
      if (r == size) {
        EXPECT_TRUE(std::equal(full.begin(), full.end(), out.begin()));
      }
    }
  }
}

// The bound holds for the costliest data: full-range noise and extremes,
// scanlines shorter than a block, every width.
TEST(EncoderOutput, BoundHoldsForTheWorstData) {
  for (int bits : kWidths) {
    for (int J : {2, 16, 64}) {
      for (int S : {1, J - 1, J + 1, 129 * J}) {
        if (S < 1) continue;
        for (Data kind : {Data::noise, Data::extremes}) {
          const int64_t count = std::min<int64_t>(3 * S, 4000);
          const auto in = pack(make_data(kind, count, bits, 7), bits, true);
          for (uint32_t mask : {kMsb, kMsb | kPred}) {
            SCOPED_TRACE(describe(mask, bits, J, S, count));
            const int64_t bound = kapro_compress_bound(mask, bits, J, S, count);
            std::vector<uint8_t> out(static_cast<size_t>(bound));
            const int64_t r = kapro_compress_memory(mask, bits, J, S, in.data(), count,
                                                    out.data(), bound);
            EXPECT_GT(r, 0);
            EXPECT_LE(bound, KAPRO_COMPRESS_BOUND(bits, J, S, count));
          }
        }
      }
    }
  }
}

// Usable where a constant is needed.
static_assert(KAPRO_COMPRESS_BOUND(16, 16, 256, 65536) > 2 * 65536, "bound");

// The bound counts only the blocks the stream can hold: a long raw scanline
// costs nothing beyond its samples' intervals.
TEST(EncoderOutput, BoundFollowsTheSamplesNotTheScanline) {
  // 100 samples in one interval of 128 blocks of 16: at most 128 blocks of
  // 3 + 8 * 16 bits.
  EXPECT_EQ(kapro_compress_bound(kRaw, 8, 16, 1 << 30, 100), 8 + (128 * 131 + 7) / 8);
  // Two whole scanlines of 10 blocks, and 3 samples of a third scanline,
  // which is one interval, coded in full.
  EXPECT_EQ(kapro_compress_bound(0, 16, 16, 160, 323), 8 + (30 * (4 + 256) + 7) / 8);
  // A scanline of 313 blocks (the last one partial), then 3 samples in an
  // interval of 128 blocks.
  EXPECT_EQ(kapro_compress_bound(0, 16, 16, 5000, 5003), 8 + (441 * (4 + 256) + 7) / 8);
  // Scanlines of one sample are a block each.
  EXPECT_EQ(kapro_compress_bound(kRaw, 20, 64, 1, 1000), 8 + (1000 * (5 + 20 * 64) + 7) / 8);
  EXPECT_EQ(kapro_compress_bound(0, 8, 16, 256, 0), 8);
  EXPECT_EQ(kapro_compress_bound(kRaw, 64, 2, 1, INT64_MAX / 8), KAPRO_INVALID_PARAMETER);
}

// ---- refusals ----

TEST(EncoderArguments, RefusedParameters) {
  struct Bad {
    const char* what;
    uint32_t mask;
    int bits, J, S;
    int64_t count;
  };
  const Bad cases[] = {
      {"width 0", 0, 0, 16, 256, 10},      {"width 33", kRaw, 33, 16, 256, 10},
      {"width 48", 0, 48, 16, 256, 10},    {"width 65", 0, 65, 16, 256, 10},
      {"width -8", 0, -8, 16, 256, 10},    {"odd block", 0, 8, 15, 256, 10},
      {"block 0", 0, 8, 0, 256, 10},       {"block 66", kRaw, 8, 66, 256, 10},
      {"block -2", 0, 8, -2, 256, 10},     {"scanline 0", kRaw, 8, 16, 0, 10},
      {"scanline -1", 0, 8, 16, -1, 10},   {"header scanline 16385", 0, 8, 16, 16385, 10},
      {"negative count", kRaw, 8, 16, 256, -1},
  };
  std::vector<uint8_t> in(64, 0), out(256, 0);
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(kapro_compress_memory(b.mask, b.bits, b.J, b.S, in.data(), b.count, out.data(),
                                    int64_t(out.size())),
              KAPRO_INVALID_PARAMETER);
    EXPECT_EQ(kapro_compress_bound(b.mask, b.bits, b.J, b.S, b.count), KAPRO_INVALID_PARAMETER);
  }
  EXPECT_EQ(kapro_compress_memory(0, 8, 16, 256, nullptr, 1, out.data(), 256),
            KAPRO_INVALID_PARAMETER);
  EXPECT_EQ(kapro_compress_memory(0, 8, 16, 256, in.data(), 1, nullptr, 256),
            KAPRO_INVALID_PARAMETER);
  EXPECT_EQ(kapro_compress_memory(0, 8, 16, 256, in.data(), 1, out.data(), -1),
            KAPRO_INVALID_PARAMETER);
  // Nothing to code needs no buffers beyond the header.
  EXPECT_EQ(kapro_compress_memory(kRaw, 8, 16, 256, nullptr, 0, nullptr, 0), 0);
}

TEST(EncoderArguments, SamplesWiderThanTheWidth) {
  struct Wide {
    int bits;
    uint32_t mask;
    uint64_t sample;
  };
  const Wide cases[] = {{1, 0, 2},         {7, kPred, 128},        {12, kMsb, 0x1000},
                        {12, 0, 0xF000},   {12, kPred | kMsb, 0x8000}, {24, kPred, 0x1000000},
                        {31, 0, 0x80000000}};
  for (const Wide& w : cases) {
    // In the first block of an interval, and in a whole block after it
    // (which the coder may read straight from the buffer), as the first or
    // the second of two such blocks.
    for (int at : {77, 40, 20}) {
      SCOPED_TRACE("width " + std::to_string(w.bits) + " at " + std::to_string(at));
      std::vector<uint64_t> v(100, 1);
      v[size_t(at)] = w.sample;
      const auto in = pack(v, w.bits, w.mask & kMsb);
      std::vector<uint8_t> out(4096);
      EXPECT_EQ(kapro_compress_memory(w.mask, w.bits, 16, 64, in.data(), 100, out.data(), 4096),
                KAPRO_SAMPLE_TOO_LARGE);
    }
  }
}

TEST(EncoderArguments, OtherMaskBitsAreIgnored) {
  const auto samples = make_data(Data::steps, 1000, 10, 3);
  for (uint32_t mask : kMasks) {
    const auto in = pack(samples, 10, mask & kMsb);
    EXPECT_EQ(compress(mask | 0xFFFFFF4Fu, 10, 16, 320, in), compress(mask, 10, 16, 320, in));
  }
}

// ---- threads ----

TEST(EncoderThreads, CallsAtTheSameTimeGiveTheSameStreams) {
  struct Job {
    uint32_t mask;
    int bits, J, S;
    std::vector<uint8_t> in, expected, got;
  };
  std::vector<Job> jobs;
  for (int i = 0; i < 8; ++i) {
    const int bits = i % 2 ? 64 : 13;
    Job j{kMasks[size_t(i)], bits, 8 + 4 * i, 1000 + i, {}, {}, {}};
    j.in = pack(make_data(kAllData[size_t(i) % 5], 20000, bits, uint64_t(i)), bits, j.mask & kMsb);
    j.expected = compress(j.mask, j.bits, j.J, j.S, j.in);
    jobs.push_back(std::move(j));
  }
  std::vector<std::thread> threads;
  for (Job& j : jobs) {
    threads.emplace_back([&j] {
      const int64_t count = count_of(j.in, j.bits);
      for (int round = 0; round < 5; ++round) {
        std::vector<uint8_t> out(size_t(kapro_compress_bound(j.mask, j.bits, j.J, j.S, count)));
        const int64_t r = kapro_compress_memory(j.mask, j.bits, j.J, j.S, j.in.data(), count,
                                                out.data(), int64_t(out.size()));
        out.resize(size_t(std::max<int64_t>(r, 0)));
        if (out != j.expected) j.got = out;  // keep a difference for the main thread
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Job& j : jobs) EXPECT_TRUE(j.got.empty()) << describe(j.mask, j.bits, j.J, j.S, 0);
}

TEST(EncoderThreads, RunsOnASmallStack) {
  struct Call {
    uint32_t mask;
    int bits, J, S;
    int64_t count;
    std::vector<uint8_t> in, out;
    int64_t result = 0;
  };
  // Byte planes, and whole blocks of 64 samples (the largest the block
  // coder takes at once).
  Call calls[] = {{kPred, 64, 64, 16384, 50000, {}, {}, 0}, {kPred, 16, 64, 16384, 50000, {}, {}, 0}};
  for (Call& call : calls) {
    SCOPED_TRACE("width " + std::to_string(call.bits));
    call.in = pack(make_data(Data::noise, call.count, call.bits, 1), call.bits, false);
    call.out.resize(size_t(kapro_compress_bound(call.mask, call.bits, call.J, call.S, call.count)));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, dalmer_test::small_stack_size(32 * 1024)), 0);
    pthread_t thread;
    auto body = [](void* p) -> void* {
      Call& c = *static_cast<Call*>(p);
      c.result = kapro_compress_memory(c.mask, c.bits, c.J, c.S, c.in.data(), c.count,
                                       c.out.data(), int64_t(c.out.size()));
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_GT(call.result, 0);
  }
}

}  // namespace
