// What the decoder refuses, and how corrupt streams end: each case is a
// fault that would otherwise crash, hang, read past the input or write
// samples decoded from nothing.
#include <gtest/gtest.h>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;
namespace msg = dalmer::msg;

TEST(InvalidInput, ParametersTheEngineCannotDecodeAreRefused) {
  struct Case { int32_t bits, block, scanline; const char* text; };
  const Case cases[] = {
      {0, 8, 8, msg::bad_bits_per_pixel},     {-3, 8, 8, msg::bad_bits_per_pixel},
      {33, 8, 8, msg::bad_bits_per_pixel},    {63, 8, 8, msg::bad_bits_per_pixel},
      {8, 0, 8, msg::bad_pixels_per_block},   {8, -2, 8, msg::bad_pixels_per_block},
      {8, 66, 8, msg::bad_pixels_per_block},  {8, 7, 8, msg::bad_pixels_per_block},
      {8, 1, 8, msg::bad_pixels_per_block},   {8, 8, 0, msg::bad_pixels_per_scanline},
      {8, 8, -100, msg::bad_pixels_per_scanline},
      {0, 0, 0, msg::bad_bits_per_pixel},  // only the first failing test is announced
      {32, 0, 8, msg::bad_pixels_per_block},  // a byte-plane call works at width 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.block << " " << c.scanline);
    Decoded d = decode(KAPRO_RAW, c.bits, c.block, c.scanline, {0xFF, 0x00, 0xFF}, 8);
    EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
    EXPECT_EQ(d.messages, printed({c.text}));
    EXPECT_EQ(d.out[0], kCanary);
  }
}

TEST(InvalidInput, WhatTheCheckRejectsButTheEngineDecodes) {
  // Width 30, block 64 and a scanline of 20000 with the raw option.
  StreamBuilder s(30, 64);
  s.uncompressed();
  for (int i = 0; i < 64; ++i) s.sample(uint64_t(i) << 20);
  s.zero_block(4);  // ROS over the other blocks of the first interval
  for (int interval = 1; interval < 3; ++interval) s.zero_block(4).zero_block(4);
  Decoded d = decode(KAPRO_RAW | KAPRO_MSB_FIRST, 30, 64, 20000, s.bytes(), 20000);
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(d.result, 4 * 20000);
  auto v = d.samples(4, true);
  EXPECT_EQ(v[63], 63u << 20);
  EXPECT_EQ(v[64], 0u);
}

TEST(InvalidInput, NegativeInputLengthWithAHeaderIsAnEmptyHeader) {
  Decoded d = decode(0, 8, 8, 8, {0x80, 0x00, 0x00}, 8, -7);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({msg::header_premature_end, msg::header_premature_end, msg::header_format}));
}

TEST(InvalidInput, CodewordRunningOffTheEndStopsTheDecode) {
  // Truncated in the middle of the second scanline's FS block: the codeword
  // of 100 zeros finds the end of the data; the first scanline stays.
  StreamBuilder s(8, 4);
  s.uncompressed().samples({1, 2, 3, 4});
  s.option(1).fs({0, 0}).zeros(100);
  Decoded d = decode(KAPRO_RAW, 8, 4, 4, s.bytes(), 8);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({msg::read_past_end}));
  EXPECT_EQ(d.samples(1, true, 4), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(d.out[4], kCanary);
}

TEST(InvalidInput, GuardBitsAreZerosUpToTheOverrunPoint) {
  // 24-bit samples, J = 2, one block per scanline, 8 bytes of data (64 bits).
  // Block 1: FS values (a, 0) in a + 7 bits.  Block 2: no compression, its ID
  // and then as many one bits as fit; its 48 bits of samples run into the
  // guard bits and end at bit a + 60.  Up to 31 bits past the 64 this decodes,
  // with the guard bits as zeros; at 32 it is an overrun.
  for (int a : {35, 36}) {
    SCOPED_TRACE(a);
    StreamBuilder s(24, 2);
    s.option(1).fs({uint64_t(a), 0});
    s.uncompressed();
    const int kept = 64 - (a + 12);
    s.bits((uint64_t(1) << kept) - 1, kept);
    ASSERT_EQ(s.bit_count(), 64u);
    Decoded d = decode(KAPRO_RAW | KAPRO_MSB_FIRST, 24, 2, 2, s.bytes(), 4);
    if (a == 35) {
      EXPECT_EQ(d.messages, "");
      EXPECT_EQ(d.samples(4, true), (std::vector<uint32_t>{35, 0, 0xFFFF80, 0}));
    } else {
      EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
      EXPECT_EQ(d.messages, printed({msg::read_past_end}));
      EXPECT_EQ(d.samples(4, true, 2), (std::vector<uint32_t>{36, 0}));
      EXPECT_EQ(d.out[8], kCanary);
    }
  }
}

namespace {

// 8-bit blocks of J = 2 (19-bit plain blocks and 5-bit zero runs) up to
// exactly `bits` bits; the samples they decode to are appended to `expected`.
void fill_to(StreamBuilder& s, uint64_t bits, std::vector<uint32_t>& expected) {
  auto plain = [&] {
    s.uncompressed().samples({7, 9});
    expected.insert(expected.end(), {7, 9});
  };
  while (s.bit_count() + 19 + 100 <= bits) plain();
  while ((bits - s.bit_count()) % 5) plain();
  while (s.bit_count() < bits) {
    s.zero_block(0);
    expected.insert(expected.end(), {0, 0});
  }
}

}  // namespace

TEST(InvalidInput, IntervalThatReadsPastAStagedChunkWhileInputRemains) {
  // Scanlines of 2 samples (J = 2) stage a new chunk only when at most 8
  // words are left.  A block of two long FS codewords starting 200 bits before
  // the end of the first 131072-byte chunk needs more than what is staged:
  // the format's reader would read guard zeros in place of the next chunk.
  struct Case { const char* name; uint64_t first, second; bool written; };
  const Case cases[] = {
      // The second codeword would run past the chunk and its guard bits.
      {"past the guard bits", 150, 150, false},
      // It ends on the chunk's last bit: the interval is whole and written,
      // but the reader has taken guard words for its look-ahead, so the next
      // staging check stops.
      {"look-ahead in the guard words", 150, 200 - 3 - 151 - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder s(8, 2);
    std::vector<uint32_t> expected;
    fill_to(s, 8 * 131072 - 200, expected);
    s.option(1).fs(c.first).fs(c.second);
    for (int i = 0; i < 100; ++i) s.uncompressed().samples({1, 1});
    Decoded d = decode(KAPRO_RAW, 8, 2, 2, s.bytes(), int64_t(expected.size()) + 1000);
    EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
    EXPECT_EQ(d.messages, printed({msg::read_past_end}));
    if (c.written) expected.insert(expected.end(), {uint32_t(c.first), uint32_t(c.second)});
    EXPECT_EQ(d.samples(1, true, int64_t(expected.size())), expected);
    EXPECT_EQ(d.out[expected.size()], kCanary);
  }
}
