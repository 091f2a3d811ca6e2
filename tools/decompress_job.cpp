// decompress_job.cpp - one input's streams to their samples (or, with -t,
// to nothing).
#include <chrono>

#include "input_reader.h"
#include "jobs.h"
#include "messages.h"
#include "output_writer.h"
#include "pgm_image.h"
#include "stream_decode.h"

namespace kapro_cli {

namespace {

// A PGM image: the samples of one stream of up to 16 bits, held whole
// because the image's header states its height.
class PgmOutput : public WholeStreams {
 public:
  PgmOutput(const InputReader& in, OutputWriter& out) : in_(in), out_(out) {}
  bool before(const StreamLayout&, int64_t index) override {
    if (index == 0) return true;
    error_line(in_.name(), "holds several streams; a PGM image is made of one");
    return false;
  }
  bool after(const StreamLayout& s, const Buffer& samples, int64_t count) override {
    if (s.planes) {
      error_line(out_.name(), "a PGM image holds samples of up to 16 bits, and these are " +
                                  std::to_string(s.sample_bits()) + "-bit samples");
      return false;
    }
    return write_pgm(samples.data(), count, s.coded_bits, s.sample_bytes(), s.msb_first, s.scanline, out_);
  }

 private:
  const InputReader& in_;
  OutputWriter& out_;
};

}  // namespace

bool run_decompress(const Options& o, const Job& job) {
  const bool testing = job.mode == Mode::test;
  InputReader in;
  if (!in.open(job.input, o.force)) return false;
  OutputWriter out;
  if (!testing && !out.open(job.output, in, o.force)) return false;
  const auto t0 = std::chrono::steady_clock::now();
  // Streams written one after another (kapro -c a b) decode one after
  // another, as gzip's members and zstd's frames do; zero bytes after the
  // last are padding.
  DecodeTotals t;
  PgmOutput image(in, out);
  if (!decode_input_in_pieces(o, in, testing ? nullptr : &out, t, job.pgm_out ? &image : nullptr))
    return false;
  const StreamLayout& first = t.first;
  if (testing) {
    if (o.verbose)
      verbose_text(in.name() + ": OK, " + std::to_string(t.samples) + " samples of " +
                   std::to_string(first.sample_bits()) + " bits" +
                   (t.streams > 1 ? " (the first stream's), " + std::to_string(t.streams) + " streams" : ""));
    return true;
  }
  if (!out.commit()) return false;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool removed = remove_input(o, job, in);
  if (o.verbose)
    verbose_text(summary_text(in.name(), t.samples, t.input_bytes, out.bytes_written(), false, seconds) + ", " +
                 std::to_string(first.sample_bits()) + " bits, block " + std::to_string(first.block) +
                 ", scanline " + std::to_string(first.scanline) + ", " +
                 (first.predictive ? "predictive" : "entropy coding only") +
                 (t.streams > 1 ? " (the first of " + std::to_string(t.streams) + " streams)" : ""));
  return removed;
}

}  // namespace kapro_cli
