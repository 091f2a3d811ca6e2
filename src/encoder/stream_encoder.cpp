// stream_encoder.cpp - the stream encoder: samples in pieces, the stream out
// in pieces, the same bytes as the one-shot encoder.
//
// The one-shot coder (stream_coder.h) cuts the coded samples into reference
// intervals, scanline by scanline, and codes each interval on its own: its
// first block carries the reference sample, its zero-block runs end with
// it, and the last interval of the stream is filled up to its length.  So
// the stream encoder gathers the samples of one interval at a time and hands
// the interval to that coder as soon as it is whole (or, at the end of the
// input, as far as it goes).  The bits of the stream run on from interval
// to interval without alignment: an interval's coded bytes leave whole, and
// the last few bits of its last byte wait for the next interval, or for the
// end, where they are padded with zeros as the one-shot coder pads them.
//
// Byte planes (32- and 64-bit samples) are coded plane after plane, so
// plane 1 can start only once every sample is in.  Whole samples: plane 0
// goes to the intervals as the samples arrive and the other bytes wait in
// a block of (P - 1) * N bytes, which then feeds the rest of the stream.
// Samples in stream order are the coded 8-bit samples themselves.
#include <dalmer.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bit_writer.h"
#include "compress.h"
#include "encoder_params.h"
#include "header_writer.h"
#include "sample_source.h"
#include "stream_coder.h"

namespace dalmer {
namespace enc {
namespace {

constexpr int64_t kIntervalSamples = int64_t(kBlocksPerReference) * kMaxBlock;
// The coded bytes of one interval at most: 128 blocks of a 5-bit option ID
// and 64 plain values of 31 bits (the widest a block of any option takes),
// after up to 7 bits carried over from the interval before; with room for
// the writer's 8-byte stores.
constexpr int64_t kIntervalCodedBytes = (kBlocksPerReference * (5 + kMaxBlock * 31) + 7) / 8 + 1 + 8;

template <class Source>
coding_status code_interval_with(const encoder_params& p, const Source& source, BitWriter& w,
                                 int64_t length) {
  if (p.bits <= 25) return stream_coder<Source, true>(p, source, w).run_interval(0, length);
  return stream_coder<Source, false>(p, source, w).run_interval(0, length);
}

// Codes `length` samples of an interval from `in`, of which `available`
// are there (the rest is filler), in the layout p reads.
coding_status code_interval(const encoder_params& p, const uint8_t* in, int64_t available,
                            int64_t length, BitWriter& w) {
  encoder_params q = p;
  q.coded_samples = available;  // the coder's end of data, counted from the interval's start
  if (p.planes) return code_interval_with(q, direct_source<1, false>{in}, w, length);
  switch (p.sample_bytes) {
    case 1:
      return code_interval_with(q, direct_source<1, false>{in}, w, length);
    case 2:
      return p.input_msb_first ? code_interval_with(q, direct_source<2, true>{in}, w, length)
                               : code_interval_with(q, direct_source<2, false>{in}, w, length);
    default:
      return p.input_msb_first ? code_interval_with(q, direct_source<4, true>{in}, w, length)
                               : code_interval_with(q, direct_source<4, false>{in}, w, length);
  }
}

}  // namespace
}  // namespace enc
}  // namespace dalmer

using namespace dalmer::enc;

struct dalmer_stream_encoder {
  encoder_params p;
  int status = DALMER_ERROR_INVALID_ARGUMENT;  // DALMER_NEED_INPUT while a stream runs
  bool ended = false;     // the caller has flagged the end, and all its input is taken
  bool finished = false;  // the last interval is coded and the last bits are out

  // The caller's input: `unit` bytes a sample (P for byte planes in either
  // order), `expected` bytes in all when the count is stated, else -1.
  int unit = 1;
  int64_t expected = -1;
  int64_t taken = 0;
  // Byte-plane samples given whole: plane 0 goes to the intervals as it
  // comes, planes 1 to P - 1 wait here, plane after plane (byte j of a
  // sample is plane j, or plane P - 1 - j when `reverse`).
  bool whole_planes = false;
  bool reverse = false;
  uint8_t* held = nullptr;
  int64_t held_size = 0;
  int64_t held_fed = 0;  // held bytes gone to the intervals

  // The interval being gathered, in coded samples; `fill` counts its bytes.
  int64_t scanline_left = 0;  // of the current scanline, not yet in an interval
  int64_t length = 0;         // 0 until the interval begins
  int64_t fill = 0;

  // Coded bytes waiting for the caller, and the bits of a last byte that
  // is not whole yet.
  int64_t coded_size = 0, coded_pos = 0;
  uint32_t carry = 0;
  int carry_bits = 0;

