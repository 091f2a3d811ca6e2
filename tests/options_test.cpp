// The coding options: fundamental sequence, split sample, zero-block runs
// and second extension, in non-predictive mode so the values are the samples.
#include <gtest/gtest.h>

#include <random>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

namespace {

std::vector<uint32_t> as_u32(const std::vector<uint64_t>& v) {
  return std::vector<uint32_t>(v.begin(), v.end());
}

std::vector<uint32_t> repeat(uint32_t value, size_t n) { return std::vector<uint32_t>(n, value); }

}  // namespace

TEST(FundamentalSequence, CodewordsOfEveryLengthAndAlignment) {
  // Values 0, 7 (one lookup), 8 (a skipped byte), 40 (five), and long runs
  // that cross several 16-bit words and the reader's 56-bit groups (the
  // longest it finishes itself has 111 zeros), each at several bit offsets.
  const std::vector<uint64_t> values = {0, 7, 8, 40, 0, 1, 2, 55, 56, 57, 63, 64, 111, 112, 200, 9};
  for (int lead = 0; lead < 16; ++lead) {
    SCOPED_TRACE(lead);
    StreamBuilder s(8, 16);
    s.uncompressed();  // a leading block shifts the FS block by `lead` bits
    for (int i = 0; i < 16; ++i) s.sample(i < lead ? 255 : 0);
    s.option(1);
    for (uint64_t v : values) s.fs(v);
    Decoded d = decode(KAPRO_RAW, 8, 16, 32, s.bytes(), 32, std::nullopt);
    ASSERT_EQ(d.messages, "");
    auto got = d.samples(1, true);
    ASSERT_EQ(got.size(), 32u);
    std::vector<uint32_t> expected;
    for (uint64_t v : values) expected.push_back(uint32_t(v & 0xFF));  // low byte of each
    EXPECT_EQ(std::vector<uint32_t>(got.begin() + 16, got.end()), expected);
  }
}

TEST(FundamentalSequence, LargeValueWrittenAsItsLowBits) {
  StreamBuilder s(8, 2);
  s.option(1).fs({300, 5});
  Decoded d = decode(KAPRO_RAW, 8, 2, 2, s.bytes(), 2);
  EXPECT_EQ(d.samples(1, true), (std::vector<uint32_t>{44, 5}));
}

TEST(SplitSample, EveryKAtEveryWidthClass) {
  // Random blocks for every split parameter of each option-ID width, with J a
  // multiple of 8 and not.
  std::mt19937 rng(7);
  struct Case { int width; int max_k; };
  for (Case c : {Case{8, 5}, Case{16, 13}, Case{24, 29}}) {
    for (int J : {8, 10, 16, 64, 2}) {
      for (int k = 1; k <= c.max_k; ++k) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " J " << J << " k " << k);
        StreamBuilder s(c.width, J);
        std::vector<uint64_t> values;
        for (int i = 0; i < J; ++i) {
          uint64_t high = rng() % 4;
          uint64_t low = rng() & ((uint64_t(1) << k) - 1);
          uint64_t v = (high << k) | low;
          values.push_back(v);
        }
        s.split(k, values);
        const int bytes = c.width <= 8 ? 1 : c.width <= 16 ? 2 : 4;
        Decoded d = decode(KAPRO_RAW | KAPRO_MSB_FIRST, c.width, J, J, s.bytes(), J);
        ASSERT_EQ(d.messages, "");
        std::vector<uint32_t> expected;
        for (uint64_t v : values) expected.push_back(uint32_t(v) & (bytes == 4 ? ~0u : (1u << (8 * bytes)) - 1));
        EXPECT_EQ(d.samples(bytes, true), expected);
      }
    }
  }
}

TEST(SplitSample, HighPartsComeFirstThenTheLowParts) {
  // k = 5, J = 8 with 8-bit samples: eight codewords, then 40 low bits.
  StreamBuilder s(8, 8);
  s.option(6).fs({0, 1, 2, 3, 4, 5, 6, 7});
  for (int i = 0; i < 8; ++i) s.bits(uint64_t(i), 5);
  Decoded d = decode(KAPRO_RAW, 8, 8, 8, s.bytes(), 8);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 8; ++i) expected.push_back((i << 5 | i) & 0xFF);
  EXPECT_EQ(d.samples(1, true), expected);
}

