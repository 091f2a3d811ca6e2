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
#include <vector>

#include "compress_input.h"
#include "input_reader.h"
#include "interval_layout.h"
#include "jobs.h"
#include "messages.h"
#include "progress.h"
#include "sample_decoder.h"
#include "stream_header_info.h"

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
    DecodedSamples d;
    if (!decode_samples(in.name(), coded.data(), size, layout, -1, -1, d)) return false;
    Buffer back;
    if (d.count != ci.count) {
      error_line(in.name(), "block " + std::to_string(j) + ": the round trip gave " +
                                std::to_string(d.count) + " samples, not " + std::to_string(ci.count));
      return false;
    }
    if (!back.resize(raw_bytes)) {
      error_line(in.name(), "out of memory for the round trip (" + std::to_string(raw_bytes) + " bytes)");
      return false;
    }
    copy_samples(d, 0, d.count, back.data());
    if (raw_bytes && std::memcmp(back.data(), ci.samples, size_t(raw_bytes)) != 0) {
      error_line(in.name(), "block " + std::to_string(j) + ": the round trip changed the samples");
      return false;
    }
    const int64_t room = t.coded(ci.count);
    const double decode = fastest([&] {
      return decode_once(layout, coded.data(), size, d.data.data(), room) >= 0;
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
