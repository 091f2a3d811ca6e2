// Where a decode ends: the bit reader's end-of-input rule, long inputs staged
// in several chunks, and fields that straddle word and chunk boundaries.
#include <gtest/gtest.h>

#include <random>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

namespace {

// Six no-compression blocks of 8-bit samples, J = 8: 402 bits in 51 bytes.
StreamBuilder six_plain_blocks() {
  StreamBuilder s(8, 8);
  for (int b = 0; b < 6; ++b) {
    s.uncompressed();
    for (int i = 0; i < 8; ++i) s.sample(uint64_t(b * 8 + i + 1));
  }
  return s;
}

std::vector<uint32_t> one_to(uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST(EndOfInput, UpToThreeTrailingZeroBytesEndTheRunNormally) {
  for (int extra = 0; extra <= 3; ++extra) {
    SCOPED_TRACE(extra);
    auto bytes = six_plain_blocks().bytes();
    ASSERT_EQ(bytes.size(), 51u);
    bytes.resize(51 + size_t(extra), 0);
    Decoded d = decode(KAPRO_RAW, 8, 8, 16, bytes, 100);
    EXPECT_EQ(d.result, 48);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(1, true), one_to(48));
    EXPECT_EQ(d.to_process, 16);  // the interval begun when the input ran out
  }
}

TEST(EndOfInput, FourTrailingZeroBytesAreReadAsAnotherInterval) {
  // The zero bits read as a zero-block codeword that never ends: it runs past
  // the guard bits, which is an error; the three scanlines already written stay.
  auto bytes = six_plain_blocks().bytes();
  bytes.resize(55, 0);
  Decoded d = decode(KAPRO_RAW, 8, 8, 16, bytes, 100);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({dalmer::msg::read_past_end}));
  EXPECT_EQ(d.samples(1, true, 48), one_to(48));
  EXPECT_EQ(d.out[48], kCanary);
}

TEST(EndOfInput, TrailingOneBitBecomesAZeroBlockRunPastTheScanline) {
  // ID 0, selector 0 and an FS codeword of nine zeros: a run of 9 blocks in a
  // scanline of 2.
  auto bytes = six_plain_blocks().bytes();
  bytes.push_back(0x01);
  Decoded d = decode(KAPRO_RAW, 8, 8, 16, bytes, 100);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({dalmer::msg::run_past_scanline}));
  EXPECT_EQ(d.samples(1, true, 48), one_to(48));
}

TEST(EndOfInput, EmptyAndNegativeInputDecodeNothing) {
  for (int64_t in_bytes : {int64_t(0), int64_t(-1), int64_t(-1000)}) {
    Decoded d = decode(KAPRO_RAW, 8, 8, 16, {0xFF, 0xFF}, 10, in_bytes);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.out[0], kCanary);
  }
}

TEST(EndOfInput, OddLengthInputReadsAsIfPaddedWithAZeroByte) {
  // One block of 2-bit samples: 3 + 8 * 2 = 19 bits, in 3 bytes.
  StreamBuilder s(2, 8);
  s.uncompressed().samples({3, 2, 1, 0, 3, 2, 1, 0});
  Decoded d = decode(KAPRO_RAW, 2, 8, 8, s.bytes(), 8);
  EXPECT_EQ(d.result, 8);
  EXPECT_EQ(d.samples(1, true), (std::vector<uint32_t>{3, 2, 1, 0, 3, 2, 1, 0}));
}