TEST(SplitSample, PairPatternsAndFullReads) {
  // High parts (0,0), (1,0), (0,1), (1,1), then (0,2) and (2,0), which start
  // like the short patterns but are not.
  StreamBuilder s(16, 12);
  const std::vector<uint64_t> highs = {0, 0, 1, 0, 0, 1, 1, 1, 0, 2, 2, 0};
  std::vector<uint64_t> values;
  for (uint64_t h : highs) values.push_back(h << 3 | 5);
  s.split(3, values);
  Decoded d = decode(KAPRO_RAW | KAPRO_MSB_FIRST, 16, 12, 12, s.bytes(), 12);
  EXPECT_EQ(d.samples(2, true), as_u32(values));
}

TEST(SplitSample, LargestKLosesTheTopBitsOfTheHighPart) {
  // k = 29 (option ID 30 of the 5-bit IDs): a high part of 9 shifted left by
  // 29 bits keeps only its low three bits modulo 2^32.
  StreamBuilder s(24, 2);
  s.option(30).fs({9, 1});
  s.bits(0x1ABCDEF, 29).bits(7, 29);
  Decoded d = decode(KAPRO_RAW | KAPRO_MSB_FIRST, 24, 2, 2, s.bytes(), 2);
  EXPECT_EQ(d.samples(4, true), (std::vector<uint32_t>{uint32_t((9ull << 29 | 0x1ABCDEF) & 0xFFFFFFFF),
                                                      uint32_t(1u << 29 | 7)}));
}

TEST(ZeroBlock, RunLengthsAndRemainderOfSegment) {
  // Scanlines of N blocks of J = 2 after one leading block of ones; the run
  // starts at `start` and the rest of the scanline is plain blocks of 3s.
  struct Case { int blocks; int start; uint64_t fs; int run; };
  const Case cases[] = {
      {10, 1, 0, 1}, {10, 1, 3, 4}, {10, 1, 5, 5}, {10, 1, 4, 10}, {10, 5, 4, 6},
      {100, 1, 4, 64}, {100, 65, 4, 36}, {100, 2, 4, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocks << " blocks, run at " << c.start << ", FS " << c.fs);
    StreamBuilder s(8, 2);
    std::vector<uint32_t> expected;
    int block = 1;
    while (block <= c.blocks) {
      if (block == c.start) {
        s.zero_block(c.fs);
        for (int i = 0; i < c.run * 2; ++i) expected.push_back(0);
        block += c.run;
      } else {
        s.uncompressed().samples({3, 3});
        expected.push_back(3);
        expected.push_back(3);
        ++block;
      }
    }
    Decoded d = decode(KAPRO_RAW, 8, 2, 2 * c.blocks, s.bytes(), 2 * c.blocks);
    ASSERT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(1, true), expected);
  }
}

TEST(ZeroBlock, RemainderOfSegmentCountsWithinTheReferenceInterval) {
  // 256 blocks of J = 2: two intervals of 128 blocks.  ROS at block 2 of the
  // second interval covers its blocks 2 to 64 (63 blocks), not the rest of a
  // scanline-wide segment.
  StreamBuilder s(8, 2);
  for (int b = 0; b < 128; ++b) s.zero_block(0);                 // interval 1: zeros
  s.uncompressed().samples({1, 1});                              // block 1
  s.zero_block(4);                                               // blocks 2..64
  for (int b = 65; b <= 128; ++b) s.uncompressed().samples({2, 2});
  Decoded d = decode(KAPRO_RAW, 8, 2, 512, s.bytes(), 512);
  ASSERT_EQ(d.messages, "");
  std::vector<uint32_t> expected = repeat(0, 256);
  expected.push_back(1);
  expected.push_back(1);
  auto zeros = repeat(0, 126), twos = repeat(2, 128);
  expected.insert(expected.end(), zeros.begin(), zeros.end());
  expected.insert(expected.end(), twos.begin(), twos.end());
  EXPECT_EQ(d.samples(1, true), expected);
}

