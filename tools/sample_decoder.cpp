// sample_decoder.cpp - limits, byte planes, and the library's messages.
#include "sample_decoder.h"

#include <dalmer.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "interval_layout.h"
#include "messages.h"
#include "progress.h"

namespace kapro_cli {

namespace {

std::mutex library_lock;  // the decoder's state is process-wide

// While it lives, standard output is a memory file that catches the
// decoder's messages (or, if none can be made, standard error).
class CaughtMessages {
 public:
  CaughtMessages() {
    std::fflush(stdout);
    saved_ = dup(1);
    catcher_ = memfd_create("kapro-decoder-messages", MFD_CLOEXEC);
    caught_ = catcher_ >= 0;
    if (!caught_) catcher_ = dup(2);
    if (saved_ >= 0 && catcher_ >= 0) dup2(catcher_, 1);
  }
  ~CaughtMessages() { finish(); }

  // Puts standard output back and returns the messages caught.
  std::string finish() {
    std::string text;
    if (saved_ < 0) return text;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    if (caught_ && lseek(catcher_, 0, SEEK_SET) == 0) {
      char b[4096];
      ssize_t r;
      while ((r = read(catcher_, b, sizeof b)) > 0 && text.size() < (1 << 20)) text.append(b, size_t(r));
    }
    if (catcher_ >= 0) close(catcher_);
    catcher_ = -1;
    return text;
  }

 private:
  int saved_ = -1, catcher_ = -1;
  bool caught_ = false;
};

void pass_on(const std::string& name, const std::string& messages) {
  size_t at = 0;
  while (at < messages.size()) {
    size_t end = messages.find('\n', at);
    if (end == std::string::npos) end = messages.size();
    if (end > at) error_line(name, "decoder: " + messages.substr(at, end - at));
    at = end + 1;
  }
}

// One library call.  Returns its result.
int64_t library_decode(const std::string& name, const StreamLayout& s, const uint8_t* in,
                       int64_t size, uint8_t* out, int64_t room) {
  std::lock_guard<std::mutex> g(library_lock);
  const uint32_t mask = s.raw ? KAPRO_RAW | (s.msb_first ? KAPRO_MSB_FIRST : 0u) |
                                    (s.predictive ? KAPRO_PREDICTIVE : 0u)
                              : 0u;
  // With a header the library takes the parameters from it; the width
  // given must only not be 32 or 64, which would make it a byte-plane call.
  const int32_t width = s.raw ? s.coded_bits : std::min(s.coded_bits, 31);
  CaughtMessages caught;
  const int64_t r = kapro_uncompress_memory(mask, width, s.raw ? s.block : 16,
                                            s.raw ? int32_t(s.scanline) : 256, in, size, out, room);
  pass_on(name, caught.finish());
  return r;
}

// Decodes up to limit coded samples (-1: all the stream holds) into out.
// With a limit the buffer is allocated at once: its pages cost nothing
// until the decoder writes them.  Without one (or when that allocation
// fails) the buffer starts at a size the input makes plausible and grows by
// decoding again while the stream fills it.
bool decode_coded(const std::string& name, const StreamLayout& s, const uint8_t* in, int64_t size,
                  int64_t limit, Buffer& out, int64_t& decoded) {
  const int bytes = s.planes ? 1 : s.sample_bytes();
  progress::set_phase("decoding");
  int64_t room = limit;
  if (limit < 0 || limit > INT64_MAX / 8 / bytes || !out.resize(limit * bytes))
    room = std::max<int64_t>(int64_t(1) << 20, size * 16);
  if (limit >= 0) room = std::min(room, limit);
  for (;;) {
    if (room > INT64_MAX / 8 / bytes) {
      error_line(name, "too many samples to decode in memory");
      return false;
    }
    // Growing keeps the pages the last try wrote (a large block grows in
    // place); their contents do not matter, the decode starts over.
    if (int64_t(out.size()) < room * bytes) {
      if (!out.resize(room * bytes)) {
        error_line(name, "out of memory for " + std::to_string(room * bytes) + " bytes of samples");
        return false;
      }
    }
    const int64_t r = library_decode(name, s, in, size, out.data(), room);
    if (r == KAPRO_OUT_OF_MEMORY) {
      error_line(name, "out of memory while decoding");
      return false;
    }
    if (r < 0) {
      error_line(name, "not a valid stream (the decoder's message is above)");
      return false;
    }
    decoded = r / bytes;
    if (decoded < room || (limit >= 0 && room >= limit)) return true;
    room = limit >= 0 ? std::min(limit, room * 4) : room * 4;
  }
}

std::string count_text(int64_t n, int64_t planes) {
  return std::to_string(n) + (n == 1 ? " sample" : " samples") +
         (planes ? " of " + std::to_string(planes) + " bytes" : std::string());
}

bool decode_plain(const std::string& name, const uint8_t* in, int64_t size, const StreamLayout& s,
                  int64_t samples, DecodedSamples& d) {
  if (samples >= 0 && s.declared >= 0 && samples > s.declared) {
    error_line(name, "--samples asks for " + std::to_string(samples) + ", the header declares " +
                         std::to_string(s.declared));
    return false;
  }
  const int64_t limit = samples >= 0 ? samples : s.declared;
  int64_t decoded = 0;
  if (!decode_coded(name, s, in, size, limit, d.data, decoded)) return false;
  if (limit >= 0 && decoded < limit) {
    error_line(name, "the stream holds " + count_text(decoded, 0) +
                         (samples >= 0 ? ", --samples asks for " : ", its header declares ") +
                         std::to_string(limit));
    return false;
  }
  d.count = decoded;
  return true;
}

bool decode_planes(const std::string& name, const uint8_t* in, int64_t size, const StreamLayout& s,
                   int64_t samples, DecodedSamples& d) {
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
    if (!decode_coded(name, s, in, size, s.declared, d.data, decoded)) return false;
    if (decoded < s.declared) {
      error_line(name, "the stream holds " + std::to_string(decoded) +
                           " plane samples, its header declares " + std::to_string(s.declared) +
                           " (" + count_text(per_plane, p) + ")");
      return false;
    }
  } else {
    // No count: decode everything (with --samples N, no more than the
    // planes of N samples and one interval), and see which counts end in
    // the interval where the planes end.
    const int64_t limit =
        samples >= 0 && samples <= (INT64_MAX / 16) / p ? p * samples + interval_length(s.scanline, s.block) : -1;
    int64_t held = 0;
    if (!decode_coded(name, s, in, size, limit, d.data, held)) return false;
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

StreamLayout layout_of(const HeaderInfo& h) {
  StreamLayout s;
  s.raw = false;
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
                    const StreamLayout& layout, int64_t samples, DecodedSamples& out) {
  out.planes = layout.planes;
  out.sample_bytes = layout.sample_bytes();
  return layout.planes ? decode_planes(name, in, size, layout, samples, out)
                       : decode_plain(name, in, size, layout, samples, out);
}

bool write_samples(DecodedSamples& d, bool swap_bytes, OutputWriter& to) {
  progress::set_phase("writing");
  const int b = d.sample_bytes;
  if (!d.planes) {
    uint8_t* p = d.data.data();
    const int64_t n = d.count * b;
    if (swap_bytes && b > 1)
      for (int64_t i = 0; i < n; i += b) std::reverse(p + i, p + i + b);
    return to.write(p, n);
  }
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

int64_t decode_once(const std::string& name, const StreamLayout& layout, const uint8_t* in,
                    int64_t size, uint8_t* out, int64_t room) {
  return library_decode(name, layout, in, size, out, room);
}

}  // namespace kapro_cli
