// stream_decoder_test.cpp - the stream decoder against the reference model.
//
// Every case of the stream generator goes through dalmer_stream_decode in
// pieces drawn from its seed (one byte, a few bytes, random cuts, 64 KiB or
// all at once, with output room from one byte up; stream_pieces.h), with
// the host-interface parameters that the differential test draws for it.
// The stream decoder must give what dalmer_decode gives for the whole input
// and room for everything, as host_expectation.h works it out from the
// model: the status, every field of the result and the bytes, in order.
// Byte-plane cases run twice, with the planes whole and in stream order.
//
// Replay one case: DALMER_SEED=<seed> build/tests/dalmer_tests
//   --gtest_filter='StreamDecoder.<test>'.
#include <dalmer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/host_expectation.h"
#include "support/stream_builder.h"
#include "support/stream_generator.h"
#include "support/stream_pieces.h"

namespace {

using dalmer_gen::Case;

struct DecoderDeleter {
  void operator()(dalmer_stream_decoder* d) const { dalmer_stream_decoder_free(d); }
};
using StreamDecoder = std::unique_ptr<dalmer_stream_decoder, DecoderDeleter>;

dalmer_stream_decoder* shared_decoder() {
  static StreamDecoder d(dalmer_stream_decoder_new());
  return d.get();
}


// The case in the pieces of schedule `seed`, with the parameters drawn for
// it; empty when the stream decoder gives what it must.
std::string check_case(const Case& c, uint64_t seed, bool planes_in_stream_order) {
  const dalmer_host::Call h = dalmer_host::random_call(c, seed);
  const size_t in_size = size_t(std::max<int64_t>(0, std::min<int64_t>(c.in_bytes, int64_t(c.bytes.size()))));
  const std::vector<uint8_t> input(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(in_size));
  const dalmer_host::Outcome want =
      dalmer_host::expected_stream_decode(h.params, planes_in_stream_order, input.data(), input.size());

  dalmer_stream_decoder* d = shared_decoder();
  dalmer_decode_params p = h.params;
  if (planes_in_stream_order) p.flags |= DALMER_PLANES_IN_STREAM_ORDER;
  const int reset = dalmer_stream_decoder_reset(d, &p);
  dalmer_pieces::Schedule schedule(seed);
  dalmer_pieces::Run run = dalmer_pieces::decode(d, input, schedule);
  dalmer_decode_result r;
  std::memset(&r, 0x5A, sizeof r);
  const int last = dalmer_stream_decoder_result(d, &r);

  std::string diff = dalmer_host::compare(run, r, want);
  if (reset != (want.status == DALMER_ERROR_INVALID_ARGUMENT ? DALMER_ERROR_INVALID_ARGUMENT : DALMER_OK))
    diff += "  reset returned " + std::to_string(reset) + "\n";
  if (last != run.status) diff += "  the result query returned " + std::to_string(last) + "\n";
  if (diff.empty()) return diff;
  return "  " + dalmer_host::describe(h.params, 0) + (planes_in_stream_order ? ", planes in stream order" : "") +
         "; " + schedule.describe() + ", " + std::to_string(run.calls) + " calls:\n" + diff;
}

void run_cases(const char* test, Case (*make)(uint64_t), uint64_t count) {
  int failing = 0;
  uint64_t first_failing = 0;
  for (uint64_t seed : dalmer_gen::case_seeds(count)) {
    const Case c = make(seed);
    std::string diff = check_case(c, seed, false);
    if (c.bits_per_pixel == 32 || c.bits_per_pixel == 64 || !(c.options_mask & KAPRO_RAW))
      diff += check_case(c, seed, true);  // a header may carry the plane mark
    if (diff.empty()) continue;
    if (failing++ == 0) first_failing = seed;
    if (failing <= 8) {
      ADD_FAILURE() << c.kind << " case, seed " << seed << ": " << c.description << ", " << c.bytes.size()
                    << " bytes\n"
                    << diff << "  replay: DALMER_SEED=" << seed << " dalmer_tests --gtest_filter='StreamDecoder."
                    << test << "'";
    }
  }
  EXPECT_EQ(failing, 0) << "cases disagree; the first is seed " << first_failing;
}

TEST(StreamDecoder, WellFormedStreams) { run_cases("WellFormedStreams", dalmer_gen::well_formed_case, 1000); }
TEST(StreamDecoder, MutatedStreams) { run_cases("MutatedStreams", dalmer_gen::mutated_case, 1500); }
TEST(StreamDecoder, RandomGarbage) { run_cases("RandomGarbage", dalmer_gen::garbage_case, 1500); }
// Where the staging of 131072-byte chunks decides how a stream ends.
TEST(StreamDecoder, StageBoundaryStreams) {
  run_cases("StageBoundaryStreams", dalmer_gen::stage_boundary_case, 150);
}

// Streams for what random cases reach rarely, each decoded in the pieces
// of several schedules, with its outcome pinned.
struct HandPicked {
  const char* name;
  std::vector<uint8_t> (*bytes)();
  int n, J, S;  // raw parameters
  int status;   // what the decode ends with
};

std::vector<uint8_t> plain_blocks_then(dalmer_test::StreamBuilder& s, uint64_t bits) {
  while (s.bit_count() + 67 < bits) s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  return s.bytes();
}

// Plain blocks (n 8, J 8, scanline 8) up to about 2000 bits before the end
// of the first 131072-byte chunk, then a fundamental-sequence block that
// ends `gap` bits before it, then more plain blocks: the staging check at
// the next interval finds the reader at or past the chunk's end.
template <int Gap>
std::vector<uint8_t> interval_ending_before_chunk_end() {
  const uint64_t chunk_bits = 131072 * 8;
  dalmer_test::StreamBuilder s(8, 8);
  plain_blocks_then(s, chunk_bits - 2000);
  s.option(1).fs({0, 0, 0, 0, 0, 0, 0});
  s.fs(chunk_bits - Gap - s.bit_count() - 1);
  for (int b = 0; b < 100; ++b) s.uncompressed().samples({8, 7, 6, 5, 4, 3, 2, 1});
  return s.bytes();
}

// A scanline of 2^31 - 1 samples (n 8, J 8): every interval of 128 blocks
// stages another chunk, so the staged bytes run far ahead of the reader.
// Twenty intervals of plain blocks, then one that opens with a
// fundamental-sequence block whose first codeword is `Zeros` zero bits
// long, then plain blocks to the end of that interval and two more.
template <uint64_t Zeros>
std::vector<uint8_t> long_codeword_far_from_the_staged_end() {
  dalmer_test::StreamBuilder s(8, 8);
  for (int b = 0; b < 20 * 128; ++b) s.uncompressed().samples({1, 2, 3, 4, 5, 6, 7, 8});
  s.option(1).fs(Zeros).fs({1, 2, 3, 4, 5, 6, 7});
  for (int b = 1; b < 3 * 128; ++b) s.uncompressed().samples({8, 7, 6, 5, 4, 3, 2, 1});
  return s.bytes();
}

// The same scanline with blocks of 64: eight intervals of plain blocks, then
// an interval whose 8192 codewords each hold 560 zero bits (573 KB), more
// than a stream decoder's window; then two intervals of plain blocks.
std::vector<uint8_t> interval_of_long_codewords() {
  dalmer_test::StreamBuilder s(8, 64);
  const std::vector<uint64_t> plain(64, 0x5A);
  for (int b = 0; b < 8 * 128; ++b) s.uncompressed().samples(plain);
  for (int b = 0; b < 128; ++b) {
    s.option(1);
    for (int i = 0; i < 64; ++i) s.fs(560 + uint64_t(i % 3));
  }
  for (int b = 0; b < 2 * 128; ++b) s.uncompressed().samples(plain);
  return s.bytes();
}

// 1.6 MB of plain blocks (n 8, J 8, scanline 64): more than a window,
// whatever the pieces and the output room.
std::vector<uint8_t> more_than_a_window() {
  dalmer_test::StreamBuilder s(8, 8);
  for (int b = 0; b < 200000; ++b) {
    s.uncompressed();
    for (int i = 0; i < 8; ++i) s.sample(uint64_t(b * 7 + i * 13) & 0xFF);
  }
  return s.bytes();
}

const HandPicked kHandPicked[] = {
    {"more than a window of plain blocks", more_than_a_window, 8, 8, 64, DALMER_OK},
    {"an interval ending 17 bits before a chunk's end", interval_ending_before_chunk_end<17>, 8, 8, 8, DALMER_OK},
    {"an interval ending 16 bits before a chunk's end, more input following",
     interval_ending_before_chunk_end<16>, 8, 8, 8, DALMER_ERROR_READ_PAST_END},
    {"an interval ending at a chunk's end, more input following", interval_ending_before_chunk_end<0>, 8, 8, 8,
     DALMER_ERROR_READ_PAST_END},
    {"a codeword of 12 million zeros within the staged bytes",
     long_codeword_far_from_the_staged_end<12000000>, 8, 8, 2147483647, DALMER_OK},
    {"a codeword of 30 million zeros, past the staged bytes",
     long_codeword_far_from_the_staged_end<30000000>, 8, 8, 2147483647, DALMER_ERROR_READ_PAST_END},
    {"an interval of 8192 long codewords", interval_of_long_codewords, 8, 64, 2147483647, DALMER_OK},
};

TEST(StreamDecoder, HandPickedStreams) {
  dalmer_stream_decoder* d = shared_decoder();
  for (const HandPicked& h : kHandPicked) {
    const std::vector<uint8_t> input = h.bytes();
    dalmer_decode_params p;
    dalmer_decode_params_init(&p);
    p.flags = DALMER_RAW;
    p.bits_per_pixel = h.n;
    p.pixels_per_block = h.J;
    p.pixels_per_scanline = h.S;
    const dalmer_host::Outcome want = dalmer_host::expected_stream_decode(p, false, input.data(), input.size());
    EXPECT_EQ(want.status, h.status) << h.name << ": the model";
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      ASSERT_EQ(dalmer_stream_decoder_reset(d, &p), DALMER_OK);
      dalmer_pieces::Schedule schedule(seed);
      const dalmer_pieces::Run run = dalmer_pieces::decode(d, input, schedule);
      dalmer_decode_result r;
      dalmer_stream_decoder_result(d, &r);
      EXPECT_EQ(dalmer_host::compare(run, r, want), "") << h.name << ", " << schedule.describe();
    }
  }
}

}  // namespace
