// 32- and 64-bit samples: 8-bit planes decoded into the scratch array and
// interleaved into the caller's buffer.
#include <gtest/gtest.h>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

namespace {

// 8-bit no-compression blocks (J = 2) holding the bytes 0x10, 0x11, ...
std::vector<uint8_t> plane_bytes(int count) {
  StreamBuilder s(8, 2);
  for (int i = 0; i < count; i += 2) s.uncompressed().samples({uint64_t(0x10 + i), uint64_t(0x11 + i)});
  return s.bytes();
}

std::vector<uint8_t> head(const Decoded& d, size_t n) {
  return std::vector<uint8_t>(d.out.begin(), d.out.begin() + long(n));
}

}  // namespace

TEST(BytePlanes, PlanesAreInterleavedIntoSamples) {
  struct Case { int bits; int64_t out_pixels; int decoded; int64_t result; std::vector<uint8_t> out; };
  const Case cases[] = {
      // 12 decoded bytes b0..b11 as three 32-bit samples: b0 b3 b6 b9, ...
      {32, 3, 12, 12, {0x10, 0x13, 0x16, 0x19, 0x11, 0x14, 0x17, 0x1A, 0x12, 0x15, 0x18, 0x1B}},
      // 16 bytes as two 64-bit samples: b0 b2 b4 ... b14, then b1 b3 ...
      {64, 2, 16, 16, {0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E,
                       0x11, 0x13, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F}},
      // A stream that ends after 10 bytes: two samples per plane; the last two
      // bytes are counted in the result but not copied.
      {32, 3, 10, 10, {0x10, 0x12, 0x14, 0x16, 0x11, 0x13, 0x15, 0x17, kCanary}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    for (uint32_t order : {0u, KAPRO_MSB_FIRST}) {  // the byte order plays no part
      Decoded d = decode(KAPRO_RAW | order, c.bits, 2, 2, plane_bytes(c.decoded), c.out_pixels);
      EXPECT_EQ(d.messages, "");
      EXPECT_EQ(d.result, c.result);
      EXPECT_EQ(head(d, c.out.size()), c.out);
    }
  }
}

TEST(BytePlanes, PredictivePlanesUseEightBitReconstruction) {
  // Every interval of the plane stream starts with an 8-bit reference sample.
  StreamBuilder s(8, 4);
  s.uncompressed().sample(250).samples({2, 2, 2});   // 250 251 252 253
  s.uncompressed().sample(3).samples({1, 1, 1});     // 3 2 1 0
  Decoded d = decode(KAPRO_RAW | KAPRO_PREDICTIVE, 32, 4, 4, s.bytes(), 2);
  EXPECT_EQ(d.result, 8);
  EXPECT_EQ(head(d, 8), (std::vector<uint8_t>{250, 252, 3, 1, 251, 253, 2, 0}));
}

TEST(BytePlanes, HeaderWidthUpToEightIsTheirs) {
  // A header stating width 8 in a 32-bit call is a byte-plane stream; a
  // 16-bit call with the same header is not.
  auto stream = concat(long_header(true, 0, 8, 2, 2), plane_bytes(8));
  Decoded planes = decode(0, 32, 16, 16, stream, 2);
  EXPECT_EQ(planes.result, 8);
  EXPECT_EQ(head(planes, 8), (std::vector<uint8_t>{0x10, 0x12, 0x14, 0x16, 0x11, 0x13, 0x15, 0x17}));
  Decoded plain = decode(0, 16, 16, 16, stream, 8);
  EXPECT_EQ(plain.result, 8);
  EXPECT_EQ(head(plain, 8), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
  // Wider header widths cannot be planes.
  Decoded wide = decode(0, 64, 16, 16, concat(long_header(true, 0, 9, 2, 2), plane_bytes(8)), 2);
  EXPECT_EQ(wide.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(wide.messages, printed({dalmer::msg::header_width}));
  EXPECT_EQ(wide.out[0], kCanary);
}

TEST(BytePlanes, EngineErrorLeavesTheOutputUntouched) {
  StreamBuilder s(8, 2);
  s.uncompressed().samples({1, 2}).zero_block(9);  // a run past the 1-block scanline
  Decoded d = decode(KAPRO_RAW, 32, 2, 2, s.bytes(), 4);
  EXPECT_EQ(d.result, KAPRO_DECODE_ERROR);
  EXPECT_EQ(d.messages, printed({dalmer::msg::run_past_scanline}));
  EXPECT_EQ(d.out[0], kCanary);
}

TEST(BytePlanes, ScratchArrayRefusesImpossibleSizes) {
  // Nothing is allocated for a negative or overflowing size; 0 is no failure.
  for (int64_t out_pixels : {int64_t(-1), INT64_MAX / 4 + 1, INT64_MAX}) {
    SCOPED_TRACE(out_pixels);
    Decoded d = decode(KAPRO_RAW, 64, 2, 2, plane_bytes(8), out_pixels, std::nullopt, 16);
    EXPECT_EQ(d.result, KAPRO_OUT_OF_MEMORY);
    EXPECT_EQ(d.messages, printed({dalmer::msg::out_of_memory}));
    EXPECT_EQ(d.blocks_per_ref, 128);
  }
  Decoded empty = decode(KAPRO_RAW, 32, 2, 2, plane_bytes(8), 0, std::nullopt, 16);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.messages, "");
  EXPECT_EQ(empty.buffer_full, 1);
}

TEST(BytePlanes, CallsInARowWithAnotherCallBetween) {
  // The second byte-plane call replaces the scratch array of the first; a
  // 16-bit call between them neither uses nor releases it (ASan would see a
  // double free or a use after free).
  for (int round = 0; round < 2; ++round) {
    Decoded a = decode(KAPRO_RAW, 32, 2, 2, plane_bytes(12), 3);
    EXPECT_EQ(a.result, 12);
    StreamBuilder wide(16, 2);
    wide.uncompressed().samples({0x1234, 0x5678});
    Decoded b = decode(KAPRO_RAW | KAPRO_MSB_FIRST, 16, 2, 2, wide.bytes(), 2);
    EXPECT_EQ(b.samples(2, true), (std::vector<uint32_t>{0x1234, 0x5678}));
    Decoded c = decode(KAPRO_RAW, 64, 2, 2, plane_bytes(16), 2);
    EXPECT_EQ(c.result, 16);
  }
}
