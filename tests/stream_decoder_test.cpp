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

// Where the stream decoder's outcome differs from the expected one (empty
// when they agree).
std::string compare(const dalmer_pieces::Run& run, const dalmer_decode_result& r, const dalmer_host::Outcome& want) {
  dalmer_host::Outcome got;
  got.status = run.status;
  got.result = r;
  got.out = run.output;
  std::string d = dalmer_host::compare(got, want);
  if (run.output.size() != want.out.size())
    d += "  delivered " + std::to_string(run.output.size()) + " bytes, expected " + std::to_string(want.out.size()) + "\n";
  if (run.stalled) d += "  the calls stopped making progress\n";
  return d;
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

  std::string diff = compare(run, r, want);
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

}  // namespace
