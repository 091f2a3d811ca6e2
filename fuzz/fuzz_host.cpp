// fuzz_host.cpp - the host interface against the reference model.
//
// Input: four control bytes, then a decode input of fuzz_common.h (call
// prefix and coded bytes), whose options mask, width, block size and
// scanline describe the stream:
//
//   byte 0  bits 0-1: the output byte order; bit 2: DALMER_STOP_AFTER_PREFIX;
//           bit 3: a context placed in caller memory at an odd address;
//           bit 4: the context first decodes a stream that leaves non-zero
//           values in all its working storage; bits 5-6, for streams with
//           a header: the width argument (0: 32 or 64 when the call says
//           so, else 0; 1: 0, the plane mark decides; 2: 32 or 64 whatever
//           the mark; 3: 16, which must be refused)
//   byte 1  the exact sample count: below 0x80 -1; below 0xC0 the call's
//           sample limit (awkward values included); below 0xF0 0 to 47;
//           else INT64_MAX / 8, one more, -2
//   byte 2  the prefix: below 0x80 -1; below 0xC0 half the sample limit;
//           else 0 to 63
//   byte 3  the capacity in bytes, around what the call's sample limit
//           needs (exact, less, more), a small multiple of 37, or 0
//
// dalmer_decode runs on an input and an output of exactly the sizes it is
// told, and must give what tests/support/host_expectation works out from the
// model: status, result structure and every byte of the output.  It must
// print nothing, and a second call on the same context must give the same.
#include <dalmer.h>

#include <memory>

#include "fuzz_common.h"
#include "host_call.h"
#include "support/host_expectation.h"

using namespace dalmer_fuzz;

namespace {

constexpr uint8_t kFill = 0x5A;
constexpr int64_t kCapacityLimit = int64_t(1) << 20;

void dirty(dalmer_decoder* d) {
  const std::vector<uint8_t>& stream = dirtying_stream();
  dalmer_decode_params p;
  dalmer_decode_params_init(&p);
  p.flags = DALMER_RAW;
  p.bits_per_pixel = 24;
  p.pixels_per_block = 64;
  p.pixels_per_scanline = 8192;
  p.prefix = 1;
  uint8_t out[4];
  if (dalmer_decode(d, &p, stream.data(), stream.size(), out, sizeof out, nullptr) != DALMER_OK) {
    std::fprintf(stderr, "fuzz_host: the dirtying stream does not decode\n");
    std::abort();
  }
}

[[noreturn]] void fail(const char* what, const Call& c, const dalmer_decode_params& p, size_t capacity,
                       const std::string& detail) {
  std::fprintf(stderr, "fuzz_host: %s\n", what);
  describe_call(c, stderr);
  std::fprintf(stderr, "dalmer_decode with %s\n%s\n", dalmer_host::describe(p, capacity).c_str(), detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  static dalmer_decoder* owned = dalmer_decoder_new();
  static std::vector<uint8_t> memory(dalmer_decoder_size() + 1);
  static dalmer_decoder* placed = dalmer_decoder_init(memory.data() + 1, memory.size() - 1);
  if (size < 4) return 0;
  const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3];
  Call c = decode_call(data + 4, size - 4);

  const dalmer_decode_params p = host_params(c, b0, b1, b2);

  int64_t needed = output_capacity(c);
  if (needed < 0 || needed > kCapacityLimit) needed = kCapacityLimit;
  int64_t capacity;
  if (b3 < 0x40) capacity = needed;
  else if (b3 < 0x80) capacity = std::max<int64_t>(0, needed - (b3 & 0x3F));
  else if (b3 < 0xC0) capacity = std::min(kCapacityLimit, needed + (b3 & 0x3F));
  else if (b3 < 0xFF) capacity = int64_t(b3 - 0xC0) * 37;
  else capacity = 0;

  // Exactly the input bytes the call may read, and exactly the capacity.
  const size_t in_size = c.in_size;
  std::unique_ptr<uint8_t[]> in(new uint8_t[in_size]);
  if (in_size) std::memcpy(in.get(), c.in, in_size);
  const std::vector<uint8_t> before(size_t(capacity), kFill);
  const dalmer_host::Outcome want = dalmer_host::expected_decode(p, in.get(), in_size, before);

  dalmer_decoder* decoder = (b0 & 8) ? placed : owned;
  if (b0 & 0x10) dirty(decoder);
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(capacity)]);
    std::memset(out.get(), kFill, size_t(capacity));
    dalmer_host::Outcome got;
    capture.begin();
    got.status = dalmer_decode(decoder, &p, in.get(), in_size, capacity ? out.get() : nullptr,
                               size_t(capacity), &got.result);
    const std::string printed = capture.end();
    got.out.assign(out.get(), out.get() + capacity);
    if (!printed.empty()) fail("dalmer_decode printed", c, p, size_t(capacity), quoted(printed));
    const std::string diff = dalmer_host::compare(got, want);
    if (!diff.empty())
      fail(round ? "the second call on the context differs from the model" : "the library and the model disagree",
           c, p, size_t(capacity), diff);
  }
  return 0;
}
