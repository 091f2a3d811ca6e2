// stream_encoder_test.cpp - the stream encoder against the one-shot
// encoder: the same stream for every way of cutting the samples and the
// output, the header without a count when none is stated, byte planes in
// both orders, and what it refuses.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/stream_generator.h"
#include "support/stream_pieces.h"

namespace {

struct EncoderDeleter {
  void operator()(dalmer_stream_encoder* e) const { dalmer_stream_encoder_free(e); }
};
using Encoder = std::unique_ptr<dalmer_stream_encoder, EncoderDeleter>;

int sample_bytes(int bits) {
  if (bits == 32 || bits == 64) return bits / 8;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

std::vector<uint8_t> one_shot(const dalmer_encode_params& p, const std::vector<uint8_t>& samples) {
  const size_t count = samples.size() / size_t(sample_bytes(p.bits_per_pixel));
  std::vector<uint8_t> out(dalmer_encode_bound(&p, count));
  size_t written = 0;
  EXPECT_EQ(dalmer_encode(&p, samples.data(), count, out.data(), out.size(), &written), DALMER_OK);
  out.resize(written);
  return out;
}

// The one-shot stream with the size field replaced by the byte 0, as the
// stream encoder writes it when no count is stated.
std::vector<uint8_t> without_count(const dalmer_encode_params& p, std::vector<uint8_t> stream) {
  if (p.flags & DALMER_RAW) return stream;
  dalmer_stream_info info;
  EXPECT_EQ(dalmer_get_stream_info(stream.data(), stream.size(), &info), DALMER_OK);
  const size_t field = info.header_form == DALMER_FORM_SHORT ? 2 : 4;
  stream.erase(stream.begin() + ptrdiff_t(field), stream.begin() + info.header_bytes);
  stream.insert(stream.begin() + ptrdiff_t(field), 0);
  return stream;
}

// Whether the samples are laid out most significant byte first.
bool input_msb_first(const dalmer_encode_params& p) {
  const uint16_t one = 1;
  const bool host_msb = *reinterpret_cast<const uint8_t*>(&one) == 0;
  return p.input_order == DALMER_ORDER_MSB_FIRST ||
         (p.input_order == DALMER_ORDER_STREAM && (p.flags & DALMER_MSB_FIRST)) ||
         (p.input_order == DALMER_ORDER_NATIVE && host_msb);
}

// Byte-plane samples as their planes, one after another, in the order the
// encoder codes them: plane 0 the most significant byte with
// DALMER_MSB_FIRST, the least significant without.
std::vector<uint8_t> in_stream_order(const dalmer_encode_params& p, const std::vector<uint8_t>& samples) {
  const size_t P = size_t(p.bits_per_pixel / 8), N = samples.size() / P;
  const bool reverse = input_msb_first(p) != ((p.flags & DALMER_MSB_FIRST) != 0);
  std::vector<uint8_t> planes(samples.size());
  for (size_t j = 0; j < P; ++j)
    for (size_t s = 0; s < N; ++s) planes[j * N + s] = samples[s * P + (reverse ? P - 1 - j : j)];
  return planes;
}

// Random samples of the width: smooth, noisy, constant or stepped runs.
std::vector<uint8_t> random_samples(std::mt19937_64& rng, int bits, size_t count, bool msb_first) {
  const int b = sample_bytes(bits);
  const int width = bits >= 32 ? 8 * b : bits;
  const uint64_t max = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  std::vector<uint8_t> out;
  uint64_t x = rng() & max;
  const int kind = int(rng() % 4);
  for (size_t i = 0; i < count; ++i) {
    if (kind == 0) x = (x + (rng() % 5) - 2) & max;
    if (kind == 1) x = rng() & max;
    if (kind == 3 && rng() % 50 == 0) x = rng() & max;
    for (int k = 0; k < b; ++k) out.push_back(uint8_t(x >> (msb_first ? 8 * (b - 1 - k) : 8 * k)));
  }
  return out;
}

struct Trial {
  dalmer_encode_params params;
  std::vector<uint8_t> samples;
  std::string description;
};

Trial random_trial(uint64_t seed) {
  std::mt19937_64 rng(seed);
  static const int kWidths[] = {1, 3, 7, 8, 9, 12, 16, 17, 24, 25, 26, 31, 32, 64};
  Trial t;
  dalmer_encode_params& p = t.params;
  p.bits_per_pixel = kWidths[rng() % (sizeof kWidths / sizeof kWidths[0])];
  p.pixels_per_block = 2 * int(1 + rng() % 32);
  const bool raw = rng() % 4 == 0;
  const uint64_t shape = rng() % 4;
  p.pixels_per_scanline = shape == 0   ? int(1 + rng() % 40)
                          : shape == 1 ? p.pixels_per_block * int(1 + rng() % 200)
                          : shape == 2 ? int(1 + rng() % 16384)
                                       : int(1 + rng() % 3000);
  p.flags = (raw ? DALMER_RAW : 0u) | (rng() % 2 ? DALMER_PREDICTIVE : 0u) | (rng() % 2 ? DALMER_MSB_FIRST : 0u);
  p.input_order = int(rng() % 4);
  const size_t count = rng() % 8 == 0 ? rng() % 4 : size_t(rng() % 40000);
  t.samples = random_samples(rng, p.bits_per_pixel, count, input_msb_first(p));
  t.description = "n " + std::to_string(p.bits_per_pixel) + ", J " + std::to_string(p.pixels_per_block) +
                  ", scanline " + std::to_string(p.pixels_per_scanline) + ", flags " + std::to_string(p.flags) +
                  ", input order " + std::to_string(p.input_order) + ", " + std::to_string(count) + " samples";
  return t;
}

// Every trial goes through the stream encoder four ways: count stated or
// not, and for byte planes samples whole or as planes; each in pieces of
// its own schedule.
TEST(StreamEncoder, SameStreamAsTheOneShotEncoder) {
  Encoder e(dalmer_stream_encoder_new());
  ASSERT_NE(e, nullptr);
  int failures = 0;
  for (uint64_t seed : dalmer_gen::case_seeds(400)) {
    const Trial t = random_trial(seed);
    const size_t count = t.samples.size() / size_t(sample_bytes(t.params.bits_per_pixel));
    const std::vector<uint8_t> stream = one_shot(t.params, t.samples);
    const bool planes = t.params.bits_per_pixel >= 32;
    for (int way = 0; way < 4; ++way) {
      const bool stated = way & 1, stream_order = way & 2;
      if (stream_order && !planes) continue;
      dalmer_encode_params p = t.params;
      if (stream_order) p.flags |= DALMER_PLANES_IN_STREAM_ORDER;
      const int64_t stated_count = stated ? int64_t(count) : -1;
      const int reset = dalmer_stream_encoder_reset(e.get(), &p, stated_count);
      if (planes && !stream_order && !stated) {
        EXPECT_EQ(reset, DALMER_ERROR_PLANE_COUNT_UNKNOWN) << t.description;
        continue;
      }
      ASSERT_EQ(reset, DALMER_OK) << t.description;
      dalmer_pieces::Schedule schedule(seed * 4 + uint64_t(way));
      const dalmer_pieces::Run r =
          dalmer_pieces::encode(e.get(), stream_order ? in_stream_order(t.params, t.samples) : t.samples, schedule);
      const std::vector<uint8_t> want = stated ? stream : without_count(t.params, stream);
      if (r.status != DALMER_OK || r.output != want || r.stalled) {
        if (++failures <= 5)
          ADD_FAILURE() << "seed " << seed << ": " << t.description << (stated ? ", count stated" : ", no count")
                        << (stream_order ? ", planes in stream order" : "") << ", " << schedule.describe()
                        << ": status " << r.status << ", " << r.output.size() << " bytes, want " << want.size()
                        << (r.stalled ? " (stalled)" : "") << "\n  replay: DALMER_SEED=" << seed;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A stream without a count decodes to the samples given.
TEST(StreamEncoder, StreamWithoutCountDecodes) {
  Encoder e(dalmer_stream_encoder_new());
  dalmer_encode_params p = {DALMER_PREDICTIVE | DALMER_MSB_FIRST, 12, 16, 256, DALMER_ORDER_STREAM};
  std::mt19937_64 rng(7);
  const std::vector<uint8_t> samples = random_samples(rng, 12, 5000, true);
  ASSERT_EQ(dalmer_stream_encoder_reset(e.get(), &p, -1), DALMER_OK);
  dalmer_pieces::Schedule schedule(3);
  const dalmer_pieces::Run r = dalmer_pieces::encode(e.get(), samples, schedule);
  ASSERT_EQ(r.status, DALMER_OK);
  dalmer_stream_info info;
  ASSERT_EQ(dalmer_get_stream_info(r.output.data(), r.output.size(), &info), DALMER_OK);
  EXPECT_EQ(info.coded_samples, -1);
  dalmer_decode_params dp;
  dalmer_decode_params_init(&dp);
  dp.prefix = 5000;
  std::vector<uint8_t> out(samples.size());
  dalmer_decoder* d = dalmer_decoder_new();
  dalmer_decode_result res;
  EXPECT_EQ(dalmer_decode(d, &dp, r.output.data(), r.output.size(), out.data(), out.size(), &res), DALMER_OK);
  dalmer_decoder_free(d);
  EXPECT_EQ(out, samples);
}

// What goes wrong, and what the calls return then.
TEST(StreamEncoder, Refusals) {
  Encoder e(dalmer_stream_encoder_new());
  uint8_t room[256];
  dalmer_out_buffer out = {room, sizeof room, 0};
  const dalmer_encode_params p8 = {DALMER_RAW, 8, 8, 8, DALMER_ORDER_STREAM};
  const uint8_t bytes[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

  // Before any reset, and after a failed one, nothing is encoded.
  dalmer_in_buffer in = {bytes, 4, 0};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &in, &out, 0), DALMER_ERROR_INVALID_ARGUMENT);
  const dalmer_encode_params odd_block = {DALMER_RAW, 8, 7, 8, DALMER_ORDER_STREAM};
  EXPECT_EQ(dalmer_stream_encoder_reset(e.get(), &odd_block, 10), DALMER_ERROR_PIXELS_PER_BLOCK);
  EXPECT_EQ(dalmer_stream_encode(e.get(), &in, &out, 0), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(in.pos, 0u);
  EXPECT_EQ(dalmer_stream_encoder_reset(e.get(), &p8, -2), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_stream_encoder_reset(nullptr, &p8, 1), DALMER_ERROR_INVALID_ARGUMENT);
  const dalmer_encode_params planes = {0, 32, 16, 64, DALMER_ORDER_STREAM};
  EXPECT_EQ(dalmer_stream_encoder_reset(e.get(), &planes, -1), DALMER_ERROR_PLANE_COUNT_UNKNOWN);

  struct Case {
    const char* name;
    int64_t count;            // stated, or -1
    std::vector<size_t> pieces;  // input bytes of each call; the last call flags the end
    int status;               // of the last call
  };
  const Case cases[] = {
      {"more samples than stated, in one piece", 8, {10}, DALMER_ERROR_SAMPLE_COUNT},
      {"more samples than stated, in a later piece", 8, {8, 1}, DALMER_ERROR_SAMPLE_COUNT},
      {"fewer samples than stated", 9, {8}, DALMER_ERROR_SAMPLE_COUNT},
      {"the count stated", 9, {4, 5, 0}, DALMER_OK},
      {"no count", -1, {3, 0, 7}, DALMER_OK},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(dalmer_stream_encoder_reset(e.get(), &p8, c.count), DALMER_OK) << c.name;
    size_t pos = 0;
    int status = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      dalmer_in_buffer piece = {bytes + pos, c.pieces[i], 0};
      out.pos = 0;
      status = dalmer_stream_encode(e.get(), &piece, &out, i + 1 == c.pieces.size());
      pos += piece.pos;
    }
    EXPECT_EQ(status, c.status) << c.name;
    dalmer_in_buffer none = {bytes, 0, 0};
    EXPECT_EQ(dalmer_stream_encode(e.get(), &none, &out, 1), c.status) << c.name << ": the status stays";
  }

  // The input ends inside a 16-bit sample.
  const dalmer_encode_params p16 = {DALMER_RAW, 16, 8, 8, DALMER_ORDER_STREAM};
  ASSERT_EQ(dalmer_stream_encoder_reset(e.get(), &p16, -1), DALMER_OK);
  in = {bytes, 3, 0};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &in, &out, 1), DALMER_ERROR_INVALID_ARGUMENT);

  // Input after the end is a wrong call, which changes nothing: 8 samples
  // of an interval of 16, whose coded bytes leave one at a time.
  const dalmer_encode_params p8s16 = {DALMER_RAW, 8, 8, 16, DALMER_ORDER_STREAM};
  ASSERT_EQ(dalmer_stream_encoder_reset(e.get(), &p8s16, -1), DALMER_OK);
  dalmer_out_buffer one = {room, 1, 0};
  in = {bytes, 8, 0};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &in, &one, 1), DALMER_NEED_OUTPUT);
  EXPECT_EQ(in.pos, 8u);
  dalmer_in_buffer more = {bytes, 1, 0};
  out.pos = 0;
  EXPECT_EQ(dalmer_stream_encode(e.get(), &more, &out, 1), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(out.pos, 0u);
  dalmer_in_buffer none = {bytes, 0, 0};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &none, &out, 1), DALMER_OK);
  EXPECT_EQ(1 + out.pos, one_shot(p8s16, std::vector<uint8_t>(bytes, bytes + 8)).size());

