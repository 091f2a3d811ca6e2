// Predictive mode: the reference sample at the start of every reference
// interval, the inverse mapping, and the write count cutting an interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "messages.h"
#include "support/decode_call.h"
#include "support/stream_builder.h"

using namespace dalmer_test;

namespace {

constexpr uint32_t kPredictiveRaw = KAPRO_RAW | KAPRO_PREDICTIVE;

// One interval of J = `values.size() + 1` samples: no-compression block with
// the reference sample and the mapped values.
Decoded plain_interval(int width, uint64_t reference, const std::vector<uint64_t>& values,
                       uint32_t mask = kPredictiveRaw) {
  StreamBuilder s(width, int(values.size()) + 1);
  s.uncompressed().sample(reference).samples(values);
  return decode(mask, width, int(values.size()) + 1, int(values.size()) + 1, s.bytes(),
                int64_t(values.size()) + 1);
}

std::vector<uint32_t> seq(uint32_t from, int step, int n) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(uint32_t(int(from) + step * i));
  return v;
}

}  // namespace

TEST(Prediction, InverseMappingTable) {
  // Previous sample p, mapped value d, sample x, with n = 8.
  struct Case { uint64_t p, d; uint32_t x; };
  const Case cases[] = {
      {100, 0, 100}, {100, 1, 99}, {100, 2, 101}, {100, 5, 97},  {10, 20, 20},   {10, 25, 25},
      {0, 7, 7},     {200, 110, 255}, {200, 111, 144}, {200, 250, 5}, {255, 0, 255}, {255, 1, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " d " << c.d);
    Decoded d = plain_interval(8, c.p, {c.d});
    EXPECT_EQ(d.samples(1, true), (std::vector<uint32_t>{uint32_t(c.p), c.x}));
  }
}

TEST(Prediction, SequencesFromOneReferenceSample) {
  struct Case { int width; uint64_t reference; std::vector<uint64_t> values; std::vector<uint32_t> samples; };
  const Case cases[] = {
      {8, 100, {0, 1, 2, 3, 4, 5, 6}, {100, 100, 99, 100, 98, 100, 97, 100}},
      {8, 0, {2, 2, 2, 2, 2, 2, 2}, {0, 2, 3, 4, 5, 6, 7, 8}},
      {1, 0, {1, 1, 0, 1, 0, 0, 1}, {0, 1, 0, 0, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reference " << c.reference);
    Decoded d = plain_interval(c.width, c.reference, c.values);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(1, true), c.samples);
  }
}

TEST(Prediction, CorruptMappedValuesPassUnclamped) {
  // Values above xmax, as a corrupt FS codeword gives them: 300 is stored as
  // 44 and becomes the previous sample; from -45 the next 0 gives 0.
  struct Case { int width; uint64_t reference; std::vector<uint64_t> fs; std::vector<uint32_t> samples; };
  const Case cases[] = {
      {8, 10, {300, 0, 5}, {10, 300 & 0xFF, 255, 250}},
      {8, 200, {300, 0, 0}, {200, uint32_t(-45) & 0xFF, 0, 0}},
      {4, 3, {40, 0, 0}, {3, 40, 15, 15}},  // from 40, d = 0 > 2(15 - 40): 15 - 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reference " << c.reference);
    StreamBuilder s(c.width, 4);
    s.option(1).sample(c.reference);
    for (uint64_t v : c.fs) s.fs(v);
    Decoded d = decode(kPredictiveRaw, c.width, 4, 4, s.bytes(), 4);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(1, true), c.samples);
  }
}

