// fuzz_stream_info.cpp - the header query, dalmer_get_stream_info.
//
// Input: the stream itself.  The query runs on an exact-size copy (a read
// past the end is caught) and must be pure: the same answer on a second
// call, and on every shorter input one of two answers, the header truncated
// or (once the header is whole) exactly the full input's answer.  Its status
// and fields are checked against the header reading of fuzz_common.h, its
// counts against the size field read here once more, and its promise to the
// host against a decode: a full decode with the default parameters into
// output_bytes bytes never finds the output too small.
#include <dalmer.h>

#include <memory>

#include "fuzz_common.h"

using namespace dalmer_fuzz;

namespace {

[[noreturn]] void fail(const char* what, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "fuzz_stream_info: %s; input of %zu bytes:", what, size);
  for (size_t i = 0; i < size && i < 16; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

int query(const uint8_t* data, size_t size, dalmer_stream_info& info) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
  if (size) std::memcpy(in.get(), data, size);
  std::memset(&info, 0xA5, sizeof info);  // every field must be set
  return dalmer_get_stream_info(in.get(), size, &info);
}

// The status of the first header message, as the compatibility reader
// would print it.
int first_status(const std::string& messages) {
  struct Known {
    const char* text;
    int status;
  };
  static const Known known[] = {{kPrematureEnd, DALMER_ERROR_HEADER_TRUNCATED},
                                {kHeaderFormat, DALMER_ERROR_HEADER_FORMAT},
                                {kSizeFormat, DALMER_ERROR_HEADER_SIZE_FORMAT},
                                {kMode, DALMER_ERROR_HEADER_MODE},
                                {kWidth, DALMER_ERROR_HEADER_WIDTH}};
  for (const Known& k : known)
    if (messages.rfind(k.text, 0) == 0) return k.status;
  return DALMER_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dalmer_decoder* decoder = dalmer_decoder_new();
  if (size > 4096) return 0;
  dalmer_stream_info info, again;
  const int status = query(data, size, info);
  if (query(data, size, again) != status || std::memcmp(&info, &again, sizeof info) != 0)
    fail("a second call gives another answer", data, size);

  const Header h = read_header(data, int64_t(size), false);
  if (status != first_status(h.messages)) fail("the status is not the header's first error", data, size);
  // After a mode or width error the whole header was read: its fields stand.
  const bool whole_header =
      status == DALMER_OK || status == DALMER_ERROR_HEADER_MODE || status == DALMER_ERROR_HEADER_WIDTH;
  if (whole_header) {
    if (info.header_form != h.form || info.bits_per_pixel != h.width || info.pixels_per_block != h.block ||
        info.pixels_per_scanline != h.scanline || info.msb_first != h.msb_first || info.mode != h.mode ||
        info.header_bytes != h.consumed || info.reserved != 0)
      fail("the fields differ from the header", data, size);
    // The plane mark: the unread bits, 1 or 2, with width 8.
    const uint32_t mark = h.form == 1 ? data[1] & 3u : h.form == 2 ? data[3] & 7u : 0u;
    const int planes = h.width == 8 && (mark == 1 || mark == 2) ? int(4 * mark) : 0;
    if (info.planes != planes) fail("the plane mark", data, size);
    const int bytes = planes ? planes : int(sample_bytes(h.width));
    if (info.sample_bytes != bytes) fail("the sample bytes", data, size);
    // The size field, after the parameter field.
    const size_t at = h.form == 1 ? 2 : 4;
    const uint8_t s = data[at];
    if ((s == 0) != (info.coded_samples < 0)) fail("a count declared or not", data, size);
    if (s >= 0x40 && s < 0x80) {
      const int64_t count = int64_t(s & 0x3F) << 24 | int64_t(data[at + 1]) << 16 | int64_t(data[at + 2]) << 8 |
                            data[at + 3];
      if (info.coded_samples != count) fail("the four-byte count", data, size);
    } else if (s >= 0x80 && info.coded_samples % h.scanline != 0) {
      fail("a count by the size table that is no multiple of the scanline", data, size);
    }
    const bool whole = info.coded_samples >= 0 && (!planes || info.coded_samples % planes == 0);
    if (info.samples != (whole ? info.coded_samples / (planes ? planes : 1) : -1) ||
        info.output_bytes != (whole ? info.samples * bytes : -1))
      fail("the output samples or bytes", data, size);
  } else if (info.samples != -1 || info.output_bytes != -1 || info.coded_samples != -1) {
    fail("counts after an error", data, size);
  }

  // Every shorter input: truncated while the header is not whole, then the
  // same answer.
  for (size_t n = 0; n < size && n <= 12; ++n) {
    dalmer_stream_info part;
    const int s = query(data, n, part);
    if (status == DALMER_OK && int64_t(n) < info.header_bytes) {
      if (s != DALMER_ERROR_HEADER_TRUNCATED) fail("a cut header is not truncated", data, n);
    } else if (status == DALMER_OK && (s != DALMER_OK || std::memcmp(&part, &info, sizeof info) != 0)) {
      fail("the coded bytes change the answer", data, n);
    }
  }

  // The size it promises is enough for a full decode.
  if (status == DALMER_OK && info.output_bytes >= 0 && info.output_bytes <= (1 << 20)) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(info.output_bytes)]);
    dalmer_decode_result r;
    const int d = dalmer_decode(decoder, nullptr, data, size, out.get(), size_t(info.output_bytes), &r);
    if (d == DALMER_ERROR_OUTPUT_TOO_SMALL || r.bytes_written > size_t(info.output_bytes))
      fail("the promised output bytes are too few", data, size);
  }
  return 0;
}
