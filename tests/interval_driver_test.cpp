// The interval driver: reference intervals, the sample limit and its flag,
// the exported interval variables, sample layout, and partial blocks.
#include <gtest/gtest.h>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

namespace {

// `blocks` no-compression blocks of J samples of `width` bits, values from 1.
std::vector<uint8_t> plain_blocks(int width, int J, int blocks) {
  StreamBuilder s(width, J);
  uint64_t v = 1;
  for (int b = 0; b < blocks; ++b) {
    s.uncompressed();
    for (int i = 0; i < J; ++i) s.sample(v++ & ((uint64_t(1) << width) - 1));
  }
  return s.bytes();
}

}  // namespace

TEST(IntervalDriver, SampleLimitCutsOutputAndSetsFlagOnIntervalBoundaries) {
  // Three scanlines of 16 8-bit samples (J = 8), 48 samples in all.
  const auto bytes = plain_blocks(8, 8, 6);
  struct Case { int64_t out_pixels; int64_t written; int32_t flag; };
  // INT64_MIN once made the count of samples still to write wrap around.
  const Case cases[] = {{48, 48, 0}, {100, 48, 0}, {16, 16, 1}, {20, 20, 0},  {32, 32, 1},
                        {47, 47, 0},  {0, 0, 1},    {-5, 0, 0},  {INT64_MIN, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out_pixels);
    Decoded d = decode(KAPRO_RAW, 8, 8, 16, bytes, c.out_pixels, std::nullopt, 64);
    EXPECT_EQ(d.result, c.written);
    EXPECT_EQ(d.buffer_full, c.flag);
    for (int64_t i = 0; i < 64; ++i)
      ASSERT_EQ(d.out[size_t(i)], i < c.written ? uint8_t(i + 1) : kCanary) << i;
  }
}

TEST(IntervalDriver, ExportedIntervalVariables) {
  struct Case { int J; int scanline; int32_t per_reference, blocks, to_process; };
  const Case cases[] = {
      {2, 300, 256, 128, 256},  // intervals of 256 and 44 samples
      {2, 100, 100, 50, 100},
      {8, 1032, 1024, 128, 1024},
      {16, 12, 12, 0, 12},     // scanline shorter than one block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanline);
    const int blocks = (c.scanline + c.J - 1) / c.J;
    Decoded d = decode(KAPRO_RAW, 8, c.J, c.scanline, plain_blocks(8, c.J, blocks), c.scanline);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.result, c.scanline);
    EXPECT_EQ(d.per_reference, c.per_reference);
    EXPECT_EQ(d.blocks_per_ref, c.blocks);
    EXPECT_EQ(d.to_process, c.to_process);
  }
}

TEST(IntervalDriver, SampleLayoutByWidthAndByteOrder) {
  struct Case { int width; uint32_t value; std::vector<uint8_t> msb, lsb; };
  const Case cases[] = {
      {1, 1, {0x01}, {0x01}},
      {8, 0xAB, {0xAB}, {0xAB}},
      {9, 0x1FF, {0x01, 0xFF}, {0xFF, 0x01}},
      {12, 0xABC, {0x0A, 0xBC}, {0xBC, 0x0A}},
      {16, 0xFFFF, {0xFF, 0xFF}, {0xFF, 0xFF}},
      {17, 0x1ABCD, {0x00, 0x01, 0xAB, 0xCD}, {0xCD, 0xAB, 0x01, 0x00}},
      {20, 0xFFFFF, {0x00, 0x0F, 0xFF, 0xFF}, {0xFF, 0xFF, 0x0F, 0x00}},
      {20, 1, {0, 0, 0, 1}, {1, 0, 0, 0}},
      {24, 0xFFFFFF, {0x00, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    for (bool msb : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.width << (msb ? " msb" : " lsb"));
      StreamBuilder s(c.width, 2);
      s.uncompressed().samples({c.value, c.value});
      Decoded d = decode(KAPRO_RAW | (msb ? KAPRO_MSB_FIRST : 0), c.width, 2, 2, s.bytes(), 2);
      const auto& one = msb ? c.msb : c.lsb;
      ASSERT_EQ(d.result, int64_t(2 * one.size()));
      std::vector<uint8_t> expected = concat(one, one);
      EXPECT_EQ(std::vector<uint8_t>(d.out.begin(), d.out.begin() + d.result), expected);
    }
  }
}

TEST(IntervalDriver, NoAlignmentBetweenBlocksIntervalsAndScanlines) {
  // J = 2 and scanline 300: two scanlines of two intervals (256 and 44
  // samples) each; 19-bit blocks put the option IDs at every bit offset.
  Decoded d = decode(KAPRO_RAW, 8, 2, 300, plain_blocks(8, 2, 300), 600);
  EXPECT_EQ(d.messages, "");
  ASSERT_EQ(d.result, 600);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(d.out[size_t(i)], uint8_t(i + 1)) << i;
}

TEST(IntervalDriver, PartialBlockIsDecodedInFullAndCut) {
  // Scanline 12 with J = 8: each scanline is one interval of two blocks, the
  // second coded as a full block whose last four values are not written.
  StreamBuilder s(8, 8);
  for (int line = 0; line < 2; ++line) {
    s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
    s.uncompressed().samples({9, 10, 11, 12, 99, 99, 99, 99});
  }
  Decoded d = decode(KAPRO_RAW, 8, 8, 12, s.bytes(), 100);
  EXPECT_EQ(d.messages, "");
  std::vector<uint32_t> line = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint32_t> both = line;
  both.insert(both.end(), line.begin(), line.end());
  EXPECT_EQ(d.samples(1, true), both);
}

TEST(IntervalDriver, ScanlineShorterThanABlockDecodesOneBlockPerScanline) {
  StreamBuilder s(8, 4);
  s.uncompressed().samples({1, 2, 3, 77});
  s.uncompressed().samples({4, 5, 6, 77});
  Decoded d = decode(KAPRO_RAW, 8, 4, 3, s.bytes(), 100);
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(d.samples(1, true), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(IntervalDriver, OptionBitsOutsideFourFiveAndSevenAreIgnored) {
  const auto bytes = plain_blocks(12, 16, 7);
  Decoded plain = decode(KAPRO_RAW | KAPRO_MSB_FIRST, 12, 16, 100, bytes, 100);
  ASSERT_EQ(plain.result, 200);
  const uint32_t noise = ~(KAPRO_RAW | KAPRO_MSB_FIRST | KAPRO_PREDICTIVE);
  Decoded noisy = decode(KAPRO_RAW | KAPRO_MSB_FIRST | noise, 12, 16, 100, bytes, 100);
  EXPECT_EQ(noisy.result, 200);
  EXPECT_EQ(noisy.out, plain.out);
}