TEST(Prediction, EveryOptionInTheFirstBlockAfterTheReference) {
  // J = 8, n = 8, reference 77 after the option ID (and selector bit) of the
  // first block; that option fills slots 1 to 7.  A block of FS-coded 2s
  // follows unless the first block is a run of two.
  struct Case {
    const char* name;
    void (*id)(StreamBuilder&);
    void (*data)(StreamBuilder&);
    std::vector<uint32_t> samples;
  };
  const Case cases[] = {
      {"zero run", [](StreamBuilder& s) { s.option(0).bit(0); },
       [](StreamBuilder& s) { s.fs(0); }, seq(77, 0, 8)},
      {"zero run of two blocks", [](StreamBuilder& s) { s.option(0).bit(0); },
       [](StreamBuilder& s) { s.fs(1); }, seq(77, 0, 16)},
      // Code 2 is the pair (0, 1): only its 1 is used, for slot 1.
      {"second extension", [](StreamBuilder& s) { s.second_extension(); },
       [](StreamBuilder& s) { s.fs({2, 0, 0, 0}); }, {77, 76, 76, 76, 76, 76, 76, 76}},
      {"fundamental sequence", [](StreamBuilder& s) { s.option(1); },
       [](StreamBuilder& s) { s.fs({2, 2, 2, 2, 2, 2, 2}); }, seq(77, 1, 8)},
      {"split k = 3", [](StreamBuilder& s) { s.option(4); },
       [](StreamBuilder& s) {
         s.fs({0, 0, 0, 0, 0, 0, 0});
         for (int i = 0; i < 7; ++i) s.bits(2, 3);
       },
       seq(77, 1, 8)},
      {"no compression", [](StreamBuilder& s) { s.uncompressed(); },
       [](StreamBuilder& s) { s.samples({2, 2, 2, 2, 2, 2, 2}); }, seq(77, 1, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder s(8, 8);
    c.id(s);
    s.sample(77);
    c.data(s);
    std::vector<uint32_t> expected = c.samples;
    if (expected.size() == 8) {
      s.option(1).fs({2, 2, 2, 2, 2, 2, 2, 2});
      auto second = seq(c.samples.back() + 1, 1, 8);
      expected.insert(expected.end(), second.begin(), second.end());
    }
    Decoded d = decode(kPredictiveRaw, 8, 8, 16, s.bytes(), 16);
    ASSERT_EQ(d.messages, "");
    EXPECT_EQ(d.samples(1, true), expected);
  }
}

TEST(Prediction, EveryScanlineAndReferenceIntervalStartsFromItsOwnReference) {
  // Two scanlines of 8 with references 10 and 50, mapped 2 (up) and 1 (down).
  StreamBuilder s(8, 8);
  s.uncompressed().sample(10).samples({2, 2, 2, 2, 2, 2, 2});
  s.uncompressed().sample(50).samples({1, 1, 1, 1, 1, 1, 1});
  Decoded d = decode(kPredictiveRaw, 8, 8, 8, s.bytes(), 16);
  auto expected = seq(10, 1, 8);
  auto down = seq(50, -1, 8);
  expected.insert(expected.end(), down.begin(), down.end());
  EXPECT_EQ(d.samples(1, true), expected);

  // A 1032-sample scanline, J = 8: intervals of 1024 and 8 samples; block 129
  // starts with its own reference sample.
  StreamBuilder t(8, 8);
  t.uncompressed().sample(5).samples({0, 0, 0, 0, 0, 0, 0});
  for (int b = 2; b <= 128; ++b) t.zero_block(0);
  t.uncompressed().sample(200).samples({2, 2, 2, 2, 2, 2, 2});
  Decoded e = decode(kPredictiveRaw, 8, 8, 1032, t.bytes(), 1032);
  ASSERT_EQ(e.messages, "");
  auto got = e.samples(1, true);
  ASSERT_EQ(got.size(), 1032u);
  EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 1024), seq(5, 0, 1024));
  EXPECT_EQ(std::vector<uint32_t>(got.begin() + 1024, got.end()), seq(200, 1, 8));
}

TEST(Prediction, WideReferenceSamplesAndBothByteOrders) {
  // n = 12, 20, 24: the reference (read as 16 + n - 16 bits where wider) lands
  // at odd bit offsets after a 4- or 5-bit option ID.
  struct Case { int width; uint64_t reference; int bytes; };
  for (Case c : {Case{12, 0xABC, 2}, Case{20, 0xABCDE, 4}, Case{24, 0xFEDCBA, 4}}) {
    for (bool msb : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.width << (msb ? " msb" : " lsb"));
      Decoded d = plain_interval(c.width, c.reference, {2, 1, 0},
                                 kPredictiveRaw | (msb ? KAPRO_MSB_FIRST : 0));
      const uint32_t r = uint32_t(c.reference);
      EXPECT_EQ(d.samples(c.bytes, msb), (std::vector<uint32_t>{r, r + 1, r, r}));
    }
  }
}

