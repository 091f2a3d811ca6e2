// The stream header: its three forms, the size field, and every header error
// with its exact printed output.
#include <gtest/gtest.h>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;
namespace msg = dalmer::msg;

TEST(StreamHeader, WorkedHeadersDecodeEndToEnd) {
  struct Case {
    std::vector<uint8_t> header;
    bool msb_first;
    int mode, width, block, scanline;
  };
  const Case cases[] = {
      {{0xD8, 0xDC, 0x00}, true, 1, 12, 16, 256},
      {{0x66, 0xCE, 0x1F, 0x38, 0x00}, true, 1, 12, 16, 1000},
      {{0x30, 0xB9, 0xC7, 0xFF, 0x00}, true, 0, 24, 16, 2048},
      {{0x80, 0x00, 0x00}, false, 0, 7, 8, 8},
      {{0xC0, 0x00, 0x00}, true, 0, 7, 8, 8},  // bit 14 is the byte order here
      {{0xCF, 0xFC, 0x00}, true, 0, 16, 32, 1536},  // every short-form index at its maximum
      {{0x40, 0x00, 0x00, 0x07, 0x00}, false, 0, 1, 2, 1},  // low bits not read
      {{0x40, 0x00, 0x00, 0x00, 0xFF}, false, 0, 1, 2, 1},  // zero-scanline size entry
      {{0x40, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, false, 0, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.header[0]) << " " << int(c.header[1]));
    // Two scanlines: a reference-free ramp, or in predictive mode reference 5
    // and mapped 2s (+1 each).
    StreamBuilder s(c.width, c.block);
    std::vector<uint32_t> expected;
    const uint32_t top = uint32_t((uint64_t(1) << c.width) - 1);
    for (int line = 0; line < 2; ++line) {
      for (int b = 0; b < (c.scanline + c.block - 1) / c.block; ++b) {
        s.uncompressed();
        for (int i = 0; i < c.block; ++i) {
          const int pos = b * c.block + i;
          if (c.mode == 1) {
            s.sample(pos == 0 ? 5 : 2);
          } else {
            s.sample(uint64_t(pos * 3 + line) & top);
          }
          if (pos < c.scanline) expected.push_back(c.mode == 1 ? uint32_t(5 + pos) : uint32_t(pos * 3 + line) & top);
        }
      }
    }
    const int bytes = c.width <= 8 ? 1 : c.width <= 16 ? 2 : 4;
    // The call's own parameters and mask bits are replaced by the header's.
    Decoded d = decode(KAPRO_PREDICTIVE, 9, 4, 3, concat(c.header, s.bytes()), 2 * c.scanline);
    ASSERT_EQ(d.messages, "");
    EXPECT_EQ(d.result, int64_t(2 * c.scanline * bytes));
    EXPECT_EQ(d.samples(bytes, c.msb_first), expected);
  }
}

TEST(StreamHeader, ExtendedFormAtItsMaximumsPassesTheReader) {
  // Width 64, block 64, scanline 16384: the reader takes the fields; the
  // width is then refused as one this decoder cannot store.
  Decoded d = decode(0, 16, 16, 16, extended_header(true, 0, 64, 64, 16384), 10);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({msg::header_width}));

  // Block 64 and scanline 16384 decode at width 8: two intervals of 128
  // blocks, each two ROS runs of 64 blocks.
  StreamBuilder s(8, 64);
  s.zero_block(4).zero_block(4).zero_block(4).zero_block(4);
  Decoded e = decode(0, 16, 16, 16, concat(extended_header(false, 0, 8, 64, 16384), s.bytes()), 20000);
  EXPECT_EQ(e.messages, "");
  EXPECT_EQ(e.result, 16384);
  EXPECT_EQ(e.samples(1, true), std::vector<uint32_t>(16384, 0));
}

TEST(StreamHeader, ErrorsAndTheirPrintedOutput) {
  struct Case { const char* name; std::vector<uint8_t> in; std::string printed; };
  const Case cases[] = {
      {"empty input", {}, printed({msg::header_premature_end, msg::header_premature_end, msg::header_format})},
      {"one byte 0x80", {0x80}, printed({msg::header_premature_end, msg::header_premature_end})},
      {"no form bits", {0x1F, 0xFF, 0x00}, printed({msg::header_format})},
      {"size byte 0x40 alone", {0x80, 0x00, 0x40}, printed({msg::header_premature_end, msg::header_premature_end, msg::header_premature_end})},
      // Size byte 1..63 stops before the mode test, even with mode 5.
      {"size 0x3F, mode 5", {0x54, 0x00, 0x00, 0x00, 0x3F}, printed({msg::header_size_format})},
      {"short form, mode 2", {0xA0, 0x00, 0x81}, printed({msg::header_mode})},
      {"long form, mode 7", {0x5C, 0x00, 0x00, 0x00, 0x40, 1, 2, 3}, printed({msg::header_mode})},
      {"width 33", {0x21, 0x00, 0x00, 0x00, 0x00}, printed({msg::header_width})},
      {"mode 2 and width 40", extended_header(false, 2, 40, 2, 1), printed({msg::header_mode, msg::header_width})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(0, 8, 8, 8, c.in, 10);
    EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
    EXPECT_EQ(d.messages, c.printed);
    EXPECT_EQ(d.out[0], kCanary);
  }
}

TEST(StreamHeader, ErrorLeavesTheFlagOfThePreviousCall) {
  // A call that ends on the sample limit sets the flag; a header error after
  // it leaves the flag alone, and a call after that starts afresh.
  StreamBuilder s(8, 8);
  s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  Decoded full = decode(KAPRO_RAW, 8, 8, 8, s.bytes(), 8);
  ASSERT_EQ(full.buffer_full, 1);
  Decoded bad = decode(0, 8, 8, 8, {0x00, 0x00}, 8);
  EXPECT_EQ(bad.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(bad.buffer_full, 1);
  EXPECT_EQ(bad.blocks_per_ref, 128);
  Decoded next = decode(KAPRO_RAW, 8, 8, 8, s.bytes(), 16);
  EXPECT_EQ(next.result, 16);
  EXPECT_EQ(next.messages, "");
  EXPECT_EQ(next.buffer_full, 0);
}