  // Wrong buffers.
  dalmer_in_buffer bad_in = {nullptr, 3, 0};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &bad_in, &out, 0), DALMER_ERROR_INVALID_ARGUMENT);
  dalmer_in_buffer past = {bytes, 3, 4};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &past, &out, 0), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_stream_encode(e.get(), nullptr, &out, 0), DALMER_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(dalmer_stream_encode(e.get(), &in, nullptr, 0), DALMER_ERROR_INVALID_ARGUMENT);
}

// A sample too wide for the width fails the stream when its interval is
// coded; the intervals before it have gone out already.
TEST(StreamEncoder, SampleTooLargeInALaterInterval) {
  Encoder e(dalmer_stream_encoder_new());
  const dalmer_encode_params p = {DALMER_RAW, 4, 8, 8, DALMER_ORDER_STREAM};
  std::vector<uint8_t> samples(40, 3);
  samples[33] = 16;  // the fifth interval
  ASSERT_EQ(dalmer_stream_encoder_reset(e.get(), &p, -1), DALMER_OK);
  std::vector<uint8_t> room(1000);
  dalmer_in_buffer in = {samples.data(), samples.size(), 0};
  dalmer_out_buffer out = {room.data(), room.size(), 0};
  EXPECT_EQ(dalmer_stream_encode(e.get(), &in, &out, 1), DALMER_ERROR_SAMPLE_TOO_LARGE);
  EXPECT_EQ(in.pos, samples.size());
  EXPECT_GT(out.pos, 0u);
}

}  // namespace
