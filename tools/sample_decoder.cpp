// sample_decoder.cpp - counts, byte planes, and the host decode.
#include "sample_decoder.h"

#include <dalmer.h>

#include <algorithm>
#include <memory>

#include "interval_layout.h"
#include "messages.h"
#include "progress.h"

namespace kapro_cli {

namespace {

struct DecoderFree {
  void operator()(dalmer_decoder* d) const { dalmer_decoder_free(d); }
};

dalmer_decoder* thread_decoder() {
  thread_local std::unique_ptr<dalmer_decoder, DecoderFree> decoder(dalmer_decoder_new());
  return decoder.get();
}

// One call of the host decode on the coded samples of s: the stream with its
// header for plain samples, the planes after the header (as a raw stream of
// 8-bit samples) for byte planes.
struct Call {
  int status = DALMER_OK;
  dalmer_decode_result result{};
};

Call host_decode(const StreamLayout& s, const uint8_t* in, int64_t size, int64_t count,
                 int64_t prefix, int order, bool stop, uint8_t* out, int64_t capacity) {
  dalmer_decode_params p;
  dalmer_decode_params_init(&p);
  const bool as_raw = s.raw || s.planes;
  p.flags = stop ? DALMER_STOP_AFTER_PREFIX : 0u;
  if (as_raw) {
    p.flags |= DALMER_RAW | (s.predictive ? DALMER_PREDICTIVE : 0u) |
               (s.msb_first ? DALMER_MSB_FIRST : 0u);
    p.bits_per_pixel = s.coded_bits;
    p.pixels_per_block = s.block;
    p.pixels_per_scanline = int32_t(s.scanline);
    in += s.header_bytes;
    size -= s.header_bytes;
  }
  p.output_order = order;
  p.sample_count = count;
  p.prefix = prefix;
  Call c;
  dalmer_decoder* d = thread_decoder();
  c.status = d ? dalmer_decode(d, &p, in, size_t(size), out, size_t(capacity), &c.result)
               : DALMER_ERROR_OUT_OF_MEMORY;
  if (as_raw) c.result.bytes_read += size_t(s.header_bytes);
  return c;
}

// Decodes coded samples into out: `count` of them exactly (the stream's
// count, -1 none), or `prefix` first ones (-1 all).  With a known number the
// buffer is allocated at once (its pages cost nothing until written);
// otherwise it starts at a size the input makes plausible and grows,
// decoding again, while the stream holds more.  decoded: the samples
// written.  A stream shorter than `count` prints `short_text`.  With a
// count and no prefix, decoding stops at the stream's end, whose byte
// offset goes to *end (else *end is size): another stream may follow.
bool decode_coded(const std::string& name, const StreamLayout& s, const uint8_t* in, int64_t size,
                  int64_t count, int64_t prefix, int order, Buffer& out, int64_t& decoded,
                  const std::string& short_text, int64_t* end = nullptr) {
  const bool stop = end != nullptr && count >= 0 && prefix < 0;
  if (end) *end = size;
  const int bytes = s.planes ? 1 : s.sample_bytes();
  const int64_t wanted = prefix >= 0 ? prefix : count;  // -1: not known
  progress::set_phase("decoding");
  // The most samples a buffer here can hold: on 32-bit hosts a count that
  // the format allows can need more bytes than the address space has.
  const int64_t most = Buffer::largest() / bytes;
  const std::string limit = "more than this machine can address (" + std::to_string(Buffer::largest()) + " bytes)";
  if (wanted > most) {
    error_line(name, std::to_string(wanted) + " decoded samples of " + std::to_string(bytes) +
                         (bytes == 1 ? " byte are " : " bytes are ") + limit);
    return false;
  }
  int64_t room = wanted;
  if (wanted < 0 || !out.resize(wanted * bytes))
    room = std::min(most, std::max<int64_t>(int64_t(1) << 20, size * 16));
  if (wanted >= 0) room = std::min(room, wanted);
  for (;;) {
    // Growing keeps the pages the last try wrote (a large block grows in
    // place); their contents do not matter, the decode starts over.
    if (!out.resize(room * bytes)) {
      error_line(name, "out of memory for " + std::to_string(room) + " decoded samples (" +
                           std::to_string(room * bytes) + " bytes)");
      return false;
    }
    const Call c = host_decode(s, in, size, count, prefix, order, stop, out.data(), room * bytes);
    decoded = c.result.samples_written;
    if (c.status == DALMER_OK) {
      if (stop) *end = int64_t(c.result.bytes_read);
      return true;
    }
    if (c.status == DALMER_ERROR_OUTPUT_TOO_SMALL && room < (wanted >= 0 ? wanted : most)) {
      room = std::min(wanted >= 0 ? wanted : most, room * 4);
      continue;
    }
    if (c.status == DALMER_ERROR_OUTPUT_TOO_SMALL) {
      error_line(name, "the stream holds more than " + std::to_string(room) + " samples, " + limit);
      return false;
    }
    if (c.status == DALMER_ERROR_STREAM_TOO_SHORT) {
      error_line(name, "the stream holds " + std::to_string(decoded) + short_text);
      return false;
    }
    error_line(name, failure_text(s, c.status, c.result));
    return false;
  }
}

bool decode_plain(const std::string& name, const uint8_t* in, int64_t size, const StreamLayout& s,
                  int64_t samples, int order, DecodedSamples& d, int64_t* end) {
  if (samples >= 0 && s.declared >= 0 && samples > s.declared) {
    error_line(name, "--samples asks for " + std::to_string(samples) + ", the header declares " +
                         std::to_string(s.declared));
    return false;
  }
  int64_t decoded = 0;
  if (!decode_coded(name, s, in, size, s.declared, samples, order, d.data, decoded,
                    " samples, its header declares " + std::to_string(s.declared), end))
    return false;
  if (samples >= 0 && decoded < samples) {
    error_line(name, "the stream holds " + count_text(decoded, 0) + ", --samples asks for " +
                         std::to_string(samples));
    return false;
  }
  d.count = decoded;
  return true;
}

bool decode_planes(const std::string& name, const uint8_t* in, int64_t size, const StreamLayout& s,
                   int64_t samples, DecodedSamples& d, int64_t* end) {
  const int p = s.planes;
  int64_t per_plane;
  if (s.declared >= 0) {
    if (s.declared % p != 0) {
      error_line(name, "the header declares " + std::to_string(s.declared) +
                           " plane samples, no whole number of " + std::to_string(p) +
                           "-byte samples");
      return false;
    }
    per_plane = s.declared / p;
    if (samples > per_plane) {
      error_line(name, "--samples asks for " + std::to_string(samples) +
                           ", the header declares " + std::to_string(per_plane));
      return false;
    }
    int64_t decoded = 0;
    // A prefix still needs every plane: the whole count is decoded.
    if (!decode_coded(name, s, in, size, s.declared, -1, DALMER_ORDER_STREAM, d.data, decoded,
                      " plane samples, its header declares " + std::to_string(s.declared) + " (" +
                          count_text(per_plane, p) + ")",
                      samples < 0 ? end : nullptr))
      return false;
  } else {
    // No count: decode everything (with --samples N, no more than the
    // planes of N samples and one interval), and see which counts end in
    // the interval where the planes end.
    const int64_t limit = samples >= 0 && samples <= (INT64_MAX / 16) / p
                              ? p * samples + interval_length(s.scanline, s.block)
                              : -1;
    int64_t held = 0;
    if (end) *end = size;
    if (!decode_coded(name, s, in, size, -1, limit, DALMER_ORDER_STREAM, d.data, held, ""))
      return false;
    if (held == limit) {  // more than N samples and a whole interval
      error_line(name, "--samples " + std::to_string(samples) +
                           " cannot be the count of these byte planes, which hold more; byte planes "
                           "decode only with their exact count");
      return false;
    }
    const int64_t lo = (fewest_coded(held, s.scanline, s.block) + p - 1) / p, hi = held / p;
    const std::string range = lo == hi ? "exactly " + count_text(lo, p)
                                       : "from " + std::to_string(lo) + " to " + count_text(hi, p);
    if (lo > hi) {
      error_line(name, "its " + std::to_string(held) + " plane samples make no whole number of " +
                           std::to_string(p) + "-byte samples");
      return false;
    }
    if (samples >= 0 && (samples < lo || samples > hi)) {
      error_line(name, "--samples " + std::to_string(samples) +
                           " cannot be the count of these byte planes, which hold " + range +
                           "; byte planes decode only with their exact count");
      return false;
    }
    if (samples < 0 && lo != hi) {
      error_line(name, "byte planes decode only with their exact sample count, which this stream "
                       "does not state: give it with --samples (the planes hold " + range + ")");
      return false;
    }
    per_plane = samples >= 0 ? samples : lo;
  }
  d.per_plane = per_plane;
  d.count = samples >= 0 ? samples : per_plane;
  return true;
}

}  // namespace

// The reason of a failed call, for "kapro: NAME: ...".
std::string failure_text(const StreamLayout& s, int status, const dalmer_decode_result& r) {
  if (status == DALMER_ERROR_OUT_OF_MEMORY) return "out of memory for the decoder";
  std::string t = std::string("not a valid stream: ") + dalmer_status_text(status);
  if (r.error_bit >= 0)
    t += " (in the reference interval at byte " +
         std::to_string(r.error_bit / 8 + (s.raw || s.planes ? s.header_bytes : 0)) + ")";
  return t;
}

std::string count_text(int64_t n, int64_t planes) {
  return std::to_string(n) + (n == 1 ? " sample" : " samples") +
         (planes ? " of " + std::to_string(planes) + " bytes" : std::string());
}

StreamLayout layout_of(const HeaderInfo& h) {
  StreamLayout s;
  s.raw = false;
  s.header_bytes = h.length;
  s.msb_first = h.msb_first;
  s.predictive = h.predictive;
  s.coded_bits = h.bits;
  s.block = h.block;
  s.scanline = h.scanline;
  s.planes = h.planes;
  s.declared = h.count_declared ? h.declared : -1;
  return s;
}

bool decode_samples(const std::string& name, const uint8_t* in, int64_t size,
                    const StreamLayout& layout, int64_t samples, int msb_first, DecodedSamples& out,
                    int64_t* end) {
  if (end) *end = size;
  out.planes = layout.planes;
  out.sample_bytes = layout.sample_bytes();
  if (layout.planes) {
    out.msb_first = layout.msb_first;
    return decode_planes(name, in, size, layout, samples, out, end);
  }
  out.msb_first = msb_first < 0 ? layout.msb_first : msb_first == 1;
  const int order = msb_first < 0 ? DALMER_ORDER_STREAM
                    : msb_first ? DALMER_ORDER_MSB_FIRST
                                : DALMER_ORDER_LSB_FIRST;
  return decode_plain(name, in, size, layout, samples, order, out, end);
}

bool write_samples(DecodedSamples& d, bool swap_planes, OutputWriter& to) {
  progress::set_phase("writing");
  const int b = d.sample_bytes;
  if (!d.planes) return to.write(d.data.data(), d.count * b);
  constexpr int64_t kChunk = 1 << 16;  // samples per piece written
  Buffer piece;
  if (!piece.resize(kChunk * b)) {
    error_line(to.name(), "out of memory");
    to.abort();
    return false;
  }
  for (int64_t first = 0; first < d.count; first += kChunk) {
    const int64_t n = std::min(kChunk, d.count - first);
    copy_samples(d, first, n, piece.data());
    if (swap_planes)
      for (int64_t i = 0; i < n * b; i += b) std::reverse(piece.data() + i, piece.data() + i + b);
    if (!to.write(piece.data(), n * b)) return false;
  }
  return true;
}

void copy_samples(const DecodedSamples& d, int64_t first, int64_t n, uint8_t* to) {
  const int b = d.sample_bytes;
  if (!d.planes) {
    std::copy(d.data.data() + first * b, d.data.data() + (first + n) * b, to);
    return;
  }
  // Byte j of sample i is sample i of plane j.
  for (int j = 0; j < b; ++j) {
    const uint8_t* plane = d.data.data() + j * d.per_plane + first;
    for (int64_t i = 0; i < n; ++i) to[i * b + j] = plane[i];
  }
}

int64_t decode_once(const StreamLayout& layout, const uint8_t* in, int64_t size, uint8_t* out,
                    int64_t room) {
  const int bytes = layout.planes ? 1 : layout.sample_bytes();
  const Call c = host_decode(layout, in, size, -1, room, DALMER_ORDER_STREAM, false, out, room * bytes);
  return c.status == DALMER_OK ? int64_t(c.result.bytes_written) : -1;
}

}  // namespace kapro_cli