TEST(ZeroBlock, RunMayReachPastItsIntervalButNotPastTheScanline) {
  // 150 blocks: intervals of 128 and 22 blocks.  A run of 30 at block 1 of the
  // second interval stays within the scanline's 150 blocks; the interval ends.
  StreamBuilder s(8, 2);
  s.zero_block(4).zero_block(4);  // ROS twice: 64 + 64 blocks
  s.zero_block(30);
  s.uncompressed().samples({5, 5});  // next scanline, first block
  for (int b = 2; b <= 128; ++b) s.zero_block(0);
  s.zero_block(22);
  Decoded d = decode(KAPRO_RAW, 8, 2, 300, s.bytes(), 600);
  ASSERT_EQ(d.messages, "");
  std::vector<uint32_t> expected = repeat(0, 300);
  expected.push_back(5);
  expected.push_back(5);
  auto zeros = repeat(0, 298);
  expected.insert(expected.end(), zeros.begin(), zeros.end());
  EXPECT_EQ(d.samples(1, true), expected);
}

TEST(ZeroBlock, RunPastTheScanlineKeepsEarlierIntervals) {
  // Scanlines of 4 blocks (J = 2); the third scanline has a run of 5 at block 2.
  StreamBuilder s(8, 2);
  for (int line = 0; line < 2; ++line)
    for (int b = 0; b < 4; ++b) s.uncompressed().samples({uint64_t(line + 1), uint64_t(line + 1)});
  s.uncompressed().samples({9, 9}).zero_block(5);
  for (int b = 0; b < 3; ++b) s.uncompressed().samples({9, 9});
  Decoded d = decode(KAPRO_RAW, 8, 2, 8, s.bytes(), 100);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({dalmer::msg::run_past_scanline}));
  EXPECT_EQ(d.samples(1, true, 16), (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(d.out[16], kCanary);
}

TEST(SecondExtension, CodeTable) {
  struct Case { uint64_t code; uint32_t a, b; };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {28, 7, 0},
                        {34, 1, 6}, {35, 0, 7}, {36, 0, 0}, {1000, 0, 0}};
  StreamBuilder s(8, 16);
  s.second_extension();
  for (const Case& c : cases) s.fs(c.code);
  Decoded d = decode(KAPRO_RAW, 8, 16, 16, s.bytes(), 16);
  ASSERT_EQ(d.messages, "");
  std::vector<uint32_t> expected;
  for (const Case& c : cases) {
    expected.push_back(c.a);
    expected.push_back(c.b);
  }
  EXPECT_EQ(d.samples(1, true), expected);
}

TEST(AllOptions, MixedBlocksAtEveryWidth) {
  // One scanline of five blocks: FS, split k = 1, zero run, second extension,
  // no compression, at every width from 1 to 24.
  for (int width = 1; width <= 24; ++width) {
    SCOPED_TRACE(width);
    StreamBuilder s(width, 4);
    const uint64_t top = (uint64_t(1) << width) - 1;
    s.option(1).fs({1, 0, 1, 0});
    std::vector<uint32_t> expected = {1, 0, 1, 0};
    if (s.default_id() > 2) {
      s.split(1, {1, 0, 1, 0});
      expected.insert(expected.end(), {1, 0, 1, 0});
    } else {
      s.uncompressed().samples({1, 0, 1, 0});
      expected.insert(expected.end(), {1, 0, 1, 0});
    }
    s.zero_block(0);
    expected.insert(expected.end(), {0, 0, 0, 0});
    s.second_extension().fs({2, 1});  // (0, 1), (1, 0)
    expected.insert(expected.end(), {0, 1, 1, 0});
    s.uncompressed().samples({top, 0, top, 1});
    expected.insert(expected.end(), {uint32_t(top), 0, uint32_t(top), 1});
    const int bytes = width <= 8 ? 1 : width <= 16 ? 2 : 4;
    Decoded d = decode(KAPRO_RAW, width, 4, 20, s.bytes(), 20);
    ASSERT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(bytes, false), expected);
  }
}