  alignas(64) uint8_t samples[kIntervalSamples * 4 + 64];  // slack for the coder's vector loads
  alignas(64) uint8_t coded[kIntervalCodedBytes];

  void release() {
    std::free(held);
    held = nullptr;
    held_size = 0;
  }

  int coded_unit() const { return p.planes ? 1 : p.sample_bytes; }
  int64_t room() const { return length * coded_unit() - fill; }

  void open_interval() {
    if (length) return;
    if (scanline_left == 0) scanline_left = p.scanline;
    length = std::min<int64_t>(scanline_left, p.pixels_per_reference);
    scanline_left -= length;
    fill = 0;
  }

  // Takes input bytes into the interval (and the held planes) until the
  // interval is whole or the input is used up.  False when the input holds
  // more samples than the count stated.
  bool take(dalmer_in_buffer& in) {
    const uint8_t* src = static_cast<const uint8_t*>(in.src) + in.pos;
    int64_t n = int64_t(in.size - in.pos);
    if (expected >= 0 && n > expected - taken) {
      if (expected == taken) return false;
      n = expected - taken;
    }
    if (!whole_planes) {
      n = std::min(n, room());
      std::memcpy(samples + fill, src, size_t(n));
      fill += n;
    } else {
      // Byte `taken` of the input is byte j of sample s; plane 0 waits while
      // the interval is whole, the other planes never do.
      const int P = p.planes;
      const int64_t N = expected / P;
      int64_t i = 0;
      for (; i < n; ++i) {
        const int j = int((taken + i) % P);
        const int plane = reverse ? P - 1 - j : j;
        if (plane != 0) {
          held[(plane - 1) * N + (taken + i) / P] = src[i];
        } else if (room() > 0) {
          samples[fill++] = src[i];
        } else {
          break;
        }
      }
      n = i;
    }
    taken += n;
    in.pos += size_t(n);
    return true;
  }

  // Once every sample is in, the held planes follow plane 0.
  void take_held() {
    const int64_t n = std::min(held_size - held_fed, room());
    std::memcpy(samples + fill, held + held_fed, size_t(n));
    held_fed += n;
    fill += n;
  }

  bool all_taken() const { return expected >= 0 && taken == expected; }

  // Codes the gathered samples as the interval into `coded`, which must be
  // drained.  Returns a dalmer_status.
  int code_gathered() {
    BitWriter w(coded, kIntervalCodedBytes, 0);
    if (carry_bits) w.put(carry, carry_bits);
    if (code_interval(p, samples, fill / coded_unit(), length, w) == coding_status::sample_too_large)
      return DALMER_ERROR_SAMPLE_TOO_LARGE;
    const int64_t bits = w.bit_position();
    w.finish();
    coded_size = bits / 8;
    coded_pos = 0;
    carry_bits = int(bits % 8);
    carry = carry_bits ? uint32_t(coded[coded_size]) >> (8 - carry_bits) : 0;
    length = 0;
    fill = 0;
    return DALMER_OK;
  }

  // One step of the stream with the output drained: takes input, codes an
  // interval or ends the stream.  Returns DALMER_OK to go on, or the
  // status to return.
  int step(dalmer_in_buffer& in, bool end_of_input) {
    open_interval();
    if (in.pos < in.size && !take(in)) return DALMER_ERROR_SAMPLE_COUNT;
    if (whole_planes && all_taken()) take_held();
    if (room() == 0) return code_gathered();
    if (in.pos < in.size) return DALMER_OK;  // more input than the count: refused next
    if (!end_of_input) return DALMER_NEED_INPUT;
    ended = true;
    if (taken % unit != 0) return DALMER_ERROR_INVALID_ARGUMENT;  // the input ends inside a sample
    if (expected >= 0 && taken != expected) return DALMER_ERROR_SAMPLE_COUNT;
    if (fill > 0) return code_gathered();
    // The end: the last bits, padded to a byte.
    length = 0;
    coded_size = coded_pos = 0;
    if (carry_bits) coded[coded_size++] = uint8_t(carry << (8 - carry_bits));
    carry_bits = 0;
    finished = true;
    return DALMER_OK;
  }
};

static_assert(sizeof(dalmer_stream_encoder) <= DALMER_STREAM_ENCODER_BYTES, "the header states the size");

