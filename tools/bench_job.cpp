// bench_job.cpp - -b: ratio and speeds of each block size on one input.
//
// Like zstd -b: the whole input is compressed and decompressed in memory,
// each several times (until a quarter of a second or 100 runs), and the
// fastest run counts.  The round trip is checked.  Nothing is written but
// the table on standard output.
#include <dalmer.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "compress_input.h"
#include "input_reader.h"
#include "interval_layout.h"
#include "jobs.h"
#include "messages.h"
#include "progress.h"
#include "stream_header_info.h"
#include "stream_layout.h"

namespace kapro_cli {

namespace {

using clock = std::chrono::steady_clock;

// Runs f until a quarter of a second or 100 runs have passed; returns the
// fastest run in seconds, or -1 when a run failed.
template <typename F>
double fastest(F f) {
  double best = 1e300, spent = 0;
  for (int runs = 0; runs < 100 && spent < 0.25; ++runs) {
    const auto t0 = clock::now();
    if (!f()) return -1;
    const double s = std::chrono::duration<double>(clock::now() - t0).count();
    best = std::min(best, s);
    spent += s;
  }
  return best;
}

struct DecoderFree {
  void operator()(dalmer_decoder* d) const { dalmer_decoder_free(d); }
};

// One call of the library's host decode, as a host makes it: the first
// `room` coded samples of the stream in[0, size) (the planes one after
// another for byte planes) into out, in the stream's byte order.
int decode_once(dalmer_decoder* d, const StreamLayout& s, const uint8_t* in, int64_t size, uint8_t* out,
                int64_t room, dalmer_decode_result& r) {
  const dalmer_decode_params p = decode_params(s, -1, room, DALMER_ORDER_STREAM, false);
  const int64_t skip = s.as_raw() ? s.header_bytes : 0;
  const int bytes = s.planes ? 1 : s.sample_bytes();
  return dalmer_decode(d, &p, in + skip, size_t(size - skip), out, size_t(room * bytes), &r);
}

}  // namespace

bool run_bench(const Options& o, const Job& job) {
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  Buffer data;
  if (!in.read_rest(data)) return false;
  CompressInput ci;
  if (!prepare_compression(o, job.pgm_in, in.name(), data, false, ci)) return false;
  const std::string too_wide = sample_too_wide(ci);
  if (!too_wide.empty()) {
    error_line(in.name(), too_wide);
    return false;
  }
  Coding c = ci.coding;
  c.raw = false;
  const int b = c.sample_bytes();
  const int64_t raw_bytes = ci.count * b;

  const std::unique_ptr<dalmer_decoder, DecoderFree> decoder(dalmer_decoder_new());
  std::vector<int> blocks;
  if (o.block >= 0) {
    blocks.push_back(o.block);
  } else {
    for (int j = 2; j <= 64; j += 2) blocks.push_back(j);
  }
  std::printf("%s: %" PRId64 " samples of %d bits (%" PRId64 " bytes), %s%s\n", in.name().c_str(),
              ci.count, c.bits, raw_bytes, c.predictive ? "predictive" : "entropy coding only",
              o.scanline >= 0 || job.pgm_in ? (", scanline " + std::to_string(c.scanline)).c_str()
                                             : ", scanline 128 * block");
  std::printf("%6s  %12s  %7s  %12s  %12s\n", "Block", "Compressed", "Ratio", "Encode MB/s",
              "Decode MB/s");
  for (int j : blocks) {
    Coding t = c;
    t.block = j;
    if (o.scanline < 0 && !job.pgm_in) t.scanline = int64_t(128) * j;
    const std::string problem = coding_problem(t).empty() ? exactness_problem(t, ci.count) : coding_problem(t);
    if (!problem.empty()) {
      error_line(in.name(), "block " + std::to_string(j) + ": " + problem);
      return false;
    }
    const int32_t s = int32_t(t.scanline);
    const int64_t bound = kapro_compress_bound(t.mask(), t.bits, j, s, ci.count);
    Buffer coded;
    if (bound < 0 || !coded.resize(bound)) {
      error_line(in.name(), "out of memory for the compressed stream");
      return false;
    }
    int64_t size = 0;
    const double encode = fastest([&] {
      size = kapro_compress_memory(t.mask(), t.bits, j, s, ci.samples, ci.count, coded.data(), bound);
      return size >= 0;
    });
    if (encode < 0) {
      error_line(in.name(), "block " + std::to_string(j) + ": compression failed (result " +
                                std::to_string(size) + "; is --bits right?)");
      return false;
    }
    // Check the round trip once, then time the library's decode alone.
    HeaderInfo h;
    std::string why;
    if (!read_stream_header(coded.data(), size, h, why)) {
      error_line(in.name(), "block " + std::to_string(j) + ": " + why);
      return false;
    }
    const StreamLayout layout = layout_of(h);
    const int64_t room = t.coded(ci.count);
    const int64_t room_bytes = layout.planes ? room : room * b;
    Buffer decoded, back;
    if (!decoded.resize(room_bytes) || !back.resize(raw_bytes)) {
      error_line(in.name(), "out of memory for the round trip (" + std::to_string(raw_bytes) + " bytes)");
      return false;
    }
    progress::set_phase("decoding");
    dalmer_decode_result r{};
    const int status = decoder ? decode_once(decoder.get(), layout, coded.data(), size, decoded.data(), room, r)
                               : DALMER_ERROR_OUT_OF_MEMORY;
    if (status != DALMER_OK) {
      error_line(in.name(), failure_text(layout, status, r));
      return false;
    }
    if (int64_t(r.samples_written) != room) {
      error_line(in.name(), "block " + std::to_string(j) + ": the round trip gave " +
                                std::to_string(int64_t(r.samples_written) / (layout.planes ? layout.planes : 1)) +
                                " samples, not " + std::to_string(ci.count));
      return false;
    }
    // Byte j of sample i is sample i of plane j.
    const uint8_t* samples = decoded.data();
    if (layout.planes) {
      for (int j2 = 0; j2 < b; ++j2)
        for (int64_t i = 0; i < ci.count; ++i) back.data()[i * b + j2] = decoded.data()[j2 * ci.count + i];
      samples = back.data();
    }
    if (raw_bytes && std::memcmp(samples, ci.samples, size_t(raw_bytes)) != 0) {
      error_line(in.name(), "block " + std::to_string(j) + ": the round trip changed the samples");
      return false;
    }
    const double decode = fastest([&] {
      return decode_once(decoder.get(), layout, coded.data(), size, decoded.data(), room, r) == DALMER_OK;
    });
    std::printf("%6d  %12" PRId64 "  %7.3f  %12.1f  %12.1f\n", j, size,
                size > 0 ? double(raw_bytes) / double(size) : 0.0,
                encode > 0 ? double(raw_bytes) / encode / 1e6 : 0.0,
                decode > 0 ? double(raw_bytes) / decode / 1e6 : 0.0);
    std::fflush(stdout);
  }
  return true;
}

}  // namespace kapro_cli
