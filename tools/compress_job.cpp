// compress_job.cpp - one input to one stream.
#include <dalmer.h>
#include <unistd.h>

#include <chrono>

#include "compress_input.h"
#include "input_reader.h"
#include "jobs.h"
#include "messages.h"
#include "output_writer.h"
#include "progress.h"

namespace kapro_cli {

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

bool run_compress(const Options& o, const Job& job) {
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  if (job.output == "-" && !o.force && isatty(1)) {
    error_line("standard output", "is a terminal; coded data is not written to one (-f writes it anyway)");
    return false;
  }
  if (!precheck_compression(o, job.pgm_in, in.name(), in.size_hint())) return false;
  OutputWriter out;
  if (!out.open(job.output, in, o.force)) return false;
  Buffer data;
  if (!in.read_rest(data)) return false;

  const auto t0 = std::chrono::steady_clock::now();
  CompressInput ci;
  if (!prepare_compression(o, job.pgm_in, in.name(), data, true, ci)) return false;
  const Coding& c = ci.coding;
  if (job.followed && !count_declared(c, ci.count)) {
    // Streams one after another are told apart by their counts.
    error_line(in.name(), "its stream states no sample count, and another stream follows it on "
                          "standard output, where kapro -d could not tell them apart; give it an "
                          "output of its own");
    return false;
  }
  progress::set_phase("coding");
  const int32_t scanline = int32_t(c.scanline);
  const int64_t bound = kapro_compress_bound(c.mask(), c.bits, c.block, scanline, ci.count);
  Buffer coded;
  if (bound < 0) {
    error_line(in.name(), "too large to compress in one piece");
    return false;
  }
  if (!Buffer::addressable(bound)) {
    error_line(in.name(), "too large to compress in memory here: the compressed stream may take " +
                              std::to_string(bound) + " bytes, more than this machine can address (" +
                              std::to_string(Buffer::largest()) + " bytes)");
    return false;
  }
  if (!coded.resize(bound)) {
    error_line(in.name(), "out of memory for the compressed stream (" + std::to_string(bound) + " bytes)");
    return false;
  }
  const int64_t r = kapro_compress_memory(c.mask(), c.bits, c.block, scanline, ci.samples, ci.count,
                                          coded.data(), bound);
  if (r == KAPRO_SAMPLE_TOO_LARGE) {
    error_line(in.name(), sample_too_wide(ci));
    return false;
  }
  if (r < 0) {
    error_line(in.name(), "compression failed (result " + std::to_string(r) + ")");
    return false;
  }
  progress::set_phase("writing");
  if (!out.write(coded.data(), r) || !out.commit()) return false;
  const double seconds = seconds_since(t0);
  if (c.raw && raw_needs_count(c, ci.count))
    note_line(in.name(), "a raw stream records no sample count: decode it with --samples " +
                             std::to_string(ci.count));
  const bool removed = remove_input(o, job, in);
  if (o.verbose)
    verbose_text(summary_text(in.name(), ci.count, int64_t(data.size()), r, true, seconds) +
                 ", " + c.describe() + (ci.width_guessed ? " (width chosen by trial)" : ""));
  return removed;
}

}  // namespace kapro_cli