TEST(EndOfInput, LongInputDecodesAcrossChunkBoundaries) {
  // More than 131072 bytes of no-compression blocks (67 or 131 bits each), so
  // that fields straddle the chunk boundary at every bit offset the stream
  // happens to give; the result must equal decoding the stream whole.
  for (int width : {8, 16}) {
    SCOPED_TRACE(width);
    std::mt19937 rng(width);
    StreamBuilder s(width, 8);
    std::vector<uint32_t> expected;
    while (s.bit_count() < 8 * (131072 + 5000)) {  // whole scanlines of two blocks
      for (int i = 0; i < 16; ++i) {
        if (i % 8 == 0) s.uncompressed();
        uint32_t v = rng() & ((1u << width) - 1);
        s.sample(v);
        expected.push_back(v);
      }
    }
    const int bytes_per = width / 8;
    Decoded d = decode(KAPRO_RAW | KAPRO_MSB_FIRST, width, 8, 16, s.bytes(),
                       int64_t(expected.size()) + 10);
    ASSERT_EQ(d.messages, "");
    ASSERT_EQ(d.result, int64_t(expected.size()) * bytes_per);
    EXPECT_EQ(d.samples(bytes_per, true), expected);
  }
}

TEST(EndOfInput, ChunkOf131072PlusFifteenBytes) {
  // 131072 + 15 bytes: the last chunk is odd and gets its zero byte; the
  // stream ends normally after the last block.
  StreamBuilder s(8, 2);
  std::vector<uint32_t> expected;
  // Blocks of 3 + 16 bits; stop so that the total is 131087 bytes with only
  // zero padding after the last block.
  while (s.bit_count() + 19 <= 8 * 131087) {
    s.uncompressed();
    for (int i = 0; i < 2; ++i) {
      uint32_t v = uint32_t(expected.size() * 7 + 1) & 0xFF;
      s.sample(v);
      expected.push_back(v);
    }
  }
  auto bytes = s.bytes();
  bytes.resize(131087, 0);
  Decoded d = decode(KAPRO_RAW, 8, 2, 2, bytes, int64_t(expected.size()));
  EXPECT_EQ(d.messages, "");
  ASSERT_EQ(d.result, int64_t(expected.size()));
  EXPECT_EQ(d.samples(1, true), expected);
}

TEST(EndOfInput, FieldsOf16And17And32BitsStraddlingWords) {
  // Widths 16 and 17 read as one and as 16 + 1 bits; width 32 (only from an
  // extended header) as 16 + 16.  A one-bit block-size offset of 3 or 5 ID bits
  // puts every field across a word boundary.
  struct Case { int width; std::vector<uint8_t> header; int bytes; };
  const Case cases[] = {
      {16, {}, 2},
      {17, {}, 4},
      {32, extended_header(true, 0, 32, 2, 2), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const uint64_t all = c.width == 32 ? 0xFFFFFFFFull : (uint64_t(1) << c.width) - 1;
    StreamBuilder s(c.width, 2);
    s.uncompressed().samples({all, 1});
    s.uncompressed().samples({0x8000 & all, all >> 1});
    const bool raw = c.header.empty();
    Decoded d = decode(raw ? KAPRO_RAW | KAPRO_MSB_FIRST : 0, raw ? c.width : 16, 2, 2,
                       concat(c.header, s.bytes()), 4);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(c.bytes, true),
              (std::vector<uint32_t>{uint32_t(all), 1, uint32_t(0x8000 & all), uint32_t(all >> 1)}));
  }
}

TEST(EndOfInput, ScanlineShorterThanABlockAcrossChunks) {
  // Regression: each one-sample scanline is a full block of 64 16-bit values
  // (1029 bits), far more than 4 words per scanline sample; with only that
  // much staged ahead, the reader took zeros for the next chunk's data.
  for (uint32_t mask : {KAPRO_RAW | KAPRO_MSB_FIRST, KAPRO_RAW | KAPRO_MSB_FIRST | KAPRO_PREDICTIVE}) {
    SCOPED_TRACE(mask);
    StreamBuilder s(16, 64);
    std::vector<uint32_t> expected;
    while (s.bit_count() < 8 * 200000) {
      const uint32_t v = uint32_t(expected.size() * 37) & 0xFFFF;
      s.uncompressed().sample(v);
      for (int i = 1; i < 64; ++i) s.sample(0xFFFF);
      expected.push_back(v);
    }
    Decoded d = decode(mask, 16, 64, 1, s.bytes(), int64_t(expected.size()));
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(2, true), expected);
  }
}