TEST(Prediction, ThirtyOneAndThirtyTwoBitSamplesUseTheStandardMapping) {
  // Near the top of the range 2p does not fit 32 bits; the samples must still
  // follow the standard's inverse mapping.  Width 32 only comes from a header.
  const uint64_t top32 = 0xFFFFFFFFull, top31 = 0x7FFFFFFFull;
  StreamBuilder s(32, 4);
  s.uncompressed().sample(top32 - 1).samples({1, 2, top32});  // -> top-1, top, top-1 ... top - (top) = 0
  Decoded d = decode(KAPRO_PREDICTIVE, 16, 4, 4, concat(extended_header(true, 1, 32, 4, 4), s.bytes()), 4);
  ASSERT_EQ(d.messages, "");
  // p = top-1: d = 1 (odd, within 2 * (top - p) = 2) -> p - 1; d = 2 -> p + 1;
  // d = top > 2 * (top - p) -> top - d = 0.
  EXPECT_EQ(d.samples(4, true), (std::vector<uint32_t>{uint32_t(top32 - 1), uint32_t(top32 - 2),
                                                      uint32_t(top32 - 1), 0}));
  StreamBuilder t(31, 2);
  t.uncompressed().sample(top31).sample(1);
  Decoded e = decode(kPredictiveRaw | KAPRO_MSB_FIRST, 31, 2, 2, t.bytes(), 2);
  EXPECT_EQ(e.samples(4, true), (std::vector<uint32_t>{uint32_t(top31), uint32_t(top31 - 1)}));
}

TEST(Prediction, WriteCountCutsTheInterval) {
  // Two scanlines of 8 8-bit samples; out_pixels 5, 7 and 8.
  StreamBuilder s(8, 8);
  s.uncompressed().sample(10).samples({2, 2, 2, 2, 2, 2, 2});
  s.uncompressed().sample(50).samples({1, 1, 1, 1, 1, 1, 1});
  for (int64_t limit : {5, 7, 8}) {
    SCOPED_TRACE(limit);
    Decoded d = decode(kPredictiveRaw, 8, 8, 8, s.bytes(), limit, std::nullopt, 32);
    EXPECT_EQ(d.result, limit);
    EXPECT_EQ(d.buffer_full, limit == 8 ? 1 : 0);
    EXPECT_EQ(d.samples(1, true), seq(10, 1, int(limit)));
    EXPECT_EQ(d.out[size_t(limit)], kCanary);
  }
}

TEST(Prediction, IntervalShorterThanABlockReadsTheWholeBlock) {
  // Scanline 3, J = 4: each interval is one full block; three samples written.
  StreamBuilder s(8, 4);
  s.uncompressed().sample(20).samples({2, 2, 2});
  s.uncompressed().sample(40).samples({1, 1, 1});
  Decoded d = decode(kPredictiveRaw, 8, 4, 3, s.bytes(), 10);
  EXPECT_EQ(d.samples(1, true), (std::vector<uint32_t>{20, 21, 22, 40, 39, 38}));
}

TEST(Prediction, LongIntervalsInEveryWidthAndByteOrder) {
  // Long intervals go through the writers that take several samples at a
  // time; random walks with jumps to both ends of the range make groups fall
  // back to one sample at a time now and then.  Mapped values come from the
  // standard's forward mapper.
  for (int width : {2, 8, 9, 12, 16, 17, 24, 30}) {
    for (bool msb : {true, false}) {
      SCOPED_TRACE(testing::Message() << width << (msb ? " msb" : " lsb"));
      const int64_t top = (int64_t(1) << width) - 1;
      std::mt19937 rng(uint32_t(width * 2 + msb));
      std::vector<uint32_t> expected;
      StreamBuilder s(width, 16);
      int64_t x = top / 2;
      for (int block = 0; block < 64; ++block) {  // two scanlines of 512
        s.uncompressed();
        for (int i = 0; i < 16; ++i) {
          const int64_t p = x;
          const int r = int(rng() % 100);
          if (r < 3) x = 0;
          else if (r < 6) x = top;
          else x = std::clamp<int64_t>(x + int64_t(rng() % 9) - 4, 0, top);
          const bool reference = block % 32 == 0 && i == 0;
          if (reference) {
            s.sample(uint64_t(x));
          } else {
            const int64_t d = x - p, theta = std::min(p, top - p);
            const int64_t mapped = d >= 0 && d <= theta ? 2 * d : d < 0 && -d <= theta ? -2 * d - 1 : theta + (d < 0 ? -d : d);
            s.sample(uint64_t(mapped));
          }
          expected.push_back(uint32_t(x));
        }
      }
      const int bytes = width <= 8 ? 1 : width <= 16 ? 2 : 4;
      Decoded d = decode(kPredictiveRaw | (msb ? KAPRO_MSB_FIRST : 0), width, 16, 512, s.bytes(), 1024);
      ASSERT_EQ(d.messages, "");
      EXPECT_EQ(d.samples(bytes, msb), expected);
    }
  }
}