namespace {

constexpr uint32_t kStreamFlags = DALMER_PLANES_IN_STREAM_ORDER;

bool buffers_valid(const dalmer_in_buffer* in, const dalmer_out_buffer* out) {
  return in != nullptr && out != nullptr && in->pos <= in->size && out->pos <= out->size &&
         (in->src != nullptr || in->size == 0) && (out->dst != nullptr || out->size == 0);
}

void drain(dalmer_stream_encoder& e, dalmer_out_buffer& out) {
  const int64_t n = std::min<int64_t>(e.coded_size - e.coded_pos, int64_t(out.size - out.pos));
  if (n <= 0) return;
  std::memcpy(static_cast<uint8_t*>(out.dst) + out.pos, e.coded + e.coded_pos, size_t(n));
  e.coded_pos += n;
  out.pos += size_t(n);
}

bool running(int status) { return status == DALMER_NEED_INPUT || status == DALMER_NEED_OUTPUT; }

int reset(dalmer_stream_encoder& e, const dalmer_encode_params* params, int64_t sample_count) {
  if (sample_count < -1) return DALMER_ERROR_INVALID_ARGUMENT;
  encoder_params p;
  const int status = host_params(params, size_t(sample_count < 0 ? 0 : sample_count), kStreamFlags, p);
  if (status != DALMER_OK) return status;
  const int unit = p.planes ? p.planes : p.sample_bytes;
  if (sample_count > INT64_MAX / unit) return DALMER_ERROR_INVALID_ARGUMENT;
  e.p = p;
  e.unit = unit;
  e.expected = sample_count < 0 ? -1 : sample_count * unit;
  e.whole_planes = p.planes && !(params->flags & DALMER_PLANES_IN_STREAM_ORDER);
  e.reverse = p.input_msb_first != p.msb_first;
  if (e.whole_planes) {
    if (sample_count < 0) return DALMER_ERROR_PLANE_COUNT_UNKNOWN;
    const int64_t held = (p.planes - 1) * sample_count;
    if (uint64_t(held) > SIZE_MAX) return DALMER_ERROR_OUT_OF_MEMORY;
    e.held = static_cast<uint8_t*>(std::malloc(held ? size_t(held) : 1));
    if (e.held == nullptr) return DALMER_ERROR_OUT_OF_MEMORY;
    e.held_size = held;
  }
  e.coded_size = e.coded_pos = 0;
  if (!p.raw) {
    e.coded_size = write_header(p, e.coded);
    // No count: the parameter field, then the size byte 0.
    if (sample_count < 0) e.coded_size = ((e.coded[0] & 0x80) ? 2 : 4) + 1, e.coded[e.coded_size - 1] = 0;
  }
  return DALMER_OK;
}

}  // namespace

extern "C" {

DALMER_API dalmer_stream_encoder* dalmer_stream_encoder_new(void) {
  void* block = std::malloc(sizeof(dalmer_stream_encoder));
  if (block == nullptr) return nullptr;
  return new (block) dalmer_stream_encoder;
}

DALMER_API void dalmer_stream_encoder_free(dalmer_stream_encoder* encoder) {
  if (encoder == nullptr) return;
  encoder->release();
  encoder->~dalmer_stream_encoder();
  std::free(encoder);
}

DALMER_API int dalmer_stream_encoder_reset(dalmer_stream_encoder* encoder,
                                           const dalmer_encode_params* params, int64_t sample_count) {
  if (encoder == nullptr) return DALMER_ERROR_INVALID_ARGUMENT;
  dalmer_stream_encoder& e = *encoder;
  e.release();
  e.status = DALMER_ERROR_INVALID_ARGUMENT;
  e.ended = e.finished = false;
  e.taken = e.held_fed = 0;
  e.scanline_left = e.length = e.fill = 0;
  e.carry = 0;
  e.carry_bits = 0;
  const int status = reset(e, params, sample_count);
  if (status != DALMER_OK) {
    e.release();
    e.coded_size = e.coded_pos = 0;
    return status;
  }
  e.status = DALMER_NEED_INPUT;
  return DALMER_OK;
}

DALMER_API int dalmer_stream_encode(dalmer_stream_encoder* encoder, dalmer_in_buffer* in,
                                    dalmer_out_buffer* out, int end_of_input) {
  if (encoder == nullptr || !buffers_valid(in, out)) return DALMER_ERROR_INVALID_ARGUMENT;
  dalmer_stream_encoder& e = *encoder;
  if (!running(e.status)) return e.status;
  if (e.ended && in->pos < in->size) return DALMER_ERROR_INVALID_ARGUMENT;  // input after the end
  for (;;) {
    drain(e, *out);
    if (e.coded_pos < e.coded_size) return e.status = DALMER_NEED_OUTPUT;
    if (e.finished) {
      e.release();
      return e.status = DALMER_OK;
    }
    const int status = e.step(*in, end_of_input != 0);
    if (status == DALMER_OK) continue;
    if (status != DALMER_NEED_INPUT) e.release();
    return e.status = status;
  }
}

}  // extern "C"
