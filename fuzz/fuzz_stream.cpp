// fuzz_stream.cpp - the stream decoder against the reference model.
//
// Input: four control bytes, then a decode input of fuzz_common.h (call
// prefix and coded bytes), whose options mask, width, block size and
// scanline describe the stream:
//
//   byte 0  bits 0-1: the output byte order; bit 2: DALMER_STOP_AFTER_PREFIX;
//           bit 3: DALMER_PLANES_IN_STREAM_ORDER; bit 4: the coded bytes
//           stretched across one or two 131072-byte chunks of the input
//           staging, as fuzz_stages does (the prefix then has its stretch
//           byte); bits 5-6, for streams with a header: the width argument,
//           as in fuzz_host
//   byte 1  the exact sample count, as in fuzz_host
//   byte 2  the prefix, as in fuzz_host (above 256 coded bytes, none at
//           all becomes 2^20, so that the model's output stays small)
//   byte 3  the seed of the pieces: how the input is cut and how much room
//           each call's output has (tests/support/stream_pieces.h)
//
// dalmer_stream_decode takes the input in those pieces and then in the
// pieces of a second seed, and both times must give what
// tests/support/host_expectation works out from the model for dalmer_decode
// on the whole input with room for everything: status, result structure
// and the bytes, in order.  It must print nothing.
#include <dalmer.h>

#include "fuzz_common.h"
#include "host_call.h"
#include "support/host_expectation.h"
#include "support/stream_pieces.h"

using namespace dalmer_fuzz;

namespace {

[[noreturn]] void fail(const char* what, const Call& c, const dalmer_decode_params& p, bool stream_order,
                       const dalmer_pieces::Schedule& s, const std::string& detail) {
  std::fprintf(stderr, "fuzz_stream: %s\n", what);
  describe_call(c, stderr);
  std::fprintf(stderr, "stream decode with %s%s, %s\n%s\n", dalmer_host::describe(p, 0).c_str(),
               stream_order ? ", planes in stream order" : "", s.describe().c_str(), detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  static dalmer_stream_decoder* d = dalmer_stream_decoder_new();
  if (size < 4) return 0;
  const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3];
  const Call c = decode_call(data + 4, size - 4, (b0 & 0x10) ? Stretch::kAlways : Stretch::kNever);
  if (c.in_bytes < 0) return 0;  // a negative count is the compatibility call's

  dalmer_decode_params p = host_params(c, b0, b1, b2);
  const bool stream_order = (b0 & 8) != 0;
  if (p.prefix == -1 && c.in_size > 256 + size_t(c.stretched / 8)) p.prefix = 1 << 20;

  const std::vector<uint8_t> input(c.in, c.in + c.in_size);
  const dalmer_host::Outcome want = dalmer_host::expected_stream_decode(p, stream_order, input.data(), input.size());

  dalmer_decode_params q = p;
  if (stream_order) q.flags |= DALMER_PLANES_IN_STREAM_ORDER;
  for (int round = 0; round < 2; ++round) {
    dalmer_pieces::Schedule schedule(uint64_t(b3) * 2 + uint64_t(round));
    capture.begin();
    dalmer_stream_decoder_reset(d, &q);
    const dalmer_pieces::Run run = dalmer_pieces::decode(d, input, schedule);
    dalmer_decode_result r;
    dalmer_stream_decoder_result(d, &r);
    const std::string printed = capture.end();
    if (!printed.empty()) fail("the stream decoder printed", c, p, stream_order, schedule, quoted(printed));
    if (run.stalled) fail("the calls stopped making progress", c, p, stream_order, schedule, "");
    const std::string diff = dalmer_host::compare(run, r, want);
    if (!diff.empty()) fail("the stream decoder and the model disagree", c, p, stream_order, schedule, diff);
  }
  return 0;
}
