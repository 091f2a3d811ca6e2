// kapro - compress and decompress sample files with libDalmer.
//
//   kapro -c -n 16 -s 256 image.raw -o image.kapro
//   kapro -d image.kapro -o image.raw
//   kapro -i image.kapro
//
// See print_help() in cli_options.cpp for every option.
#include <dalmer.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli_options.h"
#include "file_io.h"
#include "library_messages.h"
#include "sample_output.h"
#include "stream_header_info.h"

namespace kapro_cli {
namespace {

constexpr int kOk = 0, kFailure = 1, kUsage = 2;

int failure(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "kapro: %s: %s\n", name.c_str(), what.c_str());
  return kFailure;
}

int usage(const std::string& what) {
  std::fprintf(stderr, "kapro: %s\nTry 'kapro --help' for more information.\n", what.c_str());
  return kUsage;
}

// Bytes of one sample as the decoder writes it (and the encoder reads it).
// Whether n bytes can be asked of malloc here: on 32-bit hosts sizes that
// int64_t holds may not fit in size_t, and a truncated size would allocate
// less than the coder is told it may write.
bool addressable(int64_t n) { return n >= 0 && uint64_t(size_t(n)) == uint64_t(n); }

int sample_bytes(int bits) {
  if (bits == 32 || bits == 64) return bits / 8;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

// The coding parameters of -c, and of -d with -r, with their defaults.
struct Coding {
  int bits = 0, block = 16;
  int64_t scanline = 0;
  bool msb_first = true, predictive = true, raw = false;
  uint32_t mask() const {
    return (msb_first ? KAPRO_MSB_FIRST : 0u) | (predictive ? KAPRO_PREDICTIVE : 0u) |
           (raw ? KAPRO_RAW : 0u);
  }
};

// Returns kOk, or prints the usage error and returns kUsage.
int coding_from(const Options& o, Coding& c) {
  c.bits = o.bits;
  c.block = o.block < 0 ? 16 : o.block;
  c.scanline = o.scanline < 0 ? int64_t(128) * c.block : o.scanline;
  c.msb_first = o.msb_first != 0;
  c.predictive = o.predictive != 0;
  c.raw = o.raw;
  if (!((c.bits >= 1 && c.bits <= 31) || c.bits == 32 || c.bits == 64))
    return usage("-n must be from 1 to 31, or 32 or 64 (byte planes), not " +
                 std::to_string(c.bits));
  if (c.block % 2 != 0 || c.block < 2 || c.block > 64)
    return usage("-j must be even, from 2 to 64, not " + std::to_string(c.block));
  if (!c.raw && c.scanline > 16384)
    return usage("-s above 16384 needs -r: a stream header states at most 16384");
  return kOk;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void summary(const std::string& name, int64_t samples, int64_t from, int64_t to,
             int64_t raw_bytes, double seconds) {
  const double ratio = to > 0 && from > 0 ? double(std::max(from, to)) / double(std::min(from, to)) : 0.0;
  const double mbps = seconds > 0 ? double(raw_bytes) / seconds / 1e6 : 0.0;
  std::fprintf(stderr,
               "kapro: %s: %" PRId64 " samples, %" PRId64 " -> %" PRId64
               " bytes, ratio %.3f, %.1f MB/s\n",
               name.c_str(), samples, from, to, ratio, mbps);
}

// Opens the input of every mode: a FILE, or standard input unless that is a
// terminal.  On failure prints why and returns false.
bool open_input(const Options& o, const std::string& name, InputFile& in) {
  if (o.input.empty() && isatty(0)) {
    failure(name, "is a terminal; give a FILE or redirect the input");
    return false;
  }
  return in.open(o.input);
}

int compress(const Options& o) {
  Coding c;
  if (int r = coding_from(o, c)) return r;
  const std::string name = input_name(o.input);
  InputFile in;
  if (!open_input(o, name, in)) return kFailure;
  if (!output_allowed(o.output, in)) return kFailure;

  const int b = sample_bytes(c.bits);
  if (in.size() % b != 0)
    return failure(name, "its " + std::to_string(in.size()) + " bytes are no whole number of " +
                             std::to_string(b) + "-byte samples");
  const int64_t count = in.size() / b;
  const int32_t scanline = int32_t(c.scanline);
  const int64_t bound = kapro_compress_bound(c.mask(), c.bits, c.block, scanline, count);
  if (bound < 0 || !addressable(bound)) return failure(name, "too large to compress in one piece");
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(bound > 0 ? bound : 1)));
  if (!out) return failure(name, "out of memory for the compressed stream");

  const auto t0 = std::chrono::steady_clock::now();
  const int64_t r =
      kapro_compress_memory(c.mask(), c.bits, c.block, scanline, in.data(), count, out, bound);
  const double seconds = seconds_since(t0);
  int status = kOk;
  if (r == KAPRO_SAMPLE_TOO_LARGE) {
    // Name the first sample that does not fit.
    int64_t i = 0;
    uint32_t v = 0;
    for (; i < count; ++i) {
      const uint8_t* s = in.data() + i * b;
      v = 0;
      for (int k = 0; k < b; ++k) v |= uint32_t(s[k]) << (c.msb_first ? 8 * (b - 1 - k) : 8 * k);
      if (v >> c.bits) break;
    }
    status = failure(name, "sample " + std::to_string(i) + " (" + std::to_string(v) +
                               ") does not fit in " + std::to_string(c.bits) + " bits" +
                               (b > 1 ? std::string(" (is the byte order right? -m / -l)") : ""));
  } else if (r < 0) {
    status = failure(name, "compression failed (result " + std::to_string(r) + ")");
  } else if (!write_output(o.output, in, out, r)) {
    status = kFailure;
  } else if (o.verbose) {
    summary(name, count, in.size(), r, in.size(), seconds);
  }
  std::free(out);
  return status;
}

int decompress(const Options& o) {
  const std::string name = input_name(o.input);
  InputFile in;
  if (!open_input(o, name, in)) return kFailure;
  if (!output_allowed(o.output, in)) return kFailure;

  uint32_t mask = 0;
  int call_bits, J = 0, bits;
  int64_t scanline = 0;
  bool msb_first;
  int64_t count = o.samples;  // -1: not known
  bool count_from_header = false;
  if (o.raw) {
    Coding c;
    if (int r = coding_from(o, c)) return r;
    mask = c.mask();
    call_bits = bits = c.bits;
    J = c.block;
    scanline = c.scanline;
    msb_first = c.msb_first;
  } else {
    HeaderInfo h;
    std::string why;
    if (!read_stream_header(in.data(), in.size(), h, why)) return failure(name, why);
    call_bits = h.call_bits();
    bits = h.bits;
    scanline = h.scanline;
    msb_first = h.msb_first;
    if (count < 0 && h.count_declared) {
      count = h.declared_samples();
      count_from_header = true;
    }
  }
  const bool planes = call_bits == 32 || call_bits == 64;
  const int b = sample_bytes(call_bits);
  if (o.pgm && planes) return failure(name, "--pgm writes samples of up to 16 bits, and these are byte planes");

  // Decode; without a known count, with a buffer that grows until the
  // stream ends inside it.
  uint8_t* out = nullptr;
  int64_t result = 0;
  int64_t room = count >= 0 ? count : std::max<int64_t>(int64_t(1) << 16, in.size() * 4);
  double seconds = 0;
  for (;;) {
    if (room > INT64_MAX / 8 / b || !addressable(room * b))
      return failure(name, "too many samples to decode in memory");
    std::free(out);
    out = static_cast<uint8_t*>(std::malloc(size_t(room * b > 0 ? room * b : 1)));
    if (!out) return failure(name, "out of memory for " + std::to_string(room) + " samples");
    const auto t0 = std::chrono::steady_clock::now();
    {
      LibraryMessagesToStderr quiet;
      result = kapro_uncompress_memory(mask, call_bits, J, int32_t(scanline), in.data(),
                                       in.size(), out, room);
    }
    seconds = seconds_since(t0);
    if (result < 0 || count >= 0 || result < room * b) break;
    room *= 4;
  }
  if (result < 0) {
    std::free(out);
    return failure(name, result == KAPRO_OUT_OF_MEMORY
                             ? std::string("out of memory while decoding")
                             : std::string("not a valid stream (the decoder's message is above)"));
  }
  const int64_t decoded = result / b;
  if (count >= 0 && decoded < count) {
    std::free(out);
    return failure(name, "the stream holds " + std::to_string(decoded) + " samples, " +
                             (count_from_header ? "its header declares " : "--samples asks for ") +
                             std::to_string(count));
  }
  const int64_t bytes = decoded * b;

  // Byte order: the header's, unless -m or -l say otherwise.
  if (!planes && b > 1 && o.msb_first >= 0 && (o.msb_first == 1) != msb_first) {
    swap_sample_bytes(out, bytes, b);
    msb_first = !msb_first;
  }
  int status = kOk;
  if (o.pgm) {
    std::vector<uint8_t> image;
    std::string why;
    if (!make_pgm(out, decoded, bits, b, msb_first, scanline, image, why))
      status = failure(name, why);
    else if (!write_output(o.output, in, image.data(), int64_t(image.size())))
      status = kFailure;
  } else if (!write_output(o.output, in, out, bytes)) {
    status = kFailure;
  }
  if (status == kOk && o.verbose) summary(name, decoded, in.size(), bytes, bytes, seconds);
  std::free(out);
  return status;
}

int info(const Options& o) {
  const std::string name = input_name(o.input);
  InputFile in;
  if (!open_input(o, name, in)) return kFailure;
  HeaderInfo h;
  std::string why;
  if (!read_stream_header(in.data(), in.size(), h, why)) return failure(name, why);
  std::printf("%s: %s-form header, %d bytes, %" PRId64 " bytes of coded data\n", name.c_str(),
              h.form, h.length, in.size() - h.length);
  if (h.planes)
    std::printf("  sample width   %d bits, coded as %d byte planes of 8 bits\n", 8 * h.planes,
                h.planes);
  else
    std::printf("  sample width   %d bits\n", h.bits);
  std::printf("  block size     %d samples\n", h.block);
  std::printf("  scanline       %d samples\n", h.scanline);
  std::printf("  mode           %s\n", h.predictive ? "predictive" : "entropy coding only");
  std::printf("  byte order     %s\n",
              h.msb_first ? "most significant byte first" : "least significant byte first");
  if (!h.count_declared)
    std::printf("  samples        not declared\n");
  else if (h.planes)
    std::printf("  samples        %" PRId64 " declared (%" PRId64 " plane samples)\n",
                h.declared_samples(), h.declared);
  else
    std::printf("  samples        %" PRId64 " declared\n", h.declared);
  if (std::fflush(stdout) != 0) return failure("standard output", "write error");
  return kOk;
}

}  // namespace
}  // namespace kapro_cli

int main(int argc, char** argv) {
  using namespace kapro_cli;
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported
  Options o;
  if (!parse_options(argc, argv, o)) return kUsage;
  switch (o.command) {
    case Command::help: print_help(); return kOk;
    case Command::version: print_version(); return kOk;
    case Command::compress: return compress(o);
    case Command::decompress: return decompress(o);
    case Command::info: return info(o);
    case Command::none: break;
  }
  return kUsage;
}
